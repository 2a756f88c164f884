/*
 * Checks how a password becomes a single prefixed line of text and how it is recovered, together
 * with the Linux key file behind it and the Base64url coding. protect() makes the key when there
 * is none, while unprotect() only reads it. A key that fails its checks is refused by both, and
 * problem() gives the ground. Except for the coding test, each test makes a TempAppFolder before
 * its first protector, so that it works with a key folder of its own.
 */
#include "nodes/password_protect.h"

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "nodes/base64url.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string keyFolderOf(const TempAppFolder& folder) {
    return folder.configFolder() + "/caldrissync";
}
std::string keyFileOf(const TempAppFolder& folder) {
    return keyFolderOf(folder) + "/password.key";
}

// lstat() looks at the path itself and not at the target of a link. On failure the result is
// 0xFFFF, which no mode masked with 0777 can equal, so a missing path fails the comparison.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0xFFFF;
}

} // namespace

TEST(PasswordProtect, RoundTripWithAOneLinePrefixedForm) {
    TempAppFolder folder;
    PasswordProtector protector;
    // Among them are a trailing blank, bytes outside ASCII and a NUL, which needs the explicit
    // length of 10 to stay in the string. The one that begins with the prefix must be protected
    // like any other and not be taken for an already protected text.
    const std::string passwords[] = {"p",
                                     "with blank ",
                                     std::string("\xcf\xe0\xf0\xee\xeb\xfc"),
                                     std::string("nul\0inside", 10),
                                     "{enc:lx1}looks protected",
                                     std::string(1000, 'x')};
    for (const std::string& plain : passwords) {
        std::string stored;
        ASSERT_TRUE(protector.protect(plain, stored));
        EXPECT_EQ(stored.rfind(kLinuxPrefix, 0), 0u);
        EXPECT_TRUE(isProtectedPassword(stored));
        // The node store keeps a password on one line, so a line break inside would shift all the
        // fields after it.
        EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos);
        // A very short password such as "p" can turn up in the encoded text by chance, so only
        // longer ones are searched for.
        if (plain.size() >= 4) {
            EXPECT_EQ(stored.find(plain), std::string::npos);
        }
        std::string back;
        ASSERT_TRUE(protector.unprotect(stored, back));
        EXPECT_EQ(back, plain);
        // A fresh protector (a later run) reads it too; the same password
        // gives a different text each time.
        PasswordProtector later;
        ASSERT_TRUE(later.unprotect(stored, back));
        EXPECT_EQ(back, plain);
        std::string again;
        ASSERT_TRUE(later.protect(plain, again));
        EXPECT_NE(again, stored);
    }
    EXPECT_FALSE(isProtectedPassword("plain"));
    EXPECT_FALSE(isProtectedPassword(""));
    // The prefix alone decides, and the one of the other platform counts too, whether or not the
    // rest can be read here.
    EXPECT_TRUE(isProtectedPassword(std::string(kWindowsPrefix) + "x"));
}

TEST(PasswordProtect, KeyIsCreatedPrivateOnFirstUse) {
    TempAppFolder folder;
    EXPECT_FALSE(fs::exists(keyFileOf(folder)));
    {
        PasswordProtector reader;
        std::string plain;
        EXPECT_FALSE(reader.unprotect(std::string(kLinuxPrefix) + std::string(60, 'A'), plain));
        // The line itself is made up, but the missing key is what gets reported.
        EXPECT_EQ(reader.problem().issue, ProtectionIssue::keyMissing);
    }
    EXPECT_FALSE(fs::exists(keyFileOf(folder))) << "unprotecting makes no key";
    PasswordProtector protector;
    std::string stored;
    ASSERT_TRUE(protector.protect("p", stored));
    EXPECT_TRUE(protector.createdKey());
    EXPECT_EQ(protector.problem().issue, ProtectionIssue::none);
    // Folder and file are open to their owner only; wider rights are refused later, as the
    // spoiled-key test shows.
    EXPECT_EQ(modeOf(keyFolderOf(folder)), 0700u);
    EXPECT_EQ(modeOf(keyFileOf(folder)), 0600u);
    EXPECT_EQ(fs::file_size(keyFileOf(folder)), 32u);
    // Nothing else is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(keyFolderOf(folder)), fs::directory_iterator()), 1);
}

