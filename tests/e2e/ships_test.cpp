#include "e2e/InGameTest.h"

// Ships over the game port: boarding in a station and in space (at the edge of its range),
// assembling, leaving a ship, insurance, ejecting, dropping and scooping containers,
// launching and scooping drones, jettisoning; each refusal leaves items, money and rows
// as they were.
namespace {

using namespace qaxtest;

const int32_t kShip = 140000002;
const int32_t kDrennite = 140000010;
const int32_t kSpare = 150000200;        // assembled, ours, in the station
const int32_t kSkilled = 150000201;      // ours, needs Hull Command at level 4
const int32_t kPackaged = 150000202;     // a stack of two packaged hulls, ours
const int32_t kOthers = 150000203;       // another pilot's, in the station
const int32_t kContainer = 150000204;    // a secure container in our cargo hold
const int32_t kDrone = 150000205;        // a drone in our drone bay
const int32_t kNear = 150000206;         // an abandoned hull 1500 m from the undock point's surface
const int32_t kJustTooFar = 150000207;   // the same at 1501 m
const int32_t kFarContainer = 150000208; // ours, 100 km out
const int32_t kOthersContainer = 150000209;

// The undock point of station 60004420: its position plus the dock entry of its type.
const double kUndockX = 120010000000.0, kUndockZ = 30005003000.0;

std::string Row(int32_t itemID)
{
    return InGameTest::Value("SELECT IFNULL((SELECT CONCAT_WS('/', locationID, flag, ownerID, singleton, quantity)"
                             " FROM entity WHERE itemID = " + std::to_string(itemID) + "), 'gone')");
}

// Rows and money a refusal must leave as they are.
std::string Snapshot()
{
    return InGameTest::Value(
        "SELECT CONCAT((SELECT COUNT(*) FROM entity), '/', (SELECT SUM(locationID + flag + ownerID + singleton +"
        " quantity) FROM entity), '/', (SELECT balance FROM character_ WHERE characterID = 140000001), '/',"
        " (SELECT COUNT(*) FROM market_journal))");
}

class ShipsTest : public InGameTest
{
public:
    void SetUp() override
    {
        InGameTest::SetUp();
        if (HasFatalFailure())
            return;
        char sql[2048];
        snprintf(sql, sizeof(sql),
                 "INSERT INTO entity (itemID, itemName, typeID, ownerID, locationID, flag, singleton, quantity, x, y, z)"
                 " VALUES (150000200, 'Spare Corvel', 601, 140000001, 60004420, 4, 1, 1, 0, 0, 0),"
                 " (150000201, 'Skilled Corvel', 601, 140000001, 60004420, 4, 1, 1, 0, 0, 0),"
                 " (150000202, 'Corvel', 601, 140000001, 60004420, 4, 0, 2, 0, 0, 0),"
                 " (150000203, 'Their Corvel', 601, 3004001, 60004420, 4, 1, 1, 0, 0, 0),"
                 " (150000204, 'Small Secure Container', 3465, 140000001, 140000002, 5, 1, 1, 0, 0, 0),"
                 " (150000205, 'Warden Drone', 2488, 140000001, 140000002, 87, 1, 1, 0, 0, 0),"
                 " (150000206, 'Drifting Corvel', 601, 1, 30001407, 0, 1, 1, %.1f, 0, %.1f),"
                 " (150000207, 'Distant Corvel', 601, 1, 30001407, 0, 1, 1, %.1f, 0, %.1f),"
                 " (150000208, 'Small Secure Container', 3465, 140000001, 30001407, 0, 1, 1, %.1f, 0, %.1f),"
                 " (150000209, 'Small Secure Container', 3465, 3004001, 30001407, 0, 1, 1, %.1f, 0, %.1f);"
                 "INSERT INTO entity_attributes (itemID, attributeID, valueInt, valueFloat) VALUES"
                 " (150000201, 277, 4, NULL), (150000206, 162, NULL, 30), (150000207, 162, NULL, 30)",
                 kUndockX + 1530.0, kUndockZ, kUndockX - 1531.0, kUndockZ, kUndockX + 100000.0, kUndockZ,
                 kUndockX, kUndockZ + 800.0);
        ASSERT_TRUE(TestDatabase::Exec(sql));
        Start();
        ASSERT_TRUE(Select());
        ship = Bind("ship");
        ASSERT_NE("", ship);
    }

    std::string Pilot() { return Value("SELECT CONCAT(locationID, '/', flag) FROM entity WHERE itemID = 140000001"); }
    std::string OnShip(const char* method, PyTuple* args) { return Call("", method, args, ship); }

