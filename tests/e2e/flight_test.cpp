#include "e2e/InGameTest.h"

// Entering the game and flying over the game port: selection, undocking, moving,
// orbiting, a warp to the seed stargate, the jump into the next system and docking there,
// with the session changes and destiny updates the client receives, in order; and the
// refusals, which change nothing.
namespace {

using namespace qaxtest;

const int32_t kAldermoor = 30001407;
const int32_t kBrask = 30001408;
const int32_t kStation = 60004420;
const int32_t kBraskStation = 60004421;
const int32_t kGateToBrask = 50001001;
const int32_t kGateFromAldermoor = 50001002;
const int32_t kBraskGateToCindral = 50001003;
const int32_t kHomePlanet = 0;          // the seed's bookmark of the planet
const int32_t kPointInBrask = 50;       // ours, a point in another system
const int32_t kOthersBookmark = 51;     // another character's, in this system

// Where the ship and its pilot are, as the database has them.
std::string Whereabouts()
{
    return InGameTest::Value("SELECT CONCAT((SELECT CONCAT(locationID, '/', flag, '/', ownerID) FROM entity WHERE itemID = 140000002),"
                 " ' ', (SELECT CONCAT(locationID, '/', flag) FROM entity WHERE itemID = 140000001), ' ',"
                 " (SELECT CONCAT(stationID, '/', solarSystemID) FROM character_ WHERE characterID = 140000001))");
}

class FlightTest : public InGameTest
{
};

TEST_F(FlightTest, SelectUndockFlyJumpAndDock)
{
    Start();
    EXPECT_TRUE(Select());
    EXPECT_EQ("1", Value("SELECT online FROM character_ WHERE characterID = 140000001"));
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO bookmarks (bookmarkID, ownerID, itemID, typeID, flag, memo, created,"
                                   " x, y, z, locationID) VALUES"
                                   " (50, 140000001, 30001408, 5, 0, 'Out there', 0, 1000, 0, 0, 30001408),"
                                   " (51, 3004001, 40088002, 11, 0, 'Theirs', 0, 120000000000, 0, 30000000000, 30001407)"));
    EXPECT_EQ("60004420/4/140000001 140000002/57 60004420/30001407", Whereabouts());

    const std::string ship = Bind("ship");
    ASSERT_NE("", ship);
    Drain(300);
    // Undocking: the session says "in space" before the call answers.
    EXPECT_EQ("None", Call("", "Undock", T({B(false)}), ship));
    EXPECT_EQ("30001407/91/140000001 140000002/57 0/30001407", Whereabouts());
    std::vector<std::string> seen = Drain(300);
    const std::string solvane = Bind("solvane");
    ASSERT_NE("", solvane);
    seen = Drain(500);
    EXPECT_TRUE(Has(seen, "DoDestinyUpdate SetState")) << testing::PrintToString(seen);
    EXPECT_NE(std::string::npos, lastCommand.find("'ego'")) << lastCommand;

    // Refusals in space change nothing.
    const std::string where = Whereabouts();
    EXPECT_NE(std::string::npos, Call("", "Dock", T({I(kBraskStation), I(0)}), solvane).find("There is no station"));
    EXPECT_NE(std::string::npos,
              Call("", "StargateJump", T({I(kBraskGateToCindral), I(50001004)}), solvane).find("There is no stargate"));
    EXPECT_NE(std::string::npos,
              Call("", "StargateJump", T({I(kGateToBrask), I(50001004)}), solvane).find("does not lead to"));
    EXPECT_NE(std::string::npos,
              Call("", "StargateJump", T({I(kGateToBrask), I(kGateFromAldermoor)}), solvane).find("you can jump within"));
    EXPECT_EQ("None", Call("", "Orbit", T({I(kStation), S("far")}), solvane));
    EXPECT_EQ(where, Whereabouts());
    seen = Drain(300);
    EXPECT_FALSE(Has(seen, "DoDestinyUpdate Orbit")) << testing::PrintToString(seen);

    // The first stop after the undock aligns the ship out of the station at full speed.
    EXPECT_EQ("None", Call("", "Stop", T({}), solvane));
    EXPECT_TRUE(Has(Drain(500), "DoDestinyUpdate GotoPoint SetSpeedFraction"));
    // Towards a bookmark: only the character's own, and a point only in its own system.
    EXPECT_EQ("None", Call("", "GotoBookmark", T({I(kPointInBrask)}), solvane));
    EXPECT_EQ("None", Call("", "GotoBookmark", T({I(kOthersBookmark)}), solvane));
    EXPECT_EQ("None", Call("", "WarpToStuff", T({S("bookmark"), I(kOthersBookmark)}), solvane));
    seen = Drain(300);
    EXPECT_FALSE(Has(seen, "DoDestinyUpdate GotoDirection") || Has(seen, "DoDestinyUpdate SetSpeedFraction"))
        << testing::PrintToString(seen);
    EXPECT_EQ("None", Call("", "GotoBookmark", T({I(kHomePlanet)}), solvane));
    EXPECT_TRUE(Has(Drain(500), "DoDestinyUpdate GotoDirection"));
    EXPECT_EQ("None", Call("", "GotoDirection", T({R(1.0), R(0.0), R(0.0)}), solvane));
    EXPECT_TRUE(Has(Drain(500), "DoDestinyUpdate GotoDirection"));
    EXPECT_EQ("None", Call("", "Orbit", T({I(kStation), I(20000)}), solvane));
    EXPECT_TRUE(Has(Drain(500), "DoDestinyUpdate Orbit"));
    EXPECT_EQ("None", Call("", "SetSpeedFraction", T({R(5.0)}), solvane));
    seen = Drain(500);
    EXPECT_TRUE(Has(seen, "DoDestinyUpdate SetSpeedFraction"));
    EXPECT_NE(std::string::npos, lastCommand.find("1.0")) << lastCommand;
    const int32_t stamp = lastStamp;

