// Replays the committed fuzz corpus through the fuzz targets' entry points,
// built with the normal compiler and sanitizers.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/nodes/fuzz/fuzz_entries.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct BrokenProperty {
    std::string what;
};

/// Runs every file of the corpus through `entry`; a property that does not
/// hold for a file fails the test, naming both.
void replay(const char* corpus, int (*entry)(const uint8_t*, size_t)) {
    setBrokenPropertyHandler([](const char* what) { throw BrokenProperty{what}; });
    const fs::path folder = fs::path(CALDRIS_NODES_FUZZ_CORPUS) / corpus;
    int files = 0;
    for (const auto& file : fs::directory_iterator(folder)) {
        const std::string bytes = readFileBytes(file.path().string());
        try {
            entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        } catch (const BrokenProperty& broken) {
            ADD_FAILURE() << file.path().string() << ": property broken: " << broken.what;
        }
        ++files;
    }
    setBrokenPropertyHandler(nullptr);
    EXPECT_GT(files, 0) << "no corpus in " << folder;
}

} // namespace

TEST(FuzzCorpus, MapImportAndNodeStoreCorporaReplay) {
    TempAppFolder folder; // the key of the entries' protector lives there
    replay("map", fuzzMapImport);
    replay("store", fuzzNodeStore);
}
