#include "qax-common/network/QAXTCPConnection.h"

#include <vector>

#include "common/log/LogNew.h"
#include "common/network/Deflate.h"
#include "qax-common/marshal/QAXMarshal.h"
#include "qax-common/marshal/QAXUnmarshal.h"

namespace {
// The longest wait between two receive time-out checks; the process clock
// they read only moves with the main loop.
const int32_t kLongestCheckWait = 60000;
}  // namespace

QAXTCPConnection::QAXTCPConnection() : mTimeoutTimer(kReceiveTimeout, false), mPacketLimit(kPacketLimit), mCountedIP(0), mActivity(false)
{
    mPacketFramer.SetLengthLimit(kPacketLimit);
}

QAXTCPConnection::QAXTCPConnection(Socket* sock, uint32_t rIP, uint16_t rPort)
    : TCPConnection(sock, rIP, rPort), mTimeoutTimer(kReceiveTimeout, false), mPacketLimit(kPacketLimit), mCountedIP(0), mActivity(false)
{
    mPacketFramer.SetLengthLimit(kPacketLimit);
}

QAXTCPConnection::~QAXTCPConnection()
{
    // The worker thread uses the framer; it goes first.
    Disconnect();
    WaitForThread();
    if (mCount)
        mCount->Remove(mCountedIP);
}

void QAXTCPConnection::SetPacketLimit(uint32_t limit)
{
    MutexLock lock(mMutexFramer);
    mPacketLimit = limit;
    mPacketFramer.SetLengthLimit(limit);
}

void QAXTCPConnection::SetActivityHandler(std::function<void()> handler)
{
    MutexLock lock(mMutexFramer);
    mActivityHandler = std::move(handler);
}

void QAXTCPConnection::_NotifyActivity()
{
    if (mActivityHandler && !mActivity.exchange(true))
        mActivityHandler();
}

void QAXTCPConnection::OnClosing()
{
    MutexLock lock(mMutexFramer);
    _NotifyActivity();
}

void QAXTCPConnection::HoldCount(std::shared_ptr<ConnectionCount> count)
{
    mCount = std::move(count);
    mCountedIP = GetRemoteIP();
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
    const bool wasFull = _BacklogFull();
    Buffer* packet = mPacketFramer.PopPacket();
    const bool resume = wasFull && !_BacklogFull();
    const uint32_t limit = mPacketLimit;
    lock.Unlock();
    // The worker stopped reading at the full backlog.
    if (resume)
        Wake();
    if (packet == nullptr)
        return nullptr;
    // Framed while a longer limit held.
    if (packet->size() > limit) {
        sLog.Error("Network", "Packet length %lu exceeds hardcoded packet length limit %u.",
                   static_cast<unsigned long>(packet->size()), limit);
        delete packet;
        return nullptr;
    }
    PyRep* rep = nullptr;
    if (limit < kPacketLimit && IsDeflated(*packet)) {
        // The limit holds for what the frame inflates to as well.
        Buffer inflated;
        if (InflateBuffer(*packet, inflated, limit))
            rep = Unmarshal(inflated);
        else
            sLog.Error("Network", "Packet inflates past the packet length limit %u, or not at all.", limit);
    } else {
        rep = InflateUnmarshal(*packet);
    }
    delete packet;
    return rep;
}

bool QAXTCPConnection::ProcessReceivedData(char* errbuf)
{
    if (errbuf != nullptr)
        errbuf[0] = '\0';
    std::vector<uint32_t> refused;
    MutexLock lock(mMutexFramer);
    const size_t before = mPacketFramer.QueuedCount();
    mPacketFramer.InputData(*mRecvBuf);
    mPacketFramer.Process(&refused);
    if (mPacketFramer.QueuedCount() != before)
        _NotifyActivity();
    const uint32_t limit = mPacketLimit;
    lock.Unlock();
    for (uint32_t length : refused)
        sLog.Error("Network", "Packet length %lu exceeds hardcoded packet length limit %u.",
                   static_cast<unsigned long>(length), limit);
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

bool QAXTCPConnection::_BacklogFull() const
{
    return mPacketFramer.QueuedCount() >= kReceiveBacklogFrames || mPacketFramer.QueuedBytes() >= kReceiveBacklogBytes;
}

size_t QAXTCPConnection::WaitingFrames()
{
    MutexLock lock(mMutexFramer);
    return mPacketFramer.QueuedCount();
}

bool QAXTCPConnection::WantsToReceive()
{
    MutexLock lock(mMutexFramer);
    return !_BacklogFull();
}

int32_t QAXTCPConnection::TimeToNextCheck()
{
    const int32_t left = mTimeoutTimer.GetTimeLeft();
    if (left < 0 || left >= kLongestCheckWait)
        return kLongestCheckWait;
    // The check fires once more than the time has passed.
    return left + 1;
}
