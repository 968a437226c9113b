#include "qax-common/network/QAXTCPServer.h"

#include <arpa/inet.h>
#include <cstdio>

#include "common/log/LogNew.h"
#include "common/platform/Platform.h"

namespace {
const uint32_t kRefusalLogInterval = 1000;
}  // namespace

QAXTCPServer::QAXTCPServer()
    : mCount(std::make_shared<ConnectionCount>(0, 0)),
      mSendQueueLimit(0),
      mUnloggedRefusals(0),
      mLastRefusalLog(0),
      mRefusalLogged(false)
{
}

QAXTCPServer::~QAXTCPServer()
{
    // The accept thread calls CreateNewConnection; it goes first.
    Close();
    WaitForThread();
}

void QAXTCPServer::SetConnectionCaps(uint32_t maxTotal, uint32_t maxPerAddress)
{
    mCount = std::make_shared<ConnectionCount>(maxTotal, maxPerAddress);
}

void QAXTCPServer::CreateNewConnection(Socket* sock, uint32_t rIP, uint16_t rPort)
{
    const ConnectionCount::Result counted = mCount->Add(rIP);
    if (counted != ConnectionCount::Counted) {
        delete sock;
        _LogRefusal(rIP, rPort, counted);
        return;
    }
    QAXTCPConnection* connection = new QAXTCPConnection(sock, rIP, rPort);
    connection->HoldCount(mCount);
    connection->SetSendQueueLimit(mSendQueueLimit);
    // A connection whose thread does not start is closed already (and logged).
    if (!connection->Start()) {
        delete connection;
        return;
    }
    AddConnection(connection);
}

void QAXTCPServer::_LogRefusal(uint32_t rIP, uint16_t rPort, ConnectionCount::Result why)
{
    const uint32_t now = Platform::GetTickCount();
    if (mRefusalLogged && now - mLastRefusalLog < kRefusalLogInterval) {
        ++mUnloggedRefusals;
        return;
    }
    in_addr addr;
    addr.s_addr = rIP;
    char ip[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &addr, ip, sizeof(ip));
    char more[64] = "";
    if (mUnloggedRefusals != 0)
        std::snprintf(more, sizeof(more), " (and %u more since the last line)", mUnloggedRefusals);
    if (why == ConnectionCount::TotalFull)
        sLog.Warning("Network", "Refused a connection from %s:%u: %u connections are open, the most allowed%s.", ip,
                     static_cast<unsigned>(rPort), mCount->maxTotal(), more);
    else
        sLog.Warning("Network", "Refused a connection from %s:%u: %u connections from that address are open, the most allowed%s.",
                     ip, static_cast<unsigned>(rPort), mCount->maxPerAddress(), more);
    mUnloggedRefusals = 0;
    mLastRefusalLog = now;
    mRefusalLogged = true;
}
