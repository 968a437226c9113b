#include "e2e/InGameTest.h"

// The dogma service over the game port: modules online and offline with the ship's cpu
// (docked), the refusal the pilot sees, and target locks in space with what the client
// hears of them; each refusal answers None and changes nothing.
namespace {

using namespace qaxtest;

const int32_t kShip = 140000002;
const int32_t kHullReinforcer = 140000003;
const int32_t kAutocannon = 140000009;
const int32_t kStation = 60004420;
const int32_t kContainer = 140000100;
const int32_t kFarCache = 140000103;  // 120 km from the station

class DogmaTest : public InGameTest
{
protected:
    void SetUp() override
    {
        InGameTest::SetUp();
        if (HasFatalFailure())
            return;
        // Room for the turret but not for the turret and the reinforcer, fitted in a low slot.
        ASSERT_TRUE(TestDatabase::Exec("REPLACE INTO entity_attributes (itemID, attributeID, valueInt, valueFloat)"
                                       " VALUES (140000002, 48, NULL, 12)"));
        ASSERT_TRUE(TestDatabase::Exec("UPDATE entity SET locationID = 140000002, flag = 11 WHERE itemID = 140000003"));
        // The container 10 km from the station.
        ASSERT_TRUE(TestDatabase::Exec("UPDATE entity SET x = 120010010000 WHERE itemID = 140000100"));
        Start();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(Select());
        dogma = Bind("dogmaIM");
        ASSERT_NE("", dogma);
    }

    std::string Dogma(const char* method, PyTuple* args) { return Call("", method, args, dogma); }
    // Every notification that arrives within ms, each as its name and payload.
    std::string Heard(int ms)
    {
        std::string heard;
        client.SetTimeout(ms);
        while (std::unique_ptr<PyPacket> packet = client.ReadPacket())
            if (packet->type == NOTIFICATION)
                heard += packet->dest.service + " " + Repr(packet->payload) + "\n";
        client.SetTimeout(10000);
        return heard;
    }
    // An item's attribute as the server stored it, a whole number.
    static std::string Stored(int itemID, int attributeID)
    {
        return Value("SELECT CAST(COALESCE(valueFloat, valueInt) AS SIGNED) FROM entity_attributes WHERE itemID = " +
                     std::to_string(itemID) + " AND attributeID = " + std::to_string(attributeID));
    }

    std::string dogma;
};

TEST_F(DogmaTest, ModulesGoOnlineAndOfflineThroughTheBoundObject)
{
    Heard(300);
    // Docked: the reinforcer does not fit beside the online turret; the pilot is told.
    EXPECT_EQ("0", Dogma("Activate", T({I(kHullReinforcer), W("online"), I(0), I(0)})));
    EXPECT_NE(std::string::npos, Heard(500).find("You do not have enough available cpu for this"));

    // The turret offline gives its cpu and power back; now the reinforcer fits.
    EXPECT_EQ("None", Dogma("Deactivate", T({I(kAutocannon), W("online")})));
    EXPECT_EQ("1", Dogma("Activate", T({I(kHullReinforcer), W("online"), I(0), I(0)})));

    // Odd argument counts and a module that is not fitted change nothing.
    EXPECT_EQ("None", Dogma("Activate", T({I(kHullReinforcer), W("online"), I(0)})));
    EXPECT_EQ("0", Dogma("Activate", T({I(140000004), W("online"), I(0), I(0)})));
    EXPECT_EQ("None", Dogma("Activate", T({S("x"), I(0)})));
    EXPECT_EQ("None", Dogma("Deactivate", T({I(kAutocannon)})));

    EXPECT_EQ("{}", Dogma("GetWeaponBankInfoForShip", T({})));
    EXPECT_EQ("{}", Dogma("GetLocationInfo", T({})));
    EXPECT_NE(std::string::npos, Dogma("ShipGetInfo", T({})).find(std::to_string(kShip)));
    // Locks are made in space only.
    EXPECT_EQ("None", Dogma("AddTarget", T({I(kStation)})));

    // What the server keeps: the reinforcer's needs in the loads, docked, so the capacitor
    // untouched; the turret offline, the reinforcer online.
    ASSERT_EQ(0, server.Stop()) << server.Output();
    EXPECT_EQ("10/2/210", Stored(kShip, 49) + "/" + Stored(kShip, 15) + "/" + Stored(kShip, 18));
    EXPECT_EQ("0/1", Stored(kAutocannon, 2) + "/" + Stored(kHullReinforcer, 2));
}

TEST_F(DogmaTest, TargetLocksInSpace)
{
    const std::string ship = Bind("ship");
    ASSERT_NE("", ship);
    EXPECT_EQ("None", Call("", "Undock", T({B(false)}), ship));
    Heard(500);

    EXPECT_EQ("[]", Dogma("GetTargets", T({})));
    const std::string added = Dogma("AddTarget", T({I(kStation)}));
    EXPECT_NE(std::string::npos, added.find("True")) << added;
    EXPECT_NE(std::string::npos, added.find(std::to_string(kStation))) << added;
    // Listed at once, locking or locked.
    EXPECT_EQ("[" + std::to_string(kStation) + "]", Dogma("GetTargets", T({})));
    // The lock completes within a pass or two: the client hears of it.
    const std::string heard = Heard(1500);
    EXPECT_NE(std::string::npos, heard.find("OnTarget")) << heard;
    EXPECT_NE(std::string::npos, heard.find("'add'")) << heard;

    // Refusals: the same target again, oneself, out of range, an unknown entity, bad
    // arguments.
    EXPECT_EQ("None", Dogma("AddTarget", T({I(kStation)})));
    EXPECT_EQ("None", Dogma("AddTarget", T({I(kFarCache)})));
    EXPECT_EQ("None", Dogma("AddTarget", T({I(kShip)})));
    EXPECT_EQ("None", Dogma("AddTarget", T({I(12345)})));
    EXPECT_EQ("None", Dogma("AddTarget", T({S("x")})));
    EXPECT_EQ("[" + std::to_string(kStation) + "]", Dogma("GetTargets", T({})));
    EXPECT_EQ("[]", Dogma("GetTargeters", T({})));

    // Two integers naming an entity here answer 1 and activate nothing.
    EXPECT_EQ("1", Dogma("Activate", T({I(kContainer), I(0)})));
    EXPECT_EQ("None", Dogma("Activate", T({I(12345), I(0)})));

    // A second target, then one removed and all cleared.
    EXPECT_NE(std::string::npos, Dogma("AddTarget", T({I(kContainer)})).find("True"));
    EXPECT_EQ("None", Dogma("RemoveTarget", T({I(kStation)})));
    EXPECT_EQ("[" + std::to_string(kContainer) + "]", Dogma("GetTargets", T({})));
    EXPECT_EQ("None", Dogma("ClearTargets", T({})));
    EXPECT_EQ("[]", Dogma("GetTargets", T({})));
    EXPECT_NE(std::string::npos, Heard(500).find("'clear'"));
}

}  // namespace
