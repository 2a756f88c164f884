// libFuzzer target; FUZZ_ENTRY names the entry point (see build.sh).
#include <cstdlib>
#include <string>

#include <stdlib.h>

#include "tests/nodes/fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The per-user key goes to a temporary folder, never the real home.
    static std::string folder = "/tmp/caldris-fuzz-XXXXXX";
    if (!mkdtemp(folder.data()))
        std::abort();
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FUZZ_ENTRY(data, size);
}
