#include "base/narrow_text.h"

#include <gtest/gtest.h>

TEST(NarrowText, EveryMappedByteRoundTrips) {
    std::string all;
    for (int b = 1; b < 256; ++b)
        if (b != 0x98) // the one byte Windows-1251 leaves undefined
            all.push_back(static_cast<char>(b));
    EXPECT_EQ(toNarrow(fromNarrow(all)), all);
}

TEST(NarrowText, CyrillicLettersUseTheWindows1251Bytes) {
    const wxString word = wxString::FromUTF8("Жёлтый Ёж");
    EXPECT_EQ(toNarrow(word), std::string("\xC6\xB8\xEB\xF2\xFB\xE9 \xA8\xE6"));
    EXPECT_EQ(fromNarrow("\xC6\xB8\xEB\xF2\xFB\xE9 \xA8\xE6"), word);
    EXPECT_EQ(narrowToUtf8("\xC6 \xB9"), "Ж №");
}

TEST(NarrowText, AnUnmappableByteKeepsTheRestOfTheText) {
    const wxString wide = fromNarrow(std::string("ok \x98 \xC6"));
    EXPECT_EQ(wide, wxString::FromUTF8("ok \xEF\xBF\xBD Ж"));
    // A unit's reply shows in the log pane with the bytes around such a byte.
    EXPECT_EQ(fromNarrow("caf\x98 ok"), wxString::FromUTF8("caf\xEF\xBF\xBD ok"));
    EXPECT_EQ(narrowToUtf8(std::string("a\x98z")), "a\xEF\xBF\xBDz");
}

TEST(NarrowText, AnUnmappableCharacterBecomesAQuestionMark) {
    EXPECT_EQ(toNarrow(wxString::FromUTF8("a€漢z")), std::string("a\x88?z"));
}

TEST(NarrowText, EmbeddedZeroBytesAreKept) {
    const std::string withZero("a\0b", 3);
    EXPECT_EQ(toNarrow(fromNarrow(withZero)), withZero);
}

#ifdef _WIN32
#include <windows.h>

// On Windows the narrow text is the ANSI code page 1251: every byte converts
// as the system's own conversion for that code page does, whatever the
// machine's ANSI code page is.
TEST(NarrowText, MatchesTheSystemsCodePage1251) {
    for (int b = 1; b < 256; ++b) {
        if (b == 0x98)
            continue;
        const char byte = static_cast<char>(b);
        wchar_t wide = 0;
        ASSERT_EQ(::MultiByteToWideChar(1251, MB_ERR_INVALID_CHARS, &byte, 1, &wide, 1), 1) << b;
        EXPECT_EQ(fromNarrow(std::string(1, byte)), wxString(wide)) << b;
    }
}
#endif

TEST(NarrowText, ControlBytesAreShownEscaped) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain text\n\tindented", "plain text\n\tindented"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"cr\r\nbs\x08 del\x7f us\x1f", "cr\\x0d\nbs\\x08 del\\x7f us\\x1f"},
        {"\xc0\xff\x80\x98", "\xc0\xff\x80\x98"}, // Windows-1251 letters and signs stay
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapeControls(c.text), c.shown) << c.text;
}
