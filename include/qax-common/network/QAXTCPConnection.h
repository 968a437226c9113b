#ifndef QAX_QAXCOMMON_NETWORK_QAXTCPCONNECTION_H
#define QAX_QAXCOMMON_NETWORK_QAXTCPCONNECTION_H

#include <cstdint>

#include "common/network/PacketFramer.h"
#include "common/network/TCPConnection.h"
#include "common/threading/Mutex.h"
#include "common/time/Timer.h"

class PyRep;

// The game-port connection: one marshalled value tree per frame. The worker
// thread cuts the received bytes into frames; the main thread turns value
// trees into frames (QueueRep) and frames back into value trees (PopRep).
//
// Locks: the worker takes the framer mutex under the connection's state
// mutex; the main thread takes it alone and never while sending.
class QAXTCPConnection : public TCPConnection
{
public:
    // Longest frame sent, length field included, and longest body received.
    static const uint32_t kPacketLimit = 0xA00000;
    // Marshalled streams at least this long are deflated.
    static const uint32_t kDeflationThreshold = 8192;
    // A peer that sends nothing for longer than this is dropped.
    static const int32_t kReceiveTimeout = 600000;

    // Not connected.
    QAXTCPConnection();
    // An accepted socket; Start() begins the worker thread.
    QAXTCPConnection(Socket* sock, uint32_t rIP, uint16_t rPort);
    ~QAXTCPConnection() override;

    // Frames rep and queues it for sending; rep stays the caller's. Main thread.
    void QueueRep(const PyRep* rep);
    // The next received value tree (the caller owns it), or null when no frame
    // waits or the frame does not inflate and unmarshal. Main thread.
    PyRep* PopRep();

protected:
    bool ProcessReceivedData(char* errbuf) override;
    bool RecvData(char* errbuf) override;
    void ClearBuffers() override;

private:
    // Restarted by every received chunk; tested on the worker thread only.
    Timer mTimeoutTimer;
    Mutex mMutexFramer;
    // Refuses frames longer than kPacketLimit as they arrive.
    PacketFramer mPacketFramer;
};

#endif
