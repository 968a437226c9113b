#ifndef QAX_QAXCOMMON_NETWORK_QAXTCPCONNECTION_H
#define QAX_QAXCOMMON_NETWORK_QAXTCPCONNECTION_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "common/network/ConnectionCount.h"
#include "common/network/PacketFramer.h"
#include "common/network/TCPConnection.h"
#include "common/threading/Mutex.h"
#include "common/time/Timer.h"

class PyRep;

// The game-port connection: one marshalled value tree per frame. The worker
// thread cuts the received bytes into frames, inflates them and reads each into
// a value tree, substreams included, which it hands over whole (it keeps no
// reference): the main loop never spends a hostile frame's inflating and reading. The main thread
// turns value trees into frames (QueueRep) and takes the received trees (PopRep).
//
// Received frames wait for the main thread; while kReceiveBacklogFrames frames
// or kReceiveBacklogBytes bytes of them wait, the worker reads nothing more, so a
// client that sends faster than it is served fills its own socket, not the
// server's memory.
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
    // Longest frame body received before the handshake is done.
    static constexpr uint32_t kHandshakePacketLimit = 16384;
    // Frames and bytes received and not yet taken, at which reading pauses.
    static constexpr size_t kReceiveBacklogFrames = 256;
    static constexpr uint64_t kReceiveBacklogBytes = 1048576;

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

    // Longest frame body taken from now on (kPacketLimit at first); a longer
    // one is refused with the log line of the limit. Main thread.
    void SetPacketLimit(uint32_t limit);
    // The connection counts itself out of count when it is deleted (its
    // creator has counted it in).
    void HoldCount(std::shared_ptr<ConnectionCount> count);
    // The handshake is done: frames up to kPacketLimit from now on, and the connection
    // no longer counts as one in its handshake. Main thread.
    void HandshakeDone();

    // handler runs on the worker thread (or the one that closes) when a frame
    // has arrived or the connection closes, once until TakeActivity: so the
    // owner looks at the connection only when there is something to see. It
    // must be quick and take no lock but its own; it may run after the owner
    // is gone, so it holds what it needs.
    void SetActivityHandler(std::function<void()> handler);
    // Clears the mark, before the owner looks; the next frame or close calls the handler again.
    void TakeActivity() { mActivity.store(false); }
    // Received frames not taken yet.
    size_t WaitingFrames();

    struct ReadFrame {
        // Null when the frame did not inflate or unmarshal.
        PyRep* rep;
        // Bytes of the frame's stream (inflated).
        uint32_t bytes;
    };

protected:
    bool ProcessReceivedData(char* errbuf) override;
    bool RecvData(char* errbuf) override;
    void ClearBuffers() override;
    bool WantsToReceive() override;
    int32_t TimeToNextCheck() override;
    void OnClosing() override;

private:
    // Restarted by every received chunk; tested on the worker thread only.
    Timer mTimeoutTimer;
    Mutex mMutexFramer;
    // Refuses frames longer than mPacketLimit as they arrive.
    PacketFramer mPacketFramer;
    // Under the framer mutex.
    uint32_t mPacketLimit;
    bool _BacklogFull() const;
    // Worker thread: reads every frame the framer holds into mRead; false (the reason in
    // errbuf) for a frame that does not inflate within the limit, which drops the connection.
    bool _ReadFrames(char* errbuf);
    // Read frames in the order they arrived, and their bytes; under the framer mutex.
    std::deque<ReadFrame> mRead;
    uint64_t mReadBytes;

    std::shared_ptr<ConnectionCount> mCount;

    // Under the framer mutex.
    void _NotifyActivity();
    std::function<void()> mActivityHandler;
    std::atomic<bool> mActivity;
};

#endif
