// The hostile frames of the fuzz corpus against the real server, while a logged-in
// client pings (see Prober.h): each frame is refused or read at little cost, the
// pings keep their p99 within two ticks of the main loop, and the server stays up.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/network/Deflate.h"
#include "e2e/Prober.h"
#include "e2e/ServerProcess.h"
#include "qax-common/network/QAXTCPConnection.h"
#include "qax-common/python/PyPacket.h"
#include "qax-common/python/PyRep.h"
#include "support/HostileFrames.h"
#include "support/TestDatabase.h"
#include "support/client/TestClient.h"

namespace {

// Whether the server closes the connection for the frame: it is taken (within the
// connection's frame limit) and does not inflate within the limit. A longer one is
// skipped as it arrives.
bool Closes(const HostileFrames::Frame& f, uint32_t limit)
{
    Buffer inflated;
    return f.body.size() <= limit && IsDeflated(f.body) && !InflateBuffer(f.body, inflated, limit);
}

// A call request to a service whose call stream is the given substream (taken over).
std::unique_ptr<PyPacket> CallRequest(const char* service, uint64_t callID, PySubStream* stream)
{
    std::unique_ptr<PyPacket> call(new PyPacket());
    call->type_string = "macho.CallReq";
    call->type = CALL_REQ;
    call->source.type = PyAddress::Client;
    call->source.callID = callID;
    call->dest.type = PyAddress::Node;
    call->dest.service = service;
    call->payload = NewTuple(NewTuple(new PyInt(1), stream));
    return call;
}

class HostileFramesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(ServerProcess::LoadSeed(error)) << error;
        ASSERT_TRUE(TestDatabase::Exec(
            "INSERT INTO account (accountID, accountName, password) VALUES (3, 'other', 'pw')"));
        ASSERT_TRUE(server.Start()) << server.Error();
        ASSERT_TRUE(prober.Start(server.Port(), "tester", PasswordHash("tester", "tester123"))) << prober.Error();
    }

    // Every frame before the version exchange and again as a command; a queue check
    // answered afterwards shows the server has read both. A frame that does not inflate
    // within the limit closes the connection instead.
    void SendBeforeLogin(const HostileFrames::Frame& f)
    {
        TestClient bad;
        bad.SetTimeout(20000);
        ASSERT_TRUE(bad.Connect(server.Port()) && bad.ReadServerVersion()) << f.name << ": " << bad.LastError();
        if (Closes(f, QAXTCPConnection::kHandshakePacketLimit)) {
            ASSERT_TRUE(bad.SendFrame(f.body)) << f.name;
            EXPECT_TRUE(bad.WaitForClose()) << f.name;
            return;
        }
        ASSERT_TRUE(bad.SendFrame(f.body) && bad.SendVersion() && bad.SendFrame(f.body)) << f.name;
        ASSERT_TRUE(bad.QueueCheck()) << f.name << ": " << bad.LastError();
    }

    ServerProcess server;
    Prober prober;
};

TEST_F(HostileFramesTest, FramesBeforeLoginLeaveThePingsOnTime)
{
    for (int round = 0; round < 3; ++round)
        for (const HostileFrames::Frame& f : HostileFrames::All())
            SendBeforeLogin(f);
    prober.Check();
    EXPECT_TRUE(server.IsRunning());
    // What was read was refused or dumped within its budget.
    const std::string out = server.Output();
    EXPECT_NE(std::string::npos, out.find("Received invalid version exchange!"));
    EXPECT_NE(std::string::npos, out.find("dump cut: no more than 1000 lines"));
    EXPECT_EQ(0, server.Stop()) << out.substr(0, 4000);
}

// After a login the frame limit is the full 0xA00000 bytes: every frame again, a call
// whose payload does not decode (and is dumped), and an object ID that stands for a
// 1 MiB cache key.
TEST_F(HostileFramesTest, FramesAfterLoginLeaveThePingsOnTime)
{
    std::unique_ptr<TestClient> bad;
    auto logIn = [&] {
        bad.reset(new TestClient());
        bad->SetTimeout(20000);
        return bad->Connect(server.Port()) && bad->Handshake("other", PasswordHash("other", "pw"));
    };
    ASSERT_TRUE(logIn()) << bad->LastError();
    for (int round = 0; round < 3; ++round) {
        for (const HostileFrames::Frame& f : HostileFrames::All()) {
            ASSERT_TRUE(bad->SendFrame(f.body)) << f.name;
            // One that does not inflate within the limit closes the connection: in again.
            if (Closes(f, QAXTCPConnection::kPacketLimit)) {
                EXPECT_TRUE(bad->WaitForClose()) << f.name;
                ASSERT_TRUE(logIn()) << bad->LastError();
                continue;
            }
            ASSERT_NE(nullptr, bad->Ping()) << f.name << ": " << bad->LastError();
        }

        // (doubling tree, method, args, named) in the call stream: the target is no
        // Integer or String, so the payload is dumped.
        PyRep* tree = new PyNone();
        for (int i = 0; i < 17; ++i) {
            tree->IncRef();
            tree = NewTuple(tree, tree);
        }
        PyTuple* body = new PyTuple(4);
        body->SetItem(0, tree);
        body->SetItem(1, new PyString("GetTime"));
        body->SetItem(2, new PyTuple(0));
        body->SetItem(3, new PyNone());
        ASSERT_TRUE(bad->SendPacket(*CallRequest("machoNet", 100 + round, new PySubStream(body))));

        // An object ID of 2^10 uses of a 1 KiB string, in saved values: a 1 MiB
        // cache key, refused at its bound.
        const Buffer callStream = HostileFrames::CachableObjectCall(10, 1024);
        ASSERT_TRUE(bad->SendPacket(*CallRequest("objectCaching", 200 + round, new PySubStream(new PyBuffer(callStream)))));
        ASSERT_NE(nullptr, bad->Ping()) << bad->LastError();
    }
    prober.Check();
    EXPECT_TRUE(server.IsRunning());
    const std::string out = server.Output() + server.LogFiles();
    EXPECT_NE(std::string::npos, out.find("dump cut: no more than 1000 lines")) << out.substr(0, 3000);
    EXPECT_NE(std::string::npos, out.find("Object ID collapses into a key longer than 1024 bytes."));
    EXPECT_EQ(0, server.Stop());
}

}  // namespace
