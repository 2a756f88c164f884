#include "unit/unattended_run.h"

#include <filesystem>
#include <string>
#include <system_error>

#include <wx/datetime.h>

#include "base/file_append.h"
#include "base/narrow_text.h"
#include "base/paths.h"
#include "base/stdout_redirect.h"
#include "unit/clock_history.h"
#include "unit/pc_clock.h"

const char* const kRunLogName = "unattended.log";
const char* const kRunLogOldName = "unattended.log.1";

namespace {

/// Size of the regular file at `path`; -1 when there is none.
long long fileSize(const std::string& path) {
    std::error_code error;
    const std::filesystem::path file(osPath(path));
    if (!std::filesystem::is_regular_file(file, error))
        return -1;
    const auto size = std::filesystem::file_size(file, error);
    return error ? -1 : static_cast<long long>(size);
}

} // namespace

std::string syncSummaryText(int total, int succeeded) {
    return narrowFromUtf8("Успешно синхронизированно ") + std::to_string(succeeded) + narrowFromUtf8(" из ") +
           std::to_string(total) + narrowFromUtf8(" узлов");
}

RunLogFile::RunLogFile(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(osPath(folder), error);
    const std::string path = folder + kPathSep + kRunLogName;
    if (fileSize(path) >= kRunLogLimit) {
        const std::string old = folder + kPathSep + kRunLogOldName;
        std::remove(osPath(old).c_str());
        std::rename(osPath(path).c_str(), osPath(old).c_str());
    }
    file_ = openPrivateAppend(path);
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
    std::fwrite(utf8.data(), 1, utf8.size(), file_);
    std::fflush(file_);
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
        runEvents(HistoryKind::set, list_, {counters.cancelled, counters.outcomes, counters.clocks});
    HistoryWriter(folder_, log).append(events);
    states_.take(events);
    return unitsNeedingAttention(states_.health(driftAlarm, pcClockSeconds()));
}

std::string attentionLine(int needingAttention) {
    const std::string text = attentionText(needingAttention);
    return text.empty() ? text : text + "\n";
}

SyncCounters synchroniseUnattended(const NodeList& list, LogSink& log, ProgressSink& progress, int parallel,
                                   const std::string& settingsNotice, double driftAlarm) {
    RunLogFile file(dataFolder());
    TeeLogSink both(log, file);
    SyncCounters counters;
    {
        const StdoutToLog redirect(both);
        if (!settingsNotice.empty())
            both.append(settingsNotice);
        RunHistory history(list);
        syncNodes(list, counters, both, progress, parallel);
        counters.needingAttention = history.record(counters, both, driftAlarm);
    }
    file.append(syncSummaryText(counters.total, counters.succeeded) + "\n");
    file.append(attentionLine(counters.needingAttention));
    return counters;
}
