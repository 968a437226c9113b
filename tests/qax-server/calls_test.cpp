/*
 * Drives service calls directly, with no network: a fixture registers two services with a manager,
 * passes them hand-built argument trees, and compares the printed answer, the thrown error tree or
 * the captured log lines. Binding goes one step further: the manager gives an object an id for one
 * caller and answers with a bind string, which the tests then resolve, call through and release.
 * Bound objects report their release through a counter that the fixture owns. Ids start at 100 for
 * each new manager, so the expected strings depend on the order of binds within a test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "common/time/Timer.h"
#include "common/utils/Misc.h"
#include "qax-common/marshal/QAXMarshal.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/core/PyBoundObject.h"
#include "qax-server/core/PyService.h"
#include "qax-server/core/PyServiceMgr.h"
#include "support/PacketTrees.h"

namespace {

using namespace qaxtest;

// Comes back as the answer to MachoResolveObject and as the N= part of bind strings; the literals
// 888444 in the expectations must change along with it.
const uint32_t kNode = 888444;

// A caller that has a name but no client behind it, so a handler that casts it gets null. The name
// shows up in log lines, while ownership of bound objects is tested with the address of the
// caller.
class TestCaller : public PyCaller
{
public:
    explicit TestCaller(const char* name) : mName(name) {}
    const char* GetName() const override { return mName.c_str(); }
    Client* CastToClient() override { return nullptr; }

private:
    std::string mName;
};

// A bound object that answers with its own bind string and counts its releases.
class TestBound : public PyBoundObject
{
public:
    TestBound(PyServiceMgr* mgr, int* released) : PyBoundObject(mgr), mReleased(released)
    {
        // This is the name that GetName gives back once a bind string has been resolved to the
        // object.
        mName = "TestBound";
        RegisterCall("Whoami", &TestBound::Handle_Whoami);
        RegisterCall("Fail", &TestBound::Handle_Fail);
    }

    void Release() override
    {
        // Counts first, because mReleased is a member and may not be read once the object has
        // deleted itself. Objects of this type must therefore come from new and must not be
        // touched after Release.
        ++*mReleased;
        delete this;
    }

    PyResult Handle_Whoami(PyCallArgs& call)
    {
        // Reports the bind string and how many positional and named arguments arrived: object 101
        // called with (1, 2) and {'k': 3} answers ('N=888444:101', 2, 1).
        return T({S(GetBindStr().c_str()), I(static_cast<int32_t>(call.tuple->size())),
                  I(static_cast<int32_t>(call.byname.size()))});
    }
    PyResult Handle_Fail(PyCallArgs&) { throw PyException(MakeCustomError("bound %s", "refused")); }

private:
    int* const mReleased;
};

// A service with a few calls; it binds TestBound objects unless bindParams is the string "no".
class EchoService : public PyService
{
public:
    EchoService(PyServiceMgr* mgr, const char* name, int* released)
        : PyService(mgr, name), mReleased(released)
    {
        RegisterCall("Echo", &EchoService::Handle_Echo);
        RegisterCall("Null", &EchoService::Handle_Null);
        RegisterCall("Refuse", &EchoService::Handle_Refuse);
        RegisterCall("Custom", &EchoService::Handle_Custom);
        RegisterCall("Close", &EchoService::Handle_Close);
        RegisterCall("Cached", &EchoService::Handle_Cached);
    }

    PyResult Handle_Echo(PyCallArgs& call)
    {
        // The arguments keep their reference to the tuple and the result needs one of its own;
        // without this increment both would give up the same one.
        PyIncRef(call.tuple);
        return call.tuple;
    }
    // A null result is valid and reaches the caller as None.
    PyResult Handle_Null(PyCallArgs&) { return nullptr; }
    PyResult Handle_Refuse(PyCallArgs&)
    {
        throw PyException(MakeUserError("NotEnoughMoney", {{"balance", new PyFloat(1.5)}}));
    }
    PyResult Handle_Custom(PyCallArgs&) { throw PyException(MakeCustomError("You have %d ships", 3)); }
    PyResult Handle_Close(PyCallArgs&) { throw PyException(new GPSTransportClosed("LoginAuthFailed")); }
    PyResult Handle_Cached(PyCallArgs&)
    {
        // The two arguments after the stream reappear in the answer's first part, 'charid' as
        // sessionInfo and the day constant as the first item of versionCheck.
        PySubStream* ss = new PySubStream(T({I(1), S("row")}));
        return _BuildCachedReturn(&ss, "charid", CACHE_DAY);
    }

protected:
    PyBoundObject* _CreateBoundObject(Client*, const PyRep* bindArgs) override
    {
        // The kind is checked before the content because the tests bind with integers as well as
        // strings. A null answer refuses the bind.
        if (bindArgs->IsString() && bindArgs->AsString()->content() == "no")
            return nullptr;
        return new TestBound(mManager, mReleased);
    }

private:
    int* const mReleased;
};

// A service that registers no calls and binds nothing.
class BareService : public PyService
{
public:
    // With no RegisterCall here, the service still answers the calls that PyService itself brings,
    // such as MachoResolveObject, and a bind fails for want of an object.
    BareService(PyServiceMgr* mgr, const char* name) : PyService(mgr, name)
    {
    }

private:
};

// Each test gets a new manager and new services, so ids and registrations do not carry over from
// one test to the next.
class Calls : public testing::Test
{
protected:
    Calls() : mgr(kNode, nullptr, nullptr), alice("Alice"), bob("Bob")
    {
        // The manager must exist before the services, which are built with its address. They are
        // handed over by RegisterService and not deleted here; echo and bare are only borrowed
        // pointers.
        echo = new EchoService(&mgr, "echo", &released);
        mgr.RegisterService(echo);
        bare = new BareService(&mgr, "reprocessingSvc");
        mgr.RegisterService(bare);
    }

    // Calls method on target; the answer's text, "throws <tree>" for a PyException.
    std::string CallText(PyCallable* target, const char* method, PyTuple* args, PyDict* named = nullptr,
                         PyCaller* by = nullptr)
    {
        PyCallArgs call(by != nullptr ? by : &alice, args, named);
        // PyCallArgs holds its own references, so the ones passed in are given up before the call.
        // The helper thus consumes both trees, which lets tests write them inline; named may be
        // null.
        PyDecRef(args);
        PyDecRef(named);
        try {
            return Repr(target->Call(method, call).get());
        } catch (PyException& e) {
            return "throws " + Repr(e.get());
        }
    }

    // A bind request's argument tuple: (bindParams, call or None).
    static PyTuple* BindArgs(PyRep* bindParams, PyRep* call) { return T({bindParams, call}); }

    // Declared ahead of mgr and so destroyed after it: an object released as late as the manager's
    // destruction still finds its counter.
    int released = 0;
    PyServiceMgr mgr;
    TestCaller alice, bob;
    EchoService* echo;
    BareService* bare;
};

// The bind string and the expiry out of a bind reply SubStruct(SubStream((bindStr, [data,] expiry))).
const PyTuple* BindReply(const PyRep* reply)
{
    const PySubStream* ss = reply->AsSubStruct()->sub()->AsSubStream();
    // Decoding comes before GetDecoded so that a stream holding only bytes has a tree to hand out.
    // The tuple returned still belongs to the reply and must not be used once that is released.
    ss->DecodeData();
    return ss->GetDecoded()->AsTuple();
}

// Names match exactly, case included, so neither 'echo' nor 'ECHO' finds the registered 'Echo'. An
// unknown name does not throw: the caller gets None and the log names both the call and the
// caller.
TEST_F(Calls, CallTableAnswersKnownNamesAndNoneForOthers)
{
    EXPECT_EQ("(1, 'x')", CallText(echo, "Echo", T({I(1), S("x")})));
    EXPECT_EQ("None", CallText(echo, "Null", T({})));

    const struct {
        PyCallable* target;
        const char* method;
    } unknown[] = {{echo, "echo"}, {echo, "ECHO"}, {echo, "Missing"}, {bare, "GetJobs"}};
    for (const auto& c : unknown) {
        std::string answer;
        // Logged returns the captured lines, so the answer has to leave the lambda through a
        // captured variable.
        const auto lines = Logged([&] { answer = CallText(c.target, c.method, T({})); });
        EXPECT_EQ("None", answer);
        const std::string want = std::string("Service: Unknown call to '") + c.method + "' by 'Alice'";
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), want)) << want;
    }
}

TEST_F(Calls, RegisteringANameAgainReplacesTheHandler)
{
    // The echo service's "Go" is first Echo, then Null.
    struct Twice : EchoService {
        // This service lives on the stack and is not registered with the manager; Call goes
        // straight to its table.
        Twice(PyServiceMgr* mgr, int* released) : EchoService(mgr, "twice", released)
        {
            RegisterCall("Go", &Twice::Handle_Echo);
            RegisterCall("Go", &Twice::Handle_Null);
        }
    } twice(&mgr, &released);
    // Had the first registration been kept, the argument tuple would come back instead of None.
    EXPECT_EQ("None", CallText(&twice, "Go", T({I(1)})));
}

TEST_F(Calls, ExceptionsCarryTheErrorValue)
{
    const struct {
        const char* method;
        const char* wantType;
        const char* wantText;
    } cases[] = {
        {"Refuse", "zuq_exceptions.UserError", "NotEnoughMoney"},
        {"Custom", "zuq_exceptions.UserError", "CustomError"},
        {"Close", "exceptions.GPSTransportClosed", "LoginAuthFailed"},
    };
    for (const auto& c : cases) {
        PyTuple* args = T({});
        PyCallArgs call(&alice, args, nullptr);
        PyDecRef(args);
        try {
            echo->Call(c.method, call);
            // Reached only if the call returns normally; without it a handler that stopped
            // throwing would pass unnoticed.
            ADD_FAILURE() << c.method << " did not throw";
        } catch (PyException& e) {
            // Guards the static_cast below, which does not check the kind of the tree itself.
            ASSERT_TRUE(e.get()->IsObjectEx());
            PyObjectEx_Type1* ex = static_cast<PyObjectEx_Type1*>(e.get()->AsObjectEx());
            EXPECT_EQ(c.wantType, ex->GetType()->GetValue());
            // Repr puts quotes around strings, hence the quotes added to the expected text.
            EXPECT_EQ(std::string("'") + c.wantText + "'", Repr(ex->GetArgs()->GetItem(0)));
        }
    }
    // The custom error's text is its "error" keyword.
    PyTuple* args = T({});
    PyCallArgs call(&alice, args, nullptr);
    PyDecRef(args);
    try {
        echo->Call("Custom", call);
    } catch (PyException& e) {
        PyObjectEx_Type1* ex = static_cast<PyObjectEx_Type1*>(e.get()->AsObjectEx());
        // Item 0 is the error's name and item 1 the dictionary of keywords; the format 'You have
        // %d ships' has been filled in with 3 by then.
        EXPECT_EQ("'You have 3 ships'", Repr(ex->GetArgs()->GetItem(1)->AsDict()->GetItemString("error")));
        // A copy shares the tree; a null tree becomes None.
        PyException copy(e);
        EXPECT_EQ(e.get(), copy.get());
    }
    EXPECT_EQ("None", Repr(PyException(nullptr).get()));
}

TEST_F(Calls, CallTraceShowsResultsAndThrownErrors)
{
    // The switch outlives the calls, so it is turned off again below; the last check of this test
    // depends on that.
    LogTypeEnable(SERVICE__CALL_TRACE);
    const auto lines = Logged([&] {
        CallText(echo, "Echo", T({I(4)}), D({{S("flag"), I(1)}}));
        CallText(echo, "Custom", T({}));
    });
    LogTypeDisable(SERVICE__CALL_TRACE);
    for (const char* want : {"  Call Arguments:", "  Call Named Arguments:", "    Argument 'flag':",
                             "Call Echo returned:", "Call Custom threw exception:"})
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), want)) << want;

    // Off, a dump writes nothing at all.
    PyTuple* args = T({I(1)});
    PyCallArgs call(&alice, args, nullptr);
    PyDecRef(args);
    EXPECT_TRUE(Logged([&] { call.Dump(SERVICE__CALL_TRACE); }).empty());
}

TEST_F(Calls, NamedArgumentsNeedStringKeys)
{
    PyTuple* args = T({});
    // Of the three entries only the one with key 7 is dropped. A None value is kept, which leaves
    // two names.
    PyDict* named = D({{S("a"), I(1)}, {I(7), I(2)}, {S("b"), N()}});
    std::vector<std::string> lines;
    lines = Logged([&] {
        // Built inside the lambda because the constructor sorts the names and logs the skipped
        // key.
        PyCallArgs call(&alice, args, named);
        EXPECT_EQ(2u, call.byname.size());
        EXPECT_EQ("1", Repr(call.byname["a"]));
        EXPECT_EQ("None", Repr(call.byname["b"]));
    });
    EXPECT_EQ("Non-string key in call named arguments. Skipping.", lines.at(0));
    PyCallArgs noNames(&alice, args, nullptr);
    EXPECT_TRUE(noNames.byname.empty());
    PyDecRef(args);
    PyDecRef(named);
}

TEST_F(Calls, ResolveAnswersTheNodeID)
{
    // The arguments play no part: a string here and an empty tuple below give the same node id.
    EXPECT_EQ("888444", CallText(bare, "MachoResolveObject", T({S("anything")})));
    EXPECT_EQ("888444", CallText(echo, "MachoResolveObject", T({})));
}

TEST_F(Calls, BindWithoutAndWithACall)
{
    PyTuple* args = BindArgs(S("params"), N());
    PyCallArgs call(&alice, args, nullptr);
    PyDecRef(args);
    // The two clock readings enclose the one the bind takes, so the expiry must lie between them
    // once 36000000000 is added to each.
    const uint64_t before = GetFileTimeNow();
    PyResult res = echo->Call("MachoBindObject", call);
    const uint64_t after = GetFileTimeNow();
    // The bind takes the tuple out of the call, so the arguments cannot be read from it
    // afterwards.
    EXPECT_EQ(nullptr, call.tuple);

    const PyTuple* rsp = res.get()->AsTuple();
    ASSERT_EQ(2u, rsp->size());
    // The second item is the nested call's result, None when no call came along.
    EXPECT_EQ("None", Repr(rsp->GetItem(1)));
    const PyTuple* bind = BindReply(rsp->GetItem(0));
    ASSERT_EQ(2u, bind->size());
    EXPECT_EQ("'N=888444:100'", Repr(bind->GetItem(0)));
    const uint64_t expires = static_cast<uint64_t>(bind->GetItem(1)->AsLong()->value());
    EXPECT_GE(expires, before + UINT64_C(36000000000));
    EXPECT_LE(expires, after + UINT64_C(36000000000));

    // The second bind gets the next id and runs the nested call on the new object.
    args = BindArgs(S("params"), T({S("Whoami"), T({I(1), I(2)}), D({{S("k"), I(3)}})}));
    PyCallArgs second(&alice, args, nullptr);
    PyDecRef(args);
    res = echo->Call("MachoBindObject", second);
    // Assigning res let go of the first reply, and the earlier rsp and bind pointers with it, so
    // rsp is fetched anew.
    rsp = res.get()->AsTuple();
    EXPECT_EQ("'N=888444:101'", Repr(BindReply(rsp->GetItem(0))->GetItem(0)));
    EXPECT_EQ("('N=888444:101', 2, 1)", Repr(rsp->GetItem(1)));
    // Object 100 stays bound although its reply is gone: the manager's table keeps it, not the
    // answer.
    EXPECT_NE(nullptr, mgr.FindBoundObject(100, &alice));
    EXPECT_NE(nullptr, mgr.FindBoundObject(101, &alice));
}

TEST_F(Calls, BindFailuresAnswerNone)
{
    std::string answer;
    std::vector<std::string> lines = Logged([&] { answer = CallText(bare, "MachoBindObject", BindArgs(I(1), N())); });
    EXPECT_EQ("None", answer);
    EXPECT_EQ("reprocessingSvc Service: Alice: Unable to create bound object for:", lines.at(0));

    lines = Logged([&] { answer = CallText(echo, "MachoBindObject", T({I(1)})); });
    EXPECT_EQ("None", answer);
    // The log line contains a source line number, so a pattern is matched instead of fixed text.
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex("PyService::Handle_MachoBindObject\\(PyService\\.cpp:\\d+\\): "
                                                          "echo Service: Alice: Failed to decode arguments")))
        << lines.back();
    // Neither failure got as far as binding, so id 100 is still free and goes to the next bind.
    EXPECT_EQ(nullptr, mgr.FindBoundObject(100, &alice));

    // A nested call that does not decode answers None; the object stays bound.
    lines = Logged([&] { answer = CallText(echo, "MachoBindObject", BindArgs(I(1), T({S("Whoami")}))); });
    EXPECT_EQ("None", answer);
    EXPECT_NE(lines.end(), std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
                  return l.find("echo Service: Alice: Failed to decode boundcall arguments") != std::string::npos;
              }));
    // The object is bound before the nested call is decoded or run. That is why this failure uses
    // up id 100 and the throwing call below gets 101.
    EXPECT_NE(nullptr, mgr.FindBoundObject(100, &alice));

    // An error thrown by the nested call passes out; the object stays bound.
    EXPECT_EQ(0u, CallText(echo, "MachoBindObject", BindArgs(I(1), T({S("Fail"), T({}), D({})}))).find("throws "));
    EXPECT_NE(nullptr, mgr.FindBoundObject(101, &alice));
}

TEST_F(Calls, BindReplyWithExtraDataAndNullObject)
{
    PyDict* extra = D({{S("x"), I(1)}});
    PySubStruct* reply = mgr.BindObject(&alice, new TestBound(&mgr, &released), &extra);
    // The dictionary is passed by address and taken over by the reply; the nulled pointer keeps
    // the caller from releasing it a second time.
    EXPECT_EQ(nullptr, extra);
    const PyTuple* bind = BindReply(reply);
    ASSERT_EQ(3u, bind->size());
    EXPECT_EQ("'N=888444:100'", Repr(bind->GetItem(0)));
    EXPECT_EQ("{'x': 1}", Repr(bind->GetItem(1)));
    // Extra data sits between the bind string and the expiry, moving the expiry from index 1 to 2.
    EXPECT_TRUE(bind->GetItem(2)->IsLong());
    PyDecRef(reply);

    // The address of a null dictionary counts as no extra data, giving the two-item form.
    PyDict* none = nullptr;
    reply = mgr.BindObject(&alice, new TestBound(&mgr, &released), &none);
    EXPECT_EQ(2u, BindReply(reply)->size());
    PyDecRef(reply);

    const auto lines = Logged([&] {
        // Even a null object gets a reply, which the caller has to release like any other.
        reply = mgr.BindObject(&alice, nullptr);
        EXPECT_EQ("SubStruct(None)", Repr(reply));
        PyDecRef(reply);
    });
    EXPECT_EQ("Service Mgr: Tried to bind a NULL object!", lines.at(0));
}

TEST_F(Calls, BindStringsResolveOnlyForTheirClient)
{
    // Dropping the reply right away does not unbind the object.
    PyDecRef(mgr.BindObject(&alice, new TestBound(&mgr, &released)));
    const struct {
        const char* bindStr;
        const PyCaller* client;
        BindStrLookup::Result result;
        uint32_t nodeID, bindID;
    } cases[] = {
        {"N=888444:100", &alice, BindStrLookup::Found, kNode, 100},
        {"N=888444:100", &bob, BindStrLookup::NotBound, kNode, 100},
        {"N=888444:999", &alice, BindStrLookup::NotBound, kNode, 999},
        {"N=1:100", &alice, BindStrLookup::WrongNode, 1, 100},
        {"N=888444", &alice, BindStrLookup::Unparsable, 0, 0},
        {"machoNet", &alice, BindStrLookup::Unparsable, 0, 0},
        {"", &alice, BindStrLookup::Unparsable, 0, 0},
    };
    // Bob asking for Alice's 100 gets the same NotBound as an id that does not exist. 'N=1:100' is
    // WrongNode even though 100 is bound here, so the node counts before the id.
    for (const auto& c : cases) {
        const BindStrLookup res = mgr.ResolveBindStr(c.bindStr, c.client);
        EXPECT_EQ(c.result, res.result) << c.bindStr;
        // A string that did not parse has no meaningful ids, so they are compared only for the
        // other results.
        if (c.result != BindStrLookup::Unparsable) {
            EXPECT_EQ(c.nodeID, res.nodeID) << c.bindStr;
            EXPECT_EQ(c.bindID, res.bindID) << c.bindStr;
        }
        EXPECT_EQ(c.result == BindStrLookup::Found, res.object != nullptr) << c.bindStr;
    }
    EXPECT_EQ("N=888444:100", mgr.ResolveBindStr("N=888444:100", &alice).object->GetBindStr());
    EXPECT_EQ("TestBound", mgr.ResolveBindStr("N=888444:100", &alice).object->GetName());
}

TEST_F(Calls, ReleasingBoundObjects)
{
    for (PyCaller* c : {static_cast<PyCaller*>(&alice), static_cast<PyCaller*>(&bob), static_cast<PyCaller*>(&alice),
                        static_cast<PyCaller*>(&alice)})
        PyDecRef(mgr.BindObject(c, new TestBound(&mgr, &released)));
    // 100, 102 and 103 are Alice's, 101 is Bob's.

    std::vector<std::string> lines = Logged([&] { mgr.ClearBoundObject(101, &alice); });
    // Releasing with the wrong caller leaves Bob's object alone and logs the same line as an
    // unknown id.
    EXPECT_EQ("Service Mgr: Unable to find bound object 101 to release.", lines.at(0));
    EXPECT_EQ(0, released);

    mgr.ClearBoundObject(100, &alice);
    EXPECT_EQ(1, released);
    lines = Logged([&] { mgr.ClearBoundObject(100, &alice); });
    EXPECT_EQ("Service Mgr: Unable to find bound object 100 to release.", lines.at(0));

    TestCaller nobody("Nobody");
    // A caller that owns nothing is no error, and the counter stays at 1.
    mgr.ClearBoundObjects(&nobody);
    EXPECT_EQ(1, released);
    mgr.ClearBoundObjects(&alice);
    // One release from before plus Alice's remaining 102 and 103 makes 3; Bob's 101 survives.
    EXPECT_EQ(3, released);
    EXPECT_EQ(nullptr, mgr.FindBoundObject(103, &alice));
    EXPECT_NE(nullptr, mgr.FindBoundObject(101, &bob));

    // Ids are never reused.
    PyDecRef(mgr.BindObject(&alice, new TestBound(&mgr, &released)));
    EXPECT_NE(nullptr, mgr.FindBoundObject(104, &alice));
}

TEST_F(Calls, LookupIsExactAndTheFirstRegisteredWins)
{
    EXPECT_EQ(echo, mgr.LookupService("echo"));
    EXPECT_EQ(nullptr, mgr.LookupService("Echo"));
    EXPECT_EQ(nullptr, mgr.LookupService("missing"));

    // A second service under a taken name may be registered, but the lookup goes on giving the
    // first.
    EchoService* second = new EchoService(&mgr, "echo", &released);
    mgr.RegisterService(second);
    mgr.RegisterService(echo);
    EXPECT_EQ(echo, mgr.LookupService("echo"));
}

TEST_F(Calls, CachedReturnWrapsTheMarshalledResult)
{
    PyTuple* args = T({});
    PyCallArgs call(&alice, args, nullptr);
    PyDecRef(args);
    const uint64_t before = GetFileTimeNow();
    PyResult res = echo->Call("Cached", call);
    ASSERT_TRUE(res.get()->IsObject());
    const PyObject* obj = res.get()->AsObject();
    EXPECT_EQ("objectCaching.CachedMethodCallResult", obj->GetType()->content());
    const PyTuple* parts = obj->GetArgs()->AsTuple();
    EXPECT_EQ("{'sessionInfo': 'charid', 'versionCheck': ('day', '', '')}", Repr(parts->GetItem(0)));

    // Must match the tree built in Handle_Cached: it is marshalled here separately to work out the
    // checksum and size expected in the answer.
    PyTuple* inner = T({I(1), S("row")});
    Buffer bytes;
    ASSERT_TRUE(Marshal(inner, bytes));
    PyDecRef(inner);
    // The third part holds the time the result was made and the checksum of its marshalled bytes.
    const PyList* stamp = parts->GetItem(2)->AsList();
    EXPECT_GE(static_cast<uint64_t>(stamp->GetItem(0)->AsLong()->value()), before);
    EXPECT_EQ(static_cast<int32_t>(CalcCRC16(bytes.data(), static_cast<uint32_t>(bytes.size()), 0)),
              stamp->GetItem(1)->AsInt()->value());
    EXPECT_EQ(bytes.size(), parts->GetItem(1)->AsSubStream()->data()->size());
}

}  // namespace
