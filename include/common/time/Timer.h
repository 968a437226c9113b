#ifndef QAX_COMMON_TIME_TIMER_H
#define QAX_COMMON_TIME_TIMER_H

#include <cstdint>
#include <string>

// Process-wide millisecond clock, advanced once per main-loop pass.
int32_t UpdateMSClock();
int32_t GetMSClock();
uint32_t GetMSClockSeconds();

// Polled timer against the millisecond clock; 32-bit arithmetic survives the wrap.
class Timer
{
public:
    explicit Timer(int32_t duration = 0, bool accurate = false);
    Timer(int32_t start, int32_t duration, bool accurate);

    bool Check(bool reset = true);
    void Start(int32_t duration = 0, bool setResetDuration = true);
    void StartIfStopped(int32_t duration = 0);
    void Disable() { mEnabled = false; }
    void Enable() { mEnabled = true; }
    bool Enabled() const { return mEnabled; }
    int32_t GetTimeLeft() const;
    void SetResetDuration(int32_t duration, bool enableIfDisabled = false);
    void FireNow();

    int32_t GetDuration() const { return mDuration; }
    int32_t GetResetDuration() const { return mResetDuration; }
    int32_t GetStart() const { return mStart; }

private:
    int32_t mStart;
    int32_t mDuration;
    bool mEnabled;
    int32_t mResetDuration;
    bool mAccurate;
};

// Checks a timer through a pointer; a null timer counts as fired.
bool CheckTimer(Timer* timer, bool reset = true);

// File times: 100 ns units since 1 January 1601 UTC.
uint64_t GetFileTimeNow();
uint64_t UnixToFileTime(int64_t seconds, uint32_t nanoseconds);
void FileTimeToUnix(uint64_t fileTime, int64_t& seconds, uint32_t& nanoseconds);
std::string FileTimeToString(uint64_t fileTime);

// Test hooks: set the millisecond clock to a given value; fix the file time to a
// value (0: the wall clock again).
void SetMSClockForTesting(int32_t now);
void SetFileTimeForTesting(uint64_t now);

#endif
