#pragma once

#include <cstddef>
#include <string>

#include <curl/curl.h>

#include "base/log_sink.h"
#include "nodes/node_params.h"

/// Replies are collected up to this many bytes; a longer one fails its request.
constexpr size_t kMaxReplyBytes = 1u << 20;

/// Form encoding of a request text: digits, ASCII letters and ! ' ( ) * - . = _ ~
/// pass unchanged, every other byte becomes "%" and two upper-case hex digits.
std::string urlEncode(const std::string& text);

/// `text` as the contents of a JSON string: '"' and '\' get a backslash, a byte
/// below 0x20 becomes \u00XX; every other byte, Cyrillic letters included, stays.
std::string jsonStringContents(const std::string& text);

/// The login request text of a unit.
std::string loginText(const NodeParams& node);

/// The buffers of one request while it is under way on a handle: what the
/// handle's options point to. Freed (header list included) on destruction.
struct UnitRequest {
    UnitRequest() = default;
    ~UnitRequest();
    UnitRequest(const UnitRequest&) = delete;
    UnitRequest& operator=(const UnitRequest&) = delete;

    std::string url;
    std::string body;
    std::string reply;
    curl_slist* headers = nullptr;
};

/// Puts the login request of `node` on `handle`: its options, in order, with
/// `request` holding what they point to. The reply is dropped.
void setUpLogin(CURL* handle, const NodeParams& node, UnitRequest& request);

/// How a command request leaves its connection.
enum class AfterCommand {
    keepConnection, ///< for the unit's next request
    close,          ///< the unit's last request: its connection is not kept
};

/// Puts the command request `text` for `node` on `handle`; its reply goes to
/// request.reply. The cookies of "cookies.txt" in the working folder, if the
/// file is there, join the handle's cookie store first. With
/// AfterCommand::close the connection is closed after the reply: libcurl's
/// cache of connections slows down with every host it has kept one for.
void setUpCommand(CURL* handle, const NodeParams& node, const std::string& text, UnitRequest& request,
                  AfterCommand after = AfterCommand::keepConnection);

/// After a request, whatever its outcome: frees the header list and resets the
/// handle. The handle keeps its cookie store, connections and name cache.
void endRequest(CURL* handle, UnitRequest& request);

/// How a request ended, as the conversation with the unit takes it.
struct RequestEnd {
    bool delivered = false;   ///< completed at the transport level, within the time-outs
    std::string reply;        ///< the reply body as it arrived (a command's; a login's is dropped)
    long status = 0;          ///< the reply's HTTP status; 0 when none arrived
    long long sentUs = 0;     ///< the PC's clock (µs) as the request went out
    long long receivedUs = 0; ///< the PC's clock (µs) once its end was taken

    /// The unit answered with an HTTP error status (400 and above): it refused the request.
    bool refused() const { return delivered && status >= 400; }
};

/// After a request that libcurl ended with `result` (a request that could not
/// be started: any error code): what it brought, taken from `request` and its
/// HTTP status from the handle; then endRequest. Whatever a driver reads of a finished transfer is read here,
/// before the handle is reset.
RequestEnd finishRequest(CURL* handle, UnitRequest& request, CURLcode result, long long sentUs = 0,
                         long long receivedUs = 0);

/// The log text of a login's outcome: "Авторизация прошла успешно\n" or
/// "Блок недоступен\n\n".
void logLogin(bool delivered, LogSink& log);

/// libcurl write callback: appends the bytes to the std::string at `reply`.
/// Returns size × count, or 0 (which ends the transfer as failed) when the
/// reply would grow beyond kMaxReplyBytes.
size_t appendReply(char* data, size_t size, size_t count, void* reply);
