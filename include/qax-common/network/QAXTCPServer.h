#ifndef QAX_QAXCOMMON_NETWORK_QAXTCPSERVER_H
#define QAX_QAXCOMMON_NETWORK_QAXTCPSERVER_H

#include <cstdint>
#include <memory>

#include "common/network/ConnectionCount.h"
#include "common/network/TCPServer.h"
#include "qax-common/network/QAXTCPConnection.h"

// The game-port listener: every accepted socket becomes a started
// QAXTCPConnection (sending without delay, TCP_NODELAY) queued for the main loop
// (PopConnection). A connection that would pass the cap of live connections, in total
// or from its address, is closed at once; connections still in their handshake hold at
// most their share of the total, the oldest of them closed to make room (see
// ConnectionCount). Refusals and closes are logged at most once a second.
class QAXTCPServer : public TCPServer<QAXTCPConnection>
{
public:
    QAXTCPServer();
    ~QAXTCPServer() override;

    // Before Open. Caps of 0 are none (the default).
    void SetConnectionCaps(uint32_t maxTotal, uint32_t maxPerAddress, uint32_t maxHandshaking = 0);
    // Before Open: the send queue limit of every connection (0: none, the default).
    void SetSendQueueLimit(uint32_t bytes) { mSendQueueLimit = bytes; }
    // The live connections of this listener.
    const ConnectionCount& count() const { return *mCount; }

protected:
    void CreateNewConnection(Socket* sock, uint32_t rIP, uint16_t rPort) override;

private:
    // A refused connection (why a cap), or one closed to make room (why Counted).
    void _LogRefusal(uint32_t rIP, uint16_t rPort, ConnectionCount::Result why);

    std::shared_ptr<ConnectionCount> mCount;
    uint32_t mSendQueueLimit;
    // Refusals not logged yet, and when the last line was written.
    uint32_t mUnloggedRefusals;
    uint32_t mLastRefusalLog;
    bool mRefusalLogged;
};

#endif
