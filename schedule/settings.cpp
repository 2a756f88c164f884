#include "schedule/settings.h"

#include <filesystem>
#include <system_error>

#include <wx/string.h>

#include "base/file_read.h"
#include "base/file_replace.h"
#include "base/narrow_text.h"
#include "base/paths.h"
#include "base/text_lines.h"

namespace fs = std::filesystem;

namespace {

const char kLineEnd[] = "\r\n";

} // namespace

std::string settingsFilePath() {
    return dataFolder() + kPathSep + "config.ini";
}

void readSetting(const std::string& key, std::string& value, LogSink* log) {
    std::string content;
    const FileRead read = readWholeFile(settingsFilePath(), content, kMaxSettingsBytes);
    if (!read) {
        // An oversized file is told; a missing or unreadable one stays silent.
        if (log && read.status == ReadStatus::tooLarge)
            log->append(narrowFromUtf8("Файл настроек ") + settingsFilePath() +
                        narrowFromUtf8(" не прочитан: ") + readFailureText(read, kMaxSettingsBytes) + "\n");
        return;
    }
    LineReader lines(content);
    for (std::string line; lines.next(line);) {
        const std::string::size_type at = line.find(key);
        if (at != std::string::npos)
            value = line.substr(at + key.size());
    }
}

void saveSetting(std::string key, std::string value) {
    std::error_code ec;
    fs::create_directories(fs::path(osPath(dataFolder())), ec);

    const std::string path = settingsFilePath();
    const std::string entry = key + value;
    std::string content;
    if (fs::exists(fs::path(osPath(path)), ec)) {
        std::string old;
        if (!readWholeFile(path, old, kMaxSettingsBytes))
            return;
        bool found = false;
        LineReader lines(old);
        for (std::string line; lines.next(line);) {
            const bool holdsKey = line.find(key) != std::string::npos;
            found = found || holdsKey;
            content += (holdsKey ? entry : line) + kLineEnd;
        }
        if (!found)
            content += entry + kLineEnd;
    } else if (ec) {
        return; // cannot tell whether it exists: leave it alone
    } else {
        content = entry + kLineEnd;
    }
    if (content.size() <= kMaxSettingsBytes)
        replaceFile(path, content, 0644);
}

bool deleteSettingsFile() {
    std::error_code ec;
    fs::remove(fs::path(osPath(settingsFilePath())), ec);
    return !ec;
}
