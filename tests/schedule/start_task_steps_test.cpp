// The order of the start task's steps and their failure codes, against a
// recording scheduler (the Windows one cannot run here).
#include "schedule/start_task.h"

#include <gtest/gtest.h>
#include <wx/string.h>

#include "base/stdout_redirect.h"
#include "tests/support/env.h"

namespace {

/// Records every call; the call named `failing` answers `failure`.
class RecordingScheduler final : public SchedulerSession {
public:
    // An empty `failing` equals no step name, so each call then answers 0 and the run goes through
    // to its end.
    RecordingScheduler(std::string failing, long failure) : failing_(std::move(failing)), failure_(failure) {}
    std::string calls;
    // The exact name stands last, behind another task and a spelling that differs in case, so a
    // search has to go past both to find it.
    std::vector<std::wstring> names{L"Other", L"set time", L"Set Time"};

    long begin() override { return step("begin"); }
    // end() and releaseAll() return nothing, so the answer of step() is dropped: they can be
    // recorded but not made to fail.
    void end() override { step("end"); }
    void releaseAll() override { step("release"); }
    long openService() override { return step("service"); }
    long connect() override { return step("connect"); }
    long getRootFolder() override { return step("folder"); }
    long deleteTask(const std::wstring& name) override { return step("delete", name); }
    long newDefinition() override { return step("definition"); }
    long getRegistrationInfo() override { return step("info"); }
    long setAuthor(const std::wstring& author) override { return step("author", author); }
    long getTriggers() override { return step("triggers"); }
    long createDailyTrigger() override { return step("daily"); }
    long setTriggerId(const std::wstring& id) override { return step("id", id); }
    long setStartBoundary(const std::wstring& boundary) override { return step("boundary", boundary); }
    long setDaysInterval(short days) override { return step("days", std::to_wstring(days)); }
    long createExecAction() override { return step("action"); }
    long setActionPath(const std::wstring& path) override { return step("path", path); }
    long setActionArguments(const std::wstring& arguments) override { return step("arguments", arguments); }
    long registerDefinition(const std::wstring& name) override { return step("register", name); }
    // The names are handed over before the answer is chosen, so a failing "list" still leaves "Set
    // Time" in `out`. The caller has to go by the code and not by the names.
    long listTaskNames(std::vector<std::wstring>& out) override {
        out = names;
        return step("list");
    }
    /// What the task "Set Time" starts, and the answer when the call succeeds.
    std::wstring program = L"/opt/c s/caldrissync";
    long programAnswer = 0;
    long taskProgram(const std::wstring& name, std::wstring& out) override {
        const long result = step("program", name);
        // A negative answer leaves `out` as the caller passed it. A `failure` of 0 or more would
        // not count as a failure here.
        if (result < 0)
            return result;
        out = program;
        return programAnswer;
    }

private:
    // Adds the call to the log as its name, the value in parentheses and a blank: deleteTask(L"Set
    // Time") adds "delete(Set Time) ". An empty value adds the bare name, so an empty argument
    // reads like no argument.
    long step(const std::string& name, const std::wstring& value = L"") {
        calls += name;
        if (!value.empty())
            calls += "(" + wxString(value).utf8_string() + ")";
        calls += " ";
        // The call is logged before its answer is chosen, so the failing step itself appears in
        // the expected texts.
        return name == failing_ ? failure_ : 0;
    }
    std::string failing_;
    long failure_;
};

const std::time_t kJan9 = 1767981600; // 2026-01-09 18:00:00 UTC

// `written` is the exact text on standard output, and `calls` the whole log with the blank after
// its last call. An empty `failing` is the run without a failure.
struct Step {
    const char* failing;
    long failure;
    const char* written;
    const char* calls;
};

// GoogleTest finds this overload through the argument's type and prints the parameter with it
// instead of its raw bytes.
void PrintTo(const Step& c, std::ostream* os) {
    *os << (*c.failing ? c.failing : "none");
}

// The log of a run that reaches registration. The boundary joins the date of kJan9 with the time
// argument. Rows whose failure does not stop the run expect this same text.
const char* const kAll =
    "begin service connect folder delete(Set Time) definition info author(HALDEN) triggers daily "
    "id(Trigger1) boundary(2026-01-09T18:05:00) days(3) action path(/opt/c s/caldrissync) "
    "arguments(start_task) register(Set Time) release end ";

class CreateSteps : public testing::TestWithParam<Step> {};

TEST_P(CreateSteps, WritesTheCodeOfTheFailedStepAndAlwaysReleasesAndEnds) {
    const Step& c = GetParam();
    // The boundary holds a local date, so the zone must be fixed: in a zone six or more hours east
    // of UTC kJan9 already falls on 10 January.
    ScopedTimeZone zone("UTC0");
    RecordingScheduler scheduler(c.failing, c.failure);
    StringLogSink out;
    {
        StdoutToLog redirect(out);
        createStartTask(scheduler, "18:05:00", 3, L"/opt/c s/caldrissync", kJan9);
    }
    EXPECT_EQ(out.text(), c.written);
    EXPECT_EQ(scheduler.calls, c.calls);
}

// A failed "begin" writes its own code and calls nothing more, not even release and end. From
// "service" to "triggers" a failure writes a fixed digit, 3 to 9, and goes straight to release and
// end; "delete" is the exception. Failures of "daily", "days" and "path" stop the run without a
// word, those of "id" and "boundary" do not stop it, and "register" writes a message instead of a
// digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateSteps,
    testing::Values(
        Step{"", 0, "", kAll}, Step{"begin", -2147417850, "-2147417850", "begin "},
        Step{"service", -1, "3", "begin service release end "},
        Step{"connect", -1, "4", "begin service connect release end "},
        Step{"folder", -1, "5", "begin service connect folder release end "},
        Step{"delete", -1, "", kAll}, // its answer is ignored
        Step{"definition", -1, "6", "begin service connect folder delete(Set Time) definition release end "},
        Step{"info", -1, "7", "begin service connect folder delete(Set Time) definition info release end "},
        Step{"author", -1, "8",
             "begin service connect folder delete(Set Time) definition info author(HALDEN) release end "},
        Step{"triggers", -1, "9",
             "begin service connect folder delete(Set Time) definition info author(HALDEN) triggers release "
             "end "},
        Step{"daily", -1, "",
             "begin service connect folder delete(Set Time) definition info author(HALDEN) triggers daily "
             "release "
             "end "},
        Step{"id", -1, "", kAll}, Step{"boundary", -1, "", kAll},
        Step{"days", -1, "",
             "begin service connect folder delete(Set Time) definition info author(HALDEN) triggers daily "
             "id(Trigger1) boundary(2026-01-09T18:05:00) days(3) release end "},
        Step{"path", -1, "",
             "begin service connect folder delete(Set Time) definition info author(HALDEN) triggers daily "
             "id(Trigger1) boundary(2026-01-09T18:05:00) days(3) action path(/opt/c s/caldrissync) release "
             "end "},
        Step{"register", -1, "Task creation failed!\n", kAll}),
    [](const testing::TestParamInfo<Step>& info) {
        // A test name must not be empty, so the row without a failure is called "none".
        return std::string(*info.param.failing ? info.param.failing : "none");
    });

