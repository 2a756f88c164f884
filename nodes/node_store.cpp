#include "nodes/node_store.h"

NodeList readNodeStore() {
    return {};
}

void writeNodeStore(const NodeList& /*list*/) {
}
