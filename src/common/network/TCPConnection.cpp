/*
 * Runs one TCP connection on a worker thread: Process makes one pass for the current state, and
 * _Wait sleeps until the socket or mWake has something. A connection goes from CONNECTING, or
 * straight from DISCONNECTED, to CONNECTED, then to DISCONNECTING while queued data is flushed,
 * then to DISCONNECTED. Send only queues; the worker does the writing. mMutexSockfd guards the
 * socket and the state and is taken again by nested calls, so it must be recursive. mMutexSend
 * guards the queue; where both are held, it is taken second.
 */
#include "common/network/TCPConnection.h"
#include "common/log/LogNew.h"
#include "common/platform/Platform.h"
#include "common/utils/Assert.h"

#include <arpa/inet.h>
#include <cstdio>

namespace {
// Disposed connections not yet deleted.
std::atomic<uint32_t> sDisposed{0};
}  // namespace

TCPConnection::TCPConnection()
    : mRecvBuf(nullptr),
      mSock(nullptr),
      mSockState(STATE_DISCONNECTED),
      mrIP(0),
      mrPort(0),
      mThreadLife(THREAD_NONE),
      mStartPending(false),
      mDisconnectTick(0),
      mSendQueueBytes(0),
      mSendQueueLimit(0)
{
}

// Takes over a connected socket. No worker serves it until Start has launched one; mStartPending
// makes that a one-time step.
TCPConnection::TCPConnection(Socket* sock, uint32_t rIP, uint16_t rPort)
    : mRecvBuf(nullptr),
      mSock(sock),
      mSockState(STATE_CONNECTED),
      mrIP(rIP),
      mrPort(rPort),
      mThreadLife(THREAD_NONE),
      mStartPending(true),
      mDisconnectTick(0),
      mSendQueueBytes(0),
      mSendQueueLimit(0)
{
}

TCPConnection::~TCPConnection()
{
    // The worker ends after seeing the closing state, so Disconnect must come before the wait; the
    // buffers go once no thread uses them.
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
    // No worker will come to close the socket, so it is closed here.
    _DoDisconnect();
    return false;
}

void TCPConnection::Dispose(TCPConnection* connection)
{
    if (connection == nullptr)
        return;
    connection->Disconnect();
    // Counted before the mark is set: the worker may delete the connection and count it out right
    // after the exchange.
    ++sDisposed;
    // A running thread sees the mark when its loop ends and deletes the
    // connection; without one it goes now.
    if (connection->mThreadLife.exchange(THREAD_DISPOSED) == THREAD_NONE) {
        delete connection;
        --sDisposed;
    }
}

bool TCPConnection::WaitForDisposed(uint32_t ms)
{
    const uint32_t start = Platform::GetTickCount();
    while (sDisposed.load() != 0) {
        // Polls about every millisecond; with ms 0 it just reports whether any are left.
        if (Platform::GetTickCount() - start >= ms)
            return false;
        Platform::Sleep(1);
    }
    return true;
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
    // Read again, as another thread may have changed it while the lock was open.
    const state_t state = GetState();
    if (state != STATE_DISCONNECTED && state != STATE_CONNECTING)
        return false;

    Socket* sock = new Socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in server = {};
    server.sin_family = AF_INET;
    // rIP is already in network byte order, while rPort comes in host order and is converted.
    server.sin_addr.s_addr = rIP;
    server.sin_port = htons(rPort);
    // The socket is still blocking, so this waits for the outcome with mMutexSockfd held, and Send
    // or Disconnect from another thread waits too.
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
    // Another thread may have connected during the wait.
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
    if (state == STATE_CONNECTING || state == STATE_CONNECTED) {
        // Starts the clock for the flush timeout. The socket stays open here: the worker sends
        // what is queued and then closes it.
        mDisconnectTick = Platform::GetTickCount();
        mSockState = STATE_DISCONNECTING;
        mWake.Signal();
        OnClosing();
    }
}

bool TCPConnection::Send(Buffer** data)
{
    // Ownership passes in all cases: the caller's pointer is nulled, and a buffer that cannot be
    // queued is deleted.
    Buffer* buf = *data;
    *data = nullptr;
    MutexLock lock(mMutexSockfd);
    if (buf == nullptr || GetState() != STATE_CONNECTED) {
        delete buf;
        return false;
    }
    MutexLock queueLock(mMutexSend);
    // A limit of 0 means none. With a limit of 1000 and 900 queued, 100 bytes still fit and 101
    // close the connection.
    if (mSendQueueLimit != 0 && buf->size() > mSendQueueLimit - mSendQueueBytes) {
        // A peer that does not read: what it has not taken is dropped with it.
        sLog.Error("TCPConnection", "%s: more than %u bytes queued for sending; closing the connection.",
                   GetAddress().c_str(), mSendQueueLimit);
        delete buf;
        _ClearSendQueue();
        // Released before Disconnect, which runs OnClosing. With the queue emptied, the worker has
        // nothing to flush and closes on its next pass.
        queueLock.Unlock();
        Disconnect();
        return false;
    }
    mSendQueue.push_back(buf);
    mSendQueueBytes += buf->size();
    queueLock.Unlock();
    mWake.Signal();
    return true;
}

void TCPConnection::SetSendQueueLimit(uint32_t bytes)
{
    MutexLock queueLock(mMutexSend);
    mSendQueueLimit = bytes;
}

