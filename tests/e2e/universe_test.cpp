#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "e2e/TesterSession.h"
#include "qax-common/python/PyPacket.h"
#include "qax-common/python/PyRep.h"
#include "support/PacketTrees.h"
#include "support/client/TestClient.h"

// The station and universe services of the real server, reached over the game port by a
// logged-in account (no character selected yet).
namespace {

using namespace qaxtest;

class UniverseTest : public TesterSessionTest
{
protected:
    // The bind string a bind of service answers, or "".
    std::string Bind(const std::string& service, PyRep* bindArgs)
    {
        const std::string answer = Call(service, "MachoBindObject", T({bindArgs, N()}));
        const size_t at = answer.find("'N=888444:");
        return at == std::string::npos ? "" : answer.substr(at + 1, answer.find('\'', at + 1) - at - 1);
    }
};

TEST_F(UniverseTest, EveryServiceAnswersOverTheGamePort)
{
    const struct {
        const char* service;
        const char* method;
        PyTuple* args;
        // The start of the answer.
        const char* answer;
    } calls[] = {
        {"stationSvc", "GetSolarSystem", T({I(30001407)}), "Object('util.Row', {'header': ['solarSystemID', "},
        {"stationSvc", "GetStation", T({I(60004421)}), "Object('util.KeyVal', {'x': 90010000000."},
        {"stationSvc", "GetGuests", T({}), "[]"},
        {"map", "GetStationExtraInfo", T({}), "Object('objectCaching.CachedMethodCallResult', "},
        {"map", "GetSolarSystemPseudoSecurities", T({}), "Object('objectCaching.CachedMethodCallResult', "},
        {"map", "GetStuckSystems", T({}), "{}"},
        {"bookmark", "GetBookmarks", T({}), "None"},
        {"agentMgr", "GetAgents", T({}), "Object('objectCaching.CachedMethodCallResult', "},
        {"missionMgr", "GetMyCourierMissions", T({}), "None"},
        {"standing2", "GetNPCNPCStandings", T({}), "Object('objectCaching.CachedMethodCallResult', "},
        {"standing2", "GetSecurityRating", T({I(140000001)}), "0.000000"},
        {"facWarMgr", "GetFactionMilitiaCorporation", T({I(500002)}), "1000045"},
        {"posMgr", "GetControlTowerFuelRequirements", T({}), "Object('util.Rowset', {'header': ['controlTowerTypeID'"},
        {"tutorialSvc", "GetCategories", T({}), "Object('util.Rowset', {'header': ['categoryID'"},
        {"dungeon", "DEGetRooms", T({}), "None"},
        {"keeper", "GetLevelEditor", T({}), "SubStruct("},
        {"trademgr", "InitiateTrade", T({I(140000001)}), "None"},
        // Built, but no service answers this name.
        {"scenario", "ResetD", T({}), "error None"},
    };
    for (const auto& c : calls) {
        const std::string answer = Call(c.service, c.method, c.args);
        EXPECT_EQ(0u, answer.find(c.answer)) << c.service << "::" << c.method << " answered " << answer;
    }

    const std::string agent = Bind("agentMgr", I(3008002));
    ASSERT_NE("", agent);
    EXPECT_EQ(0u, Call("", "DoAction", T({I(1)}), agent).find("(('What do you want? Spit it out, stooge.', "));
    const std::string clones = Bind("jumpCloneSvc", N());
    ASSERT_NE("", clones);
    EXPECT_EQ("Object('util.KeyVal', {'clones': None, 'implants': None, 'timeLastJump': None})",
              Call("", "GetCloneState", T({}), clones));
    const std::string wars = Bind("warRegistry", T({I(1), I(2)}));
    ASSERT_NE("", wars);
    EXPECT_NE(std::string::npos, Call("", "GetWars", T({}), wars).find("'idName': 'warID', 'items': {}"));
    const std::string aggression = Bind("aggressionMgr", I(0));
    ASSERT_NE("", aggression);
    EXPECT_EQ("True", Call("", "CheckLootRightExceptions", T({I(1)}), aggression));
    EXPECT_TRUE(server.IsRunning());
}

}  // namespace
