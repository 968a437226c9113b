#ifndef QAX_QAXSERVER_CORE_DESTINYTICK_H
#define QAX_QAXSERVER_CORE_DESTINYTICK_H

#include <cstdint>

// The global destiny tick: one accurate 1000 ms timer, made on first use, that
// every booted solar system shares, and the stamp it advances. Every destiny
// update carries the stamp of its tick. The entity list advances it once per
// main-loop pass. Main thread.
class DestinyTick
{
public:
    // The stamp before the first tick.
    static const uint32_t kFirstStamp = 40000;

    // The tick has come (the timer is not restarted).
    static bool IsDue();
    // Tests the tick with restart; when it fired the stamp grows by one.
    static bool Advance();
    static uint32_t GetStamp();
    // One tick at once, whatever the timer says: tests step the movement with it.
    static void StepForTesting();
};

#endif
