#include "common/network/TCPConnection.h"
#include "common/log/LogNew.h"
#include "common/platform/Platform.h"
#include "common/utils/Assert.h"

#include <arpa/inet.h>
#include <cstdio>

TCPConnection::TCPConnection()
    : mRecvBuf(nullptr), mSock(nullptr), mSockState(STATE_DISCONNECTED), mrIP(0), mrPort(0), mStartPending(false)
{
}

TCPConnection::TCPConnection(Socket* sock, uint32_t rIP, uint16_t rPort)
    : mRecvBuf(nullptr), mSock(sock), mSockState(STATE_CONNECTED), mrIP(rIP), mrPort(rPort), mStartPending(true)
{
}

TCPConnection::~TCPConnection()
{
    Disconnect();
    WaitForThread();
    TCPConnection::ClearBuffers();
    // A connection whose thread never ran still owns its socket.
    delete mSock;
}

bool TCPConnection::Start()
{
    MutexLock lock(mMutexSockfd);
    if (!mStartPending)
        return false;
    mStartPending = false;
    char errbuf[kNetErrorBufferSize];
    if (_StartThread(errbuf))
        return true;
    sLog.Error("TCPConnection", "%s: %s.", GetAddress().c_str(), errbuf);
    _DoDisconnect();
    return false;
}

bool TCPConnection::Connect(uint32_t rIP, uint16_t rPort, char* errbuf)
{
    if (errbuf != nullptr)
        errbuf[0] = '\0';
    MutexLock lock(mMutexSockfd);
    const state_t oldState = GetState();
    if (oldState == STATE_DISCONNECTED) {
        // An old worker thread runs one more pass to see the closed state.
        lock.Unlock();
        WaitForThread();
        lock.Lock();
    }
    const state_t state = GetState();
    if (state != STATE_DISCONNECTED && state != STATE_CONNECTING)
        return false;

    Socket* sock = new Socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in server = {};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = rIP;
    server.sin_port = htons(rPort);
    if (sock->Connect(reinterpret_cast<sockaddr*>(&server), sizeof(server)) == Socket::SOCKET_ERROR) {
        SetNetError(errbuf, "TCPConnection::Connect(): connect() failed. Error: %i", Platform::LastSocketError());
        delete sock;
        return false;
    }
    const int bufsize = kSocketRecvBufferSize;
    sock->SetSockOpt(SOL_SOCKET, SO_RCVBUF, &bufsize, sizeof(bufsize));
    sock->SetNonBlocking();

    mSock = sock;
    mrIP = rIP;
    mrPort = rPort;
    mSockState = STATE_CONNECTED;
    // In STATE_CONNECTING the caller is the worker thread itself.
    if (oldState == STATE_DISCONNECTED && !_StartThread(errbuf)) {
        _DoDisconnect();
        return false;
    }
    return true;
}

void TCPConnection::ConnectAsync(uint32_t rIP, uint16_t rPort)
{
    MutexLock lock(mMutexSockfd);
    if (GetState() != STATE_DISCONNECTED)
        return;
    lock.Unlock();
    WaitForThread();
    lock.Lock();
    if (GetState() != STATE_DISCONNECTED)
        return;
    mrIP = rIP;
    mrPort = rPort;
    mSockState = STATE_CONNECTING;
    char errbuf[kNetErrorBufferSize];
    if (!_StartThread(errbuf))
        _DropConnection(errbuf);
}

void TCPConnection::Disconnect()
{
    MutexLock lock(mMutexSockfd);
    const state_t state = GetState();
    if (state == STATE_CONNECTING || state == STATE_CONNECTED)
        mSockState = STATE_DISCONNECTING;
}

bool TCPConnection::Send(Buffer** data)
{
    Buffer* buf = *data;
    *data = nullptr;
    MutexLock lock(mMutexSockfd);
    if (buf == nullptr || GetState() != STATE_CONNECTED) {
        delete buf;
        return false;
    }
    MutexLock queueLock(mMutexSend);
    mSendQueue.push_back(buf);
    return true;
}

std::string TCPConnection::GetAddress() const
{
    in_addr addr;
    addr.s_addr = GetRemoteIP();
    char ip[INET_ADDRSTRLEN];
    char text[22];
    if (inet_ntop(AF_INET, &addr, ip, sizeof(ip)) == nullptr ||
        std::snprintf(text, sizeof(text), "%s:%u", ip, static_cast<unsigned>(GetRemotePort())) < 0)
        return std::string();
    return text;
}

