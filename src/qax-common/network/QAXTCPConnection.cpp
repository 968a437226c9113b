#include "qax-common/network/QAXTCPConnection.h"

#include <vector>

#include "common/log/LogNew.h"
#include "qax-common/marshal/QAXMarshal.h"
#include "qax-common/marshal/QAXUnmarshal.h"

QAXTCPConnection::QAXTCPConnection() : mTimeoutTimer(kReceiveTimeout, false)
{
    mPacketFramer.SetLengthLimit(kPacketLimit);
}

QAXTCPConnection::QAXTCPConnection(Socket* sock, uint32_t rIP, uint16_t rPort)
    : TCPConnection(sock, rIP, rPort), mTimeoutTimer(kReceiveTimeout, false)
{
    mPacketFramer.SetLengthLimit(kPacketLimit);
}

QAXTCPConnection::~QAXTCPConnection()
{
    // The worker thread uses the framer; it goes first.
    Disconnect();
    WaitForThread();
}

void QAXTCPConnection::QueueRep(const PyRep* rep)
{
    // Room for the length, patched in once the stream is written.
    Buffer* buf = new Buffer(4, 0);
    if (!MarshalDeflate(rep, *buf, kDeflationThreshold)) {
        sLog.Error("Network", "Failed to marshal new packet.");
    } else if (buf->size() > kPacketLimit) {
        sLog.Error("Network", "Packet length %u exceeds hardcoded packet length limit %lu.", buf->size(),
                   static_cast<unsigned long>(kPacketLimit));
    } else {
        buf->AssignAt<uint32_t>(buf->begin<uint32_t>(), buf->size() - 4);
        Send(&buf);
    }
    delete buf;
}

PyRep* QAXTCPConnection::PopRep()
{
    MutexLock lock(mMutexFramer);
    Buffer* packet = mPacketFramer.PopPacket();
    lock.Unlock();
    if (packet == nullptr)
        return nullptr;
    PyRep* rep = InflateUnmarshal(*packet);
    delete packet;
    return rep;
}

bool QAXTCPConnection::ProcessReceivedData(char* errbuf)
{
    if (errbuf != nullptr)
        errbuf[0] = '\0';
    std::vector<uint32_t> refused;
    MutexLock lock(mMutexFramer);
    mPacketFramer.InputData(*mRecvBuf);
    mPacketFramer.Process(&refused);
    lock.Unlock();
    for (uint32_t length : refused)
        sLog.Error("Network", "Packet length %lu exceeds hardcoded packet length limit %u.",
                   static_cast<unsigned long>(length), kPacketLimit);
    mTimeoutTimer.Start();
    return true;
}

bool QAXTCPConnection::RecvData(char* errbuf)
{
    if (!TCPConnection::RecvData(errbuf))
        return false;
    if (mTimeoutTimer.Check()) {
        SetNetError(errbuf, "QAXTCPConnection::RecvData(): Connection timeout");
        return false;
    }
    return true;
}

void QAXTCPConnection::ClearBuffers()
{
    TCPConnection::ClearBuffers();
    mTimeoutTimer.Start();
    MutexLock lock(mMutexFramer);
    mPacketFramer.ClearBuffers();
}
