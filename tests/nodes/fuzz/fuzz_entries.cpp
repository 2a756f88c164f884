/*
 * Turns arbitrary bytes into a node list with the map parser or the store parser and checks what
 * must hold for the result. Lists that fit the store are formatted and parsed again with the same
 * protector, then compared with the original. Each property goes through check, which calls the
 * handler if one is set and otherwise prints and aborts. The handler and the protector are shared
 * by all calls in the process.
 */
#include "tests/nodes/fuzz/fuzz_entries.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/log_sink.h"
#include "nodes/map_import.h"
#include "nodes/node_store.h"
#include "nodes/password_protect.h"

namespace {

// A field added to NodeParams has to be compared here too, or a round trip that loses it still
// passes.
bool sameNode(const NodeParams& a, const NodeParams& b) {
    return a.ip == b.ip && a.name == b.name && a.login == b.login && a.password == b.password &&
           a.unitTime == b.unitTime && a.checkTime == b.checkTime && a.timeDiff == b.timeDiff &&
           a.unreadablePassword == b.unreadablePassword;
}

// Groups and nodes are compared by position, so a changed order counts as a difference.
bool sameList(const NodeList& a, const NodeList& b) {
    if (a.size() != b.size())
        return false;
    for (size_t g = 0; g < a.size(); ++g) {
        if (a[g].name != b[g].name || a[g].nodes.size() != b[g].nodes.size())
            return false;
        for (size_t n = 0; n < a[g].nodes.size(); ++n)
            if (!sameNode(a[g].nodes[n], b[g].nodes[n]))
                return false;
    }
    return true;
}

void (*brokenProperty)(const char*) = nullptr;

void check(bool holds, const char* what) {
    if (holds)
        return;
    // A handler has to leave by throwing: if it returns, the process still aborts below.
    if (brokenProperty)
        brokenProperty(what);
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

// One protector for the whole run: the key is read once.
PasswordProtector& protector() {
    static PasswordProtector instance;
    return instance;
}

void checkRoundTrip(const NodeList& list) {
    std::string bytes;
    check(formatNodeStore(list, protector(), bytes), "passwords can be protected");
    check(sameList(parseNodeStore(bytes, protector()), list), "store round trip");
}

} // namespace

void setBrokenPropertyHandler(void (*handler)(const char* property)) {
    brokenProperty = handler;
}

int fuzzMapImport(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    NodeList list;
    StringLogSink log;
    // Refusing the bytes is a valid outcome, and the list is then not looked at.
    if (!parseMapFile(bytes, list, log))
        return 0;
    check(oversizedField(list).empty(), "every imported field fits the store");
    for (const GroupParams& group : list)
        for (const NodeParams& node : group.nodes)
            check(node.ip != "[GroupNode]", "no address reads as a group header");
    checkRoundTrip(list);
    return 0;
}

int fuzzNodeStore(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const NodeList list = parseNodeStore(bytes, protector());
    // A list with a field longer than the store takes is refused, never
    // written; every other one must come back unchanged.
    if (!oversizedField(list).empty()) {
        // Starts out non-empty so that the check proves the refusal cleared it.
        std::string refused = "x";
        check(!formatNodeStore(list, protector(), refused) && refused.empty(),
              "an oversized field is refused");
        return 0;
    }
    checkRoundTrip(list);
    return 0;
}
