#include "unit/batch.h"

#include <algorithm>

#include <curl/curl.h>

#include "unit/unit_ops.h"
#include "unit/unit_texts.h"

namespace {

constexpr int kProgressMaximum = 100;

// Walks the list group by group with the progress display open: `perUnit`
// handles one unit. The bar shows the number of finished units minus one,
// capped at 99. Cancel is noticed between units and ends the walk there;
// true when it did.
template <typename List, typename PerUnit>
bool walkUnits(List& list, LogSink& log, ProgressSink& progress, PerUnit perUnit) {
    progress.open(unitText(UnitText::ProgressTitle), unitText(UnitText::ProgressMessage), kProgressMaximum);
    int position = 0;
    bool cancelled = false;
    for (auto group = list.begin(); group != list.end() && !cancelled; ++group) {
        log.append(unitText(UnitText::GroupHeading) + group->name + "\n");
        for (auto node = group->nodes.begin(); node != group->nodes.end() && !cancelled; ++node) {
            perUnit(*node);
            cancelled = !progress.update(std::min(position, kProgressMaximum - 1));
            if (position < kProgressMaximum)
                ++position;
        }
    }
    progress.close();
    return cancelled;
}

} // namespace

void syncNodes(NodeList list, SyncCounters& counters, LogSink& log, ProgressSink& progress) {
    CURL* handle = curl_easy_init();
    if (!handle)
        return;
    counters.cancelled = walkUnits(list, log, progress, [&](const NodeParams& node) {
        ++counters.total;
        if (syncNodeTime(node, handle, log)) {
            writeNodeRtc(handle, node, log);
            ++counters.succeeded;
        }
    });
    curl_easy_cleanup(handle);
}

void checkNodes(LogSink& log, ProgressSink& progress, NodeList& list) {
    CURL* handle = curl_easy_init();
    if (!handle)
        return;
    walkUnits(list, log, progress, [&](NodeParams& node) { checkNodeTime(handle, node, log); });
    curl_easy_cleanup(handle);
}

NodeList firstUnits(const NodeList& list, int units) {
    NodeList out;
    for (const GroupParams& group : list) {
        if (units <= 0)
            break;
        GroupParams part{group.name, {}};
        for (auto node = group.nodes.begin(); node != group.nodes.end() && units > 0; ++node, --units)
            part.nodes.push_back(*node);
        out.push_back(std::move(part));
    }
    return out;
}
