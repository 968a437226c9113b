#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "common/log/LogNew.h"
#include "common/time/Timer.h"
#include "qax-common/marshal/QAXMarshal.h"
#include "qax-common/marshal/QAXUnmarshal.h"
#include "qax-common/network/QAXTCPConnection.h"
#include "qax-common/network/QAXTCPServer.h"
#include "qax-common/python/PyRep.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "support/client/TestClient.h"

namespace {

const uint32_t kLimit = QAXTCPConnection::kPacketLimit;

std::string Bytes(const Buffer& b) { return std::string(b.data(), b.data() + b.size()); }

std::string Marshalled(const PyRep* rep)
{
    Buffer b;
    EXPECT_TRUE(Marshal(rep, b));
    return Bytes(b);
}

std::string Frame(const std::string& body)
{
    const uint32_t n = static_cast<uint32_t>(body.size());
    return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)} + body;
}

// A string whose plain marshal stream is exactly size bytes.
PyString* StringOfStream(uint32_t size)
{
    uint32_t len = size;
    for (;;) {
        PyString* s = new PyString(std::string(len, 'a'));
        const uint32_t got = static_cast<uint32_t>(Marshalled(s).size());
        if (got == size)
            return s;
        PyDecRef(s);
        len += size - got;
    }
}

// A buffer of random (so incompressible) bytes whose deflated marshal stream
// is exactly size bytes; null when no length gives that size.
PyBuffer* RandomBufferOfDeflatedStream(const std::string& random, uint32_t size)
{
    auto streamSize = [&](uint32_t n) {
        PyBuffer* b = new PyBuffer(random.begin(), random.begin() + n);
        Buffer out;
        EXPECT_TRUE(MarshalDeflate(b, out, QAXTCPConnection::kDeflationThreshold));
        PyDecRef(b);
        return static_cast<int64_t>(out.size());
    };
    uint32_t n = size;
    for (int i = 0; i < 8; ++i) {
        const int64_t got = streamSize(n);
        if (got == size)
            return new PyBuffer(random.begin(), random.begin() + n);
        n = static_cast<uint32_t>(n + (size - got));
    }
    // Near a stored-block boundary the size may step by more than one.
    for (uint32_t m = n - 16; m < n + 16; ++m)
        if (streamSize(m) == size)
            return new PyBuffer(random.begin(), random.begin() + m);
    return nullptr;
}

// A listener on a free port and one accepted connection to a test client.
class GamePort : public testing::Test
{
protected:
    void SetUp() override
    {
        port = OpenOnFreePort(server);
        ASSERT_NE(0, port);
        ASSERT_TRUE(client.Connect(port)) << client.LastError();
        ASSERT_TRUE(WaitFor([&] { return (conn = server.PopConnection()) != nullptr; }));
    }
    void TearDown() override { delete conn; }

    // The next value tree the connection gives, or null after ms.
    PyRep* WaitRep(int ms = 10000)
    {
        PyRep* rep = nullptr;
        WaitFor([&] { return (rep = conn->PopRep()) != nullptr; }, ms);
        return rep;
    }
    std::string WaitRepBytes()
    {
        PyRep* rep = WaitRep();
        const std::string text = rep == nullptr ? "<none>" : Marshalled(rep);
        PyDecRef(rep);
        return text;
    }

    LogCapture log;
    QAXTCPServer server;
    uint16_t port = 0;
    TestClient client;
    QAXTCPConnection* conn = nullptr;
};

