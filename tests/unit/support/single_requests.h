#pragma once

// Single requests to a unit, one blocking transfer each, for tests that look
// at the transport and the simulated units beneath the conversation.

#include <string>

#include <curl/curl.h>

#include "base/log_sink.h"
#include "nodes/node_params.h"
#include "unit/transport.h"

/// Logs in to the unit on `handle` (one POST of the login text) and logs the
/// outcome as a conversation does ("Авторизация прошла успешно\n" or
/// "Блок недоступен\n\n"). True when the request was delivered.
inline bool unitLogin(CURL* handle, const NodeParams& node, LogSink& log) {
    UnitRequest request;
    setUpLogin(handle, node, request);
    const CURLcode result = curl_easy_perform(handle);
    const RequestEnd end = finishRequest(handle, request, result);
    logLogin(end.delivered, log);
    return end.delivered;
}

/// Sends the request text `text` (such as `json={"cmd":"ntplist"}`) and
/// collects the reply body into `reply`. True when it was delivered.
inline bool postUnitCommand(CURL* handle, const NodeParams& node, const std::string& text, std::string& reply,
                            AfterCommand after = AfterCommand::keepConnection) {
    UnitRequest request;
    setUpCommand(handle, node, text, request, after);
    const CURLcode result = curl_easy_perform(handle);
    RequestEnd end = finishRequest(handle, request, result);
    reply = std::move(end.reply);
    return end.delivered;
}
