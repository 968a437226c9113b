/*
 * Drives the server side of client connections over real sockets: logins, calls, bound objects,
 * notifications, pings and the finding of clients. A loop thread turns accepted connections into
 * Player objects in the EntityList singleton and runs Process(), while the test thread talks to
 * the server through TestClient and compares packets, log lines and counters. Server state belongs
 * to the loop thread during a pass, so tests touch it through Run(), which takes the same mutex.
 * Timeouts are reached by moving the millisecond clock forward instead of sleeping. A client has
 * to be logged in before its calls are answered, and a log line is usually awaited before silence
 * is checked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "ServerTables.h"
#include "common/time/Timer.h"
#include "qax-common/marshal/QAXMarshal.h"
#include "qax-common/network/QAXTCPServer.h"
#include "qax-common/packets/Destiny.h"
#include "qax-common/packets/SessionChange.h"
#include "qax-common/python/PyPacket.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/core/DestinyTick.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/LoginThrottle.h"
#include "qax-server/core/PasswordModule.h"
#include "qax-server/core/PyBoundObject.h"
#include "qax-server/core/PyService.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/core/QAXServerConfig.h"
#include "qax-server/player/Player.h"
#include "support/LogCapture.h"
#include "support/PacketTrees.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"
#include "support/client/TestClient.h"
#include "FreshSingleton.h"

namespace {

using namespace qaxtest;

// The service manager gets this as its node number, and it also stands written out in the bind
// strings below, such as 'N=888444:100'. Changing it means changing those literals too.
const uint32_t kNode = 888444;

std::string Hash(const std::string& name, const std::string& password)
{
    // Each byte becomes one UTF-16 unit, which is right for ASCII names and passwords but not for
    // multi-byte text.
    std::u16string n(name.begin(), name.end()), p(password.begin(), password.end());
    std::string hash;
    EXPECT_TRUE(PasswordModule::GeneratePassHash(n, p, hash));
    return hash;
}

// The text of a value a reply or notification carries; the reference is released.
std::string Text(PyRep* rep)
{
    // The text is taken before the reference goes, because releasing the last one frees the tree.
    const std::string text = Repr(rep);
    PyDecRef(rep);
    return text;
}

// The arguments tuple of a notification packet, as text.
std::string NotificationArgs(const PyPacket& packet)
{
    PyRep* payload = packet.payload;
    // The packet keeps its own reference to the payload. Decode works on the extra one taken here,
    // through a local pointer and not the packet's field.
    PyIncRef(payload);
    QAXNotificationStream noti;
    // The placeholder equals none of the expected argument texts, so an undecodable packet shows
    // up as a readable mismatch.
    if (!noti.Decode(packet.type_string, packet.dest.service, payload))
        return "<no notification>";
    return Repr(noti.args);
}

// The "sn" of a notification, or -1 without one.
int SequenceOf(const PyPacket& packet)
{
    if (packet.named_payload == nullptr)
        return -1;
    const PyRep* sn = packet.named_payload->GetItemString("sn");
    // A missing "sn" and one that is not an int both give -1, the value expected for notifications
    // sent without a sequence number.
    return sn != nullptr && sn->IsInt() ? sn->AsInt()->value() : -1;
}

// A bound object that answers with its own bind string.
class RouteBound : public PyBoundObject
{
public:
    // released points to a counter of the fixture, shared by the objects a test binds, so a test
    // can tell how many have been let go.
    RouteBound(PyServiceMgr* mgr, int* released) : PyBoundObject(mgr), mReleased(released)
    {
        mName = "RouteBound";
        RegisterCall("Whoami", &RouteBound::Handle_Whoami);
    }

    void Release() override
    {
        // The count has to go up before the delete, since mReleased is itself a member of the
        // object being destroyed.
        ++*mReleased;
        delete this;
    }

    // The answer names the object that ran the call, so a bound call routed to the wrong object
    // shows in the reply.
    PyResult Handle_Whoami(PyCallArgs&) { return new PyString(GetBindStr()); }

private:
    // Not owned. The counter lives in the fixture, and TearDown deletes the clients and the
    // service manager before the fixture's members go.
    int* const mReleased;
};

// Calls that show what the Client does around a handler.
class RouteService : public PyService
{
public:
    RouteService(PyServiceMgr* mgr, int* released) : PyService(mgr, "route"), mReleased(released)
    {
        RegisterCall("Echo", &RouteService::Handle_Echo);
        RegisterCall("SetCorp", &RouteService::Handle_SetCorp);
        RegisterCall("SetThenRefuse", &RouteService::Handle_SetThenRefuse);
        RegisterCall("Fault", &RouteService::Handle_Fault);
        RegisterCall("Pass", &RouteService::Handle_Pass);
    }

    PyResult Handle_Echo(PyCallArgs& call)
    {
        // The result needs a reference of its own, because the call goes on holding its tuple.
        PyIncRef(call.tuple);
        return call.tuple;
    }
    // The session value "corpid" = the argument.
    PyResult Handle_SetCorp(PyCallArgs& call)
    {
        // Expects an int as the first argument; nothing here checks for a missing one or another
        // type.
        call.client->SetSessionInt("corpid", call.tuple->GetItem(0)->AsInt()->value());
        return new PyString("done");
    }
    // The number of the main-loop pass that handles the call.
    static std::atomic<int> pass;
    PyResult Handle_Pass(PyCallArgs&) { return new PyInt(pass); }
    PyResult Handle_SetThenRefuse(PyCallArgs& call)
    {
        // The session is changed before the throw, so the call fails with a change still waiting
        // to be sent.
        call.client->SetSessionInt("corpid", 7);
        // Formats to "refused 7", the text SessionChangesGoOutBeforeTheReply looks for in the
        // error.
        throw PyException(MakeCustomError("refused %d", 7));
    }
    // A fault of the handler itself, as a bad index would give.
    PyResult Handle_Fault(PyCallArgs&) { throw std::out_of_range("index 9"); }

protected:
    // Neither the client nor the bind arguments matter, so tests can bind with None for both. Each
    // bind makes a new object that reports to the same counter.
    PyBoundObject* _CreateBoundObject(Client*, const PyRep*) override { return new RouteBound(mManager, mReleased); }

private:
    int* const mReleased;
};

// Not reset between tests, so a single value means nothing; tests compare or group the values they
// get.
std::atomic<int> RouteService::pass{0};

// Clients on real sockets, served by a main-loop thread of the test. Run()
// reaches the clients and the entity list between two passes.
class ClientTest : public DatabaseTest
{
protected:
    // The order matters: accounts must exist before a login, and the services and the open
    // listener before the loop thread, which uses them from its first pass.
    void SetUp() override
    {
        DatabaseTest::SetUp();
        CreateAccountTables();
        // The three accounts share one password because LogIn() hashes "pw" for whichever name it
        // is given.
        ASSERT_TRUE(TestDatabase::Exec(
            "INSERT INTO account (accountID, accountName, password, role) VALUES"
            " (1, 'first', 'pw', 4611686018427387904), (2, 'second', 'pw', 0), (3, 'third', 'pw', 0)"));
        QAXServerConfig::get()->files.imageDir = TestFileName(".images");
        services.reset(new PyServiceMgr(kNode, EntityList::get(), nullptr));
        services->RegisterService(new RouteService(services.get(), &released));
        // A port of 0 counts as failure. The assertion then leaves SetUp before the thread is
        // started, a case TearDown has to cope with.
        port = OpenOnFreePort(listener);
        ASSERT_NE(0, port);
        // The thread works on the fixture through this, so it must be joined before any member is
        // destroyed.
        loop = std::thread([this] {
            while (!stop) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    // Waiting connections are all taken in before Process(), so a new client is
                    // already served in the pass that accepts it.
                    while (QAXTCPConnection* connection = listener.PopConnection()) {
                        // The connection, and below it the client, is handed on by the address of
                        // its pointer; the loop neither uses nor frees it afterwards.
                        Client* client = new Player(*services, &connection);
                        EntityList::get()->Add(&client);
                    }
                    EntityList::get()->Process();
                    // Counted after Process() and under the lock, so calls handled in the same
                    // pass report the same number.
                    ++RouteService::pass;
                }
                // The sleep lies outside the lock's scope. With the mutex held here, Run() would
                // hardly get a turn.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void TearDown() override
    {
        // The loop must be over before the clients are deleted, as nothing locks from here on. The
        // clients go before the services, to which they were given a reference.
        stop = true;
        // After a SetUp that stopped early there is no thread, and joining one that is not
        // joinable throws.
        if (loop.joinable())
            loop.join();
        EntityList::get()->DeleteClients();
        services.reset();
    }

    // Runs fn between two passes of the loop.
    void Run(const std::function<void()>& fn)
    {
        // The mutex is not recursive, so fn must not call Run() or ClientOf(). Nor should it wait
        // for a reply, since the loop stands still while it runs.
        std::lock_guard<std::mutex> lock(mutex);
        fn();
    }
    // The server's Client of an account.
    Client* ClientOf(uint32_t accountID)
    {
        // Stays null when no client has the account. The pointer is good only while that client
        // stays connected, and it should be used inside Run().
        Client* client = nullptr;
        Run([&] { client = EntityList::get()->FindAccount(accountID); });
        return client;
    }
    bool LogIn(TestClient& client, const char* name)
    {
        // The hash is made from the account name as well as the password, so each account sends a
        // different one.
        return client.Connect(port) && client.Handshake(name, Hash(name, "pw"));
    }

    LogCapture log;
    // Goes up on the loop thread when a client releases its objects, so tests mostly poll it with
    // WaitFor.
    int released = 0;
    QAXTCPServer listener;
    std::unique_ptr<PyServiceMgr> services;
    uint16_t port = 0;
    // Held by the loop for a whole pass, so whoever takes it sees the server between passes, never
    // halfway through one.
    std::mutex mutex;
    std::thread loop;
    // Atomic because the loop reads it without holding the mutex.
    std::atomic<bool> stop{false};
};

TEST_F(ClientTest, CallsReachServicesAndBoundObjects)
{
    TestClient c;
    ASSERT_TRUE(LogIn(c, "first")) << c.LastError();

    // The call ID returned here is what ties the reply to its call; it comes back as dest.callID.
    const uint64_t callID = c.SendCall("route", "Echo", T({I(1), S("x")}));
    std::unique_ptr<PyPacket> reply = c.WaitForReply(callID);
    ASSERT_NE(nullptr, reply) << c.LastError();
    EXPECT_EQ("macho.CallRsp", reply->type_string);
    EXPECT_EQ(PyAddress::Node, reply->source.type);
    EXPECT_EQ(kNode, reply->source.typeID);
    EXPECT_EQ("route", reply->source.service);
    EXPECT_EQ(PyAddress::Client, reply->dest.type);
    EXPECT_EQ(1u, reply->dest.typeID);
    EXPECT_EQ(callID, reply->dest.callID);
    EXPECT_EQ(1u, reply->userid);
    EXPECT_EQ(nullptr, reply->named_payload);
    EXPECT_EQ("(1, 'x')", Text(TestClient::CallResult(*reply)));
    EXPECT_TRUE(log.WaitFor("Echo call made to route"));

    // An unknown method is an ordinary reply with None; an unknown service an error holding None.
    reply = c.Call("route", "Nope");
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("None", Text(TestClient::CallResult(*reply)));
    EXPECT_TRUE(log.WaitFor("Unknown call to 'Nope' by '(null)'"));
    reply = c.Call("nowhere", "Echo");
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("macho.ErrorResponse", reply->type_string);
    EXPECT_EQ("None", Text(TestClient::ErrorValue(*reply)));
    EXPECT_TRUE(log.WaitFor("Unable to find service to handle call to: nowhere"));
    // A handler's own fault is answered like that and the client is served on.
    reply = c.Call("route", "Fault");
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("macho.ErrorResponse", reply->type_string);
    EXPECT_EQ("None", Text(TestClient::ErrorValue(*reply)));
    // The exception's text goes to the server's log alone; the client learns no more than that the
    // call failed.
    EXPECT_TRUE(log.WaitFor("Call Fault to 'route' failed: index 9"));
    reply = c.Call("route", "Echo", T({I(2)}));
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("(2)", Text(TestClient::CallResult(*reply)));

    // A bind answers (bind reply, None); the bind string reaches the object.
    reply = c.Call("route", "MachoBindObject", T({N(), N()}));
    ASSERT_NE(nullptr, reply);
    PyRep* bound = TestClient::CallResult(*reply);
    ASSERT_NE(nullptr, bound);
    // The bind string sits inside a larger reply, so it is searched for, not compared. The tests
    // count on the first bind after SetUp getting number 100.
    const std::string bindStr = Repr(bound);
    EXPECT_NE(std::string::npos, bindStr.find("'N=888444:100'")) << bindStr;
    PyDecRef(bound);
    reply = c.CallBound("N=888444:100", "Whoami");
    // The call names no service, just the bind string, so the answer shows that the string alone
    // found the object.
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("'N=888444:100'", Text(TestClient::CallResult(*reply)));

    // Bound calls that name nothing of ours get no reply at all.
    TestClient other;
    ASSERT_TRUE(LogIn(other, "second")) << other.LastError();
    const struct {
        const char* bindStr;
        const char* logged;
    } unanswered[] = {
        {"garbage", "Failed to parse bind string 'garbage'."},
        {"N=1:100", "Unknown nodeID 1 received (expected 888444)."},
        {"N=888444:999", "Failed to find bound object 999."},
    };
    for (const auto& u : unanswered) {
        ASSERT_NE(0u, c.SendCall("", "Whoami", nullptr, nullptr, u.bindStr));
        // Waiting for the log line first makes the silence mean something: by then the server has
        // handled the call, so the test is not just ahead of a late reply.
        EXPECT_TRUE(log.WaitFor(u.logged)) << u.bindStr;
        EXPECT_TRUE(c.ExpectSilence(30)) << u.bindStr;
    }
    // Object 100 exists but was bound by the first client. To another client it looks the same as
    // one that does not exist.
    ASSERT_NE(0u, other.SendCall("", "Whoami", nullptr, nullptr, "N=888444:100"));
    EXPECT_TRUE(log.WaitFor("Failed to find bound object 100."));
    EXPECT_TRUE(other.ExpectSilence(30));
    // Three from the table and one from the second client's attempt.
    EXPECT_EQ(4u, log.Count("Failed to dispatch packet of type CALL_REQ (6)."));
    // Both stay served.
    EXPECT_NE(nullptr, c.Ping());
    EXPECT_NE(nullptr, other.Ping());
}

TEST_F(ClientTest, SessionChangesGoOutBeforeTheReply)
{
    TestClient c;
    ASSERT_TRUE(LogIn(c, "first")) << c.LastError();

    ASSERT_NE(0u, c.SendCall("route", "SetCorp", T({I(5)})));
    // Packets are read one by one as they come, because their order is the thing under test.
    std::unique_ptr<PyPacket> first = c.ReadPacket();
    std::unique_ptr<PyPacket> second = c.ReadPacket();
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ("macho.SessionChangeNotification", first->type_string);
    EXPECT_EQ(kNode, first->source.typeID);
    EXPECT_EQ(1u, first->dest.typeID);
    SessionChangeNotification scn;
    ASSERT_TRUE(scn.Decode(first->payload));
    // The pair is (old value, new value); the old one is None because corpid had not been set
    // before.
    EXPECT_EQ("{'corpid': (None, 5)}", Repr(scn.changes));
    EXPECT_EQ(std::vector<int32_t>{static_cast<int32_t>(kNode)}, scn.nodesOfInterest);
    EXPECT_EQ("macho.CallRsp", second->type_string);
    EXPECT_EQ("'done'", Text(TestClient::CallResult(*second)));

    // No change, no session change; the same value again is no change either.
    for (PyTuple* args : {T({I(1)}), T({I(5)})}) {
        // The argument picks the call: 1 goes to Echo, which leaves the session alone, and 5 to
        // SetCorp, which sets the value corpid already has.
        const bool echo = args->GetItem(0)->AsInt()->value() == 1;
        ASSERT_NE(0u, c.SendCall("route", echo ? "Echo" : "SetCorp", args));
        std::unique_ptr<PyPacket> only = c.ReadPacket();
        ASSERT_NE(nullptr, only);
        EXPECT_EQ("macho.CallRsp", only->type_string);
        EXPECT_TRUE(c.ExpectSilence(30));
    }

    // A handler that changes the session and then throws: the error alone,
    // the change goes with the next call.
    ASSERT_NE(0u, c.SendCall("route", "SetThenRefuse"));
    std::unique_ptr<PyPacket> error = c.ReadPacket();
    ASSERT_NE(nullptr, error);
    EXPECT_EQ("macho.ErrorResponse", error->type_string);
    PyRep* thrown = TestClient::ErrorValue(*error);
    ASSERT_NE(nullptr, thrown);
    EXPECT_TRUE(thrown->IsObjectEx());
    Buffer bytes;
    // The message is buried in the exception's object tree, so the tree is marshalled and its
    // bytes are searched for the text.
    ASSERT_TRUE(Marshal(thrown, bytes));
    EXPECT_NE(std::string::npos, std::string(bytes.data(), bytes.data() + bytes.size()).find("refused 7"));
    PyDecRef(thrown);
    EXPECT_TRUE(c.ExpectSilence(30));
    ASSERT_NE(0u, c.SendCall("route", "Echo"));
    // The refused call took corpid from 5 to 7. That change stayed pending and now comes ahead of
    // the reply to an Echo that changes nothing itself.
    first = c.ReadPacket();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ("macho.SessionChangeNotification", first->type_string);
    second = c.ReadPacket();
    ASSERT_NE(nullptr, second);
    EXPECT_EQ("macho.CallRsp", second->type_string);
}

TEST_F(ClientTest, ReleaseNotificationsFreeOnlyOwnObjects)
{
    TestClient c, other;
    ASSERT_TRUE(LogIn(c, "first")) << c.LastError();
    ASSERT_TRUE(LogIn(other, "second")) << other.LastError();
    // The manager numbers objects across clients in bind order, so the order of these calls fixes
    // which client holds which number.
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(nullptr, c.Call("route", "MachoBindObject", T({N(), N()})));
    ASSERT_NE(nullptr, other.Call("route", "MachoBindObject", T({N(), N()})));
    // c has 100, 101, 102; other has 103.

    auto release = [](TestClient& by, const char* method, PyList* elements) {
        // Built by hand from the inside out: the method and its elements go into a
        // ServerNotification, whose encoded form is the packet's payload.
        ServerNotification notify;
        notify.method = method;
        notify.elements = elements;
        notify.arguments = new PyTuple(0);
        PyPacket packet;
        packet.type_string = "macho.Notification";
        packet.type = NOTIFICATION;
        packet.source.type = PyAddress::Client;
        packet.source.typeID = by.AccountID();
        packet.dest.type = PyAddress::Node;
        packet.dest.typeID = kNode;
        packet.userid = by.AccountID();
        packet.payload = notify.Encode();
        EXPECT_TRUE(by.SendPacket(packet));
    };
    // An element that decodes is a pair of bind string and long, which is why the bare int 5 below
    // is rejected.
    auto element = [](const char* bindStr) { return T({S(bindStr), Lg(1)}); };
    // Of the six elements two name objects of this client, 100 and 102. The others are an
    // undecodable int, an unreadable string, a foreign node and another client's object. With 102
    // last, the test also shows that a bad element does not end the list.
    release(c, "ClientHasReleasedTheseObjects",
            L({element("N=888444:100"), I(5), element("junk"), element("N=7:101"), element("N=888444:103"),
               element("N=888444:102")}));
    EXPECT_TRUE(log.WaitFor("Notification 'ClientHasReleasedTheseObjects' from (null): Failed to decode element. Skipping."));
    EXPECT_TRUE(log.WaitFor("Failed to parse bind string 'junk'. Skipping."));
    EXPECT_TRUE(log.WaitFor("Unknown nodeID 7 received (expected 888444). Skipping."));
    EXPECT_TRUE(log.WaitFor("Unable to find bound object 103 to release."));
    // The release happens on the loop thread, so the count is polled. Two is 100 and 102.
    EXPECT_TRUE(WaitFor([&] { return released == 2; }));

    // 101 still answers; the released ones and the other client's do not.
    std::unique_ptr<PyPacket> reply = c.CallBound("N=888444:101", "Whoami");
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("'N=888444:101'", Text(TestClient::CallResult(*reply)));
    reply = other.CallBound("N=888444:103", "Whoami");
    ASSERT_NE(nullptr, reply);
    ASSERT_NE(0u, c.SendCall("", "Whoami", nullptr, nullptr, "N=888444:100"));
    EXPECT_TRUE(log.WaitFor("Failed to find bound object 100."));

    // Other notifications are refused and answered by nothing.
    release(c, "SomethingElse", L({}));
    EXPECT_TRUE(log.WaitFor("Unhandled notification from (null): unknown method 'SomethingElse'"));
    // The packet itself is well formed, but its payload is a bare tuple that does not decode as a
    // notification.
    PyPacket broken;
    broken.type_string = "macho.Notification";
    broken.type = NOTIFICATION;
    broken.source.type = PyAddress::Client;
    broken.dest.type = PyAddress::Node;
    broken.payload = T({I(1)});
    ASSERT_TRUE(c.SendPacket(broken));
    EXPECT_TRUE(log.WaitFor("Failed to convert rep into a notify stream"));
    // The silence covers the call to the released object 100 as well as both refused
    // notifications.
    EXPECT_TRUE(c.ExpectSilence(30));

    // Leaving releases the rest.
    c.Close();
    // Two were released by notification and 101 goes with the connection. Object 103 is not
    // counted, as its client is still connected.
    EXPECT_TRUE(WaitFor([&] { return released == 3; }));
}

TEST_F(ClientTest, AClientHoldsABoundedNumberOfObjects)
{
    TestClient c, other;
    ASSERT_TRUE(LogIn(c, "first")) << c.LastError();
    ASSERT_TRUE(LogIn(other, "second")) << other.LastError();
    // Usable through the whole test because this connection is closed only at the end.
    Client* first = ClientOf(1);
    ASSERT_NE(nullptr, first);
    // One below the limit; the last one comes over the wire.
    Run([&] {
        for (size_t i = 1; i < PyServiceMgr::kMaxBoundObjectsPerClient; ++i)
            PyDecRef(services->BindObject(first, new RouteBound(services.get(), &released)));
    });
    // The earlier binds were made directly through the manager, which spares a thousand round
    // trips. With a limit of 1000 the loop from 1 makes 999, and this one is the thousandth.
    std::unique_ptr<PyPacket> reply = c.Call("route", "MachoBindObject", T({N(), N()}));
    ASSERT_NE(nullptr, reply);
    PyRep* last = TestClient::CallResult(*reply);
    const std::string lastBind = Repr(last);
    PyDecRef(last);
    const size_t at = lastBind.find("'N=888444:");
    ASSERT_NE(std::string::npos, at) << lastBind;
    // Cuts out the text between the quotes. For 'N=888444:1099' with its opening quote at 10, the
    // closing quote is at 24, which gives 24 - 10 - 1 = 13 characters from 11 on.
    const std::string lastStr = lastBind.substr(at + 1, lastBind.find('\'', at + 1) - at - 1);

    // Past it a bind, with or without its call, answers None and keeps nothing.
    for (PyRep* call : {N(), static_cast<PyRep*>(T({S("Whoami"), T({}), D({})}))}) {
        // Tries a bind with no call and one carrying a Whoami call to run on the new object; at
        // the limit neither takes effect. The cast above gives both list elements the same type.
        reply = c.Call("route", "MachoBindObject", T({N(), call}));
        ASSERT_NE(nullptr, reply);
        EXPECT_EQ("None", Text(TestClient::CallResult(*reply)));
    }
    EXPECT_TRUE(log.WaitFor("already holds 1000 bound objects; route binds nothing more."));
    Run([&] { EXPECT_EQ("SubStruct(None)", Text(services->BindObject(first, new RouteBound(services.get(), &released)))); });
    // This one is the object made by hand just above: the manager released it on refusing it. The
    // two binds refused over the wire add nothing to the count.
    EXPECT_EQ(1, released);
    // Another client binds as before.
    reply = other.Call("route", "MachoBindObject", T({N(), N()}));
    ASSERT_NE(nullptr, reply);
    EXPECT_NE(std::string::npos, Text(TestClient::CallResult(*reply)).find("'N=888444:"));

    // A released object makes room for one more.
    Run([&] {
        // ClearBoundObject wants the number, not the string, so the string cut out earlier is
        // parsed back. The release brings the count to two.
        uint32_t node = 0, bindID = 0;
        ASSERT_TRUE(PyBoundObject::ParseBindStr(lastStr.c_str(), node, bindID));
        services->ClearBoundObject(bindID, first);
    });
    reply = c.Call("route", "MachoBindObject", T({N(), N()}));
    ASSERT_NE(nullptr, reply);
    EXPECT_NE(std::string::npos, Text(TestClient::CallResult(*reply)).find("'N=888444:"));
    c.Close();
    // One object was refused and one cleared, which makes two. The client then held a full set
    // again, 999 of the first 1000 and the new one, and closing releases them all: 1002 with a
    // limit of 1000. The other client's object is still held.
    EXPECT_TRUE(WaitFor([&] { return released == 2 + static_cast<int>(PyServiceMgr::kMaxBoundObjectsPerClient); }));
}

TEST_F(ClientTest, PingsBothWays)
{
    // The waiting client outlives the minute below.
    QAXServerConfig::get()->net.handshakeTimeout = 120;
    TestClient c, waiting;
    ASSERT_TRUE(LogIn(c, "first")) << c.LastError();
    ASSERT_TRUE(waiting.Connect(port) && waiting.ReadServerVersion()) << waiting.LastError();

    std::unique_ptr<PyPacket> reply = c.Ping();
    ASSERT_NE(nullptr, reply) << c.LastError();
    EXPECT_EQ("macho.PingRsp", reply->type_string);
    EXPECT_EQ(nullptr, reply->named_payload);
    ASSERT_TRUE(reply->payload->IsTuple());
    // Each entry is (start, end, label), and the six labels are expected in a fixed order in which
    // two of them occur twice.
    const PyRep* timings = reply->payload->AsTuple()->GetItem(0);
    ASSERT_TRUE(timings->IsList());
    ASSERT_EQ(6u, timings->AsList()->size());
    const char* labels[] = {"proxy::handle_message", "proxy::writing",        "server::handle_message",
                            "server::turnaround",    "proxy::handle_message", "proxy::writing"};
    for (size_t i = 0; i < 6; ++i) {
        const PyTuple* t = timings->AsList()->GetItem(i)->AsTuple();
        ASSERT_EQ(3u, t->size());
        // The types are checked first because the lines below convert the values without looking.
        ASSERT_TRUE(t->GetItem(0)->IsLong() && t->GetItem(1)->IsLong());
        EXPECT_EQ(20, t->GetItem(1)->AsLong()->value() - t->GetItem(0)->AsLong()->value());
        EXPECT_EQ(labels[i], t->GetItem(2)->AsString()->content());
    }

    // A minute on, the server asks; a client still in its handshake is not asked.
    Run([] { SetMSClockForTesting(GetMSClock() + 60001); });
    // The clock was moved by 60001 ms under the loop's lock, so a pass sees either the old time or
    // the new one. The request then comes from a later pass, without the client having sent
    // anything.
    std::unique_ptr<PyPacket> request = c.WaitForPacket(PING_REQ);
    ASSERT_NE(nullptr, request) << c.LastError();
    EXPECT_EQ("macho.PingReq", request->type_string);
    EXPECT_EQ("ping", request->source.service);
    EXPECT_EQ(kNode, request->source.typeID);
    EXPECT_EQ(1u, request->dest.typeID);
    EXPECT_EQ("([])", Repr(request->payload));
    EXPECT_EQ("{}", Repr(request->named_payload));
    EXPECT_TRUE(waiting.ExpectSilence(50));
    // Shows that the client in its handshake was left connected, not just left unasked.
    EXPECT_TRUE(waiting.SendVersion());
}

TEST_F(ClientTest, APassHandlesAFewMessagesOfAClient)
{
    // Set before the login, so the limit also applies to the handshake's messages.
    QAXServerConfig::get()->net.maxMessagesPerPass = 2;
    TestClient c;
    ASSERT_TRUE(LogIn(c, "first")) << c.LastError();
    // Ten calls at once: two a pass, all answered, in order.
    std::vector<uint64_t> ids;
    for (int i = 0; i < 10; ++i)
        ids.push_back(c.SendCall("route", "Pass"));
    // Maps the number of a pass to how many of the calls it handled.
    std::map<int, int> perPass;
    for (uint64_t id : ids) {
        // The replies are awaited in the order the calls were sent.
        std::unique_ptr<PyPacket> reply = c.WaitForReply(id);
        ASSERT_NE(nullptr, reply) << c.LastError();
        PyRep* pass = TestClient::CallResult(*reply);
        ASSERT_TRUE(pass != nullptr && pass->IsInt());
        ++perPass[pass->AsInt()->value()];
        PyDecRef(pass);
    }
    // Ten calls at no more than two a pass need at least five passes. There may be more if the
    // calls do not all arrive before the first of them.
    EXPECT_GE(perPass.size(), 5u);
    for (const auto& p : perPass)
        EXPECT_LE(p.second, 2) << "pass " << p.first;
}

TEST_F(ClientTest, TheHandshakeHasATimeLimit)
{
    // In seconds, so moving the clock by 1001 ms below is just past the limit.
    QAXServerConfig::get()->net.handshakeTimeout = 1;
    TestClient late, quick;
    ASSERT_TRUE(late.Connect(port) && late.ReadServerVersion()) << late.LastError();
    ASSERT_TRUE(LogIn(quick, "first")) << quick.LastError();
    // One byte now and then keeps no handshake alive.
    ASSERT_TRUE(late.SendBytes("\x05", 1));
    Run([] { SetMSClockForTesting(GetMSClock() + 1001); });
    EXPECT_TRUE(late.WaitForClose());
    // The client's local port is the peer port the server logs, which ties the line to this
    // connection.
    EXPECT_TRUE(log.WaitFor(":" + std::to_string(late.LocalPort()) +
                            ": Handshake not done within 1 s; closing the connection."));
    // A client that logged in in time stays.
    EXPECT_NE(nullptr, quick.Ping()) << quick.LastError();
}

TEST_F(ClientTest, FailedLoginsLockTheAddressOutThenSlowTheAccount)
{
    // One failure is free; after that delay and lockout are held to one second, so that single
    // clock steps of 1000 ms end them.
    QAXServerConfig::get()->account.loginFreeFailures = 1;
    QAXServerConfig::get()->account.loginMaxDelay = 1;
    QAXServerConfig::get()->account.loginMaxLockout = 1;
    // Makes a new throttle after the settings are in place, so that failures from other tests do
    // not count here.
    FreshSingleton<LoginThrottle>::Make();
    TestClient c;
    // The handshake is taken by hand up to the login, so that several logins can be tried on one
    // connection.
    ASSERT_TRUE(c.Connect(port) && c.ReadServerVersion() && c.SendVersion() && c.SendVIPKey("") && c.PlaceboCrypto())
        << c.LastError();
    const std::string right = Hash("first", "pw"), wrong = Hash("first", "nope");
    // The first wrong password uses up the free failure; the second starts the lockout of 1000 ms.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(c.Login("first", wrong));
        EXPECT_EQ("LoginAuthFailed", c.LoginRefusal());
    }
    // The address is locked out for a second: even the right password is refused, unchecked.
    EXPECT_FALSE(c.Login("first", right));
    EXPECT_EQ("LoginAuthFailed", c.LoginRefusal());
    // Exactly one line: the attempt refused during the lockout does not start or report another.
    EXPECT_EQ(1u, log.Count("Too many failed logins from this address (the last for 'first'); its logins are refused for 1000 ms."));
    // A second on, the right password gets in, after the account's delay of a second.
    Run([] { SetMSClockForTesting(GetMSClock() + 1000); });
    // The login is sent by hand because its answer is held back. The test has to check the silence
    // and move the clock between the request and the answer.
    CryptoChallengePacket ccp;
    ccp.user_name = "first";
    ccp.user_password_hash = right;
    ccp.user_languageid = "EN";
    PyRep* tree = ccp.Encode();
    ASSERT_TRUE(c.SendRep(tree));
    PyDecRef(tree);
    EXPECT_TRUE(c.ExpectSilence(100));
    Run([] { SetMSClockForTesting(GetMSClock() + 1000); });
    // The answer to an accepted login begins with the int 2, followed by the server's handshake;
    // both must be read before the client sends its closing part.
    PyRep* two = c.ReadRep();
    ASSERT_NE(nullptr, two) << c.LastError();
    EXPECT_EQ("2", Repr(two));
    PyDecRef(two);
    PyRep* handshake = c.ReadRep();
    ASSERT_NE(nullptr, handshake);
    PyDecRef(handshake);
    ASSERT_TRUE(c.HandshakeResult()) << c.LastError();
    EXPECT_NE(nullptr, c.Ping());
    // Getting in wipes the account's earlier failures.
    EXPECT_EQ(0u, LoginThrottle::get()->FailuresOf("first", GetMSClock()));
}

TEST_F(ClientTest, NotificationsAndDestinyQueues)
{
    TestClient c, waiting;
    ASSERT_TRUE(LogIn(c, "first")) << c.LastError();
    ASSERT_TRUE(waiting.Connect(port) && waiting.ReadServerVersion()) << waiting.LastError();
    Client* client = ClientOf(1);
    ASSERT_NE(nullptr, client);

    // Everything is sent in one Run(), so no pass falls in between and the expected order is the
    // order of these calls.
    Run([&] {
        PyTuple* payload = T({I(1)});
        client->SendNotification("OnA", "charid", &payload, true);
        // SendNotification takes over the payload and clears the caller's pointer, so the same
        // variable can be used again for the next one.
        EXPECT_EQ(nullptr, payload);
        payload = T({I(2)});
        client->SendNotification("OnAccountChange", "cash", &payload, false);
        payload = T({I(3)});
        // The unnumbered notification before this one uses up no sequence number, so this one gets
        // 2 and not 3.
        client->SendNotification("OnB", "clientID", &payload, true);
        client->SendErrorMsg("Unable to boot system %u", 30001407u);
        client->SendInfoModalMsg("info %s", "text");
        client->SendNotifyMsg("note");
        // Events alone travel as OnMultiEvent.
        PyTuple* event = T({S("OnTarget"), S("add")});
        // Queued rather than sent, so it goes out after the messages above and takes number 6.
        client->QueueDestinyEvent(&event);
        EXPECT_EQ(nullptr, event);
    });
    const struct {
        const char* notifyType;
        const char* idType;
        int sn;
        const char* args;
    } expected[] = {
        {"OnA", "charid", 1, "(1)"},
        {"OnAccountChange", "cash", -1, "(2)"},
        {"OnB", "clientID", 2, "(3)"},
        {"OnRemoteMessage", "charid", 3, "('CustomError', {'error': 'Unable to boot system 30001407'})"},
        {"OnRemoteMessage", "charid", 4, "('ServerMessage', {'msg': 'info text'})"},
        {"OnRemoteMessage", "charid", 5, "('CustomNotify', {'notify': 'note'})"},
        {"OnMultiEvent", "charid", 6, "([('OnTarget', 'add')])"},
    };
    for (const auto& e : expected) {
        std::unique_ptr<PyPacket> packet = c.ReadPacket();
        ASSERT_NE(nullptr, packet) << e.notifyType;
        EXPECT_EQ("macho.Notification", packet->type_string);
        EXPECT_EQ(PyAddress::Node, packet->source.type);
        // The address is a broadcast even for a message to one client: the service field carries
        // the notification's name and bcast_idtype its ID type.
        EXPECT_EQ(PyAddress::Broadcast, packet->dest.type);
        EXPECT_EQ(e.notifyType, packet->dest.service);
        EXPECT_EQ(e.idType, packet->dest.bcast_idtype);
        EXPECT_EQ(e.sn, SequenceOf(*packet)) << e.notifyType;
        EXPECT_EQ(e.args, NotificationArgs(*packet)) << e.notifyType;
    }
    EXPECT_TRUE(log.WaitFor("Sending Error Message to (null):"));
    EXPECT_TRUE(log.WaitFor("Sending notify of type OnMultiEvent with ID type charid"));

    // With an update the events travel inside "DoDestinyUpdate".
    uint32_t stamp = 0;
    Run([&] {
        // Read under the same lock as the queueing, so that no pass can advance the stamp in
        // between.
        stamp = DestinyTick::GetStamp();
        PyTuple* update = T({S("GotoPoint"), I(9)});
        client->QueueDestinyUpdate(&update);
        PyTuple* event = T({S("OnTarget"), S("lost")});
        client->QueueDestinyEvent(&event);
    });
    std::unique_ptr<PyPacket> packet = c.ReadPacket();
    ASSERT_NE(nullptr, packet);
    EXPECT_EQ("DoDestinyUpdate", packet->dest.service);
    EXPECT_EQ("clientID", packet->dest.bcast_idtype);
    // The numbering runs on from 6, although this packet has a different ID type.
    EXPECT_EQ(7, SequenceOf(*packet));
    // With a stamp of 5 this reads ([(5, ('GotoPoint', 9))], False, [('OnTarget', 'lost')]): the
    // stamped updates, a flag, then the events.
    EXPECT_EQ("([(" + std::to_string(stamp) + ", ('GotoPoint', 9))], False, [('OnTarget', 'lost')])",
              NotificationArgs(*packet));
    // The queues are empty again. A broadcast skips the client still in its handshake.
    EXPECT_TRUE(c.ExpectSilence(30));
    Run([&] {
        PyTuple* payload = T({S("all")});
        EntityList::get()->Broadcast("OnEveryone", "charid", &payload);
        EXPECT_EQ(nullptr, payload);
    });
    packet = c.ReadPacket();
    ASSERT_NE(nullptr, packet);
    EXPECT_EQ("OnEveryone", packet->dest.service);
    EXPECT_EQ(8, SequenceOf(*packet));
    EXPECT_TRUE(waiting.ExpectSilence(50));
}

// Three players: 1 (character 10, corporation 100, location 1000), 2 (20, 100,
// 2000) and 3 without a character.
class FanOutTest : public ClientTest
{
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        // The logins are made one after another, so the clients stand in the entity list in
        // account order. The finder tests rely on that.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(LogIn(players[i], i == 0 ? "first" : i == 1 ? "second" : "third")) << players[i].LastError();
        Run([&] {
            for (uint32_t account = 1; account <= 3; ++account)
                clients[account - 1] = EntityList::get()->FindAccount(account);
            // Session changes wait for a client's next call, and none is made here, so no packet
            // from these lines gets in the way of Receivers().
            clients[0]->SetSessionInt("charid", 10);
            clients[0]->SetSessionInt("corpid", 100);
            clients[0]->SetSessionInt("locationid", 1000);
            clients[0]->SetSessionInt("stationid", 1000);
            clients[1]->SetSessionInt("charid", 20);
            clients[1]->SetSessionInt("corpid", 100);
            clients[1]->SetSessionInt("locationid", 2000);
        });
        for (Client* client : clients)
            ASSERT_NE(nullptr, client);
    }

    // Which players got one notification of that type ("123" for all three), each
    // checked for a second copy.
    std::string Receivers(const char* notifyType)
    {
        std::string who;
        for (int i = 0; i < 3; ++i) {
            // A player who gets nothing costs the full timeout, so it is kept short. It stays in
            // force for that player afterwards.
            players[i].SetTimeout(100);
            std::unique_ptr<PyPacket> packet = players[i].ReadPacket();
            // A packet of another type is read and not counted, so it shows up as a missing digit
            // in the result.
            if (packet != nullptr && packet->dest.service == notifyType)
                who += std::to_string(i + 1);
            EXPECT_TRUE(players[i].ExpectSilence(20)) << notifyType << " twice to " << i + 1;
        }
        return who;
    }

    TestClient players[3];
    Client* clients[3] = {nullptr, nullptr, nullptr};
};

TEST_F(FanOutTest, EachOperationReachesItsClients)
{
    // The fourth argument of BroadcastScoped picks what is matched: 0 the location, 1 the
    // corporation, 2 everyone. So (0, 1000) reaches player 1 and (1, 100) players 1 and 2. (1, 0)
    // reaches nobody, not even player 3, who has no corporation.
    const struct {
        const char* name;
        std::function<void(PyTuple**)> send;
        const char* receivers;
    } cases[] = {
        {"Broadcast", [](PyTuple** p) { EntityList::get()->Broadcast("Broadcast", "charid", p); }, "123"},
        {"ScopedLocation",
         [](PyTuple** p) { EntityList::get()->BroadcastScoped("ScopedLocation", "stationid", p, 0, 1000); }, "1"},
        {"ScopedCorp", [](PyTuple** p) { EntityList::get()->BroadcastScoped("ScopedCorp", "corpid", p, 1, 100); },
         "12"},
        {"ScopedAll", [](PyTuple** p) { EntityList::get()->BroadcastScoped("ScopedAll", "charid", p, 2, 0); }, "123"},
        {"ScopedNone", [](PyTuple** p) { EntityList::get()->BroadcastScoped("ScopedNone", "corpid", p, 1, 0); }, ""},
        {"Multicast",
         [](PyTuple** p) {
             // Player 1 fits by character and by corporation and must still get one copy; player 2
             // fits by corporation alone.
             MulticastTarget target;
             target.characters = {10};
             target.corporations = {100};
             EntityList::get()->Multicast("Multicast", "charid", p, target);
         },
         "12"},
        {"MulticastLocation",
         [](PyTuple** p) {
             MulticastTarget target;
             // The 0 must not match player 3, whose location was never set.
             target.locations = {2000, 0};
             EntityList::get()->Multicast("MulticastLocation", "locationid", p, target);
         },
         "2"},
        {"MulticastEmpty",
         [](PyTuple** p) { EntityList::get()->Multicast("MulticastEmpty", "charid", p, MulticastTarget()); }, ""},
        {"ToCharacters",
         [](PyTuple** p) { EntityList::get()->MulticastToCharacters({10, 20, 30}, "ToCharacters", "charid", p); },
         "12"},
        {"Unicast", [](PyTuple** p) { EntityList::get()->Unicast(20, "Unicast", "charid", p); }, "2"},
    };
    for (const auto& c : cases) {
        Run([&] {
            PyTuple* payload = T({S(c.name)});
            c.send(&payload);
            EXPECT_EQ(nullptr, payload) << c.name;
            PyDecRef(payload);
        });
        // Called outside Run(), so the loop goes on serving while the sockets are read.
        EXPECT_EQ(c.receivers, Receivers(c.name)) << c.name;
    }

    // Nobody to reach: the payload is released all the same.
    Run([&] {
        PyTuple* payload = T({I(1)});
        EntityList::get()->MulticastToCharacters({30}, "Nobody", "charid", &payload);
        EXPECT_EQ(nullptr, payload);
        payload = T({I(2)});
        // Player 3 has no character, yet a send to character 0 must not reach it.
        EntityList::get()->Unicast(0, "Nobody", "charid", &payload);
        EXPECT_EQ(nullptr, payload);
    });
    EXPECT_EQ("", Receivers("Nobody"));
}

TEST_F(FanOutTest, FindersTakeTheFirstAndNeverMatchZero)
{
    Run([&] {
        EntityList& list = *EntityList::get();
        EXPECT_EQ(3u, list.GetClientCount());
        EXPECT_EQ(clients[1], list.FindCharacter(20));
        EXPECT_EQ(clients[2], list.FindAccount(3));
        EXPECT_EQ(nullptr, list.FindCharacter(0));
        EXPECT_EQ(nullptr, list.FindByShip(0));
        EXPECT_EQ(nullptr, list.FindAccount(4));
        // The second client of character 10 is found after the first.
        clients[2]->SetSessionInt("charid", 10);
        EXPECT_EQ(clients[0], list.FindCharacter(10));
        std::vector<Client*> found;
        list.GetClients({10}, found);
        // Unlike FindCharacter, GetClients returns every client with the character, in list order.
        EXPECT_EQ((std::vector<Client*>{clients[0], clients[2]}), found);
        // The finders append to the vector without clearing it, so station 1000 adds the first
        // client a second time. Station 0 adds nothing, though two clients have no station.
        list.FindByStation(1000, found);
        list.FindByStation(0, found);
        EXPECT_EQ((std::vector<Client*>{clients[0], clients[2], clients[0]}), found);
        clients[2]->SetSessionInt("regionid", 10000016);
        found.clear();
        list.FindByRegion(10000016, found);
        EXPECT_EQ(std::vector<Client*>{clients[2]}, found);
    });
}

// An ended session waits only to be deleted: no finder answers it, its account is offline
// and its connection closes.
TEST_F(FanOutTest, EndedSessionsAreNoLongerFound)
{
    Run([&] {
        EntityList& list = *EntityList::get();
        // With the same character on a second client, the search has to pass over the ended
        // session and go on, not merely come back empty.
        clients[2]->SetSessionInt("charid", 10);
        clients[0]->EndSession();
        // The second call must change nothing: a session may be ended more than once.
        clients[0]->EndSession();
        EXPECT_TRUE(clients[0]->IsSessionEnded());
        EXPECT_EQ(clients[2], list.FindCharacter(10));
        EXPECT_EQ(nullptr, list.FindAccount(1));
        std::vector<Client*> found;
        list.GetClients({10}, found);
        list.FindByStation(1000, found);
        // The one entry comes from GetClients. The ended client was the only one at station 1000,
        // so FindByStation adds none.
        EXPECT_EQ(std::vector<Client*>{clients[2]}, found);
    });
    // Read without waiting, so it counts on EndSession itself having marked the account offline.
    EXPECT_EQ("0", DBValue("SELECT online FROM account WHERE accountID = 1"));
    EXPECT_TRUE(players[0].WaitForClose());
    EXPECT_TRUE(log.WaitFor("Destroying client for account 1"));
    EXPECT_NE(nullptr, players[2].Ping());
}

TEST_F(FanOutTest, ClosedClientsAreDestroyedInTheirPass)
{
    ASSERT_EQ("1", DBValue("SELECT online FROM account WHERE accountID = 2"));
    players[1].Close();
    EXPECT_TRUE(log.WaitFor("Destroying client for account 2"));
    // The log line can appear while the pass is still running. Run() waits for that pass to end
    // before the list is looked at.
    Run([&] {
        EXPECT_EQ(2u, EntityList::get()->GetClientCount());
        EXPECT_EQ(nullptr, EntityList::get()->FindAccount(2));
    });
    EXPECT_EQ("0", DBValue("SELECT online FROM account WHERE accountID = 2"));
    EXPECT_EQ("1", DBValue("SELECT online FROM account WHERE accountID = 1"));

    // A connection that drops in its handshake leaves the database alone.
    TestClient early;
    // Closed before any login, so the client has no account and its log line says 0.
    ASSERT_TRUE(early.Connect(port) && early.ReadServerVersion());
    early.Close();
    EXPECT_TRUE(log.WaitFor("Destroying client for account 0"));
    // The others are still served.
    EXPECT_NE(nullptr, players[0].Ping());
    EXPECT_NE(nullptr, players[2].Ping());
}

// Uses no fixture and no loop thread: Process() is called straight from the test, so the passes
// happen exactly where they are written.
TEST(EntityListProcess, AdvancesTheDestinyStampOncePerDueTick)
{
    EntityList& list = *EntityList::get();
    // Uses up a tick that may already be due, so that the stamp read next is a steady starting
    // point.
    list.Process();
    const uint32_t stamp = DestinyTick::GetStamp();
    list.Process();
    EXPECT_EQ(stamp, DestinyTick::GetStamp());
    // Moves far enough for one tick to fall due. The next pass adds one to the stamp, and the pass
    // after it finds nothing due.
    SetMSClockForTesting(GetMSClock() + 1001);
    list.Process();
    EXPECT_EQ(stamp + 1, DestinyTick::GetStamp());
    list.Process();
    EXPECT_EQ(stamp + 1, DestinyTick::GetStamp());
}

}  // namespace
