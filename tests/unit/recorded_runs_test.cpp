// Synchronize and Check against every kind of unit, one at a time and in
// fleet mode, compared byte for byte with the record of the same runs made
// by an earlier version: the requests each unit received, the log, the
// counts, the progress shown and the time columns.
#include "unit/batch.h"

#include "base/narrow_text.h"
#include "tests/unit/support/wire_record.h"
#include "tests/unit/unit_fixture.h"

namespace {

constexpr long long kNewYear = 1735689600;

class RecordedRun : public testing::Test {
protected:
    // Unit 12 listens on port 80 of a bare address.
    RecordedRun() : units_(14, true, 1) { configure(); }

    // Groups with an empty one between and one at the end; unit 8's stored
    // password cannot be read.
    NodeList fleetList() const {
        NodeList list{units_.group("A", 0, 5), units_.group(cp1251("Пустая"), 0, 0), units_.group("B", 5, 5),
                      units_.group("C", 10, 4), units_.group(cp1251("Последняя"), 0, 0)};
        list[2].nodes[2].password.clear();
        list[2].nodes[2].unreadablePassword = "AQAAANCMnd8BFdERjHoAwE";
        return list;
    }

    void configure() {
        for (int unit = 0; unit < units_.size(); ++unit)
            units_.setClock(unit, kNewYear - 100 - unit * 3700);
        units_.setRefusing(1);
        units_.setSilent(2);                                                       // accepts, never answers
        units_.setBehaviour(3, "login", {std::nullopt, std::nullopt, 300, false}); // slow
        units_.setBehaviour(4, "", {401, std::string("{\"error\":\"denied\"}"), 0, false});
        units_.setBehaviour(5, "", {500, std::string("{\"error\":\"crash\"}"), 0, false});
        units_.setBehaviour(6, "ntplist",
                            {std::nullopt, std::string("{\"time\":5}"), 0, false}); // other board
        units_.setReplyStyle(9, sim::ReplyStyle::Chunked);
        units_.setReplyStyle(10, sim::ReplyStyle::ConnectionClose);
        units_.setReplyStyle(12, sim::ReplyStyle::Http10);
        units_.setSilentAfter(13, 2); // stops answering after the set time
    }

    // Synchronize as the window runs it: the synchronisation, then the check
    // of the units it finished, into one log.
    std::string synchronise(int parallel, size_t cancelAt = 0) {
        NodeList list = fleetList();
        RecordingProgress progress(cancelAt);
        const RunResult run = syncNodes(list, log_, progress, parallel);
        std::string out = "-- counters: total " + std::to_string(run.started()) + ", succeeded " +
                          std::to_string(run.done()) + (run.cancelled ? ", cancelled" : "") +
                          "\n-- finished:";
        for (const bool finished : finishedOf(run))
            out += finished ? " 1" : " 0";
        out += "\n" + progressText(progress);
        list = finishedUnits(list, run);
        if (!run.cancelled || !list.empty())
            out += check(list, parallel);
        return out;
    }

    std::string check(NodeList& list, int parallel) {
        RecordingProgress progress;
        checkNodes(log_, progress, list, parallel);
        std::string out = progressText(progress) + "-- time columns\n";
        for (const GroupParams& group : list)
            for (const NodeParams& node : group.nodes)
                out +=
                    node.name + ": " + node.unitTime + " | " + node.checkTime + " | " + node.timeDiff + "\n";
        return out;
    }

    static std::string progressText(const RecordingProgress& progress) {
        std::string out = "-- progress: " + narrowToUtf8(progress.title) + ", " +
                          narrowToUtf8(progress.message) + ", " + std::to_string(progress.maximum) +
                          ", opened " + std::to_string(progress.opened) + ", closed " +
                          std::to_string(progress.closed) + ":";
        for (const int value : progress.values)
            out += " " + std::to_string(value);
        return out + "\n";
    }

    // The whole record: what the run returned, the log, then the wire.
    void expectRecorded(const std::string& name, const std::string& results) {
        record::Normaliser normalise(units_);
        const std::string wire = record::wire(units_, normalise);
        const std::string text =
            results + "-- log\n" + record::shown(narrowToUtf8(normalise(log_.text()))) + wire;
        record::expectSameAsRecorded(CALDRIS_UNIT_RECORDS, name, text);
    }

    ScopedTimeZone zone_{"UTC0"};
    FixedPcClock clock_{kNewYear};
    TempFolder folder_;
    InWorkingFolder cwd_{folder_.path()};
    sim::SimUnits units_;
    StringLogSink log_;
};

} // namespace

TEST_F(RecordedRun, SynchronizeOneAtATime) {
    expectRecorded("synchronize_one_at_a_time.txt", synchronise(1));
}

TEST_F(RecordedRun, SynchronizeInFleetMode) {
    expectRecorded("synchronize_fleet.txt", synchronise(3));
}

TEST_F(RecordedRun, SynchronizeCancelledAtTheFourthUnit) {
    expectRecorded("synchronize_cancelled.txt", synchronise(1, 4));
}

TEST_F(RecordedRun, CheckOneAtATime) {
    NodeList list = fleetList();
    expectRecorded("check_one_at_a_time.txt", check(list, 1));
}

TEST_F(RecordedRun, CheckInFleetMode) {
    NodeList list = fleetList();
    expectRecorded("check_fleet.txt", check(list, 8));
}