bool TCPConnection::Process()
{
    char errbuf[kNetErrorBufferSize];
    errbuf[0] = '\0';
    MutexLock lock(mMutexSockfd);
    switch (GetState()) {
    case STATE_CONNECTING:
        if (!Connect(GetRemoteIP(), GetRemotePort(), errbuf))
            return _DropConnection(errbuf);
        return true;
    case STATE_CONNECTED:
        if (!RecvData(errbuf) || !SendData(errbuf))
            return _DropConnection(errbuf);
        return true;
    case STATE_DISCONNECTING: {
        // Disconnected while the connect was still pending: nothing to flush.
        if (mSock != nullptr && !SendData(errbuf))
            return _DropConnection(errbuf);
        MutexLock queueLock(mMutexSend);
        const bool flushed = mSendQueue.empty();
        queueLock.Unlock();
        if (flushed || mSock == nullptr)
            _DoDisconnect();
        return true;
    }
    case STATE_DISCONNECTED:
    default:
        return false;
    }
}

bool TCPConnection::RecvData(char* errbuf)
{
    MutexLock lock(mMutexSockfd);
    if (!_HasOpenSocket())
        return false;
    for (;;) {
        if (mRecvBuf == nullptr)
            mRecvBuf = new Buffer(kRecvBufferSize, 0);
        else if (mRecvBuf->size() < kRecvBufferSize)
            mRecvBuf->Resize<uint8_t>(kRecvBufferSize, 0);

        const ssize_t status = mSock->Recv(mRecvBuf->data(), mRecvBuf->size(), 0);
        if (status > 0) {
            mRecvBuf->Resize<uint8_t>(static_cast<uint32_t>(status));
            if (!ProcessReceivedData(errbuf))
                return false;
        } else if (status == 0) {
            SetNetError(errbuf, "TCPConnection::RecvData(): Connection closed");
            return false;
        } else {
            const int error = Platform::LastSocketError();
            if (Platform::IsWouldBlock(error))
                return true;
            SetNetError(errbuf, "TCPConnection::RecvData(): Error: %i", error);
            return false;
        }
    }
}

bool TCPConnection::SendData(char* errbuf)
{
    MutexLock lock(mMutexSockfd);
    if (!_HasOpenSocket())
        return false;
    MutexLock queueLock(mMutexSend, false);
    for (;;) {
        queueLock.Lock();
        if (mSendQueue.empty())
            return true;
        Buffer* buf = mSendQueue.front();
        mSendQueue.pop_front();
        queueLock.Unlock();

        ssize_t status = mSock->Send(buf->data(), buf->size(), 0);
        if (status == Socket::SOCKET_ERROR) {
            const int error = Platform::LastSocketError();
            if (!Platform::IsWouldBlock(error)) {
                SetNetError(errbuf, "TCPConnection::SendData(): send(): Errorcode: %u", static_cast<unsigned>(error));
                delete buf;
                return false;
            }
            status = 0;
        }
        const uint32_t sent = static_cast<uint32_t>(status);
        if (sent > buf->size()) {
            SetNetError(errbuf, "TCPConnection::SendData(): WTF! status > size.");
            delete buf;
            return false;
        }
        if (sent == buf->size()) {
            delete buf;
            continue;
        }
        // Cut short: the tail goes back to the front for the next pass.
        buf->AssignSeq(buf->data() + sent, buf->data() + buf->size());
        queueLock.Lock();
        mSendQueue.push_front(buf);
        return true;
    }
}

void TCPConnection::ClearBuffers()
{
    MutexLock lock(mMutexSockfd);
    MutexLock queueLock(mMutexSend);
    for (Buffer* buf : mSendQueue)
        delete buf;
    mSendQueue.clear();
    delete mRecvBuf;
    mRecvBuf = nullptr;
}

void TCPConnection::TCPConnectionThread(void* arg)
{
    TCPConnection* tcpc = static_cast<TCPConnection*>(arg);
    QAX_ASSERT(tcpc != NULL);
    tcpc->_Loop();
}

void TCPConnection::_Loop()
{
    mThread.Run([this] { return Process(); });
}

bool TCPConnection::_StartThread(char* errbuf)
{
    if (mThread.Start(TCPConnectionThread, this))
        return true;
    SetNetError(errbuf, "TCPConnection: unable to start the worker thread");
    return false;
}

bool TCPConnection::_HasOpenSocket() const
{
    const state_t state = GetState();
    return (state == STATE_CONNECTED || state == STATE_DISCONNECTING) && mSock != nullptr;
}

void TCPConnection::_DoDisconnect()
{
    MutexLock lock(mMutexSockfd);
    if (GetState() == STATE_DISCONNECTED)
        return;
    delete mSock;
    mSock = nullptr;
    mrIP = 0;
    mrPort = 0;
    ClearBuffers();
    mSockState = STATE_DISCONNECTED;
}

bool TCPConnection::_DropConnection(const char* errbuf)
{
    sLog.Error("TCPConnection", "%s: %s.", GetAddress().c_str(), errbuf);
    _DoDisconnect();
    return false;
}