TEST(PasswordProtect, ProcessesStartingAtOnceShareOneKey) {
    TempAppFolder folder;
    constexpr int kProcesses = 8;
    // One pipe for each child, through which it hands its protected line to the parent.
    int fds[kProcesses][2];
    pid_t pids[kProcesses];
    // The children are started without waiting for one another, so several may find no key and try
    // to make one at the same time.
    for (int i = 0; i < kProcesses; ++i) {
        ASSERT_EQ(::pipe(fds[i]), 0);
        pids[i] = ::fork();
        ASSERT_GE(pids[i], 0);
        if (pids[i] == 0) {
            std::string stored;
            PasswordProtector protector;
            const bool ok = protector.protect("shared", stored);
            // The negation before the cast to void keeps the compiler quiet about the unused
            // result of write(). A lost line would still be noticed, because the parent could not
            // unprotect it. The child then leaves through _exit(), which skips the destructors, so
            // it does not clean up the folder it shares with the others.
            if (ok)
                (void)!::write(fds[i][1], stored.data(), stored.size());
            ::_exit(ok ? 0 : 1);
        }
        ::close(fds[i][1]);
    }
    std::vector<std::string> lines;
    for (int i = 0; i < kProcesses; ++i) {
        std::string line;
        char buffer[256];
        ssize_t n = 0;
        // read() returns 0 once no process holds the write end. The parent closes its copy before
        // the next fork, so no later child inherits it and the loop ends when this child exits.
        while ((n = ::read(fds[i][0], buffer, sizeof buffer)) > 0)
            line.append(buffer, static_cast<size_t>(n));
        ::close(fds[i][0]);
        // Waiting comes after the pipe is drained, so a child can never be stuck writing while the
        // parent waits for its exit.
        int status = 0;
        ::waitpid(pids[i], &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << i;
        lines.push_back(line);
    }
    // A single protector reads all eight lines, which works only if they were made with the same
    // key.
    PasswordProtector reader;
    for (const std::string& line : lines) {
        std::string plain;
        EXPECT_TRUE(reader.unprotect(line, plain)) << line;
        EXPECT_EQ(plain, "shared");
    }
    // The key file is alone in its folder, so the processes that lost the race left nothing
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(keyFolderOf(folder)), fs::directory_iterator()), 1);
}

TEST(PasswordProtect, KeyThatFailsItsChecksIsRefusedAndNeverReplaced) {
    struct Case {
        const char* what;
        std::function<void(const std::string& keyFile, const std::string& keyFolder)> spoil;
        ProtectionIssue issue; // what problem() tells
    };
    // Each case breaks one property of a good key and names the issue expected for it. The sizes
    // 31 and 33 lie on either side of the required 32 bytes.
    const Case cases[] = {
        {"readable by the group", [](const std::string& k, const std::string&) { ::chmod(k.c_str(), 0640); },
         ProtectionIssue::keyMode},
        {"readable by others", [](const std::string& k, const std::string&) { ::chmod(k.c_str(), 0604); },
         ProtectionIssue::keyMode},
        {"too short",
         [](const std::string& k, const std::string&) { writeFileBytes(k, std::string(31, 'k')); },
         ProtectionIssue::keySize},
        {"too long",
         [](const std::string& k, const std::string&) { writeFileBytes(k, std::string(33, 'k')); },
         ProtectionIssue::keySize},
        {"a symbolic link",
         [](const std::string& k, const std::string& f) {
             // The link leads to the untouched key, so its content and mode are good and only the
             // link is at fault.
             fs::rename(k, f + "/real.key");
             fs::create_symlink(f + "/real.key", k);
         },
         ProtectionIssue::keyNotFile},
        {"a folder",
         [](const std::string& k, const std::string&) {
             fs::remove(k);
             fs::create_directory(k);
         },
         ProtectionIssue::keyNotFile},
        {"a named pipe (opening it must not wait for a writer)",
         [](const std::string& k, const std::string&) {
             fs::remove(k);
             ::mkfifo(k.c_str(), 0600);
         },
         ProtectionIssue::keyNotFile},
        {"key folder writable by others",
         [](const std::string&, const std::string& f) { ::chmod(f.c_str(), 0777); },
         ProtectionIssue::folderMode},
        {"owned by another user",
         [](const std::string& k, const std::string&) { (void)!::chown(k.c_str(), 65534, 65534); },
         ProtectionIssue::keyOwner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "owned by another user" && ::geteuid() != 0)
            continue; // only root can give a file away
        TempAppFolder folder;
        std::string stored;
        {
            // The first protector makes the key and a valid line, then goes out of scope. The
            // checks use a new one, which has to read the spoiled key from disk.
            PasswordProtector protector;
            ASSERT_TRUE(protector.protect("p", stored));
        }
        c.spoil(keyFileOf(folder), keyFolderOf(folder));
        // Recorded after the spoiling, so the comparison at the end shows whether protect() or
        // unprotect() touched the key.
        const std::string key = pathState(keyFileOf(folder));
        PasswordProtector protector;
        std::string plain;
        EXPECT_FALSE(protector.unprotect(stored, plain));
        EXPECT_TRUE(plain.empty());
        std::string again;
        // Unlike with a missing key, protect() must not make a new one here: that would replace
        // the key that earlier passwords depend on.
        EXPECT_FALSE(protector.protect("p", again));
        EXPECT_TRUE(again.empty());
        EXPECT_EQ(protector.problem().issue, c.issue);
        EXPECT_FALSE(protector.createdKey());
        EXPECT_EQ(pathState(keyFileOf(folder)), key) << "the key was replaced";
    }
}

