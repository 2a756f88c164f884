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
/// result is to be written; false for a file that is not a map file, ends
/// early or holds a value longer than kMaxFieldBytes (that one is reported
/// with `mapName`, the file's name as narrow text, and its line).
bool parseMapFile(const std::string& bytes, NodeList& result, LogSink& log,
                  const std::string& mapName = std::string());

/// Imports the map file at `path`: when it reads whole, its node list replaces
/// the node store file. Messages go to `log`: a file that is not a regular
/// file or is larger than kMaxNodeFileBytes is refused, and so is a list that
/// could not be saved (the old list stays); an import that replaced it says in
/// one line how many groups and units it took from which file. Returns
/// whether the node store now holds the map's list.
bool importMapFile(const wxString& path, LogSink& log);
