/*
 * Registers a group of game services on the universe fixture, calls them as a client would and
 * compares each answer in its printed text form. Plain calls go straight to a service by name,
 * while Bind yields the id of a bound object, or an empty string when the bind is refused, and
 * Result calls a method on that object. Renaming a database table away makes the next read of it
 * fail, which separates answers that are cached from those read afresh. A table must be renamed
 * back before later steps use it, and the order of reads around a rename often is the thing being
 * tested.
 */
#include "UniverseTestSupport.h"

#include "qax-server/combat/AggressionMgrService.h"
#include "qax-server/combat/FactionWarMgrService.h"
#include "qax-server/missions/AgentMgrService.h"
#include "qax-server/posmgr/PosMgrService.h"
#include "qax-server/standing/Standing2Service.h"
#include "qax-server/system/DungeonService.h"
#include "qax-server/trade/TradeService.h"
#include "qax-server/tutorial/TutorialService.h"

namespace {

using namespace qaxtest;

// Adds the services under test to those the base fixture sets up. ScenarioService is left out on
// purpose and registered by the one test that needs it.
class UniverseServicesTest : public UniverseTest
{
protected:
    void SetUp() override
    {
        UniverseTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the registrations would go on with a fixture that is half built.
        if (HasFatalFailure())
            return;
        services->RegisterService(new AgentMgrService(services.get()));
        services->RegisterService(new MissionMgrService(services.get()));
        services->RegisterService(new Standing2Service(services.get()));
        services->RegisterService(new FactionWarMgrService(services.get()));
        services->RegisterService(new WarRegistryService(services.get()));
        services->RegisterService(new AggressionMgrService(services.get()));
        services->RegisterService(new TradeService(services.get()));
        services->RegisterService(new TutorialService(services.get()));
        services->RegisterService(new PosMgrService(services.get()));
        services->RegisterService(new DungeonService(services.get()));
        services->RegisterService(new KeeperService(services.get()));
    }
};

TEST_F(UniverseServicesTest, AgentsAreListedOnceAndAllSpeakAlike)
{
    // The text form of this answer is just its kind, "ObjectEx", against "None" for a failed read.
    // Comparing the two answers therefore tells a cached list from a failed read, not one row from
    // another.
    const std::string agents = CachedCall("agentMgr", "GetAgents", T({}));
    EXPECT_EQ("ObjectEx", agents);
    // The second answer comes from the cache.
    Rename("agtAgents", "agtAgentsAway");
    EXPECT_EQ(agents, CachedCall("agentMgr", "GetAgents", T({})));
    Rename("agtAgentsAway", "agtAgents");

    // Two binds to one agent share it; every integer action gets the same line.
    const std::string first = Bind("agentMgr", I(3008001));
    const std::string second = Bind("agentMgr", I(3008001));
    ASSERT_NE("", first);
    ASSERT_NE("", second);
    // The ids differ for each bind although both lead to the same agent.
    EXPECT_NE(first, second);
    const char* const kLine = "(('What do you want? Spit it out, stooge.', [(1, 'I want work, do you have anything?'), "
                              "(2, 'I need to find somebody.  Can you help me?')]), {'loyaltyPoints': 0})";
    EXPECT_EQ(kLine, Result(first, "DoAction", T({I(7)})));
    EXPECT_EQ(kLine, Result(second, "DoAction", T({I(0)})));
    // A string action is accepted but gets an empty line with no choices, in the same shape as the
    // normal answer. A missing argument gives None instead.
    EXPECT_EQ("(('', []), {'loyaltyPoints': 0})", Result(first, "DoAction", T({S("hello")})));
    EXPECT_EQ("None", Result(first, "DoAction", T({})));
    EXPECT_EQ("None", Result(first, "GetInfoServiceDetails", T({})));
    // The journal gives the same three empty lists whether it is asked for on a bound agent or on
    // the service itself.
    EXPECT_EQ("([], [], [])", Result(first, "GetMyJournalDetails", T({})));
    EXPECT_EQ("([], [], [])", Call("agentMgr", "GetMyJournalDetails", T({})));
    EXPECT_EQ("[]", Call("agentMgr", "GetMyEpicJournalDetails", T({})));
    EXPECT_EQ("None", Call("missionMgr", "GetMyCourierMissions", T({})));

    // A string, or an id that names no agent, binds nothing.
    EXPECT_EQ("", Bind("agentMgr", S("3008001")));
    EXPECT_EQ("", Bind("agentMgr", I(12345)));
}

// The very first read fails here, and that None is kept even once the table is back. Compare
// GetWarFactions, which reads again after a failure.
TEST_F(UniverseServicesTest, AFailedAgentListStaysNone)
{
    Rename("agtAgents", "agtAgentsAway");
    EXPECT_EQ("None", CachedCall("agentMgr", "GetAgents", T({})));
    Rename("agtAgentsAway", "agtAgents");
    EXPECT_EQ("None", CachedCall("agentMgr", "GetAgents", T({})));
}

TEST_F(UniverseServicesTest, Standings)
{
    EXPECT_EQ("({}, {})", Call("standing2", "GetMyKillRights", T({})));
    const std::string npc = CachedCall("standing2", "GetNPCNPCStandings", T({}));
    EXPECT_EQ("Object('util.Rowset', {'header': ['fromID', 'toID', 'standing'], 'RowClass': Token:util.Row, "
              "'lines': [[500001, 500002, 2.500000], [500002, 500001, 1.500000], [500003, 500004, -4.000000], "
              "[1000044, 500001, 6.000000]]})",
              npc);
    // This answer prints its rows in full, so equality while the table is away shows that the
    // cache returns the same content.
    Rename("npcStandings", "npcStandingsAway");
    EXPECT_EQ(npc, CachedCall("standing2", "GetNPCNPCStandings", T({})));
    Rename("npcStandingsAway", "npcStandings");

    EXPECT_EQ("(ObjectEx, Object('util.Rowset', {'header': ['ownerID', 'ownerName', 'typeID'], "
              "'RowClass': Token:util.Row, 'lines': []}), Object('util.Rowset', {'header': ['fromID', 'standing'], "
              "'RowClass': Token:util.Row, 'lines': [[1000044, 0.500000]]}), {}, {}, {})",
              Call("standing2", "GetMyStandings", T({})));

    // std::to_string writes six decimals, which is also how the answers here print their reals, as
    // in 2.500000.
    EXPECT_EQ(std::to_string(character->securityRating()),
              Call("standing2", "GetSecurityRating", T({I(seed::kCharacter)})));
    // An id that is not a character and an argument of the wrong type both answer None, not an
    // error.
    EXPECT_EQ("None", Call("standing2", "GetSecurityRating", T({I(seed::kShip)})));
    EXPECT_EQ("None", Call("standing2", "GetSecurityRating", T({S("x")})));

    EXPECT_EQ("Object('util.Rowset', {'header': ['eventID', 'eventTypeID', 'eventDateTime', 'fromID', 'toID', "
              "'modification', 'originalFromID', 'originalToID', 'int_1', 'int_2', 'int_3', 'msg'], "
              "'RowClass': Token:util.Row, 'lines': []})",
              Call("standing2", "GetStandingTransactions", T({I(1), I(2), I(0), N(), N(), N()})));
    // One argument fewer than the six above is refused with None, whereas the full call answers a
    // row set with headers and no lines.
    EXPECT_EQ("None", Call("standing2", "GetStandingTransactions", T({I(1), I(2), I(0), N(), N()})));
}

TEST_F(UniverseServicesTest, StandingsAreCachedPerCharacterAndCorporation)
{
    TestPlayer* other = Player(140000050, seed::kStation);
    ASSERT_NE(nullptr, other);
    // Gives the second player a corporation of its own, so the corporation standings of the two
    // clients fall under different cache keys.
    other->SetSessionInt("corpid", 1000045);
    const std::string mine = CachedCall("standing2", "GetCharStandings", T({}));
    const std::string theirs = CachedCall("standing2", "GetCharStandings", T({}), other);
    EXPECT_EQ("ObjectEx", mine);
    // Each key reads once; a read that fails is kept as None for its key alone.
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO chrStandings (characterID, toID, standing) VALUES (140000001, 5, 1)"));
    // The order matters. The other player's first corporation read happens while the table is
    // away, so None is stored for corporation 1000045. The default client first reads its
    // corporation after the table is back and gets rows, while the other player still gets the
    // stored None.
    Rename("crpStandings", "crpStandingsAway");
    EXPECT_EQ(mine, CachedCall("standing2", "GetCharStandings", T({})));
    EXPECT_EQ("None", CachedCall("standing2", "GetCorpStandings", T({}), other));
    Rename("crpStandingsAway", "crpStandings");
    EXPECT_EQ("ObjectEx", CachedCall("standing2", "GetCorpStandings", T({})));
    EXPECT_EQ("None", CachedCall("standing2", "GetCorpStandings", T({}), other));
    EXPECT_EQ("ObjectEx", theirs);
}

TEST_F(UniverseServicesTest, FactionWarWarsAndAggression)
{
    Rename("chrFactions", "chrFactionsAway");
    // A failed read answers None and is read again next time.
    EXPECT_EQ("None", Call("facWarMgr", "GetWarFactions", T({})));
    // With the factions unreadable the lookup answers 0, the same as for a faction without a
    // militia.
    EXPECT_EQ("0", Call("facWarMgr", "GetFactionMilitiaCorporation", T({I(500002)})));
    Rename("chrFactionsAway", "chrFactions");
    // Maps each faction with a militia to its corporation. Faction 500001 has none and is left
    // out, which is why its single lookup below answers 0.
    EXPECT_EQ("{500002: 1000045}", CachedCall("facWarMgr", "GetWarFactions", T({})));
    EXPECT_EQ("{30002097: {'occupierID': 500002, 'factionID': 500002}}",
              CachedCall("facWarMgr", "GetFacWarSystems", T({})));
    EXPECT_EQ("1000045", Call("facWarMgr", "GetFactionMilitiaCorporation", T({I(500002)})));
    // No militia, no faction.
    EXPECT_EQ("0", Call("facWarMgr", "GetFactionMilitiaCorporation", T({I(500001)})));
    EXPECT_EQ("0", Call("facWarMgr", "GetFactionMilitiaCorporation", T({I(9)})));
    // A string argument answers None, unlike an unknown faction id, which answers 0.
    EXPECT_EQ("None", Call("facWarMgr", "GetFactionMilitiaCorporation", T({S("500002")})));
    EXPECT_EQ("Object('util.Rowset', {'header': ['currentRank', 'highestRank', 'factionID', 'lastModified'], "
              "'RowClass': Token:util.Row, 'lines': []})",
              Call("facWarMgr", "GetCharacterRankOverview", T({I(seed::kCharacter)})));

    // The war registry binds to a pair of integers; the bare integer tried further down is
    // refused.
    const std::string wars = Bind("warRegistry", T({I(1), I(2)}));
    ASSERT_NE("", wars);
    EXPECT_EQ("Object('util.IndexRowset', {'header': ['warID', 'declaredByID', 'againstID', 'timeDeclared', "
              "'timeFinished', 'retracted', 'retractedBy', 'billID', 'mutual'], 'RowClass': Token:util.Row, "
              "'idName': 'warID', 'items': {}})",
              Result(wars, "GetWars", T({})));
    EXPECT_EQ("", Bind("warRegistry", I(1)));

    // Unlike the war registry, this service binds to an integer, a pair or None alike. The cast
    // gives the braced list a single element type, which the loop needs to deduce it.
    for (PyRep* bindArgs : {I(1), static_cast<PyRep*>(T({I(1), I(2)})), N()}) {
        const std::string aggression = Bind("aggressionMgr", bindArgs);
        ASSERT_NE("", aggression);
        EXPECT_EQ("{}", Result(aggression, "GetCriminalTimeStamps", T({I(5)})));
        EXPECT_EQ("True", Result(aggression, "CheckLootRightExceptions", T({I(5)})));
        EXPECT_EQ("None", Result(aggression, "CheckLootRightExceptions", T({})));
    }
}

TEST_F(UniverseServicesTest, ATradeBetweenTwoDockedCharacters)
{
    TestPlayer* partner = Player(140000050, seed::kStation);
    ASSERT_NE(nullptr, partner);
    const std::string moniker = Call("trademgr", "InitiateTrade", T({I(140000050)}));
    // The last number is not known beforehand, so the pattern accepts any digits and captures
    // them. The two zeros may print with or without the long suffix.
    const std::regex shape("Object\\('util\\.Moniker', \\('trademgr', 888444, \\(60004420, \\(140000001, 140000050\\), "
                           "0L?, 0L?, ([0-9]+)L\\), 0\\)\\)");
    // The match holds iterators into moniker, so that string has to stay alive and unchanged for
    // as long as params reads m[1].
    std::smatch m;
    ASSERT_TRUE(std::regex_match(moniker, m, shape)) << moniker;

    // Both traders bind the trade's parameters; its list is the empty trade, five values.
    const auto params = [&] {
        return T({I(seed::kStation), T({I(seed::kCharacter), I(140000050)}), Lg(0), Lg(0), Lg(std::stoll(m[1]))});
    };
    const std::string mine = Bind("trademgr", params());
    const std::string theirs = Bind("trademgr", params(), partner);
    ASSERT_NE("", mine);
    ASSERT_NE("", theirs);
    const char* const kList = "Object('util.Row', {'header': ['tradeContainerID', 'traders', 'state', 'money', "
                              "'items'], 'line': [0, [0, 0], [0, 0], [0, 0], []]})";
    EXPECT_EQ(kList, Result(mine, "List", T({})));
    // The partner has to call through its own client with its own bound id. Both sides then see
    // the same empty trade.
    EXPECT_EQ(kList, CallText("", "List", T({}), theirs, partner));

    // Nobody else binds it, and four values bind nothing.
    TestPlayer* third = Player(140000051, seed::kStation);
    ASSERT_NE(nullptr, third);
    EXPECT_EQ("", Bind("trademgr", params(), third));
    // The same values without the captured number.
    EXPECT_EQ("", Bind("trademgr", T({I(seed::kStation), T({I(seed::kCharacter), I(140000050)}), Lg(0), Lg(0)})));
}

TEST_F(UniverseServicesTest, TradeRefusals)
{
    // One player is docked in a different station and one is in space, given as station 0. Both
    // are online, which separates the "not docked" answers from "not online".
    TestPlayer* away = Player(140000051, 60004421);
    TestPlayer* inSpace = Player(140000052, 0);
    ASSERT_TRUE(away && inSpace);
    // A row without a caller acts as the default client's character, hence "yourself" in the first
    // row. In the last row it is the caller who is in space, yet the message names the partner.
    const struct {
        int32_t partner;
        TestPlayer* caller;
        const char* error;
    } refusals[] = {
        {static_cast<int32_t>(seed::kCharacter), nullptr, "You cannot trade with yourself."},
        {140000099, nullptr, "That character is not online."},
        {static_cast<int32_t>(seed::kOtherCharacter), nullptr, "That character is not online."},
        {140000051, nullptr, "(null) is not docked in your station."},
        {140000052, nullptr, "(null) is not docked in your station."},
        {static_cast<int32_t>(seed::kCharacter), inSpace, "Arlen Voss is not docked in your station."},
    };
    for (const auto& r : refusals) {
        const std::string answer = Call("trademgr", "InitiateTrade", T({I(r.partner)}), r.caller);
        // Position 0 means the answer begins with "error ", so it was raised as an error. The
        // message itself may stand anywhere after that.
        EXPECT_EQ(0u, answer.find("error ")) << answer;
        EXPECT_NE(std::string::npos, answer.find(r.error)) << answer;
    }
    // An argument of the wrong type is not raised as an error but answers None.
    EXPECT_EQ("None", Call("trademgr", "InitiateTrade", T({S("x")})));
}

TEST_F(UniverseServicesTest, Tutorials)
{
    // The answer joins four row sets for one tutorial. The text is compared whole, so the order of
    // keys, columns and rows counts, and absent text columns must print as None.
    const std::string info = Call("tutorialSvc", "GetTutorialInfo", T({I(1)}));
    EXPECT_EQ("Object('util.KeyVal', {'pagecriterias': Object('util.Rowset', {'header': ['pageID', 'criteriaID'], "
              "'RowClass': Token:util.Row, 'lines': [[11, 1]]}), 'pages': Object('util.Rowset', {'header': "
              "['pageID', 'pageNumber', 'pageName', 'text', 'imagePath', 'audioPath', 'dataID'], 'RowClass': "
              "Token:util.Row, 'lines': [[10, 1, u'Hello', u'Welcome to Aldermoor.', u'res:/tutorial/hello.png', None, "
              "0], [11, 2, u'Your Hangar', u'Your items wait in the hangar.', None, None, 0]]}), 'tutorial': "
              "Object('util.Rowset', {'header': ['tutorialID', 'tutorialName', 'nextTutorialID', 'dataID'], "
              "'RowClass': Token:util.Row, 'lines': [[1, u'Welcome Aboard', 2, 0]]}), 'criterias': "
              "Object('util.Rowset', {'header': ['criteriaID'], 'RowClass': Token:util.Row, 'lines': []})})",
              info);
    // A tutorial without rows is four empty row sets; bad arguments answer None.
    const std::string none = Call("tutorialSvc", "GetTutorialInfo", T({I(99)}));
    // Counts the empty row sets by searching on from one past each hit. Four is the number of row
    // sets in a full answer, so an unknown tutorial keeps the shape and loses only the rows.
    size_t emptySets = 0;
    for (size_t p = none.find("'lines': []"); p != std::string::npos; p = none.find("'lines': []", p + 1))
        ++emptySets;
    EXPECT_EQ(4u, emptySets) << none;
    EXPECT_EQ("None", Call("tutorialSvc", "GetTutorialInfo", T({S("1")})));

    EXPECT_EQ("ObjectEx", Call("tutorialSvc", "GetTutorials", T({})));
    EXPECT_EQ("Object('util.Rowset', {'header': ['criteriaID', 'criteriaName', 'messageText', 'audioPath', "
              "'dataID'], 'RowClass': Token:util.Row, 'lines': [[1, u'InStation', u'Dock in a station first.', None, "
              "0], [2, u'InSpace', u'Undock first.', None, 0]]})",
              Call("tutorialSvc", "GetCriterias", T({})));
    EXPECT_EQ("Object('util.Rowset', {'header': ['categoryID', 'categoryName', 'description', 'dataID'], "
              "'RowClass': Token:util.Row, 'lines': [[1, u'First Steps', u'What a new pilot needs.', 0]]})",
              Call("tutorialSvc", "GetCategories", T({})));
    EXPECT_EQ("[]", Call("tutorialSvc", "GetContextHelp", T({})));
    EXPECT_EQ("Object('util.Rowset', {'header': ['characterID', 'tutorialID', 'pageID', 'eventTypeID'], "
              "'RowClass': Token:util.Row, 'lines': []})",
              Call("tutorialSvc", "GetCharacterTutorialState", T({})));
    // One unreadable table is enough to turn the whole answer into None instead of one with a set
    // missing.
    Rename("tutorial_pages", "tutorial_pagesAway");
    EXPECT_EQ("None", Call("tutorialSvc", "GetTutorialInfo", T({I(1)})));
    Rename("tutorial_pagesAway", "tutorial_pages");
}

TEST_F(UniverseServicesTest, StarbasesDungeonsAndTheKeeper)
{
    // The two rows cover both forms of the optional columns: the first has no faction and no
    // security level, the second has both.
    EXPECT_EQ("Object('util.Rowset', {'header': ['controlTowerTypeID', 'resourceTypeID', 'purpose', 'quantity', "
              "'factionID', 'minSecurityLevel'], 'RowClass': Token:util.Row, 'lines': [[12400, 34, 1, 40, None, "
              "None], [12400, 35, 4, 10, 500001, 0.400000]]})",
              Call("posMgr", "GetControlTowerFuelRequirements", T({})));
    // The call succeeded just before, so None here shows that the requirements are read on each
    // call and not kept.
    Rename("invControlTowerResources", "invControlTowerResourcesAway");
    EXPECT_EQ("None", Call("posMgr", "GetControlTowerFuelRequirements", T({})));
    Rename("invControlTowerResourcesAway", "invControlTowerResources");

    for (const char* call : {"DEGetFactions", "DEGetDungeons", "DEGetRooms"})
        EXPECT_EQ("None", Call("dungeon", call, T({I(1), S("any")})));
    // Start-up leaves it out; made, it answers its one call.
    services->RegisterService(new ScenarioService(services.get()));
    EXPECT_EQ("None", Call("scenario", "ResetD", T({})));

    // The bound object arrives as the result of a normal call, and BindStr takes its id from
    // there. The temporary result lives to the end of the statement, and the id is kept as a
    // string of its own.
    const std::string first = BindStr(client->Call("keeper", "GetLevelEditor", T({})).get());
    const std::string second = BindStr(client->Call("keeper", "GetLevelEditor", T({})).get());
    ASSERT_NE("", first);
    ASSERT_NE("", second);
    EXPECT_NE(first, second);
    // The level editor has no method of this name, and the call still answers None rather than an
    // error.
    EXPECT_EQ("None", Result(first, "Anything", T({})));
}

}  // namespace
