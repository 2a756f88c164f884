#pragma once

#include <cstdio>
#include <string>

/// Reads the rest of an open file into `bytes` and closes it; false on a
/// read error.
bool readAllAndClose(std::FILE* file, std::string& bytes);

/// The whole file at `path` (narrow text); false when it cannot be opened or
/// read completely.
bool readWholeFile(const std::string& path, std::string& bytes);
