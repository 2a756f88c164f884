/*
 * Checks the transport layer from its text functions up to whole transfers against a simulated
 * unit on loopback. The first tests call the encoders and the reply collector directly. The
 * fixture tests send their requests through unitLogin and postUnitCommand on the handle of the
 * fixture, then compare what the unit recorded with the exact bytes expected. Cookies stay on that
 * handle between calls, so within a test the order of logins and commands decides which session a
 * request carries.
 */
#include "unit/transport.h"

#include <cstdio>
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "tests/unit/support/single_requests.h"
#include "tests/unit/unit_fixture.h"
#include "unit/unit_texts.h"

namespace {

// The encoded login text around the two credentials. The %20 after the second "login" key's colon
// is a blank in the JSON text and counts in the byte comparison.
const std::string kLoginPrefix = "json=%7B%22cmd%22%3A%22login%22%2C%22login%22%3A%20%22";
const std::string kLoginMiddle = "%22%2C%22password%22%3A%22";
const std::string kLoginSuffix = "%22%7D";

// The zero needs a counted string: appending the literal "\0" would stop at its first byte and add
// nothing.
std::string withZero(const std::string& s) {
    return s + std::string(1, '\0');
}

/// Sends the standard output (the C library's file descriptor, which libcurl
/// writes to as well) into a new file while it lives. The descriptor calls
/// are the POSIX ones, which the Windows C library has too (io.h).
class StdoutToFile {
public:
    explicit StdoutToFile(const std::string& path) {
        // Text still buffered belongs to the old output; without this flush it would land in the
        // file.
        std::fflush(stdout);
        int flags = O_WRONLY | O_CREAT | O_TRUNC;
#ifdef O_BINARY
        // Keeps the Windows C library from turning line feeds into CR LF, so the file holds the
        // bytes as written.
        flags |= O_BINARY;
#endif
        file_ = open(path.c_str(), flags, 0600);
        // dup2 below closes the original output under its number; this duplicate is what the
        // destructor restores it from. The redirection is tried only when both descriptors are
        // valid.
        saved_ = dup(fileno(stdout));
        if (file_ >= 0 && saved_ >= 0)
            redirected_ = dup2(file_, fileno(stdout)) >= 0;
    }
    ~StdoutToFile() {
        // Flushes while the file is still in place, so buffered text is captured. Only then does
        // the output go back and the descriptors close.
        std::fflush(stdout);
        if (redirected_)
            dup2(saved_, fileno(stdout));
        if (saved_ >= 0)
            close(saved_);
        if (file_ >= 0)
            close(file_);
    }
    // A copy would restore and close the same descriptors a second time.
    StdoutToFile(const StdoutToFile&) = delete;
    StdoutToFile& operator=(const StdoutToFile&) = delete;
    // To be asserted before the file is judged: without a redirection it stays empty whatever was
    // printed.
    bool redirected() const {
        return redirected_;
    }

private:
    int file_ = -1;
    int saved_ = -1;
    bool redirected_ = false;
};

} // namespace

// '&' and '+' must be escaped because form decoding reads them as a field separator and a blank.
// The bytes from 0x80 up guard against sign extension: 0xC6 has to give exactly "%C6", also where
// char is signed.
TEST(UrlEncode, KeepsDigitsLettersAndTenMarksAndEscapesEveryOtherByte) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"AZaz09", "AZaz09"},
        {"!'()*-.=_~", "!'()*-.=_~"},
        {" ", "%20"},
        {"&+/", "%26%2B%2F"},
        {"{\"cmd\":1}", "%7B%22cmd%22%3A1%7D"},
        {std::string(1, '\0') + "\x01\n\x7f", "%00%01%0A%7F"},
        {"\x80\xC6\xFF", "%80%C6%FF"},
        {"%#?,;@[]\\^`|<>$", "%25%23%3F%2C%3B%40%5B%5D%5C%5E%60%7C%3C%3E%24"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(urlEncode(c.in), c.out) << c.in;
}

