#pragma once

// The program's standard streams, one implementation per platform
// (console_<os>.cpp).

#include <string>

/// Writes UTF-8 text to standard output (or standard error): as it stands to
/// a file or pipe; on a Windows console in the console's own characters.
/// False when it could not be written whole (a full disk, a closed output,
/// no console at all).
bool writeConsoleText(const std::string& utf8, bool toStandardError = false);

/// Output into a pipe whose reader has gone (`caldrissync start_task | head`)
/// does not end the program: the text is lost and nothing else.
void ignoreClosedOutput();

/// The usage text's line on where the unit passwords' protection lives, as
/// UTF-8 ending in a line break; empty when there is nothing to say.
std::string passwordUsageLine();