    std::string ship;
};

TEST_F(ShipsTest, InTheStation)
{
    // Refused: another pilot's ship, a ship beyond our skills, a packaged one, assembling
    // another's, dropping while docked.
    std::string before = Snapshot();
    EXPECT_EQ("None", OnShip("Board", T({I(kOthers)})));
    EXPECT_NE(std::string::npos, OnShip("Board", T({I(kSkilled)})).find("required skills to fly a Skilled Corvel"));
    EXPECT_EQ("None", OnShip("Board", T({I(kPackaged)})));
    EXPECT_TRUE(Has(Drain(500), "OnRemoteMessage CustomError|error|You cannot board a ship which is not assembled!|"));
    EXPECT_NE(std::string::npos, OnShip("AssembleShip", T({L({I(kOthers)})})).find("assemble your own ships"));
    EXPECT_EQ("[]", OnShip("Drop", T({L({T({I(kDrone), I(1)})}), I(kCharacter), B(false)})));
    EXPECT_EQ(before, Snapshot());
    EXPECT_EQ("140000002/57", Pilot());

    // Assembling one of a stack of two: one assembled hull more, one packaged left.
    EXPECT_EQ("None", OnShip("AssembleShip", T({L({I(kPackaged), I(kSpare)})})));
    EXPECT_EQ("60004420/4/140000001/0/1", Row(kPackaged));
    EXPECT_EQ("1", Value("SELECT COUNT(*) FROM entity WHERE typeID = 601 AND itemName = 'Corvel' AND singleton = 1"
                         " AND quantity = 1 AND locationID = 60004420"));

    // Boarding another: the session's ship follows.
    EXPECT_EQ("None", OnShip("Board", T({I(kSpare)})));
    EXPECT_EQ("150000200/57", Pilot());
    std::vector<std::string> seen = Drain(300);
    bool shipChanged = false;
    for (const std::string& line : seen)
        shipChanged = shipChanged || (line.compare(0, 7, "session") == 0 && line.find("shipid") != std::string::npos);
    EXPECT_TRUE(shipChanged) << testing::PrintToString(seen);

    // Leaving the ship for a capsule, then boarding from the capsule, which goes.
    EXPECT_EQ("None", OnShip("LeaveShip", T({})));
    const std::string capsule = Value("SELECT itemID FROM entity WHERE typeID = 670 AND itemName = 'Arlen Voss''s Capsule'");
    EXPECT_EQ(capsule + "/57", Pilot());
    EXPECT_EQ("60004420/4/140000001/1/1", Row(std::stoi(capsule)));
    EXPECT_EQ("60004420/4/140000001/1/1", Row(kSpare));
    EXPECT_EQ("None", OnShip("Board", T({I(kShip)})));
    EXPECT_EQ("140000002/57", Pilot());
    EXPECT_EQ("gone", Row(std::stoi(capsule)));

    // Insurance: no contract, and no money taken.
    before = Snapshot();
    EXPECT_EQ("None", Call("insuranceSvc", "GetContractForShip", T({I(kShip)})));
    EXPECT_EQ("None", Call("insuranceSvc", "GetContractForShip", T({})));
    EXPECT_EQ(before, Snapshot());
}

TEST_F(ShipsTest, InSpace)
{
    EXPECT_EQ("None", OnShip("Undock", T({B(false)})));
    const std::string solarSystem = "30001407";

    // Boarding reaches 1500 m from the other ship's surface, not 1501.
    std::string before = Snapshot();
    EXPECT_EQ("None", OnShip("Board", T({I(kJustTooFar)})));
    EXPECT_EQ(before, Snapshot());
    EXPECT_EQ("None", OnShip("Board", T({I(kNear)})));
    EXPECT_EQ("150000206/57", Pilot());
    EXPECT_EQ(solarSystem + "/0/140000001/1/1", Row(kNear));
    // The ship left behind is nobody's, where the pilot was; boarding it back.
    EXPECT_EQ(solarSystem + "/91/1/1/1", Row(kShip));
    EXPECT_EQ("None", OnShip("Board", T({I(kShip)})));
    EXPECT_EQ("140000002/57", Pilot());
    EXPECT_EQ(solarSystem + "/91/140000001/1/1", Row(kShip));
    EXPECT_EQ(solarSystem + "/91/1/1/1", Row(kNear));

    // Dropping a container: into space, ours whatever owner the call names.
    EXPECT_EQ("([150000204])", OnShip("Drop", T({L({T({I(kContainer), I(1)})}), I(3004001), B(false)})));
    EXPECT_EQ(solarSystem + "/0/140000001/1/1", Row(kContainer));
    // Launching the drone: it leaves the bay and cannot be launched again.
    EXPECT_EQ("([150000205])", OnShip("Drop", T({L({T({I(kDrone), I(1)})}), I(kCharacter), B(false)})));
    EXPECT_EQ(solarSystem + "/0/140000001/1/1", Row(kDrone));
    // It flies next to the ship: the bubble's state shows it.
    const std::string solvane = Bind("solvane");
    Drain(500);
    EXPECT_NE(std::string::npos, lastCommand.find("'itemID': 150000205")) << lastCommand;
    before = Snapshot();
    EXPECT_EQ("([])", OnShip("Drop", T({L({T({I(kDrone), I(1)}), T({I(kContainer), I(1)})}), I(kCharacter), B(false)})));

    // Scoop refusals: too far, another pilot's, a container into the drone bay.
    EXPECT_NE(std::string::npos, OnShip("Scoop", T({I(kFarContainer)})).find("you can scoop within"));
    EXPECT_NE(std::string::npos, OnShip("Scoop", T({I(kOthersContainer)})).find("does not belong to you"));
    EXPECT_NE(std::string::npos, OnShip("ScoopDrone", T({L({I(kContainer)})})).find("ItemCannotBeInDroneBay"));
    EXPECT_EQ("None", OnShip("Scoop", T({I(kShip)})));
    EXPECT_EQ(before, Snapshot());

    // Jettisoning the ore: one new cargo container in space holds it.
    EXPECT_EQ("None", OnShip("Jettison", T({L({I(kDrennite)})})));
    const std::string jettisoned =
        Value("SELECT itemID FROM entity WHERE typeID = 23 AND itemName = 'Cargo Container' AND itemID > 150000000");
    EXPECT_EQ(solarSystem + "/0/140000001/1/1", Row(std::stoi(jettisoned)));
    EXPECT_EQ(jettisoned + "/0/140000001/0/500", Row(kDrennite));

    // Scooping both back: the container into the emptied cargo hold, the drone into its bay.
    EXPECT_EQ("None", OnShip("Scoop", T({I(kContainer)})));
    EXPECT_EQ("140000002/5/140000001/1/1", Row(kContainer));
    EXPECT_EQ("None", OnShip("ScoopDrone", T({L({I(kDrone)})})));
    EXPECT_EQ("140000002/87/140000001/1/1", Row(kDrone));

    // Ejecting: a capsule of our own, the ship left to nobody; boarding it back.
    EXPECT_EQ("None", OnShip("Eject", T({})));
    const std::string capsule = Value("SELECT itemID FROM entity WHERE typeID = 670 AND itemName = 'Arlen Voss''s Capsule'");
    EXPECT_EQ(capsule + "/57", Pilot());
    EXPECT_EQ(solarSystem + "/56/140000001/1/1", Row(std::stoi(capsule)));
    EXPECT_EQ(solarSystem + "/91/1/1/1", Row(kShip));
    EXPECT_EQ("None", OnShip("Board", T({I(kShip)})));
    EXPECT_EQ("140000002/57", Pilot());
    EXPECT_EQ("gone", Row(std::stoi(capsule)));
    EXPECT_EQ(solarSystem + "/91/140000001/1/1", Row(kShip));
}

}  // namespace

