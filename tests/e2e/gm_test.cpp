/*
 * Each test sends slash commands as the game master and compares the exact reply, then often
 * checks the result through a database query or a later command. SetUp raises the account's role,
 * starts the server and selects the character. From there every command goes through Slash and the
 * Call that shortens refusals. The tests begin docked and call Undock where a command needs space,
 * so the order of steps within a test matters.
 */
#include <regex>

#include "e2e/InGameTest.h"

// GM commands of the real server over the game port: the seed account made a game
// master, its character selected; moves, places, spawns and asteroids in Aldermoor.
namespace {

using namespace qaxtest;

class GMTest : public InGameTest
{
protected:
    void SetUp() override
    {
        // A failed ASSERT leaves only the function it stands in, so each step that may fail
        // fatally is followed by a check before the next one relies on it.
        InGameTest::SetUp();
        if (HasFatalFailure())
            return;
        // The player role, the slash window and the GM commands.
        ASSERT_TRUE(TestDatabase::Exec("UPDATE account SET role = 4611686018427387944 WHERE accountID = 1"));
        // The role, 2^62 + 32 + 8, is stored before the server starts, so it is in place by the
        // time the character is selected.
        Start();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(Select());
    }

    // The reply's value as text; a refusal: "error " and its text.
    std::string Call(const std::string& service, const std::string& method, PyTuple* args,
                     const std::string& bindStr = "")
    {
        // The qualified name is needed because this Call hides the inherited one; unqualified, it
        // would call itself.
        const std::string text = InGameTest::Call(service, method, args, bindStr);
        std::smatch m;
        // "error CustomError|error|You're not in space.|" becomes "error You're not in space.";
        // the capture ends at the next bar. A text of another shape, a normal answer included, is
        // returned unchanged.
        if (std::regex_search(text, m, std::regex("^error CustomError\\|error\\|([^|]*)\\|")))
            return "error " + m[1].str();
        return text;
    }
    std::string Slash(const std::string& line) { return Call("slash", "SlashCmd", T({W(line.c_str())})); }
    void Undock()
    {
        const std::string ship = Bind("ship");
        ASSERT_NE("", ship);
        ASSERT_EQ("None", Call("", "Undock", T({B(false)}), ship));
        // Reads away what the undocking sent, so that a later Seen does not match it.
        Seen(300);
    }
    // Whether a notification whose text holds what arrives within ms.
    bool Seen(int ms, const std::string& what = "\x01")
    {
        // The loop does not stop at a match but reads until no packet comes, so a call also
        // empties the connection. With the default text, which no ordinary notification holds,
        // that is its whole use.
        bool seen = false;
        client.SetTimeout(ms);
        while (std::unique_ptr<PyPacket> packet = client.ReadPacket())
            seen |= packet->type == NOTIFICATION && (packet->dest.service + " " + Texts(packet->payload)).find(what) !=
                                                        std::string::npos;
        // Later calls wait for their replies under this longer timeout.
        client.SetTimeout(10000);
        return seen;
    }

};

TEST_F(GMTest, PlacesAndMoves)
{
    EXPECT_EQ("error You're not in space.", Slash("/location"));
    EXPECT_EQ("error You must be in space to spawn things.", Slash("/spawn 23"));
    EXPECT_EQ("'Creation successful.'", Slash("/create 34 3"));
    // The highest itemID is the row just created: docked, it lands in the station with flag 4.
    EXPECT_EQ("60004420 4 3", Value("SELECT CONCAT(locationID, ' ', flag, ' ', quantity) FROM entity WHERE typeID = 34"
                                    " ORDER BY itemID DESC LIMIT 1"));
    Undock();
    const std::string location = Slash("/location");
    // Position 0 means the reply starts this way; the quote comes from the text form of a string.
    EXPECT_EQ(0u, location.find("'<br>x: ")) << location;
    EXPECT_EQ("'Position synchronized.'", Slash("/syncloc"));
    EXPECT_EQ("'Update sent.'", Slash("/state"));
    EXPECT_TRUE(Seen(500, "DoDestinyUpdate"));
    EXPECT_EQ("error Correct Usage: /goto [x coord] [y coor] [z coord]", Slash("/goto 1 2"));
    EXPECT_EQ("'Goto successful.'", Slash("/goto 1000 2000 3000"));
    EXPECT_EQ("'<br>x: 1000.000000<br>y: 2000.000000<br>z: 3000.000000<br>speed: 0.000000'", Slash("/location"));
    // In space the same command puts the item into the ship, with flag 5.
    EXPECT_EQ("'Creation successful.'", Slash("/create 35 2"));
    EXPECT_EQ("140000002 5 2", Value("SELECT CONCAT(locationID, ' ', flag, ' ', quantity) FROM entity WHERE typeID = 35"
                                     " ORDER BY itemID DESC LIMIT 1"));

    EXPECT_EQ("'Operation successful.'", Slash("/setattr 140000002 266 50"));
    // No inner quotes here: the answer is a number, not a string.
    EXPECT_EQ("50.000000", Slash("/getattr 140000002 266"));
    EXPECT_EQ("'Heal successful!'", Slash("/heal"));
    EXPECT_EQ("0.000000", Slash("/getattr 140000002 266"));

    EXPECT_EQ("error Translocate (/TR) to non-me who 'you' is not supported yet.", Slash("/tr you 60004420"));
    EXPECT_EQ("error Unable to find location 60009999.", Slash("/translocate 60009999"));
    EXPECT_EQ("error Unable to find location 123.", Slash("/translocate 123"));
    // The move to a station also docks the character, which the refused /location below confirms.
    EXPECT_EQ("'Translocation successful.'", Slash("/tr me 60004420"));
    Seen(500);
    EXPECT_EQ("60004420", Value("SELECT stationID FROM character_ WHERE characterID = 140000001"));
    EXPECT_EQ("error You're not in space.", Slash("/location"));
}

// The seed ship's autocannon (140000009, high slot 27, online).
TEST_F(GMTest, Modules)
{
    EXPECT_EQ("error Unable to find character 999", Slash("/online 999"));
    EXPECT_EQ("'All mModulesMgr have been put Online'", Slash("/online me"));
    EXPECT_EQ("'Operation successful.'", Slash("/setattr 140000009 3 5"));
    EXPECT_EQ("'Modules repaired successful!'", Slash("/repairmodules"));
    EXPECT_EQ("0.000000", Slash("/getattr 140000009 3"));
    EXPECT_EQ("error Command failed: nothing was unloaded.", Slash("/unload me"));
    // This item is not fitted, so naming it unloads nothing, just as naming none does.
    EXPECT_EQ("error Command failed: nothing was unloaded.", Slash("/unload me 140000004"));
    EXPECT_EQ("'All mModulesMgr have been unloaded'", Slash("/unload me 140000009"));
    EXPECT_EQ("60004420 4", Value("SELECT CONCAT(locationID, ' ', flag) FROM entity WHERE itemID = 140000009"));
    EXPECT_EQ("'Creation successful.'", Slash("/fit 484"));
    Undock();
    // Unloading needs a station, so this check has to follow the undocking.
    EXPECT_EQ("error Character needs to be docked!", Slash("/unload me all"));
}

TEST_F(GMTest, SpawnsAndAsteroids)
{
    Undock();
    EXPECT_EQ("error Argument 3 should be the Y distance from your ship in meters you want the item spawned",
              Slash("/spawn 23 10"));
    // An unknown type gets an ordinary answer, not a refusal, hence no "error" in front.
    EXPECT_EQ("'Unknown typeID or typeName returned no matches.'", Slash("/spawn 999999"));
    const std::string before = Value("SELECT COUNT(*) FROM entity WHERE ownerID = 1 AND locationID = 30001407");
    EXPECT_EQ("'Spawn successful.'", Slash("/spawn 23 10.9 20 30"));
    // Read before /spawnn, which makes another entity of type 23 and would change the maximum.
    const std::string id = Value("SELECT MAX(itemID) FROM entity WHERE typeID = 23 AND ownerID = 1");
    EXPECT_EQ("'Spawn successful.'", Slash("/spawnn x y 23"));
    // One more row for each of the two successful spawns; the refused ones above add none.
    EXPECT_EQ(std::to_string(std::stoi(before) + 2),
              Value("SELECT COUNT(*) FROM entity WHERE ownerID = 1 AND locationID = 30001407"));
    // The character's own ship, a station and an unknown ID all get the same answer.
    EXPECT_EQ("'Un-Spawn Failed: itemID not found.'", Slash("/unspawn 0 140000002"));
    EXPECT_EQ("'Un-Spawn Failed: itemID not found.'", Slash("/unspawn 0 60004420"));
    EXPECT_EQ("'Un-Spawn Failed: itemID not found.'", Slash("/unspawn 0 999999999"));
    EXPECT_EQ("'Un-Spawn successful.'", Slash("/unspawn 0 " + id));
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM entity WHERE itemID = " + id));

    EXPECT_EQ("error Invalid radius.", Slash("/roid 1230 -5"));
    EXPECT_EQ("error Argument 2 should be a radius", Slash("/roid 1230"));
    EXPECT_EQ("error Argument 1 should be an item type ID", Slash("/roid rock 5"));
    EXPECT_EQ("'Spawn successsfull.'", Slash("/roid 1230 1000"));
    // For radius 1000 the figure equals the sphere's volume over 10000: 4/3 * pi * 1000^3 =
    // 4188790204.79, which gives 418879.02.
    EXPECT_EQ("418879.02", Value("SELECT ROUND(valueFloat, 2) FROM entity_attributes WHERE attributeID = 161 AND "
                                 "itemID = (SELECT MAX(itemID) FROM entity WHERE typeID = 1230 AND ownerID = 1)"));
    // Counted after the single asteroid, so the difference below is the belt alone; its size may
    // vary from 10 to 30.
    const int rocks = std::stoi(Value("SELECT COUNT(*) FROM entity WHERE ownerID = 1 AND locationID = 30001407"));
    EXPECT_EQ("'Spawn successsfull.'", Slash("/spawnbelt"));
    const int made = std::stoi(Value("SELECT COUNT(*) FROM entity WHERE ownerID = 1 AND locationID = 30001407")) - rocks;
    EXPECT_GE(made, 10);
    EXPECT_LE(made, 30);
    EXPECT_EQ("error Not implemented yet.", Slash("/growbelt"));
}

}  // namespace
