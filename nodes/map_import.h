#pragma once

#include <string>

#include <wx/string.h>

#include "base/log_sink.h"
#include "nodes/node_params.h"

/// The value of one map file line: the text from two characters after its
/// first "]" (the "]" and the "=" after it); empty when there is no "]" or
/// fewer than two characters from it to the end of the line.
std::string mapValue(const std::string& line);

/// Reads the groups and devices of a map file's bytes into `result`. Appends
/// its messages to `log`. True when the whole file was read, that is when the
/// result is to be written; false for a file that is not a map file or ends
/// early.
bool parseMapFile(const std::string& bytes, NodeList& result, LogSink& log);

/// Imports the map file at `path`: when it reads whole, its node list replaces
/// the node store file. Messages go to `log`.
void importMapFile(const wxString& path, LogSink& log);
