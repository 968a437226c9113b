#ifndef QAX_QAXSERVER_SYSTEM_DESTINYMANAGER_H
#define QAX_QAXSERVER_SYSTEM_DESTINYMANAGER_H

#include <cstdint>

// The movement engine of entities in space. What stands so far is the global
// destiny tick: one accurate 1000 ms timer, made on first use, that every
// booted solar system shares, and the stamp it advances. Every destiny update
// carries the stamp of its tick. Main thread.
class DestinyManager
{
public:
    // The tick has come (the timer is not restarted).
    static bool IsTickDue();
    // Tests the tick with restart; when it fired the stamp grows by one.
    static bool AdvanceTick();
    static uint32_t GetStamp();
};

#endif
