#pragma once

// The settings file data/config.ini below the application folder: narrow
// text, one "key value" entry a line, each written line ending with CR LF.
// The keys: "Time=", the start time of the scheduled start task, written by
// the program; "ReadBeforeSet=" and "PreciseReadings=" (how the runs read
// the units' clocks), written by the window's menu or by hand; "Parallel="
// (fleet mode), "VerifyAfterSet=" and "RequireSyncedClock=" (the unattended
// run), "SetTolerance=" (how close a precise read-back must prove a unit)
// and "DriftAlarm=", the clock history's threshold of a fast clock, written
// by hand. The file is read and its values checked in one
// place, readSettings.

#include <cstddef>
#include <string>

#include "base/log_sink.h"
#include "nodes/node_params.h"
#include "unit/clock_health.h"
#include "unit/synchronisation.h"

/// The settings file's size limit: a larger file is not read (nor rewritten).
constexpr size_t kMaxSettingsBytes = 8192;

/// The keys of the settings file.
extern const char* const kTimeKey;               // "Time="
extern const char* const kParallelKey;           // "Parallel="
extern const char* const kVerifyAfterSetKey;     // "VerifyAfterSet="
extern const char* const kRequireSyncedClockKey; // "RequireSyncedClock="
extern const char* const kDriftAlarmKey;         // "DriftAlarm="
extern const char* const kReadBeforeSetKey;      // "ReadBeforeSet="
extern const char* const kPreciseReadingsKey;    // "PreciseReadings="
extern const char* const kSetToleranceKey;       // "SetTolerance="

/// The largest SetTolerance=, in milliseconds: beyond it a read-back's
/// coarse judgement (kSetTolerance seconds) decides alone.
constexpr long long kMaxSetToleranceMs = 2000;

/// What the settings file sets, read and checked at once. A missing or
/// unreadable file gives the defaults.
struct Settings {
    /// "Time=": the start time of the scheduled start task ("HH:MM:SS"); empty
    /// when the file has none or says none.
    std::string startTime;
    /// "Parallel=": how many units a run works on at once (1: one at a time).
    int parallel = 1;
    /// For the log at start-up: why a file that is there was not read (larger
    /// than kMaxSettingsBytes, a folder, named pipe or device, a link that
    /// leads nowhere, a read error); empty when it was read or is missing.
    std::string fileNotice;
    /// For the log of every run: why the Parallel= value is not used as
    /// written; empty otherwise.
    std::string parallelNotice;
    /// "VerifyAfterSet=1": the unattended run reads each unit's time back
    /// after setting it (one ntplist more per unit); off by default.
    bool verifyAfterSet = false;
    /// "RequireSyncedClock=1": the unattended run sets no unit from a PC clock
    /// that is not synchronised; off by default (it warns and goes on).
    bool requireSyncedClock = false;
    /// For the unattended run's log: why a VerifyAfterSet= or
    /// RequireSyncedClock= value is not used as written; empty otherwise.
    std::string switchNotice;
    /// "DriftAlarm=": the drift, in seconds per day either way, above which
    /// the clock history flags a clock as fast.
    double driftAlarm = kDefaultDriftAlarm;
    /// For the log of every run: why the DriftAlarm= value is not used; empty otherwise.
    std::string driftAlarmNotice;
    /// "ReadBeforeSet=1": a synchronisation reads each unit's clock just
    /// before it sets it (a login and an ntplist more per unit); off by default.
    bool readBeforeSet = false;
    /// "PreciseReadings=1": every reading of a run is a precise one, the
    /// unit's offset proven to a few milliseconds; off by default.
    bool precise = false;
    /// "SetTolerance=": a unit that a precise read-back does not prove within
    /// this many milliseconds of the PC is set once more.
    long long setToleranceMs = kDefaultSetToleranceMs;
    /// For the log of every run: why a ReadBeforeSet=, PreciseReadings= or
    /// SetTolerance= value is not used as written; empty otherwise.
    std::string readingNotice;
};

/// The drift alarm for the text of the DriftAlarm= setting: a number above 0
/// (a decimal point or comma); an empty text gives the default, anything
/// else too, and is said in `notice`.
double driftAlarmValue(const std::string& setting, std::string& notice);

/// The set tolerance for the text of the SetTolerance= setting: a whole
/// number of milliseconds from 1 to kMaxSetToleranceMs; an empty text gives
/// the default, anything else too, and is said in `notice`.
long long setToleranceValue(const std::string& setting, std::string& notice);

/// Reads the settings file. Each key's value is the text after it in the last
/// line that holds it (anywhere in the line, case-sensitive).
Settings readSettings();

/// The number of units to work on at once for the text of the Parallel=
/// setting: an empty text (no setting), 0 and 1 give 1, the one-at-a-time
/// run; a number above the fleet's limit (64) gives the limit, and a text that
/// is not a number gives 1; both are said in `log`.
int parallelUnits(const std::string& setting, LogSink& log);

/// A switch of the settings file: "1" is on; "0", an empty text (no setting)
/// and anything else are off, the last said in `log` with the key.
bool settingSwitch(const std::string& key, const std::string& setting, LogSink& log);

/// Full path of the settings file.
std::string settingsFilePath();

/// Writes `key` + `value` into the settings file: each line holding `key` is
/// replaced by it, or it is added at the end; every other line is kept in its
/// place. The file is replaced atomically: on any failure it stays as it was,
/// and one line in `log` names the setting, the file and why ("Настройка
/// "ReadBeforeSet=1" не сохранена в файл настроек ...: ..."). A file that is
/// there but cannot be read is not overwritten. True when the file now
/// holds the entry.
bool saveSetting(const std::string& key, const std::string& value, LogSink& log);

/// The same without a word of what went wrong.
bool saveSetting(const std::string& key, const std::string& value);

/// Deletes the settings file; true when it is gone (also when it never existed).
bool deleteSettingsFile();

/// What `settings` asks of the unattended run: the parallel count, the
/// read-back (VerifyAfterSet=1: each unit right after its set) and clock
/// switches, how the units' clocks are read (before the set, precisely, the
/// set tolerance), the drift alarm, and their notices for its log. Settings
/// that could not be read (a fileNotice) may have asked for
/// RequireSyncedClock=1: the run then requires it, and its notices say so.
RunOptions unattendedOptions(const Settings& settings);

/// What an unattended run works on: the whole unit list of the node store
/// and what the settings ask of the run.
struct UnattendedInputs {
    NodeList list;
    RunOptions options;
};

/// Reads the node store and the settings for an unattended run. What is
/// wrong with them is said in `log` before the run: the unit list's and the
/// password key's problems (a list without a unit too, with the file looked
/// for, and the units whose stored password cannot be read), then the
/// settings file's.
UnattendedInputs readUnattendedInputs(LogSink& log);
