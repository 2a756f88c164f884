#include "base/file_append.h"

LineMend mendLastLine(long long size, const std::function<size_t(long long, char*, size_t)>& readAt) {
    // Every line ends with a line feed: what follows the last one is a line
    // left unended.
    LineMend mend;
    mend.size = size;
    char buffer[4096];
    long long unended = 0; // where that line starts
    for (long long end = size; end > 0;) {
        const long long at =
            end > static_cast<long long>(sizeof buffer) ? end - static_cast<long long>(sizeof buffer) : 0;
        const size_t count = static_cast<size_t>(end - at);
        if (readAt(at, buffer, count) != count)
            return mend; // unreadable: the file stays as it is
        if (end == size && buffer[count - 1] == '\n')
            return mend;
        if (end == size && buffer[count - 1] == '\r') {
            mend.endLine = true;
            return mend;
        }
        size_t i = count;
        while (i > 0 && buffer[i - 1] != '\n')
            --i;
        if (i > 0) {
            unended = at + static_cast<long long>(i);
            break;
        }
        end = at;
    }
    mend.size = unended;
    return mend;
}
