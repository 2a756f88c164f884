// The unit passwords under the Windows data protection API, for the account
// that runs the tests.
#include "nodes/password_protect.h"

#include <string>
#include <vector>

#include <windows.h>
#include <dpapi.h>
#include <gtest/gtest.h>

#include "nodes/base64url.h"
#include "nodes/node_store.h"
#include "tests/nodes/node_text.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"

namespace {

// A blob of this user's data protection, made without the program's own
// entropy: what another program could have stored.
std::string foreignBlobLine(const std::string& plain) {
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB out{};
    if (!::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return {};
    const std::string line = kWindowsPrefix + base64urlEncode(out.pbData, out.cbData);
    ::LocalFree(out.pbData);
    return line;
}

} // namespace

TEST(WindowsPasswordProtect, RoundTripWithAOneLinePrefixedForm) {
    const std::string passwords[] = {"p",
                                     "with blank ",
                                     cp1251("пароль"),
                                     std::string("nul\0inside", 10),
                                     "{enc:dp1}looks protected",
                                     std::string(1000, 'x')};
    PasswordProtector protector;
    for (const std::string& plain : passwords) {
        std::string stored;
        ASSERT_TRUE(protector.protect(plain, stored));
        EXPECT_EQ(stored.rfind(kWindowsPrefix, 0), 0u) << stored;
        EXPECT_TRUE(isProtectedPassword(stored));
        EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos);
        if (plain.size() >= 4) {
            EXPECT_EQ(stored.find(plain), std::string::npos);
        }
        // A later run (a fresh protector) reads it too.
        PasswordProtector later;
        std::string back;
        ASSERT_TRUE(later.unprotect(stored, back));
        EXPECT_EQ(back, plain);
    }
}

TEST(WindowsPasswordProtect, LinesThisAccountCannotReadAreRefused) {
    PasswordProtector protector;
    std::string good;
    ASSERT_TRUE(protector.protect("secret", good));
    std::string sealed;
    ASSERT_TRUE(base64urlDecode(good.substr(std::string(kWindowsPrefix).size()), sealed));
    // A changed byte near the end, in the blob's ciphertext and signature.
    std::string flipped = sealed;
    flipped[flipped.size() - 5] ^= 0x5A;
    const std::string foreign = foreignBlobLine("secret");
    ASSERT_FALSE(foreign.empty());

    const struct {
        const char* what;
        std::string line;
    } cases[] = {
        {"damaged blob",
         kWindowsPrefix +
             base64urlEncode(reinterpret_cast<const unsigned char*>(flipped.data()), flipped.size())},
        {"cut short", good.substr(0, good.size() / 2)},
        {"another program's blob", foreign},
        {"not base64url", std::string(kWindowsPrefix) + "@@@"},
        {"nothing after the prefix", kWindowsPrefix},
        {"the Linux form", std::string(kLinuxPrefix) + "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
    };
    for (const auto& c : cases) {
        std::string plain = "left over";
        EXPECT_FALSE(protector.unprotect(c.line, plain)) << c.what;
        EXPECT_TRUE(plain.empty()) << c.what;
    }
}

// The node store through the data protection API: passwords never in the
// clear, and a line this account cannot read keeps its unit and is written
// back as it was.
TEST(WindowsPasswordProtect, NodeStoreKeepsUnreadableLinesAndTheirUnits) {
    TempAppFolder folder;
    ASSERT_TRUE(writeNodeStore(
        {GroupParams{"G", {unit("1", "mine", "l", cp1251("пароль")), unit("2", "theirs", "l", "x")}}}));
    const std::string store = folder.file("data/data.ini");
    std::vector<std::string> lines = fileLines(readFileBytes(store));
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[2 + 3].rfind(kWindowsPrefix, 0), 0u);
    EXPECT_EQ(readFileBytes(store).find(cp1251("пароль")), std::string::npos);

    const std::string foreign = foreignBlobLine("x");
    lines[2 + 8 + 3] = foreign;
    std::string bytes;
    for (const std::string& line : lines)
        bytes += line + "\r\n";
    writeFileBytes(store, bytes);

    const NodeList list = readNodeStore();
    ASSERT_EQ(describe(list), "G{mine@1 l:пароль, theirs@2 l:!" + foreign + "}");
    EXPECT_FALSE(list[0].nodes[0].passwordUnreadable());
    EXPECT_EQ(list[0].nodes[1].unreadablePassword, foreign);

    ASSERT_TRUE(writeNodeStore(list));
    EXPECT_EQ(fileLines(readFileBytes(store))[2 + 8 + 3], foreign);
    EXPECT_EQ(readNodeStore()[0].nodes[0].password, cp1251("пароль"));
}