TEST(JsonStringContents, EscapesQuoteBackslashAndControlBytesOnly) {
    EXPECT_EQ(jsonStringContents("a\"b\\c"), "a\\\"b\\\\c");
    EXPECT_EQ(jsonStringContents(std::string("\n\x1f\t", 3)), "\\u000a\\u001f\\u0009");
    // Bytes from 0x80 up pass unchanged, so the text stays in its single-byte code page.
    EXPECT_EQ(jsonStringContents(cp1251("Жук") + " /&"), cp1251("Жук") + " /&");
    EXPECT_EQ(jsonStringContents(std::string(1, '\0')), "\\u0000");
}

TEST(AppendReply, CollectsUpToTheLimitAndRefusesMore) {
    std::string reply;
    char data[] = "abcdef";
    // Size and count multiply, as in a libcurl write callback: 1 x 3 and 3 x 1 both offer three
    // bytes. The result is the number of bytes taken; libcurl fails the transfer when it differs
    // from the number offered.
    EXPECT_EQ(appendReply(data, 1, 3, &reply), 3u);
    EXPECT_EQ(appendReply(data + 3, 3, 1, &reply), 3u);
    EXPECT_EQ(reply, "abcdef");
    // One byte below the limit: the next byte still fits, the one after is refused with 0 and
    // leaves the text as it was.
    std::string full(kMaxReplyBytes - 1, 'x');
    EXPECT_EQ(appendReply(data, 1, 1, &full), 1u);
    EXPECT_EQ(full.size(), kMaxReplyBytes);
    EXPECT_EQ(appendReply(data, 1, 1, &full), 0u);
    EXPECT_EQ(full.size(), kMaxReplyBytes);
}

using Transport = UnitTestBase;

TEST_F(Transport, LoginSendsTheExactBodyWithItsZeroByteAndDeclaredLength) {
    struct Case {
        std::string login, password, wireLogin, wirePassword;
    } cases[] = {
        {"", "", "", ""},
        {"a b", "x&y+z/w", "a%20b", "x%26y%2Bz%2Fw"},
        {"=~", "p=q~r", "=~", "p=q~r"},
        {"admin", cp1251("Жук"), "admin", "%C6%F3%EA"},
        {"admin", "line\nfeed", "admin", "line%5Cu000afeed"},
        {"say \"hi\"", "back\\slash", "say%20%5C%22hi%5C%22", "back%5C%5Cslash"},
    };
    for (const Case& c : cases) {
        units_.clearRequests();
        units_.setCredentials(0, c.login, c.password);
        // Taken after setCredentials, since the record carries the credentials the unit expects at
        // that moment.
        NodeParams node = units_.node(0);
        StringLogSink log;
        ASSERT_TRUE(unitLogin(handle_.get(), node, log)) << c.login;
        EXPECT_EQ(log.text(), cp1251("Авторизация прошла успешно\n"));

        const auto received = units_.requests(0);
        ASSERT_EQ(received.size(), 1u);
        const sim::Request& r = received[0];
        const std::string body =
            withZero(kLoginPrefix + c.wireLogin + kLoginMiddle + c.wirePassword + kLoginSuffix);
        EXPECT_EQ(r.body, body) << c.login << " / " << c.password;
        EXPECT_EQ(r.declaredLength, static_cast<long long>(body.size()));
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/api.php");
        EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(r.header("Host"), node.ip);
    }
    // The same login in readable form. The last case's request is still recorded, hence back().
    units_.setCredentials(0, "", "");
    ASSERT_TRUE(unitLogin(handle_.get(), units_.node(0), log_));
    EXPECT_EQ(units_.requests(0).back().text, "json={\"cmd\":\"login\",\"login\": \"\",\"password\":\"\"}");
}

