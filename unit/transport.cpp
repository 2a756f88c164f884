#include "unit/transport.h"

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

// Settings every request gets after the reset: plain HTTP only, and no
// signals (the handle lives on the GUI thread).
void restrictHandle(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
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

bool unitLogin(CURL* handle, const NodeParams& node, LogSink& log) {
    curl_slist* headers = curl_slist_append(nullptr, kContentType);
    const std::string body = requestBody(loginText(node));
    const std::string url = unitUrl(node);

    restrictHandle(handle);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    // The login reply may carry a session token: it is read and dropped, never
    // written to the standard output.
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, dropReply);
    curl_easy_setopt(handle, CURLOPT_COOKIEJAR, kCookieFile);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTimeoutSeconds);
    const CURLcode result = curl_easy_perform(handle);

    if (result != CURLE_OK) {
        curl_slist_free_all(headers);
        curl_easy_reset(handle);
        log.append(unitText(UnitText::Unreachable));
        return false;
    }
    log.append(unitText(UnitText::LoggedIn));
    curl_slist_free_all(headers);
    curl_easy_reset(handle);
    return true;
}

bool postUnitCommand(CURL* handle, const NodeParams& node, const std::string& text, std::string& reply) {
    curl_slist* headers = curl_slist_append(nullptr, kContentType);
    const std::string url = unitUrl(node);
    const std::string body = requestBody(text);
    reply.clear();

    restrictHandle(handle);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendReply);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, kCookieFile);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kTimeoutSeconds);
    const CURLcode result = curl_easy_perform(handle);

    curl_slist_free_all(headers);
    // The unit's cookies have served their command. Clearing the cookie-file
    // list here also frees it: curl_easy_reset drops it without freeing it in
    // some libcurl releases (7.88), which would leak a little for every
    // command of a long run. The next login starts a fresh cookie store.
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, static_cast<const char*>(nullptr));
    curl_easy_reset(handle);
    return result == CURLE_OK;
}
