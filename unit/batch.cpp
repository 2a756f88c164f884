#include "unit/batch.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include <curl/curl.h>

#include "base/paths.h"
#include "unit/batch_run.h"
#include "unit/fleet.h"

namespace {

// The host of a unit's address when it is an IPv4 address, with or without
// a port ("10.0.0.5", "10.0.0.5:8080"); empty for anything else. libcurl
// sends a cookie set by such a host back to that host only.
std::string ipv4Host(const std::string& ip) {
    const size_t colon = ip.find(':');
    const std::string host = ip.substr(0, colon);
    if (colon != std::string::npos &&
        (colon + 1 == ip.size() || ip.find_first_not_of("0123456789", colon + 1) != std::string::npos))
        return {};
    int parts = 0;
    for (size_t start = 0; start <= host.size(); ++parts) {
        const size_t dot = std::min(host.find('.', start), host.size());
        const std::string part = host.substr(start, dot - start);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(part) > 255)
            return {};
        start = dot + 1;
    }
    return parts == 4 ? host : std::string();
}

// One handle serves the whole run, and its cookie store lasts with it: a
// cookie a unit sets is sent back to any later unit of the same host. But
// libcurl searches the whole store at every request, so a long run slows
// down unit by unit. For each unit in list order: whether the store may be
// emptied after it without any later request missing a cookie, because
// every host met so far is an IPv4 address that no later unit has.
std::vector<bool> storeMayEndAfter(const NodeList& list) {
    std::vector<std::string> hosts;
    std::map<std::string, int> later;
    for (const GroupParams& group : list)
        for (const NodeParams& node : group.nodes) {
            hosts.push_back(ipv4Host(node.ip));
            ++later[hosts.back()];
        }
    std::vector<bool> out;
    bool otherHostMet = false;
    int hostsStillAhead = 0; // hosts met so far that later units have too
    std::map<std::string, bool> met;
    for (const std::string& host : hosts) {
        otherHostMet = otherHostMet || host.empty();
        const bool first = !met[host];
        met[host] = true;
        const int ahead = --later[host];
        if (first && ahead > 0)
            ++hostsStillAhead;
        if (!first && ahead == 0)
            --hostsStillAhead;
        out.push_back(!otherHostMet && hostsStillAhead == 0);
    }
    return out;
}

// Cookies of the cookie file may be for any host: once it exists, the store
// is kept whole for the rest of the run.
bool cookieFileExists() {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(osPath("cookies.txt")), error) || error;
}

// One unit after the other on one handle, each unit's log text written
// whole once it is done. Cancel is noticed between units and ends the run.
RunResult runOneAtATime(BatchRun& run, CURL* handle) {
    const std::vector<bool> storeMayEnd = storeMayEndAfter(run.list());
    bool keepStore = false;
    bool cancelled = false;
    run.open();
    for (size_t unit = 0; unit < run.size() && !cancelled; ++unit) {
        run.writeHeadingsUpTo(unit);
        UnitConversation conversation = run.start(unit);
        converse(handle, conversation);
        run.write(unit, conversation);
        keepStore = keepStore || cookieFileExists();
        if (storeMayEnd[unit] && !keepStore)
            curl_easy_setopt(handle, CURLOPT_COOKIELIST, "ALL");
        cancelled = !run.unitFinished();
    }
    return run.close(cancelled);
}

RunResult runBatch(UnitJob job, NodeList& list, LogSink& log, ProgressSink& progress, int parallel,
                   ReadingOptions reading) {
    // One unit at a time its precise reading spends readings to save
    // seconds; in fleet mode the units' seconds overlap, and requests count.
    reading.plan = parallel > 1 ? kFleetPlan : kOneAtATimePlan;
    BatchRun run(job, list, log, progress, reading);
    if (parallel > 1)
        return runFleet(run, parallel);
    CURL* handle = curl_easy_init();
    if (!handle)
        return run.notStarted();
    RunResult result = runOneAtATime(run, handle);
    curl_easy_cleanup(handle);
    return result;
}

} // namespace

RunResult syncNodes(NodeList list, LogSink& log, ProgressSink& progress, int parallel, bool readBack,
                    const ReadingOptions& reading) {
    return runBatch(readBack ? UnitJob::syncVerified : UnitJob::sync, list, log, progress, parallel, reading);
}

RunResult checkNodes(LogSink& log, ProgressSink& progress, NodeList& list, int parallel,
                     const ReadingOptions& reading) {
    return runBatch(UnitJob::check, list, log, progress, parallel, reading);
}

NodeList finishedUnits(const NodeList& list, const RunResult& run) {
    if (!run.cancelled)
        return list;
    NodeList out;
    size_t lastGroup = list.size(); // the group of out's last part
    for (const UnitResult& unit : run.units) {
        if (!ranToItsEnd(unit.outcome))
            continue;
        // The units come in list order: a unit of another group starts a part.
        if (unit.group != lastGroup) {
            out.push_back({list[unit.group].name, {}});
            lastGroup = unit.group;
        }
        out.back().nodes.push_back(nodeOf(list, unit));
    }
    return out;
}
