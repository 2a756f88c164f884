/*
 * Keeps the program's settings as key and value lines in config.ini and turns them into options
 * for an unattended run. readSettings loads the file, takes the last line that holds a key and
 * passes its text to a parser, which gives back a usable value or a default with a notice. The
 * notices travel as text inside Settings until unattendedOptions joins them into the run's
 * options. readUnattendedInputs puts those options together with the node list. saveSetting goes
 * the other way and rewrites the whole file with one entry changed. No settings are cached, so a
 * saved value is seen by the next readSettings.
 */
#include "schedule/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <wx/string.h>

#include "base/file_read.h"
#include "base/file_replace.h"
#include "base/narrow_text.h"
#include "base/paths.h"
#include "base/text_lines.h"
#include "nodes/node_list.h"
#include "nodes/node_store.h"
#include "unit/batch.h"
#include "unit/unit_texts.h"

namespace fs = std::filesystem;

// The keys include the equals sign, so key plus value is a whole line. They are searched for
// anywhere in a line, so no key may end with another one: a new "EndTime=" would also be taken for
// "Time=".
const char* const kTimeKey = "Time=";
const char* const kParallelKey = "Parallel=";
const char* const kVerifyAfterSetKey = "VerifyAfterSet=";
const char* const kRequireSyncedClockKey = "RequireSyncedClock=";
const char* const kDriftAlarmKey = "DriftAlarm=";
const char* const kReadBeforeSetKey = "ReadBeforeSet=";
const char* const kPreciseReadingsKey = "PreciseReadings=";
const char* const kSetToleranceKey = "SetTolerance=";

namespace {

// saveSetting ends every line it writes this way, including the lines it carries over.
const char kLineEnd[] = "\r\n";

/// Why the settings file was not read, for the log: the reader's reason,
/// naming what stands in the file's place where that is not a file.
std::string settingsReadFailure(const FileRead& read) {
    // readSettingsFile returns earlier when nothing stands at the path, so from there this status
    // means a link whose target is absent.
    if (read.status == ReadStatus::missing)
        return narrowFromUtf8("это ссылка на несуществующий файл");
    if (read.status == ReadStatus::notRegular) {
        std::error_code error;
        // The error_code overload doesn't throw. If the type can't be found out, the default case
        // leads to the reader's general reason below.
        switch (fs::status(fs::path(osPath(settingsFilePath())), error).type()) {
        case fs::file_type::directory:
            return narrowFromUtf8("это папка, а не файл");
        case fs::file_type::fifo:
            return narrowFromUtf8("это именованный канал, а не файл");
        case fs::file_type::block:
        case fs::file_type::character:
            return narrowFromUtf8("это устройство, а не файл");
        case fs::file_type::socket:
            return narrowFromUtf8("это сокет, а не файл");
        default:
            break;
        }
    }
    return readFailureText(read, kMaxSettingsBytes);
}

/// The settings file's content; false when it is missing or cannot be read.
/// `notice` tells why a file that is there was not read; a missing file is
/// no news.
bool readSettingsFile(std::string& content, std::string& notice) {
    const FileRead read = readWholeFile(settingsFilePath(), content, kMaxSettingsBytes);
    if (read)
        return true;
    // Nothing at the path at all (a link that leads nowhere is something).
    std::error_code error;
    // symlink_status looks at the link itself, so a dangling link is not taken for an absent file
    // and gets its notice.
    if (read.status == ReadStatus::missing &&
        fs::symlink_status(fs::path(osPath(settingsFilePath())), error).type() == fs::file_type::not_found)
        return false;
    notice = narrowFromUtf8("Файл настроек ") + settingsFilePath() + narrowFromUtf8(" не прочитан: ") +
             settingsReadFailure(read) + "\n";
    return false;
}

/// A setting's text without the blanks around it.
std::string trimmedSetting(const std::string& setting) {
    // The carriage return counts as a blank, so a value from a line with a Windows ending still
    // compares equal to "1" or "0".
    const size_t first = setting.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    // A non-blank character is known to exist, so the backward search can't fail. For "\t 1 \r"
    // both searches give 2, and substr(2, 1) is "1".
    return setting.substr(first, setting.find_last_not_of(" \t\r") - first + 1);
}

/// Sets `value` to the text after `key` in the last line of `content` that holds it.
bool lastValue(const std::string& content, const std::string& key, std::string& value) {
    bool found = false;
    LineReader lines(content);
    for (std::string line; lines.next(line);) {
        // The key need not start the line, so ";Time=08:00" still sets the time. For
        // "DriftAlarm=2,5" the key is found at 0 and the text from position 11, "2,5", is the
        // value.
        const std::string::size_type at = line.find(key);
        if (at != std::string::npos) {
            value = line.substr(at + key.size());
            found = true;
        }
    }
    return found;
}

} // namespace

