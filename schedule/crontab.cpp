#include "schedule/crontab.h"

#include <cstdio>

const char* const kCrontabMarker = " # caldrissync-task=";

namespace {

bool hasLineBreakOrNul(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

/// Task names are written into the table as they stand: plain printable
/// ASCII without the characters cron or the shell would treat specially.
bool plainName(const std::string& name) {
    if (name.empty())
        return false;
    for (const char c : name)
        if (c < 0x20 || c > 0x7e || c == '%' || c == '\\')
            return false;
    return true;
}

/// The lines of a table, each with its line feed (the last one may lack it).
std::vector<std::string> splitLines(const std::string& table) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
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
    const std::string::size_type first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#')
        return false;
    const std::string::size_type marker = line.rfind(kCrontabMarker);
    if (marker == std::string::npos)
        return false;
    name = line.substr(marker + std::char_traits<char>::length(kCrontabMarker));
    return true;
}

bool validDate(int year, int month, int day) {
    static const int lengths[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return year >= 1970 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= lengths[month - 1];
}

} // namespace

std::string shellWord(const std::string& text) {
    // Single quotes keep every character but the quote itself, which is
    // written as '\''. A "%" is written as "%" between the quotes, so that
    // no backslash ever stands right before it: cron would take such a pair
    // for its own escape.
    std::string word = "'";
    for (const char c : text) {
        if (c == '\'')
            word += "'\\''";
        else if (c == '%')
            word += "'\"%\"'";
        else
            word += c;
    }
    return word + "'";
}

std::string cronEscape(const std::string& shellText) {
    std::string escaped;
    for (const char c : shellText) {
        if (c == '%')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

long daysFromCivil(int year, int month, int day) {
    // Days since 1970-01-01 in the proleptic Gregorian calendar.
    year -= month <= 2;
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long yearOfEra = year - era * 400;
    const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool cronLine(const CronTask& task, std::string& line) {
    if (!plainName(task.name) || !validDate(task.year, task.month, task.day) || task.hour < 0 ||
        task.hour > 23 || task.minute < 0 || task.minute > 59 || task.second < 0 || task.second > 59 ||
        task.interval < 1 || task.program.empty())
        return false;
    for (const std::string* text : {&task.program, &task.arguments, &task.display, &task.xauthority})
        if (hasLineBreakOrNul(*text))
            return false;

    // Run days: d counts calendar days from day 0 to today's local date
    // (both as midnight UTC of the date, so daylight saving cannot shift
    // them); the program starts when d is a multiple of the interval.
    std::string command = "d=$(( $(date -u -d \"$(date +%F)\" +%s) / 86400 - " +
                          std::to_string(daysFromCivil(task.year, task.month, task.day)) +
                          " )); [ $d -ge 0 ] && [ $((d % " + std::to_string(task.interval) + ")) -eq 0 ]";
    if (task.second > 0)
        command += " && sleep " + std::to_string(task.second);
    command += " && ";
    if (!task.display.empty())
        command += "DISPLAY=" + shellWord(task.display) + " ";
    if (!task.xauthority.empty())
        command += "XAUTHORITY=" + shellWord(task.xauthority) + " ";
    command += shellWord(task.program) + " " + shellWord(task.arguments) + kCrontabMarker + task.name;
    command = cronEscape(command);
    if (command.size() > kMaxCronCommand)
        return false;

    line = std::to_string(task.minute) + " " + std::to_string(task.hour) + " * * * " + command;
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
    for (const std::string& line : splitLines(table)) {
        if (taskNameOf(line, lineName) && lineName == name)
            removed = true;
        else
            kept += line;
    }
    return kept;
}

std::string appendCronLine(const std::string& table, const std::string& line) {
    std::string result = table;
    if (!result.empty() && result.back() != '\n')
        result += '\n';
    return result + line + "\n";
}
