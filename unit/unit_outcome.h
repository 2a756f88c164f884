#pragma once

#include <optional>

/// How the conversation with one unit of a batch run ended, or what a run
/// concluded of the unit (UnitResult, unit/run_result.h).
enum class UnitOutcome {
    notReached,         ///< Cancel ended the run before its turn: never contacted
    timeSet,            ///< its time was set and copied into its real-time clock
    rtcNotWritten,      ///< its time was set; the second login or the RTC write failed
    rtcInterrupted,     ///< its time was set; Cancel ended the RTC write (fleet mode)
    unreachable,        ///< the login failed: "Блок недоступен"
    timeNotSent,        ///< the set-time request failed
    timeNotReceived,    ///< the ntplist request failed
    wrongBoardType,     ///< the ntplist reply holds no "systime"
    badUnitTime,        ///< the time in the ntplist reply could not be read or shown
    checked,            ///< its time was read and its time columns filled
    passwordUnreadable, ///< its stored password could not be unprotected: never contacted
    interrupted,        ///< Cancel ended the conversation before its time was set or read (fleet mode)
    refused,            ///< the unit answered the login or the set-time command with an HTTP error status
    timeNotConfirmed,   ///< its time was sent, but reading it back found it not set (or could not read it)
    pastLastSecond,     ///< the second to send was past kLastReadableSecond: no time was sent
};

/// Whether the unit's time was set: it counts as synchronised (the RTC write
/// may have failed).
inline bool timeWasSet(UnitOutcome outcome) {
    return outcome == UnitOutcome::timeSet || outcome == UnitOutcome::rtcNotWritten ||
           outcome == UnitOutcome::rtcInterrupted;
}

/// Whether the run started a conversation with the unit (it counts in the total).
inline bool wasStarted(UnitOutcome outcome) {
    return outcome != UnitOutcome::notReached;
}

/// Whether the conversation ran to its end (it was neither left out nor ended by Cancel).
inline bool ranToItsEnd(UnitOutcome outcome) {
    return outcome != UnitOutcome::notReached && outcome != UnitOutcome::interrupted &&
           outcome != UnitOutcome::rtcInterrupted;
}

/// What a precise reading of a unit's clock proved (unit/precise_reading.h):
/// its offset, the unit's clock minus the PC's, lay within offsetUs ± boundUs.
struct ProvenOffset {
    long long offsetUs = 0;
    long long boundUs = 0;

    /// Whether the offset is proven within `toleranceUs` of zero either way.
    bool within(long long toleranceUs) const {
        return (offsetUs < 0 ? -offsetUs : offsetUs) + boundUs <= toleranceUs;
    }

    /// The difference PC minus unit in whole milliseconds, rounded to the
    /// nearest, and a bound in whole milliseconds that still covers all the
    /// reading proved (the clock history and the log show these).
    long long differenceMs() const {
        const long long us = -offsetUs;
        return us >= 0 ? (us + 500) / 1000 : -((-us + 500) / 1000);
    }
    long long boundMs() const {
        const long long moved = -offsetUs - differenceMs() * 1000;
        return (boundUs + (moved < 0 ? -moved : moved) + 999) / 1000;
    }
};

/// A unit's clock as a time check read it, with the PC's clock at the reply.
struct TimeReading {
    long long unitSeconds = 0; ///< the unit's time, UTC seconds since 1970
    long long pcSeconds = 0;   ///< the PC's clock when the reply had arrived
    /// Where the reading was a precise one and proved an offset: that offset.
    std::optional<ProvenOffset> precise;
};

/// A unit whose clock differs from the PC's by more than this many seconds
/// when it is read back after its time was set was not set.
constexpr long long kSetTolerance = 2;

/// Whether a unit whose time was set counts as set once it was read back:
/// the one judgement of every run that sets units. `set` is how setting its
/// time ended; `read`, how reading it back ended (nothing when it was not
/// read back, or Cancel cut the read-back short), with `reading` when its
/// time was read. A unit read back counts as set only when its clock was
/// within kSetTolerance seconds of the PC's; one whose time could not be
/// read back is not confirmed.
UnitOutcome judgedSet(UnitOutcome set, std::optional<UnitOutcome> read,
                      const std::optional<TimeReading>& reading);
