/*
 * Turns the platform's answer about clock synchronisation and the PC's current second into a
 * ClockCheck, and words that result for the log, the refusal and the notification. checkClockNow()
 * gets the state from readReferenceClock(), where an installed override goes before the platform,
 * and passes it to checkClock() for the verdict. The text functions work from the stored
 * ClockCheck and read no clock again, so the messages made from one check agree. The override
 * reader is the only changeable state kept between calls.
 */
#include "unit/reference_clock.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "base/local_time.h"
#include "base/narrow_text.h"
#include "unit/pc_clock.h"

// 2026-12-01 00:00:00 UTC, the release of version 1.3.
const long long kReleaseSecond = 1796083200LL;

namespace {

// A function-local static is built at the first call, so the override works whatever order the
// program's globals are initialised in. The reference gives callers the stored object itself,
// which overrideReferenceClock() swaps.
std::function<ReferenceClock()>& readerOverride() {
    static std::function<ReferenceClock()> reader;
    return reader;
}

/// `seconds` as the PC's local date and time, "2000-01-01 00:00:05".
std::string dateText(long long seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm when{};
    // Comparing the cast value with the original catches a time_t too narrow for it, which would
    // otherwise show a wrong date. Then, or when toLocalTime() reports failure, the plain count of
    // seconds is shown.
    if (static_cast<long long>(t) != seconds || !toLocalTime(t, when))
        return std::to_string(seconds) + narrowFromUtf8(" с от 1970-01-01 UTC");
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 print as 2026-12.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", when.tm_year + 1900, when.tm_mon + 1,
                  when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
    return text;
}

/// An estimated error as the user reads it: "±250 мкс", "±12 мс", "±16 с".
std::string errorText(long long microseconds) {
    if (microseconds < 1000)
        return narrowFromUtf8("±") + std::to_string(microseconds) + narrowFromUtf8(" мкс");
    // Integer division drops the fraction, so half a unit is added first: 12499 gives 12 мс, 12500
    // gives 13 мс.
    if (microseconds < 1000000)
        return narrowFromUtf8("±") + std::to_string((microseconds + 500) / 1000) + narrowFromUtf8(" мс");
    return narrowFromUtf8("±") + std::to_string((microseconds + 500000) / 1000000) + narrowFromUtf8(" с");
}

/// The release day, "2026-12-01" (UTC).
std::string releaseDateText() {
    // Civil date from days since 1970-01-01 (the release lies after 1970).
    const long long z = kReleaseSecond / 86400 + 719468;
    // Days now count from 0000-03-01, in blocks of 400 years (146097 days). For the release,
    // 1796083200 / 86400 = 20788, so z = 740256, era = 5 and doe = 9771.
    const long long era = z / 146097;
    const long long doe = z - era * 146097;
    // Leap days are taken out before dividing by 365: (9771 - 6 + 0 - 0) / 365 = 26, which leaves
    // doy = 9771 - (9490 + 6 - 0) = 275.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Years start in March here, which puts the leap day last. mp = 1377 / 153 = 9 gives day 1 and
    // month 12; January and February (mp 10 and 11) fall in the next calendar year, hence the 1
    // added below.
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2);
    char text[16];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", year, month, day);
    return text;
}

} // namespace

ReferenceClock readReferenceClock() {
    if (readerOverride())
        return readerOverride()();
    return readSystemReferenceClock();
}

std::function<ReferenceClock()> overrideReferenceClock(std::function<ReferenceClock()> reader) {
    // After the swap the parameter holds the previous reader, so passing the returned value back
    // in undoes this override.
    std::swap(readerOverride(), reader);
    return reader;
}

// One recent, error-free source settles the answer at once, even after an unreadable one. Only
// when no source qualifies does an unreadable time turn the result from not synchronised into
// unknown.
ReferenceClock judgeTimeService(const std::vector<TimeSourceReport>& sources, unsigned long long now) {
    constexpr unsigned long long kTicksPerSecond = 10000000ULL;      // FILETIME counts 100 ns
    constexpr unsigned long long kUnixEpoch = 116444736000000000ULL; // 1970-01-01 as FILETIME
    constexpr unsigned long long kLately = 8ULL * 86400 * kTicksPerSecond;
    const unsigned long long earliest = kUnixEpoch + 946684800ULL * kTicksPerSecond; // 2000-01-01
    bool unreadable = false;
    for (const TimeSourceReport& source : sources) {
        if (source.lastSuccessfulSync == 0)
            continue;
        // A sync time up to one day ahead of `now` is accepted and counts as recent. The upper
        // bound also keeps the sum with kLately below from overflowing.
        if (source.lastSuccessfulSync < earliest ||
            source.lastSuccessfulSync > now + 86400 * kTicksPerSecond) {
            unreadable = true;
            continue;
        }
        // Adding kLately to the sync time, rather than subtracting the time from `now`, avoids
        // unsigned wrap-around when the sync lies slightly ahead.
        if (source.lastSyncError == 0 && source.lastSuccessfulSync + kLately >= now)
            return {ClockSync::synchronised, -1};
    }
    return {unreadable ? ClockSync::unknown : ClockSync::notSynchronised, -1};
}

