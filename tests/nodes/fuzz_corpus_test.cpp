// Replays the committed fuzz corpus through the fuzz targets' entry points,
// built with the normal compiler and sanitizers.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/nodes/fuzz/fuzz_entries.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

void replay(const char* corpus, int (*entry)(const uint8_t*, size_t)) {
    const fs::path folder = fs::path(CALDRIS_NODES_FUZZ_CORPUS) / corpus;
    int files = 0;
    for (const auto& file : fs::directory_iterator(folder)) {
        SCOPED_TRACE(file.path().string());
        const std::string bytes = readFileBytes(file.path().string());
        EXPECT_EQ(entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
        ++files;
    }
    EXPECT_GT(files, 0) << "no corpus in " << folder;
}

} // namespace

TEST(FuzzCorpus, MapImportAndNodeStoreCorporaReplay) {
    TempAppFolder folder; // the key of the entries' protector lives there
    replay("map", fuzzMapImport);
    replay("store", fuzzNodeStore);
}
