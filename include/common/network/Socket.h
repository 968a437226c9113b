#ifndef QAX_COMMON_NETWORK_SOCKET_H
#define QAX_COMMON_NETWORK_SOCKET_H

#include <cstddef>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

// Size of the error texts the socket layer writes for its callers.
const size_t kNetErrorBufferSize = 1024;
// SO_RCVBUF of every connected and listening socket.
const int kSocketRecvBufferSize = 65536;

// printf into a caller's error buffer of kNetErrorBufferSize bytes; nothing when it is null.
void SetNetError(char* errbuf, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Thin owner of one socket handle; every call forwards to the socket call of
// the same meaning and returns its result unchanged (errors through
// Platform::LastSocketError). Deleting the object shuts down and closes it.
class Socket
{
public:
    static const int INVALID_SOCKET = -1;
    static const int SOCKET_ERROR = -1;

    Socket(int af, int type, int protocol);
    // Adopts an open handle.
    explicit Socket(int sock);
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();

    int Connect(const sockaddr* name, socklen_t namelen);
    int Bind(const sockaddr* name, socklen_t namelen);
    int Listen(int backlog);
    // A new socket owning the accepted handle, or null when nothing was accepted.
    Socket* Accept(sockaddr* addr, socklen_t* addrlen);

    ssize_t Recv(void* buf, size_t len, int flags);
    ssize_t RecvFrom(void* buf, size_t len, int flags, sockaddr* from, socklen_t* fromlen);
    // Sends never raise SIGPIPE.
    ssize_t Send(const void* buf, size_t len, int flags);
    ssize_t SendTo(const void* buf, size_t len, int flags, const sockaddr* to, socklen_t tolen);

    int SetSockOpt(int level, int optname, const void* optval, socklen_t optlen);
    // Puts the socket into non-blocking mode; 0 on success, SOCKET_ERROR on failure.
    int SetNonBlocking();

    // The handle, to wait on.
    int handle() const { return mSock; }

private:
    int mSock;
};

#endif
