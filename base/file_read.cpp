/*
 * Opens narrow paths through the system's form of them and words a read's outcome for the log.
 * Each Russian literal passes through narrowFromUtf8 before it is joined to narrow text.
 */
#include "base/file_read.h"

#include "base/narrow_text.h"
#include "base/paths.h"

FileRead readWholeFile(const std::string& path, std::string& bytes, size_t limit) {
    return readOsFile(osPath(path).c_str(), bytes, limit);
}

std::string byteLimitText(size_t limit) {
    constexpr size_t kKiB = 1024;
    // Only an exact multiple takes a larger unit, so nothing is rounded: 33554432 gives 32 МиБ,
    // while 1536 stays 1536 байт.
    if (limit >= kKiB * kKiB && limit % (kKiB * kKiB) == 0)
        return std::to_string(limit / (kKiB * kKiB)) + narrowFromUtf8(" МиБ");
    if (limit >= kKiB && limit % kKiB == 0)
        return std::to_string(limit / kKiB) + narrowFromUtf8(" КиБ");
    return std::to_string(limit) + narrowFromUtf8(" байт");
}

std::string readFailureText(const FileRead& read, size_t limit) {
    switch (read.status) {
    case ReadStatus::ok:
        return {};
    case ReadStatus::missing:
        return narrowFromUtf8("файл не найден");
    case ReadStatus::notRegular:
        return narrowFromUtf8("это не обычный файл");
    case ReadStatus::tooLarge:
        return narrowFromUtf8("файл больше ") + byteLimitText(limit);
    case ReadStatus::failed:
        break;
    }
    // Standing after the switch, this also words a status outside the enum.
    return narrowFromUtf8("не удалось прочитать (") + systemErrorText(read.error) + ")";
}
