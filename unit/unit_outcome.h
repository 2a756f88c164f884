#pragma once

#include <optional>
#include <vector>

/// How the conversation with one unit of a batch run ended. Every unit of a
/// run's list has exactly one, in list order (RunOutcomes).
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

/// A unit's clock as a time check read it, with the PC's clock at the reply.
struct TimeReading {
    long long unitSeconds = 0; ///< the unit's time, UTC seconds since 1970
    long long pcSeconds = 0;   ///< the PC's clock when the reply had arrived
};

/// What a unit's clock showed in a run, for the clock history: PC clock
/// and unit clock as UTC seconds since 1970.
struct UnitClock {
    std::optional<long long> sentSecond; ///< the second a delivered set-time request carried
    std::optional<long long> unitTime;   ///< the unit's time, when it was read
    std::optional<long long> pcTime;     ///< the PC's time at that reading
};

/// What a batch run did: whether Cancel ended it, and each unit's outcome in
/// list order (groups one after the other).
struct RunOutcomes {
    bool cancelled = false;
    std::vector<UnitOutcome> units;
    /// For each unit, in the same order: its clock as the run read it (Check,
    /// or the read-back after a set time); nothing where it was not read.
    std::vector<std::optional<TimeReading>> readings;
    /// For each unit, in the same order: what its clock showed.
    std::vector<UnitClock> clocks;
};
