#include "qax-common/network/QAXTCPConnection.h"

#include <vector>

#include "common/log/LogNew.h"
#include "common/network/Deflate.h"
#include "qax-common/marshal/QAXMarshal.h"
#include "qax-common/marshal/QAXUnmarshal.h"
#include "qax-common/python/PyVisitor.h"

namespace {
// The longest wait between two receive time-out checks; the process clock
// they read only moves with the main loop.
const int32_t kLongestCheckWait = 60000;

// Decodes every substream of a tree, past those that do not decode, within the
// values a frame may stand for.
class SubStreamDecoder : public PyVisitor
{
public:
    SubStreamDecoder() { SetWalkBudget(kFrameUnmarshalLimits.values); }
    bool VisitSubStream(const PySubStream* rep) override
    {
        PyVisitor::VisitSubStream(rep);
        return !WalkStopped();
    }
};
}  // namespace

QAXTCPConnection::QAXTCPConnection()
    : mTimeoutTimer(kReceiveTimeout, false), mPacketLimit(kPacketLimit), mReadBytes(0), mActivity(false)
{
    mPacketFramer.SetLengthLimit(kPacketLimit);
}

QAXTCPConnection::QAXTCPConnection(Socket* sock, uint32_t rIP, uint16_t rPort)
    : TCPConnection(sock, rIP, rPort), mTimeoutTimer(kReceiveTimeout, false), mPacketLimit(kPacketLimit), mReadBytes(0),
      mActivity(false)
{
    mPacketFramer.SetLengthLimit(kPacketLimit);
}

QAXTCPConnection::~QAXTCPConnection()
{
    // Counted out first: the listener closes counted connections to make room.
    if (mCount)
        mCount->Remove(this);
    // The worker thread uses the framer; it goes first.
    Disconnect();
    WaitForThread();
    for (const ReadFrame& f : mRead)
        PyDecRef(f.rep);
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

void QAXTCPConnection::HoldCount(std::shared_ptr<ConnectionCount> count) { mCount = std::move(count); }

void QAXTCPConnection::HandshakeDone()
{
    SetPacketLimit(kPacketLimit);
    if (mCount)
        mCount->HandshakeDone(this);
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
    if (mRead.empty())
        return nullptr;
    const bool wasFull = _BacklogFull();
    const ReadFrame frame = mRead.front();
    mRead.pop_front();
    mReadBytes -= frame.bytes;
    const bool resume = wasFull && !_BacklogFull();
    const uint32_t limit = mPacketLimit;
    lock.Unlock();
    // The worker stopped reading at the full backlog.
    if (resume)
        Wake();
    // Read while a longer limit held.
    if (frame.bytes > limit) {
        sLog.Error("Network", "Packet length %lu exceeds hardcoded packet length limit %u.",
                   static_cast<unsigned long>(frame.bytes), limit);
        PyDecRef(frame.rep);
        return nullptr;
    }
    return frame.rep;
}

bool QAXTCPConnection::_ReadFrames(char* errbuf)
{
    for (;;) {
        MutexLock lock(mMutexFramer);
        Buffer* packet = mPacketFramer.PopPacket();
        const uint32_t limit = mPacketLimit;
        lock.Unlock();
        if (packet == nullptr)
            return true;
        // The limit holds for what the frame inflates to as well; a frame past it
        // closes the connection, so the peer does not wait for an answer that never comes.
        ReadFrame frame = {nullptr, packet->size()};
        if (!IsDeflated(*packet)) {
            frame.rep = Unmarshal(*packet);
        } else {
            Buffer inflated;
            if (!InflateBuffer(*packet, inflated, limit)) {
                delete packet;
                SetNetError(errbuf, "Packet inflates past the packet length limit %u, or not at all", limit);
                return false;
            }
            frame.bytes = inflated.size();
            frame.rep = Unmarshal(inflated);
        }
        delete packet;
        // The substreams a frame carries (a call's arguments) are read here as well.
        if (frame.rep != nullptr) {
            SubStreamDecoder decoder;
            frame.rep->visit(decoder);
        }
        lock.Lock();
        mRead.push_back(frame);
        mReadBytes += frame.bytes;
        _NotifyActivity();
    }
}

bool QAXTCPConnection::ProcessReceivedData(char* errbuf)
{
    if (errbuf != nullptr)
        errbuf[0] = '\0';
    std::vector<uint32_t> refused;
    MutexLock lock(mMutexFramer);
    mPacketFramer.InputData(*mRecvBuf);
    mPacketFramer.Process(&refused);
    const uint32_t limit = mPacketLimit;
    lock.Unlock();
    for (uint32_t length : refused)
        sLog.Error("Network", "Packet length %lu exceeds hardcoded packet length limit %u.",
                   static_cast<unsigned long>(length), limit);
    mTimeoutTimer.Start();
    return _ReadFrames(errbuf);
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
    // Nothing else holds them.
    for (const ReadFrame& f : mRead)
        PyDecRef(f.rep);
    mRead.clear();
    mReadBytes = 0;
}

bool QAXTCPConnection::_BacklogFull() const
{
    return mPacketFramer.QueuedCount() + mRead.size() >= kReceiveBacklogFrames ||
           mPacketFramer.QueuedBytes() + mReadBytes >= kReceiveBacklogBytes;
}

size_t QAXTCPConnection::WaitingFrames()
{
    MutexLock lock(mMutexFramer);
    return mPacketFramer.QueuedCount() + mRead.size();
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
