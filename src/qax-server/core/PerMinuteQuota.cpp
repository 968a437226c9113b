#include "qax-server/core/PerMinuteQuota.h"

namespace {
// One token, in the units a millisecond gives back per event a minute: no rounding.
const uint64_t kToken = 60000;
// Takes between two sweeps of keys whose tokens are all back.
const uint32_t kSweepEvery = 1024;
}  // namespace

bool PerMinuteQuota::_Refill(Bucket& bucket, uint32_t now) const
{
    const uint64_t elapsed = static_cast<uint32_t>(now - bucket.last);
    // perMinute tokens a minute: elapsed * perMinute / 60000 tokens.
    const uint64_t back = elapsed * mPerMinute;
    bucket.used = back >= bucket.used ? 0 : bucket.used - back;
    bucket.last = now;
    return bucket.used == 0;
}

bool PerMinuteQuota::Take(uint32_t key, uint32_t now)
{
    if (mPerMinute == 0)
        return true;
    if (++mSinceSweep >= kSweepEvery) {
        mSinceSweep = 0;
        for (auto it = mBuckets.begin(); it != mBuckets.end();)
            it = _Refill(it->second, now) ? mBuckets.erase(it) : std::next(it);
    }
    auto it = mBuckets.find(key);
    if (it == mBuckets.end())
        it = mBuckets.emplace(key, Bucket{0, now}).first;
    else
        _Refill(it->second, now);
    if (it->second.used + kToken > static_cast<uint64_t>(mPerMinute) * kToken)
        return false;
    it->second.used += kToken;
    return true;
}
