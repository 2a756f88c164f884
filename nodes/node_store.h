#pragma once

#include "nodes/node_params.h"

/// Reads the node store file. Never fails: problems give a shorter or empty list.
NodeList readNodeStore();

/// Writes the whole node store file anew from `list`.
void writeNodeStore(const NodeList& list);
