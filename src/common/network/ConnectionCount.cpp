/*
 * Counts connections in total, per address and in their handshake, and refuses or evicts when a
 * limit is reached; a limit of 0 means none. Add enters a connection at the back of mHandshaking,
 * HandshakeDone takes it off that queue, and Remove drops it altogether. The three containers must
 * agree, so the public methods lock mMutex and _Remove runs with it held.
 */
#include "common/network/ConnectionCount.h"

#include "common/network/TCPConnection.h"

ConnectionCount::ConnectionCount(uint32_t maxTotal, uint32_t maxPerAddress, uint32_t maxHandshaking)
    : mMaxTotal(maxTotal), mMaxPerAddress(maxPerAddress), mMaxHandshaking(maxHandshaking)
{
}

ConnectionCount::Result ConnectionCount::Add(TCPConnection* connection, uint32_t ip, TCPConnection** evicted,
                                             uint32_t* evictedIP)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (evicted != nullptr)
        *evicted = nullptr;
    auto address = mPerAddress.find(ip);
    // Checked first, so an address at its limit cannot push out another's connection.
    if (mMaxPerAddress != 0 && address != mPerAddress.end() && address->second >= mMaxPerAddress)
        return AddressFull;
    const bool shareFull = mMaxHandshaking != 0 && mHandshaking.size() >= mMaxHandshaking;
    const bool totalFull = mMaxTotal != 0 && mConnections.size() >= mMaxTotal;
    // Nobody can be evicted to make room: either no counted connection is still in its handshake,
    // or eviction is off.
    if (totalFull && (mMaxHandshaking == 0 || mHandshaking.empty()))
        return TotalFull;
    if (shareFull || totalFull) {
        // The oldest in its handshake makes room; it is closed while it is still counted,
        // so it is still there (its destructor counts it out, under the mutex).
        TCPConnection* oldest = mHandshaking.front();
        auto it = mConnections.find(oldest);
        if (evicted != nullptr)
            *evicted = oldest;
        if (evictedIP != nullptr)
            *evictedIP = it->second.ip;
        oldest->Disconnect();
        _Remove(it);
    }
    mHandshaking.push_back(connection);
    mConnections[connection] = Entry{ip, true, std::prev(mHandshaking.end())};
    // Looked up afresh, since _Remove may have erased the entry that address points to.
    ++mPerAddress[ip];
    return Counted;
}

void ConnectionCount::HandshakeDone(TCPConnection* connection)
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mConnections.find(connection);
    if (it == mConnections.end() || !it->second.handshaking)
        return;
    mHandshaking.erase(it->second.order);
    it->second.handshaking = false;
}

void ConnectionCount::Remove(TCPConnection* connection)
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mConnections.find(connection);
    // An evicted connection is no longer in the map, so its later Remove does nothing.
    if (it != mConnections.end())
        _Remove(it);
}

void ConnectionCount::_Remove(std::unordered_map<TCPConnection*, Entry>::iterator it)
{
    if (it->second.handshaking)
        mHandshaking.erase(it->second.order);
    auto address = mPerAddress.find(it->second.ip);
    // An address leaves the map with its last connection, so idle addresses do not pile up.
    if (address != mPerAddress.end() && --address->second == 0)
        mPerAddress.erase(address);
    mConnections.erase(it);
}

uint32_t ConnectionCount::total() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return static_cast<uint32_t>(mConnections.size());
}

uint32_t ConnectionCount::of(uint32_t ip) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mPerAddress.find(ip);
    return it == mPerAddress.end() ? 0 : it->second;
}

uint32_t ConnectionCount::handshaking() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return static_cast<uint32_t>(mHandshaking.size());
}