std::string settingsFilePath() {
    return dataFolder() + kPathSep + "config.ini";
}

// Without a readable file the result is a default Settings, with fileNotice filled if something
// was there. Bad values never stop the reading; each falls back on its own.
Settings readSettings() {
    Settings settings;
    std::string content;
    if (!readSettingsFile(content, settings.fileNotice))
        return settings;
    // The start time is taken as written, neither trimmed nor checked here, and keeps its default
    // when the key is absent.
    lastValue(content, kTimeKey, settings.startTime);
    std::string parallel;
    lastValue(content, kParallelKey, parallel);
    StringLogSink notice;
    settings.parallel = parallelUnits(parallel, notice);
    settings.parallelNotice = notice.text();
    // An absent key and a key with nothing after it both give empty text, which the parsers take
    // as "use the default" without a notice.
    const auto value = [&content](const char* key) {
        std::string text;
        lastValue(content, key, text);
        return text;
    };
    StringLogSink switches;
    settings.verifyAfterSet = settingSwitch(kVerifyAfterSetKey, value(kVerifyAfterSetKey), switches);
    settings.requireSyncedClock =
        settingSwitch(kRequireSyncedClockKey, value(kRequireSyncedClockKey), switches);
    settings.switchNotice = switches.text();
    StringLogSink reading;
    settings.readBeforeSet = settingSwitch(kReadBeforeSetKey, value(kReadBeforeSetKey), reading);
    settings.precise = settingSwitch(kPreciseReadingsKey, value(kPreciseReadingsKey), reading);
    std::string tolerance;
    settings.setToleranceMs = setToleranceValue(value(kSetToleranceKey), tolerance);
    settings.readingNotice = reading.text() + tolerance;
    settings.driftAlarm = driftAlarmValue(value(kDriftAlarmKey), settings.driftAlarmNotice);
    return settings;
}

// Only "1" switches on. Empty text is off in silence, while anything else, such as "yes", is off
// with a line in the log.
bool settingSwitch(const std::string& key, const std::string& setting, LogSink& log) {
    const std::string value = trimmedSetting(setting);
    if (value.empty())
        return false;
    if (value == "1" || value == "0")
        return value == "1";
    log.append(narrowFromUtf8("Значение \"") + key + value +
               narrowFromUtf8("\" в файле настроек не 0 и не 1: считается 0 (выключено)\n"));
    return false;
}

double driftAlarmValue(const std::string& setting, std::string& notice) {
    const std::string value = trimmedSetting(setting);
    if (value.empty())
        return kDefaultDriftAlarm;
    // The decimal comma is changed in a copy, so the notice can quote the value as it was typed.
    std::string number = value;
    std::replace(number.begin(), number.end(), ',', '.');
    double alarm = 0;
    // from_chars ignores the locale, hence the point. It also stops quietly at the first foreign
    // character, so the end check is what rejects "2.5s", while "2,5" gives 2.5. It accepts "inf"
    // and "nan" too, which is why isfinite is tested.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), alarm);
    if (error == std::errc() && end == number.data() + number.size() && std::isfinite(alarm) && alarm > 0)
        return alarm;
    notice = narrowFromUtf8("Значение \"DriftAlarm=") + value +
             narrowFromUtf8("\" в файле настроек не число больше нуля: порог ухода часов ") +
             driftText(kDefaultDriftAlarm) + narrowFromUtf8(" с/сутки\n");
    return kDefaultDriftAlarm;
}

