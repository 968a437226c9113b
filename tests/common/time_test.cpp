/*
 * Checks timers, file times and assorted helpers. The timer tests set the millisecond clock by
 * hand, so they need no waiting and can probe the exact boundary. That clock outlives a single
 * test, so each one sets it before building a timer.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "common/time/Timer.h"
#include "common/utils/Misc.h"

namespace {

TEST(Timer, FiresAfterDurationWithPhase)
{
    for (bool accurate : {true, false}) {
        SetMSClockForTesting(0);
        Timer t(1000, accurate);
        // Exactly at the duration no time is left, yet the timer fires only once more than the
        // duration has passed.
        SetMSClockForTesting(1000);
        EXPECT_FALSE(t.Check());
        EXPECT_EQ(0, t.GetTimeLeft());
        SetMSClockForTesting(1001);
        EXPECT_TRUE(t.Check());
        // The accurate timer moves its start by one duration, 0 + 1000; the other restarts from
        // the current time, 1001.
        EXPECT_EQ(accurate ? 1000 : 1001, t.GetStart());
    }
}

TEST(Timer, AccurateTimerCatchesUpOnePeriodPerCheck)
{
    SetMSClockForTesting(0);
    Timer t(1000, true);
    SetMSClockForTesting(3500);
    int fired = 0;
    // The start moves from 0 to 1000, 2000 and 3000; the 500 ms then left are too few for a fourth
    // firing.
    while (t.Check())
        ++fired;
    EXPECT_EQ(3, fired);
}

TEST(Timer, DisabledExpiredAndRestarted)
{
    SetMSClockForTesting(0);
    // A duration of 0 switches the timer off, which shows as -1 time left.
    Timer off(0);
    EXPECT_FALSE(off.Check());
    EXPECT_EQ(-1, off.GetTimeLeft());

    Timer t(100);
    SetMSClockForTesting(200);
    // Passing false leaves the timer expired, so it answers true until it is started again.
    EXPECT_TRUE(t.Check(false));
    EXPECT_TRUE(t.Check(false));
    t.Start();
    EXPECT_FALSE(t.Check(false));
    EXPECT_EQ(100, t.GetTimeLeft());

    // The 50 holds for one period, as false keeps the reset duration at 100. Started at 200, it
    // fires at 251 and goes back to 100.
    t.Start(50, false);
    EXPECT_EQ(50, t.GetDuration());
    EXPECT_EQ(100, t.GetResetDuration());
    SetMSClockForTesting(251);
    EXPECT_TRUE(t.Check());
    EXPECT_EQ(100, t.GetDuration());

    t.FireNow();
    EXPECT_TRUE(t.Check());
    EXPECT_TRUE(CheckTimer(nullptr));
}

TEST(Timer, SurvivesClockWrap)
{
    SetMSClockForTesting(0x7FFFFF00);
    Timer t(0x200);
    // Negative as a signed value, but only 0x150 after the start, below the duration of 0x200. The
    // next value is 0x201 after it.
    SetMSClockForTesting(static_cast<int32_t>(0x80000050u));
    EXPECT_FALSE(t.Check());
    SetMSClockForTesting(static_cast<int32_t>(0x80000101u));
    EXPECT_TRUE(t.Check());
}

TEST(FileTime, ConversionsRoundTrip)
{
    EXPECT_EQ(116444736000000000ULL, UnixToFileTime(0, 0));
    int64_t s;
    uint32_t ns;
    // File times count steps of 100 ns, so the nanoseconds are a multiple of 100 and survive the
    // round trip.
    FileTimeToUnix(UnixToFileTime(1300000000, 123456700), s, ns);
    EXPECT_EQ(1300000000, s);
    EXPECT_EQ(123456700u, ns);
    EXPECT_GT(GetFileTimeNow(), UnixToFileTime(1700000000, 0));
    EXPECT_EQ(19u, FileTimeToString(UnixToFileTime(1300000000, 0)).size());
}

TEST(Misc, NextPowerOfTwo)
{
    // Above 2^63 the next power no longer fits 64 bits, and the answer is 0.
    const struct { uint64_t in, out; } cases[] = {
        {0, 0}, {1, 1}, {2, 2}, {3, 4}, {256, 256}, {257, 512}, {(1ULL << 63) + 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, NextPowerOfTwo(c.in)) << c.in;
}

TEST(Misc, Crc16IsXmodem)
{
    const char* s = "123456789";
    EXPECT_EQ(0x31C3, CalcCRC16(reinterpret_cast<const uint8_t*>(s), 9, 0));
    EXPECT_EQ(0, CalcCRC16(nullptr, 0, 0));
}

TEST(Misc, FormattingLimit)
{
    char* out = nullptr;
    const std::string fit(32768, 'a');
    ASSERT_EQ(32768, qax::asprintf(&out, "%s", fit.c_str()));
    EXPECT_EQ(32768u, std::strlen(out));
    std::free(out);
    out = nullptr;
    const std::string over(32769, 'a');
    // One character over the limit fails as a whole: nothing is cut short, and the pointer stays
    // null, so there is nothing to free.
    EXPECT_EQ(-1, qax::asprintf(&out, "%s", over.c_str()));
    EXPECT_EQ(nullptr, out);
}

TEST(Misc, RandomStaysInRange)
{
    EXPECT_EQ(3.0, RandomReal(3, 3));
    for (int i = 0; i < 5000; ++i) {
        // The bounds are given in reverse on purpose; the result must still lie between them.
        const double r = RandomReal(5, 1);
        ASSERT_GE(r, 1.0);
        ASSERT_LE(r, 5.0);
        const int64_t n = RandomInteger(-3, 3);
        ASSERT_GE(n, -3);
        ASSERT_LE(n, 3);
    }
}

}  // namespace