namespace {

TEST_F(ShipsTest, FittingGoesThroughThePlacementCheck)
{
    ASSERT_TRUE(TestDatabase::Exec(
        "INSERT INTO entity (itemID, itemName, typeID, ownerID, locationID, flag, singleton, quantity) VALUES"
        " (150000210, '', 178, 140000001, 60004420, 4, 0, 100),"
        " (150000211, '', 26000, 140000001, 60004420, 4, 0, 1),"
        " (150000212, '', 26000, 140000001, 60004420, 4, 0, 1);"
        "INSERT INTO entity_attributes (itemID, attributeID, valueInt, valueFloat) VALUES (150000212, 1547, 2, NULL)"));
    const std::string broker = Bind("invbroker", T({I(60004420), N()}));
    ASSERT_NE("", broker);
    const std::string hull = BindStr(Call("", "GetInventoryFromId", T({I(kShip), I(0)}), broker));
    ASSERT_NE("", hull);
    auto add = [&](int32_t itemID, int32_t quantity, int32_t flag) {
        return Call("", "Add", T({I(itemID), I(quantity), I(flag)}), hull);
    };

    // A module goes into its slot and is assembled there.
    EXPECT_EQ("None", add(140000003, 1, 11));
    EXPECT_EQ("140000002/11/140000001/1/1", Row(140000003));
    // A charge needs a module in its slot; a rig must be of the ship's size.
    EXPECT_NE(std::string::npos, add(150000210, 100, 12).find("no module in this slot"));
    EXPECT_EQ("60004420/4/140000001/0/100", Row(150000210));
    EXPECT_NE(std::string::npos, add(150000212, 1, 92).find("cannot fit this size module"));
    EXPECT_EQ("60004420/4/140000001/0/1", Row(150000212));
    EXPECT_EQ("None", add(150000211, 1, 92));
    EXPECT_EQ("140000002/92/140000001/0/1", Row(150000211));
}

}  // namespace
