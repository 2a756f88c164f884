#include "unit/conversation.h"

#include <chrono>
#include <optional>
#include <thread>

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

/// The line a precise reading ends with (narrow text, "\n" included).
std::string preciseLine(const PreciseResult& result) {
    if (result.end == PreciseEnd::contradicted)
        return unitText(UnitText::PreciseFailed) + result.reason + "\n";
    const ProvenOffset offset{result.offset(), result.bound()};
    return unitText(result.end == PreciseEnd::silent ? UnitText::PreciseSilent : UnitText::PreciseOffset) +
           std::to_string(offset.differenceMs()) + unitText(UnitText::PreciseBound) +
           std::to_string(offset.boundMs()) + unitText(UnitText::PreciseReadings) +
           std::to_string(result.readings) + ")\n";
}

} // namespace

UnitConversation::UnitConversation(UnitJob job, NodeParams& node, const ReadingOptions& options)
    : job_(job), node_(node), options_(options) {
    if (job == UnitJob::check)
        startPart(Part::readTime);
    else if (options.readBeforeSet)
        startPart(Part::readBefore);
    else
        startPart(Part::setTime);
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
    if (readingPart()) {
        sample_.reset();
        readingLogins_ = 0;
        precise_.reset();
        if (options_.precise)
            precise_.emplace(options_.plan);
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
            end(setAgain_ ? beforeSetAgain_ : UnitOutcome::pastLastSecond);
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
        // A reading the set follows, or another reading, keeps the connection.
        setUpCommand(handle, node_, kNtpListText, request,
                     part_ == Part::readBefore || precise_ ? AfterCommand::keepConnection
                                                           : AfterCommand::close);
        break;
    case UnitStep::none:
        break;
    }
}

void UnitConversation::take(const RequestEnd& end) {
    switch (next_) {
    case UnitStep::login:
    case UnitStep::rtcLogin:
        if (readingPart())
            takeReadingLogin(end);
        else
            takeLogin(end);
        break;
    case UnitStep::setTime:
        takeSetTime(end);
        break;
    case UnitStep::rtcWrite:
        takeRtcWrite(end);
        break;
    case UnitStep::readTime:
        takeTime(end);
        break;
    case UnitStep::none:
        break;
    }
}

// A login that was not delivered ends the part. One the unit answered with
// an HTTP error status was refused: a unit is never set after a refused login.
void UnitConversation::takeLogin(const RequestEnd& request) {
    if (request.refused()) {
        log_.append(loginRefused(request.status));
        if (part_ == Part::setTime) {
            log_.append("\n");
            end(setAgain_ ? beforeSetAgain_ : UnitOutcome::refused);
            return;
        }
        // After a set time, the unit stays synchronised.
        log_.append(unitText(UnitText::RtcNotWritten));
        endSetting(UnitOutcome::rtcNotWritten);
        return;
    }
    if (!request.delivered) {
        logLogin(false, log_);
        if (part_ == Part::writeRtc)
            endSetting(UnitOutcome::rtcNotWritten); // after a set time, the unit stays synchronised
        else
            end(setAgain_ ? beforeSetAgain_ : UnitOutcome::unreachable);
        return;
    }
    logLogin(true, log_);
    next_ = part_ == Part::setTime ? UnitStep::setTime : UnitStep::rtcWrite;
}

// The login of a reading. The first of a part says how it went; a precise
// reading's later ones are silent, and one that fails ends the reading with
// what the readings so far proved. A unit is never read back after a refused
// login; Check still asks for the time, as ever (a unit may tell its time
// without a login), and says that the login was refused.
void UnitConversation::takeReadingLogin(const RequestEnd& request) {
    const bool first = readingLogins_++ == 0;
    if (!first && (request.refused() || !request.delivered)) {
        precise_->stopAnswering();
        readingDone();
        return;
    }
    if (request.refused()) {
        log_.append(loginRefused(request.status));
        switch (part_) {
        case Part::readBefore:
            log_.append("\n");
            end(UnitOutcome::refused);
            return;
        case Part::readBack:
            log_.append(unitText(UnitText::TimeNotReadBack));
            readBackEnded(UnitOutcome::refused);
            return;
        default:
            loginRefused_ = true;
            askNextReading();
            return;
        }
    }
    if (!request.delivered) {
        logLogin(false, log_);
        if (part_ == Part::readBack) {
            log_.append(unitText(UnitText::TimeNotReadBack));
            readBackEnded(UnitOutcome::unreachable);
        } else {
            end(UnitOutcome::unreachable);
        }
        return;
    }
    if (first)
        logLogin(true, log_);
    askNextReading();
}

