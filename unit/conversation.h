#pragma once

// The conversation of the program with one unit, written once for every way
// a run drives it: one unit after the other on a shared handle, or many at
// once on libcurl's multi interface. The conversation says which request
// comes next and puts it on a handle; the driver makes the transfer and hands
// back whether it was delivered and its reply; the conversation writes its
// log lines and moves on, until it ends with its outcome.
//
//   UnitConversation unit(UnitJob::sync, node);
//   while (!unit.over()) {
//       ... wait until unit.sendAt(), if it names a moment ...
//       unit.setUp(handle, request, second);  // second: only read for UnitStep::setTime
//       if (unit.over()) break;               // a second a unit cannot hold is not sent
//       ... transfer, from `sent` to `received` (PC µs) ...
//       unit.take(finishRequest(handle, request, result, sent, received));
//   }
//   log.append(unit.log()); use(unit.outcome());
//
// A reading of the unit's clock is one login and one ntplist; a precise
// reading (unit/precise_reading.h) is a series of them on the unit's kept
// connection, each ntplist sent at the moment the conversation names.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "base/log_sink.h"
#include "nodes/node_params.h"
#include "unit/precise_reading.h"
#include "unit/run_result.h"
#include "unit/transport.h"
#include "unit/unit_outcome.h"

/// What a conversation does with its unit. Each job is a sequence of parts;
/// a part writes its heading, logs in and sends one command.
enum class UnitJob {
    sync,         ///< Synchronize: set the time, then copy it into the real-time clock
    check,        ///< Check: read the unit's time and fill its time columns
    syncVerified, ///< sync, then read the time back (VerifyAfterSet=1): a unit found off is not set
};

/// The requests of a conversation.
enum class UnitStep {
    login,    ///< the login before setTime or readTime
    setTime,  ///< setSysTime, carrying the PC clock's second
    rtcLogin, ///< the login before rtcWrite
    rtcWrite, ///< sys2hwclock
    readTime, ///< ntplist (also the read-back of syncVerified)
    none,     ///< the conversation is over
};

/// How a conversation reads the unit's clock besides what its job asks.
struct ReadingOptions {
    /// ReadBeforeSet=1: a synchronisation reads the clock just before it sets it.
    bool readBeforeSet = false;
    /// PreciseReadings=1: every reading is a precise one, by this plan.
    bool precise = false;
    PreciseReadingPlan plan = kOneAtATimePlan;
    /// With precise readings, a unit whose read-back (syncVerified) does not
    /// prove its offset within this many µs is set once more, at a second's
    /// start, and read back again.
    long long setToleranceUs = 100000;
};

class UnitConversation {
public:
    /// Starts the conversation: its heading goes into its log. A unit whose
    /// stored password could not be unprotected is never contacted: the
    /// conversation is over at once. Check fills the time columns of `node`,
    /// which must outlive the conversation.
    UnitConversation(UnitJob job, NodeParams& node, const ReadingOptions& options = {});

    /// The request to make next; UnitStep::none once the conversation is over.
    UnitStep next() const { return next_; }
    bool over() const { return next_ == UnitStep::none; }

    /// The moment (PC µs) the next request is to go out, where the
    /// conversation names one: the ntplist of a precise reading.
    std::optional<long long> sendAt() const { return next_ == UnitStep::readTime ? sendAt_ : std::nullopt; }
    /// Whether the next request sets the unit's time again, at the start of a
    /// second (setTimeSendMoment, with roundTrip()); else a one-at-a-time
    /// driver sends the PC's clock rounded.
    bool setsAtSecondStart() const { return next_ == UnitStep::setTime && setAgain_; }
    /// The unit's typical round trip (µs) as its precise readings measured it; 0 before one.
    long long roundTrip() const { return roundTrip_; }

    /// Puts the next request on `handle`, with `request` holding what its
    /// options point to. A set-time request carries `pcSecond` (UTC seconds
    /// since 1970); the other requests ignore it. A unit reads its time as a
    /// signed 32-bit number: a `pcSecond` past kLastReadableSecond is never
    /// sent. The conversation then ends instead (UnitOutcome::pastLastSecond),
    /// saying so, and `handle` is left as it was: check over() before the
    /// transfer.
    void setUp(CURL* handle, UnitRequest& request, long long pcSecond = 0);