long long setToleranceValue(const std::string& setting, std::string& notice) {
    const std::string value = trimmedSetting(setting);
    if (value.empty())
        return kDefaultSetToleranceMs;
    long long tolerance = 0;
    // A value too large for long long comes back as an error and is refused like any other bad
    // text. "1.5" stops at the point and fails the end check, and "+5" fails because from_chars
    // takes no plus sign.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), tolerance);
    if (error == std::errc() && end == value.data() + value.size() && tolerance >= 1 &&
        tolerance <= kMaxSetToleranceMs)
        return tolerance;
    notice = narrowFromUtf8("Значение \"SetTolerance=") + value +
             narrowFromUtf8("\" в файле настроек не целое число от 1 до ") +
             std::to_string(kMaxSetToleranceMs) + narrowFromUtf8(": допуск установки ") +
             std::to_string(kDefaultSetToleranceMs) + narrowFromUtf8(" мс\n");
    return kDefaultSetToleranceMs;
}

int parallelUnits(const std::string& setting, LogSink& log) {
    const std::string value = trimmedSetting(setting);
    if (value.empty())
        return 1;
    // A minus sign, a point or an inner blank makes the text not a number, and units then go one
    // at a time.
    if (!std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        log.append(unitText(UnitText::ParallelNotNumber) + value + unitText(UnitText::ParallelNotNumberEnd));
        return 1;
    }
    // Leading zeros are skipped so that they don't count as digits: "007" gives position 2 and
    // then 7. Text of zeros alone means 1, without a notice.
    const size_t digits = value.find_first_not_of('0');
    if (digits == std::string::npos)
        return 1;
    // The length is tested first so that std::stoi sees at most two digits and can't throw on a
    // huge number. This fits a kMaxParallel of no more than two digits.
    if (value.size() - digits > 2 || std::stoi(value.substr(digits)) > kMaxParallel) {
        log.append(unitText(UnitText::ParallelCapped) + value + unitText(UnitText::ParallelCappedEnd));
        return kMaxParallel;
    }
    return std::max(1, std::stoi(value.substr(digits)));
}

// Changes one setting and keeps the other lines. Each line holding the key is replaced whole, so
// with two "Time=" lines both become the new entry and lastValue can't find an old one; an absent
// key is added at the end.
bool saveSetting(const std::string& key, const std::string& value, LogSink& log) {
    const std::string path = settingsFilePath();
    const std::string entry = key + value;
    // Logs the reason and gives false, so each failure can leave with a single return.
    const auto failed = [&](const std::string& why) {
        log.append(narrowFromUtf8("Настройка \"") + entry +
                   narrowFromUtf8("\" не сохранена в файл настроек ") + path + ": " + why + "\n");
        return false;
    };
    std::error_code ec;
    // A failure here is not reported on its own; a missing folder shows up when the file is
    // written.
    fs::create_directories(fs::path(osPath(dataFolder())), ec);

    std::string content;
    // exists clears ec when the answer is certain, even if it is "no". An ec still set in the
    // branches below therefore means that the state of the file is unknown.
    if (fs::exists(fs::path(osPath(path)), ec)) {
        std::string old;
        const FileRead read = readWholeFile(path, old, kMaxSettingsBytes);
        // Going on without the old text would write a file with this one entry and lose the other
        // settings.
        if (!read)
            return failed(settingsReadFailure(read) +
                          narrowFromUtf8(". Файл не перезаписывается, пока его нельзя прочитать"));
        bool found = false;
        LineReader lines(old);
        for (std::string line; lines.next(line);) {
            const bool holdsKey = line.find(key) != std::string::npos;
            found = found || holdsKey;
            content += (holdsKey ? entry : line) + kLineEnd;
        }
        if (!found)
            content += entry + kLineEnd;
    } else if (ec) {
        // Cannot tell whether it exists: leave it alone.
        return failed(readFailureText(FileRead{ReadStatus::failed, ec.value()}, kMaxSettingsBytes) +
                      narrowFromUtf8(". Файл не перезаписывается, пока его нельзя прочитать"));
    } else {
        content = entry + kLineEnd;
    }
    // This is the limit readSettingsFile reads with, so a larger file would be saved now and
    // refused at the next start.
    if (content.size() > kMaxSettingsBytes)
        return failed(narrowFromUtf8("файл стал бы больше ") + byteLimitText(kMaxSettingsBytes));
    int error = 0;
    if (!replaceFile(path, content, 0644, &error))
        return failed(narrowFromUtf8("ошибка записи (") + systemErrorText(error) + ")");
    return true;
}

