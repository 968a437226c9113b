/*
 * Provides a millisecond clock, timers that run on it, and conversions to and from file time. The
 * clock moves only when UpdateMSClock is called; timers compare their start with the stored value,
 * so between two updates they see the same moment. File time is separate and comes straight from
 * the wall clock, unless a test has fixed it.
 */
#include "common/time/Timer.h"
#include "common/platform/Platform.h"

#include <atomic>
#include <cstdio>
#include <ctime>

namespace {
int32_t sMSClock = 0;
uint32_t sLastReading = 0;
uint32_t sClockSeconds = 0;
bool sClockStarted = false;

// a - b with 32-bit wrap-around.
inline int32_t Elapsed(int32_t now, int32_t start)
{
    // Right for spans below 2^31 ms, about 24.8 days, even across the wrap: from 2147483647 to
    // -2147483648 is 1.
    return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(start));
}
}  // namespace

int32_t UpdateMSClock()
{
    // Readings come from the monotonic clock so a change of the wall clock
    // never freezes or fires every timer at once.
    const uint32_t ms = Platform::GetTickCount();
    int64_t sec;
    uint32_t nsec;
    Platform::GetWallClock(sec, nsec);
    if (!sClockStarted) {
        sMSClock = 0;
        sClockStarted = true;
    } else {
        // The unsigned difference survives a wrap of the tick count: from 4294967290 to 4 adds 10.
        sMSClock = static_cast<int32_t>(static_cast<uint32_t>(sMSClock) + (ms - sLastReading));
    }
    sLastReading = ms;
    sClockSeconds = static_cast<uint32_t>(sec);
    return sMSClock;
}

int32_t GetMSClock() { return sMSClock; }
uint32_t GetMSClockSeconds() { return sClockSeconds; }
void SetMSClockForTesting(int32_t now) { sMSClock = now; }

Timer::Timer(int32_t duration, bool accurate)
    : mStart(sMSClock), mDuration(duration), mEnabled(duration != 0), mResetDuration(duration), mAccurate(accurate)
{
}

Timer::Timer(int32_t start, int32_t duration, bool accurate)
    : mStart(start), mDuration(duration), mEnabled(duration != 0), mResetDuration(duration), mAccurate(accurate)
{
}

bool Timer::Check(bool reset)
{
    if (!mEnabled)
        return false;
    // The comparison is strict: a timer of 1000 ms fires at 1001 elapsed, not at 1000. Without
    // reset it then stays expired on later checks.
    if (Elapsed(sMSClock, mStart) <= mDuration)
        return false;
    if (reset) {
        // An accurate timer advances by its period, so late checks do not shift the rhythm. With
        // start 0 and period 1000 checked at 1300, the new start is 1000, otherwise 1300. After
        // several missed periods it fires on successive checks until it has caught up.
        mStart = mAccurate ? static_cast<int32_t>(static_cast<uint32_t>(mStart) + static_cast<uint32_t>(mDuration))
                           : sMSClock;
        // Ends a one-off duration that Start set without setResetDuration.
        mDuration = mResetDuration;
    }
    return true;
}

bool CheckTimer(Timer* timer, bool reset)
{
    if (timer == nullptr) {
        std::printf("Null timer during ->Check()!?\n");
        // A missing timer counts as expired, so the caller's action goes ahead.
        return true;
    }
    return timer->Check(reset);
}

void Timer::Start(int32_t duration, bool setResetDuration)
{
    mStart = sMSClock;
    mEnabled = true;
    // Zero restarts the timer with the duration it already has.
    if (duration != 0) {
        mDuration = duration;
        if (setResetDuration)
            mResetDuration = duration;
    }
}

void Timer::StartIfStopped(int32_t duration)
{
    if (!mEnabled) {
        mStart = sMSClock;
        mEnabled = true;
    }
    // A running timer keeps its start, so the new duration counts from there and may already be
    // over.
    if (duration != 0)
        mDuration = mResetDuration = duration;
}

int32_t Timer::GetTimeLeft() const
{
    if (!mEnabled)
        return -1;
    const int32_t elapsed = Elapsed(sMSClock, mStart);
    if (elapsed > mDuration)
        return 0;
    return mDuration - elapsed;
}

void Timer::SetResetDuration(int32_t duration, bool enableIfDisabled)
{
    // The period under way keeps its length; the new one applies from the next reset or FireNow.
    mResetDuration = duration;
    if (!mEnabled && enableIfDisabled)
        mEnabled = true;
}

void Timer::FireNow()
{
    mEnabled = true;
    mDuration = mResetDuration;
    // One millisecond beyond the period satisfies the strict comparison in Check: for 500, the
    // start lies 501 ms back.
    mStart = static_cast<int32_t>(static_cast<uint32_t>(sMSClock) - static_cast<uint32_t>(mResetDuration) - 1u);
}

// Seconds from the file time epoch to the later Unix epoch.
static const uint64_t kEpochDiffSeconds = 11644473600ULL;

uint64_t UnixToFileTime(int64_t seconds, uint32_t nanoseconds)
{
    // File time counts units of 100 ns, so 250 ns adds 2 and the rest is dropped.
    return static_cast<uint64_t>(seconds + static_cast<int64_t>(kEpochDiffSeconds)) * 10000000ULL + nanoseconds / 100;
}

void FileTimeToUnix(uint64_t fileTime, int64_t& seconds, uint32_t& nanoseconds)
{
    const int64_t t = static_cast<int64_t>(fileTime) - static_cast<int64_t>(kEpochDiffSeconds * 10000000ULL);
    seconds = t / 10000000;
    nanoseconds = static_cast<uint32_t>((t % 10000000) * 100);
}

// Non-zero: the file time every reader gets (tests).
static std::atomic<uint64_t> sFileTimeForTesting{0};

void SetFileTimeForTesting(uint64_t now) { sFileTimeForTesting = now; }

uint64_t GetFileTimeNow()
{
    // Read once, so the value tested is also the one returned.
    const uint64_t fixed = sFileTimeForTesting;
    if (fixed != 0)
        return fixed;
    int64_t sec;
    uint32_t nsec;
    Platform::GetWallClock(sec, nsec);
    return UnixToFileTime(sec, nsec);
}

std::string FileTimeToString(uint64_t fileTime)
{
    int64_t sec;
    uint32_t nsec;
    FileTimeToUnix(fileTime, sec, nsec);
    const time_t t = static_cast<time_t>(sec);
    tm lt;
    char buf[256];
    if (localtime_r(&t, &lt) == nullptr || std::strftime(buf, sizeof(buf), "%Y-%m-%d %X", &lt) == 0)
        return std::string();
    return buf;
}
