#pragma once

// The request of the benchmarks' lean reference loops: libcurl's multi
// interface with nothing of the program's own, to measure the program's
// runs against.

#include <string>

#include <curl/curl.h>

/// Counts a reply's bytes without looking at them.
inline size_t keepLeanReply(char*, size_t size, size_t count, void* reply) {
    static_cast<std::string*>(reply)->append(size * count, 'x');
    return size * count;
}

/// Posts `body` to the unit's address on its own handle, added to `multi`
/// with the unit as its private pointer: the unit's reply goes to its
/// `reply`, a login keeps its cookie, and each request has 1 s to connect
/// and to end. Addresses are not cached, as in the program: libcurl's cache
/// of them is searched whole at every request, which thousands of units
/// would pay for. `Unit` has `h`, `url`, `body`, `reply` and `headers`.
template <class Unit> void leanPost(CURLM* multi, Unit& u, const std::string& body, bool login) {
    u.body = body;
    u.reply.clear();
    u.headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    curl_easy_setopt(u.h, CURLOPT_URL, u.url.c_str());
    curl_easy_setopt(u.h, CURLOPT_HTTPHEADER, u.headers);
    curl_easy_setopt(u.h, CURLOPT_POSTFIELDS, u.body.data());
    curl_easy_setopt(u.h, CURLOPT_POSTFIELDSIZE, static_cast<long>(u.body.size()));
    curl_easy_setopt(u.h, CURLOPT_WRITEFUNCTION, keepLeanReply);
    curl_easy_setopt(u.h, CURLOPT_WRITEDATA, &u.reply);
    if (login)
        curl_easy_setopt(u.h, CURLOPT_COOKIEJAR, "cookies.txt");
    curl_easy_setopt(u.h, CURLOPT_CONNECTTIMEOUT, 1L);
    curl_easy_setopt(u.h, CURLOPT_TIMEOUT, 1L);
    curl_easy_setopt(u.h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(u.h, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(u.h, CURLOPT_PRIVATE, static_cast<void*>(&u));
    curl_multi_add_handle(multi, u.h);
}