TEST(DeleteAndFindSteps, DeleteWritesTheReachCodesAndFindMatchesTheExactName) {
    // Deletion shares the first steps and their codes with creation, but a failed "delete" is
    // silent and still followed by release and end.
    const Step deletes[] = {
        {"", 0, "", "begin service connect folder delete(Set Time) release end "},
        {"begin", -5, "-5", "begin "},
        {"connect", -1, "4", "begin service connect release end "},
        {"delete", -1, "", "begin service connect folder delete(Set Time) release end "},
    };
    for (const Step& c : deletes) {
        SCOPED_TRACE(c.failing);
        RecordingScheduler scheduler(c.failing, c.failure);
        StringLogSink out;
        {
            StdoutToLog redirect(out);
            deleteStartTask(scheduler);
        }
        EXPECT_EQ(out.text(), c.written);
        EXPECT_EQ(scheduler.calls, c.calls);
    }

    StringLogSink out;
    // This redirection stays for the rest of the test, so the last check covers the successful and
    // the failed searches together.
    StdoutToLog redirect(out);
    RecordingScheduler found("", 0);
    EXPECT_TRUE(startTaskExists(found));
    EXPECT_EQ(found.calls, "begin service connect folder list release end ");
    RecordingScheduler caseDiffers("", 0);
    // Near misses in case, by a trailing blank and by a mere beginning of the name; a trimmed,
    // case-blind or prefix comparison would accept one of them.
    caseDiffers.names = {L"set time", L"Set Time ", L"Set"};
    EXPECT_FALSE(startTaskExists(caseDiffers));
    for (const char* failing : {"begin", "service", "folder", "list"}) {
        RecordingScheduler failed(failing, -1);
        EXPECT_FALSE(startTaskExists(failed)) << failing;
    }
    EXPECT_EQ(out.text(), "");
}

