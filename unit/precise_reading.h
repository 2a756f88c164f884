#pragma once

// A precise reading of a unit's clock, though the unit shows whole seconds.
//
// A reading sends `ntplist` at PC time t0 and has the reply at t2 showing
// second S. The unit read its clock at some moment of [t0, t2], when its
// clock showed a time of [S, S + 1): so its offset (unit minus PC) lies in
// (S − t2, S + 1 − t0), a second and a round trip wide. A reading sent so
// that the unit reads its clock just as it passes a second's edge (as far as
// the readings so far place that edge) tells on which side of the edge the
// unit was and cuts the interval there, give or take half a round trip; the
// readings' intersection bounds the offset to about a round trip, the round
// trip's half on either side.
//
// Time only goes forward: the moment at which the unit's clock passes a
// given point of its second comes once a second. So the readings go in
// passes. A pass sweeps the interval forward in time at equal steps, from
// its top down (the larger the offset, the earlier in the PC's second the
// unit passes its edge), and ends at the first reading that finds the unit
// past its edge; the next pass sweeps the step where the edge lies, a
// second later. A pass of k readings divides the interval by k + 1, so the
// plan weighs readings (k small) against seconds (k large).
//
// A reading only ever narrows the interval, or leaves it: none is averaged
// in, so a slow reading can tell less, never mislead. A reading whose
// interval lies wholly outside the one proven so far cannot come from a
// clock that kept running: the unit (or the PC) stepped its clock, and the
// precise reading ends with no proven offset and the reason. A step can go
// unseen while the interval is narrowed (after a clock stepped forward the
// next readings only cut the interval higher and higher), so once the
// interval is narrow two checks follow: readings aimed just above and just
// below it, where a clock stepped by more than a round trip or two shows a
// second that the interval rules out. The check below follows the last
// pass at once; the one above comes early in the PC's second, before the
// interval's moment that the last pass has just swept, so a second later.
//
// Times are the PC clock's microseconds since 1970 (pcClockMicroseconds());
// the offset is the unit's clock minus the PC's, in microseconds.
//
// The driver (one unit at a time, or many interleaved) keeps one connection
// to the unit, and for each reading logs in, asks when to send `ntplist`,
// sends it then and hands back what it measured:
//
//   PreciseReading reading(kOneAtATimePlan);
//   while (true) {
//       login ...                        (not delivered: reading.stopAnswering(); break)
//       const std::optional<long long> at = reading.nextSend(pcClockMicroseconds());
//       if (!at)
//           break;                       // over (the time ran out): that login was the last request
//       wait until *at; t0 = pcClockMicroseconds(); ntplist ...; t2 = pcClockMicroseconds();
//       (no reply, or no second in it: reading.stopAnswering(); break)
//       reading.take({t0, t2, second});
//       if (reading.over())
//           break;
//   }
//   use(reading.result());
//
// (A driver may as well ask first, with `earliest` a login later, and log in
// while it waits.) A driver that cannot send at the moment asked (its
// requests under way are all taken) sends as soon as it can and hands back
// what it really sent: any reading is sound, an ill-timed one tells less;
// the estimator widens its margins by how late the sends have been.

#include <optional>
#include <string>
#include <vector>

/// How a precise reading spends readings and time.
struct PreciseReadingPlan {
    /// Readings per pass (k), at least 1: a pass divides the interval by
    /// k + 1, costing about (k + 1) / 2 readings and a second.
    int probesPerPass = 2;
    /// The readings stop narrowing once the offset is bounded this closely
    /// (µs, the interval's half-width), or to the typical round trip when
    /// that is longer: the network gives no better.
    long long targetBound = 3000;
    /// The most readings, the first and the two checks included; at least 3.
    int maxReadings = 20;
    /// The last reading is sent at most this long (µs, up to a day) after
    /// the first; the narrowing ends a second before that, to leave the
    /// checks their time.
    long long maxDuration = 10000000;
};

/// One unit at a time: time counts, requests hardly (one unit's at a time).
/// Fifteen readings a pass cut the second the first reading leaves to 1/16
/// (63 ms) in the second that follows it, and the next pass to the 3 ms
/// bound a second later; the checks take the second after that. On a fast
/// network (round trip under 1 ms): about 18 readings (36 requests) and
/// 2.5 s a unit (90 % within 27 readings and 3.1 s), at most 32 readings
/// and 5 s. On a LAN (round trips of 2 to 20 ms) a pass's readings lie
/// further apart than its step, and the bound is the round trip's: about 16
/// readings, 4.1 s and 9 ms, a fifth of the units stopped by the 5 s.
constexpr PreciseReadingPlan kOneAtATimePlan{15, 3000, 32, 5000000};

/// Fleet mode: requests count, seconds hardly, as the units' passes overlap.
/// Two readings a pass cut the interval to a third at about 1.7 readings,
/// as few readings per bit as plain halving (one reading a pass) in half its
/// seconds; more per pass cost more readings for little time. On a fast
/// network: about 11 readings (22 requests) and 4.3 s a unit (90 % within 13
/// and 5.3 s); on a LAN the same readings, 4.8 s and a bound of about 9 ms.
/// At most 20 readings and 10 s, which leaves a fleet's first and last
/// unit 10 s apart within 20 s.
constexpr PreciseReadingPlan kFleetPlan{2, 3000, 20, 10000000};

