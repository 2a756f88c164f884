#include "unit/unattended_run.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include <wx/datetime.h>

#include "base/file_append.h"
#include "base/file_read.h"
#include "base/narrow_text.h"
#include "base/paths.h"
#include "base/stdout_redirect.h"
#include "unit/reference_clock.h"
#include "unit/run_summary.h"
#include "unit/clock_history.h"
#include "unit/pc_clock.h"

const char* const kRunLogName = "unattended.log";
const char* const kRunLogOldName = "unattended.log.1";

namespace {

/// Size of the regular file at `path` (a link is not followed); -1 when
/// there is none.
long long fileSize(const std::string& path) {
    std::error_code error;
    const std::filesystem::path file(osPath(path));
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error)))
        return -1;
    const auto size = std::filesystem::file_size(file, error);
    return error ? -1 : static_cast<long long>(size);
}

} // namespace

std::string syncSummaryText(int total, int succeeded) {
    return narrowFromUtf8("Успешно синхронизированно ") + std::to_string(succeeded) + narrowFromUtf8(" из ") +
           std::to_string(total) + narrowFromUtf8(" узлов");
}

RunLogFile::RunLogFile(const std::string& folder) : path_(folder + kPathSep + kRunLogName) {
    std::error_code error;
    std::filesystem::create_directories(osPath(folder), error);
    if (fileSize(path_) >= kRunLogLimit)
        rotatePrivateFile(path_, folder + kPathSep + kRunLogOldName);
    AppendFailure failure;
    file_ = openPrivateAppend(path_, &failure);
    if (!file_) {
        problem_ = path_ + ": " + appendFailureText(failure);
        return;
    }
    const std::string started = toNarrow(wxDateTime::Now().Format(wxS("%Y-%m-%d %H:%M:%S")));
    append(narrowFromUtf8("==== Автоматический запуск ") + started + " ====\n");
}

RunLogFile::~RunLogFile() {
    if (file_)
        std::fclose(file_);
}

void RunLogFile::append(const std::string& text) {
    if (!file_ || text.empty())
        return;
    // Control bytes from units or names would act in a terminal showing the file.
    const std::string utf8 = narrowToUtf8(escapeControls(text));
    errno = 0;
    const bool written = std::fwrite(utf8.data(), 1, utf8.size(), file_) == utf8.size();
    if (written && std::fflush(file_) == 0)
        return;
    // A full disk or a failing device: what follows is lost from the file too.
    const int error = errno;
    problem_ = path_ + ": " + (error ? systemErrorText(error) : narrowFromUtf8("ошибка записи"));
    std::fclose(file_);
    file_ = nullptr;
}

RunHistory::RunHistory(const NodeList& list) : list_(list), folder_(dataFolder()), states_(list) {
    reading_ = std::thread([this] { states_.read(folder_); });
}

RunHistory::~RunHistory() {
    finishReading();
}

void RunHistory::finishReading() {
    if (reading_.joinable())
        reading_.join();
}

int RunHistory::record(const SyncCounters& counters, LogSink& log, double driftAlarm) {
    // The history as it was before the run is read in full before the
    // run's own lines go in, which are then taken from memory.
    finishReading();
    const std::vector<HistoryEvent> events =
        runEvents(HistoryKind::set, list_, {counters.cancelled, counters.outcomes, {}, counters.clocks});
    HistoryWriter(folder_, log).append(events);
    states_.take(events);
    return unitsNeedingAttention(states_.health(driftAlarm, pcClockSeconds()));
}

std::string attentionLine(int needingAttention) {
    const std::string text = attentionText(needingAttention);
    return text.empty() ? text : text + "\n";
}

UnattendedRun::UnattendedRun(LogSink& out) : file_(dataFolder()), both_(out, file_) {
    reportLogProblem();
}

void UnattendedRun::reportLogProblem() {
    if (reported_ || file_.problem().empty())
        return;
    reported_ = true;
    const std::string line = narrowToUtf8(escapeControls(
        narrowFromUtf8("caldrissync: журнал автоматического запуска не записан: ") + file_.problem() + "\n"));
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

SyncCounters UnattendedRun::synchronise(const NodeList& list, ProgressSink& progress,
                                        const UnattendedOptions& options) {
    SyncCounters counters;
    RunSummary summary;
    {
        const StdoutToLog redirect(both_);
        if (!options.notices.empty())
            both_.append(options.notices);
        const ClockCheck clock = checkClockNow();
        summary.notRun = clockRefusal(clock, options.requireSyncedClock);
        if (summary.notRun.empty()) {
            both_.append(clockLogLine(clock));
            RunHistory history(list);
            syncNodes(list, counters, both_, progress, options.parallel, options.readBack);
            counters.needingAttention = history.record(counters, both_, options.driftAlarm);
            summary.outcomes = counters.outcomes;
            notification_ = syncSummaryText(counters.total, counters.succeeded);
            const std::string attention = attentionText(counters.needingAttention);
            if (!attention.empty())
                notification_ += "\n" + attention;
        } else {
            both_.append(summary.notRun + "\n");
            notification_ = clockRefusalNotice(clock, options.requireSyncedClock);
        }
    }
    // What the run log missed is said where it can still be read.
    reportLogProblem();
    if (!file_.problem().empty()) {
        const std::string problem = narrowFromUtf8("Журнал запуска не записан: ") + file_.problem();
        summary.notes.push_back(problem);
        notification_ += ". " + problem;
    }
    summary.notification = notification_;
    both_.append(summaryBlock(list, summary));
    if (summary.notes.empty() && !file_.problem().empty()) // the block itself could not be written
        notification_ += narrowFromUtf8(". Журнал запуска не записан: ") + file_.problem();
    reportLogProblem();
    return counters;
}