// Removing this copy's task: only a task that starts this very program goes.
TEST(RemoveSteps, OnlyATaskThatStartsThisProgramIsDeleted) {
    const std::wstring self = L"/opt/c s/caldrissync";
    // The stored program is compared as a path: surrounding quotes and a "/./" in it do not
    // matter, while "caldrissync.old" is another program. The program is asked for before the
    // deletion, and "delete" appears in the log just where the program matched. An answer of 1
    // means there is no task, a negative one that its program is unknown.
    const struct {
        const char* what;
        std::wstring program;
        long programAnswer;
        const char* failing;
        TaskRemoval outcome;
        const char* calls;
    } cases[] = {
        {"this program", self, 0, "", TaskRemoval::removed,
         "begin service connect folder program(Set Time) delete(Set Time) release end "},
        {"this program in quotes", L"\"" + self + L"\"", 0, "", TaskRemoval::removed,
         "begin service connect folder program(Set Time) delete(Set Time) release end "},
        {"the same path spelt otherwise", L"/opt/c s/./caldrissync", 0, "", TaskRemoval::removed,
         "begin service connect folder program(Set Time) delete(Set Time) release end "},
        {"another copy", L"/opt/c s2/caldrissync", 0, "", TaskRemoval::otherProgram,
         "begin service connect folder program(Set Time) release end "},
        {"another program of the same name", L"/opt/c s/caldrissync.old", 0, "", TaskRemoval::otherProgram,
         "begin service connect folder program(Set Time) release end "},
        {"no task", self, 1, "", TaskRemoval::none,
         "begin service connect folder program(Set Time) release end "},
        {"a program that cannot be read", self, 0, "program", TaskRemoval::unknownProgram,
         "begin service connect folder program(Set Time) release end "},
        {"a refused deletion", self, 0, "delete", TaskRemoval::failed,
         "begin service connect folder program(Set Time) delete(Set Time) release end "},
        {"no scheduler", self, 0, "connect", TaskRemoval::failed, "begin service connect release end "},
        {"no COM", self, 0, "begin", TaskRemoval::failed, "begin "},
    };
    StringLogSink out;
    StdoutToLog redirect(out);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingScheduler scheduler(c.failing, -1);
        scheduler.program = c.program;
        scheduler.programAnswer = c.programAnswer;
        // Fresh for each case, so a path left by an earlier one cannot hide that nothing was
        // written.
        std::wstring other;
        EXPECT_EQ(removeStartTaskOf(scheduler, self, &other), c.outcome);
        EXPECT_EQ(scheduler.calls, c.calls);
        // The found program is reported as stored, and just for the outcome otherProgram.
        EXPECT_EQ(other, c.outcome == TaskRemoval::otherProgram ? c.program : L"");
    }
    // Unlike deleteStartTask(), which writes "4" when "connect" fails, removal reports through its
    // result alone.
    EXPECT_EQ(out.text(), "") << "removal writes no step codes";
}

} // namespace