TEST_F(Transport, CommandCarriesTheLoginCookieWithoutACookieFile) {
    ASSERT_FALSE(fileExists(folder_.file("cookies.txt")));
    const NodeParams node = units_.node(0);
    ASSERT_TRUE(unitLogin(handle_.get(), node, log_));
    std::string reply;
    ASSERT_TRUE(postUnitCommand(handle_.get(), node, "json={\"cmd\":\"ntplist\"}", reply));

    const auto received = units_.requests(0);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_FALSE(received[0].hasHeader("Cookie"));
    // The session id is made of the unit's port and the number of the login: on port 40001 the
    // first login gives "s40001x1".
    EXPECT_EQ(received[1].header("Cookie"), "session=s" + node.ip.substr(node.ip.find(':') + 1) + "x1");
    EXPECT_EQ(received[1].body, withZero("json=%7B%22cmd%22%3A%22ntplist%22%7D"));
    // 36 encoded characters and the closing zero byte.
    EXPECT_EQ(received[1].declaredLength, 37);
    EXPECT_EQ(received[1].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_NE(reply.find("\"systime\":"), std::string::npos) << reply;
    EXPECT_EQ(log_.text(), cp1251("Авторизация прошла успешно\n"));
}

TEST_F(Transport, TheCookieStoreLastsAcrossLoginsOnTheHandle) {
    // Set time, then the real-time clock write: its login carries the session
    // of the first login, and its command the session of the second.
    const NodeParams node = units_.node(0);
    const std::string port = node.ip.substr(node.ip.find(':') + 1);
    for (const char* text : {"json={\"cmd\":\"setSysTime\",\"time\":1}", "json={\"cmd\":\"sys2hwclock\"}"}) {
        ASSERT_TRUE(unitLogin(handle_.get(), node, log_));
        std::string reply;
        ASSERT_TRUE(postUnitCommand(handle_.get(), node, text, reply));
    }
    // The order is login, set, login, RTC write. The second login leaves before its reply can
    // replace the cookie, so it still carries x1; the command after it carries x2.
    const auto received = units_.requests(0);
    ASSERT_EQ(received.size(), 4u);
    EXPECT_FALSE(received[0].hasHeader("Cookie"));
    EXPECT_EQ(received[1].header("Cookie"), "session=s" + port + "x1");
    EXPECT_EQ(received[2].header("Cookie"), "session=s" + port + "x1");
    EXPECT_EQ(received[3].header("Cookie"), "session=s" + port + "x2");
}

TEST_F(Transport, ErrorStatusesStillCountAsDelivered) {
    // Delivered means that a reply came back, whatever its status. The success line in the log
    // therefore appears for a 401 as well.
    for (int status : {401, 403, 500}) {
        units_.setBehaviour(0, "", {status, std::string("{\"error\":\"no\"}"), 0, false});
        StringLogSink log;
        EXPECT_TRUE(unitLogin(handle_.get(), units_.node(0), log)) << status;
        EXPECT_EQ(log.text(), cp1251("Авторизация прошла успешно\n"));
        std::string reply;
        EXPECT_TRUE(postUnitCommand(handle_.get(), units_.node(0), "json={}", reply));
        EXPECT_EQ(reply, "{\"error\":\"no\"}");
    }
}

TEST_F(Transport, LoginReplyNeverReachesTheStandardOutput) {
    units_.setBehaviour(0, "login", {std::nullopt, std::string("TOKEN-12345"), 0, false});
    TempFolder out;
    const std::string captured = out.file("stdout.txt");
    bool ok = false;
    {
        // The inner scope ends the redirection before the file is read. libcurl writes a body to
        // the standard output when no write callback is set, which is what an unhandled login
        // reply would do.
        StdoutToFile redirect(captured);
        ASSERT_TRUE(redirect.redirected());
        ok = unitLogin(handle_.get(), units_.node(0), log_);
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(readFileBytes(captured), "");
    EXPECT_EQ(log_.text().find("TOKEN"), std::string::npos);
}

TEST_F(Transport, UnreachableUnitsFailTheLogin) {
    // Each case costs at most the one-second time-out.
    units_.setBehaviour(0, "", {std::nullopt, std::nullopt, 1500, false});
    sim::SimUnits refusing(1);
    refusing.setRefusing(0);
    // Three ways to fail: an answer after 1.5 s, beyond the time-out, a refused connection and an
    // empty address.
    for (const std::string& ip : {units_.ip(0), refusing.ip(0), std::string()}) {
        NodeParams node = units_.node(0);
        node.ip = ip;
        StringLogSink log;
        EXPECT_FALSE(unitLogin(handle_.get(), node, log)) << ip;
        EXPECT_EQ(log.text(), cp1251("Блок недоступен\n\n")) << ip;
    }
}

TEST_F(Transport, UnitTrafficNeverGoesThroughAProxyFromTheEnvironment) {
    // A proxy named in the environment would see every login with its password.
    sim::SimUnits proxy(1);
    const std::string address = "http://" + proxy.ip(0);
    // Set before the first transfer, because libcurl consults these variables when it sets one up.
    // The no_proxy pair is covered too: an exemption for the unit's address would let the test
    // pass without proving anything.
    const ScopedEnv vars[] = {{"http_proxy", address.c_str()}, {"HTTP_PROXY", address.c_str()},
                              {"all_proxy", address.c_str()},  {"ALL_PROXY", address.c_str()},
                              {"no_proxy", nullptr},           {"NO_PROXY", nullptr}};
    const NodeParams node = units_.node(0);
    ASSERT_TRUE(unitLogin(handle_.get(), node, log_));
    std::string reply;
    ASSERT_TRUE(postUnitCommand(handle_.get(), node, "json={\"cmd\":\"ntplist\"}", reply));
    EXPECT_EQ(units_.commands(0), (std::vector<std::string>{"login", "ntplist"}));
    EXPECT_TRUE(proxy.requests(0).empty());
}

TEST_F(Transport, ReplyBeyondTheLimitFailsTheCommand) {
    const NodeParams node = units_.node(0);
    std::string reply;
    // Exactly the limit is still delivered; one byte more, below, fails the transfer.
    units_.setBehaviour(0, "ntplist", {std::nullopt, std::string(kMaxReplyBytes, 'a'), 0, false});
    EXPECT_TRUE(postUnitCommand(handle_.get(), node, "json={\"cmd\":\"ntplist\"}", reply));
    EXPECT_EQ(reply.size(), kMaxReplyBytes);
    units_.setBehaviour(0, "ntplist", {std::nullopt, std::string(kMaxReplyBytes + 1, 'a'), 0, false});
    EXPECT_FALSE(postUnitCommand(handle_.get(), node, "json={\"cmd\":\"ntplist\"}", reply));
    // Not an equality: how much was collected before the refusal depends on the pieces in which
    // the reply arrived.
    EXPECT_LE(reply.size(), kMaxReplyBytes);
}

TEST_F(Transport, CommandAlsoCarriesCookiesFromTheCookieFile) {
    const NodeParams node = units_.node(0);
    const std::string host = node.ip.substr(0, node.ip.find(':'));
    // A line in the Netscape cookie format, separated by tabs: host, subdomain flag, path, secure
    // flag, expiry (0 for a session cookie), name and value. The host goes without its port, since
    // cookies do not distinguish ports.
    writeFileBytes(folder_.file("cookies.txt"), host + "\tFALSE\t/\tFALSE\t0\tfromfile\tyes\n");
    ASSERT_TRUE(unitLogin(handle_.get(), node, log_));
    std::string reply;
    ASSERT_TRUE(postUnitCommand(handle_.get(), node, "json={\"cmd\":\"ntplist\"}", reply));
    const auto received = units_.requests(0);
    ASSERT_EQ(received.size(), 2u);
    // The file existed before this login, yet the login sends none of it: only the command takes
    // cookies from the file.
    EXPECT_FALSE(received[0].hasHeader("Cookie"));
    const std::string cookie = received[1].header("Cookie");
    // Searched for separately, so the order of the two cookies in the header does not matter.
    EXPECT_NE(cookie.find("fromfile=yes"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("session="), std::string::npos) << cookie;
    EXPECT_NE(reply.find("systime"), std::string::npos);
}
