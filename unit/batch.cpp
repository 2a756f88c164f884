#include "unit/batch.h"

#include <algorithm>

#include <curl/curl.h>

#include "unit/unit_ops.h"
#include "unit/unit_texts.h"

namespace {

constexpr int kProgressMaximum = 100;

// Walks the list group by group with the progress display open: `perUnit`
// handles one unit. The bar shows the number of finished units minus one,
// capped at 99. Cancel is noticed between units: it ends the current group's
// walk, and every later group still has its heading and its first unit.
template <typename List, typename PerUnit>
void walkUnits(List& list, LogSink& log, ProgressSink& progress, PerUnit perUnit) {
    progress.open(unitText(UnitText::ProgressTitle), unitText(UnitText::ProgressMessage), kProgressMaximum);
    int position = 0;
    for (auto& group : list) {
        log.append(unitText(UnitText::GroupHeading) + group.name + "\n");
        for (auto& node : group.nodes) {
            perUnit(node);
            const bool goOn = progress.update(std::min(position, kProgressMaximum - 1));
            if (position < kProgressMaximum)
                ++position;
            if (!goOn)
                break;
        }
    }
    progress.close();
}

} // namespace

void syncNodes(NodeList list, SyncCounters& counters, LogSink& log, ProgressSink& progress) {
    CURL* handle = curl_easy_init();
    if (!handle)
        return;
    walkUnits(list, log, progress, [&](const NodeParams& node) {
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
