#ifndef QAX_COMMON_NETWORK_TCPCONNECTION_H
#define QAX_COMMON_NETWORK_TCPCONNECTION_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

#include "common/network/Socket.h"
#include "common/network/SocketThread.h"
#include "common/platform/Platform.h"
#include "common/threading/Mutex.h"
#include "common/utils/Buffer.h"

// Byte-stream connection with its own worker thread, which connects (when
// asked to asynchronously), reads and hands the bytes to the derived class,
// and writes out the send queue, one pass per 5 ms at most and never blocking
// in a pass. Between passes the thread sleeps until the socket has bytes (or,
// with bytes queued, room), Send or Disconnect wakes it, or the derived
// class's next time check is due: an idle connection costs no CPU.
//
// Lifetime rules for derived classes:
// - A connection built from an accepted socket has no thread until Start is
//   called, which its creator does once the object is complete.
// - A derived destructor whose members the slots use begins with
//   Disconnect(); WaitForThread(); so the thread is gone before they are.
// - Dispose hands a connection to its own thread, which deletes it once it has
//   flushed and closed; an owner that must not wait uses it in place of delete.
//
// Locks: the state mutex is held for a whole step of the worker, so the slots
// run under it; the queue mutex is only ever taken after it.
class TCPConnection
{
public:
    enum state_t {
        STATE_DISCONNECTED = 0,
        STATE_CONNECTING = 1,
        STATE_CONNECTED = 2,
        STATE_DISCONNECTING = 3
    };

    // Size of the reused receive buffer.
    static const uint32_t kRecvBufferSize = 4096;
    // Longest time a disconnecting connection spends sending what is queued;
    // then the rest is dropped and the socket closed.
    static constexpr uint32_t kFlushTimeout = 5000;

    TCPConnection();
    // Adopts an accepted, non-blocking socket: connected, no thread yet.
    TCPConnection(Socket* sock, uint32_t rIP, uint16_t rPort);
    TCPConnection(const TCPConnection&) = delete;
    TCPConnection& operator=(const TCPConnection&) = delete;
    virtual ~TCPConnection();

    // Starts the worker thread of a connection built from an accepted socket;
    // call it once, when the derived object is complete. False when it was
    // started already, the connection was not built from a socket, or no
    // thread could be started (the connection is then closed).
    bool Start();

    // Disconnects and deletes the connection without waiting: a running worker
    // thread first flushes (at most kFlushTimeout ms) and closes, then deletes
    // it. Null is ignored. The caller must not touch the connection again.
    static void Dispose(TCPConnection* connection);
    // Waits at most ms until every disposed connection is deleted; true when none is left.
    static bool WaitForDisposed(uint32_t ms);

    // Blocking connect (IP in network order, port in host order).
    bool Connect(uint32_t rIP, uint16_t rPort, char* errbuf = nullptr);
    // Connects on the worker thread; only when disconnected.
    void ConnectAsync(uint32_t rIP, uint16_t rPort);
    // Asks the worker thread to flush the send queue and close.
    void Disconnect();
    // Takes the buffer over (*data becomes null); queues it when connected,
    // else deletes it and returns false. A buffer that would take the queue
    // past its limit is not queued either: the queue is dropped, the
    // connection closed (logged) and the result is false.
    bool Send(Buffer** data);
    // Most bytes the send queue may hold; 0, the default, sets no limit.
    void SetSendQueueLimit(uint32_t bytes);
    // Bytes waiting in the send queue.
    uint32_t GetSendQueueBytes();
    // Makes the worker thread run a pass now (or, within 5 ms of the last one,
    // as soon as its pass time is up).
    void Wake() { mWake.Signal(); }

    state_t GetState() const { return mSockState.load(); }
    uint32_t GetRemoteIP() const { return mrIP.load(); }
    uint16_t GetRemotePort() const { return mrPort.load(); }
    // "a.b.c.d:port"
    std::string GetAddress() const;

protected:
    // One step of the state machine; false ends the worker thread.
    virtual bool Process();
    // Called after each read with the bytes in mRecvBuf, which stays ours.
    virtual bool ProcessReceivedData(char* errbuf) = 0;
    virtual bool SendData(char* errbuf);
    virtual bool RecvData(char* errbuf);
    // Deletes the send queue and the receive buffer.
    virtual void ClearBuffers();
    // False while the derived class takes no more bytes: reading stops (the
    // peer's sends then wait in the socket) until it calls Wake. Worker thread.
    virtual bool WantsToReceive() { return true; }
    // Milliseconds until the derived class's next time check in RecvData is
    // due; negative for none. Worker thread.
    virtual int32_t TimeToNextCheck() { return -1; }
    // The connection begins to close or has closed; under the state mutex, on
    // whichever thread closes it.
    virtual void OnClosing() {}

    // Returns once the worker thread has left its loop.
    void WaitForThread() { mThread.Wait(); }

    // The last bytes read; used under the state mutex.
    Buffer* mRecvBuf;

private:
    // Whether a worker thread runs and whether it is to delete its connection.
    enum thread_life_t { THREAD_NONE = 0, THREAD_RUNNING = 1, THREAD_DISPOSED = 2 };

    static void TCPConnectionThread(void* arg);
    // True when the connection was disposed of: the thread deletes it.
    bool _Loop();
    // Between passes: blocks until there is something to do.
    void _Wait();
    bool _StartThread(char* errbuf);
    // Connected or disconnecting, with a socket: reads and sends may go on.
    bool _HasOpenSocket() const;
    void _DoDisconnect();
    bool _DropConnection(const char* errbuf);
    // Under the queue mutex.
    void _ClearSendQueue();

    Mutex mMutexSockfd;
    Socket* mSock;
    std::atomic<state_t> mSockState;
    std::atomic<uint32_t> mrIP;
    std::atomic<uint16_t> mrPort;
    SocketThread mThread;
    std::atomic<int> mThreadLife;
    bool mStartPending;
    // Tick count at which the connection began to disconnect.
    uint32_t mDisconnectTick;
    Platform::WakeEvent mWake;

    Mutex mMutexSend;
    std::deque<Buffer*> mSendQueue;
    uint32_t mSendQueueBytes;
    uint32_t mSendQueueLimit;
};

#endif
