/*
 * Checks that std::cout reaches a log sink only while a StdoutToLog lives.
 */
#include "base/stdout_redirect.h"

#include <gtest/gtest.h>

TEST(StdoutToLog, OnlyTextWrittenInsideTheScopeReachesTheSinkInOrder) {
    StringLogSink sink;
    std::cout << "before\n";
    {
        sink.append("one\n");
        StdoutToLog redirect(sink);
        std::cout << "3" << 4 << "\n";
        // Nothing was flushed before this append, so "34" must already be in the sink.
        sink.append("two\n");
        std::cout << "Task creation failed!\n" << std::flush;
    }
    std::cout << "after\n";
    EXPECT_EQ(sink.text(), "one\n34\ntwo\nTask creation failed!\n");
}
