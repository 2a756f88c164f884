#include "base/file_read.h"

#include "base/paths.h"

bool readAllAndClose(std::FILE* file, std::string& bytes) {
    bytes.clear();
    if (std::fseek(file, 0, SEEK_END) == 0) {
        // A guess only: a folder opened as a file reports a huge size.
        const long size = std::ftell(file);
        if (size > 0 && size < (64L << 20))
            bytes.reserve(static_cast<size_t>(size));
        std::rewind(file);
    }
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, n);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool readWholeFile(const std::string& path, std::string& bytes) {
    std::FILE* file = std::fopen(osPath(path).c_str(), "rb");
    return file && readAllAndClose(file, bytes);
}
