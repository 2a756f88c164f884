#pragma once

// The PC's own clock as a reference: every unit is set from it, so before a
// unit is set the program finds out how good it is. The platform answers
// whether the clock is synchronised to a time source (Linux: the kernel's
// clock discipline, as adjtimex() reports it; Windows: the Windows Time
// service's NTP client); the program itself checks that the date can be
// right at all.

#include <functional>
#include <string>
#include <vector>

/// Whether the PC's clock follows a time source.
enum class ClockSync {
    synchronised,    ///< it does (errorMicroseconds: its estimated error, when known)
    notSynchronised, ///< it does not, or has not for too long
    unknown,         ///< no time service answers, or the call is missing
};

/// What the platform says of the PC's clock.
struct ReferenceClock {
    ClockSync sync = ClockSync::unknown;
    long long errorMicroseconds = -1; ///< estimated error of a synchronised clock; -1 when not known
};

/// The platform's answer, read now (reference_clock_<os>.cpp).
ReferenceClock readSystemReferenceClock();

/// What the program goes by: the platform's answer, or a stand-in's.
ReferenceClock readReferenceClock();

/// One time source of the Windows Time service's NTP client, as the service
/// reports it.
struct TimeSourceReport {
    unsigned lastSyncError = 0; ///< the error of its last synchronisation, 0 for none
    unsigned long long lastSuccessfulSync =
        0; ///< when it last synchronised the clock (FILETIME, UTC); 0: never
};

/// The PC's clock as the Windows Time service's report on its sources says,
/// at `now` (FILETIME, UTC): synchronised when a source synchronised it
/// without error within the last 8 days (the service's default interval for
/// a PC outside a domain is a week); unknown when a source's time cannot be
/// a moment of this program's life; not synchronised otherwise (no source,
/// or none synchronised lately). The service tells no estimated error.
ReferenceClock judgeTimeService(const std::vector<TimeSourceReport>& sources, unsigned long long now);

/// Makes readReferenceClock() answer what `reader` returns (tests); an empty
/// function restores the platform's answer. Returns the reader it replaces.
std::function<ReferenceClock()> overrideReferenceClock(std::function<ReferenceClock()> reader);

/// The first second (UTC) of this version's release day: a PC clock before it
/// cannot be right. Moved on with each release, in the source, so that a
/// build made on another day gives the same program.
extern const long long kReleaseSecond;

/// The last second a unit's time can be read back (Check reads it as a
/// signed 32-bit number): 2038-01-19 03:14:07 UTC.
constexpr long long kLastReadableSecond = 2147483647LL;

/// What a run that sets units does with the PC's clock.
enum class ClockVerdict {
    go,              ///< synchronised, or not known: the run goes on as ever
    notSynchronised, ///< not synchronised: the window asks; the unattended run warns (or stops, if told)
    impossible,      ///< its date cannot be right: no unit is set
};

/// The PC's clock as a run finds it before it sets any unit.
struct ClockCheck {
    ReferenceClock clock;
    long long pcSecond = 0; ///< the PC's clock, UTC seconds since 1970
    ClockVerdict verdict = ClockVerdict::go;
};

/// Judges the PC's clock at `pcSecond` with what the platform said of it.
ClockCheck checkClock(const ReferenceClock& clock, long long pcSecond);

/// Judges the PC's clock now (readReferenceClock() and the PC clock).
ClockCheck checkClockNow();

/// The state in a few words for the log, the main window's tooltip and the
/// help page, as narrow text without a line end: for example "Часы компьютера
/// синхронизированы с сервером времени (оценка погрешности ±12 мс)".
std::string clockStateText(const ClockCheck& check);

/// The log line a run starts with, naming the state (narrow text, ending in
/// "\n"); for a clock that is not synchronised, the warning of a run that
/// sets the units all the same.
std::string clockLogLine(const ClockCheck& check);

/// Why no unit is set, as narrow text without a line end: a date that cannot
/// be right, or (`required`: RequireSyncedClock=1) a clock that is not
/// synchronised. Empty when the units may be set.
std::string clockRefusal(const ClockCheck& check, bool required);

/// The same in short, for the summary notification (narrow text).
std::string clockRefusalNotice(const ClockCheck& check, bool required);

/// The question the window asks before it sets units from a clock that is
/// not synchronised (narrow text).
std::string clockQuestion();

/// The log line when the user answered that question with Нет (narrow, "\n").
std::string clockDeclinedLine();