    /// Takes the end of that request (finishRequest): whether it was
    /// delivered, its reply and when it went out and came back. Logs the
    /// outcome and moves on to the next request, or ends the conversation.
    void take(const RequestEnd& end);

    /// Cancel ended the request under way, or the wait for the next one:
    /// logs so and ends the conversation.
    void interrupt();

    /// How the conversation ended; meaningful once it is over. With a
    /// read-back it is the set's outcome as the read-back judged it (judgedSet).
    UnitOutcome outcome() const { return outcome_; }
    /// How reading the unit's time ended (Check, or the read-back); nothing
    /// when it was not read.
    std::optional<UnitOutcome> readOutcome() const { return readOutcome_; }

    /// The second the set-time request carried, once it was delivered.
    std::optional<long long> sentSecond() const { return sentSecond_; }

    /// What the conversation found of its unit, for the run's result (its
    /// place in the list left to the run).
    UnitResult result() const;

    /// Everything the conversation has logged so far.
    const std::string& log() const { return log_.text(); }

    /// The unit's clock as the conversation read it (Check, or the read-back
    /// of syncVerified); nothing when it was not read.
    const std::optional<TimeReading>& reading() const { return reading_; }

    /// Writes that log text to `sink`: a reply longer than kLongReplyBytes
    /// on its own (LogSink::appendReply), the rest as text, in one piece
    /// when there is no such reply.
    void writeLog(LogSink& sink) const;

private:
    enum class Part { readBefore, setTime, writeRtc, readTime, readBack };

    void startPart(Part part);
    void startSetting();
    void end(UnitOutcome outcome);
    void endSetting(UnitOutcome outcome);
    bool readingPart() const {
        return part_ == Part::readBefore || part_ == Part::readTime || part_ == Part::readBack;
    }
    void takeLogin(const RequestEnd& end);
    void takeReadingLogin(const RequestEnd& end);
    void askNextReading();
    void takeSetTime(const RequestEnd& end);
    void takeRtcWrite(const RequestEnd& end);
    void takeTime(const RequestEnd& end);
    void readFailed(const std::string& failure, UnitOutcome outcome);
    void readingDone();
    void readTimeEnded(UnitOutcome read);
    void readBeforeEnded(UnitOutcome read);
    void readBackEnded(UnitOutcome read);
    void appendReply(const std::string& reply);

    UnitJob job_;
    NodeParams& node_;
    ReadingOptions options_;
    Part part_ = Part::setTime;
    UnitStep next_ = UnitStep::none;
    UnitOutcome outcome_ = UnitOutcome::interrupted;
    UnitOutcome setOutcome_ = UnitOutcome::timeSet; // the outcome a read-back confirms
    bool loginRefused_ = false;                     // Check: the unit answered the login with an error status
    std::optional<UnitOutcome> readOutcome_;
    std::optional<TimeReading> reading_;
    std::optional<UnitOutcome> beforeOutcome_;
    std::optional<TimeReading> before_;
    long long offeredSecond_ = 0; // the second the set-time request under way carries
    std::optional<long long> sentSecond_;
    // The reading under way: the whole-second reading it has so far, its
    // logins, and a precise reading's estimator and next moment.
    std::optional<TimeReading> sample_;
    std::string sampleTexts_[2]; // the PC's and the unit's time of sample_ as shown
    int readingLogins_ = 0;
    std::optional<PreciseReading> precise_;
    std::optional<long long> sendAt_;
    long long roundTrip_ = 0;
    bool setAgain_ = false;                             // set once more at a second's start
    UnitOutcome beforeSetAgain_ = UnitOutcome::timeSet; // the outcome it had then
    StringLogSink log_;
    std::vector<std::pair<size_t, size_t>> longReplies_; ///< where long replies stand in log_: start, length
};

/// Drives a whole conversation on an easy handle, one blocking request after
/// the other; a set-time request carries the PC clock read just before it,
/// rounded to the nearest second.
void converse(CURL* handle, UnitConversation& unit);
