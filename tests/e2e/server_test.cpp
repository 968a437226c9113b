/*
 * Runs the server through ServerProcess and talks to it with TestClient over its ports, then
 * judges it by three kinds of evidence: what the client receives, what the server logs, and what
 * rows stand in the database. The fixture reloads the seed before each test, so a test may change
 * accounts without affecting the next one. A test body starts a server, connects a client and goes
 * through the handshake before making calls. The tests cover shutdown by signal, failed starts,
 * the image server on the next port up, malformed input and a refused bind.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "ServerTables.h"
#include "e2e/ServerProcess.h"
#include "qax-common/python/PyPacket.h"
#include "qax-common/python/PyRep.h"
#include "support/TestDatabase.h"
#include "support/client/TestClient.h"

namespace {

class ServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a
        // half-loaded database.
        ASSERT_TRUE(ServerProcess::LoadSeed(error)) << error;
    }
};

TEST_F(ServerTest, StopSignalsShutDownCleanly)
{
    // Both signals share one seed load, so the second pass starts from the rows the first one
    // left. The server and client are created inside the loop, so neither outlives its pass.
    for (int signal : {SIGTERM, SIGINT}) {
        // Left online by an earlier run: the start resets every account.
        ASSERT_TRUE(TestDatabase::Exec("UPDATE account SET online = 1"));
        ServerProcess server;
        ASSERT_TRUE(server.Start()) << server.Error();
        // SUM gives NULL on an empty table, so "0" also shows that there are accounts and none of
        // them is online.
        EXPECT_EQ("0", DBValue("SELECT SUM(online) FROM account"));
        EXPECT_NE("0", DBValue("SELECT config_value FROM srvStatus WHERE config_name = 'serverStartTime'"));
        TestClient c;
        ASSERT_TRUE(c.Connect(server.Port()) && c.Handshake("tester", PasswordHash("tester", "tester123")))
            << c.LastError();
        // The flag has to be seen set here, or the check for "0" after the exit would prove
        // nothing about the shutdown.
        ASSERT_EQ("1", DBValue("SELECT online FROM account WHERE accountID = 1"));

        // The client is still connected when the signal goes out, so the shutdown has a live
        // session to end: its client is destroyed, its socket closed and its account set offline.
        ASSERT_TRUE(server.Signal(signal));
        EXPECT_EQ(0, server.WaitForExit()) << server.Output();
        const std::string out = server.Output();
        const size_t caught = out.find("Caught signal: " + std::to_string(signal));
        const size_t stopped = out.find("Main loop stopped");
        const size_t closed = out.find("TCP listener stopped.");
        // A text that is missing gives npos, the largest size_t. If "Main loop stopped" were
        // absent, the first comparison below would still hold and the second would fail.
        EXPECT_NE(std::string::npos, caught) << out;
        EXPECT_LT(caught, stopped);
        EXPECT_LT(stopped, closed);
        // The type attribute cache came before the listener and goes after the factory.
        EXPECT_EQ(std::string::npos, out.find("Error in db load query")) << out;
        EXPECT_LT(closed, out.find("Cleanup db cache")) << out;
        EXPECT_NE(std::string::npos, out.find("Destroying client for account 1"));
        EXPECT_TRUE(c.WaitForClose());
        EXPECT_EQ("0", DBValue("SELECT online FROM account WHERE accountID = 1"));
        EXPECT_EQ("0", DBValue("SELECT config_value FROM srvStatus WHERE config_name = 'serverStartTime'"));
    }
}

TEST_F(ServerTest, StartUpFailuresExitWithOne)
{
    // Something listening on the game port.
    const uint16_t taken = FreePortPair();
    ASSERT_NE(0, taken);
    // This socket keeps the port occupied until the end of the test, so the port is still taken
    // when the last case runs.
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(taken);
    ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
    ASSERT_EQ(0, listen(holder, 1));
    // A database port nothing answers on: bound here, never listened on.
    const int silentSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any = {};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0, so the system picks a free port, and getsockname below reads back which
    // one. Keeping the socket bound stops another process from taking that port, and without
    // listen a connection to it is refused.
    ASSERT_EQ(0, bind(silentSocket, reinterpret_cast<sockaddr*>(&any), sizeof(any)));
    socklen_t len = sizeof(any);
    ASSERT_EQ(0, getsockname(silentSocket, reinterpret_cast<sockaddr*>(&any), &len));
    const uint16_t silent = ntohs(any.sin_port);

    // Each set of options departs from the defaults in one respect only, so a case can't fail for
    // another case's reason.
    ServerProcess::Options noConfig, noDatabase, portInUse;
    noConfig.writeConfig = false;
    noDatabase.dbHost = "127.0.0.1";
    noDatabase.dbPort = silent;
    portInUse.port = taken;
    const struct {
        const char* name;
        ServerProcess::Options options;
        std::string logged;
    } cases[] = {
        {"missing configuration", noConfig, "Loading server configuration '../etc/qax-server.xml' failed."},
        {"unreachable database", noDatabase, "Unable to connect to the database: "},
        {"port in use", portInUse, "Failed to start TCP listener on port " + std::to_string(taken) + ": "},
    };
    for (const auto& c : cases) {
        ServerProcess server;
        // Launch is used here, not Start as in the other tests, because this process is expected
        // to exit by itself.
        ASSERT_TRUE(server.Launch(c.options)) << server.Error();
        EXPECT_EQ(1, server.WaitForExit(20000)) << c.name << "\n" << server.Output();
        EXPECT_NE(std::string::npos, server.Output().find(c.logged)) << c.name << "\n" << server.Output();
        // Without this line in the output, the exit came before start-up had finished.
        EXPECT_EQ(std::string::npos, server.Output().find("Init done.")) << c.name;
    }
    close(holder);
    close(silentSocket);
}

TEST_F(ServerTest, TheImageServerPortTakenLeavesTheGameServerRunning)
{
    const uint16_t port = FreePortPair();
    ASSERT_NE(0, port);
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // Only the port after the game port is occupied. The game port itself stays free, so the
    // client can still log in below.
    a.sin_port = htons(port + 1);
    ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
    ASSERT_EQ(0, listen(holder, 1));

    ServerProcess server;
    ServerProcess::Options options;
    options.port = port;
    ASSERT_TRUE(server.Start(options)) << server.Error();
    EXPECT_TRUE(server.WaitForOutput("unable to listen on port " + std::to_string(port + 1)));
    TestClient c;
    ASSERT_TRUE(c.Connect(server.Port()) && c.Handshake("tester", PasswordHash("tester", "tester123")))
        << c.LastError();
    EXPECT_NE(nullptr, c.Ping());
    EXPECT_EQ(0, server.Stop());
    close(holder);
}

TEST_F(ServerTest, TheImageServerRunsBesideTheGameServer)
{
    ServerProcess server;
    ASSERT_TRUE(server.Start()) << server.Error();
    const uint16_t imagePort = server.Port() + 1;

    // The login answer names the image server's address.
    TestClient c;
    // The handshake is taken step by step here because the test needs the answer to Login, which
    // carries the image server's URL.
    CryptoServerHandshake hs;
    ASSERT_TRUE(c.Connect(server.Port()) && c.ReadServerVersion() && c.SendVersion() && c.SendVIPKey("") &&
                c.PlaceboCrypto() && c.Login("tester", PasswordHash("tester", "tester123"), &hs))
        << c.LastError();
    EXPECT_EQ("http://127.0.0.1:" + std::to_string(imagePort) + "/", hs.imageserverurl);

    // A stored portrait is served; a missing one redirects; a bad request is 404.
    const std::string portrait = "\xFF\xD8portrait bytes";
    {
        // The inner block closes the stream, so the bytes are written out before the request. The
        // file is named _512 and the request asks for _64, yet these bytes are expected back.
        std::ofstream f(server.Root() + "/images/Character/140000001_512.jpg", std::ios::binary);
        f << portrait;
    }
    EXPECT_EQ("HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n" + portrait,
              HttpRequest(imagePort, "GET /Character/140000001_64.jpg HTTP/1.0\r\n\r\n"));
    // Position 0 means the response begins with this text. The redirect's target after "Location:
    // " is left open.
    EXPECT_EQ(0u, HttpRequest(imagePort, "GET /Character/5_64.jpg HTTP/1.0\r\n\r\n")
                      .find("HTTP/1.0 301 Moved Permanently\r\nLocation: "));
    EXPECT_EQ("HTTP/1.0 404 Not Found\r\n\r\n", HttpRequest(imagePort, "POST /x HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(0, server.Stop());
}

TEST_F(ServerTest, BadInputIsLoggedAndNeverStopsTheServer)
{
    ServerProcess server;
    ASSERT_TRUE(server.Start()) << server.Error();

    // Garbage frames, an invalid stream, a frame too long, wrong handshake shapes.
    TestClient bad;
    ASSERT_TRUE(bad.Connect(server.Port()) && bad.ReadServerVersion()) << bad.LastError();
    ASSERT_TRUE(bad.SendFrame(Buffer(64, 0xAB)));
    const uint8_t invalid[] = {0x7E, 0, 0, 0, 0, 0x3F, 0xFF, 0xFF};
    Buffer stream;
    stream.AppendSeq(invalid, invalid + sizeof(invalid));
    ASSERT_TRUE(bad.SendFrame(stream));
    // 0xA00001 is 10485761, one byte more than 10 MiB (10 * 1048576 = 10485760).
    ASSERT_TRUE(bad.SendFrame(Buffer(0xA00001, 0x7E)));
    PyRep* wrong = new PyInt(5);
    ASSERT_TRUE(bad.SendRep(wrong));
    PyDecRef(wrong);
    EXPECT_TRUE(server.WaitForOutput("exceeds hardcoded packet length limit", 20000)) << server.Output();
    EXPECT_TRUE(server.WaitForOutput("Received invalid version exchange!"));
    // The correct version goes out on the same connection, so the rejected one must not have ended
    // the handshake.
    ASSERT_TRUE(bad.SendVersion());
    wrong = new PyTuple(4);
    for (size_t i = 0; i < 4; ++i)
        wrong->AsTuple()->SetItem(i, new PyNone());
    ASSERT_TRUE(bad.SendRep(wrong));
    PyDecRef(wrong);
    // These steps succeed only if the server still waits for them after the tuple of four None
    // values.
    ASSERT_TRUE(bad.SendVIPKey("") && bad.PlaceboCrypto()) << bad.LastError();
    wrong = new PyString("not a login");
    ASSERT_TRUE(bad.SendRep(wrong));
    PyDecRef(wrong);
    EXPECT_TRUE(server.WaitForOutput("Received invalid crypto challenge!"));

    // After the login: a tree that is no packet, and a packet no one handles.
    ASSERT_TRUE(bad.Login("tester", PasswordHash("tester", "tester123")) && bad.HandshakeResult()) << bad.LastError();
    wrong = new PyList();
    ASSERT_TRUE(bad.SendRep(wrong));
    PyDecRef(wrong);
    EXPECT_TRUE(server.WaitForOutput("Failed to decode packet rep"));
    PyPacket other;
    other.type_string = "macho.CallRsp";
    other.type = CALL_RSP;
    other.source.type = PyAddress::Client;
    other.dest.type = PyAddress::Node;
    other.payload = new PyTuple(0);
    ASSERT_TRUE(bad.SendPacket(other));
    EXPECT_TRUE(server.WaitForOutput("Unhandled Call Response"));
    EXPECT_NE(nullptr, bad.Ping()) << bad.LastError();

    // A peer that sends half a frame and goes.
    TestClient half;
    ASSERT_TRUE(half.Connect(server.Port()));
    // The length is given explicitly because the data contains zero bytes; without it the string
    // would end after the first byte.
    ASSERT_TRUE(half.SendBytes(std::string("\x10\x00\x00\x00\x7E", 5)));
    half.Close();

    // Everyone is still served.
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO account (accountID, accountName, password) VALUES (3, 'other', 'pw')"));
    // This account was inserted while the server was running, so the login works only if accounts
    // are looked up after start-up.
    TestClient later;
    ASSERT_TRUE(later.Connect(server.Port()) && later.Handshake("other", PasswordHash("other", "pw")))
        << later.LastError();
    EXPECT_NE(nullptr, later.Ping());
    // The connection that sent all the bad input is still open and still answered.
    EXPECT_NE(nullptr, bad.Ping());
    EXPECT_EQ(0, server.Stop()) << server.Output();
}

// The inventory broker works for characters only: a client that has none is refused its
// bind and stays served.
TEST_F(ServerTest, InvBrokerRefusesABindWithoutACharacter)
{
    ServerProcess server;
    ASSERT_TRUE(server.Start()) << server.Error();
    TestClient c;
    ASSERT_TRUE(c.Connect(server.Port()) && c.Handshake("tester", PasswordHash("tester", "tester123")))
        << c.LastError();

    PyTuple* bindParams = new PyTuple(2);
    bindParams->SetItem(0, new PyInt(60004420));
    bindParams->SetItem(1, new PyNone());
    PyTuple* args = new PyTuple(2);
    args->SetItem(0, bindParams);
    args->SetItem(1, new PyNone());
    std::unique_ptr<PyPacket> reply = c.Call("invbroker", "MachoBindObject", args);
    ASSERT_NE(nullptr, reply) << c.LastError();
    // The refusal comes as an ordinary call response holding None, not as an error packet.
    EXPECT_EQ("macho.CallRsp", reply->type_string);
    PyRep* value = TestClient::CallResult(*reply);
    ASSERT_NE(nullptr, value);
    EXPECT_TRUE(value->IsNone());
    PyDecRef(value);

    // A second call to the same service on the same connection must return a real object, which
    // shows that the refusal concerned the bind alone.
    reply = c.Call("invbroker", "GetItemDescriptor");
    ASSERT_NE(nullptr, reply) << c.LastError();
    value = TestClient::CallResult(*reply);
    ASSERT_NE(nullptr, value);
    EXPECT_TRUE(value->IsObjectEx());
    PyDecRef(value);
    EXPECT_NE(nullptr, c.Ping());
    EXPECT_EQ(0, server.Stop()) << server.Output();
}

}  // namespace
