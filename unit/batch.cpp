#include "unit/batch.h"

void syncNodes(NodeList /*list*/, SyncCounters& /*counters*/, LogSink& /*log*/, ProgressSink& /*progress*/) {
}

void checkNodes(LogSink& /*log*/, ProgressSink& /*progress*/, NodeList& /*list*/) {
}
