/*
 * Turns a text map file into the node store's list of groups, each holding its devices. The file
 * is read whole, parsed in one forward pass through three sections (area, groups, devices), and
 * the store is written only once the parse has succeeded, so a bad map never reaches it. Values
 * are taken by line position within a device record, not by key, which makes the order of the
 * reads part of the format.
 */
#include "nodes/map_import.h"

#include <cstdio>
#include <unordered_map>

#include "base/file_read.h"
#include "base/narrow_text.h"
#include "base/text_lines.h"
#include "nodes/node_store.h"

namespace {

const char kGroupHeader[] = "[GroupNode]";

bool contains(const std::string& line, const char* part) {
    return line.find(part) != std::string::npos;
}

// Start of a refusal message; an empty map name gives the form that names no map.
std::string notImported(const std::string& mapName) {
    return mapName.empty() ? narrowFromUtf8("Карта не импортирована: ")
                           : narrowFromUtf8("Карта ") + mapName + narrowFromUtf8(" не импортирована: ");
}

} // namespace

// Takes what follows the first ']' and the one character after it: "Name[3]=Office" has its
// bracket at 6, so the value starts at 8, "Office". Later brackets stay in the value. A line with
// no bracket, or ending at it, gives an empty string; that check also keeps substr from starting
// past the end and throwing.
std::string mapValue(const std::string& line) {
    const size_t bracket = line.find(']');
    if (bracket == std::string::npos || line.size() - bracket < 2)
        return {};
    return line.substr(bracket + 2);
}

// On false, `result` may still hold part of the list, because only the refusal for an overlong
// value clears it; callers must ignore it then.
bool parseMapFile(const std::string& bytes, NodeList& result, LogSink& log, const std::string& mapName) {
    result.clear();
    LineReader lines(bytes);
    std::string line;
    // A value taken into the list must fit a field of the node store.
    size_t longLine = 0;
    // Records the reader's current line for the message, so it suits only a value from the line
    // just read.
    const auto fits = [&](const std::string& value) {
        if (value.size() <= kMaxFieldBytes)
            return true;
        longLine = lines.lineNumber();
        return false;
    };
    const auto refuseLong = [&]() {
        log.append(notImported(mapName) + narrowFromUtf8("значение в строке ") + std::to_string(longLine) +
                   narrowFromUtf8(" длиннее ") + byteLimitText(kMaxFieldBytes) + "\n");
        result.clear();
        return false;
    };
    if (!lines.next(line) || line != "[AreaNodes]") {
        log.append(narrowFromUtf8("Неверный файл!\n"));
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
        if (contains(line, "Name[")) {
            result.push_back(GroupParams{mapValue(line), {}});
            if (!fits(result.back().name))
                return refuseLong();
        }
    }
    // Index of the first group of each name; groups are only appended.
    std::unordered_map<std::string, size_t> firstGroup;
    // emplace keeps the first entry for a repeated name: groups A, B, A give A index 0, and
    // devices with parent A all go there. Indexes stay valid when the vector grows, where pointers
    // to its elements might not.
    for (size_t i = 0; i < result.size(); ++i)
        firstGroup.emplace(result[i].name, i);
    // Running out of lines here is the normal end; running out inside a device record fails the
    // whole parse.
    while (lines.next(line)) {
        if (!contains(line, "IP["))
            continue;
        // A record is read as consecutive lines: address, name, login, password, a flag, then any
        // lines up to the parent. Line numbers are kept along the way because the reader has moved
        // on by the time the lengths are checked.
        NodeParams node;
        node.ip = mapValue(line);
        const size_t ipLine = lines.lineNumber();
        if (!lines.next(line))
            return false;
        node.name = mapValue(line);
        const size_t nameLine = lines.lineNumber();
        if (!lines.next(line))
            return false;
        node.login = mapValue(line);
        const size_t loginLine = lines.lineNumber();
        // A device without a login is left out, as is one whose flag below is not "1". The outer
        // loop then looks for the next address line, and the skipped values are never checked for
        // length.
        if (node.login.empty())
            continue;
        if (!lines.next(line))
            return false;
        node.password = mapValue(line);
        const size_t passwordLine = lines.lineNumber();
        if (!lines.next(line))
            return false;
        if (mapValue(line) != "1")
            continue;
        do {
            if (!lines.next(line))
                return false;
        } while (line.compare(0, 7, "Parent[") != 0);
        const std::string parent = mapValue(line);
        if (!fits(parent))
            return refuseLong();
        const std::pair<const std::string*, size_t> fields[] = {{&node.ip, ipLine},
                                                                {&node.name, nameLine},
                                                                {&node.login, loginLine},
                                                                {&node.password, passwordLine}};
        for (const auto& [value, number] : fields) {
            if (value->size() > kMaxFieldBytes) {
                longLine = number;
                return refuseLong();
            }
        }
        // An address line reading "[GroupNode]" would be taken for a group
        // header when the node store is read back, and everything after it
        // would shift: such a device is left out.
        if (node.ip == kGroupHeader) {
            log.append(narrowFromUtf8("Устройство ") + node.name +
                       narrowFromUtf8(" не импортировано: адрес \"[GroupNode]\" недопустим\n"));
            continue;
        }
        const auto found = firstGroup.find(parent);
        if (found != firstGroup.end()) {
            result[found->second].nodes.push_back(std::move(node));
        } else {
            // The index is taken before the push, when size() is still the new group's position.
            // Later devices with the same undeclared parent then join this group.
            firstGroup.emplace(parent, result.size());
            result.push_back(GroupParams{parent, {std::move(node)}});
        }
    }
    return true;
}

bool importMapFile(const wxString& path, LogSink& log) {
    const std::string mapName = toNarrow(path);
    std::string bytes;
    const FileRead read = readChosenFile(path.ToStdWstring(), bytes, kMaxNodeFileBytes);
    if (!read) {
        // A file that cannot be opened passes in silence; one that is no map
        // file by its kind or size is named.
        if (read.status == ReadStatus::notRegular || read.status == ReadStatus::tooLarge)
            log.append(notImported(mapName) + readFailureText(read, kMaxNodeFileBytes) + "\n");
        return false;
    }
    NodeList result;
    if (!parseMapFile(bytes, result, log, mapName))
        return false;
    // The count below includes groups created for parents that the group section did not declare.
    if (writeNodeStore(result, log)) {
        size_t units = 0;
        for (const GroupParams& group : result)
            units += group.nodes.size();
        log.append(narrowFromUtf8("Импортировано групп: ") + std::to_string(result.size()) +
                   narrowFromUtf8(", узлов: ") + std::to_string(units) + narrowFromUtf8(" из файла ") +
                   mapName + "\n");
        return true;
    }
    log.append(notImported(mapName) + narrowFromUtf8("список узлов не сохранён, прежний список оставлен\n"));
    return false;
}
