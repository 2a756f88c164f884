#pragma once

// Entry points of the fuzz targets, shared by the libFuzzer builds and the
// test that replays the committed corpus. Each returns 0 (as libFuzzer
// wants) and aborts when a property does not hold, unless a handler was set.
// The per-user key folder must be a temporary one (XDG_CONFIG_HOME) before
// they run.

#include <cstddef>
#include <cstdint>

/// Calls `handler` with the property that does not hold instead of
/// aborting (null: abort again). The corpus replay records it and throws.
void setBrokenPropertyHandler(void (*handler)(const char* property));

/// Parses the bytes as a map file; a complete result must have no field
/// longer than the store takes, no unit whose address reads back as a group
/// header, and must survive a round trip through the node store format
/// unchanged.
int fuzzMapImport(const uint8_t* data, size_t size);

/// Parses the bytes as a node store file; writing the result and reading it
/// back must give the same node list, unless a field is longer than the
/// store takes: then writing must refuse it.
int fuzzNodeStore(const uint8_t* data, size_t size);
