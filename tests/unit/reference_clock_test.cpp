// The PC's clock as the reference every unit is set from: what a run does
// with each state, and what the platform's readings mean.
#include "unit/reference_clock.h"

#include "tests/unit/unit_fixture.h"

namespace {

// Lies between kReleaseSecond and kLastReadableSecond, so a case using it is decided by the
// synchronisation state alone, never by the PC's date.
constexpr long long kAfterRelease = 1798761600; // 2027-01-01 00:00:00 UTC
// Before the release day, so the verdict is impossible even when the clock reports itself
// synchronised.
constexpr long long kYear2000 = 946684805;      // 2000-01-01 00:00:05 UTC
constexpr long long kYear2040 = 2208988800;     // 2040-01-01 00:00:00 UTC

// An error of 12000 µs is what the log line shows as ±12 мс. An error of -1, as in the next two
// constants, means no estimate is known, which differs from a real estimate of 0.
constexpr ReferenceClock kSynchronised{ClockSync::synchronised, 12000};
constexpr ReferenceClock kNotSynchronised{ClockSync::notSynchronised, -1};
constexpr ReferenceClock kUnknown{ClockSync::unknown, -1};

} // namespace

// Runs each state through the verdict, the log line and both forms of the refusal. The PC's date
// is judged before the synchronisation state: an impossible date refuses the set with or without
// RequireSyncedClock=1, while an unsynchronised clock only warns unless synchronisation is
// required. An unknown state passes even then, because nothing proves the clock wrong.
TEST(ReferenceClock, EachStateDecidesWhatARunDoesAndSaysWhy) {
    // The lines for an impossible date print the PC's time, so the zone is pinned to make that
    // text match the table on a machine in any zone.
    ScopedTimeZone zone("UTC0");
    struct Case {
        const char* name;
        ReferenceClock clock;
        long long pcSecond;
        ClockVerdict verdict;
        const char* line;    // the log line a run starts with (UTF-8)
        // An empty string means the units may be set.
        const char* refusal; // why no unit is set, not required / RequireSyncedClock=1
        const char* requiredRefusal;
    } cases[] = {
        {"synchronised", kSynchronised, kAfterRelease, ClockVerdict::go,
         "Часы компьютера синхронизированы с сервером времени (оценка погрешности ±12 мс)\n", "", ""},
        {"synchronised, error not known",
         {ClockSync::synchronised, -1},
         kAfterRelease,
         ClockVerdict::go,
         "Часы компьютера синхронизированы с сервером времени\n",
         "",
         ""},
        {"not synchronised", kNotSynchronised, kAfterRelease, ClockVerdict::notSynchronised,
         "Внимание: часы компьютера не синхронизированы с сервером времени, время узлов устанавливается по "
         "ним\n",
         "",
         "Часы компьютера не синхронизированы с сервером времени, а RequireSyncedClock=1 требует "
         "синхронизации: время узлов не устанавливается"},
        {"unknown", kUnknown, kAfterRelease, ClockVerdict::go,
         "Синхронизированы ли часы компьютера с сервером времени, узнать не удалось\n", "", ""},
        {"the year 2000, synchronised", kSynchronised, kYear2000, ClockVerdict::impossible,
         "Часы компьютера показывают 2000-01-01 00:00:05 — это раньше выпуска этой версии программы "
         "(2026-12-01), такое время не может быть верным\n",
         "Часы компьютера показывают 2000-01-01 00:00:05 — это раньше выпуска этой версии программы "
         "(2026-12-01), такое время не может быть верным: время узлов не устанавливается",
         "Часы компьютера показывают 2000-01-01 00:00:05 — это раньше выпуска этой версии программы "
         "(2026-12-01), такое время не может быть верным: время узлов не устанавливается"},
        {"2040, state not known", kUnknown, kYear2040, ClockVerdict::impossible,
         "Часы компьютера показывают 2040-01-01 00:00:00 — это позже 2038-01-19 03:14:07 UTC, последнего "
         "времени, которое можно прочитать у блока\n",
         "Часы компьютера показывают 2040-01-01 00:00:00 — это позже 2038-01-19 03:14:07 UTC, последнего "
         "времени, которое можно прочитать у блока: время узлов не устанавливается",
         "Часы компьютера показывают 2040-01-01 00:00:00 — это позже 2038-01-19 03:14:07 UTC, последнего "
         "времени, которое можно прочитать у блока: время узлов не устанавливается"},
        {"the release day's first second", kNotSynchronised, kReleaseSecond, ClockVerdict::notSynchronised,
         "Внимание: часы компьютера не синхронизированы с сервером времени, время узлов устанавливается по "
         "ним\n",
         "",
         "Часы компьютера не синхронизированы с сервером времени, а RequireSyncedClock=1 требует "
         "синхронизации: время узлов не устанавливается"},
        {"the last readable second", kSynchronised, kLastReadableSecond, ClockVerdict::go,
         "Часы компьютера синхронизированы с сервером времени (оценка погрешности ±12 мс)\n", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read through the program's reader, as a run reads it.
        const StandInReferenceClock standIn(c.clock);
        const FixedPcClock pc(c.pcSecond);
        const ClockCheck check = checkClockNow();
        EXPECT_EQ(check.verdict, c.verdict);
        EXPECT_EQ(check.pcSecond, c.pcSecond);
        // The whole text is compared, including the newline that ends a log line; the refusals
        // carry none.
        EXPECT_EQ(narrowToUtf8(clockLogLine(check)), c.line);
        EXPECT_EQ(narrowToUtf8(clockRefusal(check, false)), c.refusal);
        EXPECT_EQ(narrowToUtf8(clockRefusal(check, true)), c.requiredRefusal);
        // Only the presence of the notice is tied to the refusal here, not its wording.
        EXPECT_EQ(clockRefusalNotice(check, true).empty(), std::string(c.requiredRefusal).empty());
    }
    // The table accepts kReleaseSecond and kLastReadableSecond themselves; one second outside
    // either end must be impossible, so the accepted range includes both limits.
    EXPECT_EQ(checkClock(kUnknown, kReleaseSecond - 1).verdict, ClockVerdict::impossible);
    EXPECT_EQ(checkClock(kUnknown, kLastReadableSecond + 1).verdict, ClockVerdict::impossible);
}

// Covers the choice of unit by size: 250 stays in microseconds, 1499 becomes ±1 мс and 16000000
// becomes ±16 с. Zero is a known estimate and is shown, unlike -1, which drops the bracketed part.
TEST(ReferenceClock, EstimatedErrorsAreShownInTheirUnit) {
    const struct {
        long long microseconds;
        const char* shown;
    } cases[] = {{0, "±0 мкс"}, {250, "±250 мкс"}, {1499, "±1 мс"}, {999499, "±999 мс"}, {16000000, "±16 с"}};
    for (const auto& c : cases) {
        const ClockCheck check = checkClock({ClockSync::synchronised, c.microseconds}, kAfterRelease);
        // The search text includes the words before the figure and the closing bracket, so a
        // longer number or another unit cannot match by accident.
        EXPECT_NE(
            narrowToUtf8(clockStateText(check)).find(std::string("(оценка погрешности ") + c.shown + ")"),
            std::string::npos)
            << c.microseconds;
    }
}

// The Windows Time service's report on its sources, as the Windows reader
// hands it over (its call is tested under wine, where it is missing).
TEST(ReferenceClock, TheTimeServicesReportIsReadAsTheServiceMeansIt) {
    // Times here are Windows file times, counted in 100 ns ticks from 1601, so a second is
    // 10,000,000 ticks.
    constexpr unsigned long long kSecond = 10000000ULL;
    // The first term is the tick count from 1601 to 1970, which moves the Unix second
    // kAfterRelease onto the Windows scale.
    constexpr unsigned long long kNow =
        116444736000000000ULL + static_cast<unsigned long long>(kAfterRelease) * kSecond;
    constexpr unsigned long long kDay = 86400ULL * kSecond;
    const struct {
        const char* name;
        // Each source pairs a result, where 0 is success, with the time of its last
        // synchronisation. One good source is enough: a success 7 days old outweighs a failure 1
        // day old, but a lone success 9 days old is too stale. A time of 0 means never
        // synchronised, whereas 12345, about 1.2 ms into 1601, or a time 2 days ahead makes the
        // state unknown.
        std::vector<TimeSourceReport> sources;
        ClockSync sync;
    } cases[] = {
        {"no source", {}, ClockSync::notSynchronised},
        {"synchronised an hour ago", {{0, kNow - 3600 * kSecond}}, ClockSync::synchronised},
        {"a failing source beside a good one",
         {{0x800705B4u, kNow - kDay}, {0, kNow - 7 * kDay}},
         ClockSync::synchronised},
        {"last synchronised nine days ago", {{0, kNow - 9 * kDay}}, ClockSync::notSynchronised},
        {"its last try failed", {{0x800705B4u, kNow - kDay}}, ClockSync::notSynchronised},
        {"never synchronised", {{0, 0}}, ClockSync::notSynchronised},
        {"a time that cannot be", {{0, 12345}}, ClockSync::unknown},
        {"a time in the future", {{0, kNow + 2 * kDay}}, ClockSync::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReferenceClock clock = judgeTimeService(c.sources, kNow);
        EXPECT_EQ(clock.sync, c.sync);
        // The reports hold no error estimate, so even a synchronised result leaves it unknown.
        EXPECT_EQ(clock.errorMicroseconds, -1);
    }
}
