// The platform's reading on Linux is the kernel's own state of its clock.
#include "unit/reference_clock.h"

#include <sys/timex.h>

#include <gtest/gtest.h>

TEST(ReferenceClockOnLinux, SaysWhatTheKernelSays) {
    struct timex kernel {};
    ASSERT_GE(::adjtimex(&kernel), 0);
    const ReferenceClock clock = readSystemReferenceClock();
    // As timedatectl: synchronised while the maximum error is below 16 s.
    if (kernel.maxerror < 16000000) {
        EXPECT_EQ(clock.sync, ClockSync::synchronised);
        EXPECT_EQ(clock.errorMicroseconds, kernel.esterror);
    } else {
        EXPECT_EQ(clock.sync, ClockSync::notSynchronised);
        EXPECT_NE(kernel.status & STA_UNSYNC, 0) << "the kernel gives up a clock at 16 s of maximum error";
    }
}
