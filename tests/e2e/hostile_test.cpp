// Hostile clients against the real server, each while a well-behaved client
// pings (see Prober.h): its round trips must stay within two passes of the
// main loop whatever the others do.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ServerTables.h"
#include "e2e/Prober.h"
#include "e2e/ServerProcess.h"
#include "qax-common/python/PyPacket.h"
#include "qax-common/python/PyRep.h"
#include "support/PacketTrees.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"
#include "support/client/TestClient.h"

namespace {

// Hostile clients come from their own address; the prober from 127.0.0.1.
typedef std::chrono::steady_clock Clock;
const char* const kHostile = "127.0.0.2";

// The arguments of a call for a cached table of some kilobytes.
PyTuple* CachedObjectCall()
{
    PyTuple* version = new PyTuple(2);
    version->SetItem(0, new PyLong(0));
    version->SetItem(1, new PyInt(0));
    PyTuple* args = new PyTuple(4);
    args->SetItem(0, new PyBool(false));
    args->SetItem(1, new PyString("config.BulkData.groups"));
    args->SetItem(2, version);
    args->SetItem(3, new PyInt(888444));
    return args;
}

class HostileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(ServerProcess::LoadSeed(error)) << error;
        ASSERT_TRUE(TestDatabase::Exec("INSERT INTO account (accountName, password) VALUES ('prober', 'pw'),"
                                       " ('hostile', 'pw')"));
    }
    void TearDown() override
    {
        prober.Stop();
        if (server.IsRunning()) {
            EXPECT_EQ(0, server.Stop(20000)) << server.Output();
        }
    }
    // The server with settings (section, key, value) and the prober running.
    void Start(const std::vector<std::vector<std::string>>& settings)
    {
        ServerProcess::Options options;
        for (const auto& s : settings)
            options.settings[s[0]][s[1]] = s[2];
        ASSERT_TRUE(server.Start(options)) << server.Error();
        ASSERT_TRUE(prober.Start(server.Port(), "prober", PasswordHash("prober", "pw"))) << prober.Error();
    }
    std::unique_ptr<TestClient> Hostile()
    {
        std::unique_ptr<TestClient> c(new TestClient());
        EXPECT_TRUE(c->Connect(server.Port(), "127.0.0.1", kHostile)) << c->LastError();
        return c;
    }
    bool UpToLogin(TestClient& c)
    {
        return c.ReadServerVersion() && c.SendVersion() && c.SendVIPKey("") && c.PlaceboCrypto();
    }

    ServerProcess server;
    Prober prober;
};