// The ntplist follows the login: at once, or, in a precise reading, at the
// moment its estimator names (none left: the reading is over).
void UnitConversation::askNextReading() {
    sendAt_.reset();
    if (precise_) {
        sendAt_ = precise_->nextSend(pcClockMicroseconds());
        if (!sendAt_) {
            readingDone();
            return;
        }
    }
    next_ = UnitStep::readTime;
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
        end(setAgain_ ? beforeSetAgain_ : UnitOutcome::timeNotSent);
        return;
    }
    if (request.refused()) {
        log_.append(commandRefused(request.status));
        appendReply(request.reply);
        end(setAgain_ ? beforeSetAgain_ : UnitOutcome::refused);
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

// The ntplist's reply. The PC clock is read once the reply has arrived; the
// time columns are written only when the reply holds a time that can be
// shown. A precise reading takes each reply as a sample, and goes on with
// the next reading until its estimator has done.
void UnitConversation::takeTime(const RequestEnd& request) {
    if (!request.delivered) {
        readFailed(unitText(UnitText::TimeNotReceived), UnitOutcome::timeNotReceived);
        return;
    }
    const ReadTime time = readTime(request.reply);
    if (!time.reading) {
        // A refusal, where the unit said so by its status or at its login.
        const bool refused = request.refused() || (loginRefused_ && part_ == Part::readTime);
        readFailed(request.refused() ? commandRefused(request.status) : time.failure,
                   refused                                              ? UnitOutcome::refused
                   : time.failure == unitText(UnitText::WrongBoardType) ? UnitOutcome::wrongBoardType
                                                                        : UnitOutcome::badUnitTime);
        return;
    }
    sample_ = time.reading;
    sampleTexts_[0] = time.pcText;
    sampleTexts_[1] = time.unitText;
    if (!precise_) {
        readingDone();
        return;
    }
    precise_->take({request.sentUs, request.receivedUs, time.reading->unitSeconds});
    if (precise_->over())
        readingDone();
    else
        next_ = UnitStep::login; // the next reading
}

// A reading that brought no time: a precise reading keeps what its earlier
// readings proved; else the failure is said and ends the reading.
void UnitConversation::readFailed(const std::string& failure, UnitOutcome outcome) {
    if (sample_ && precise_) {
        precise_->stopAnswering();
        readingDone();
        return;
    }
    switch (part_) {
    case Part::readBack:
        log_.append(failure + unitText(UnitText::TimeNotReadBack));
        readBackEnded(outcome);
        return;
    case Part::readBefore:
        log_.append(failure);
        readBeforeEnded(outcome);
        return;
    default:
        log_.append(failure);
        end(outcome);
        return;
    }
}

// The reading has its time: what a precise one proved is said and kept with it.
void UnitConversation::readingDone() {
    if (!sample_) { // a precise reading over before its first reply (its time ran out)
        readFailed(unitText(UnitText::TimeNotReceived), UnitOutcome::timeNotReceived);
        return;
    }
    TimeReading reading = *sample_;
    if (precise_) {
        const PreciseResult result = precise_->result();
        roundTrip_ = result.roundTrip;
        if (result.proven())
            reading.precise = ProvenOffset{result.offset(), result.bound()};
        log_.append(preciseLine(result));
        precise_.reset();
    }
    reading_ = reading;
    switch (part_) {
    case Part::readBefore:
        readBeforeEnded(UnitOutcome::checked);
        return;
    case Part::readBack:
        readBackEnded(UnitOutcome::checked);
        return;
    default:
        readTimeEnded(UnitOutcome::checked);
        return;
    }
}

void UnitConversation::readTimeEnded(UnitOutcome read) {
    node_.checkTime = sampleTexts_[0];
    node_.unitTime = sampleTexts_[1];
    node_.timeDiff = formatTimeDiff(reading_->pcSeconds - reading_->unitSeconds);
    if (!options_.precise)
        log_.append("\n");
    end(read);
}

// The reading before the set: kept apart, and the set follows whatever it found.
void UnitConversation::readBeforeEnded(UnitOutcome read) {
    beforeOutcome_ = read;
    before_ = read == UnitOutcome::checked ? reading_ : std::nullopt;
    reading_.reset();
    if (read == UnitOutcome::checked && !options_.precise)
        log_.append("\n");
    startPart(Part::setTime);
}

// The read-back after a set time: what it found judges the set (judgedSet).
// A unit whose time cannot be read back is not confirmed. With precise
// readings, a unit set but not proven within the tolerance is set once
// more, at a second's start, and read back again.
void UnitConversation::readBackEnded(UnitOutcome read) {
    readOutcome_ = read;
    const UnitOutcome judged = judgedSet(setOutcome_, readOutcome_, reading_);
    if (read == UnitOutcome::checked) {
        const long long difference = reading_->pcSeconds - reading_->unitSeconds;
        log_.append(unitText(judged == UnitOutcome::timeNotConfirmed ? UnitText::TimeNotConfirmed
                                                                     : UnitText::TimeConfirmed) +
                    formatTimeDiff(difference) + "\n");
        if (!setAgain_ && reading_->precise && !reading_->precise->within(options_.setToleranceUs)) {
            setAgain_ = true;
            beforeSetAgain_ = judged;
            log_.append(unitText(UnitText::SetAgain) + std::to_string(options_.setToleranceUs / 1000) +
                        unitText(UnitText::SetAgainEnd));
            startPart(Part::setTime);
            return;
        }
    }
    end(judged);
}

void UnitConversation::interrupt() {
    if (over())
        return;
    log_.append(unitText(UnitText::Interrupted));
    switch (part_) {
    case Part::readBack:
        readOutcome_ = UnitOutcome::interrupted; // set, and not read back
        end(judgedSet(setOutcome_, readOutcome_, reading_));
        return;
    case Part::setTime:
        end(setAgain_ ? beforeSetAgain_ : UnitOutcome::interrupted);
        return;
    case Part::writeRtc:
        end(UnitOutcome::rtcInterrupted);
        return;
    default:
        end(UnitOutcome::interrupted);
        return;
    }
}

UnitResult UnitConversation::result() const {
    UnitResult result;
    result.id = node_.id;
    result.outcome = outcome_;
    // Every end of a check is how reading the unit's time ended.
    result.readOutcome = job_ == UnitJob::check ? std::optional<UnitOutcome>(outcome_) : readOutcome_;
    result.sentSecond = sentSecond_;
    result.reading = reading_;
    result.beforeOutcome = beforeOutcome_;
    result.before = before_;
    result.setAgain = setAgain_;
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

namespace {

/// Waits until the PC clock shows `moment` (µs), counting the wait on the
/// steady clock: a PC clock set meanwhile does not hold the run up.
void waitUntil(long long moment) {
    const long long wait = moment - pcClockMicroseconds();
    if (wait > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(wait));
}

} // namespace

void converse(CURL* handle, UnitConversation& unit) {
    while (!unit.over()) {
        long long second = 0;
        if (unit.next() == UnitStep::setTime) {
            if (unit.setsAtSecondStart()) {
                // Sent to reach the unit as the PC's clock starts a second.
                second = pcClockMicroseconds() / 1000000 + 1;
                if (setTimeSendMoment(second, unit.roundTrip()) < pcClockMicroseconds() + 1000)
                    ++second;
                waitUntil(setTimeSendMoment(second, unit.roundTrip()));
            } else {
                // Rounded: the unit keeps whole seconds, and ends within half
                // a second of the PC on either side.
                second = pcClockRoundedSeconds();
            }
        }
        // A precise reading's ntplist goes out at its moment, and is timed.
        const std::optional<long long> at = unit.sendAt();
        if (at)
            waitUntil(*at);
        UnitRequest request;
        unit.setUp(handle, request, second);
        if (unit.over())
            break;
        const long long sent = at ? pcClockMicroseconds() : 0;
        const CURLcode result = curl_easy_perform(handle);
        const long long received = at ? pcClockMicroseconds() : 0;
        unit.take(finishRequest(handle, request, result, sent, received));
    }
}
