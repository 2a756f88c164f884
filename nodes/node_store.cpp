#include "nodes/node_store.h"

#include <filesystem>

#include <wx/utils.h>

#include "base/file_read.h"
#include "base/file_replace.h"
#include "base/paths.h"
#include "base/text_lines.h"
#include "nodes/password_protect.h"

namespace {

const char kGroupHeader[] = "[GroupNode]";
const char kLineEnd[] = "\r\n";

void setPassword(NodeParams& node, std::string stored, PasswordProtector& protector) {
    if (!isProtectedPassword(stored)) {
        node.password = std::move(stored);
        return;
    }
    if (!protector.unprotect(stored, node.password))
        node.unreadablePassword = std::move(stored);
}

// Creates the data folder (one level) unless it exists.
bool makeFolder(const std::string& folder) {
    const std::filesystem::path path(osPath(folder));
    std::error_code ec;
    std::filesystem::create_directory(path, ec);
    return std::filesystem::is_directory(path, ec);
}

} // namespace

std::string nodeStorePath() {
    return dataFolder() + kPathSep + "data.ini";
}

NodeList parseNodeStore(const std::string& bytes, PasswordProtector& protector) {
    NodeList result;
    LineReader lines(bytes);
    std::string line;
    // The first line stands for the first group's header whatever it holds.
    if (!lines.next(line))
        return result;
    GroupParams current;
    lines.next(current.name);
    while (lines.next(line)) {
        if (line == kGroupHeader) {
            result.push_back(std::move(current));
            current = GroupParams();
            lines.next(current.name);
            continue;
        }
        NodeParams node;
        node.ip = std::move(line);
        std::string stored;
        lines.next(node.name);
        lines.next(node.login);
        lines.next(stored);
        setPassword(node, std::move(stored), protector);
        if (!lines.next(node.unitTime)) {
            current.nodes.push_back(std::move(node));
            break;
        }
        lines.next(node.checkTime);
        lines.next(node.timeDiff);
        lines.next(line); // the unit separator
        current.nodes.push_back(std::move(node));
        line.clear();
    }
    result.push_back(std::move(current));
    return result;
}

bool readNodeStore(NodeList& list) {
    list.clear();
    std::string bytes;
    const std::string path = nodeStorePath();
    if (!readWholeFile(path, bytes)) {
        std::error_code ec;
        return std::filesystem::status(osPath(path), ec).type() == std::filesystem::file_type::not_found;
    }
    PasswordProtector protector;
    list = parseNodeStore(bytes, protector);
    return true;
}

NodeList readNodeStore() {
    NodeList list;
    readNodeStore(list);
    return list;
}

bool formatNodeStore(const NodeList& list, PasswordProtector& protector, std::string& bytes) {
    bytes.clear();
    std::string stored;
    auto put = [&bytes](const std::string& text) {
        bytes += text;
        bytes += kLineEnd;
    };
    for (const GroupParams& group : list) {
        put(kGroupHeader);
        put(group.name);
        for (const NodeParams& node : group.nodes) {
            put(node.ip);
            put(node.name);
            put(node.login);
            if (node.passwordUnreadable()) {
                put(node.unreadablePassword);
            } else if (node.password.empty()) {
                put(std::string());
            } else if (protector.protect(node.password, stored)) {
                put(stored);
            } else {
                // Never store a password in the clear.
                bytes.clear();
                return false;
            }
            put(node.unitTime);
            put(node.checkTime);
            put(node.timeDiff);
            bytes += kLineEnd;
        }
    }
    return true;
}

bool writeNodeStore(const NodeList& list) {
    std::string bytes;
    PasswordProtector protector;
    if (!formatNodeStore(list, protector, bytes))
        return false;
    if (!makeFolder(dataFolder()))
        return false;
    const std::string path = nodeStorePath();
    // A name of its own per process: two copies of the program saving at once
    // must not write into each other's temporary file.
    const std::string temp = path + "." + std::to_string(wxGetProcessId()) + ".tmp";
    return replaceFile(path, temp, bytes, 0600);
}
