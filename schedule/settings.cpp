#include "schedule/settings.h"

#include <filesystem>
#include <cstdio>
#include <system_error>
#include <vector>

#include "app/file_replace.h"
#include "app/paths.h"

namespace fs = std::filesystem;

namespace {

const char kLineEnd[] = "\r\n";

std::string tempFilePath() {
    return dataFolder() + kPathSep + "temp.ini";
}

/// The lines of a file: each ends at a line feed, without it and without the
/// CR of a CR LF pair; a last line without a line feed counts too.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find('\n', start);
        const bool broken = end != std::string::npos;
        if (!broken)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (broken && !line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

/// The whole file; false when it cannot be read completely.
bool readWhole(const std::string& path, std::string& content) {
    std::FILE* file = std::fopen(osPath(path).c_str(), "rb");
    if (!file)
        return false;
    content.clear();
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        content.append(buffer, n);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

} // namespace

std::string settingsFilePath() {
    return dataFolder() + kPathSep + "config.ini";
}

void readSetting(const std::string& key, std::string& value) {
    std::string content;
    if (!readWhole(settingsFilePath(), content))
        return;
    for (const std::string& line : splitLines(content)) {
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
        if (!readWhole(path, old))
            return;
        bool found = false;
        for (const std::string& line : splitLines(old)) {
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
    replaceFile(path, tempFilePath(), content, 0644);
}

bool deleteSettingsFile() {
    std::error_code ec;
    fs::remove(fs::path(osPath(settingsFilePath())), ec);
    return !ec;
}
