#include "nodes/map_import.h"

#include <cstdio>
#include <unordered_map>

#include "base/file_read.h"
#include "base/narrow_text.h"
#include "base/text_lines.h"
#include "nodes/node_store.h"

namespace {

const char kGroupHeader[] = "[GroupNode]";

std::string utf8Text(const char* text) {
    return toNarrow(wxString::FromUTF8(text));
}

bool contains(const std::string& line, const char* part) {
    return line.find(part) != std::string::npos;
}

bool readFile(const wxString& path, std::string& bytes) {
#ifdef _WIN32
    std::FILE* file = _wfopen(path.wc_str(), L"rb");
#else
    // File names on Linux are UTF-8 whatever the process's locale.
    std::FILE* file = std::fopen(path.utf8_str(), "rb");
#endif
    return file && readAllAndClose(file, bytes);
}

} // namespace

std::string mapValue(const std::string& line) {
    const size_t bracket = line.find(']');
    if (bracket == std::string::npos || line.size() - bracket < 2)
        return {};
    return line.substr(bracket + 2);
}

bool parseMapFile(const std::string& bytes, NodeList& result, LogSink& log) {
    result.clear();
    LineReader lines(bytes);
    std::string line;
    if (!lines.next(line) || line != "[AreaNodes]") {
        log.append(utf8Text("Неверный файл!\n"));
        return false;
    }
    do {
        if (!lines.next(line))
            return false;
    } while (line != "[GroupNodes]");
    while (true) {
        if (!lines.next(line))
            return false;
        if (line == "[DevNodes]")
            break;
        if (contains(line, "Name["))
            result.push_back(GroupParams{mapValue(line), {}});
    }
    // Index of the first group of each name; groups are only appended.
    std::unordered_map<std::string, size_t> firstGroup;
    for (size_t i = 0; i < result.size(); ++i)
        firstGroup.emplace(result[i].name, i);
    while (lines.next(line)) {
        if (!contains(line, "IP["))
            continue;
        NodeParams node;
        node.ip = mapValue(line);
        if (!lines.next(line))
            return false;
        node.name = mapValue(line);
        if (!lines.next(line))
            return false;
        node.login = mapValue(line);
        if (node.login.empty())
            continue;
        if (!lines.next(line))
            return false;
        node.password = mapValue(line);
        if (!lines.next(line))
            return false;
        if (mapValue(line) != "1")
            continue;
        do {
            if (!lines.next(line))
                return false;
        } while (line.compare(0, 7, "Parent[") != 0);
        const std::string parent = mapValue(line);
        // An address line reading "[GroupNode]" would be taken for a group
        // header when the node store is read back, and everything after it
        // would shift: such a device is left out.
        if (node.ip == kGroupHeader) {
            log.append(utf8Text("Устройство ") + node.name +
                       utf8Text(" не импортировано: адрес \"[GroupNode]\" недопустим\n"));
            continue;
        }
        const auto found = firstGroup.find(parent);
        if (found != firstGroup.end()) {
            result[found->second].nodes.push_back(std::move(node));
        } else {
            firstGroup.emplace(parent, result.size());
            result.push_back(GroupParams{parent, {std::move(node)}});
        }
    }
    return true;
}

void importMapFile(const wxString& path, LogSink& log) {
    std::string bytes;
    if (!readFile(path, bytes))
        return;
    NodeList result;
    if (parseMapFile(bytes, result, log))
        writeNodeStore(result);
}
