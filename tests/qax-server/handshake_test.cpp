/*
 * Drives server-side client sessions over real localhost sockets, from the version exchange
 * through login to ordinary packets, and checks replies, log lines and account rows. A TestClient
 * plays the remote end, while a TestSession answers the handshake steps with the production login
 * and handshake helpers. In most of the tests a loop thread pops packets from the sessions,
 * replies to them and records their texts; the session list and those texts are guarded by one
 * mutex. Other tests start no loop and call PopPacket themselves, which shows exactly what one
 * call does. A session must be accepted before the client can read the server's version, and the
 * loop must be joined before the sessions are deleted.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ServerTables.h"
#include "common/log/logsys.h"
#include "qax-common/QAXVersion.h"
#include "qax-common/marshal/QAXMarshal.h"
#include "qax-common/network/QAXClientSession.h"
#include "qax-common/network/QAXTCPServer.h"
#include "qax-common/python/PyPacket.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/core/AccountLogin.h"
#include "qax-server/core/ClientHandshake.h"
#include "qax-server/core/LiveUpdateDB.h"
#include "qax-server/core/LoginWorker.h"
#include "qax-server/core/PasswordModule.h"
#include "qax-server/core/ServiceDB.h"
#include "support/LogCapture.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"
#include "support/client/TestClient.h"

namespace {

const char* const kImageURL = "http://localhost:26002/";

std::string Marshalled(const PyRep* rep)
{
    // The check is non-fatal, so a failed marshal marks the test as failed but still returns
    // whatever bytes the buffer holds.
    Buffer b;
    EXPECT_TRUE(Marshal(rep, b));
    return std::string(b.data(), b.data() + b.size());
}

std::string Hash(const std::string& name, const std::string& password)
{
    // Each char is widened to one UTF-16 unit on its own, which gives the right text for ASCII
    // names and passwords only.
    std::u16string n(name.begin(), name.end()), p(password.begin(), password.end());
    std::string hash;
    EXPECT_TRUE(PasswordModule::GeneratePassHash(n, p, hash));
    return hash;
}

// A notification envelope whose payload carries one text.
PyPacket* MakePacket(const std::string& text)
{
    // The caller owns the packet and has to delete it or hand it to a call that takes it over.
    PyPacket* packet = new PyPacket();
    packet->type_string = "macho.Notification";
    packet->type = NOTIFICATION;
    packet->source.type = PyAddress::Client;
    packet->source.typeID = 1;
    packet->dest.type = PyAddress::Broadcast;
    packet->dest.service = "OnTest";
    packet->dest.bcast_idtype = "charid";
    packet->payload = NewTuple(text.c_str());
    return packet;
}
// The tree of such a packet.
PyRep* PacketTree(const std::string& text)
{
    // The packet is only scaffolding and dies on return; the encoded tree outlives it and belongs
    // to the caller, who releases it with PyDecRef.
    std::unique_ptr<PyPacket> packet(MakePacket(text));
    return packet->Encode();
}
// The text a packet made by MakePacket carries.
std::string Text(const PyPacket* packet)
{
    // Checks the shape before reading, so an unexpected payload shows up as a readable mismatch in
    // an assertion instead of a bad access.
    const PyRep* payload = packet->payload;
    if (payload == nullptr || !payload->IsTuple() || payload->AsTuple()->size() != 1 ||
        !payload->AsTuple()->GetItem(0)->IsString())
        return "<not a test packet>";
    return payload->AsTuple()->GetItem(0)->AsString()->content();
}

// The session operations answered as the Client answers them.
class TestSession : public QAXClientSession
{
public:
    // Takes the connection by the address of the caller's pointer, which is null afterwards
    // because the session has taken it over. The callback may be empty.
    TestSession(QAXTCPConnection** connection, std::function<void(uint32_t)> closeOlderClient)
        : QAXClientSession(connection), mCloseOlderClient(closeOlderClient)
    {
    }

    // The session values the login set.
    std::string address, languageID;
    // Stays 0 until a login is accepted. Account ids in these tests start at 1, so a session that
    // has not logged in never matches a search by account.
    std::atomic<uint32_t> userid{0};
    uint64_t role = 0;
    uint64_t ticket = 0;

protected:
    void _GetVersion(VersionExchangeServer& version) override { FillServerVersion(version, _GetUserCount()); }
    // The fixed 3 and the queue position 1 below are fed into the version record, the queue check
    // and the login answer, where the tests expect to find them again.
    uint32_t _GetUserCount() override { return 3; }
    uint32_t _GetQueuePosition() override { return 1; }
    bool _VerifyVersion(VersionExchangeClient& version) override { return VerifyClientVersion(GetAddress(), version); }
    bool _VerifyVIPKey(const std::string&) override { return true; }
    bool _VerifyCrypto(CryptoRequestPacket& cr) override { return VerifyCryptoRequest(GetAddress(), cr, *mNet); }
    // Looks the account up, lets AnswerLogin send the reply, and copies the account's values only
    // when the login was accepted. A refusal returns false with userid and ticket untouched, and
    // the next attempt replaces mCheck.
    bool _VerifyLogin(CryptoChallengePacket& ccp) override
    {
        // The login worker is not started here: the check is answered at once.
        mCheck = LoginWorker::get()->CheckLogin(ccp.user_name, ccp.user_password_hash);
        const LoginContext context{*mNet, _GetUserCount(), _GetQueuePosition(), kImageURL,
                                   [this](uint32_t accountID, uint64_t) {
                                       // Calling an empty std::function throws, and a session may
                                       // be built with none.
                                       if (mCloseOlderClient)
                                           mCloseOlderClient(accountID);
                                   }};
        if (!AnswerLogin(context, *mCheck))
            return false;
        // Set only after AnswerLogin has returned: while it runs, this session's userid is still
        // the old one, so on a first login the search for older clients of the account cannot hit
        // the session that is logging in.
        ticket = mCheck->ticket;
        address = GetAddress();
        languageID = ccp.user_languageid;
        role = mCheck->account.role;
        userid = mCheck->account.accountID;
        return true;
    }
    // Dereferences mCheck, so it relies on _VerifyLogin having accepted a login first. The ack is
    // sent before the session change, and the client reads them in that order.
    bool _VerifyFuncResult(CryptoHandshakeResult&) override
    {
        SendHandshakeAck(*mNet, LiveUpdateDB::BuildUpdates(mCheck->liveUpdates), languageID, userid, role, address);
        // Stands in for the Client's session change notification.
        PyRep* change = new PyString("session change");
        mNet->QueueRep(change);
        // QueueRep leaves the caller's own reference in place, so it is released here.
        PyDecRef(change);
        return true;
    }

private:
    std::function<void(uint32_t)> mCloseOlderClient;
    std::shared_ptr<LoginCheck> mCheck;
};

// Sessions on real sockets, driven by a main-loop thread of their own.
class SessionTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        CreateAccountTables();
        // Account 1 carries role 4611686018427387904, which is 2 to the power of 62 and comes back
        // in the ack as 0x4000000000000000. Account 2 differs in being banned, so its correct
        // password must still be refused. The single live update is the one counted in the ack.
        ASSERT_TRUE(TestDatabase::Exec(
            "INSERT INTO account (accountID, accountName, password, role, banned) VALUES"
            " (1, 'tester', 'tester123', 4611686018427387904, 0), (2, 'banned', 'tester123', 0, 1);"
            "INSERT INTO liveupdates (updateID, updateName, methodName, objectID, codeType, code)"
            " VALUES (1, 'fix', 'M', 'o', 'globalClassMethod', 'x')"));
        port = OpenOnFreePort(server);
        ASSERT_NE(0, port);
    }
    // The loop is joined first because it walks the sessions; deleting them while it runs would
    // leave it with dangling pointers. googletest runs this even when SetUp failed, which StopLoop
    // copes with.
    void TearDown() override
    {
        StopLoop();
        for (TestSession* s : sessions)
            delete s;
    }

    // Connects client and wraps the accepted connection in a new session.
    TestSession* Accept(TestClient& client)
    {
        EXPECT_TRUE(client.Connect(port)) << client.LastError();
        QAXTCPConnection* connection = nullptr;
        // The server accepts on its own time, so the pointer is polled; the lambda stores the
        // connection in the same step that tests for it.
        EXPECT_TRUE(WaitFor([&] { return (connection = server.PopConnection()) != nullptr; }));
        if (connection == nullptr)
            return nullptr;
        // Walks the list without locking. With the loop running, this is reached from PopPacket,
        // which the loop calls with the mutex already held, and locking a std::mutex twice in one
        // thread would deadlock.
        TestSession* session = new TestSession(&connection, [this](uint32_t accountID) {
            for (TestSession* s : sessions)
                if (s->userid == accountID)
                    s->CloseConnection();
        });
        EXPECT_EQ(nullptr, connection);
        // Done before the session joins the list, so the loop never sees one that has not been
        // reset. The client can read the server's version after this without any PopPacket call.
        session->Reset();
        // The loop iterates over this vector under the same mutex, and push_back may move its
        // storage.
        std::lock_guard<std::mutex> lock(mutex);
        sessions.push_back(session);
        return session;
    }

    // The main loop: every session's packets, one pass per millisecond.
    void StartLoop()
    {
        loop = std::thread([this] {
            while (!stop) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    // Drains each session completely before going on to the next. PopPacket also
                    // advances the handshake, so sessions make progress here even when no packet
                    // comes out.
                    for (TestSession* s : sessions)
                        while (PyPacket* p = s->PopPacket()) {
                            received.push_back(Text(p));
                            // Answered through the session, as the Client answers.
                            PyPacket* answer = MakePacket("re: " + Text(p));
                            // The two calls differ in ownership: FastQueuePacket takes the packet
                            // and nulls the pointer, while QueuePacket leaves it with the caller,
                            // hence the delete. The client therefore reads "re: first" and then
                            // its own "first" echoed.
                            s->FastQueuePacket(&answer);
                            s->QueuePacket(p);
                            delete p;
                        }
                }
                // Sleeps outside the locked block, so that Received and Accept get a chance to
                // take the mutex.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void StopLoop()
    {
        // May be called twice, as when a test stops the loop and TearDown follows: the second join
        // is skipped. The flag is never cleared, so a loop started afterwards would end at once.
        stop = true;
        if (loop.joinable())
            loop.join();
    }
    std::vector<std::string> Received()
    {
        // Returns a copy made under the lock, since the loop may append at any moment.
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }

    LogCapture log;
    ServiceDB db;
    QAXTCPServer server;
    uint16_t port = 0;
    std::mutex mutex;
    std::vector<TestSession*> sessions;
    std::vector<std::string> received;
    // A std::thread that is still joinable when destroyed ends the process, so every path has to
    // pass through StopLoop.
    std::thread loop;
    std::atomic<bool> stop{false};
};

// Follows one client through the whole normal course, with a queue check and two refused logins on
// the way.
TEST_F(SessionTest, HandshakeToPackets)
{
    TestClient client;
    Accept(client);
    StartLoop();

    VersionExchangeServer version;
    ASSERT_TRUE(client.ReadServerVersion(&version)) << client.LastError();
    EXPECT_EQ(QAXBirthday, version.birthday);
    EXPECT_EQ(MachoNetVersion, version.macho_version);
    EXPECT_EQ(3, version.user_count);
    EXPECT_EQ(QAXVersion, version.version_number);
    EXPECT_EQ(QAXBuildVersion, version.build_version);
    EXPECT_EQ("QAX-QAX-OSTERVALE@zuq", version.project_version);
    ASSERT_TRUE(client.SendVersion());

    // A queue check: the position, the version again, and the version must be sent again.
    int32_t position = 0;
    ASSERT_TRUE(client.QueueCheck(&position)) << client.LastError();
    EXPECT_EQ(1, position);
    ASSERT_TRUE(client.SendVersion());
    ASSERT_TRUE(client.SendVIPKey("vip-key-text"));
    // A VIP key is accepted without a reply; the next thing the server sends belongs to the crypto
    // request.
    EXPECT_TRUE(client.ExpectSilence(50));
    ASSERT_TRUE(client.PlaceboCrypto()) << client.LastError();

    // A refused login leaves the session waiting for another.
    EXPECT_FALSE(client.Login("tester", Hash("tester", "wrong")));
    EXPECT_EQ("LoginAuthFailed", client.LoginRefusal());
    EXPECT_FALSE(client.Login("banned", Hash("banned", "tester123")));
    EXPECT_EQ("ACCOUNTBANNED", client.LoginRefusal());

    CryptoServerHandshake hs;
    ASSERT_TRUE(client.Login("tester", Hash("tester", "tester123"), &hs, "DE")) << client.LastError();
    EXPECT_EQ("", hs.serverChallenge);
    ASSERT_TRUE(hs.func_marshaled_code->IsBuffer());
    EXPECT_EQ(0u, hs.func_marshaled_code->AsBuffer()->size());
    ASSERT_TRUE(hs.verification->IsBool());
    EXPECT_FALSE(hs.verification->AsBool()->value());
    EXPECT_TRUE(hs.context.empty());
    EXPECT_EQ("55087", hs.challenge_responsehash);
    EXPECT_EQ(MachoNetVersion, hs.macho_version);
    EXPECT_EQ(QAXVersion, hs.boot_version);
    EXPECT_EQ(QAXBuildVersion, hs.boot_build);
    EXPECT_EQ("QAX-QAX-OSTERVALE", hs.boot_codename);
    EXPECT_EQ("zuq", hs.boot_region);
    EXPECT_EQ(3, hs.cluster_usercount);
    EXPECT_EQ(65450, hs.proxy_nodeid);
    EXPECT_EQ(1, hs.user_logonqueueposition);
    EXPECT_EQ(kImageURL, hs.imageserverurl);
    // The concatenation reads online 1, logonCount 1 and an empty password, hence the trailing
    // blank: a successful login clears the plain password that SetUp stored.
    EXPECT_EQ("1 1 ", DBValue("SELECT CONCAT(online, ' ', logonCount, ' ', password) FROM account WHERE accountID = 1"));

    CryptoHandshakeAck ack;
    PyRep* change = nullptr;
    ASSERT_TRUE(client.HandshakeResult(&ack, &change)) << client.LastError();
    // The session reports the peer's address, which is the client's local port as seen from the
    // server.
    const std::string address = "127.0.0.1:" + std::to_string(client.LocalPort());
    EXPECT_EQ(1u, ack.live_updates->size());
    EXPECT_EQ("DE", ack.jit);
    EXPECT_EQ(1, ack.userid);
    EXPECT_TRUE(ack.maxSessionTime->IsNone());
    EXPECT_EQ(1, ack.userType);
    EXPECT_EQ(0x4000000000000000LL, ack.role);
    EXPECT_EQ(address, ack.address);
    EXPECT_TRUE(ack.inDetention->IsNone());
    EXPECT_TRUE(ack.client_hashes->empty());
    EXPECT_EQ(1, ack.user_clientid);
    ASSERT_NE(nullptr, change);
    EXPECT_EQ("session change", change->AsString()->content());
    PyDecRef(change);

    // Packets now: a tree that is no packet is logged and skipped.
    PyRep* junk = new PyInt(7);
    PyRep* packet = PacketTree("first");
    ASSERT_TRUE(client.SendRep(junk));
    ASSERT_TRUE(client.SendRep(packet));
    PyRep* reply = client.ReadRep();
    ASSERT_NE(nullptr, reply);
    PyPacket answer;
    // Decode takes the tree over through the pointer's address, so this reply is not released here
    // and the variable can be reused for the next one.
    ASSERT_TRUE(answer.Decode(&reply));
    EXPECT_EQ("re: first", Text(&answer));
    reply = client.ReadRep();
    ASSERT_NE(nullptr, reply);
    // Comparing marshalled bytes shows that the packet survived decoding and encoding unchanged,
    // not just its text.
    EXPECT_EQ(Marshalled(packet), Marshalled(reply));
    PyDecRef(reply);
    // Only the real packet is recorded; the integer sent ahead of it neither reached the loop nor
    // closed the connection.
    EXPECT_EQ(std::vector<std::string>{"first"}, Received());
    EXPECT_TRUE(log.Contains(address + ": Failed to decode packet rep"));
    EXPECT_TRUE(log.Contains("successful"));
    EXPECT_FALSE(log.Contains("vip-key-text"));
    PyDecRef(junk);
    PyDecRef(packet);
}

// Sends malformed messages at each stage and checks that each is logged, that the stage is kept,
// and that the correct message still works afterwards.
TEST_F(SessionTest, WrongShapesAreLoggedAndRefused)
{
    TestClient client;
    TestSession* session = Accept(client);
    ASSERT_NE(nullptr, session);
    const std::string address = session->GetAddress();
    LogTypeEnable(NET__PRES_ERROR);
    StartLoop();
    ASSERT_TRUE(client.ReadServerVersion());

    auto send = [&](PyRep* rep) {
        EXPECT_TRUE(client.SendRep(rep));
        PyDecRef(rep);
    };
    // The loop thread writes the log, so the text is waited for. The address prefix ties the line
    // to this session.
    auto expectLogged = [&](const std::string& text) { EXPECT_TRUE(log.WaitFor(address + ": " + text)) << text; };

    // Version stage: the server's own seven-part record is no client version.
    VersionExchangeServer own;
    FillServerVersion(own, 0);
    send(own.Encode());
    expectLogged("Received invalid version exchange!");
    // Every field different: five errors, and the handshake goes on.
    VersionExchangeClient odd;
    odd.birthday = 1;
    odd.macho_version = 2;
    odd.version_number = 6.4499;
    odd.build_version = 3;
    odd.project_version = "other";
    ASSERT_TRUE(client.SendVersion(odd));
    for (const char* field : {"birthday does not match ours!", "macho_version not match ours!",
                              "version_number not match ours!", "build_version not match ours!",
                              "project_version not match ours!"})
        expectLogged(std::string("Client's ") + field);

    // Command stage.
    send(new PyInt(1));
    expectLogged("Invalid packet during waiting for command (tuple expected).");
    // The number of items selects the decoder: two and three items are tried as commands and fail
    // on their contents, while four matches no command at all.
    send(NewTuple(new PyString("QC"), new PyNone()));
    expectLogged("Failed to decode 2-arg command.");
    send(NewTuple("x", "VK", "key"));
    expectLogged("Failed to decode 3-arg command.");
    PyTuple* four = new PyTuple(4);
    for (size_t i = 0; i < 4; ++i)
        four->SetItem(i, new PyNone());
    send(four);
    expectLogged("Received invalid command packet:");
    // None of the malformed commands is answered, so nothing may be waiting before the valid key
    // is sent.
    EXPECT_TRUE(client.ExpectSilence(50));
    ASSERT_TRUE(client.SendVIPKey("secret-vip"));

    // Crypto stage: only placebo is served; the others get no answer.
    CryptoRequestPacket api;
    api.keyVersion = "cryptoapi";
    CryptoAPIRequestParams params;
    params.sessionkey = "secret-session-key";
    params.hashmethod = "sha";
    params.sessionkeylength = 128;
    params.provider = "prov";
    params.sessionkeymethod = "method";
    api.keyParams = params.Encode();
    send(api.Encode());
    expectLogged("Unhandled CryptoAPI request: hashmethod=sha sessionkeylength=128 provider=prov sessionkeymethod=method");
    expectLogged("You must change your client to use Placebo crypto in common.ini to talk to this server!");
    // The field is a raw pointer, so the old parameters are released by hand before they are
    // replaced. The empty dict then fails to decode as CryptoAPI parameters.
    PyDecRef(api.keyParams);
    api.keyParams = new PyDict();
    send(api.Encode());
    expectLogged("Received invalid CryptoAPI request!");
    send(new PyString("placebo"));
    expectLogged("Received invalid crypto request!");
    EXPECT_TRUE(client.ExpectSilence(50));
    ASSERT_TRUE(client.PlaceboCrypto()) << client.LastError();

    // Authentication and handshake-result stages.
    send(NewTuple("no", "login"));
    expectLogged("Received invalid crypto challenge!");
    ASSERT_TRUE(client.Login("tester", Hash("tester", "tester123"))) << client.LastError();
    send(new PyNone());
    expectLogged("Received invalid crypto handshake result!");
    ASSERT_TRUE(client.HandshakeResult()) << client.LastError();

    EXPECT_FALSE(log.Contains("secret-vip"));
    EXPECT_FALSE(log.Contains("secret-session-key"));
    // After all these errors the connection is still open: a wrong shape costs the client a log
    // line, not its session.
    EXPECT_EQ(TCPConnection::STATE_CONNECTED, session->GetState());
}

// Shows that a single PopPacket call works through all waiting handshake trees until it reaches a
// real packet.
TEST_F(SessionTest, OneCallHandlesEveryWaitingTree)
{
    TestClient client;
    TestSession* session = Accept(client);
    ASSERT_NE(nullptr, session);
    ASSERT_TRUE(client.ReadServerVersion());

    // The whole handshake and two packets in one write; no loop runs yet.
    std::string burst;
    auto add = [&](PyRep* rep) {
        Buffer body;
        ASSERT_TRUE(Marshal(rep, body));
        const uint32_t n = body.size();
        // Each frame starts with its length in four bytes, lowest first: a body of 300 bytes,
        // 0x12C, gets 2C 01 00 00. The casts keep just the low byte of each shifted value.
        burst += std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
        burst += std::string(body.data(), body.data() + body.size());
        PyDecRef(rep);
    };
    add(TestClient::MatchingVersion().Encode());
    NetCommand_VK vk;
    add(vk.Encode());
    CryptoRequestPacket cr;
    cr.keyVersion = "placebo";
    cr.keyParams = new PyDict();
    add(cr.Encode());
    CryptoChallengePacket ccp;
    ccp.user_name = "tester";
    ccp.user_password_hash = Hash("tester", "tester123");
    ccp.user_languageid = "EN";
    add(ccp.Encode());
    CryptoHandshakeResult result;
    result.func_result = new PyNone();
    add(result.Encode());
    add(PacketTree("one"));
    add(PacketTree("two"));
    ASSERT_TRUE(client.SendBytes(burst));
    // Gives the burst time to arrive. The handshake is still not done afterwards, because the
    // trees are processed only inside PopPacket.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(session->IsHandshakeDone());

    // This one call consumes the version, the key, the crypto request, the login and the handshake
    // result, and then returns the first packet.
    PyPacket* first = session->PopPacket();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ("one", Text(first));
    EXPECT_TRUE(session->IsHandshakeDone());
    delete first;
    PyPacket* second = session->PopPacket();
    ASSERT_NE(nullptr, second);
    EXPECT_EQ("two", Text(second));
    delete second;
    EXPECT_EQ(nullptr, session->PopPacket());

    // Every answer came, in order.
    for (const char* kind : {"OK CC", "2", "handshake", "ack", "session change"}) {
        // Only the number of replies is checked; the labels merely name the one that is missing
        // when a read fails.
        PyRep* rep = client.ReadRep();
        ASSERT_NE(nullptr, rep) << kind;
        PyDecRef(rep);
    }
    EXPECT_TRUE(client.ExpectSilence(50));
}

TEST_F(SessionTest, ABudgetBoundsTheTreesOfOneCall)
{
    TestClient client;
    TestSession* session = Accept(client);
    ASSERT_NE(nullptr, session);
    ASSERT_TRUE(client.ReadServerVersion() && client.SendVersion() && client.SendVIPKey("")) << client.LastError();
    // All three reach a session that still waits for a crypto request, so none of them can come
    // out as a packet.
    for (const char* text : {"early", "one", "two"}) {
        PyRep* tree = PacketTree(text);
        ASSERT_TRUE(client.SendRep(tree));
        PyDecRef(tree);
    }
    ASSERT_TRUE(WaitFor([&] { return session->GetState() == TCPConnection::STATE_CONNECTED; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    // Version, VK and the early tree (not a crypto request): three trees, no packet.
    uint32_t budget = 3;
    // The budget is counted down in place, one for each tree, from 3 to 0. "one" and "two" stay
    // unread, and the second call, starting at 0, handles nothing.
    EXPECT_EQ(nullptr, session->PopPacket(&budget));
    EXPECT_EQ(0u, budget);
    EXPECT_EQ(nullptr, session->PopPacket(&budget));
    EXPECT_TRUE(log.Contains("Received invalid crypto request!"));
    EXPECT_FALSE(session->IsHandshakeDone());
}

// A string whose marshal stream is exactly size bytes (size >= 300).
PyString* StringOfStream(size_t size)
{
    // Starts from a guess of 11 bytes of overhead and corrects by the difference. For 16384 the
    // first length is 16373; had the stream come out 2 bytes short, the next try would use 16375.
    // The caller owns the result.
    size_t length = size - 11;
    for (;;) {
        PyString* s = new PyString(std::string(length, 's'));
        const size_t got = Marshalled(s).size();
        if (got == size)
            return s;
        PyDecRef(s);
        length = length + size - got;
    }
}

// Checks each limit from both sides: one byte past it is refused, and exactly at it is accepted.
TEST_F(SessionTest, HandshakeLimitsHoldAtTheirEdge)
{
    TestClient client;
    TestSession* session = Accept(client);
    ASSERT_NE(nullptr, session);
    const std::string address = session->GetAddress();
    StartLoop();
    ASSERT_TRUE(client.ReadServerVersion());
    const size_t limit = QAXClientSession::kHandshakeTextLimit;
    const std::string fits(limit, 't'), over(limit + 1, 'o');
    const std::string refusal = address + ": Refused a handshake message with a text of 256 bytes (at most 255).";
    // Counts identical lines, so each stage has to add exactly one refusal to the earlier ones.
    auto refusals = [&](size_t n) { return WaitFor([&] { return log.Count(refusal) == n; }); };

    // Each stage refuses a text one byte too long and takes one of the limit.
    VersionExchangeClient version = TestClient::MatchingVersion();
    version.project_version = over;
    ASSERT_TRUE(client.SendVersion(version));
    EXPECT_TRUE(refusals(1));
    // The length is checked before the fields are compared, so the oversized text never gets as
    // far as the mismatch message. The one of 255 bytes does, and the handshake goes on
    // regardless.
    EXPECT_FALSE(log.Contains("project_version not match ours!"));
    version.project_version = fits;
    ASSERT_TRUE(client.SendVersion(version));
    EXPECT_TRUE(log.WaitFor("Client's project_version not match ours!"));

    ASSERT_TRUE(client.SendVIPKey(over));
    EXPECT_TRUE(refusals(2));
    ASSERT_TRUE(client.SendVIPKey(fits));

    CryptoRequestPacket crypto;
    crypto.keyVersion = over;
    crypto.keyParams = new PyDict();
    PyRep* tree = crypto.Encode();
    ASSERT_TRUE(client.SendRep(tree));
    PyDecRef(tree);
    EXPECT_TRUE(refusals(3));
    ASSERT_TRUE(client.PlaceboCrypto()) << client.LastError();

    // A language id too long gets no answer; the login stage stays.
    CryptoChallengePacket ccp;
    ccp.user_name = "tester";
    ccp.user_password_hash = Hash("tester", "tester123");
    ccp.user_languageid = over;
    tree = ccp.Encode();
    ASSERT_TRUE(client.SendRep(tree));
    PyDecRef(tree);
    EXPECT_TRUE(refusals(4));
    EXPECT_TRUE(client.ExpectSilence(50));
    ASSERT_TRUE(client.Login("tester", Hash("tester", "tester123"), nullptr, fits)) << client.LastError();
    EXPECT_EQ(fits, session->languageID);

    // Until the handshake is done frames hold at most 16384 bytes.
    PyString* atLimit = StringOfStream(QAXTCPConnection::kHandshakePacketLimit);
    PyString* pastLimit = StringOfStream(QAXTCPConnection::kHandshakePacketLimit + 1);
    // (Sent plain, or deflated: the limit holds for the inflated stream too.)
    Buffer plain;
    ASSERT_TRUE(Marshal(pastLimit, plain));
    // SendFrame sends the 16385 bytes as they are, so the frame's length alone gives it away.
    // SendRep below sends the same tree deflated; a run of one letter shrinks far below the limit,
    // and the excess shows only on inflating.
    ASSERT_TRUE(client.SendFrame(plain));
    EXPECT_TRUE(log.WaitFor("Packet length 16385 exceeds hardcoded packet length limit 16384."));
    ASSERT_TRUE(client.SendRep(pastLimit));
    EXPECT_TRUE(log.WaitFor("Packet inflates past the packet length limit 16384, or not at all."));
    // A stream of exactly 16384 bytes passes both size checks and is refused only for not being a
    // handshake result, which also shows that the two oversized frames left the connection usable.
    ASSERT_TRUE(client.SendRep(atLimit));
    EXPECT_TRUE(log.WaitFor(address + ": Received invalid crypto handshake result!"));
    ASSERT_TRUE(client.HandshakeResult()) << client.LastError();
    PyDecRef(atLimit);
    PyDecRef(pastLimit);
    // Then longer ones are taken.
    tree = PacketTree(std::string(100000, 'p'));
    ASSERT_TRUE(client.SendRep(tree));
    PyDecRef(tree);
    EXPECT_TRUE(WaitFor([&] { return Received().size() == 1; }));
    EXPECT_EQ(TCPConnection::STATE_CONNECTED, session->GetState());
}

TEST_F(SessionTest, SecondLoginClosesTheFirstClient)
{
    TestClient first, second;
    Accept(first);
    Accept(second);
    StartLoop();
    const std::string hash = Hash("tester", "tester123");
    ASSERT_TRUE(first.Handshake("tester", hash)) << first.LastError();
    // Stops short of the handshake result, because the older client is closed at the login step
    // already.
    ASSERT_TRUE(second.ReadServerVersion() && second.SendVersion() && second.SendVIPKey("") && second.PlaceboCrypto());
    ASSERT_TRUE(second.Login("tester", hash)) << second.LastError();
    EXPECT_TRUE(first.WaitForClose());
    // From here on the tickets and the account row are read without the loop changing anything.
    StopLoop();

    // The first client's teardown leaves the account online for the second.
    AccountLogin login(db);
    // Sessions are listed in the order accepted, so index 0 is the first client. Its ticket was
    // superseded by the second login, so this logout leaves online at 1; only the current ticket
    // sets it to 0.
    login.Logout(1, sessions[0]->ticket);
    EXPECT_EQ("1", DBValue("SELECT online FROM account WHERE accountID = 1"));
    login.Logout(1, sessions[1]->ticket);
    EXPECT_EQ("0", DBValue("SELECT online FROM account WHERE accountID = 1"));
}

TEST_F(SessionTest, RawDumpsHideThePassword)
{
    LogTypeEnable(NET__PRES_REP);
    TestClient client;
    Accept(client);
    StartLoop();
    ASSERT_TRUE(client.ReadServerVersion() && client.SendVersion() && client.SendVIPKey("") && client.PlaceboCrypto());

    // The challenge with a password object and a printable hash.
    CryptoChallengePacket ccp;
    ccp.user_name = "tester";
    // Not a real hash, so the login is refused. It is printable so that a dump leaking it would
    // contain this very text.
    ccp.user_password_hash = "printable-hash-text!";
    ccp.user_languageid = "EN";
    PyTuple* args = new PyTuple(1);
    args->SetItem(0, new PyString("plain-password-text"));
    ccp.user_password = new PyObjectEx_Type2(args, nullptr);
    PyRep* rep = ccp.Encode();
    ASSERT_TRUE(client.SendRep(rep));
    PyDecRef(rep);
    PyRep* refusal = client.ReadRep();
    ASSERT_NE(nullptr, refusal);
    PyDecRef(refusal);
    EXPECT_TRUE(log.WaitFor("Raw Rep Dump:"));
    EXPECT_TRUE(log.WaitFor("(secret, not shown)"));
    // Checked after the dump and its placeholder have appeared; earlier, the absence of the
    // secrets would prove nothing.
    EXPECT_FALSE(log.Contains("plain-password-text"));
    EXPECT_FALSE(log.Contains("printable-hash-text!"));
}

// Uses neither the fixture nor a database: the connection was never opened, and each call has to
// cope with that.
TEST(SessionWithoutConnection, HasNoStage)
{
    QAXTCPConnection* connection = new QAXTCPConnection();
    TestSession session(&connection, nullptr);
    session.Reset();
    EXPECT_EQ(TCPConnection::STATE_DISCONNECTED, session.GetState());
    EXPECT_FALSE(session.IsHandshakeDone());
    EXPECT_EQ(nullptr, session.PopPacket());
    PyPacket* packet = MakePacket("dropped");
    // The packet is taken and the pointer nulled even though there is nowhere to send it, so
    // callers must not delete it whatever the connection's state.
    session.FastQueuePacket(&packet);
    EXPECT_EQ(nullptr, packet);
}

}  // namespace
