#pragma once

#include <wx/frame.h>
#include <wx/string.h>

/// The "file:" URL of a local page: the path as it stands (blanks and
/// non-ASCII letters included) after "file:///" (a path that begins with "/"
/// brings its own third slash); only "%", "#" and "?", which would cut the
/// path short, are escaped.
wxString helpPageUrl(const wxString& path);

/// Opens a help window: a parentless 800 x 600 frame "Справка" whose only
/// child, a web view, loads `url`. The window lives until the user closes it.
/// Null, with nothing left open, when no web view can be made (on Linux also
/// when the help module, kHelpModuleName beside the executable, cannot be
/// loaded).
wxFrame* openHelpWindow(const wxString& url);

/// The file of the Linux program's help module, beside the executable.
inline constexpr char kHelpModuleName[] = "caldrissync-help.so";
