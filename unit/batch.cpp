#include "unit/batch.h"

#include <algorithm>

#include <curl/curl.h>

#include "unit/fleet.h"
#include "unit/unit_ops.h"
#include "unit/unit_texts.h"

namespace {

constexpr int kProgressMaximum = 100;

// Walks the list group by group with the progress display open: `perUnit`
// handles one unit, writing to a log of its own, which then goes to `log` in
// one piece. The bar shows the number of finished units minus one, capped at
// 99. Cancel is noticed between units and ends the walk there; `finished`
// tells which units were walked. True when Cancel ended it.
template <typename List, typename PerUnit>
bool walkUnits(List& list, LogSink& log, ProgressSink& progress, std::vector<bool>& finished,
               PerUnit perUnit) {
    progress.open(unitText(UnitText::ProgressTitle), unitText(UnitText::ProgressMessage), kProgressMaximum);
    int position = 0;
    bool cancelled = false;
    for (auto group = list.begin(); group != list.end() && !cancelled; ++group) {
        log.append(unitText(UnitText::GroupHeading) + group->name + "\n");
        for (auto node = group->nodes.begin(); node != group->nodes.end() && !cancelled; ++node) {
            StringLogSink unitLog;
            perUnit(*node, unitLog);
            log.append(unitLog.text());
            finished.push_back(true);
            cancelled = !progress.update(std::min(position, kProgressMaximum - 1));
            if (position < kProgressMaximum)
                ++position;
        }
    }
    progress.close();
    return cancelled;
}

size_t unitCount(const NodeList& list) {
    size_t count = 0;
    for (const GroupParams& group : list)
        count += group.nodes.size();
    return count;
}

} // namespace

void syncNodes(NodeList list, SyncCounters& counters, LogSink& log, ProgressSink& progress, int parallel) {
    counters.finished.clear();
    if (parallel > 1) {
        syncFleet(list, counters, log, progress, parallel);
    } else {
        CURL* handle = curl_easy_init();
        if (!handle)
            return;
        counters.cancelled =
            walkUnits(list, log, progress, counters.finished, [&](const NodeParams& node, LogSink& unitLog) {
                ++counters.total;
                if (syncNodeTime(node, handle, unitLog)) {
                    writeNodeRtc(handle, node, unitLog);
                    ++counters.succeeded;
                }
            });
        curl_easy_cleanup(handle);
    }
    counters.finished.resize(unitCount(list), false);
}

void checkNodes(LogSink& log, ProgressSink& progress, NodeList& list, int parallel) {
    if (parallel > 1) {
        checkFleet(list, log, progress, parallel);
        return;
    }
    CURL* handle = curl_easy_init();
    if (!handle)
        return;
    std::vector<bool> finished;
    walkUnits(list, log, progress, finished,
              [&](NodeParams& node, LogSink& unitLog) { checkNodeTime(handle, node, unitLog); });
    curl_easy_cleanup(handle);
}

NodeList finishedUnits(const NodeList& list, const SyncCounters& counters) {
    if (!counters.cancelled)
        return list;
    NodeList out;
    size_t unit = 0;
    for (const GroupParams& group : list) {
        GroupParams part{group.name, {}};
        for (const NodeParams& node : group.nodes)
            if (unit < counters.finished.size() && counters.finished[unit++])
                part.nodes.push_back(node);
        if (!part.nodes.empty())
            out.push_back(std::move(part));
    }
    return out;
}
