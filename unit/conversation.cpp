#include "unit/conversation.h"

#include <optional>

#include "unit/pc_clock.h"
#include "unit/unit_ops.h"
#include "unit/unit_texts.h"

UnitConversation::UnitConversation(UnitJob job, NodeParams& node) : job_(job), node_(node) {
    switch (job) {
    case UnitJob::sync:
    case UnitJob::setTime:
        startPart(Part::setTime);
        break;
    case UnitJob::writeRtc:
        startPart(Part::writeRtc);
        break;
    case UnitJob::check:
        startPart(Part::readTime);
        break;
    }
}

// A part's heading, then its login. A unit whose stored password could not be
// unprotected is never contacted: sending it an empty password would only
// fail, or worse, succeed.
void UnitConversation::startPart(Part part) {
    part_ = part;
    log_.append(part == Part::setTime ? node_.name + "\n" : node_.name + " " + node_.ip + "\n");
    if (node_.passwordUnreadable()) {
        log_.append(unitText(UnitText::PasswordUnreadable));
        end(UnitOutcome::passwordUnreadable);
        return;
    }
    next_ = part == Part::writeRtc ? UnitStep::rtcLogin : UnitStep::login;
}

void UnitConversation::end(UnitOutcome outcome) {
    outcome_ = outcome;
    next_ = UnitStep::none;
}

void UnitConversation::setUp(CURL* handle, UnitRequest& request, long long pcSecond) {
    switch (next_) {
    case UnitStep::login:
    case UnitStep::rtcLogin:
        setUpLogin(handle, node_, request);
        break;
    case UnitStep::setTime:
        // The unit's next request (its RTC write) may use the connection.
        offeredSecond_ = pcSecond;
        setUpCommand(handle, node_, setTimeText(pcSecond), request, AfterCommand::keepConnection);
        break;
    case UnitStep::rtcWrite:
        setUpCommand(handle, node_, kRtcText, request, AfterCommand::close);
        break;
    case UnitStep::readTime:
        setUpCommand(handle, node_, kNtpListText, request, AfterCommand::close);
        break;
    case UnitStep::none:
        break;
    }
}

void UnitConversation::take(const RequestEnd& end) {
    const bool delivered = end.delivered;
    const std::string& reply = end.reply;
    switch (next_) {
    case UnitStep::login:
    case UnitStep::rtcLogin:
        takeLogin(delivered);
        break;
    case UnitStep::setTime:
        takeSetTime(delivered, reply);
        break;
    case UnitStep::rtcWrite:
        takeRtcWrite(delivered);
        break;
    case UnitStep::readTime:
        takeReadTime(delivered, reply);
        break;
    case UnitStep::none:
        break;
    }
}

// A login counts when the request was delivered, whatever the unit answered.
void UnitConversation::takeLogin(bool delivered) {
    logLogin(delivered, log_);
    if (!delivered) {
        // After a set time, the unit stays synchronised.
        end(part_ == Part::writeRtc ? UnitOutcome::rtcNotWritten : UnitOutcome::unreachable);
        return;
    }
    next_ = part_ == Part::setTime    ? UnitStep::setTime
            : part_ == Part::writeRtc ? UnitStep::rtcWrite
                                      : UnitStep::readTime;
}

// The reply of the set-time command is shown, not judged.
void UnitConversation::takeSetTime(bool delivered, const std::string& reply) {
    if (!delivered) {
        log_.append(unitText(UnitText::TimeNotSent));
        end(UnitOutcome::timeNotSent);
        return;
    }
    sentSecond_ = offeredSecond_;
    log_.append(unitText(UnitText::TimeSent));
    if (reply.size() > kLongReplyBytes)
        longReplies_.emplace_back(log_.text().size(), reply.size());
    log_.append(reply + "\n");
    if (job_ == UnitJob::sync)
        startPart(Part::writeRtc);
    else
        end(UnitOutcome::timeSet);
}

void UnitConversation::takeRtcWrite(bool delivered) {
    log_.append(delivered ? unitText(UnitText::RtcWritten) + "\n" : unitText(UnitText::RtcNotWritten));
    end(delivered ? UnitOutcome::timeSet : UnitOutcome::rtcNotWritten);
}

// The time columns are written only when the reply holds a time that can be
// shown; the PC clock is read once the reply has arrived.
void UnitConversation::takeReadTime(bool delivered, const std::string& reply) {
    if (!delivered) {
        log_.append(unitText(UnitText::TimeNotReceived));
        end(UnitOutcome::timeNotReceived);
        return;
    }
    bool noSystime = false;
    const std::optional<long long> unitTime = unitTimeInReply(reply, noSystime);
    if (noSystime) {
        log_.append(unitText(UnitText::WrongBoardType));
        end(UnitOutcome::wrongBoardType);
        return;
    }
    const long long pcTime = pcClockSeconds();
    std::optional<std::string> pcText;
    std::optional<std::string> unitTimeText;
    if (unitTime) {
        pcText = localTimeText(pcTime);
        unitTimeText = localTimeText(*unitTime);
    }
    if (!pcText || !unitTimeText) {
        log_.append(unitText(UnitText::BadUnitTime));
        end(UnitOutcome::badUnitTime);
        return;
    }
    readUnitTime_ = *unitTime;
    readPcTime_ = pcTime;
    node_.checkTime = *pcText;
    node_.unitTime = *unitTimeText;
    node_.timeDiff = formatTimeDiff(pcTime - *unitTime);
    log_.append("\n");
    end(UnitOutcome::checked);
}

void UnitConversation::interrupt() {
    if (over())
        return;
    log_.append(unitText(UnitText::Interrupted));
    end(part_ == Part::writeRtc ? UnitOutcome::rtcInterrupted : UnitOutcome::interrupted);
}

void UnitConversation::writeLog(LogSink& sink) const {
    const std::string& text = log_.text();
    size_t at = 0;
    for (const auto& [start, length] : longReplies_) {
        if (start > at)
            sink.append(text.substr(at, start - at));
        sink.appendReply(text.substr(start, length));
        at = start + length;
    }
    if (at < text.size())
        sink.append(text.substr(at));
}

void converse(CURL* handle, UnitConversation& unit) {
    while (!unit.over()) {
        // Rounded: the unit keeps whole seconds, and ends within half a
        // second of the PC on either side.
        const long long second = unit.next() == UnitStep::setTime ? pcClockRoundedSeconds() : 0;
        UnitRequest request;
        unit.setUp(handle, request, second);
        const CURLcode result = curl_easy_perform(handle);
        unit.take(finishRequest(handle, request, result));
    }
}
