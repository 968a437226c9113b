// The ship item class on the seed: a new hull's starting values, what loads as a ship,
// what ShipGetInfo lists, and what the bays and slots of the pilot's ship take.

#include <string>

#include "ItemTestSupport.h"
#include "qax-server/character/Character.h"
#include "qax-server/core/PyCallable.h"
#include "qax-server/npc/NPC.h"
#include "qax-server/system/DestinyManager.h"
#include "qax-server/ship/Ship.h"
#include "support/LogCapture.h"

namespace {

const uint32_t kHull = 601;
const uint32_t kRig = 26000;
const uint32_t kDrone = 2488;
const uint32_t kReinforcer = 2046;  // a module without restrictions

// The ship classes come in before any type or item of the seed is loaded.
class ShipItemTest : public ItemTest
{
protected:
    void SetUp() override
    {
        ItemTest::SetUp();
        if (HasFatalFailure())
            return;
        RegisterCharacterClasses(factory->classes());
        RegisterShipClasses(factory->classes());
        ship = factory->GetShip<Ship>(seed::kShip);
        ASSERT_TRUE(ship);
        client->SetChar(factory->GetCharacter(seed::kCharacter));
        ASSERT_TRUE(client->GetChar());
        client->SetShip(ship);
    }
    void TearDown() override
    {
        ship = RefPtr<Ship>();
        ItemTest::TearDown();
    }

    // A new item of the character in the station hangar.
    RefPtr<InventoryItem> NewItem(uint32_t typeID, int32_t quantity = 1)
    {
        ItemData data(typeID, seed::kCharacter, seed::kStation, 4, quantity);
        RefPtr<InventoryItem> item = factory->SpawnItem(data);
        EXPECT_TRUE(item);
        return item;
    }

    // The refusal of placing the item into the flag of the pilot's ship; "" when it may go.
    std::string Refusal(uint32_t flag, const RefPtr<InventoryItem>& item)
    {
        try {
            Ship::ValidateItemForFlag(flag, item, client);
            return "";
        } catch (PyException& e) {
            return "refused: " + qaxtest::Texts(e.get());
        }
    }

