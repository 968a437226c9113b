/*
 * Runs the TCP server and connection classes against real sockets, with the test playing the other
 * side through plain blocking calls. Either a TestListener accepts raw clients and gives each an
 * EchoConnection, or a connection dials a RawListener; in both cases a worker thread cuts the
 * received bytes into frames and sends them back. States change on those worker threads, so tests
 * wait for them with WaitFor instead of looking once. The ConnectionCount tests open no sockets
 * and use connection objects merely as identities.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/log/LogNew.h"
#include "common/network/ConnectionCount.h"
#include "common/network/PacketFramer.h"
#include "common/network/TCPConnection.h"
#include "common/network/TCPServer.h"

namespace {

// In network byte order, like the other addresses here; ports are passed around in host order and
// converted at the socket calls.
const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// The log singleton is made on first use; make it before any worker thread logs.
class LogFirst : public testing::Environment
{
public:
    void SetUp() override { LogNew::get(); }
};
// Registered during static initialisation, so that googletest runs its SetUp before the first
// test. Googletest takes ownership and deletes the object.
testing::Environment* const sLogFirst = testing::AddGlobalTestEnvironment(new LogFirst);

// Builds a frame as it goes over the wire: the body's length in four bytes, lowest first, then the
// body. The length does not count itself, so a body of 300 = 0x012C bytes starts with 2C 01 00 00.
std::string Frame(const std::string& body)
{
    const uint32_t n = static_cast<uint32_t>(body.size());
    return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)} + body;
}

// Gives the port in host order, or 0 if getsockname fails, as the address is zeroed first.
uint16_t LocalPort(int fd)
{
    sockaddr_in a = {};
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// A socket of the test's own, with reads that give up after 10 s.
int RawSocket()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval tv = {10, 0};
    // A peer that sends nothing then ends a read with an error, and the test fails instead of
    // hanging.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    return fd;
}

// Takes the address in network order and the port in host order; port 0 lets the kernel choose.
int Bind(int fd, uint32_t ip, uint16_t port)
{
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = ip;
    a.sin_port = htons(port);
    return bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
}

// A port the kernel just handed out and nothing listens on.
uint16_t UnusedPort()
{
    const int fd = RawSocket();
    // Bound on all interfaces, so a port in use on just one of them is not handed out. After the
    // close another process may still take it, which is why OpenAnywhere tries more than once.
    Bind(fd, htonl(INADDR_ANY), 0);
    const uint16_t port = LocalPort(fd);
    close(fd);
    return port;
}

int ConnectRaw(uint16_t port)
{
    const int fd = RawSocket();
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = kLoopback;
    a.sin_port = htons(port);
    // Succeeds as soon as the kernel has queued the connection, which can be before the server's
    // worker accepts it.
    EXPECT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
    return fd;
}

// The peer side: a plain listening socket on a kernel-chosen loopback port.
struct RawListener {
    explicit RawListener(int rcvbuf = 0) : fd(RawSocket())
    {
        // Has to come before listen(): accepted sockets inherit the buffer size, and the window
        // offered to the peer follows from it.
        if (rcvbuf > 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));
        EXPECT_EQ(0, Bind(fd, kLoopback, 0));
        EXPECT_EQ(0, listen(fd, 16));
        port = LocalPort(fd);
    }
    ~RawListener() { close(fd); }
    int Accept()
    {
        // Waits at most 10 s for a client and returns -1 if none comes. The caller closes the
        // returned socket.
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1)
            return -1;
        const int peer = accept(fd, nullptr, nullptr);
        timeval tv = {10, 0};
        setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        return peer;
    }
    int fd;
    uint16_t port;
};

// Reads until n bytes have come (or EOF or time-out when n is 0: to the end).
std::string Read(int fd, size_t n = 0)
{
    std::string out;
    char chunk[65536];
    while (n == 0 || out.size() < n) {
        // Asks for no more than is missing, so bytes after the n-th stay in the socket for the
        // next Read.
        const size_t want = n == 0 ? sizeof(chunk) : std::min(sizeof(chunk), n - out.size());
        const ssize_t got = recv(fd, chunk, want, 0);
        // Ends on a close (0) as well as on a time-out or error (-1). The caller notices from the
        // short result.
        if (got <= 0)
            break;
        out.append(chunk, static_cast<size_t>(got));
    }
    return out;
}

void WriteRaw(int fd, const std::string& data)
{
    // With MSG_NOSIGNAL a closed peer makes send() fail instead of killing the test program with
    // SIGPIPE. The ASSERT leaves only this function, not the calling test.
    ASSERT_EQ(static_cast<ssize_t>(data.size()), send(fd, data.data(), data.size(), MSG_NOSIGNAL));
}

// Buffers filled with consecutive 32-bit word numbers, so the peer can tell
// any loss, repeat or reordering.
struct WordStream {
    // Numbering goes on from one call to the next: Next(2) holds 0 and 1, and a following Next(1)
    // holds 2. The caller owns the buffer until it passes it to Send.
    Buffer* Next(uint32_t words)
    {
        Buffer* b = new Buffer(words * 4);
        for (uint32_t i = 0; i < words; ++i)
            b->AssignAt<uint32_t>(b->begin<uint32_t>() + i, next++);
        return b;
    }
    // True only if the data is exactly the words 0 to words - 1. The memcpy avoids reading a
    // uint32_t from an address that may not be aligned.
    static bool Check(const std::string& data, uint32_t words)
    {
        if (data.size() != words * 4ULL)
            return false;
        for (uint32_t i = 0; i < words; ++i) {
            uint32_t w;
            std::memcpy(&w, data.data() + i * 4ULL, 4);
            if (w != i)
                return false;
        }
        return true;
    }
    // Also the number of words handed out so far, which CutShortSendsKeepTheirOrder uses as the
    // expected total.
    uint32_t next = 0;
};

// Echoes every frame it receives.
class EchoConnection : public TCPConnection
{
public:
    EchoConnection() = default;
    EchoConnection(Socket* sock, uint32_t rIP, uint16_t rPort) : TCPConnection(sock, rIP, rPort) {}
    // The worker calls the override below and uses mFramer, so it must have ended before this part
    // of the object goes. Waiting in the base destructor would be too late.
    ~EchoConnection() override
    {
        Disconnect();
        WaitForThread();
    }

protected:
    bool ProcessReceivedData(char* errbuf) override
    {
        // Received bytes need not match frame borders. The framer keeps an incomplete frame until
        // later input finishes it, and PopPacket returns null once no whole frame is left.
        mFramer.InputData(*mRecvBuf);
        mFramer.Process();
        while (Buffer* body = mFramer.PopPacket()) {
            // The framer delivers bodies without their length, so the length is put in front
            // again. The popped body belongs to this method and is deleted here, while Send takes
            // over the new frame.
            Buffer* frame = new Buffer(4);
            frame->AssignAt<uint32_t>(frame->begin<uint32_t>(), body->size());
            frame->AppendSeq(body->data(), body->data() + body->size());
            delete body;
            Send(&frame);
        }
        return true;
    }

private:
    PacketFramer mFramer;
};

void ExpectEcho(int fd, const std::string& body)
{
    const std::string frame = Frame(body);
    WriteRaw(fd, frame);
    // Reads exactly one frame's length, so several echoes can follow each other on the same
    // socket.
    EXPECT_EQ(frame, Read(fd, frame.size()));
}

// The connection belongs to the TestListener that made it; the pointer is good only as long as
// that listener lives.
struct Accepted {
    EchoConnection* conn;
    uint32_t ip;
    uint16_t port;
};

class TestListener : public BaseTCPServer
{
public:
    // Stops the accepting thread first, so that no connection can be added while the list is
    // walked. Deleting a connection then waits for that connection's own worker.
    ~TestListener() override
    {
        Close();
        WaitForThread();
        for (const Accepted& a : mAccepted)
            delete a.conn;
    }
    // Returns a copy made under the lock, so a test can walk it while the worker goes on
    // accepting.
    std::vector<Accepted> Taken()
    {
        MutexLock lock(mMutex);
        return mAccepted;
    }
    // Opens on a port nothing else uses.
    uint16_t OpenAnywhere()
    {
        // The port was free a moment ago but can be taken before Open gets to it, so a new one is
        // tried each time. A result of 0 means failure, which callers check.
        for (int i = 0; i < 20; ++i) {
            const uint16_t port = UnusedPort();
            if (Open(port))
                return port;
        }
        ADD_FAILURE() << "no free port";
        return 0;
    }

protected:
    void CreateNewConnection(Socket* sock, uint32_t rIP, uint16_t rPort) override
    {
        EchoConnection* conn = new EchoConnection(sock, rIP, rPort);
        // Started before it is listed, so a connection seen through Taken() is already running and
        // a second Start() is refused.
        conn->Start();
        mAccepted.push_back({conn, rIP, rPort});
    }

private:
    std::vector<Accepted> mAccepted;
};

TEST(TCPServer, HandsOverTenConnectionsWithTheirAddresses)
{
    TestListener listener;
    const uint16_t port = listener.OpenAnywhere();
    ASSERT_NE(0, port);
    EXPECT_TRUE(listener.IsOpen());
    EXPECT_EQ(port, listener.GetPort());

    std::vector<int> clients;
    std::vector<uint16_t> ports;
    for (int i = 0; i < 10; ++i) {
        // The client's local port is what the server must report as the remote port, which ties
        // each accepted connection to its client.
        clients.push_back(ConnectRaw(port));
        ports.push_back(LocalPort(clients.back()));
    }
    ASSERT_TRUE(WaitFor([&] { return listener.Taken().size() == 10; }));
    std::vector<uint16_t> handed;
    for (const Accepted& a : listener.Taken()) {
        EXPECT_EQ(kLoopback, a.ip);
        EXPECT_EQ("127.0.0.1:" + std::to_string(a.port), a.conn->GetAddress());
        EXPECT_EQ(TCPConnection::STATE_CONNECTED, a.conn->GetState());
        EXPECT_FALSE(a.conn->Start());
        handed.push_back(a.port);
    }
    // Sorted because the test does not depend on the order in which connections were accepted.
    std::sort(ports.begin(), ports.end());
    std::sort(handed.begin(), handed.end());
    EXPECT_EQ(ports, handed);

    for (size_t i = 0; i < clients.size(); ++i)
        ExpectEcho(clients[i], "hello " + std::to_string(i));
    for (int fd : clients)
        close(fd);
}

TEST(TCPServer, OpenFailuresAndReopen)
{
    TestListener listener;
    const uint16_t port = listener.OpenAnywhere();
    ASSERT_NE(0, port);
    char err[kNetErrorBufferSize];
    // A refused second Open must leave the first socket listening, which the client below proves
    // by connecting and getting its echo.
    EXPECT_FALSE(listener.Open(port, err));
    EXPECT_STREQ("Listening socket already open", err);
    const int client = ConnectRaw(port);
    ASSERT_TRUE(WaitFor([&] { return listener.Taken().size() == 1; }));
    ExpectEcho(client, "still listening");

    TestListener second;
    EXPECT_FALSE(second.Open(port, err));
    EXPECT_STREQ("bind(): < 0", err);
    EXPECT_FALSE(second.IsOpen());

    listener.Close();
    EXPECT_FALSE(listener.IsOpen());
    EXPECT_EQ(0, listener.GetPort());
    // Reopening has to work although the first accepted connection still uses the same port. That
    // connection stays in the list, so the next one makes two.
    EXPECT_TRUE(listener.Open(port, err));
    EXPECT_STREQ("", err);
    const int again = ConnectRaw(port);
    ASSERT_TRUE(WaitFor([&] { return listener.Taken().size() == 2; }));
    ExpectEcho(again, "reopened");
    close(client);
    close(again);
}

// Destroys the listener while its worker may be just starting. There is little to compare: a wrong
// shutdown would show as a crash or a hang, and 20 rounds give the timing a chance to vary.
TEST(TCPServer, DestroyRightAfterOpen)
{
    for (int i = 0; i < 20; ++i) {
        TestListener listener;
        ASSERT_NE(0, listener.OpenAnywhere());
    }
}

TEST(TCPConnection, DestroyRightAfterStart)
{
    for (int i = 0; i < 30; ++i) {
        int fds[2];
        // A connected pair without any server. The first descriptor goes to the connection with
        // its Socket, so only the second is closed here.
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
        Socket* sock = new Socket(fds[0]);
        ASSERT_EQ(0, sock->SetNonBlocking());
        EchoConnection* conn = new EchoConnection(sock, kLoopback, 1);
        EXPECT_TRUE(conn->Start());
        delete conn;
        close(fds[1]);
    }
}

TEST(TCPConnection, PeerCloseIsLoggedAndDisconnects)
{
    RawListener peer;
    EchoConnection conn;
    char err[kNetErrorBufferSize];
    ASSERT_TRUE(conn.Connect(kLoopback, peer.port, err));
    EXPECT_STREQ("", err);
    EXPECT_EQ(TCPConnection::STATE_CONNECTED, conn.GetState());
    EXPECT_EQ(kLoopback, conn.GetRemoteIP());
    EXPECT_EQ(peer.port, conn.GetRemotePort());
    const std::string address = "127.0.0.1:" + std::to_string(peer.port);
    EXPECT_EQ(address, conn.GetAddress());
    const int fd = peer.Accept();
    ExpectEcho(fd, "ping");

    // The capture starts before the close, since the worker may log the lost connection at once.
    testing::internal::CaptureStdout();
    close(fd);
    // The result is kept and checked only after the capture has ended. A failing ASSERT at this
    // point would return with standard output still captured and upset the tests after it.
    const bool closed = WaitFor([&] { return conn.GetState() == TCPConnection::STATE_DISCONNECTED; });
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(closed);
    EXPECT_NE(std::string::npos,
              out.find(" E TCPConnection: " + address + ": TCPConnection::RecvData(): Connection closed.\n"))
        << out;
    EXPECT_EQ("0.0.0.0:0", conn.GetAddress());
    Buffer* late = new Buffer(4);
    // A refused Send still takes the buffer and clears the pointer, so the caller must not delete
    // it.
    EXPECT_FALSE(conn.Send(&late));
    EXPECT_EQ(nullptr, late);
}

// A connection to a peer with a small receive window that reads only when told.
class SlowPeer : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(conn.Connect(kLoopback, peer.port));
        fd = peer.Accept();
        ASSERT_GE(fd, 0);
    }
    // Runs before the members are destroyed, so a worker still trying to flush finds its peer gone
    // when conn's destructor waits for it.
    void TearDown() override { close(fd); }

    RawListener peer{4096};
    EchoConnection conn;
    int fd = -1;
    WordStream words;
};

TEST_F(SlowPeer, CutShortSendsKeepTheirOrder)
{
    Buffer* big = words.Next(4 << 20);  // 16 MiB: far more than both windows hold
    ASSERT_TRUE(conn.Send(&big));
    EXPECT_EQ(nullptr, big);
    // Gives the worker time to fill the windows, so the big buffer is partly sent when the later
    // ones arrive. Those, of 1 MiB, 4 bytes and 100 bytes, must wait behind the rest of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (uint32_t n : {256u << 10, 1u, 25u}) {
        Buffer* later = words.Next(n);
        ASSERT_TRUE(conn.Send(&later));
    }
    EXPECT_TRUE(WordStream::Check(Read(fd, words.next * 4ULL), words.next));
    EXPECT_EQ(TCPConnection::STATE_CONNECTED, conn.GetState());
}

TEST_F(SlowPeer, DisconnectFlushesTheQueueFirst)
{
    for (int i = 0; i < 3; ++i) {
        Buffer* b = words.Next(512 << 10);
        ASSERT_TRUE(conn.Send(&b));
    }
    // Only starts the shutdown: the state becomes DISCONNECTING, new data is refused, and the 6
    // MiB already queued still have to go out.
    conn.Disconnect();
    EXPECT_EQ(TCPConnection::STATE_DISCONNECTING, conn.GetState());
    Buffer* late = words.Next(1);
    EXPECT_FALSE(conn.Send(&late));
    EXPECT_EQ(nullptr, late);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Reads up to the close and expects the three queued buffers alone. words.next is one higher
    // by now, because the refused buffer took a number too.
    EXPECT_TRUE(WordStream::Check(Read(fd), 3 * (512 << 10)));
    EXPECT_TRUE(WaitFor([&] { return conn.GetState() == TCPConnection::STATE_DISCONNECTED; }));
}

// Counts the worker's passes and its own deletion.
class CountingConnection : public EchoConnection
{
public:
    explicit CountingConnection(std::atomic<int>* deleted = nullptr) : mDeleted(deleted) {}
    // Repeats the base class's shutdown, because the worker calls this class's Process and touches
    // passes. The deletion is counted after WaitForThread, and the counter must outlive the
    // connection.
    ~CountingConnection() override
    {
        Disconnect();
        WaitForThread();
        if (mDeleted != nullptr)
            ++*mDeleted;
    }
    // Atomic because the worker raises it while the test reads it.
    std::atomic<int> passes{0};

protected:
    bool Process() override
    {
        ++passes;
        return EchoConnection::Process();
    }

private:
    std::atomic<int>* mDeleted;
};

TEST(TCPConnection, IdleConnectionsSleepUntilThereIsWork)
{
    RawListener peer;
    CountingConnection conn;
    ASSERT_TRUE(conn.Connect(kLoopback, peer.port));
    const int fd = peer.Accept();
    ASSERT_GE(fd, 0);
    // Lets the passes caused by connecting settle before they are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // Nothing to read or send: no pass at all (one at most, to see the last state).
    const int idle = conn.passes;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A worker that polled on a short timer would collect many passes in these 300 ms.
    EXPECT_LE(conn.passes - idle, 1);

    // Bytes from the peer and a Send wake it at once.
    const auto start = std::chrono::steady_clock::now();
    ExpectEcho(fd, "wake");
    Buffer* b = new Buffer(4, 7);
    ASSERT_TRUE(conn.Send(&b));
    EXPECT_EQ(std::string(4, '\7'), Read(fd, 4));
    // The bound covers both the echo and the Send, so a worker that noticed work only at a slow
    // timer would miss it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_GT(conn.passes, idle);

    // So does a Disconnect.
    conn.Disconnect();
    EXPECT_TRUE(WaitFor([&] { return conn.GetState() == TCPConnection::STATE_DISCONNECTED; }, 500));
    // An empty result means the peer saw the close with no stray bytes before it.
    EXPECT_EQ("", Read(fd));
    close(fd);
}

TEST_F(SlowPeer, SendQueueLimitDropsAPeerThatDoesNotRead)
{
    const uint32_t limit = 1 << 20;
    conn.SetSendQueueLimit(limit);
    testing::internal::CaptureStdout();
    // The socket's own buffers fill first; then the queue, up to the limit.
    bool refused = false;
    // Each buffer is 64 Ki words, or 256 KiB, so the 1 MiB queue holds four. The 400 rounds cap
    // the attempt at 100 MiB, and the short pause lets the worker move data into the socket.
    for (int i = 0; i < 400 && !refused; ++i) {
        Buffer* b = words.Next(64 << 10);
        refused = !conn.Send(&b);
        EXPECT_EQ(nullptr, b);
        EXPECT_LE(conn.GetSendQueueBytes(), limit);
        if (!refused)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(refused);
    // Refusing a buffer also throws away what was queued, as the connection is being closed.
    EXPECT_EQ(0u, conn.GetSendQueueBytes());
    const bool closed = WaitFor([&] { return conn.GetState() == TCPConnection::STATE_DISCONNECTED; });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(closed);
    EXPECT_NE(std::string::npos, out.find(": more than 1048576 bytes queued for sending; closing the connection.\n"))
        << out;

    // A buffer of exactly what is left fits.
    CountingConnection other;
    RawListener otherPeer{4096};
    ASSERT_TRUE(other.Connect(kLoopback, otherPeer.port));
    const int otherFd = otherPeer.Accept();
    other.SetSendQueueLimit(16);
    Buffer* full = new Buffer(16, 1);
    EXPECT_TRUE(other.Send(&full));
    close(otherFd);
}

TEST(TCPConnection, DisposedConnectionsCloseOnTheirOwnThread)
{
    std::atomic<int> deleted{0};
    // Never started: deleted at once.
    TCPConnection::Dispose(new CountingConnection(&deleted));
    // Checked without waiting, since an unstarted connection is deleted before Dispose returns.
    EXPECT_EQ(1, deleted);
    TCPConnection::Dispose(nullptr);

    // A peer that does not read: Dispose does not wait for the flush, which
    // gives up after its time.
    RawListener peer{4096};
    CountingConnection* conn = new CountingConnection(&deleted);
    ASSERT_TRUE(conn->Connect(kLoopback, peer.port));
    const int fd = peer.Accept();
    WordStream words;
    Buffer* big = words.Next(4 << 20);
    ASSERT_TRUE(conn->Send(&big));
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    TCPConnection::Dispose(conn);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    // Still 1: Dispose has returned, but the connection lives until its flush is over. The pointer
    // must not be used after Dispose in any case.
    EXPECT_EQ(1, deleted);
    // Waits longer than the flush may take. The message checked below spells out 5000 ms, so it
    // has to change together with kFlushTimeout.
    EXPECT_TRUE(TCPConnection::WaitForDisposed(TCPConnection::kFlushTimeout + 5000));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(2, deleted);
    EXPECT_NE(std::string::npos, out.find(": TCPConnection: queued data not taken within 5000 ms.\n")) << out;
    close(fd);

    // A peer that reads gets everything before the close.
    RawListener reader;
    conn = new CountingConnection(&deleted);
    ASSERT_TRUE(conn->Connect(kLoopback, reader.port));
    const int readerFd = reader.Accept();
    WordStream more;
    Buffer* b = more.Next(1 << 20);
    ASSERT_TRUE(conn->Send(&b));
    TCPConnection::Dispose(conn);
    // Reading up to the close shows that all 4 MiB came first; only then is the deletion awaited.
    EXPECT_TRUE(WordStream::Check(Read(readerFd), 1 << 20));
    EXPECT_TRUE(TCPConnection::WaitForDisposed(5000));
    EXPECT_EQ(3, deleted);
    close(readerFd);
}

TEST(ConnectionCount, CapsInTotalAndPerAddress)
{
    const uint32_t a = htonl(0x7F000001), b = htonl(0x7F000002), c = htonl(0x7F000003);
    EchoConnection c1, c2, c3, c4, c5, c6;
    // At most 3 connections in all and 2 from one address. The third from a is refused by the
    // address limit although the total still has a free place.
    ConnectionCount count(3, 2);
    EXPECT_EQ(ConnectionCount::Counted, count.Add(&c1, a));
    EXPECT_EQ(ConnectionCount::Counted, count.Add(&c2, a));
    EXPECT_EQ(ConnectionCount::AddressFull, count.Add(&c3, a));
    // Past the handshake a connection can no longer be pushed out. Without these calls a full
    // count would make room for c5 by evicting one, as the next test shows.
    count.HandshakeDone(&c1);
    count.HandshakeDone(&c2);
    EXPECT_EQ(ConnectionCount::Counted, count.Add(&c4, b));
    count.HandshakeDone(&c4);
    // Full of connections past their handshake: a new one is refused.
    EXPECT_EQ(ConnectionCount::TotalFull, count.Add(&c5, c));
    EXPECT_EQ(3u, count.total());
    EXPECT_EQ(2u, count.of(a));
    count.Remove(&c1);
    EXPECT_EQ(ConnectionCount::Counted, count.Add(&c5, c));
    // A connection counted out twice, or never counted, changes nothing.
    count.Remove(&c4);
    count.Remove(&c4);
    count.Remove(&c6);
    // c2 and c5 remain. A second removal of c4 that was counted again would give 1 here.
    EXPECT_EQ(2u, count.total());
    EXPECT_EQ(0u, count.of(b));

    // A limit of 0 means none: a thousand connections from one address are all counted.
    ConnectionCount open(0, 0);
    std::vector<std::unique_ptr<EchoConnection>> many;
    for (int i = 0; i < 1000; ++i) {
        many.emplace_back(new EchoConnection);
        ASSERT_EQ(ConnectionCount::Counted, open.Add(many.back().get(), a));
    }
}

TEST(ConnectionCount, ConnectionsInTheirHandshakeHoldTheirShareTheOldestGoingFirst)
{
    const uint32_t a = htonl(0x7F000001), b = htonl(0x7F000002);
    EchoConnection silent[4], prompt, late;
    // Four places in all, no limit per address, and at most two connections in their handshake at
    // a time.
    ConnectionCount count(4, 0, 2);
    TCPConnection* evicted = nullptr;
    uint32_t evictedIP = 0;
    EXPECT_EQ(ConnectionCount::Counted, count.Add(&silent[0], a, &evicted));
    EXPECT_EQ(ConnectionCount::Counted, count.Add(&silent[1], a, &evicted));
    EXPECT_EQ(nullptr, evicted);
    // The share is full: the oldest makes room.
    EXPECT_EQ(ConnectionCount::Counted, count.Add(&silent[2], a, &evicted, &evictedIP));
    EXPECT_EQ(&silent[0], evicted);
    EXPECT_EQ(a, evictedIP);
    EXPECT_EQ(2u, count.handshaking());
    EXPECT_EQ(2u, count.of(a));
    // One that is done keeps its place.
    EXPECT_EQ(ConnectionCount::Counted, count.Add(&prompt, b, &evicted));
    EXPECT_EQ(&silent[1], evicted);
    count.HandshakeDone(&prompt);
    EXPECT_EQ(ConnectionCount::Counted, count.Add(&silent[3], a, &evicted));
    // evicted still held &silent[1] from the earlier call, so Add must set it to null when nobody
    // has to go. With prompt done, silent[2] is alone in its handshake and silent[3] fits beside
    // it.
    EXPECT_EQ(nullptr, evicted);
    EXPECT_EQ(ConnectionCount::Counted, count.Add(&late, b, &evicted));
    EXPECT_EQ(&silent[2], evicted);
    // prompt, silent[3] and late are left.
    EXPECT_EQ(3u, count.total());
    // An evicted one counted out again when it goes changes nothing.
    count.Remove(&silent[0]);
    EXPECT_EQ(3u, count.total());
    // Every place taken: the oldest in its handshake makes room.
    ConnectionCount full(2, 0, 2);
    EchoConnection done, waiting, next;
    EXPECT_EQ(ConnectionCount::Counted, full.Add(&done, a));
    full.HandshakeDone(&done);
    EXPECT_EQ(ConnectionCount::Counted, full.Add(&waiting, a));
    // Here the total of 2 is what is used up; the handshake share still has a place free. done is
    // older but past its handshake, so waiting goes.
    EXPECT_EQ(ConnectionCount::Counted, full.Add(&next, b, &evicted));
    EXPECT_EQ(&waiting, evicted);
    EXPECT_EQ(2u, full.total());
}

TEST(TCPConnection, FailedConnectsReturnToDisconnected)
{
    const uint16_t closed = UnusedPort();
    const std::string reason = "TCPConnection::Connect(): connect() failed. Error: " + std::to_string(ECONNREFUSED);

    EchoConnection blocking;
    char err[kNetErrorBufferSize];
    EXPECT_FALSE(blocking.Connect(kLoopback, closed, err));
    EXPECT_EQ(reason, err);
    EXPECT_EQ(TCPConnection::STATE_DISCONNECTED, blocking.GetState());

    EchoConnection async;
    testing::internal::CaptureStdout();
    async.ConnectAsync(kLoopback, closed);
    // The attempt may be still running or already refused by now, so the only thing certain is
    // that it has not connected.
    EXPECT_NE(TCPConnection::STATE_CONNECTED, async.GetState());
    const bool failed = WaitFor([&] { return async.GetState() == TCPConnection::STATE_DISCONNECTED; });
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(failed);
    EXPECT_NE(std::string::npos, out.find(" E TCPConnection: 127.0.0.1:" + std::to_string(closed) + ": " + reason + ".\n"))
        << out;

    // Retried: the old worker has ended, a new one connects.
    RawListener peer;
    async.ConnectAsync(kLoopback, peer.port);
    ASSERT_TRUE(WaitFor([&] { return async.GetState() == TCPConnection::STATE_CONNECTED; }));
    const int fd = peer.Accept();
    ExpectEcho(fd, "async");
    close(fd);
    ASSERT_TRUE(WaitFor([&] { return async.GetState() == TCPConnection::STATE_DISCONNECTED; }));

    // Disconnected before the worker's connect ran, or right after it.
    RawListener other;
    // Whichever of the two calls takes effect first on the worker, the connection must end up
    // disconnected.
    async.ConnectAsync(kLoopback, other.port);
    async.Disconnect();
    EXPECT_TRUE(WaitFor([&] { return async.GetState() == TCPConnection::STATE_DISCONNECTED; }));
}

}  // namespace
