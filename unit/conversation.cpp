#include "unit/conversation.h"

#include <optional>

#include "unit/pc_clock.h"
#include "unit/reference_clock.h"
#include "unit/unit_ops.h"
#include "unit/unit_texts.h"

namespace {

/// "Блок отклонил вход (HTTP 401)\n" or "Блок отклонил команду (HTTP 500)\n".
std::string refusalLine(UnitText start, UnitText finish, long status) {
    return unitText(start) + std::to_string(status) + unitText(finish);
}

std::string loginRefused(long status) {
    return refusalLine(UnitText::LoginRefused, UnitText::LoginRefusedEnd, status);
}

std::string commandRefused(long status) {
    return refusalLine(UnitText::CommandRefused, UnitText::CommandRefusedEnd, status);
}

/// The unit's time in an ntplist reply with the PC's clock read once it has
/// arrived, and their local-time texts; the failure line (and, if the unit
/// sent none, noSystime) when it cannot be read or shown.
struct ReadTime {
    std::optional<TimeReading> reading;
    std::string pcText, unitText, failure;
};

ReadTime readTime(const std::string& reply) {
    ReadTime out;
    bool noSystime = false;
    const std::optional<long long> unitTime = unitTimeInReply(reply, noSystime);
    if (noSystime) {
        out.failure = unitText(UnitText::WrongBoardType);
        return out;
    }
    const long long pcTime = pcClockSeconds();
    std::optional<std::string> pcText;
    std::optional<std::string> unitTimeText;
    if (unitTime) {
        pcText = localTimeText(pcTime);
        unitTimeText = localTimeText(*unitTime);
    }
    if (!pcText || !unitTimeText) {
        out.failure = unitText(UnitText::BadUnitTime);
        return out;
    }
    out.reading = TimeReading{*unitTime, pcTime, std::nullopt};
    out.pcText = *pcText;
    out.unitText = *unitTimeText;
    return out;
}

} // namespace