TEST_F(GamePort, FramesBothWays)
{
    EXPECT_EQ(TCPConnection::STATE_CONNECTED, conn->GetState());
    EXPECT_EQ("127.0.0.1:" + std::to_string(client.LocalPort()), conn->GetAddress());

    PyRep* tree = NewTuple(new PyInt(1), new PyString("ab"));
    conn->QueueRep(tree);
    EXPECT_EQ(1, tree->GetRefCount());
    Buffer* body = client.ReadFrame();
    ASSERT_NE(nullptr, body);
    EXPECT_EQ(Marshalled(tree), Bytes(*body));
    delete body;

    // Two frames in one read come out in order; a garbled frame between them
    // is skipped and the connection stays up.
    const std::string a = Marshalled(tree);
    PyRep* other = new PyString("second");
    const std::string b = Marshalled(other);
    ASSERT_TRUE(client.SendBytes(Frame(a) + Frame("garbage") + Frame(b)));
    EXPECT_EQ(a, WaitRepBytes());
    EXPECT_EQ(b, WaitRepBytes());
    EXPECT_EQ(TCPConnection::STATE_CONNECTED, conn->GetState());

    // One frame over several reads comes out once, after its last byte.
    const std::string split = Frame(a);
    for (size_t i = 0; i < split.size(); i += 3) {
        EXPECT_EQ(nullptr, conn->PopRep());
        ASSERT_TRUE(client.SendBytes(split.substr(i, 3)));
        std::this_thread::sleep_for(std::chrono::milliseconds(i + 3 < split.size() ? 8 : 0));
    }
    EXPECT_EQ(a, WaitRepBytes());
    EXPECT_EQ(nullptr, conn->PopRep());
    PyDecRef(tree);
    PyDecRef(other);
}

TEST_F(GamePort, DeflatesStreamsFromTheThreshold)
{
    for (uint32_t size : {8191u, 8192u}) {
        PyString* s = StringOfStream(size);
        conn->QueueRep(s);
        Buffer* body = client.ReadFrame();
        ASSERT_NE(nullptr, body);
        EXPECT_EQ(size >= 8192 ? 0x78 : 0x7E, body->data()[0]) << size;
        EXPECT_EQ(size >= 8192, body->size() < size) << size;
        PyRep* back = InflateUnmarshal(*body);
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(Marshalled(s), Marshalled(back));
        delete body;
        PyDecRef(back);

        // And a deflated frame from the peer is inflated.
        ASSERT_TRUE(client.SendRep(s));
        EXPECT_EQ(Marshalled(s), WaitRepBytes());
        PyDecRef(s);
    }
}

TEST_F(GamePort, OutgoingFrameLimitCountsTheLengthField)
{
    std::mt19937 gen(7);
    std::string random(kLimit + 4096, '\0');
    for (char& c : random)
        c = static_cast<char>(gen());
    PyBuffer* fits = RandomBufferOfDeflatedStream(random, kLimit - 4);
    PyBuffer* over = RandomBufferOfDeflatedStream(random, kLimit - 3);
    ASSERT_NE(nullptr, fits);
    ASSERT_NE(nullptr, over);

    conn->QueueRep(fits);
    conn->QueueRep(over);
    PyRep* after = new PyInt(5);
    conn->QueueRep(after);
    EXPECT_TRUE(log.Contains("Packet length 10485761 exceeds hardcoded packet length limit 10485760."));

    Buffer* body = client.ReadFrame();
    ASSERT_NE(nullptr, body);
    EXPECT_EQ(kLimit - 4, body->size());
    delete body;
    // The refused one was never queued: the next frame is the small one.
    body = client.ReadFrame();
    ASSERT_NE(nullptr, body);
    EXPECT_EQ(Marshalled(after), Bytes(*body));
    delete body;
    PyDecRef(fits);
    PyDecRef(over);
    PyDecRef(after);
}