    RefPtr<Ship> ship;
};

TEST_F(ShipItemTest, ANewHullStartsWholeWithItsTypesValues)
{
    ItemData data(kHull, seed::kCharacter, seed::kStation, 4, "Fresh Corvel");
    RefPtr<Ship> hull = factory->SpawnShip<Ship>(data);
    ASSERT_TRUE(hull);
    EXPECT_EQ(hull->GetAttribute(263), hull->GetAttribute(264));
    EXPECT_EQ(0.0, hull->GetAttribute(266).get_float());
    EXPECT_EQ(1120000.0, hull->GetAttribute(4).get_float());
    EXPECT_EQ(30.0, hull->GetAttribute(162).get_float());
    EXPECT_EQ(27000.0, hull->GetAttribute(161).get_float());
    EXPECT_EQ(130.0, hull->GetAttribute(38).get_float());
    EXPECT_EQ(hull->GetAttribute(482), hull->GetAttribute(18));
    // Not given by the type: 797 just below 250000, the multipliers at 1.
    EXPECT_EQ(249999.0, hull->GetAttribute(797).get_float());
    EXPECT_EQ(1.0, hull->GetAttribute(1527).get_float());
    // Stored, so a new load reads the same.
    EXPECT_EQ("249999", Value("SELECT valueFloat FROM entity_attributes WHERE itemID = " +
                              std::to_string(hull->itemID()) + " AND attributeID = 797"));

    // Anything else is no ship: not spawned, not loaded, no row.
    const std::string rows = Value("SELECT COUNT(*) FROM entity");
    ItemData ore(34, seed::kCharacter, seed::kStation, 4, "Not a hull");
    EXPECT_FALSE(factory->SpawnShip<Ship>(ore));
    EXPECT_EQ(rows, Value("SELECT COUNT(*) FROM entity"));
    LogCapture log;
    EXPECT_FALSE(Ship::Load(*factory, seed::kCorundil));
    EXPECT_TRUE(log.Contains("as Ship.")) << log.Text();
}

TEST_F(ShipItemTest, AnNPCFliesWithItsShipsValues)
{
    // As a launched drone or a spawned NPC: its item's mass, agility, top speed and radius.
    NPC npc(nullptr, *services, ship, 1000044, 0, GPoint(10.0, 0.0, 0.0), nullptr);
    const DestinyManager& destiny = *npc.Destiny();
    EXPECT_EQ(1120000.0, destiny.GetMass());
    EXPECT_EQ(3.2, destiny.GetAgility());
    EXPECT_EQ(320.0, destiny.GetMaxShipVelocity());
    EXPECT_EQ(30.0, destiny.GetRadius());
    EXPECT_EQ(10.0, destiny.GetPosition().x);
}

TEST_F(ShipItemTest, ShipGetInfoListsTheShipAndWhatIsFitted)
{
    RefPtr<InventoryItem> rig = NewItem(kRig);
    ASSERT_TRUE(rig->Move(seed::kShip, 92, false));
    PyRep* info = ship->ShipGetInfo();
    ASSERT_NE(nullptr, info);
    const std::string text = qaxtest::Repr(info);
    PyDecRef(info);
    // The ship, the fitted autocannon and the rig; not the ore in the cargo hold.
    for (uint32_t id : {seed::kShip, seed::kAutocannon, rig->itemID()})
        EXPECT_NE(std::string::npos, text.find(std::to_string(id) + ": ")) << id << " in " << text;
    EXPECT_EQ(std::string::npos, text.find(std::to_string(seed::kDrennite) + ": ")) << text;
}

TEST_F(ShipItemTest, BaysAndSlotsTakeWhatFits)
{
    // The hull's calibration is 400 and its rig size 1.
    RefPtr<InventoryItem> exactRig = NewItem(kRig), costlyRig = NewItem(kRig), largeRig = NewItem(kRig);
    exactRig->SetAttribute(1153, 400.0, false);
    costlyRig->SetAttribute(1153, 401.0, false);
    largeRig->SetAttribute(1547, 2, false);
    largeRig->SetAttribute(1153, 401.0, false);
    RefPtr<InventoryItem> forOtherGroups = NewItem(kReinforcer), forThisHull = NewItem(kReinforcer);
    forOtherGroups->SetAttribute(1298, 25, false);
    forThisHull->SetAttribute(1302, static_cast<int32_t>(kHull), false);
    // The hold (130 m3) has 80 left beside its 500 units of ore of 0.1 m3.
    RefPtr<InventoryItem> fillsTheHold = NewItem(34), overfillsIt = NewItem(34, 2);
    fillsTheHold->SetAttribute(161, 80.0, false);
    overfillsIt->SetAttribute(161, 40.5, false);
    ItemData spareData(kHull, seed::kCharacter, seed::kStation, 4, "Spare");
    RefPtr<Ship> spare = factory->SpawnShip<Ship>(spareData);

    struct Case {
        const char* what;
        uint32_t flag;
        RefPtr<InventoryItem> item;
        const char* refusal;
    } cases[] = {
        {"a drone into the drone bay", 87, NewItem(kDrone), ""},
        {"ore into the drone bay", 87, NewItem(34), "ItemCannotBeInDroneBay"},
        {"a ship without a maintenance bay", 90, spare, "has no ship maintenance bay."},
        {"a ship without corporate hangars", 4, NewItem(34), "has no corporate hangars."},
        {"a stack that fills the hold", 5, fillsTheHold, ""},
        {"a stack one cubic metre too large", 5, overfillsIt, "too large to fit in remaining Cargo bay capacity."},
        {"a module free of restrictions", 11, NewItem(kReinforcer), ""},
        {"a module for this hull", 11, forThisHull, ""},
        {"a module for other ship groups", 11, forOtherGroups, "Your ship cannot equip this module"},
        {"a rig that fills the calibration exactly", 92, exactRig, ""},
        {"a rig one point over", 92, costlyRig, "Your ship cannot handle the extra calibration"},
        {"a rig of another size, also too costly", 92, largeRig, "Your ship cannot fit this size module"},
    };
    for (const Case& c : cases) {
        const std::string refusal = Refusal(c.flag, c.item);
        if (*c.refusal == '\0')
            EXPECT_EQ("", refusal) << c.what;
        else
            EXPECT_NE(std::string::npos, refusal.find(c.refusal)) << c.what << ": " << refusal;
    }
}

}  // namespace
