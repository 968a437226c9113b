#ifndef QAX_COMMON_NETWORK_TCPCONNECTION_H
#define QAX_COMMON_NETWORK_TCPCONNECTION_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

#include "common/network/Socket.h"
#include "common/network/SocketThread.h"
#include "common/threading/Mutex.h"
#include "common/utils/Buffer.h"

// Byte-stream connection with its own worker thread, which connects (when
// asked to asynchronously), reads and hands the bytes to the derived class,
// and writes out the send queue, one pass per 5 ms, never blocking.
//
// Lifetime rules for derived classes:
// - A connection built from an accepted socket has no thread until Start is
//   called, which its creator does once the object is complete.
// - A derived destructor whose members the slots use begins with
//   Disconnect(); WaitForThread(); so the thread is gone before they are.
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

    // Blocking connect (IP in network order, port in host order).
    bool Connect(uint32_t rIP, uint16_t rPort, char* errbuf = nullptr);
    // Connects on the worker thread; only when disconnected.
    void ConnectAsync(uint32_t rIP, uint16_t rPort);
    // Asks the worker thread to flush the send queue and close.
    void Disconnect();
    // Takes the buffer over (*data becomes null); queues it when connected,
    // else deletes it and returns false.
    bool Send(Buffer** data);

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

    // Returns once the worker thread has left its loop.
    void WaitForThread() { mThread.Wait(); }

    // The last bytes read; used under the state mutex.
    Buffer* mRecvBuf;

private:
    static void TCPConnectionThread(void* arg);
    void _Loop();
    bool _StartThread(char* errbuf);
    // Connected or disconnecting, with a socket: reads and sends may go on.
    bool _HasOpenSocket() const;
    void _DoDisconnect();
    bool _DropConnection(const char* errbuf);

    Mutex mMutexSockfd;
    Socket* mSock;
    std::atomic<state_t> mSockState;
    std::atomic<uint32_t> mrIP;
    std::atomic<uint16_t> mrPort;
    SocketThread mThread;
    bool mStartPending;

    Mutex mMutexSend;
    std::deque<Buffer*> mSendQueue;
};

#endif
