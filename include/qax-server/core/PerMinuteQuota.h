#ifndef QAX_QAXSERVER_CORE_PERMINUTEQUOTA_H
#define QAX_QAXSERVER_CORE_PERMINUTEQUOTA_H

#include <cstddef>
#include <cstdint>
#include <unordered_map>

// At most perMinute events a minute per key (a character, say), with bursts of up to
// perMinute: each key has that many tokens, one per event, given back at perMinute a
// minute. A key whose tokens are all back is forgotten. Times are milliseconds of the
// process clock (they may wrap). Main thread.
class PerMinuteQuota
{
public:
    // 0: no limit.
    explicit PerMinuteQuota(uint32_t perMinute = 0) : mPerMinute(perMinute) {}
    void SetPerMinute(uint32_t perMinute) { mPerMinute = perMinute; }
    uint32_t perMinute() const { return mPerMinute; }

    // Takes one event of key at now; false (nothing taken) when the key has none left.
    bool Take(uint32_t key, uint32_t now);
    // Keys not forgotten yet.
    size_t size() const { return mBuckets.size(); }

private:
    struct Bucket {
        // Tokens used and not given back yet, in 60000ths.
        uint64_t used;
        uint32_t last;
    };
    // The bucket's tokens given back up to now; true when all are back.
    bool _Refill(Bucket& bucket, uint32_t now) const;

    uint32_t mPerMinute;
    std::unordered_map<uint32_t, Bucket> mBuckets;
    // Takes since the last sweep of forgotten keys.
    uint32_t mSinceSweep = 0;
};

#endif
