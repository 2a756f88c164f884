#pragma once

// A CSV reader that is not the program's own, for the files it writes:
// Python's csv module (POSIX, python3).

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

/// The records of the CSV file at `path` as Python's csv module reads them
/// (UTF-8 with its byte-order mark, ';' between fields, strict: a quote out
/// of place fails the test): each record's fields.
inline std::vector<std::vector<std::string>> readByPythonCsv(const std::string& path) {
    std::string quoted = "'";
    for (const char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    // Fields end with 0x1f, records with 0x1e.
    const std::string command = "python3 -c 'import csv,sys\n"
                                "with open(sys.argv[1], encoding=\"utf-8-sig\", newline=\"\") as f:\n"
                                "    for row in csv.reader(f, delimiter=\";\", strict=True):\n"
                                "        sys.stdout.buffer.write(\"\".join(field + \"\\x1f\" for field in "
                                "row).encode() + b\"\\x1e\")' " +
                                quoted + "'";
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        EXPECT_EQ(::pclose(pipe), 0) << command;
    } else {
        ADD_FAILURE() << "cannot start " << command;
    }
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> fields;
    std::string field;
    for (const char c : out) {
        if (c == '\x1f') {
            fields.push_back(field);
            field.clear();
        } else if (c == '\x1e') {
            records.push_back(fields);
            fields.clear();
        } else {
            field += c;
        }
    }
    return records;
}
