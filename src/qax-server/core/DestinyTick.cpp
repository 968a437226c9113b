/*
 * Keeps one 1000 ms timer and a stamp for the whole server: IsDue asks without moving the stamp,
 * and Advance adds one when the timer is due.
 */
#include "qax-server/core/DestinyTick.h"

#include "common/time/Timer.h"

namespace {

const int32_t kTickPeriodMs = 1000;

Timer& TheTick()
{
    static Timer tick(kTickPeriodMs, true);
    return tick;
}

uint32_t gStamp = DestinyTick::kFirstStamp;

}  // namespace

bool DestinyTick::IsDue() { return TheTick().Check(false); }

bool DestinyTick::Advance()
{
    if (!TheTick().Check(true))
        return false;
    ++gStamp;
    return true;
}

uint32_t DestinyTick::GetStamp() { return gStamp; }

void DestinyTick::StepForTesting() { ++gStamp; }