TEST(PasswordProtect, DamagedOrForeignLinesAreRefused) {
    TempAppFolder folder;
    PasswordProtector protector;
    std::string stored;
    ASSERT_TRUE(protector.protect("secret", stored));
    const size_t prefix = std::string(kLinuxPrefix).size();
    std::string flipped = stored;
    // Swaps one character for a different one: an A becomes B, anything else becomes A. The text
    // stays valid Base64url, so the damage has to be found in the content.
    flipped[prefix + 40] = flipped[prefix + 40] == 'A' ? 'B' : 'A';
    // Besides the altered line: one cut short, lengthened or padded, a bare prefix, characters
    // outside the alphabet, a known and an unknown foreign prefix, and plain text without any.
    const std::string lines[] = {
        flipped,
        stored.substr(0, stored.size() - 1),
        stored + "A",
        stored + "=",
        stored.substr(0, prefix + 20),
        std::string(kLinuxPrefix),
        std::string(kLinuxPrefix) + "!!!!",
        std::string(kWindowsPrefix) + stored.substr(prefix),
        "{enc:zz9}" + stored.substr(prefix),
        "secret",
    };
    for (const std::string& line : lines) {
        // Filled beforehand to show that a refusal clears the output, so a caller never goes on
        // with an old password.
        std::string plain = "left over";
        EXPECT_FALSE(protector.unprotect(line, plain)) << line;
        EXPECT_TRUE(plain.empty()) << line;
    }
}

TEST(PasswordProtect, Base64urlRoundTripAndStrictDecoding) {
    // Sizes 0 to 69 cover each remainder of a division by three, and with it each way the last
    // group of characters can end.
    for (size_t size = 0; size < 70; ++size) {
        std::string bytes;
        for (size_t i = 0; i < size; ++i)
            bytes += static_cast<char>((i * 37 + size) & 0xFF);
        const std::string text = base64urlEncode(reinterpret_cast<const unsigned char*>(bytes.data()), size);
        // The equals sign is not in the list, so this also checks that no padding is written.
        EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        std::string back;
        ASSERT_TRUE(base64urlDecode(text, back)) << size;
        EXPECT_EQ(back, bytes);
    }
    std::string out;
    // Three characters carry 18 bits: 111110, 111111 and 111100. The first 16 are the bytes FB and
    // FF, and the two left over are zero, as required.
    EXPECT_TRUE(base64urlDecode("-_8", out));
    EXPECT_EQ(out, "\xfb\xff");
    // One character carries six bits, too few for a byte.
    EXPECT_FALSE(base64urlDecode("A", out));
    // Plus and slash belong to the ordinary Base64 alphabet, where this one has minus and
    // underscore.
    EXPECT_FALSE(base64urlDecode("AB+/", out));
    EXPECT_FALSE(base64urlDecode("AB==", out));
    // Two characters carry 12 bits, of which one byte uses eight. B stands for 000001, so the four
    // left over are 0001.
    EXPECT_FALSE(base64urlDecode("AB", out)) << "unused bits must be zero";
}
