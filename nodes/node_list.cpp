/*
 * Edits and checks a node list held in memory; nothing here touches a file. A unit is identified
 * by its name and ip together, and the duplicate test and the removal share that one comparison,
 * so they agree on what the same unit is. Adding a unit by hand runs every check before it changes
 * the list, so any result other than added leaves the list as it was.
 */
#include "nodes/node_list.h"

#include <algorithm>

#include "base/narrow_text.h"
#include "nodes/node_store.h"

namespace {

bool sameUnit(const NodeParams& a, const NodeParams& b) {
    return a.name == b.name && a.ip == b.ip;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// One "%d" conversion at `p`: blanks, an optional sign, at least one digit.
bool readNumber(const char*& p) {
    // The NUL that ends the text is neither a blank nor a digit, so each loop here stops at it at
    // the latest.
    while (isBlank(*p))
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    if (!isDigit(*p))
        return false;
    while (isDigit(*p))
        ++p;
    return true;
}

} // namespace

std::string addedNodesGroupName() {
    return narrowFromUtf8("Добавленные узлы");
}

bool containsNode(const NodeList& groups, const NodeParams& node) {
    for (const GroupParams& group : groups)
        for (const NodeParams& unit : group.nodes)
            if (sameUnit(unit, node))
                return true;
    return false;
}

void removeNode(NodeList& groups, const NodeParams& node) {
    // Copy the key first: `node` may be one of the units being removed.
    NodeParams key;
    key.ip = node.ip;
    key.name = node.name;
    for (GroupParams& group : groups)
        group.nodes.erase(std::remove_if(group.nodes.begin(), group.nodes.end(),
                                         [&key](const NodeParams& unit) { return sameUnit(unit, key); }),
                          group.nodes.end());
    // This also drops groups that had no units before the call, not only those just emptied.
    groups.erase(std::remove_if(groups.begin(), groups.end(),
                                [](const GroupParams& group) { return group.nodes.empty(); }),
                 groups.end());
}

bool isDottedAddress(const std::string& ip) {
    // The text ends at its first NUL, as for the C library.
    const char* p = ip.c_str();
    for (int i = 0; i < 4; ++i) {
        // For example " 10.0.-1.7:80" passes, since the loop ends after the 7 and never looks at
        // ":80", while "10 .0.0.1" fails: a blank is skipped before a number, not before a dot.
        if (i > 0) {
            if (*p != '.')
                return false;
            ++p;
        }
        if (!readNumber(p))
            return false;
    }
    return true;
}

AddNodeResult addHandEnteredNode(NodeList& groups, const NodeParams& node) {
    if (containsNode(groups, node))
        return AddNodeResult::duplicate;
    if (!isDottedAddress(node.ip))
        return AddNodeResult::badAddress;
    for (const std::string* field : {&node.ip, &node.name, &node.login, &node.password})
        if (field->size() > kMaxFieldBytes)
            return AddNodeResult::tooLong;
    const std::string groupName = addedNodesGroupName();
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&groupName](const GroupParams& g) { return g.name == groupName; });
    if (group == groups.end()) {
        groups.push_back(GroupParams{groupName, {}});
        // push_back may move the groups to new memory, so the iterator from find_if is no longer
        // valid and is taken anew.
        group = groups.end() - 1;
    }
    group->nodes.push_back(node);
    return AddNodeResult::added;
}

void reportUnreadablePasswords(const NodeList& groups, LogSink& log) {
    constexpr int kListed = 10;
    int count = 0;
    for (const GroupParams& group : groups)
        for (const NodeParams& unit : group.nodes) {
            if (!unit.passwordUnreadable())
                continue;
            // Counting goes on past kListed for the total below: 12 units give ten lines and a
            // total of 12, while exactly ten give no total line.
            if (++count <= kListed)
                log.append(
                    narrowFromUtf8("Не удаётся прочитать сохранённый пароль узла ") + unit.name + " (" +
                    unit.ip +
                    narrowFromUtf8("): узел не будет синхронизирован, пока пароль не введён заново\n"));
        }
    if (count > kListed)
        log.append(narrowFromUtf8("Всего узлов с нечитаемым паролем: ") + std::to_string(count) + "\n");
}