UnitConversation::UnitConversation(UnitJob job, NodeParams& node) : job_(job), node_(node) {
    startPart(job == UnitJob::check ? Part::readTime : Part::setTime);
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

// The unit's time was set: with a read-back it is confirmed first.
void UnitConversation::endSetting(UnitOutcome outcome) {
    if (job_ != UnitJob::syncVerified) {
        end(outcome);
        return;
    }
    setOutcome_ = outcome;
    startPart(Part::readBack);
}

void UnitConversation::setUp(CURL* handle, UnitRequest& request, long long pcSecond) {
    switch (next_) {
    case UnitStep::login:
    case UnitStep::rtcLogin:
        setUpLogin(handle, node_, request);
        break;
    case UnitStep::setTime:
        // The clock check before the run may have let the last second pass:
        // the second sent comes later (rounded, or the next one in fleet mode).
        if (pcSecond > kLastReadableSecond) {
            log_.append(unitText(UnitText::PastLastSecond));
            end(UnitOutcome::pastLastSecond);
            break;
        }
        // The unit's next request (its RTC write) may use the connection.
        offeredSecond_ = pcSecond;
        setUpCommand(handle, node_, setTimeText(pcSecond), request, AfterCommand::keepConnection);
        break;
    case UnitStep::rtcWrite:
        setUpCommand(handle, node_, kRtcText, request,
                     job_ == UnitJob::syncVerified ? AfterCommand::keepConnection : AfterCommand::close);
        break;
    case UnitStep::readTime:
        setUpCommand(handle, node_, kNtpListText, request, AfterCommand::close);
        break;
    case UnitStep::none:
        break;
    }
}

void UnitConversation::take(const RequestEnd& end) {
    switch (next_) {
    case UnitStep::login:
    case UnitStep::rtcLogin:
        takeLogin(end);
        break;
    case UnitStep::setTime:
        takeSetTime(end);
        break;
    case UnitStep::rtcWrite:
        takeRtcWrite(end);
        break;
    case UnitStep::readTime:
        if (part_ == Part::readBack)
            takeReadBack(end);
        else
            takeReadTime(end);
        break;
    case UnitStep::none:
        break;
    }
}

// A login that was not delivered ends the part. One the unit answered with
// an HTTP error status was refused: a unit is never set, nor its time read
// back, after a refused login. Check still asks for the time, as ever (a
// unit may tell its time without a login), and says that the login was refused.
void UnitConversation::takeLogin(const RequestEnd& request) {
    if (request.refused()) {
        log_.append(loginRefused(request.status));
        switch (part_) {
        case Part::setTime:
            log_.append("\n");
            end(UnitOutcome::refused);
            return;
        case Part::writeRtc:
            // After a set time, the unit stays synchronised.
            log_.append(unitText(UnitText::RtcNotWritten));
            endSetting(UnitOutcome::rtcNotWritten);
            return;
        case Part::readBack:
            log_.append(unitText(UnitText::TimeNotReadBack));
            readBackEnded(UnitOutcome::refused);
            return;
        case Part::readTime:
            loginRefused_ = true;
            next_ = UnitStep::readTime;
            return;
        }
    }
    if (!request.delivered) {
        logLogin(false, log_);
        if (part_ == Part::writeRtc)
            endSetting(UnitOutcome::rtcNotWritten); // after a set time, the unit stays synchronised
        else if (part_ == Part::readBack) {
            log_.append(unitText(UnitText::TimeNotReadBack));
            readBackEnded(UnitOutcome::unreachable);
        } else
            end(UnitOutcome::unreachable);
        return;
    }
    logLogin(true, log_);
    next_ = part_ == Part::setTime    ? UnitStep::setTime
            : part_ == Part::writeRtc ? UnitStep::rtcWrite
                                      : UnitStep::readTime;
}

// A reply shown in the log, with its line end; a long one is marked for
// writeLog.
void UnitConversation::appendReply(const std::string& reply) {
    if (reply.size() > kLongReplyBytes)
        longReplies_.emplace_back(log_.text().size(), reply.size());
    log_.append(reply + "\n");
}

// The reply of the set-time command is shown; only its HTTP status is judged
// (an error status is a refusal: the time was not set, and no RTC write
// follows).
void UnitConversation::takeSetTime(const RequestEnd& request) {
    if (!request.delivered) {
        log_.append(unitText(UnitText::TimeNotSent));
        end(UnitOutcome::timeNotSent);
        return;
    }
    if (request.refused()) {
        log_.append(commandRefused(request.status));
        appendReply(request.reply);
        end(UnitOutcome::refused);
        return;
    }
    sentSecond_ = offeredSecond_;
    log_.append(unitText(UnitText::TimeSent));
    appendReply(request.reply);
    startPart(Part::writeRtc);
}

// A refused RTC write leaves the time set, but not in the real-time clock.
void UnitConversation::takeRtcWrite(const RequestEnd& request) {
    if (request.refused()) {
        log_.append(commandRefused(request.status) + unitText(UnitText::RtcNotWritten));
        endSetting(UnitOutcome::rtcNotWritten);
        return;
    }
    log_.append(request.delivered ? unitText(UnitText::RtcWritten) + "\n"
                                  : unitText(UnitText::RtcNotWritten));
    endSetting(request.delivered ? UnitOutcome::timeSet : UnitOutcome::rtcNotWritten);
}

// The time columns are written only when the reply holds a time that can be
// shown; the PC clock is read once the reply has arrived.
void UnitConversation::takeReadTime(const RequestEnd& request) {
    if (!request.delivered) {
        log_.append(unitText(UnitText::TimeNotReceived));
        end(UnitOutcome::timeNotReceived);
        return;
    }
    const ReadTime time = readTime(request.reply);
    if (!time.reading) {
        // A refusal, where the unit said so by its status or at its login.
        const bool refused = request.refused() || loginRefused_;
        log_.append(request.refused() ? commandRefused(request.status) : time.failure);
        end(refused                                              ? UnitOutcome::refused
            : time.failure == unitText(UnitText::WrongBoardType) ? UnitOutcome::wrongBoardType
                                                                 : UnitOutcome::badUnitTime);
        return;
    }
    reading_ = time.reading;
    node_.checkTime = time.pcText;
    node_.unitTime = time.unitText;
    node_.timeDiff = formatTimeDiff(time.reading->pcSeconds - time.reading->unitSeconds);
    log_.append("\n");
    end(UnitOutcome::checked);
}

// The read-back after a set time: what it found judges the set (judgedSet).
// A unit whose time cannot be read back is not confirmed.
void UnitConversation::takeReadBack(const RequestEnd& request) {
    if (!request.delivered) {
        log_.append(unitText(UnitText::TimeNotReceived) + unitText(UnitText::TimeNotReadBack));
        readBackEnded(UnitOutcome::timeNotReceived);
        return;
    }
    if (request.refused()) {
        log_.append(commandRefused(request.status) + unitText(UnitText::TimeNotReadBack));
        readBackEnded(UnitOutcome::refused);
        return;
    }
    const ReadTime time = readTime(request.reply);
    if (!time.reading) {
        log_.append(time.failure + unitText(UnitText::TimeNotReadBack));
        readBackEnded(time.failure == unitText(UnitText::WrongBoardType) ? UnitOutcome::wrongBoardType
                                                                         : UnitOutcome::badUnitTime);
        return;
    }
    reading_ = time.reading;
    const long long difference = time.reading->pcSeconds - time.reading->unitSeconds;
    readBackEnded(UnitOutcome::checked);
    log_.append(unitText(outcome_ == UnitOutcome::timeNotConfirmed ? UnitText::TimeNotConfirmed
                                                                   : UnitText::TimeConfirmed) +
                formatTimeDiff(difference) + "\n");
}

void UnitConversation::readBackEnded(UnitOutcome read) {
    readOutcome_ = read;
    end(judgedSet(setOutcome_, readOutcome_, reading_));
}

void UnitConversation::interrupt() {
    if (over())
        return;
    log_.append(unitText(UnitText::Interrupted));
    if (part_ == Part::readBack)
        readBackEnded(UnitOutcome::interrupted); // set, and not read back
    else
        end(part_ == Part::writeRtc ? UnitOutcome::rtcInterrupted : UnitOutcome::interrupted);
}

UnitResult UnitConversation::result() const {
    UnitResult result;
    result.id = node_.id;
    result.outcome = outcome_;
    // Every end of a check is how reading the unit's time ended.
    result.readOutcome = job_ == UnitJob::check ? std::optional<UnitOutcome>(outcome_) : readOutcome_;
    result.sentSecond = sentSecond_;
    result.reading = reading_;
    return result;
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
        if (unit.over())
            break;
        const CURLcode result = curl_easy_perform(handle);
        unit.take(finishRequest(handle, request, result));
    }
}
