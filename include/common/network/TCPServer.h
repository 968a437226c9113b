#ifndef QAX_COMMON_NETWORK_TCPSERVER_H
#define QAX_COMMON_NETWORK_TCPSERVER_H

#include <cstdint>
#include <deque>

#include "common/network/Socket.h"
#include "common/network/SocketThread.h"
#include "common/threading/Mutex.h"

// Listens on one TCP port of every local IPv4 address and accepts on its own
// thread, at most 5 ms after a connection arrives (between passes the thread
// sleeps until one does); every accepted socket goes to CreateNewConnection. A derived destructor whose members that slot uses
// begins with Close(); WaitForThread();.
class BaseTCPServer
{
public:
    BaseTCPServer();
    BaseTCPServer(const BaseTCPServer&) = delete;
    BaseTCPServer& operator=(const BaseTCPServer&) = delete;
    virtual ~BaseTCPServer();

    // Starts listening and the accept thread; on failure the reason goes to
    // errbuf (kNetErrorBufferSize bytes, or null) and nothing is logged.
    bool Open(uint16_t port, char* errbuf = nullptr);
    // The accept thread ends at its next pass.
    void Close();
    bool IsOpen();
    // The port listened on; 0 when closed.
    uint16_t GetPort();

protected:
    // One accept pass; false (closed) ends the accept thread.
    virtual bool Process();
    // Takes the socket over. Runs on the accept thread with mMutex held.
    virtual void CreateNewConnection(Socket* sock, uint32_t rIP, uint16_t rPort) = 0;

    // Returns once the accept thread has left its loop.
    void WaitForThread() { mThread.Wait(); }

    // Guards the listening socket and the port; held for a whole accept pass.
    Mutex mMutex;

private:
    static void TCPServerThread(void* arg);
    void _Loop();
    // Between passes: blocks until a connection waits or Close.
    void _Wait();
    void _AcceptConnections();

    Socket* mSock;
    uint16_t mPort;
    SocketThread mThread;
    Platform::WakeEvent mWake;
};

// A listener that queues its new connections for the main thread: the
// derived class makes each connection in CreateNewConnection and hands it to
// AddConnection; the main thread takes them with PopConnection.
template <typename X>
class TCPServer : public BaseTCPServer
{
public:
    // Connections still queued are deleted, after the accept thread has gone.
    ~TCPServer() override
    {
        Close();
        WaitForThread();
        MutexLock lock(mMutexQueue);
        for (X* connection : mQueue)
            delete connection;
        mQueue.clear();
    }

    // The oldest queued connection (the caller owns it), or null at once.
    X* PopConnection()
    {
        MutexLock lock(mMutexQueue);
        if (mQueue.empty())
            return nullptr;
        X* connection = mQueue.front();
        mQueue.pop_front();
        return connection;
    }

protected:
    // Takes the connection over.
    void AddConnection(X* connection)
    {
        MutexLock lock(mMutexQueue);
        mQueue.push_back(connection);
    }

private:
    // Taken alone, or on the accept thread under the listener mutex.
    Mutex mMutexQueue;
    std::deque<X*> mQueue;
};

#endif