uint32_t TCPConnection::GetSendQueueBytes()
{
    MutexLock queueLock(mMutexSend);
    return mSendQueueBytes;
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

// False tells the worker to stop. After an orderly close the pass still returns true, and the next
// one meets DISCONNECTED and ends the loop.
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
        if (flushed || mSock == nullptr) {
            _DoDisconnect();
        } else if (Platform::GetTickCount() - mDisconnectTick >= kFlushTimeout) {
            SetNetError(errbuf, "TCPConnection: queued data not taken within %u ms", kFlushTimeout);
            return _DropConnection(errbuf);
        }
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
    // Reads until the socket has nothing more, or the derived class is full.
    while (WantsToReceive()) {
        // Brought back to full size before each read, as the last one cut it to the bytes
        // received. A new read starts at the front, so ProcessReceivedData must take what it
        // needs.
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
            // The peer closed its side; failing here drops the connection along with whatever is
            // still queued.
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
    return true;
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
        mSendQueueBytes -= buf->size();
        // The queue is open during the system call, so GetSendQueueBytes need not wait for it.
        queueLock.Unlock();

        ssize_t status = mSock->Send(buf->data(), buf->size(), 0);
        if (status == Socket::SOCKET_ERROR) {
            const int error = Platform::LastSocketError();
            if (!Platform::IsWouldBlock(error)) {
                SetNetError(errbuf, "TCPConnection::SendData(): send(): Errorcode: %u", static_cast<unsigned>(error));
                delete buf;
                return false;
            }
            // The socket takes nothing now: this counts as 0 bytes sent, so the whole buffer goes
            // back.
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
        // After 600 of 1000 bytes the remaining 400 go first next time, which keeps the stream in
        // order, and they are counted again.
        mSendQueue.push_front(buf);
        mSendQueueBytes += buf->size();
        return true;
    }
}

void TCPConnection::ClearBuffers()
{
    MutexLock lock(mMutexSockfd);
    MutexLock queueLock(mMutexSend);
    _ClearSendQueue();
    delete mRecvBuf;
    mRecvBuf = nullptr;
}

void TCPConnection::_ClearSendQueue()
{
    for (Buffer* buf : mSendQueue)
        delete buf;
    mSendQueue.clear();
    mSendQueueBytes = 0;
}

void TCPConnection::TCPConnectionThread(void* arg)
{
    TCPConnection* tcpc = static_cast<TCPConnection*>(arg);
    QAX_ASSERT(tcpc != NULL);
    // True means disposed: this thread then deletes the connection. The count drops after that, so
    // WaitForDisposed covers the destructor too.
    if (tcpc->_Loop()) {
        delete tcpc;
        --sDisposed;
    }
}

bool TCPConnection::_Loop()
{
    // The exchange reads a Dispose mark and clears the life state in one step. Whichever of
    // Dispose and the worker comes second sees what the first left, so exactly one of them
    // deletes.
    return mThread.Run([this] { return Process(); }, [this] { _Wait(); },
                       [this] { return mThreadLife.exchange(THREAD_NONE) == THREAD_DISPOSED; });
}

void TCPConnection::_Wait()
{
    MutexLock lock(mMutexSockfd);
    // Connecting, or closed: the next pass comes at once.
    if (!_HasOpenSocket())
        return;
    MutexLock queueLock(mMutexSend);
    const bool queued = !mSendQueue.empty();
    queueLock.Unlock();
    bool wantRead = false;
    int32_t timeout = -1;
    if (GetState() == STATE_DISCONNECTING) {
        // Flushed: the next pass closes.
        if (!queued)
            return;
        const uint32_t spent = Platform::GetTickCount() - mDisconnectTick;
        // If 300 ms of the flush time are spent, the wait is given the remaining kFlushTimeout -
        // 300, so the timeout is noticed even when the socket stays silent.
        timeout = spent >= kFlushTimeout ? 0 : static_cast<int32_t>(kFlushTimeout - spent);
    } else {
        wantRead = WantsToReceive();
        timeout = TimeToNextCheck();
    }
    // Only this thread closes the socket, so its handle stays valid unlocked.
    const int fd = mSock->handle();
    // Open during the wait, so Send and Disconnect can get in and signal mWake.
    lock.Unlock();
    Platform::WaitForSocket(fd, wantRead, queued, mWake, timeout);
    // What was signalled until now is seen by the pass that follows.
    mWake.Clear();
}

bool TCPConnection::_StartThread(char* errbuf)
{
    // Callers hold mMutexSockfd, so the new worker's first pass waits until they have finished
    // their own changes.
    mThreadLife = THREAD_RUNNING;
    if (mThread.Start(TCPConnectionThread, this))
        return true;
    mThreadLife = THREAD_NONE;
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
    // A repeated close does nothing.
    if (GetState() == STATE_DISCONNECTED)
        return;
    delete mSock;
    mSock = nullptr;
    mrIP = 0;
    mrPort = 0;
    ClearBuffers();
    mSockState = STATE_DISCONNECTED;
    // Runs here as well as in Disconnect, so one connection can get it twice.
    OnClosing();
}

bool TCPConnection::_DropConnection(const char* errbuf)
{
    // Logged first, since _DoDisconnect clears the address.
    sLog.Error("TCPConnection", "%s: %s.", GetAddress().c_str(), errbuf);
    _DoDisconnect();
    return false;
}