    // A warp to the bookmarked planet; the warp to the gate below replaces it.
    EXPECT_EQ("None", Call("", "WarpToStuff", T({S("bookmark"), I(kHomePlanet)}), solvane));
    seen = Drain(1000);
    EXPECT_TRUE(Has(seen, "DoDestinyUpdate WarpTo OnSpecialFX") ||
                Has(seen, "DoDestinyUpdate SetSpeedFraction WarpTo OnSpecialFX"))
        << testing::PrintToString(seen);

    // The warp: the speed fraction first, then the warp with its effect.
    PyDict* named = new PyDict();
    named->SetItemString("minRange", new PyInt(0));
    EXPECT_EQ("None", Call("", "WarpToStuff", T({S("item"), I(kGateToBrask)}), solvane, named));
    seen = Drain(1500);
    ASSERT_GE(seen.size(), 1u);
    EXPECT_TRUE(Has(seen, "DoDestinyUpdate SetSpeedFraction WarpTo OnSpecialFX") ||
                (Has(seen, "DoDestinyUpdate SetSpeedFraction") && Has(seen, "DoDestinyUpdate WarpTo OnSpecialFX")))
        << testing::PrintToString(seen);
    EXPECT_GE(lastStamp, stamp);

    // Once the ship is there, the jump: the jump-out, then (5 s later) the new system. The
    // station is far behind by then.
    EXPECT_EQ("None", Until(90, solvane, "StargateJump", {kGateToBrask, kGateFromAldermoor}));
    EXPECT_NE(std::string::npos, Call("", "Dock", T({I(kStation), I(0)}), solvane).find("you can dock within"));
    seen = Drain(7000);
    size_t jumpOut = seen.size(), session = seen.size();
    for (size_t i = 0; i < seen.size(); ++i) {
        if (seen[i] == "DoDestinyUpdate Stop OnSpecialFX")
            jumpOut = std::min(jumpOut, i);
        if (seen[i].compare(0, 7, "session") == 0 && seen[i].find("solarsystemid2") != std::string::npos)
            session = std::min(session, i);
    }
    EXPECT_LT(jumpOut, session) << testing::PrintToString(seen);
    EXPECT_LT(session, seen.size()) << testing::PrintToString(seen);
    EXPECT_EQ("30001408/91/140000001 140000002/57 0/30001408", Whereabouts());
    // A second jump while one is pending would have been ignored; in Brask a state request
    // answers the new bubble.
    EXPECT_EQ("None", Call("", "UpdateStateRequest", T({}), solvane));
    EXPECT_TRUE(Has(Drain(500), "DoDestinyUpdate SetState"));

    // Docking in Brask: refused until the ship is within reach.
    EXPECT_EQ("None", Call("", "WarpToStuff", T({S("item"), I(kBraskStation)}), solvane));
    EXPECT_EQ("None", Until(90, solvane, "Dock", {kBraskStation, 0}));
    seen = Drain(500);
    EXPECT_EQ("60004421/4/140000001 140000002/57 60004421/30001408", Whereabouts());
    // Docked, the movement calls are refused.
    EXPECT_NE(std::string::npos, Call("", "Dock", T({I(kBraskStation), I(0)}), solvane).find("while in space"));
    EXPECT_NE(std::string::npos,
              Call("", "StargateJump", T({I(kGateFromAldermoor), I(kGateToBrask)}), solvane).find("while in space"));
    EXPECT_EQ("60004421/4/140000001 140000002/57 60004421/30001408", Whereabouts());
}

TEST_F(FlightTest, SelectionRefusals)
{
    // Another account's character is not selected; nothing changes.
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO account (accountName, password, role)"
                                   " VALUES ('fresh', 'fresh123', 4611686018427387904)"));
    ASSERT_TRUE(server.Start()) << server.Error();
    TestClient other;
    ASSERT_TRUE(other.Connect(server.Port()) && other.Handshake("fresh", PasswordHash("fresh", "fresh123")))
        << other.LastError();
    std::unique_ptr<PyPacket> rsp =
        other.Call("charUnboundMgr", "SelectCharacterID", T({I(kCharacter), B(false), N()}));
    ASSERT_NE(nullptr, rsp);
    EXPECT_EQ(CALL_RSP, rsp->type);
    EXPECT_EQ("0", Value("SELECT online FROM character_ WHERE characterID = 140000001"));
    other.SetTimeout(300);
    while (std::unique_ptr<PyPacket> p = other.ReadPacket())
        EXPECT_NE(SESSIONCHANGENOTIFICATION, p->type);

    // A character whose ship is gone cannot enter the game: the answer says so.
    ASSERT_TRUE(TestDatabase::Exec("DELETE FROM entity WHERE itemID = 140000002"));
    ASSERT_TRUE(client.Connect(server.Port())) << client.LastError();
    ASSERT_TRUE(client.Handshake("tester", PasswordHash("tester", "tester123"))) << client.LastError();
    client.SetTimeout(10000);
    const std::string answer = Call("charUnboundMgr", "SelectCharacterID", T({I(kCharacter), B(false), N()}));
    EXPECT_NE(std::string::npos, answer.find("could not enter the game")) << answer;
    EXPECT_EQ("0", Value("SELECT online FROM character_ WHERE characterID = 140000001"));
}

}  // namespace
