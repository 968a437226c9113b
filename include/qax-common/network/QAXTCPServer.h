#ifndef QAX_QAXCOMMON_NETWORK_QAXTCPSERVER_H
#define QAX_QAXCOMMON_NETWORK_QAXTCPSERVER_H

#include "common/network/TCPServer.h"
#include "qax-common/network/QAXTCPConnection.h"

// The game-port listener: every accepted socket becomes a started
// QAXTCPConnection queued for the main loop (PopConnection).
class QAXTCPServer : public TCPServer<QAXTCPConnection>
{
public:
    QAXTCPServer() = default;
    ~QAXTCPServer() override;

protected:
    void CreateNewConnection(Socket* sock, uint32_t rIP, uint16_t rPort) override;
};

#endif
