/*
 * Builds the JSON request texts for a unit and turns the clock value in its reply into something
 * to show. The reply is searched as plain text, not parsed as JSON. The seconds unitTimeInReply
 * returns are in the form localTimeText takes, and both return nothing on failure, so a caller
 * must test each result.
 */
#include "unit/unit_ops.h"

#include <cctype>
#include <climits>
#include <ctime>

#include "base/local_time.h"
#include "unit/unit_texts.h"

const char* const kRtcText = "json={\"cmd\":\"sys2hwclock\"}";
const char* const kNtpListText = "json={\"cmd\":\"ntplist\"}";

namespace {

std::string twoDigits(unsigned long long v) {
    return (v < 10 ? "0" : "") + std::to_string(v);
}

} // namespace

std::string setTimeText(long long seconds) {
    return "json={\"cmd\":\"setSysTime\",\"time\":" + std::to_string(seconds) + "}";
}

// noSystime is reset on entry, so true means the word is missing and false with no result means
// its value was unreadable.
std::optional<long long> unitTimeInReply(const std::string& reply, bool& noSystime) {
    noSystime = false;
    const size_t word = reply.find("systime");
    if (word == std::string::npos) {
        noSystime = true;
        return std::nullopt;
    }
    const size_t colon = reply.find(':', word);
    if (colon == std::string::npos)
        return std::nullopt;
    const size_t start = colon + 1;
    // The brace bounds the number; without one, the scan may run to the reply's end.
    const size_t close = reply.find('}', start);
    const size_t end = close == std::string::npos ? reply.size() : close;

    size_t i = start;
    while (i < end && std::isspace(static_cast<unsigned char>(reply[i])))
        ++i;
    bool negative = false;
    if (i < end && (reply[i] == '+' || reply[i] == '-'))
        negative = reply[i++] == '-';
    unsigned long long value = 0;
    size_t digits = 0;
    for (; i < end && reply[i] >= '0' && reply[i] <= '9'; ++i, ++digits) {
        const unsigned d = static_cast<unsigned>(reply[i] - '0');
        // Tested before multiplying, so value never passes LLONG_MAX: after 922337203685477580 a 7
        // still fits, an 8 is rejected.
        if (value > (static_cast<unsigned long long>(LLONG_MAX) - d) / 10)
            return std::nullopt;
        value = value * 10 + d;
    }
    if (digits == 0)
        return std::nullopt;
    // "-0" still passes as 0.
    if (negative && value != 0)
        return std::nullopt; // an instant before 1970 has no local-time text here
    return static_cast<long long>(value);
}

std::optional<std::string> localTimeText(long long seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    // A time_t narrower than 64 bits would change the value; the round trip detects that.
    if (static_cast<long long>(t) != seconds)
        return std::nullopt;
    std::tm local{};
    if (!toLocalTime(t, local))
        return std::nullopt;
    char buffer[80];
    const size_t n = std::strftime(buffer, sizeof buffer, "%d/%m/%y %H:%M:%S", &local);
    if (n == 0)
        return std::nullopt;
    return std::string(buffer, n);
}

std::string formatTimeDiff(long long seconds) {
    std::string out;
    unsigned long long d = static_cast<unsigned long long>(seconds);
    if (seconds < 0) {
        out += "-";
        // Unsigned negation gives the magnitude even for LLONG_MIN, where -seconds would overflow.
        d = 0ULL - d;
    }
    // For -93784, d is 93784: 1 day, then 02:03:04 after the minus sign.
    const unsigned long long days = d / 86400;
    const unsigned long long hours = d % 86400 / 3600;
    const unsigned long long minutes = d % 3600 / 60;
    const unsigned long long secs = d % 60;
    if (days != 0)
        out += std::to_string(days) + unitText(UnitText::Days);
    out += twoDigits(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(secs);
    return out;
}