ClockCheck checkClock(const ReferenceClock& clock, long long pcSecond) {
    ClockCheck check;
    check.clock = clock;
    check.pcSecond = pcSecond;
    // The date is tested first, so an impossible one wins even over a synchronised clock. Both
    // bounds themselves pass, and an unknown state keeps the default verdict, go.
    if (pcSecond < kReleaseSecond || pcSecond > kLastReadableSecond)
        check.verdict = ClockVerdict::impossible;
    else if (clock.sync == ClockSync::notSynchronised)
        check.verdict = ClockVerdict::notSynchronised;
    return check;
}

ClockCheck checkClockNow() {
    const ReferenceClock clock = readReferenceClock();
    return checkClock(clock, pcClockSeconds());
}

std::string clockStateText(const ClockCheck& check) {
    if (check.verdict == ClockVerdict::impossible) {
        const std::string shown = narrowFromUtf8("Часы компьютера показывают ") + dateText(check.pcSecond);
        // checkClock() gives this verdict for two reasons only, so a second not before the release
        // must be past kLastReadableSecond.
        if (check.pcSecond < kReleaseSecond)
            return shown + narrowFromUtf8(" — это раньше выпуска этой версии программы (") +
                   releaseDateText() + narrowFromUtf8("), такое время не может быть верным");
        return shown + narrowFromUtf8(" — это позже 2038-01-19 03:14:07 UTC, последнего времени, которое "
                                      "можно прочитать у блока");
    }
    switch (check.clock.sync) {
    case ClockSync::synchronised:
        if (check.clock.errorMicroseconds >= 0)
            return narrowFromUtf8(
                       "Часы компьютера синхронизированы с сервером времени (оценка погрешности ") +
                   errorText(check.clock.errorMicroseconds) + ")";
        return narrowFromUtf8("Часы компьютера синхронизированы с сервером времени");
    case ClockSync::notSynchronised:
        return narrowFromUtf8("Часы компьютера не синхронизированы с сервером времени");
    case ClockSync::unknown:
        break;
    }
    return narrowFromUtf8("Синхронизированы ли часы компьютера с сервером времени, узнать не удалось");
}

std::string clockLogLine(const ClockCheck& check) {
    // The verdict is tested, not clock.sync: an unsynchronised clock with an impossible date gets
    // the date text from clockStateText() instead of this warning.
    if (check.verdict == ClockVerdict::notSynchronised)
        return narrowFromUtf8("Внимание: часы компьютера не синхронизированы с сервером времени, время узлов "
                              "устанавливается по ним\n");
    return clockStateText(check) + "\n";
}

// `required` matters only for an unsynchronised clock; an impossible date refuses either way. An
// unknown state has the verdict go, so it gives an empty string even when synchronisation is
// required.
std::string clockRefusal(const ClockCheck& check, bool required) {
    if (check.verdict == ClockVerdict::impossible)
        return clockStateText(check) + narrowFromUtf8(": время узлов не устанавливается");
    if (check.verdict == ClockVerdict::notSynchronised && required)
        return narrowFromUtf8(
            "Часы компьютера не синхронизированы с сервером времени, а RequireSyncedClock=1 "
            "требует синхронизации: время узлов не устанавливается");
    return {};
}

// Tests the same conditions as clockRefusal(), so both are empty for the same checks; a change to
// one needs the same change in the other.
std::string clockRefusalNotice(const ClockCheck& check, bool required) {
    if (check.verdict == ClockVerdict::impossible)
        return narrowFromUtf8("Время узлов не установлено: часы компьютера показывают ") +
               dateText(check.pcSecond);
    if (check.verdict == ClockVerdict::notSynchronised && required)
        return narrowFromUtf8("Время узлов не установлено: часы компьютера не синхронизированы с сервером "
                              "времени");
    return {};
}

std::string clockQuestion() {
    return narrowFromUtf8(
        "Часы этого компьютера не синхронизированы с сервером времени. Если они идут "
        "неверно, все узлы получат неверное время.\n\nУстановить время узлов по часам этого "
        "компьютера?");
}

std::string clockDeclinedLine() {
    return narrowFromUtf8("Часы компьютера не синхронизированы с сервером времени: синхронизация не "
                          "выполнена\n");
}
