/*
 * Makes a QAXTCPConnection of each new socket, counts it against the connection caps, and starts
 * it or drops it. The ConnectionCount decides: it can accept the newcomer, refuse it, or accept it
 * and name an older connection that was closed for it. The count is shared with the connections,
 * which take themselves out when destroyed. Refusals and evictions are logged at a limited rate.
 */
#include "qax-common/network/QAXTCPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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
    // Waits until the thread has ended, as it uses members that are about to be destroyed.
    WaitForThread();
}

void QAXTCPServer::SetConnectionCaps(uint32_t maxTotal, uint32_t maxPerAddress, uint32_t maxHandshaking)
{
    // A fresh count starts empty: connections already open stay in the old one and do not weigh
    // against the new caps.
    mCount = std::make_shared<ConnectionCount>(maxTotal, maxPerAddress, maxHandshaking);
}

void QAXTCPServer::CreateNewConnection(Socket* sock, uint32_t rIP, uint16_t rPort)
{
    // Small replies go out at once, not after the peer's delayed acknowledgement of the last.
    const int noDelay = 1;
    sock->SetSockOpt(IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
    QAXTCPConnection* connection = new QAXTCPConnection(sock, rIP, rPort);
    TCPConnection* evicted = nullptr;
    uint32_t evictedIP = 0;
    // Counted before Start, so a refused connection does not get a thread.
    const ConnectionCount::Result counted = mCount->Add(connection, rIP, &evicted, &evictedIP);
    if (counted != ConnectionCount::Counted) {
        // It holds no count yet, so its destructor does not try to leave one that did not take it.
        delete connection;
        _LogRefusal(rIP, rPort, counted);
        return;
    }
    // Here Counted stands for an eviction; that message prints no port, hence the 0.
    if (evicted != nullptr)
        _LogRefusal(evictedIP, 0, ConnectionCount::Counted);
    // From here on deletion also uncounts the connection, which the failed start below relies on.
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
    // Suppose a line is logged at tick 5000: refusals at 5200 and 5900 are only counted, and one
    // at 6000 is logged with "and 2 more". The unsigned difference stays right when the tick
    // counter wraps. mRefusalLogged lets the first refusal through even while the counter is below
    // the interval.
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
    else if (why == ConnectionCount::AddressFull)
        sLog.Warning("Network", "Refused a connection from %s:%u: %u connections from that address are open, the most allowed%s.",
                     ip, static_cast<unsigned>(rPort), mCount->maxPerAddress(), more);
    else
        sLog.Warning("Network", "Closed the oldest connection still in its handshake, from %s, to make room for a new one%s.",
                     ip, more);
    mUnloggedRefusals = 0;
    mLastRefusalLog = now;
    mRefusalLogged = true;
}
