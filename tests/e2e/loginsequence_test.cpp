/*
 * Makes calls of a client's start-up on a session that is already logged in, and checks the shape
 * of the answers. Result sends a call and hands back its value, which the test releases; Fetch
 * goes through Result for a cached object and unpacks what it carries. Argument trees are handed
 * to the call and not released here. The counts of hints and services are exact, so they have to
 * follow the server's tables.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "e2e/TesterSession.h"
#include "qax-common/marshal/QAXUnmarshal.h"
#include "qax-common/packets/ObjectCache.h"
#include "qax-common/python/PyPacket.h"
#include "qax-common/python/PyRep.h"
#include "support/client/TestClient.h"

// The log-in sequence of a game client against the real server and the seed.
namespace {

class LoginSequenceTest : public TesterSessionTest
{
protected:
    // The call's result (a new reference), failing the test on an error reply.
    PyRep* Result(const std::string& service, const std::string& method, PyTuple* args = nullptr)
    {
        std::unique_ptr<PyPacket> rsp = client.Call(service, method, args);
        EXPECT_TRUE(rsp != nullptr) << service << "::" << method << ": " << client.LastError();
        // Null, once the failure is noted, lets the caller's own ASSERT stop the test. An error
        // reply is noted too, but still goes on to CallResult.
        if (rsp == nullptr)
            return nullptr;
        EXPECT_EQ(CALL_RSP, rsp->type) << service << "::" << method;
        return TestClient::CallResult(*rsp);
    }

    // The cached object of id, fetched as the client does, and its unmarshalled contents.
    PyRep* Fetch(const char* id, objectCaching_CachedObject& obj)
    {
        PyTuple* version = new PyTuple(2);
        version->SetItem(0, new PyLong(0));
        version->SetItem(1, new PyInt(0));
        PyTuple* args = new PyTuple(4);
        args->SetItem(0, new PyBool(false));
        args->SetItem(1, new PyString(id));
        args->SetItem(2, version);
        args->SetItem(3, new PyInt(888444));
        PyRep* res = Result("objectCaching", "GetCachableObject", args);
        // Null stands for a missing reply, an answer that does not decode or an object without
        // contents; the caller cannot tell which.
        if (res == nullptr || !obj.Decode(&res) || obj.pickle == nullptr)
            return nullptr;
        Buffer stream(obj.pickle->content());
        // The contents are a marshalled stream of their own inside the reply, deflated if the
        // object says so. The caller keeps obj and can compare its version.
        return obj.compressed ? InflateUnmarshal(stream) : Unmarshal(stream);
    }

};

TEST_F(LoginSequenceTest, InitValsGiveTheServiceTableHintAndTheConfigHints)
{
    PyRep* first = Result("machoNet", "GetInitVals");
    ASSERT_NE(nullptr, first);
    ASSERT_TRUE(first->IsTuple());
    ASSERT_EQ(2u, first->AsTuple()->size());
    objectCaching_CachedObject_spec hint;
    ASSERT_TRUE(hint.Decode(first->AsTuple()->GetItem(0)));
    EXPECT_EQ("machoNet.serviceInfo", hint.objectID->AsString()->content());
    EXPECT_EQ(333444, hint.nodeID);
    const PyRep* configHints = first->AsTuple()->GetItem(1);
    ASSERT_TRUE(configHints->IsDict());
    EXPECT_EQ(54u, configHints->AsDict()->size());
    // Each entry has to decode, since a malformed hint would otherwise hide behind the right
    // count.
    for (const auto& entry : *configHints->AsDict()) {
        objectCaching_CachedObject_spec h;
        EXPECT_TRUE(h.Decode(entry.second)) << entry.first->AsString()->content();
    }

    // A second call in the same run names the same version.
    PyRep* second = Result("machoNet", "GetInitVals", new PyTuple(0));
    // This call passed an empty tuple where the first passed nothing, and both are served alike.
    // If version or timestamp moved between calls, the hint could not show that a cached copy is
    // still current.
    objectCaching_CachedObject_spec again;
    ASSERT_TRUE(again.Decode(second->AsTuple()->GetItem(0)));
    EXPECT_EQ(hint.version, again.version);
    EXPECT_EQ(hint.timestamp, again.timestamp);
    PyDecRef(first);
    PyDecRef(second);

    PyRep* time = Result("machoNet", "GetTime");
    ASSERT_NE(nullptr, time);
    EXPECT_TRUE(time->IsLong());
    PyDecRef(time);
}

TEST_F(LoginSequenceTest, CachedObjectsCarryTheServiceTableAndGeneratedTables)
{
    // Called first because its answer names machoNet.serviceInfo, the object fetched next. The
    // value itself is not needed, so it is released at once.
    PyDecRef(Result("machoNet", "GetInitVals"));
    objectCaching_CachedObject obj;
    PyRep* table = Fetch("machoNet.serviceInfo", obj);
    ASSERT_NE(nullptr, table);
    ASSERT_TRUE(table->IsDict());
    EXPECT_EQ(85u, table->AsDict()->size());
    // Items read from the dict are borrowed: they are not released one by one, and must not be
    // used once table is released. The three entries cover both a string and None as a service's
    // value.
    EXPECT_EQ("locationPreferred", table->AsDict()->GetItemString("config")->AsString()->content());
    EXPECT_TRUE(table->AsDict()->GetItemString("machoNet")->IsNone());
    EXPECT_EQ("location", table->AsDict()->GetItemString("LSC")->AsString()->content());
    PyDecRef(table);

    // A generated table, primed at start-up: a row set whose rows come from the seed.
    objectCaching_CachedObject units;
    PyRep* groups = Fetch("config.BulkData.groups", units);
    ASSERT_NE(nullptr, groups);
    EXPECT_NE(0, units.version);
    // Flattens the row set to text, so that the test need not know where in the tree a column name
    // sits. Numbers and other types are passed over.
    const std::string text = [&] {
        std::string t;
        // A std::function, because a lambda held in an auto variable could not call itself by that
        // name.
        std::function<void(const PyRep*)> walk = [&](const PyRep* r) {
            if (r == nullptr)
                return;
            // The bar keeps neighbours apart: 'group' and 'Name' give 'group|Name|', which does
            // not match groupName.
            if (r->IsString())
                t += r->AsString()->content() + "|";
            else if (r->IsWString())
                t += r->AsWString()->content() + "|";
            else if (r->IsTuple())
                for (const PyRep* i : *r->AsTuple())
                    walk(i);
            else if (r->IsList())
                for (const PyRep* i : *r->AsList())
                    walk(i);
            else if (r->IsObject())
                walk(r->AsObject()->GetArgs());
            else if (r->IsObjectEx()) {
                walk(r->AsObjectEx()->header());
                walk(&r->AsObjectEx()->list());
            } else if (r->IsPackedRow()) {
                walk(&r->AsPackedRow()->fields());
            } else if (r->IsDict())
                for (const auto& e : *r->AsDict()) {
                    walk(e.first);
                    walk(e.second);
                }
        };
        walk(groups);
        return t;
    }();
    EXPECT_NE(std::string::npos, text.find("groupName")) << text.substr(0, 400);
    PyDecRef(groups);

    // Fetching again gives the same version.
    objectCaching_CachedObject again;
    PyRep* groups2 = Fetch("config.BulkData.groups", again);
    ASSERT_NE(nullptr, groups2);
    EXPECT_EQ(units.version, again.version);
    PyDecRef(groups2);
}

TEST_F(LoginSequenceTest, ConfigLookupsAndTheSmallServices)
{
    // Owners and locations of a mixed list: every id answers.
    PyList* owners = new PyList();
    owners->AddItemInt(1000044);  // an NPC corporation
    owners->AddItemInt(140000001);  // the seed character
    PyTuple* args = new PyTuple(1);
    args->SetItem(0, owners);
    std::unique_ptr<PyPacket> rsp = client.Call("config", "GetMultiOwnersEx", args);
    ASSERT_NE(nullptr, rsp);
    ASSERT_EQ(CALL_RSP, rsp->type);
    PyRep* res = TestClient::CallResult(*rsp);
    ASSERT_NE(nullptr, res);
    ASSERT_TRUE(res->IsTuple());
    // The rows are the second item of the answer. Two ids of different kinds must give two rows;
    // if one were not found, the count would be 1.
    const PyRep* rows = res->AsTuple()->GetItem(1);
    ASSERT_TRUE(rows->IsList());
    EXPECT_EQ(2u, rows->AsList()->size());
    PyDecRef(res);

    PyList* locations = new PyList();
    locations->AddItemInt(30001407);   // a solar system
    locations->AddItemInt(60004420);   // a station
    args = new PyTuple(1);
    args->SetItem(0, locations);
    res = Result("config", "GetMultiLocationsEx", args);
    ASSERT_NE(nullptr, res);
    ASSERT_TRUE(res->IsTuple());
    EXPECT_EQ(2u, res->AsTuple()->GetItem(1)->AsList()->size());
    PyDecRef(res);

    PyRep* ping = Result("authentication", "Ping");
    ASSERT_NE(nullptr, ping);
    EXPECT_TRUE(ping->IsLong());
    PyDecRef(ping);

    PyRep* post = Result("authentication", "GetPostAuthenticationMessage");
    // Any value will do here, None included; the call just has to be answered without an error.
    ASSERT_NE(nullptr, post);
    PyDecRef(post);

    PyRep* hashAnswer = Result("browserLockdownSvc", "GetFlaggedSitesHash");
    ASSERT_NE(nullptr, hashAnswer);
    EXPECT_TRUE(hashAnswer->IsObjectEx()) << hashAnswer->TypeName();
    PyDecRef(hashAnswer);

    PyRep* list = Result("browserLockdownSvc", "GetFlaggedSitesList");
    ASSERT_NE(nullptr, list);
    // The answer has to be None; an empty list would fail here.
    EXPECT_TRUE(list->IsNone());
    PyDecRef(list);

    // Any corporation's public row, the NPC corporation's here.
    args = new PyTuple(1);
    args->SetItem(0, new PyInt(1000044));
    PyRep* corporation = Result("corpmgr", "GetPublicInfo", args);
    ASSERT_NE(nullptr, corporation);
    EXPECT_TRUE(corporation->IsObject()) << corporation->TypeName();
    PyDecRef(corporation);

    PyRep* languages = Result("languageSvc", "GetLanguages");
    ASSERT_NE(nullptr, languages);
    PyDecRef(languages);

    // For these the reply's type is checked, not its contents, and no arguments are sent. The name
    // is cut at the slash: 'userSvc/GetRedeemTokens' has it at 7, so the service is characters 0
    // to 6 and the method starts at 8.
    for (const char* call : {"clientStatsMgr/SubmitStats", "userSvc/GetRedeemTokens", "contractProxy/GetLoginInfo",
                             "corporationSvc/GetNPCDivisions", "LPSvc/GetLPsForCharacter"}) {
        const std::string s(call);
        const size_t slash = s.find('/');
        std::unique_ptr<PyPacket> r = client.Call(s.substr(0, slash), s.substr(slash + 1));
        ASSERT_NE(nullptr, r) << call;
        EXPECT_EQ(CALL_RSP, r->type) << call;
    }
}

}  // namespace
