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

/// libcurl write callback: appends the bytes to the std::string at `reply`.
/// Returns size × count, or 0 (which ends the transfer as failed) when the
/// reply would grow beyond kMaxReplyBytes.
size_t appendReply(char* data, size_t size, size_t count, void* reply);

/// Logs in to the unit on `handle` (one POST of the login text). Appends
/// "Авторизация прошла успешно\n" when the request completed at the transport
/// level, whatever the unit answered, and "Блок недоступен\n\n" otherwise.
/// The reply body is dropped. The handle is reset afterwards.
bool unitLogin(CURL* handle, const NodeParams& node, LogSink& log);

/// Sends a complete request text (such as `json={"cmd":"ntplist"}`) to the
/// unit and collects its reply body into `reply`. True when the request
/// completed at the transport level. Logs nothing; resets the handle.
bool postUnitCommand(CURL* handle, const NodeParams& node, const std::string& text, std::string& reply);