TEST_F(GamePort, IncomingFrameLimitSkipsTheOverLongFrame)
{
    // A body of exactly the limit is taken.
    PyString* big = StringOfStream(kLimit);
    const std::string bigStream = Marshalled(big);
    ASSERT_EQ(kLimit, bigStream.size());
    ASSERT_TRUE(client.SendBytes(Frame(bigStream)));
    PyRep* rep = WaitRep();
    ASSERT_NE(nullptr, rep);
    EXPECT_EQ(big->content(), rep->AsString()->content());
    PyDecRef(rep);
    PyDecRef(big);

    // One byte more is refused as soon as its length is read, long before its
    // body is in, and its bytes are skipped; the next frame is read.
    const std::string overLong = Frame(std::string(kLimit + 1, 'o'));
    ASSERT_TRUE(client.SendBytes(overLong.substr(0, 1000)));
    EXPECT_TRUE(log.WaitFor("Packet length 10485761 exceeds hardcoded packet length limit 10485760."));
    EXPECT_EQ(nullptr, conn->PopRep());
    PyRep* next = new PyString("next");
    ASSERT_TRUE(client.SendBytes(overLong.substr(1000) + Frame(Marshalled(next))));
    EXPECT_EQ(Marshalled(next), WaitRepBytes());
    EXPECT_EQ(nullptr, conn->PopRep());
    EXPECT_EQ(TCPConnection::STATE_CONNECTED, conn->GetState());
    PyDecRef(next);
}

// The connection's thread reads a frame's substreams too, so the main thread finds
// them decoded; bytes that do not decode are not read again.
TEST_F(GamePort, SubStreamsAreReadOnTheConnectionsThread)
{
    const std::string bad = "not a stream";
    PyRep* tree = NewTuple(new PySubStream(NewTuple(new PyInt(7), new PyString("seven"))),
                           new PySubStream(new PyBuffer(bad.begin(), bad.end())));
    ASSERT_TRUE(client.SendBytes(Frame(Marshalled(tree))));
    PyRep* rep = WaitRep();
    ASSERT_NE(nullptr, rep);
    const PySubStream* good = rep->AsTuple()->GetItem(0)->AsSubStream();
    const PySubStream* undecodable = rep->AsTuple()->GetItem(1)->AsSubStream();
    ASSERT_NE(nullptr, good->GetDecoded());
    EXPECT_EQ(7, good->GetDecoded()->AsTuple()->GetItem(0)->AsInt()->value());
    EXPECT_EQ(nullptr, undecodable->GetDecoded());
    const std::string error = "Invalid stream received (header byte 0x6E).";
    EXPECT_EQ(1u, log.Count(error));
    undecodable->DecodeData();
    EXPECT_EQ(nullptr, undecodable->GetDecoded());
    EXPECT_EQ(1u, log.Count(error));
    // Written back as it came.
    EXPECT_EQ(Marshalled(tree), Marshalled(rep));
    PyDecRef(rep);
    PyDecRef(tree);
}

TEST_F(GamePort, SilentPeerIsDroppedAfterTheTimeout)
{
    // The time-out counts on the process clock, which the test moves. A
    // worker asleep until its next check would see a real clock reach it;
    // after a moved clock it is woken to look.
    const int32_t start = GetMSClock();
    const int32_t timeout = QAXTCPConnection::kReceiveTimeout;

    SetMSClockForTesting(start + timeout);
    conn->Wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(TCPConnection::STATE_CONNECTED, conn->GetState());

    // A received frame restarts the time-out.
    PyRep* tree = new PyInt(1);
    ASSERT_TRUE(client.SendRep(tree));
    EXPECT_EQ(Marshalled(tree), WaitRepBytes());
    PyDecRef(tree);
    SetMSClockForTesting(start + 2 * timeout);
    conn->Wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(TCPConnection::STATE_CONNECTED, conn->GetState());

    SetMSClockForTesting(start + 2 * timeout + 1);
    conn->Wake();
    EXPECT_TRUE(WaitFor([&] { return conn->GetState() == TCPConnection::STATE_DISCONNECTED; }));
    EXPECT_TRUE(log.WaitFor("QAXTCPConnection::RecvData(): Connection timeout"));
    EXPECT_TRUE(client.WaitForClose());
}

