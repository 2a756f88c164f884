#include "base/file_append.h"

#include "base/paths.h"

// The file takes the access rights of its folder.
std::FILE* openPrivateAppend(const std::string& path) {
    return std::fopen(osPath(path).c_str(), "ab");
}
