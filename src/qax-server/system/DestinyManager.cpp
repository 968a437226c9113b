#include "system/DestinyManager.h"

#include "common/time/Timer.h"

namespace {

const int32_t kTickPeriodMs = 1000;

Timer& TheTick()
{
    static Timer tick(kTickPeriodMs, true);
    return tick;
}

uint32_t gStamp = 0;

}  // namespace

bool DestinyManager::IsTickDue() { return TheTick().Check(false); }

bool DestinyManager::AdvanceTick()
{
    if (!TheTick().Check(true))
        return false;
    ++gStamp;
    return true;
}

uint32_t DestinyManager::GetStamp() { return gStamp; }
