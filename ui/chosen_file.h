#pragma once

#include <string>

#include <wx/string.h>

/// Writes `bytes` to the file the user chose at `path`, replacing it whole:
/// the bytes go to a temporary file beside it, which then takes its name, so
/// a failure leaves an older file as it was. False with `reason` (the
/// system's words) when the file could not be written.
bool writeChosenFile(const wxString& path, const std::string& bytes, wxString& reason);

/// Today's local date as "2025-03-15", for the names a save dialog suggests.
wxString todayText();
