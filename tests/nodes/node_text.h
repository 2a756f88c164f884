#pragma once

// Compact descriptions of node lists for comparisons in tests.

#include <string>
#include <vector>

#include "base/narrow_text.h"
#include "nodes/node_params.h"

/// "group{name@ip login:password, ...} group{}" in UTF-8; an unreadable
/// stored password follows as "!stored", the time texts as
/// "|unitTime|checkTime|timeDiff" when any is set. Equal lists give equal texts.
inline std::string describe(const NodeList& list) {
    std::string out;
    for (const GroupParams& group : list) {
        if (!out.empty())
            out += " ";
        out += narrowToUtf8(group.name) + "{";
        bool first = true;
        for (const NodeParams& node : group.nodes) {
            if (!first)
                out += ", ";
            first = false;
            out += narrowToUtf8(node.name) + "@" + narrowToUtf8(node.ip) + " " + narrowToUtf8(node.login) +
                   ":" + narrowToUtf8(node.password);
            if (node.passwordUnreadable())
                out += "!" + node.unreadablePassword;
            if (!node.unitTime.empty() || !node.checkTime.empty() || !node.timeDiff.empty())
                out += "|" + narrowToUtf8(node.unitTime) + "|" + narrowToUtf8(node.checkTime) + "|" +
                       narrowToUtf8(node.timeDiff);
        }
        out += "}";
    }
    return out;
}

inline NodeParams unit(const std::string& ip, const std::string& name, const std::string& login,
                       const std::string& password) {
    NodeParams node;
    node.ip = ip;
    node.name = name;
    node.login = login;
    node.password = password;
    return node;
}

/// The lines of a node store file's bytes (CR LF line ends).
inline std::vector<std::string> fileLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t end = bytes.find("\r\n", start);
        lines.push_back(bytes.substr(start, end - start));
        start = end == std::string::npos ? bytes.size() : end + 2;
    }
    return lines;
}
