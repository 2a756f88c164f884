#pragma once

#include <string>

#include <wx/string.h>

// The program's narrow text (its own texts, node records, files and unit
// traffic) is Windows-1251 on every platform. These conversions are explicit
// and never depend on the machine's locale.

/// Windows-1251 bytes to wide text. A byte that has no character in the code
/// page becomes U+FFFD; the rest of the text is kept.
wxString fromNarrow(const std::string& text);

/// Wide text to Windows-1251 bytes. A character the code page lacks becomes '?'.
std::string toNarrow(const wxString& text);

/// A UTF-8 text (a literal of the program's own) as narrow text.
std::string narrowFromUtf8(const char* utf8);

/// Windows-1251 bytes as UTF-8 (console output, the unattended log file).
std::string narrowToUtf8(const std::string& text);

/// The text with every control byte other than line feed and tab (C0 and
/// DEL) written visibly as "\xHH" (for example "\x1b"): on a terminal or in a
/// log file such bytes would act instead of showing.
std::string escapeControls(const std::string& text);
