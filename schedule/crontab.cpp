/*
 * Turns a start task into one crontab line and finds, reads back or drops such lines in a table
 * held as text; no function here touches the crontab itself. cronLine checks the task, builds a
 * shell script, escapes it for cron and ends it with the marker and the name. The table functions
 * split the text into lines and recognise a task by that ending. scriptWord and readScriptWord are
 * a pair, as are the "%" escaping in cronLine and its undoing in cronTaskProgram: change one and
 * the other must follow, or installed lines can no longer be read.
 */
#include "schedule/crontab.h"

#include <cstdio>
#include <set>
#include <string_view>

const char* const kCrontabMarker = " # caldrissync-task=";

namespace {

bool hasLineBreakOrNul(const std::string& text) {
    // The explicit length 3 keeps the NUL in the set; built from the bare literal, the string
    // would end before it.
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

/// Task names are written into the table as they stand: plain printable
/// ASCII without the characters cron or the shell would treat specially.
bool plainName(const std::string& name) {
    if (name.empty())
        return false;
    // Bytes above 0x7f fail either way: as negative values where char is signed, as values over
    // 0x7e where it is not.
    for (const char c : name)
        if (c < 0x20 || c > 0x7e || c == '%' || c == '\\')
            return false;
    return true;
}

/// The lines of a table, each with its line feed (the last one may lack it).
std::vector<std::string> splitLines(const std::string& table) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    // Joining the pieces gives the table back unchanged, which removeCronTask relies on: "a\n\nb"
    // gives "a\n", "\n" and "b". An empty table has no lines.
    while (start < table.size()) {
        const std::string::size_type end = table.find('\n', start);
        const std::string::size_type next = end == std::string::npos ? table.size() : end + 1;
        lines.push_back(table.substr(start, next - start));
        start = next;
    }
    return lines;
}

/// The task name of one of the program's lines; false for any other line.
bool taskNameOf(std::string line, std::string& name) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // A line the user has commented out is no task, so it is neither listed nor removed.
    const std::string::size_type first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#')
        return false;
    // The last marker counts, because cronLine appends its own after the command, whose texts may
    // contain the same characters.
    const std::string::size_type marker = line.rfind(kCrontabMarker);
    if (marker == std::string::npos)
        return false;
    name = line.substr(marker + std::char_traits<char>::length(kCrontabMarker));
    return true;
}

