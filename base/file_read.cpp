#include "base/file_read.h"

#include <wx/string.h>

#include "base/narrow_text.h"
#include "base/paths.h"

namespace {

std::string utf8Text(const char* text) {
    return toNarrow(wxString::FromUTF8(text));
}

} // namespace

FileRead readWholeFile(const std::string& path, std::string& bytes, size_t limit) {
    return readOsFile(osPath(path).c_str(), bytes, limit);
}

std::string byteLimitText(size_t limit) {
    constexpr size_t kKiB = 1024;
    if (limit >= kKiB * kKiB && limit % (kKiB * kKiB) == 0)
        return std::to_string(limit / (kKiB * kKiB)) + utf8Text(" МиБ");
    if (limit >= kKiB && limit % kKiB == 0)
        return std::to_string(limit / kKiB) + utf8Text(" КиБ");
    return std::to_string(limit) + utf8Text(" байт");
}

std::string readFailureText(const FileRead& read, size_t limit) {
    switch (read.status) {
    case ReadStatus::ok:
        return {};
    case ReadStatus::missing:
        return utf8Text("файл не найден");
    case ReadStatus::notRegular:
        return utf8Text("это не обычный файл");
    case ReadStatus::tooLarge:
        return utf8Text("файл больше ") + byteLimitText(limit);
    case ReadStatus::failed:
        break;
    }
    return utf8Text("не удалось прочитать (") + systemErrorText(read.error) + ")";
}
