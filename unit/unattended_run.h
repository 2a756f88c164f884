#pragma once

#include <cstdio>
#include <string>
#include <thread>

#include "base/log_sink.h"
#include "base/progress.h"
#include "nodes/node_params.h"
#include "unit/batch.h"
#include "unit/clock_health.h"

/// The summary of a synchronisation as narrow text:
/// "Успешно синхронизированно <succeeded> из <total> узлов".
std::string syncSummaryText(int total, int succeeded);

/// Name of the unattended run's log file in the data folder, and of the older
/// file it is moved to when it grows past kRunLogLimit bytes.
extern const char* const kRunLogName;
extern const char* const kRunLogOldName;
constexpr long long kRunLogLimit = 1024 * 1024;

/// The unattended run's log file, dataFolder()/unattended.log: every run adds
/// a heading line with its local start date and time, then its log text,
/// written as UTF-8 with control bytes shown escaped (escapeControls); only
/// this user may read it. A file that has reached kRunLogLimit is first renamed to
/// unattended.log.1 (replacing the older one). Failing to write it never
/// disturbs the run: the text is then only lost from the file.
class RunLogFile final : public LogSink {
public:
    explicit RunLogFile(const std::string& folder);
    ~RunLogFile() override;
    RunLogFile(const RunLogFile&) = delete;
    RunLogFile& operator=(const RunLogFile&) = delete;

    void append(const std::string& text) override;

private:
    std::FILE* file_ = nullptr;
};

/// What the unattended run does besides its window or console: synchronises
/// every unit of `list` (the whole node list) with syncNodes, its log text
/// going to `log` and to the run log file in the data folder, standard output
/// included, and writes the summary line into the file. `parallel` is the
/// number of units worked on at once (fleet mode above 1); `settingsNotice`,
/// what the settings say of their own values, is logged before the first
/// unit. The run's events go into the clock history, and the counts say how
/// many units it flags then (`driftAlarm`: DriftAlarm=), a line of the run
/// log after the summary. Returns the counts for the caller's own summary.
SyncCounters synchroniseUnattended(const NodeList& list, LogSink& log, ProgressSink& progress,
                                   int parallel = 1, const std::string& settingsNotice = std::string(),
                                   double driftAlarm = kDefaultDriftAlarm);

/// The clock history around one synchronisation of `list`: the history so
/// far is read on a thread of its own while the units are worked on, so
/// that a long history costs the run nothing. `record`, once the run is
/// over, appends its events to the history in the data folder (a failed
/// write said in `log`) and returns how many units of `list` the history
/// flags then. The list must outlive it.
class RunHistory {
public:
    explicit RunHistory(const NodeList& list);
    ~RunHistory();
    RunHistory(const RunHistory&) = delete;
    RunHistory& operator=(const RunHistory&) = delete;

    int record(const SyncCounters& counters, LogSink& log, double driftAlarm);

private:
    void finishReading();

    const NodeList& list_;
    std::string folder_;
    ClockStates states_;
    std::thread reading_;
};

/// The summary's line for the flagged units, "3 блока требуют внимания\n"
/// (narrow text); empty when none is flagged.
std::string attentionLine(int needingAttention);
