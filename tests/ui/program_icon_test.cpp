// The Windows icon carries an image for each size Windows asks for, so the
// title bar, the taskbar and Explorer show it sharp.
#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace {

// Reads two bytes, low byte first: 0x20 0x00 gives 32. The casts to unsigned char keep bytes from
// 0x80 up from turning negative; the caller makes sure at + 1 is inside the string.
unsigned word(const std::string& bytes, size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

// The low word comes first. The high word is widened before the shift, and the caller must have
// four bytes left at this place.
unsigned long dword(const std::string& bytes, size_t at) {
    return word(bytes, at) | static_cast<unsigned long>(word(bytes, at + 2)) << 16;
}

} // namespace

TEST(ProgramIcon, HoldsSharpImagesFrom16To256Pixels) {
    const std::string ico = readFileBytes(CALDRIS_ICON_SOURCE);
    ASSERT_GE(ico.size(), 6u);
    EXPECT_EQ(word(ico, 0), 0u);
    EXPECT_EQ(word(ico, 2), 1u) << "not an icon file";
    const unsigned count = word(ico, 4);
    // Each entry takes 16 bytes after the 6-byte header, so five images need at least 86 bytes.
    // Stopping here keeps the loop's reads inside the file.
    ASSERT_GE(ico.size(), 6u + 16u * count);
    std::set<unsigned> sizes;
    for (unsigned i = 0; i < count; ++i) {
        const size_t entry = 6 + 16 * i;
        // A side is stored in one byte, where 0 stands for 256.
        const unsigned width =
            static_cast<unsigned char>(ico[entry]) ? static_cast<unsigned char>(ico[entry]) : 256;
        const unsigned height =
            static_cast<unsigned char>(ico[entry + 1]) ? static_cast<unsigned char>(ico[entry + 1]) : 256;
        EXPECT_EQ(width, height);
        EXPECT_EQ(word(ico, entry + 6), 32u) << width << " px: not 32 bits a pixel";
        const unsigned long size = dword(ico, entry + 8), offset = dword(ico, entry + 12);
        EXPECT_LE(offset + size, ico.size()) << width << " px: its image lies outside the file";
        sizes.insert(width);
    }
    // Compared as a set: the order of the images does not matter, but a missing or an extra size
    // fails.
    EXPECT_EQ(sizes, (std::set<unsigned>{16, 24, 32, 48, 256}));
}