TEST_F(GamePort, ReadingPausesWhileTheBacklogIsFull)
{
    const int n = 4000;
    std::string all;
    for (int i = 0; i < n; ++i) {
        PyRep* s = new PyString("frame " + std::to_string(i));
        all += Frame(Marshalled(s));
        PyDecRef(s);
    }
    ASSERT_TRUE(client.SendBytes(all));
    ASSERT_TRUE(WaitFor([&] { return conn->WaitingFrames() >= QAXTCPConnection::kReceiveBacklogFrames; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // At most what one read held past the mark.
    EXPECT_LT(conn->WaitingFrames(), QAXTCPConnection::kReceiveBacklogFrames + TCPConnection::kRecvBufferSize / 10);

    // Taking frames lets it read on; every frame comes, in order.
    for (int i = 0; i < n; ++i) {
        PyRep* rep = WaitRep(2000);
        ASSERT_NE(nullptr, rep) << i;
        EXPECT_EQ("frame " + std::to_string(i), rep->AsString()->content());
        PyDecRef(rep);
    }
    EXPECT_EQ(0u, conn->WaitingFrames());
}

TEST_F(GamePort, ActivityHandlerRunsOnFramesAndCloseOnceUntilTaken)
{
    std::atomic<int> calls{0};
    conn->SetActivityHandler([&calls] { ++calls; });
    PyRep* tree = new PyInt(1);
    ASSERT_TRUE(client.SendRep(tree));
    EXPECT_TRUE(WaitFor([&] { return calls == 1; }));
    ASSERT_TRUE(client.SendRep(tree));
    EXPECT_TRUE(WaitFor([&] { return conn->WaitingFrames() == 2; }));
    EXPECT_EQ(1, calls);
    conn->TakeActivity();
    ASSERT_TRUE(client.SendRep(tree));
    EXPECT_TRUE(WaitFor([&] { return calls == 2; }));
    conn->TakeActivity();
    client.Close();
    EXPECT_TRUE(WaitFor([&] { return calls == 3; }));
    conn->SetActivityHandler(nullptr);
    PyDecRef(tree);
}

TEST_F(GamePort, PacketLimitHoldsAtItsEdge)
{
    conn->SetPacketLimit(100);
    ASSERT_TRUE(client.SendBytes(Frame(std::string(100, 'a')) + Frame(std::string(101, 'b'))));
    EXPECT_TRUE(log.WaitFor("Packet length 101 exceeds hardcoded packet length limit 100."));
    ASSERT_TRUE(WaitFor([&] { return conn->WaitingFrames() == 1; }));
    // Framed under a longer limit, taken under a shorter one: refused.
    conn->SetPacketLimit(200);
    ASSERT_TRUE(client.SendBytes(Frame(std::string(150, 'c'))));
    ASSERT_TRUE(WaitFor([&] { return conn->WaitingFrames() == 2; }));
    conn->SetPacketLimit(100);
    EXPECT_EQ(nullptr, conn->PopRep());  // 100 bytes of 'a' are no marshal stream
    EXPECT_EQ(nullptr, conn->PopRep());
    EXPECT_TRUE(log.Contains("Packet length 150 exceeds hardcoded packet length limit 100."));
    EXPECT_EQ(TCPConnection::STATE_CONNECTED, conn->GetState());
}

// A client connected to port from a loopback address of its own.
std::unique_ptr<TestClient> ConnectFrom(const char* source, uint16_t port)
{
    std::unique_ptr<TestClient> c(new TestClient());
    EXPECT_TRUE(c->Connect(port, "127.0.0.1", source)) << c->LastError();
    return c;
}

// True when the server closes the connection within ms.
bool ClosedByServer(TestClient& c, int ms = 2000)
{
    c.SetTimeout(ms);
    return c.WaitForClose();
}

TEST(GamePortListener, CapsConnectionsInTotalAndPerAddress)
{
    LogCapture log;
    QAXTCPServer server;
    server.SetConnectionCaps(3, 2);
    const uint16_t port = OpenOnFreePort(server);
    ASSERT_NE(0, port);
    std::vector<QAXTCPConnection*> taken;
    auto takeOne = [&] {
        QAXTCPConnection* c = nullptr;
        if (WaitFor([&] { return (c = server.PopConnection()) != nullptr; }, 2000))
            taken.push_back(c);
        return c != nullptr;
    };

    auto a1 = ConnectFrom("127.0.0.1", port);
    auto a2 = ConnectFrom("127.0.0.1", port);
    ASSERT_TRUE(takeOne() && takeOne());
    auto a3 = ConnectFrom("127.0.0.1", port);
    EXPECT_TRUE(ClosedByServer(*a3));
    EXPECT_TRUE(log.WaitFor("connections from that address are open, the most allowed."));
    EXPECT_TRUE(log.Contains("Refused a connection from 127.0.0.1:"));
    auto b1 = ConnectFrom("127.0.0.2", port);
    ASSERT_TRUE(takeOne());
    EXPECT_EQ(3u, server.count().total());
    // The total is full; within the second after the last line no line is written.
    auto c1 = ConnectFrom("127.0.0.3", port);
    EXPECT_TRUE(ClosedByServer(*c1));
    EXPECT_FALSE(log.Contains("3 connections are open"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    auto c2 = ConnectFrom("127.0.0.3", port);
    EXPECT_TRUE(ClosedByServer(*c2));
    EXPECT_TRUE(log.WaitFor("3 connections are open, the most allowed (and 1 more since the last line)."));

    // A connection that goes counts itself out: its address may connect again.
    delete taken[0];
    taken.erase(taken.begin());
    EXPECT_EQ(2u, server.count().total());
    auto a4 = ConnectFrom("127.0.0.1", port);
    ASSERT_TRUE(takeOne());
    EXPECT_FALSE(ClosedByServer(*a4, 50));
    for (QAXTCPConnection* c : taken)
        delete c;
}

TEST(GamePortListener, QueuesConnectionsInOrder)
{
    LogCapture log;
    TestClient clients[3];
    {
        QAXTCPServer server;
        EXPECT_EQ(nullptr, server.PopConnection());
        const uint16_t port = OpenOnFreePort(server);
        ASSERT_NE(0, port);
        // Connected one after the other: the accept order is the connect order.
        for (TestClient& c : clients)
            ASSERT_TRUE(c.Connect(port));
        QAXTCPConnection* first = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (first = server.PopConnection()) != nullptr; }));
        EXPECT_EQ(clients[0].LocalPort(), first->GetRemotePort());
        delete first;
        QAXTCPConnection* second = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (second = server.PopConnection()) != nullptr; }));
        EXPECT_EQ(clients[1].LocalPort(), second->GetRemotePort());
        delete second;
        // The third is still queued when the listener goes: it is deleted with it.
    }
    EXPECT_TRUE(clients[2].WaitForClose());
}

// A listener that notes whether each accepted game socket sends without delay.
class NoDelayProbe : public QAXTCPServer
{
public:
    std::atomic<int> accepted{0}, noDelay{0};

protected:
    void CreateNewConnection(Socket* sock, uint32_t rIP, uint16_t rPort) override
    {
        const int fd = sock->handle();
        QAXTCPServer::CreateNewConnection(sock, rIP, rPort);
        // The connection holds the socket now; it is open until the test takes it.
        int value = 0;
        socklen_t length = sizeof(value);
        if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &length) == 0 && value != 0)
            ++noDelay;
        ++accepted;
    }
};

TEST(GamePortListener, GameConnectionsSendWithoutDelay)
{
    NoDelayProbe server;
    const uint16_t port = OpenOnFreePort(server);
    ASSERT_NE(0, port);
    TestClient c;
    ASSERT_TRUE(c.Connect(port));
    QAXTCPConnection* connection = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (connection = server.PopConnection()) != nullptr; }));
    EXPECT_EQ(1, server.accepted.load());
    EXPECT_EQ(1, server.noDelay.load());
    delete connection;
}

}  // namespace
