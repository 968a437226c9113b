#include "common/network/ConnectionCount.h"

ConnectionCount::ConnectionCount(uint32_t maxTotal, uint32_t maxPerAddress)
    : mMaxTotal(maxTotal), mMaxPerAddress(maxPerAddress), mTotal(0)
{
}

ConnectionCount::Result ConnectionCount::Add(uint32_t ip)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mMaxTotal != 0 && mTotal >= mMaxTotal)
        return TotalFull;
    uint32_t& count = mPerAddress[ip];
    if (mMaxPerAddress != 0 && count >= mMaxPerAddress)
        return AddressFull;
    ++count;
    ++mTotal;
    return Counted;
}

void ConnectionCount::Remove(uint32_t ip)
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mPerAddress.find(ip);
    if (it == mPerAddress.end() || it->second == 0)
        return;
    if (--it->second == 0)
        mPerAddress.erase(it);
    --mTotal;
}

uint32_t ConnectionCount::total() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mTotal;
}

uint32_t ConnectionCount::of(uint32_t ip) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mPerAddress.find(ip);
    return it == mPerAddress.end() ? 0 : it->second;
}
