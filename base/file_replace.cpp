/*
 * Tells from the name alone whether a file is a temporary of a given target: the part between the
 * target's dot and .tmp must be all digits, or exactly six ASCII letters and digits.
 */
#include "base/file_replace.h"

namespace {

bool isAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool allDigits(const std::string& text) {
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return !text.empty();
}

} // namespace

bool isTempFileName(const std::string& fileName, const std::string& target) {
    const std::string suffix = ".tmp";
    const size_t head = target.size() + 1;
    // The length test comes first and keeps the index and offsets below in range. For a.txt head
    // is 6, so the shortest match has 11 characters: a.txt.1.tmp.
    if (fileName.size() <= head + suffix.size() || fileName.compare(0, target.size(), target) != 0 ||
        fileName[target.size()] != '.' ||
        fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string middle = fileName.substr(head, fileName.size() - head - suffix.size());
    if (allDigits(middle))
        return true;
    if (middle.size() != 6)
        return false;
    for (char c : middle)
        if (!isAlnum(c))
            return false;
    return true;
}
