/*
 * Calls the login-time services as a client would, by service name, method name and argument
 * tuple, and checks the answers and the logged error lines against a seeded database. The fixture
 * registers the services on one PyServiceMgr; Call looks a service up there, runs the method for a
 * fixed caller and keeps the answer in mAnswers until the fixture is destroyed. CallText turns an
 * answer into text for comparing it whole, and Contents unpacks the value inside a cached object.
 * The cache tests take a hint first and send its timestamp and version back when they ask for the
 * whole object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SeedDatabase.h"
#include "common/database/dbcore.h"
#include "common/time/Timer.h"
#include "qax-common/marshal/QAXUnmarshal.h"
#include "qax-common/packets/ObjectCache.h"
#include "qax-common/python/classes/PyDatabase.h"
#include "qax-server/account/LoginServices.h"
#include "qax-server/cache/BrowserLockDownService.h"
#include "qax-server/cache/ObjCacheService.h"
#include "qax-server/config/ConfigService.h"
#include "qax-server/config/NetService.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/core/QAXServerConfig.h"
#include "support/PacketTrees.h"

namespace {

using namespace qaxtest;

// The caller behind each Call. Its name shows up in log lines, as in "Obj Cache Srv: Alice: ...",
// and it converts to no Client, so a method tested here has to answer without one.
class TestCaller : public PyCaller
{
public:
    const char* GetName() const override { return "Alice"; }
    Client* CastToClient() override { return nullptr; }
};

// The login-time services on one service manager, as main makes them.
class LoginServicesTest : public SeedDatabaseTest
{
protected:
    LoginServicesTest() : mgr(888444, nullptr, nullptr)
    {
        cache = new ObjCacheService(&mgr, "");
        // The manager's cache pointer, the registered service and the fixture's own pointer are
        // one object, so what a test puts in through cache can be fetched by a call to
        // objectCaching.
        mgr.cache_service = cache;
        mgr.RegisterService(cache);
        // The element type is spelled out because the pointers are of different classes, from
        // which a braced list alone could not deduce a common type.
        for (PyService* svc : std::vector<PyService*>{
                 new NetService(&mgr), new ConfigService(&mgr), new LanguageService(&mgr), new AuthService(&mgr),
                 new ClientStatsMgr(&mgr), new UserService(&mgr), new ContractProxyService(&mgr),
                 new BrowserLockDownService(&mgr)})
            mgr.RegisterService(svc);
    }

    // The answer of service.method(args) (the tuple is taken over), held for the test.
    PyRep* Call(const char* service, const char* method, PyTuple* args)
    {
        PyService* svc = mgr.LookupService(service);
        // A failed ASSERT returns no value, so it cannot be used in this function; EXPECT records
        // the missing service and the null check below keeps the test from crashing on it.
        EXPECT_NE(nullptr, svc) << service;
        PyCallArgs call(&caller, args, nullptr);
        // This gives up the test's reference before the method runs, so it relies on PyCallArgs
        // keeping the arguments alive. A tuple passed to Call must not be used again afterwards.
        PyDecRef(args);
        // Take moves the answer out of the result, and mAnswers then owns it. Tests can therefore
        // hold plain pointers into an answer up to their end without releasing anything.
        PyRep* answer = svc != nullptr ? svc->Call(method, call).Take() : nullptr;
        mAnswers.push_back(answer);
        return answer;
    }
    std::string CallText(const char* service, const char* method, PyTuple* args)
    {
        return Repr(Call(service, method, args));
    }

    // The value stored in a whole cached object.
    PyRep* Contents(PyRep* cachedObject)
    {
        objectCaching_CachedObject obj;
        EXPECT_TRUE(obj.Decode(cachedObject));
        // The content travels as a pickled buffer, which has to be inflated and unmarshalled to
        // get the value. The result is null when there is no buffer, so callers check it before
        // use.
        PyRep* value = obj.pickle != nullptr ? InflateUnmarshal(obj.pickle->content()) : nullptr;
        mAnswers.push_back(value);
        return value;
    }

    // A destructor's body runs before the members are destroyed, so the answers are released while
    // the manager still exists.
    ~LoginServicesTest() override
    {
        for (PyRep* r : mAnswers)
            PyDecRef(r);
    }

    PyServiceMgr mgr;
    ObjCacheService* cache;
    TestCaller caller;
    std::vector<PyRep*> mAnswers;
};

TEST_F(LoginServicesTest, InitValsHintTheServiceTableAndTheConfigTables)
{
    PyRep* first = Call("machoNet", "GetInitVals", T({}));
    ASSERT_TRUE(first->IsTuple());
    ASSERT_EQ(2u, first->AsTuple()->size());
    PyRep* hint = first->AsTuple()->GetItem(0);
    objectCaching_CachedObject_spec spec;
    ASSERT_TRUE(spec.Decode(hint));
    EXPECT_EQ("'machoNet.serviceInfo'", Repr(spec.objectID));
    EXPECT_EQ(54u, first->AsTuple()->GetItem(1)->AsDict()->size());

    // The table is built once: a later call, whatever its arguments, hints the same version.
    PyRep* second = Call("machoNet", "GetInitVals", T({I(1), S("x")}));
    // Decoded into a second spec, so that the version and timestamp of the first hint stay
    // available for the comparison and for the request that follows.
    objectCaching_CachedObject_spec again;
    ASSERT_TRUE(again.Decode(second->AsTuple()->GetItem(0)));
    EXPECT_EQ(spec.version, again.version);
    EXPECT_EQ(spec.timestamp, again.timestamp);

    // The table itself comes from objectCaching under the same ID.
    PyRep* whole = Call("objectCaching", "GetCachableObject",
                        T({B(true), S("machoNet.serviceInfo"), T({Lg(spec.timestamp), I(spec.version)}), I(888444)}));
    PyRep* table = Contents(whole);
    ASSERT_NE(nullptr, table);
    ASSERT_TRUE(table->IsDict());
    const PyDict* services = table->AsDict();
    EXPECT_EQ(85u, services->size());
    const std::pair<const char*, const char*> hints[] = {
        {"machoNet", "None"},     {"config", "'locationPreferred'"}, {"LSC", "'location'"}, {"station", "'location'"},
        {"trademgr", "'station'"}, {"keeper", "'solarsystem'"},      {"gangSvcObjectHandler", "None"},
    };
    // Repr puts quotes around strings, so an unquoted None here means the None object, while
    // 'location' with its quotes means a string.
    for (const auto& h : hints)
        EXPECT_EQ(h.second, Repr(services->GetItemString(h.first))) << h.first;
}

TEST_F(LoginServicesTest, ClocksAnswerLongFileTimes)
{
    for (const auto& c : {std::make_pair("machoNet", "GetTime"), std::make_pair("authentication", "Ping")}) {
        // Reading the clock before and after the call brackets the answer: before <= answer <=
        // after holds however slowly the test runs, with no tolerance to choose.
        const uint64_t before = GetFileTimeNow();
        PyRep* now = Call(c.first, c.second, T({I(5)}));
        // The type matters as well as the value: file times need 64 bits, so an int answer would
        // be wrong even if the number looked right.
        ASSERT_TRUE(now->IsLong()) << c.second;
        EXPECT_GE(static_cast<uint64_t>(now->AsLong()->value()), before);
        EXPECT_LE(static_cast<uint64_t>(now->AsLong()->value()), GetFileTimeNow());
    }
}

TEST_F(LoginServicesTest, CachableObjectsAreAlwaysSentWhole)
{
    PyString* units = new PyString("config.Units");
    PyRep* hint = cache->GetCacheHint(units);
    objectCaching_CachedObject_spec spec;
    ASSERT_TRUE(spec.Decode(hint));
    PyDecRef(hint);
    PyDecRef(units);

    // The client's current version changes nothing.
    PyRep* whole = Call("objectCaching", "GetCachableObject",
                        T({B(false), S("config.Units"), T({Lg(spec.timestamp), I(spec.version)}), I(333444)}));
    objectCaching_CachedObject obj;
    ASSERT_TRUE(obj.Decode(whole));
    EXPECT_EQ(spec.version, obj.version);
    // The answer carries the node ID from the request's last argument, 333444, and not the
    // manager's own 888444.
    EXPECT_EQ(333444, obj.nodeID);
    PyRep* rows = Contents(whole);
    ASSERT_NE(nullptr, rows);
    // The expected count is read from the table itself, so a change to the seed data does not
    // break the test.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM qaxUnits"), std::to_string(rows->AsList()->size()));

    // A method result given by a service is served under its method-call ID.
    ObjectCachedMethodID id("account", "GetEntryTypes");
    PyRep* entryTypes = new PyString("entry types");
    // The cache is given the address of the pointer and the test does not release the string
    // afterwards. The request below has to spell the same ID as a tuple: "Method Call", "server",
    // then service and method.
    cache->GiveCache(id, &entryTypes);
    PyRep* method = Call("objectCaching", "GetCachableObject",
                         T({B(true), T({S("Method Call"), S("server"), T({S("account"), S("GetEntryTypes")})}),
                            T({Lg(0), I(0)}), I(333444)}));
    EXPECT_EQ("'entry types'", Repr(Contents(method)));

    // Unknown IDs and undecodable arguments answer None.
    EXPECT_EQ("None", CallText("objectCaching", "GetCachableObject",
                               T({B(true), S("config.Nothing"), T({Lg(0), I(0)}), I(333444)})));
    LogTypeEnable(NET__PACKET_ERROR);
    std::string answer;
    const auto lines = Logged([&] {
        // The first argument is an int where the calls above pass a bool. The object ID is one the
        // cache does serve, so None here comes from the failed decoding and not from an unknown
        // ID.
        answer = CallText("objectCaching", "GetCachableObject", T({I(1), S("config.Units"), T({Lg(0), I(0)}), I(0)}));
    });
    EXPECT_EQ("None", answer);
    // The line is searched for among all those captured, so other lines logged by the same call do
    // not matter.
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "Obj Cache Srv: Alice: Unable to decode arguments"));
}

TEST_F(LoginServicesTest, ConfigLookupsByIDList)
{
    PyRep* owners = Call("config", "GetMultiOwnersEx", T({L({I(140000001), I(1000044)})}));
    ASSERT_TRUE(owners->IsTuple());
    EXPECT_EQ("['ownerID', 'ownerName', 'typeID']", Repr(owners->AsTuple()->GetItem(0)));
    // The answer is a pair of column names and rows; two IDs were asked for and both are found,
    // which gives two rows.
    EXPECT_EQ(2u, owners->AsTuple()->GetItem(1)->AsList()->size());

    PyRep* tickers = Call("config", "GetMultiCorpTickerNamesEx", T({L({I(1000044)})}));
    EXPECT_EQ(1u, tickers->AsTuple()->GetItem(1)->AsList()->size());
    PyRep* types = Call("config", "GetMultiInvTypesEx", T({L({I(601)})}));
    EXPECT_EQ(1u, types->AsTuple()->GetItem(1)->AsList()->size());

    LogTypeEnable(SERVICE__ERROR);
    // Each of these methods takes one list of IDs. A string in its place must give None and a log
    // line, not an empty set of rows.
    for (const char* method : {"GetMultiOwnersEx", "GetMultiLocationsEx", "GetMultiAllianceShortNamesEx",
                               "GetMultiCorpTickerNamesEx", "GetMultiGraphicsEx", "GetMultiInvTypesEx"}) {
        std::string answer;
        const auto lines = Logged([&] { answer = CallText("config", method, T({S("not a list")})); });
        EXPECT_EQ("None", answer) << method;
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "Failed to decode arguments.")) << method;
    }
}

TEST_F(LoginServicesTest, MapObjectArgumentsAreReadByHand)
{
    const std::string regions = Value("SELECT COUNT(*) FROM mapDenormalize WHERE typeID = 3");
    const std::string inRegion = Value("SELECT COUNT(*) FROM mapDenormalize WHERE regionID = 10000016");
    const std::string inSystem = Value("SELECT COUNT(*) FROM mapDenormalize WHERE solarSystemID = 30001407");
    // The ID comes first and the ints after it select the rows. With {10000016, 0, 1} the third
    // argument is set and the rows are those of that region; with {12345, 1} the second is set and
    // all regions come back, whatever the ID. {30001407} alone gives the system's rows, as does
    // the longest form, whose sixth argument may even be a string.
    const struct {
        PyTuple* args;
        std::string rows;
    } ok[] = {
        {T({I(10000016), I(0), I(1)}), inRegion},
        {T({I(12345), I(1)}), regions},
        {T({I(30001407)}), inSystem},
        {T({I(30001407), I(0), I(0), I(0), I(1), S("ignored")}), inSystem},
    };
    for (const auto& c : ok) {
        PyRep* rows = Call("config", "GetMapObjects", c.args);
        ASSERT_TRUE(rows->IsObjectEx());
        EXPECT_EQ(c.rows, std::to_string(rows->AsObjectEx()->list().size()));
    }

    LogTypeEnable(NET__PACKET_ERROR);
    // Counts of 0 and 7 lie just outside the accepted 1 to 6. The types are strict too: a Long is
    // refused even when its value, 1, would fit an int.
    const struct {
        PyTuple* args;
        const char* line;
    } bad[] = {
        {T({}), "Decode Handle_GetMapObjects failed: tuple0 is the wrong size: expected 1-6, but got 0"},
        {T({I(1), I(0), I(0), I(0), I(0), I(0), I(0)}),
         "Decode Handle_GetMapObjects failed: tuple0 is the wrong size: expected 1-6, but got 7"},
        {T({I(1), I(0), Lg(1)}), "Decode Handle_GetMapObjects failed: arg 2 is not an int: Long"},
        {T({S("x"), I(0)}), "Decode Handle_GetMapObjects failed: arg 0 is not an int: String"},
    };
    for (const auto& c : bad) {
        std::string answer;
        const auto lines = Logged([&] { answer = CallText("config", "GetMapObjects", c.args); });
        EXPECT_EQ("None", answer);
        // Comparing the whole list also proves that nothing else was logged, so reading stops at
        // the first bad argument.
        EXPECT_EQ(std::vector<std::string>{c.line}, lines);
    }
}

TEST_F(LoginServicesTest, SingleIDCallsAndTheirArgumentErrors)
{
    PyRep* map = Call("config", "GetMap", T({I(30001407)}));
    ASSERT_TRUE(map->IsObject());
    EXPECT_EQ("util.Rowset", map->AsObject()->GetType()->content());
    EXPECT_EQ("None", CallText("config", "GetMapConnections", T({I(1)})));
    PyRep* stat = Call("config", "GetCelestialStatistic", T({I(40088002)}));
    EXPECT_TRUE(stat->IsObject());
    PyRep* units = Call("config", "GetUnits", T({}));
    EXPECT_EQ("util.IndexRowset", units->AsObject()->GetType()->content());

    LogTypeEnable(SERVICE__ERROR);
    // Each text ends right before the source line number, so edits that move code within
    // ConfigService.cpp do not break the comparison.
    const std::pair<const char*, const char*> bad[] = {
        {"GetMap", "ConfigService::Handle_GetMap(ConfigService.cpp:"},
        {"GetStationSolarSystemsByOwner", "ConfigService::Handle_GetStationSolarSystemsByOwner(ConfigService.cpp:"},
        {"GetCelestialStatistic", "ConfigService::Handle_GetCelestialStatistic(ConfigService.cpp:"},
    };
    for (const auto& c : bad) {
        std::string answer;
        const auto lines = Logged([&] { answer = CallText("config", c.first, T({S("x")})); });
        EXPECT_EQ("None", answer);
        // The decoder's own line, when its log type is on, comes first.
        ASSERT_FALSE(lines.empty()) << c.first;
        // A find result of 0 means that the line starts with the text; a match further along would
        // not pass.
        EXPECT_EQ(0u, lines.back().find(c.second)) << lines.back();
    }
}

TEST_F(LoginServicesTest, LanguageTexts)
{
    PyRep* languages = Call("languageSvc", "GetLanguages", T({}));
    EXPECT_EQ("util.Rowset", languages->AsObject()->GetType()->content());
    PyRep* texts = Call("languageSvc", "GetTextsForGroup", T({I(1), S("EN")}));
    EXPECT_EQ(2u, texts->AsObject()->GetArgs()->AsDict()->GetItemString("lines")->AsList()->size());

    LogTypeEnable(CLIENT__ERROR);
    std::string answer;
    // The same two arguments as above in swapped order, so the count is right and only the types
    // are wrong.
    const auto lines = Logged([&] { answer = CallText("languageSvc", "GetTextsForGroup", T({S("EN"), I(1)})); });
    EXPECT_EQ("None", answer);
    ASSERT_FALSE(lines.empty());
    // The text is checked in two pieces because a source position stands between them.
    EXPECT_NE(std::string::npos, lines.back().find("LanguageService::Handle_GetTextsForGroup("));
    EXPECT_NE(std::string::npos, lines.back().find("): Invalid arguments"));
}

TEST_F(LoginServicesTest, PostAuthenticationMessage)
{
    // The configuration is shared by the whole process, so the old message is put back at the end.
    // The checks in between use EXPECT, since a failing ASSERT would return early and leave the
    // changed message to later tests.
    std::string& message = QAXServerConfig::get()->account.loginMessage;
    const std::string kept = message;
    message = "";
    EXPECT_EQ("None", CallText("authentication", "GetPostAuthenticationMessage", T({})));
    message = "<b>Welcome</b> to 'QAX'";
    // Repr does not escape quotes inside a string, so the ones around QAX appear as they are, next
    // to the closing quote.
    EXPECT_EQ("Object('util.KeyVal', {'message': '<b>Welcome</b> to 'QAX''})",
              CallText("authentication", "GetPostAuthenticationMessage", T({I(1)})));
    message = kept;
}

TEST_F(LoginServicesTest, FixedAnswers)
{
    for (PyTuple* args : {T({}), T({D({{S("fps"), R(60.0)}})})}) {
        EXPECT_EQ("None", CallText("clientStatsMgr", "SubmitStats", args));
    }
    EXPECT_EQ("[]", CallText("userSvc", "GetRedeemTokens", T({I(3)})));
    EXPECT_EQ("None", CallText("browserLockdownSvc", "GetFlaggedSitesList", T({})));
    PyRep* ok = Call("browserLockdownSvc", "GetFlaggedSitesHash", T({S("x")}));
    ASSERT_TRUE(ok->IsObjectEx());
    EXPECT_EQ("(Token:objectCaching.CacheOK, ('CacheOK'))", Repr(ok->AsObjectEx()->header()));

    PyRep* info = Call("contractProxy", "GetLoginInfo", T({}));
    ASSERT_TRUE(info->IsObject());
    EXPECT_EQ("util.KeyVal", info->AsObject()->GetType()->content());
    const PyDict* d = info->AsObject()->GetArgs()->AsDict();
    // This has to be an ASSERT: the loop below takes one entry of sets for each entry of the
    // dictionary, and a fourth would read past the end of the array.
    ASSERT_EQ(3u, d->size());
    const std::pair<const char*, std::vector<std::pair<std::string, uint32_t>>> sets[] = {
        {"needsAttention", {{"contractID", DBTYPE_I4}, {"", DBTYPE_I4}}},
        {"inProgress",
         {{"contractID", DBTYPE_I4}, {"startStationID", DBTYPE_I4}, {"endStationID", DBTYPE_I4},
          {"expires", DBTYPE_FILETIME}}},
        {"assignedToMe", {{"contractID", DBTYPE_I4}, {"issuerID", DBTYPE_I4}}},
    };
    // Counts along with the dictionary, so the order of its entries is checked as well as their
    // names.
    size_t at = 0;
    for (const auto& entry : *d) {
        const auto& want = sets[at++];
        EXPECT_EQ(want.first, entry.first->AsString()->content());
        const PyObjectEx* set = entry.second->AsObjectEx();
        EXPECT_TRUE(set->list().empty());
        // The sets are empty, so the columns can only be checked through the row descriptor stored
        // under the header keyword. The casts are unchecked and assume that the answer has exactly
        // this shape.
        const auto* desc = static_cast<const DBRowDescriptor*>(
            static_cast<const PyObjectEx_Type2*>(set)->FindKeyword("header")->AsObjectEx());
        ASSERT_EQ(want.second.size(), desc->GetColumnCount());
        for (uint32_t i = 0; i < desc->GetColumnCount(); ++i) {
            EXPECT_EQ(want.second[i].first, desc->GetColumnName(i)->content());
            EXPECT_EQ(want.second[i].second, desc->GetColumnType(i));
        }
    }
}

}  // namespace
