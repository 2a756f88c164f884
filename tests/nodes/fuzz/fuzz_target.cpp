// libFuzzer target; FUZZ_ENTRY names the entry point (see CMakeLists.txt).
#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

#include "tests/nodes/fuzz/fuzz_entries.h"

namespace {
std::string folder = "/tmp/caldris-fuzz-XXXXXX";
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The per-user key goes to a temporary folder, never the real home; it
    // goes when the run ends.
    if (!mkdtemp(folder.data()))
        std::abort();
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FUZZ_ENTRY(data, size);
}
