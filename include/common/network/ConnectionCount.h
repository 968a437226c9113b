#ifndef QAX_COMMON_NETWORK_CONNECTIONCOUNT_H
#define QAX_COMMON_NETWORK_CONNECTIONCOUNT_H

#include <cstdint>
#include <mutex>
#include <unordered_map>

// The live connections of a listener, in total and per remote address, each
// against its cap. The listener counts a connection in when it accepts it and
// the connection counts itself out when it is deleted, which may be after the
// listener is gone: both hold it shared. Any thread.
class ConnectionCount
{
public:
    // A cap of 0 is no cap.
    ConnectionCount(uint32_t maxTotal, uint32_t maxPerAddress);
    ConnectionCount(const ConnectionCount&) = delete;
    ConnectionCount& operator=(const ConnectionCount&) = delete;

    enum Result { Counted, TotalFull, AddressFull };
    // Counts a connection from ip (IPv4, network order) in, unless that would
    // pass a cap: then nothing is counted and the result names the cap.
    Result Add(uint32_t ip);
    // Counts one connection from ip out.
    void Remove(uint32_t ip);

    uint32_t total() const;
    uint32_t of(uint32_t ip) const;
    uint32_t maxTotal() const { return mMaxTotal; }
    uint32_t maxPerAddress() const { return mMaxPerAddress; }

private:
    const uint32_t mMaxTotal;
    const uint32_t mMaxPerAddress;
    mutable std::mutex mMutex;
    uint32_t mTotal;
    // Only addresses with connections have an entry.
    std::unordered_map<uint32_t, uint32_t> mPerAddress;
};

#endif
