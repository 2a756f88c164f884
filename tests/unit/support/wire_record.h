#pragma once

// Records of what a run did, byte for byte, for comparison with the record
// of an earlier version of the program (files in tests/unit/golden and
// tests/app/golden). What varies from run to run (the units' loopback
// addresses and ports, session cookies, optionally the set time) is replaced
// by placeholders; everything else stays as it was sent or written.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/support/sim_unit.h"

namespace record {

/// `text` with every byte visible: a line feed shows as "\n" and ends the
/// line, a backslash as "\\", other control bytes as "\r", "\0" or "\xNN";
/// printable ASCII and UTF-8 stand as they are.
inline std::string shown(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '\n')
            out += "\\n\n";
        else if (ch == '\\')
            out += "\\\\";
        else if (ch == '\r')
            out += "\\r";
        else if (ch == '\0')
            out += "\\0";
        else if (c < 0x20 || c == 0x7f)
            out += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
        else
            out += ch;
    }
    if (!out.empty() && out.back() != '\n')
        out += "\\\n"; // a text that does not end with a line feed
    return out;
}

/// Replaces what varies between runs of the same units.
class Normaliser {
public:
    /// Each unit's address text becomes "<unit N>" (N from 1).
    explicit Normaliser(const sim::SimUnits& units) {
        for (int unit = 0; unit < units.size(); ++unit)
            addresses_.emplace_back(units.ip(unit), "<unit " + std::to_string(unit + 1) + ">");
        // The longest first: no address is then replaced inside a longer one.
        std::sort(addresses_.begin(), addresses_.end(),
                  [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    }

    /// Also replaces the digits of the time a set-time request carries.
    void hideSetTime() { hideSetTime_ = true; }

    std::string operator()(std::string text) {
        for (const auto& [address, name] : addresses_)
            for (size_t at = 0; (at = text.find(address, at)) != std::string::npos; at += name.size())
                text.replace(at, address.size(), name);
        // Session cookies: numbered in the order they first appear.
        const std::string cookie = "session=";
        for (size_t at = 0; (at = text.find(cookie, at)) != std::string::npos;) {
            at += cookie.size();
            const size_t end = text.find_first_of(";\r\n", at);
            const std::string id = text.substr(at, end - at);
            const std::string number =
                "#" + std::to_string(sessions_.emplace(id, sessions_.size() + 1).first->second);
            text.replace(at, id.size(), number);
            at += number.size();
        }
        if (hideSetTime_) {
            const std::string time = "%22time%22%3A";
            for (size_t at = 0; (at = text.find(time, at)) != std::string::npos;) {
                at += time.size();
                const size_t end = text.find_first_not_of("0123456789", at);
                text.replace(at, end - at, std::string(end - at, 'T'));
            }
        }
        return text;
    }

private:
    std::vector<std::pair<std::string, std::string>> addresses_;
    std::map<std::string, size_t> sessions_;
    bool hideSetTime_ = false;
};

/// Every request each unit received, in order, normalised and shown.
inline std::string wire(const sim::SimUnits& units, Normaliser& normalise) {
    std::string out;
    for (int unit = 0; unit < units.size(); ++unit) {
        out += "-- requests of unit " + std::to_string(unit + 1) + "\n";
        for (const sim::Request& request : units.requests(unit))
            out += shown(normalise(request.raw)) + "--\n";
    }
    return out;
}

/// Compares `actual` with the file `folder`/`name`. With CALDRIS_UPDATE_GOLDEN=1
/// in the environment the file is written instead (to record a deliberate change).
inline void expectSameAsRecorded(const std::string& folder, const std::string& name,
                                 const std::string& actual) {
    const std::string path = folder + "/" + name;
    const char* update = std::getenv("CALDRIS_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << path << " is missing; CALDRIS_UPDATE_GOLDEN=1 writes it";
    std::stringstream recorded;
    recorded << file.rdbuf();
    EXPECT_EQ(actual, recorded.str()) << "differs from " << path;
}

} // namespace record
