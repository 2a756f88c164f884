#include "unit/transport.h"

#include <utility>

#include "base/file_read.h"
#include "base/text_lines.h"
#include "unit/unit_texts.h"

namespace {

constexpr char kContentType[] = "Content-Type: application/x-www-form-urlencoded";
constexpr char kCookieFile[] = "cookies.txt";
constexpr long kTimeoutSeconds = 1;

std::string unitUrl(const NodeParams& node) {
    return "http://" + node.ip + "/api.php";
}

// The body as sent: the encoded text and one zero byte, all of it declared.
std::string requestBody(const std::string& text) {
    std::string body = urlEncode(text);
    body.push_back('\0');
    return body;
}

// Settings every request gets after the reset: plain HTTP only; no signals
// (the handle lives on the GUI thread); straight to the unit, never through a
// proxy named in the environment (http_proxy and the like), which would see
// the unit's password; and no name cache, which libcurl keeps for every
// address of a run and searches at every request (an address is only ever
// looked up once per request anyway).
void restrictHandle(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
}

// The cookie file's cookies join the handle's cookie store, line by line, as
// libcurl reads such a file (Netscape lines or "Set-Cookie:" lines). Naming
// the file with CURLOPT_COOKIEFILE would do the same, but libcurl 7.88 keeps
// that name in a list that curl_easy_reset drops without freeing (28 bytes a
// command), and clearing the list also empties the cookie store.
void loadCookieFile(CURL* handle) {
    std::string content;
    if (!readWholeFile(kCookieFile, content))
        return;
    LineReader lines(content);
    for (std::string line; lines.next(line);)
        if (!line.empty())
            curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.c_str());
}

size_t dropReply(char*, size_t size, size_t count, void*) {
    return size * count;
}

} // namespace

std::string urlEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           c == '!' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '-' ||
                           c == '.' || c == '=' || c == '_' || c == '~';
        if (plain) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

std::string jsonStringContents(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out.push_back('\\');
            out.push_back(ch);
        } else if (c < 0x20) {
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::string loginText(const NodeParams& node) {
    return "json={\"cmd\":\"login\",\"login\": \"" + jsonStringContents(node.login) + "\",\"password\":\"" +
           jsonStringContents(node.password) + "\"}";
}

size_t appendReply(char* data, size_t size, size_t count, void* reply) {
    auto* buffer = static_cast<std::string*>(reply);
    const size_t bytes = size * count;
    if (bytes > kMaxReplyBytes || buffer->size() > kMaxReplyBytes - bytes)
        return 0;
    buffer->append(data, bytes);
    return bytes;
}

UnitRequest::~UnitRequest() {
    curl_slist_free_all(headers);
}

void setUpLogin(CURL* handle, const NodeParams& node, UnitRequest& request) {
    request.headers = curl_slist_append(nullptr, kContentType);
    request.body = requestBody(loginText(node));
    request.url = unitUrl(node);

    restrictHandle(handle);
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, request.headers);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    // The login reply may carry a session token: it is read and dropped, never
    // written to the standard output.
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, dropReply);
    curl_easy_setopt(handle, CURLOPT_COOKIEJAR, kCookieFile);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTimeoutSeconds);
}

void setUpCommand(CURL* handle, const NodeParams& node, const std::string& text, UnitRequest& request,
                  AfterCommand after) {
    request.headers = curl_slist_append(nullptr, kContentType);
    request.url = unitUrl(node);
    request.body = requestBody(text);
    request.reply.clear();

    restrictHandle(handle);
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, request.headers);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendReply);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &request.reply);
    loadCookieFile(handle);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTimeoutSeconds);
    if (after == AfterCommand::close)
        curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
}

void endRequest(CURL* handle, UnitRequest& request) {
    curl_slist_free_all(request.headers);
    request.headers = nullptr;
    curl_easy_reset(handle);
}

RequestEnd finishRequest(CURL* handle, UnitRequest& request, CURLcode result, long long sentUs,
                         long long receivedUs) {
    RequestEnd end{result == CURLE_OK, std::move(request.reply), 0, sentUs, receivedUs};
    request.reply.clear();
    if (end.delivered && curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &end.status) != CURLE_OK)
        end.status = 0;
    endRequest(handle, request);
    return end;
}

void logLogin(bool delivered, LogSink& log) {
    log.append(unitText(delivered ? UnitText::LoggedIn : UnitText::Unreachable));
}
