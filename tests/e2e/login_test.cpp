/*
 * Logs scripted clients in to a real server process and checks what comes back on the wire, what
 * the account rows then hold and what the server prints. The fixture loads the seed and starts one
 * server per test, so account 1 ('tester') begins offline. A client passes the version exchange,
 * the key and the crypto step before Login, then finishes with HandshakeResult; Handshake covers
 * the whole run in one call. The server tears a closed session down in its own time, so tests wait
 * for an output line or poll the row.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ServerTables.h"
#include "e2e/ServerProcess.h"
#include "qax-common/QAXVersion.h"
#include "qax-common/python/PyPacket.h"
#include "qax-common/python/PyRep.h"
#include "support/PacketTrees.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"
#include "support/client/TestClient.h"

namespace {

// The password that 'tester', 'wingmate' and 'banned' log in with. The last test searches the logs
// for this exact text, which the account name alone does not match.
const char* const kPassword = "tester123";

class LoginTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(ServerProcess::LoadSeed(error)) << error;
        ASSERT_TRUE(server.Start()) << server.Error();
    }
    // Runs even when SetUp failed, and a test may have stopped the server itself, hence the check.
    // Otherwise the exit code must be 0, which catches a server that breaks on shutdown.
    void TearDown() override
    {
        if (server.IsRunning()) {
            EXPECT_EQ(0, server.Stop()) << server.Output();
        }
    }

    // Stops just short of Login, so that a test can send several logins or its own message. The
    // order is that of the handshake, and && ends it at the first step that fails.
    bool UpToLogin(TestClient& c)
    {
        return c.Connect(server.Port()) && c.ReadServerVersion() && c.SendVersion() && c.SendVIPKey("") &&
               c.PlaceboCrypto();
    }

    ServerProcess server;
};

TEST_F(LoginTest, HandshakeLoginAndFirstCalls)
{
    TestClient c;
    ASSERT_TRUE(c.Connect(server.Port())) << c.LastError();
    VersionExchangeServer version;
    ASSERT_TRUE(c.ReadServerVersion(&version)) << c.LastError();
    EXPECT_EQ(QAXBirthday, version.birthday);
    EXPECT_EQ(MachoNetVersion, version.macho_version);
    // Counted before this client joins the list.
    EXPECT_EQ(0, version.user_count);
    EXPECT_EQ(QAXVersion, version.version_number);
    EXPECT_EQ(QAXBuildVersion, version.build_version);
    EXPECT_EQ("QAX-QAX-OSTERVALE@zuq", version.project_version);
    ASSERT_TRUE(c.SendVersion());
    // The queue question follows the version, and the client then sends its version a second time
    // before it goes on to the key. With nobody logged in the position is 1.
    int32_t position = 0;
    ASSERT_TRUE(c.QueueCheck(&position)) << c.LastError();
    EXPECT_EQ(1, position);
    ASSERT_TRUE(c.SendVersion());
    ASSERT_TRUE(c.SendVIPKey("key"));
    ASSERT_TRUE(c.PlaceboCrypto()) << c.LastError();

    CryptoServerHandshake hs;
    ASSERT_TRUE(c.Login("tester", PasswordHash("tester", kPassword), &hs)) << c.LastError();
    // The image server is announced one port above the game port: 26001 for a server on 26000.
    EXPECT_EQ("http://127.0.0.1:" + std::to_string(server.Port() + 1) + "/", hs.imageserverurl);
    EXPECT_EQ(1, hs.cluster_usercount);
    EXPECT_EQ("QAX-QAX-OSTERVALE", hs.boot_codename);

    CryptoHandshakeAck ack;
    PyRep* change = nullptr;
    ASSERT_TRUE(c.HandshakeResult(&ack, &change)) << c.LastError();
    EXPECT_EQ(1, ack.userid);
    // This is 2 to the power of 62: a role cut to 32 bits on its way would read 0.
    EXPECT_EQ(4611686018427387904LL, ack.role);
    EXPECT_EQ("127.0.0.1:" + std::to_string(c.LocalPort()), ack.address);
    // The session change carries the login's values.
    PyPacket packet;
    ASSERT_TRUE(packet.Decode(&change));
    EXPECT_EQ("macho.SessionChangeNotification", packet.type_string);
    EXPECT_EQ(1u, packet.userid);

    // The account is online and holds only the hash now.
    EXPECT_EQ("1 1 ", DBValue("SELECT CONCAT(online, ' ', logonCount, ' ', password) FROM account WHERE accountID = 1"));
    // The expected text above ends in a space because the password column is empty; the hash has
    // to be there in its place.
    EXPECT_EQ("20", DBValue("SELECT LENGTH(hash) FROM account WHERE accountID = 1"));

    // Pings and an unknown service.
    std::unique_ptr<PyPacket> pong = c.Ping();
    ASSERT_NE(nullptr, pong) << c.LastError();
    EXPECT_EQ("macho.PingRsp", pong->type_string);
    std::unique_ptr<PyPacket> reply = c.Call("noSuchService", "GetTime");
    ASSERT_NE(nullptr, reply) << c.LastError();
    EXPECT_EQ("macho.ErrorResponse", reply->type_string);
    PyRep* error = TestClient::ErrorValue(*reply);
    ASSERT_NE(nullptr, error);
    EXPECT_TRUE(error->IsNone());
    PyDecRef(error);
    EXPECT_TRUE(server.WaitForOutput("Unable to find service to handle call to: noSuchService"));
}

// The type check matters: a call to an unknown service also brings back None, but inside an error
// response. Here None is an ordinary result, and the unknown name shows up in the server's output.
TEST_F(LoginTest, UnknownMethodOfAServiceIsAnsweredWithNone)
{
    TestClient c;
    ASSERT_TRUE(c.Connect(server.Port()) && c.Handshake("tester", PasswordHash("tester", kPassword)))
        << c.LastError();
    std::unique_ptr<PyPacket> reply = c.Call("machoNet", "NoSuchMethod");
    ASSERT_NE(nullptr, reply) << c.LastError();
    ASSERT_EQ("macho.CallRsp", reply->type_string) << "the call was answered with an error";
    PyRep* none = TestClient::CallResult(*reply);
    ASSERT_NE(nullptr, none);
    EXPECT_TRUE(none->IsNone());
    PyDecRef(none);
    EXPECT_TRUE(server.WaitForOutput("Unknown call to 'NoSuchMethod'"));
}

// One connection carries all three attempts: a refusal neither closes it nor sends it back to the
// version exchange. A wrong password and an unknown name get the same refusal, so the answer does
// not tell which it was.
TEST_F(LoginTest, RefusalsLeaveTheSocketReadyForAnotherTry)
{
    TestClient c;
    ASSERT_TRUE(UpToLogin(c)) << c.LastError();
    EXPECT_FALSE(c.Login("tester", PasswordHash("tester", "wrong")));
    EXPECT_EQ("LoginAuthFailed", c.LoginRefusal());
    EXPECT_FALSE(c.Login("nobody", PasswordHash("nobody", kPassword)));
    EXPECT_EQ("LoginAuthFailed", c.LoginRefusal());
    EXPECT_EQ("0", DBValue("SELECT online FROM account WHERE accountID = 1"));
    ASSERT_TRUE(c.Login("tester", PasswordHash("tester", kPassword))) << c.LastError();
    ASSERT_TRUE(c.HandshakeResult()) << c.LastError();
    EXPECT_NE(nullptr, c.Ping());

    // A banned account is refused even with the right password.
    TestClient banned;
    ASSERT_TRUE(UpToLogin(banned)) << banned.LastError();
    EXPECT_FALSE(banned.Login("banned", PasswordHash("banned", kPassword)));
    EXPECT_EQ("ACCOUNTBANNED", banned.LoginRefusal());
    EXPECT_EQ("0", DBValue("SELECT online FROM account WHERE accountID = 2"));
}

TEST_F(LoginTest, PasswordsOfAHundredUnitsAndNoMore)
{
    const std::string hundred(100, 'p'), longer(101, 'p');
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO account (accountID, accountName, password) VALUES"
                                   " (10, 'hundred', '" + hundred + "'), (11, 'longer', '" + longer + "')"));
    TestClient c;
    ASSERT_TRUE(UpToLogin(c)) << c.LastError();
    // The stored password has 101 characters and the client hashes the first 100. A server that
    // cut the stored text to 100 would find a match; it must refuse instead.
    EXPECT_FALSE(c.Login("longer", PasswordHash("longer", hundred)));
    EXPECT_EQ("LoginAuthFailed", c.LoginRefusal());
    EXPECT_TRUE(server.WaitForOutput("username or password is simply to long"));
    EXPECT_TRUE(c.Login("hundred", PasswordHash("hundred", hundred))) << c.LastError();
}

TEST_F(LoginTest, ASecondLoginClosesTheFirst)
{
    TestClient first, second;
    const std::string hash = PasswordHash("tester", kPassword);
    ASSERT_TRUE(first.Connect(server.Port()) && first.Handshake("tester", hash)) << first.LastError();
    ASSERT_TRUE(second.Connect(server.Port()) && second.Handshake("tester", hash)) << second.LastError();
    EXPECT_TRUE(first.WaitForClose());
    // The teardown has to be over before the row is read. Read sooner, the 1 could date from
    // before a teardown that wrongly writes 0.
    EXPECT_TRUE(server.WaitForOutput("Destroying client for account 1"));
    // The first client's teardown leaves the account to the newer login.
    EXPECT_EQ("1", DBValue("SELECT online FROM account WHERE accountID = 1"));
    EXPECT_NE(nullptr, second.Ping()) << second.LastError();

    second.Close();
    // The server notices the closed socket a little later, so the row is polled.
    EXPECT_TRUE(WaitFor([] { return DBValue("SELECT online FROM account WHERE accountID = 1") == "0"; }));
}

// A login that waits for the database (here a row lock the test holds) holds up nobody:
// another client is served meanwhile. The messages the client sent behind its login wait
// for the answer and are then served in order. An older session of the account that ends
// while the check waits leaves the account to the newer login: online, its row marked once
// more.
TEST_F(LoginTest, ALoginWaitingForTheDatabaseHoldsUpNobody)
{
    TestClient older, other, newer;
    // If the waiting login blocked the server, the ping of this client would fail at this limit.
    other.SetTimeout(3000);
    ASSERT_TRUE(older.Connect(server.Port()) && older.Handshake("tester", PasswordHash("tester", kPassword)))
        << older.LastError();
    ASSERT_TRUE(other.Connect(server.Port()) && other.Handshake("wingmate", PasswordHash("wingmate", kPassword)))
        << other.LastError();
    ASSERT_TRUE(UpToLogin(newer)) << newer.LastError();

    // FOR UPDATE locks the row of account 1 until COMMIT, while other rows stay free. Both
    // statements must go over the same database connection, or the COMMIT below would not release
    // the lock.
    ASSERT_TRUE(TestDatabase::Exec("START TRANSACTION; SELECT accountID FROM account WHERE accountID = 1 FOR UPDATE"));
    // Built by hand because TestClient::Login would wait for the answer that the lock holds back.
    // The handshake's closing message follows at once, before any reply to the login.
    CryptoChallengePacket ccp;
    ccp.user_name = "tester";
    ccp.user_password_hash = PasswordHash("tester", kPassword);
    ccp.user_languageid = "EN";
    CryptoHandshakeResult result;
    result.func_result = new PyNone();
    PyRep* login = ccp.Encode();
    PyRep* end = result.Encode();
    EXPECT_TRUE(newer.SendRep(login) && newer.SendRep(end));
    PyDecRef(login);
    PyDecRef(end);
    // Silence shows that the login really waits; without that the ping below would prove nothing.
    EXPECT_TRUE(newer.ExpectSilence(200));
    EXPECT_NE(nullptr, other.Ping()) << other.LastError();
    // Closed while the lock is held, so that the old session's end falls between the new login's
    // request and its answer.
    older.Close();
    EXPECT_TRUE(server.WaitForOutput("Destroying client for account 1"));
    ASSERT_TRUE(TestDatabase::Exec("COMMIT"));

    // 2, the server handshake, the acknowledgement and the session change, in that order.
    for (const char* start : {"2", "('', (Buffer[0], False), {}, {'challenge_responsehash': ",
                              "{'live_updates': [], 'session_init': {'jit': 'EN', 'userid': 1, ",
                              "Object('macho.SessionChangeNotification'"}) {
        PyRep* answer = newer.ReadRep();
        ASSERT_NE(nullptr, answer) << newer.LastError();
        const std::string text = qaxtest::Repr(answer);
        PyDecRef(answer);
        // Position 0 means that the text starts with the expected piece. The rest is not compared,
        // as it holds values that differ between runs, such as the client's port.
        EXPECT_EQ(0u, text.find(start)) << text;
    }
    EXPECT_NE(nullptr, newer.Ping()) << newer.LastError();
    // The other client's logout is marked after the older session's: then both are done.
    other.Close();
    EXPECT_TRUE(WaitFor([] { return DBValue("SELECT online FROM account WHERE accountID = 4") == "0"; }));
    // Two logins are counted, those of older and newer. A late offline mark from the older session
    // would give '0 2'.
    EXPECT_EQ("1 2", DBValue("SELECT CONCAT(online, ' ', logonCount) FROM account WHERE accountID = 1"));
}

// Fifty logins of one account at once: each login ends every other session of the account
// before it completes, so exactly one session stays, and the account reads online exactly
// while that one lives.
TEST_F(LoginTest, ParallelLoginsLeaveOneLiveSession)
{
    // This server runs beside the fixture's on the same database. All fifty clients come from one
    // address, so its cap per address is set to 0.
    ServerOptions options;
    options.settings["net"]["maxConnectionsPerAddress"] = "0";
    ServerProcess crowd;
    ASSERT_TRUE(crowd.Start(options)) << crowd.Error();
    const std::string hash = PasswordHash("tester", kPassword);
    const int kLogins = 50;
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < kLogins; ++i)
        clients.emplace_back(new TestClient);
    std::atomic<int> completed(0);
    std::vector<std::thread> threads;
    for (auto& c : clients) {
        TestClient* client = c.get();
        // The pointer is copied because c changes with each turn of the loop. What is captured by
        // reference outlives the threads, which are joined below.
        threads.emplace_back([client, &crowd, &hash, &completed] {
            if (client->Connect(crowd.Port()) && client->Handshake("tester", hash))
                ++completed;
        });
    }
    for (std::thread& t : threads)
        t.join();
    // A later login can throw out an earlier one before its handshake is through, so how many
    // complete varies from run to run.
    EXPECT_GE(completed.load(), 1);

    // Every login has been served: the newest session answers, every other is closed.
    int live = 0;
    for (auto& c : clients)
        if (c->IsConnected() && c->Ping() != nullptr)
            ++live;
    EXPECT_EQ(1, live);
    EXPECT_EQ("1", DBValue("SELECT online FROM account WHERE accountID = 1"));
    auto destroyed = [&crowd] {
        const std::string out = crowd.Output();
        int n = 0;
        for (size_t at = out.find("Destroying client for account 1"); at != std::string::npos;
             at = out.find("Destroying client for account 1", at + 1))
            ++n;
        return n;
    };
    // Of 50 logins, 49 must be torn down. The row is read again after that, since a teardown that
    // came late could have marked the account offline.
    EXPECT_TRUE(WaitFor([&] { return destroyed() == kLogins - 1; })) << destroyed();
    EXPECT_EQ("1", DBValue("SELECT online FROM account WHERE accountID = 1"));

    // The last session's end takes the account offline.
    clients.clear();
    EXPECT_TRUE(WaitFor([] { return DBValue("SELECT online FROM account WHERE accountID = 1") == "0"; }));
    // TearDown looks after the fixture's server, not this one.
    EXPECT_EQ(0, crowd.Stop()) << crowd.Output();
}

TEST_F(LoginTest, NoPlainPasswordInLogsOrRows)
{
    // Every typed log channel on, the raw handshake dumps included.
    EXPECT_EQ(0, server.Stop());
    ServerProcess::Options options;
    options.logSettings = "NET=on\nCLIENT=on\nSERVICE=on\nSERVER=on\nDATABASE=on\n";
    ASSERT_TRUE(server.Start(options)) << server.Error();
    TestClient c;
    const std::string hash = PasswordHash("tester", kPassword);
    ASSERT_TRUE(c.Connect(server.Port()) && c.Handshake("tester", hash)) << c.LastError();
    EXPECT_NE(nullptr, c.Ping());
    // Stopped before the logs are read, so that they are complete. TearDown then finds no server
    // running.
    EXPECT_EQ(0, server.Stop());

    const std::string logged = server.Output() + server.LogFiles();
    // Guards the searches below: without the dumps in the log, finding no password would mean
    // nothing.
    EXPECT_NE(std::string::npos, logged.find("Raw Rep Dump:"));
    EXPECT_EQ(std::string::npos, logged.find(kPassword));
    // Nor the hash, raw or in hexadecimal.
    EXPECT_EQ(std::string::npos, logged.find(hash));
    // The first five bytes of the hash in two spellings: a byte 0xAB becomes 'ab' in one and ' AB'
    // in the other. A run of five is unlikely to turn up by chance.
    std::string hex, dumped;
    for (size_t i = 0; i < 5; ++i) {
        char two[4];
        // Without the cast, a byte above 0x7F would be widened as a negative number where char is
        // signed, and 0xAB would print as ffffffab, cut to fit the buffer.
        std::snprintf(two, sizeof(two), "%02x", static_cast<unsigned char>(hash[i]));
        hex += two;
        std::snprintf(two, sizeof(two), " %02X", static_cast<unsigned char>(hash[i]));
        dumped += two;
    }
    EXPECT_EQ(std::string::npos, logged.find(hex)) << hex;
    EXPECT_EQ(std::string::npos, logged.find(dumped)) << dumped;
    EXPECT_EQ("", DBValue("SELECT password FROM account WHERE accountID = 1"));
}

}  // namespace