/// One reading: the `ntplist` sent at `sent`, its reply at `received` (PC
/// µs, as read just before the send and just after the reply), showing the
/// unit's second `unitSecond` (UTC seconds since 1970).
struct ClockSample {
    long long sent = 0;
    long long received = 0;
    long long unitSecond = 0;
};

/// How a precise reading ended.
enum class PreciseEnd {
    underWay,     ///< not yet: more readings are wanted
    precise,      ///< the offset is bounded as closely as the plan asks, and checked
    budgetSpent,  ///< the readings or the time ran out first: the interval proven so far
    silent,       ///< the unit stopped answering: the interval proven so far (none without a reading)
    contradicted, ///< a reading ruled out the others (a clock was stepped): no proven offset
};

/// What a precise reading proved.
struct PreciseResult {
    PreciseEnd end = PreciseEnd::underWay;
    /// The offset (unit minus PC, µs) lay in [low, high] during the
    /// readings; only meaningful when proven().
    long long low = 0;
    long long high = 0;
    int readings = 0;        ///< readings taken (their replies handed back)
    long long duration = 0;  ///< from the first reading's send to the last reply, µs
    long long roundTrip = 0; ///< the readings' typical (median) round trip, µs
    /// Once both checks were made (else nothing): a clock stepped before
    /// them to more than this (µs) beyond the interval would have been
    /// caught. One stepped less, or after a check, leaves an interval that
    /// held before the step or lies within this of the offset after it.
    std::optional<long long> checkReach;
    /// Why there is no proven offset (contradicted), as narrow text without
    /// a line end, for example "часы блока сместились между чтениями: вперёд
    /// не меньше чем на 312,4 мс" (never more than the readings prove).
    std::string reason;

    /// Whether an offset is proven: a reading was taken and none contradicted.
    bool proven() const { return readings > 0 && end != PreciseEnd::contradicted; }
    /// The interval's middle, rounded down (µs).
    long long offset() const;
    /// The bound: the offset lies within offset() ± bound() (µs; rounded up,
    /// so it covers the whole interval).
    long long bound() const;
};

/// The estimator of one unit's precise reading: says when to send each
/// reading and takes what came back. Pure logic: it reads no clock and
/// sends nothing.
class PreciseReading {
public:
    explicit PreciseReading(const PreciseReadingPlan& plan = kOneAtATimePlan);

    /// When to send the next `ntplist` (PC µs): never before `earliest` (the
    /// moment the driver can send it) nor before the last reply; the first
    /// reading at `earliest`. Nothing once the reading is over; also when
    /// the time budget leaves no room for the next reading, which ends the
    /// reading here (budgetSpent).
    std::optional<long long> nextSend(long long earliest);

    /// Takes a reading: narrows the interval, or ends the precise reading
    /// when it rules out the others, or once the interval is narrow enough
    /// and checked, or the readings are spent.
    void take(const ClockSample& sample);

    /// The unit did not answer a login or an `ntplist`, or gave no second:
    /// the reading ends with the interval proven so far.
    void stopAnswering();

    bool over() const { return end_ != PreciseEnd::underWay; }
    PreciseResult result() const;

    /// The readings' typical (median) round trip, µs; 0 before a reading.
    long long roundTrip() const { return roundTrip_; }

private:
    enum class Stage { narrowing, checking };

    long long delay() const;
    long long stopBound() const;
    bool narrowEnough() const;
    long long checkMargin() const;
    long long stepFor(long long width) const;
    long long narrowingSend(long long earliest);
    std::optional<long long> checkSend(long long earliest) const;
    void contradict(std::string reason);
    void finish(PreciseEnd end);

    PreciseReadingPlan plan_;
    PreciseEnd end_ = PreciseEnd::underWay;
    Stage stage_ = Stage::narrowing;
    int readings_ = 0;
    long long low_ = 0, high_ = 0; // the proven interval, closed, µs
    long long firstSent_ = 0, lastSent_ = 0, lastReceived_ = 0;
    long long step_ = 0; // the pass's step, µs
    // The checks made since the interval last narrowed on their side: how
    // far beyond it they reached.
    std::optional<long long> aboveReach_, belowReach_;
    std::optional<long long> asked_; // the send time asked for the reading under way
    long long lateness_ = 0;         // the most a send came after the time asked, µs
    std::vector<long long> roundTrips_;
    long long roundTrip_ = 0; // their median
    std::string reason_;
};

/// When to send `setSysTime` carrying `second` (UTC seconds since 1970) so
/// that it reaches the unit (which makes its clock show that second as the
/// request arrives) as the PC's clock starts that second: half a typical
/// round trip (`roundTrip`, µs, as PreciseReading::roundTrip()) before it.
long long setTimeSendMoment(long long second, long long roundTrip);