TEST_F(HostileTest, ConnectionsPastTheCapsAndSlowHandshakesAreClosed)
{
    Start({{"net", "maxConnectionsPerAddress", "8"}, {"net", "handshakeTimeout", "1"}});
    // Eight from one address are taken, the rest closed at once.
    std::vector<std::unique_ptr<TestClient>> flood;
    for (int i = 0; i < 20; ++i)
        flood.push_back(Hostile());
    int refused = 0;
    for (auto& c : flood) {
        c->SetTimeout(300);
        if (!c->ReadServerVersion() && c->WaitForClose())
            ++refused;
    }
    EXPECT_EQ(12, refused);
    EXPECT_TRUE(server.WaitForOutput("connections from that address are open, the most allowed"));

    // Those taken, a byte now and then included, are closed when the handshake's time is up.
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 15; ++i) {
        for (auto& c : flood)
            c->SendBytes("\x01", 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (auto& c : flood) {
        c->SetTimeout(3000);
        EXPECT_TRUE(c->WaitForClose());
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(server.WaitForOutput("Handshake not done within 1 s; closing the connection."));

    // The address may connect again, and log in.
    std::unique_ptr<TestClient> again = Hostile();
    ASSERT_TRUE(again->Handshake("hostile", PasswordHash("hostile", "pw"))) << again->LastError();
    prober.Check();
}

TEST_F(HostileTest, GuessedPasswordsAreThrottledAndTheRightOneStillGetsIn)
{
    Start({{"account", "loginFreeFailures", "3"}, {"account", "loginMaxDelay", "1"},
           {"account", "loginMaxLockout", "2"}});
    std::unique_ptr<TestClient> guesser = Hostile();
    ASSERT_TRUE(UpToLogin(*guesser)) << guesser->LastError();
    // Guesses as fast as the answers come, for two seconds.
    int answered = 0;
    const Clock::time_point start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(2)) {
        ASSERT_FALSE(guesser->Login("tester", PasswordHash("tester", "guess" + std::to_string(answered))));
        ASSERT_EQ("LoginAuthFailed", guesser->LoginRefusal());
        ++answered;
    }
    // The right one too, from the guessing address.
    EXPECT_FALSE(guesser->Login("tester", PasswordHash("tester", "tester123")));
    // Few guesses were checked: each past the free ones locked the address out for longer.
    const std::string out = server.Output();
    size_t lockouts = 0;
    for (size_t at = out.find("Too many failed logins from this address"); at != std::string::npos;
         at = out.find("Too many failed logins from this address", at + 1))
        ++lockouts;
    EXPECT_GE(lockouts, 1u);
    EXPECT_LE(lockouts, 3u) << answered << " answers";

    // From another address the right password gets in, after the account's delay.
    TestClient owner;
    ASSERT_TRUE(owner.Connect(server.Port(), "127.0.0.1", "127.0.0.3") && UpToLogin(owner)) << owner.LastError();
    const Clock::time_point ownerStart = Clock::now();
    ASSERT_TRUE(owner.Login("tester", PasswordHash("tester", "tester123"))) << owner.LastError();
    EXPECT_GE(Clock::now() - ownerStart, std::chrono::milliseconds(900));
    EXPECT_TRUE(owner.HandshakeResult()) << owner.LastError();
    // And from the guessing address once its lockout is over.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_TRUE(guesser->Login("tester", PasswordHash("tester", "tester123"))) << guesser->LastError();
    prober.Check();
}

TEST_F(HostileTest, HandshakeTextsAreBounded)
{
    Start({});
    std::unique_ptr<TestClient> c = Hostile();
    ASSERT_TRUE(UpToLogin(*c)) << c->LastError();
    const std::string hash = PasswordHash("hostile", "pw");
    // A 9 MB language id is no frame of a handshake: the connection is closed, with its
    // line, and the caller does not wait for an answer; 256 bytes are no text of one.
    c->SetTimeout(500);
    EXPECT_FALSE(c->Login("hostile", hash, nullptr, std::string(9 << 20, 'x')));
    EXPECT_TRUE(c->WaitForClose());
    EXPECT_TRUE(server.WaitForOutput(": Packet inflates past the packet length limit 16384, or not at all."));
    c = Hostile();
    ASSERT_TRUE(UpToLogin(*c)) << c->LastError();
    c->SetTimeout(500);
    EXPECT_FALSE(c->Login("hostile", hash, nullptr, std::string(256, 'x')));
    EXPECT_TRUE(server.WaitForOutput("Refused a handshake message with a text of 256 bytes (at most 255)."));
    c->SetTimeout(10000);
    const std::string language(255, 'L');
    ASSERT_TRUE(c->Login("hostile", hash, nullptr, language)) << c->LastError();
    CryptoHandshakeAck ack;
    ASSERT_TRUE(c->HandshakeResult(&ack)) << c->LastError();
    EXPECT_EQ(language, ack.jit);
    prober.Check();
}

TEST_F(HostileTest, PipelinedCallsWaitTheirTurnAndANonReaderIsDropped)
{
    Start({});
    std::unique_ptr<TestClient> c(new TestClient());
    c->SetReceiveBuffer(4096);
    ASSERT_TRUE(c->Connect(server.Port(), "127.0.0.1", kHostile)) << c->LastError();
    ASSERT_TRUE(c->Handshake("hostile", PasswordHash("hostile", "pw"))) << c->LastError();
    // Thousands of calls at once are served a few a pass, every one answered.
    for (int round = 0; round < 5; ++round) {
        std::vector<uint64_t> ids;
        for (int i = 0; i < 1000; ++i)
            ids.push_back(c->SendCall("machoNet", "GetTime"));
        for (uint64_t id : ids) {
            std::unique_ptr<PyPacket> reply = c->WaitForReply(id);
            ASSERT_TRUE(reply != nullptr && reply->type == CALL_RSP) << c->LastError();
        }
    }

    const long rssBefore = server.Status("VmRSS");
    // A hundred thousand calls as fast as they go out, and never a read.
    int sent = 0;
    std::thread sender([&] {
        while (sent < 100000 && c->SendCall("objectCaching", "GetCachableObject", CachedObjectCall()) != 0)
            ++sent;
    });
    long rssMost = rssBefore;
    const Clock::time_point start = Clock::now();
    while (!server.WaitForOutput("bytes queued for sending; closing the connection.", 100) &&
           Clock::now() - start < std::chrono::seconds(60))
        rssMost = std::max(rssMost, server.Status("VmRSS"));
    sender.join();
    EXPECT_TRUE(server.WaitForOutput("more than 16777216 bytes queued for sending; closing the connection.", 0))
        << sent << " calls sent";
    c->SetTimeout(10000);
    EXPECT_TRUE(c->WaitForClose());
    // What it may cost: the send queue's limit, the received backlog, the sockets' buffers.
    // (The sanitizer's allocator keeps what is freed for a while.)
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(rssMost - rssBefore, 64L << 10) << rssBefore << " KiB before";
#endif
    prober.Check();
}

TEST_F(HostileTest, ClientTextInTheLogIsCut)
{
    Start({});
    std::unique_ptr<TestClient> c = Hostile();
    ASSERT_TRUE(c->Handshake("hostile", PasswordHash("hostile", "pw"))) << c->LastError();
    const std::string method(60000, 'M');
    std::unique_ptr<PyPacket> reply = c->Call("machoNet", method);
    ASSERT_NE(nullptr, reply) << c->LastError();
    EXPECT_TRUE(server.WaitForOutput(std::string(253, 'M') + "... call made to machoNet"));
    const std::string out = server.Output() + server.LogFiles();
    EXPECT_EQ(std::string::npos, out.find(std::string(254, 'M')));
    prober.Check();
}

TEST_F(HostileTest, SilentSocketsLeaveRoomForAPromptLogin)
{
    // 40 places, a quarter of them for connections in their handshake, 16 from one address.
    Start({{"net", "maxConnections", "40"}, {"net", "handshakeShare", "25"}});
    // Silent sockets from five addresses, more than the whole total.
    std::vector<std::unique_ptr<TestClient>> silent;
    for (int i = 0; i < 60; ++i) {
        std::unique_ptr<TestClient> c(new TestClient());
        const std::string from = "127.0.1." + std::to_string(1 + i % 5);
        EXPECT_TRUE(c->Connect(server.Port(), "127.0.0.1", from.c_str())) << c->LastError();
        silent.push_back(std::move(c));
    }
    EXPECT_TRUE(server.WaitForOutput("Closed the oldest connection still in its handshake"));
    // A client that logs in at once gets in, and again after more silent ones.
    for (int round = 0; round < 2; ++round) {
        std::unique_ptr<TestClient> prompt = Hostile();
        ASSERT_TRUE(prompt->Handshake("hostile", PasswordHash("hostile", "pw"))) << round << ": " << prompt->LastError();
        for (int i = 0; i < 20; ++i) {
            std::unique_ptr<TestClient> c(new TestClient());
            EXPECT_TRUE(c->Connect(server.Port(), "127.0.0.1", "127.0.1.9")) << c->LastError();
            silent.push_back(std::move(c));
        }
        // Logged in, it keeps its place.
        EXPECT_NE(nullptr, prompt->Ping()) << prompt->LastError();
    }
    prober.Check();
}

TEST_F(HostileTest, OnePlayersTyposDoNotLockOthersOutOfTheAddress)
{
    Start({{"account", "loginFreeFailures", "3"}, {"account", "loginAddressFreeFailures", "12"},
           {"account", "loginMaxLockout", "2"}});
    std::unique_ptr<TestClient> typist = Hostile();
    ASSERT_TRUE(UpToLogin(*typist)) << typist->LastError();
    for (int i = 0; i < 5; ++i)
        ASSERT_FALSE(typist->Login("prober", PasswordHash("prober", "typo" + std::to_string(i))));
    EXPECT_TRUE(server.WaitForOutput("Too many failed logins from this address for 'prober'"));
    // Another player on the same address gets in.
    std::unique_ptr<TestClient> neighbour = Hostile();
    ASSERT_TRUE(neighbour->Handshake("hostile", PasswordHash("hostile", "pw"))) << neighbour->LastError();

    // A guesser of many accounts from the address locks the whole address out...
    std::unique_ptr<TestClient> guesser = Hostile();
    ASSERT_TRUE(UpToLogin(*guesser)) << guesser->LastError();
    for (int i = 0; i < 10; ++i)
        ASSERT_FALSE(guesser->Login("name" + std::to_string(i), PasswordHash("x", "y")));
    EXPECT_TRUE(server.WaitForOutput("Too many failed logins from this address (the last for"));
    std::unique_ptr<TestClient> late = Hostile();
    ASSERT_TRUE(UpToLogin(*late)) << late->LastError();
    EXPECT_FALSE(late->Login("hostile", PasswordHash("hostile", "pw")));
    // ...until the lockout ends on its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_TRUE(late->Login("hostile", PasswordHash("hostile", "pw"))) << late->LastError();
    prober.Check();
}

TEST_F(HostileTest, AHugeListOfZeroIdsIsOneRefusal)
{
    ASSERT_TRUE(server.Start()) << server.Error();
    // The seed's player, docked, with the station's broker bound (the selection boots the
    // solar system: the prober starts after it).
    std::unique_ptr<TestClient> c = Hostile();
    ASSERT_TRUE(c->Handshake("tester", PasswordHash("tester", "tester123"))) << c->LastError();
    c->SetTimeout(20000);
    using namespace qaxtest;
    ASSERT_NE(nullptr, c->Call("charUnboundMgr", "SelectCharacterID", T({I(140000001), B(false), N()})));
    std::unique_ptr<PyPacket> bound = c->Call("invbroker", "MachoBindObject", T({T({I(60004420), N()}), N()}));
    ASSERT_NE(nullptr, bound) << c->LastError();
    PyRep* answer = TestClient::CallResult(*bound);
    const std::string bindStr = BindStrIn(Repr(answer));
    PyDecRef(answer);
    ASSERT_NE("", bindStr);
    ASSERT_TRUE(prober.Start(server.Port(), "prober", PasswordHash("prober", "pw"))) << prober.Error();

    // 300,000 zero ids: a few hundred bytes deflated (one node here, so that making and
    // freeing the list costs this process little).
    const size_t logBefore = server.Output().size() + server.LogFiles().size();
    PyList* zeros = new PyList();
    PyRep* zero = new PyInt(0);
    for (int i = 0; i < 300000; ++i) {
        PyIncRef(zero);
        zeros->AddItem(zero);
    }
    PyDecRef(zero);
    const Clock::time_point start = Clock::now();
    std::unique_ptr<PyPacket> reply = c->CallBound(bindStr, "TrashItems", T({zeros, I(60004420)}));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ASSERT_NE(nullptr, reply) << c->LastError();
    // An error reply: the refusal.
    EXPECT_EQ(ERRORRESPONSE, reply->type);
    EXPECT_LT(ms, 1000.0);
    EXPECT_TRUE(server.WaitForOutput("a call with 300000 items refused (at most 1000)."));
    const size_t logAfter = server.Output().size() + server.LogFiles().size();
    EXPECT_LT(logAfter - logBefore, 10000u);
    prober.Check();
}

}  // namespace
