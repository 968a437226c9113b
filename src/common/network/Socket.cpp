/*
 * Thin owner of one socket descriptor: the calls forward to the system and leave it to the caller
 * to read the error code right after a failure. The destructor closes the descriptor, so each one
 * must belong to a single Socket.
 */
#include "common/network/Socket.h"
#include "common/platform/Platform.h"
#include "common/utils/Assert.h"

#include <cstdarg>
#include <cstdio>

void SetNetError(char* errbuf, const char* fmt, ...)
{
    if (errbuf == nullptr)
        return;
    va_list ap;
    va_start(ap, fmt);
    // errbuf must have room for kNetErrorBufferSize bytes; longer text is cut.
    std::vsnprintf(errbuf, kNetErrorBufferSize, fmt, ap);
    va_end(ap);
}

Socket::Socket(int af, int type, int protocol) : mSock(::socket(af, type, protocol))
{
    QAX_ASSERT(mSock != INVALID_SOCKET);
}

// Takes over an open descriptor, such as one from Accept.
Socket::Socket(int sock) : mSock(sock)
{
    QAX_ASSERT(mSock != INVALID_SOCKET);
}

Socket::~Socket()
{
    ::shutdown(mSock, SHUT_WR);
    ::shutdown(mSock, SHUT_RD);
    Platform::CloseSocket(mSock);
}

int Socket::Connect(const sockaddr* name, socklen_t namelen) { return ::connect(mSock, name, namelen); }

int Socket::Bind(const sockaddr* name, socklen_t namelen) { return ::bind(mSock, name, namelen); }

int Socket::Listen(int backlog) { return ::listen(mSock, backlog); }

Socket* Socket::Accept(sockaddr* addr, socklen_t* addrlen)
{
    // Null covers every failure, also no connection waiting on a nonblocking socket; otherwise the
    // caller deletes the result.
    const int sock = ::accept(mSock, addr, addrlen);
    if (sock == INVALID_SOCKET)
        return nullptr;
    return new Socket(sock);
}

ssize_t Socket::Recv(void* buf, size_t len, int flags) { return ::recv(mSock, buf, len, flags); }

ssize_t Socket::RecvFrom(void* buf, size_t len, int flags, sockaddr* from, socklen_t* fromlen)
{
    return ::recvfrom(mSock, buf, len, flags, from, fromlen);
}

ssize_t Socket::Send(const void* buf, size_t len, int flags)
{
    return ::send(mSock, buf, len, flags | Platform::kSendNoSignal);
}

ssize_t Socket::SendTo(const void* buf, size_t len, int flags, const sockaddr* to, socklen_t tolen)
{
    return ::sendto(mSock, buf, len, flags | Platform::kSendNoSignal, to, tolen);
}

int Socket::SetSockOpt(int level, int optname, const void* optval, socklen_t optlen)
{
    return ::setsockopt(mSock, level, optname, optval, optlen);
}

// Maps the bool to 0 or SOCKET_ERROR, as the system calls report it.
int Socket::SetNonBlocking() { return Platform::SetNonBlocking(mSock) ? 0 : SOCKET_ERROR; }