// For callers that need only the outcome; the reason for a failure is dropped.
bool saveSetting(const std::string& key, const std::string& value) {
    StringLogSink quiet;
    return saveSetting(key, value, quiet);
}

bool deleteSettingsFile() {
    std::error_code ec;
    fs::remove(fs::path(osPath(settingsFilePath())), ec);
    // remove reports no error for a file that isn't there, so deleting an absent file counts as
    // success.
    return !ec;
}

// Copies the parsed settings into run options and joins their notices. fileNotice is left out of
// the joined text, and readUnattendedInputs logs it itself.
RunOptions unattendedOptions(const Settings& settings) {
    RunOptions options;
    options.parallel = settings.parallel;
    options.readBack = settings.verifyAfterSet ? ReadBack::afterEach : ReadBack::none;
    options.requireSyncedClock = settings.requireSyncedClock;
    options.readBeforeSet = settings.readBeforeSet;
    options.precise = settings.precise;
    options.setToleranceMs = settings.setToleranceMs;
    options.driftAlarm = settings.driftAlarm;
    options.notices =
        settings.parallelNotice + settings.switchNotice + settings.readingNotice + settings.driftAlarmNotice;
    // Settings that are there but unread may hold RequireSyncedClock=1: the
    // run keeps to it rather than set the units from a clock it would refuse.
    if (!settings.fileNotice.empty()) {
        // A missing file leaves fileNotice empty and doesn't come here, so a first run without
        // settings isn't held to a synchronized clock.
        options.requireSyncedClock = true;
        options.notices +=
            narrowFromUtf8("Настройки не прочитаны: время узлов устанавливается только по часам компьютера, "
                           "синхронизированным с сервером времени (как при RequireSyncedClock=1)\n");
    }
    return options;
}

namespace {

/// The log line of a unit list without a unit: where it was looked for.
std::string noUnitsLine() {
    std::error_code error;
    const std::string path = nodeStorePath();
    // The file is called absent only when exists is sure of it; an error in the check leads to the
    // other line.
    if (!fs::exists(fs::path(osPath(path)), error) && !error)
        return narrowFromUtf8("Список узлов не найден: файла ") + path + narrowFromUtf8(" нет\n");
    return narrowFromUtf8("Список узлов пуст: в файле ") + path + narrowFromUtf8(" нет ни одного узла\n");
}

} // namespace

// Gathers what an unattended run needs and logs in order: trouble with the list, unreadable
// passwords, then the settings file. Notices about single values are not logged here but go back
// inside the options. The test for nodes also holds for a list without groups, because all_of is
// true for an empty range.
UnattendedInputs readUnattendedInputs(LogSink& log) {
    UnattendedInputs inputs;
    // A list that could not be read was said by the reader.
    if (readNodeStore(inputs.list, log) &&
        std::all_of(inputs.list.begin(), inputs.list.end(),
                    [](const GroupParams& group) { return group.nodes.empty(); }))
        log.append(noUnitsLine());
    reportUnreadablePasswords(inputs.list, log);
    const Settings settings = readSettings();
    log.append(settings.fileNotice);
    inputs.options = unattendedOptions(settings);
    return inputs;
}
