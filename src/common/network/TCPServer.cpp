/*
 * Keeps a listening TCP socket and a thread that accepts connections from it. Open binds the
 * socket and starts the thread, which runs Process to hand pending connections to
 * CreateNewConnection and blocks in _Wait until the socket is readable or Close signals mWake.
 * mSock doubles as the open flag: once Close has set it to null, Process returns false. mMutex
 * guards mSock and mPort and is taken again inside Process, so it has to allow nested locking by
 * one thread.
 */
#include "common/network/TCPServer.h"
#include "common/platform/Platform.h"
#include "common/utils/Assert.h"

BaseTCPServer::BaseTCPServer() : mSock(nullptr), mPort(0) {}

BaseTCPServer::~BaseTCPServer()
{
    // Closing comes first because the accept thread stops only once mSock is null; waiting before
    // that would not end.
    Close();
    WaitForThread();
}

bool BaseTCPServer::Open(uint16_t port, char* errbuf)
{
    if (errbuf != nullptr)
        errbuf[0] = '\0';
    MutexLock lock(mMutex);
    if (mSock == nullptr) {
        // An earlier accept thread ends at its next pass, which needs the mutex.
        lock.Unlock();
        WaitForThread();
        lock.Lock();
    }
    // Checked again because the mutex was free during WaitForThread, when another caller could
    // have opened the socket.
    if (mSock != nullptr) {
        SetNetError(errbuf, "Listening socket already open");
        return false;
    }

    Socket* sock = new Socket(AF_INET, SOCK_STREAM, 0);
    const int reuse = 1;
    sock->SetSockOpt(SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));

    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (sock->Bind(reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0) {
        SetNetError(errbuf, "bind(): < 0");
        delete sock;
        return false;
    }
    const int bufsize = kSocketRecvBufferSize;
    sock->SetSockOpt(SOL_SOCKET, SO_RCVBUF, &bufsize, sizeof(bufsize));
    // Accepting runs with the mutex held, so it must return when nothing is pending instead of
    // blocking Close.
    sock->SetNonBlocking();

    if (sock->Listen(SOMAXCONN) == Socket::SOCKET_ERROR) {
        SetNetError(errbuf, "listen() failed, Error: %u", static_cast<unsigned>(Platform::LastSocketError()));
        delete sock;
        return false;
    }

    mSock = sock;
    mPort = port;
    if (!mThread.Start(TCPServerThread, this)) {
        SetNetError(errbuf, "unable to start the accept thread");
        mSock = nullptr;
        mPort = 0;
        delete sock;
        return false;
    }
    return true;
}

void BaseTCPServer::Close()
{
    MutexLock lock(mMutex);
    delete mSock;
    mSock = nullptr;
    mPort = 0;
    mWake.Signal();
}

bool BaseTCPServer::IsOpen()
{
    MutexLock lock(mMutex);
    return mSock != nullptr;
}

uint16_t BaseTCPServer::GetPort()
{
    MutexLock lock(mMutex);
    return mPort;
}

bool BaseTCPServer::Process()
{
    MutexLock lock(mMutex);
    if (mSock == nullptr)
        return false;
    _AcceptConnections();
    return true;
}

void BaseTCPServer::TCPServerThread(void* arg)
{
    BaseTCPServer* tcps = static_cast<BaseTCPServer*>(arg);
    QAX_ASSERT(tcps != NULL);
    tcps->_Loop();
}

void BaseTCPServer::_Loop()
{
    mThread.Run([this] { return Process(); }, [this] { _Wait(); }, [] { return false; });
}

void BaseTCPServer::_Wait()
{
    MutexLock lock(mMutex);
    if (mSock == nullptr)
        return;
    // The handle is copied under the lock, which is then dropped, or Close could not get in to end
    // the wait.
    const int fd = mSock->handle();
    lock.Unlock();
    // Close signals after closing: a wait on the closed handle ends at once.
    Platform::WaitForSocket(fd, true, false, mWake, -1);
    // A signal left pending would end the next wait at once. Dropping it loses nothing: Close
    // clears mSock before signalling, and the next Process sees that.
    mWake.Clear();
}

void BaseTCPServer::_AcceptConnections()
{
    MutexLock lock(mMutex);
    for (;;) {
        sockaddr_in from = {};
        socklen_t fromlen = sizeof(from);
        Socket* sock = mSock->Accept(reinterpret_cast<sockaddr*>(&from), &fromlen);
        if (sock == nullptr)
            break;
        sock->SetNonBlocking();
        const int bufsize = kSocketRecvBufferSize;
        sock->SetSockOpt(SOL_SOCKET, SO_RCVBUF, &bufsize, sizeof(bufsize));
        // The address stays in network byte order while the port is converted to host order.
        CreateNewConnection(sock, from.sin_addr.s_addr, ntohs(from.sin_port));
    }
}
