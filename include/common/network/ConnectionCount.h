#ifndef QAX_COMMON_NETWORK_CONNECTIONCOUNT_H
#define QAX_COMMON_NETWORK_CONNECTIONCOUNT_H

#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>

class TCPConnection;

// The live connections of a listener, in total and per remote address, each against its
// cap, and those still in their handshake against a share of the total. The listener
// counts a connection in when it accepts it; the connection says when its handshake is
// done and counts itself out when it is deleted, which may be after the listener is
// gone: both hold it shared. Any thread.
//
// With a share, connections in their handshake never keep a prompt one out: when they
// hold their whole share, or every place is taken and some of them hold places, the
// oldest of them is counted out and closed (TCPConnection::Disconnect) to make room for
// the new one.
class ConnectionCount
{
public:
    // A cap of 0 is no cap; without a share (0) nothing is closed to make room.
    ConnectionCount(uint32_t maxTotal, uint32_t maxPerAddress, uint32_t maxHandshaking = 0);
    ConnectionCount(const ConnectionCount&) = delete;
    ConnectionCount& operator=(const ConnectionCount&) = delete;

    enum Result { Counted, TotalFull, AddressFull };
    // Counts connection, from ip (IPv4, network order), in as one in its handshake, unless
    // that would pass a cap: then nothing is counted and the result names the cap. The
    // connection closed to make room, if any, goes to evicted (its address to evictedIP).
    Result Add(TCPConnection* connection, uint32_t ip, TCPConnection** evicted = nullptr, uint32_t* evictedIP = nullptr);
    // The connection's handshake is done: it no longer counts against the share.
    void HandshakeDone(TCPConnection* connection);
    // Counts the connection out (nothing when it is not counted).
    void Remove(TCPConnection* connection);

    uint32_t total() const;
    uint32_t of(uint32_t ip) const;
    uint32_t handshaking() const;
    uint32_t maxTotal() const { return mMaxTotal; }
    uint32_t maxPerAddress() const { return mMaxPerAddress; }
    uint32_t maxHandshaking() const { return mMaxHandshaking; }

private:
    struct Entry {
        uint32_t ip;
        bool handshaking;
        // In mHandshaking while handshaking.
        std::list<TCPConnection*>::iterator order;
    };
    // Under the mutex.
    void _Remove(std::unordered_map<TCPConnection*, Entry>::iterator it);

    const uint32_t mMaxTotal;
    const uint32_t mMaxPerAddress;
    const uint32_t mMaxHandshaking;
    mutable std::mutex mMutex;
    std::unordered_map<TCPConnection*, Entry> mConnections;
    // Only addresses with connections have an entry.
    std::unordered_map<uint32_t, uint32_t> mPerAddress;
    // Those in their handshake, oldest first.
    std::list<TCPConnection*> mHandshaking;
};

#endif