// The name goes unquoted into the script's export command, so it must be a plain shell variable
// name.
bool validName(const std::string& name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (const char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

/// "1,5,23"
std::string joined(const std::set<int>& values) {
    std::string text;
    for (const int value : values)
        text += (text.empty() ? "" : ",") + std::to_string(value);
    return text;
}

bool validDate(int year, int month, int day) {
    static const int lengths[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return year >= 1970 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= lengths[month - 1];
}

} // namespace

std::string scriptWord(const std::string& text) {
    // Plain bytes stand as they are between double quotes; the others go
    // through printf as octal escapes, so neither cron, the user's shell nor
    // /bin/sh changes them, and no two backslashes ever meet.
    auto plain = [](char c) {
        return c >= 0x20 && c <= 0x7e && std::string_view("\"$`\\'%!").find(c) == std::string_view::npos;
    };
    bool allPlain = true;
    for (const char c : text)
        allPlain = allPlain && plain(c);
    if (allPlain)
        return "\"" + text + "\"";
    std::string format;
    // For example, 50% becomes "$(printf "50\045")": "%" is 0x25, octal 045. Three digits each
    // time keep a digit that follows from being read as part of the escape.
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (plain(text[i]) && !(i == 0 && c == '-')) { // a leading "-" would be an option
            format += text[i];
        } else {
            const char octal[] = {'\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)),
                                  char('0' + (c & 7))};
            format.append(octal, sizeof octal);
        }
    }
    return "\"$(printf \"" + format + "\")\"";
}

long daysFromCivil(int year, int month, int day) {
    // Days since 1970-01-01 in the proleptic Gregorian calendar.
    year -= month <= 2;
    // Years start in March here, so a leap day is the last day of its year. Eras are 400 years of
    // 146097 days, rounded down for negative years too.
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long yearOfEra = year - era * 400;
    // Counts the days before the month from March: April gives (153 * 1 + 2) / 5 = 31. For
    // 1970-01-01 the era is 4 and dayOfEra 135080, so the result is 584388 + 135080 - 719468 = 0.
    const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// `line` is assigned only at the very end, so a refused task leaves it as it was.
bool cronLine(const CronTask& task, std::string& line) {
    if (!plainName(task.name) || !validDate(task.year, task.month, task.day) || task.hour < 0 ||
        task.hour > 23 || task.minute < 0 || task.minute > 59 || task.second < 0 || task.second > 59 ||
        task.interval < 1 || task.program.empty())
        return false;
    // scriptWord could not carry these faithfully: the shell's $(...) drops line feeds at the end
    // of its output, and an argument cannot hold a NUL.
    for (const std::string* text : {&task.program, &task.arguments})
        if (hasLineBreakOrNul(*text))
            return false;
    for (const auto& variable : task.environment)
        if (!validName(variable.first) || hasLineBreakOrNul(variable.second))
            return false;
    for (const int time : task.daemonTimes)
        if (time < 0 || time >= 24 * 60)
            return false;

    // The script is a chain of tests joined by &&, so the first that fails ends the run. With an
    // interval of 3 the program starts at d = 0, 3, 6; d = -3 also leaves no remainder, hence the
    // separate test for d below 0.
    std::string script;
    if (!task.environment.empty()) {
        script = "export";
        for (const auto& variable : task.environment)
            script += " " + variable.first + "=" + scriptWord(variable.second);
        script += "; ";
    }
    const int localTime = task.hour * 60 + task.minute;
    const bool otherZone =
        !task.daemonTimes.empty() && (task.daemonTimes.size() > 1 || task.daemonTimes[0] != localTime);
    // A single daemon time equal to the local one needs no check, as the line then fires at the
    // right moment only.
    if (otherZone) {
        char time[6];
        std::snprintf(time, sizeof time, "%02d:%02d", task.hour, task.minute);
        script += "[ \"$(/bin/date +%H:%M)\" = " + std::string(time) + " ] && ";
    }
    // Run days: d counts calendar days from day 0 to today's local date
    // (both as midnight UTC of the date, so daylight saving cannot shift
    // them); the program starts when d is a multiple of the interval.
    script += "d=$(( $(/bin/date -u -d \"$(/bin/date +%F)\" +%s) / 86400 - " +
              std::to_string(daysFromCivil(task.year, task.month, task.day)) +
              " )) && [ $d -ge 0 ] && [ $((d % " + std::to_string(task.interval) + ")) -eq 0 ]";
    // The wait comes after the date test, so a run fired at 23:59 is judged by the day it fired
    // on, even if the seconds lead past midnight.
    if (task.second > 0)
        script += " && /bin/sleep " + std::to_string(task.second);
    // The arguments stay one word, so an empty text still reaches the program as an empty
    // argument.
    script += " && exec " + scriptWord(task.program) + " " + scriptWord(task.arguments);

    std::string command;
    // Single quotes can enclose the script because scriptWord writes any "'" as \047. Each "%"
    // gets its backslash here, once for the whole command: +%H becomes +\%H.
    for (const char c : "/bin/sh -c '" + script + "'") {
        if (c == '%')
            command += '\\';
        command += c;
    }
    command += kCrontabMarker + task.name;
    // The length includes the added backslashes, the marker and the name.
    if (command.size() > kMaxCronCommand || command.find("\\\\") != std::string::npos)
        return false;

    // Cron fires at every pairing of the listed hours and minutes. Times 570 and 600 (09:30 and
    // 10:00) give "0,30 9,10", which also fires at 09:00 and 10:30; the script's check of the
    // local time stops the surplus runs.
    std::set<int> hours, minutes;
    for (const int time : otherZone ? task.daemonTimes : std::vector<int>{localTime}) {
        hours.insert(time / 60);
        minutes.insert(time % 60);
    }
    line = joined(minutes) + " " + joined(hours) + " * * * " + command;
    return true;
}

std::vector<std::string> cronTaskNames(const std::string& table) {
    std::vector<std::string> names;
    std::string name;
    for (const std::string& line : splitLines(table))
        if (taskNameOf(line, name))
            names.push_back(name);
    return names;
}

std::string removeCronTask(const std::string& table, const std::string& name, bool& removed) {
    removed = false;
    std::string kept;
    std::string lineName;
    // Every line of that name goes, not just the first.
    for (const std::string& line : splitLines(table)) {
        if (taskNameOf(line, lineName) && lineName == name)
            removed = true;
        else
            kept += line;
    }
    return kept;
}

namespace {

/// Reads the word `scriptWord` wrote at `at` of a script; false when none is there.
bool readScriptWord(const std::string& script, std::string::size_type at, std::string& word) {
    // A plain word cannot be mistaken for this form, since scriptWord never leaves a "$" or a
    // double quote in one. `at` must not lie beyond the script's end, or compare throws.
    const std::string escaped = "\"$(printf \"";
    word.clear();
    if (script.compare(at, escaped.size(), escaped) == 0) {
        const std::string::size_type start = at + escaped.size();
        const std::string::size_type end = script.find('"', start);
        if (end == std::string::npos || script.compare(end, 3, "\")\"") != 0)
            return false;
        for (std::string::size_type i = start; i < end; ++i) {
            if (script[i] != '\\') {
                word += script[i];
                continue;
            }
            // All three digits must stand before the closing quote.
            if (i + 3 >= end)
                return false;
            int value = 0;
            for (int digit = 1; digit <= 3; ++digit) {
                const char c = script[i + digit];
                if (c < '0' || c > '7')
                    return false;
                value = value * 8 + (c - '0');
            }
            word += static_cast<char>(value);
            i += 3;
        }
        return true;
    }
    if (at >= script.size() || script[at] != '"')
        return false;
    const std::string::size_type end = script.find('"', at + 1);
    if (end == std::string::npos)
        return false;
    word = script.substr(at + 1, end - at - 1);
    return true;
}

} // namespace

bool cronTaskProgram(const std::string& table, const std::string& name, std::string& program, bool& found) {
    found = false;
    std::string lineName;
    for (const std::string& line : splitLines(table)) {
        if (!taskNameOf(line, lineName) || lineName != name)
            continue;
        // The first line of that name decides; later ones are not looked at.
        found = true;
        // The command as cron hands it to the shell: "\%" is a "%".
        std::string command;
        for (std::string::size_type i = 0; i < line.size(); ++i) {
            // Only a backslash before "%" is dropped; those of the octal escapes stay for
            // readScriptWord.
            if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '%')
                continue;
            command += line[i];
        }
        const std::string exec = " && exec ";
        const std::string::size_type at = command.rfind(exec);
        return at != std::string::npos && readScriptWord(command, at + exec.size(), program) &&
               !program.empty();
    }
    return false;
}

std::string appendCronLine(const std::string& table, const std::string& line) {
    std::string result = table;
    // Without this, a last line lacking its line feed would run together with the new one.
    if (!result.empty() && result.back() != '\n')
        result += '\n';
    return result + line + "\n";
}
