// Fitted modules of the seed pilot's ship in a real Player: going online and offline with
// the ship's cpu, power and capacitor, the refusals the pilot sees, velocity bonuses, the
// slot table as items move, and the bulk operations.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CombatTestSupport.h"
#include "qax-server/admin/CommandDispatcher.h"
#include "support/PacketTrees.h"
#include "qax-server/core/PyCallable.h"
#include "qax-server/ship/ModuleManager.h"
#include "qax-server/ship/ShipModule.h"
#include "qax-server/ship/ShipService.h"
#include "support/LogCapture.h"

namespace {

const uint32_t kFlagLow = 11;
const uint32_t kFlagHigh = 27;

class ModulesTest : public CombatTest
{
protected:
    ModuleManager& Modules() { return *player->GetModuleManager(); }
    int Online(uint32_t itemID) { return Modules().Activate(itemID, "online", combat::kAccount, 0); }
    // The ship's cpu and power loads as "cpu/power".
    std::string Loads() { return Num(Attr(combat::kShip, 49)) + "/" + Num(Attr(combat::kShip, 15)); }
    static std::string Num(double v) { return std::to_string(static_cast<long long>(v)); }
    // A new item of type in the ship's flag.
    uint32_t Fit(uint32_t typeID, uint32_t flag, int32_t quantity = 1)
    {
        ItemData data(typeID, combat::kCharacter, combat::kShip, flag, quantity);
        RefPtr<InventoryItem> item = factory->SpawnItem(data);
        EXPECT_TRUE(item);
        return item ? item->itemID() : 0;
    }
};

TEST_F(ModulesTest, OnlineAndOfflineMoveTheCpuAndPowerLoadsOnceEach)
{
    // The seed turret is stored online: its needs are in the stored loads already.
    ShipModule* turret = Modules().GetModule(combat::kAutocannon);
    ASSERT_NE(nullptr, turret);
    EXPECT_EQ(MOD_ONLINE, turret->GetState());
    EXPECT_EQ("8/15", Loads());
    // Online again: answered 0, nothing added twice.
    EXPECT_EQ(0, Online(combat::kAutocannon));
    EXPECT_EQ("8/15", Loads());

    // Offline gives them back once; a second offline changes nothing.
    Modules().Deactivate(combat::kAutocannon, "online");
    EXPECT_EQ(MOD_OFFLINE, turret->GetState());
    EXPECT_EQ("0/0", Loads());
    EXPECT_EQ(0.0, Attr(combat::kAutocannon, 2));
    Modules().Deactivate(combat::kAutocannon, "online");
    EXPECT_EQ("0/0", Loads());

    // Docked, online needs no capacitor and leaves it as it was.
    EXPECT_EQ(1, Online(combat::kAutocannon));
    EXPECT_EQ("8/15", Loads());
    EXPECT_EQ(210.0, Attr(combat::kShip, 18));
    EXPECT_EQ(1.0, Attr(combat::kAutocannon, 2));

    // A module fitted from the hangar starts offline and adds its needs when online.
    player->MoveItem(combat::kHullReinforcer, combat::kShip, kFlagLow);
    ShipModule* reinforcer = Modules().GetModuleByFlag(kFlagLow);
    ASSERT_NE(nullptr, reinforcer);
    EXPECT_EQ(MOD_OFFLINE, reinforcer->GetState());
    EXPECT_EQ("8/15", Loads());
    EXPECT_EQ(1, Online(combat::kHullReinforcer));
    EXPECT_EQ("18/17", Loads());
    // Taken out of its slot online, it gives its needs back on the way.
    player->MoveItem(combat::kHullReinforcer, combat::kStation, 4);
    EXPECT_EQ(nullptr, Modules().GetModuleByFlag(kFlagLow));
    EXPECT_EQ("8/15", Loads());
    EXPECT_EQ(0.0, Attr(combat::kHullReinforcer, 2));
}

TEST_F(ModulesTest, RefusalsTellThePilotAndChangeNothing)
{
    player->MoveItem(combat::kHullReinforcer, combat::kShip, kFlagLow);
    player->Clear();
    struct Case {
        const char* name;
        double cpuOutput, powerOutput;
        bool inSpace;
        double capacitor;
        const char* text;
    };
    const Case cases[] = {
        {"cpu short", 17, 38, false, 210, "You do not have enough available cpu for this"},
        {"cpu and power short: the cpu text only", 17, 16, false, 210, "You do not have enough available cpu for this"},
        {"power short", 125, 16, false, 210, "You do not have enough available power for this"},
        {"in space without a full capacitor", 125, 38, true, 209,
         "You do not have enough available capacitor charge for this"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.inSpace && !player->IsInSpace())
            Undock();
        SetAttr(combat::kShip, 48, c.cpuOutput);
        SetAttr(combat::kShip, 11, c.powerOutput);
        SetAttr(combat::kShip, 18, c.capacitor);
        EXPECT_EQ(0, Online(combat::kHullReinforcer));
        EXPECT_EQ(std::vector<std::string>{c.text}, NotifyTexts());
        EXPECT_EQ("8/15", Loads());
        EXPECT_EQ(c.capacitor, Attr(combat::kShip, 18));
        EXPECT_EQ(MOD_OFFLINE, Modules().GetModule(combat::kHullReinforcer)->GetState());
        player->Clear();
    }
    // In space with a full capacitor: online, and the capacitor is emptied.
    SetAttr(combat::kShip, 18, 210);
    EXPECT_EQ(1, Online(combat::kHullReinforcer));
    EXPECT_EQ(0.0, Attr(combat::kShip, 18));
    EXPECT_EQ("18/17", Loads());

    // Any other effect: refused silently while offline; on an online module in space with
    // capacitor enough it is accepted and changes nothing.
    Modules().Deactivate(combat::kAutocannon, "online");
    player->Clear();
    EXPECT_EQ(0, Modules().Activate(combat::kAutocannon, "projectileFired", 0, 1000));
    EXPECT_TRUE(NotifyTexts().empty());
    SetAttr(combat::kShip, 18, 100);
    EXPECT_EQ(1, Modules().Activate(combat::kHullReinforcer, "armorRepair", 0, 0));
    EXPECT_EQ(100.0, Attr(combat::kShip, 18));
    EXPECT_EQ("10/2", Loads());
    // An id never fitted.
    LogCapture log;
    EXPECT_EQ(0, Modules().Activate(140000004, "online", 0, 0));
    EXPECT_TRUE(log.Contains("Activate: Arlen Voss: failed to find module 140000004")) << log.Text();
}

TEST_F(ModulesTest, VelocityBonusesComeWithPassiveModulesOnly)
{
    player->MoveItem(combat::kHullReinforcer, combat::kShip, kFlagLow);
    SetAttr(combat::kHullReinforcer, 1076, 10);
    SetAttr(combat::kShip, 37, 100);
    EXPECT_EQ(1, Online(combat::kHullReinforcer));
    EXPECT_EQ(110.0, Attr(combat::kShip, 37));
    Modules().Deactivate(combat::kHullReinforcer, "online");
    // 110 / 1.1 + 0.8, truncated.
    EXPECT_EQ(100.0, Attr(combat::kShip, 37));

    // Addition and multiplier in turn: 100 + 20, then x 1.5; off in the reverse order:
    // / 1.5 + 0.8, truncated, then - 20.
    SetAttr(combat::kHullReinforcer, 1076, 0);
    SetAttr(combat::kHullReinforcer, 80, 20);
    SetAttr(combat::kHullReinforcer, 306, 1.5);
    EXPECT_EQ(1, Online(combat::kHullReinforcer));
    EXPECT_EQ(180.0, Attr(combat::kShip, 37));
    Modules().Deactivate(combat::kHullReinforcer, "online");
    EXPECT_EQ(100.0, Attr(combat::kShip, 37));

    // A module with a capacitor need gets no passive bonus.
    SetAttr(combat::kHullReinforcer, 6, 5);
    EXPECT_EQ(1, Online(combat::kHullReinforcer));
    EXPECT_EQ(100.0, Attr(combat::kShip, 37));
}

TEST_F(ModulesTest, TheSlotTableFollowsTheShipsItems)
{
    LogCapture log;
    // Module and charge in either order give the same module and charge.
    const uint32_t charge = Fit(178, 12, 50);
    player->MoveItem(combat::kHullReinforcer, combat::kShip, 12);
    ShipModule* slot = Modules().GetModuleByFlag(12);
    ASSERT_NE(nullptr, slot);
    EXPECT_EQ(combat::kHullReinforcer, slot->GetItem()->itemID());
    ASSERT_TRUE(slot->GetCharge());
    EXPECT_EQ(charge, slot->GetCharge()->itemID());

    // Nothing changed: the same object, with its state, and a "still in slot" line.
    EXPECT_EQ(1, Online(combat::kHullReinforcer));
    Modules().UpdateModules();
    EXPECT_EQ(slot, Modules().GetModuleByFlag(12));
    EXPECT_EQ(MOD_ONLINE, slot->GetState());
    EXPECT_TRUE(log.Contains("Item Hull Reinforcer (140000003) is still in slot 1.")) << log.Text();

    // Two modules in one slot: the slot ends empty with the "(wanted charge)" line.
    const uint32_t second = Fit(2046, 13);
    player->MoveItem(combat::kAutocannon, combat::kShip, 13);
    EXPECT_EQ(nullptr, Modules().GetModuleByFlag(13));
    EXPECT_TRUE(log.Contains("Unexpected item category 7 in slot 13 (wanted charge)")) << log.Text();
    EXPECT_EQ(0, Online(second));

    // A lone charge is taken as the slot's item.
    const uint32_t lone = Fit(178, 14, 10);
    Modules().UpdateModules();
    ASSERT_NE(nullptr, Modules().GetModuleByFlag(14));
    EXPECT_EQ(lone, Modules().GetModuleByFlag(14)->GetItem()->itemID());

    // Unloading an id no module has changes nothing; unloading all sends every module to
    // the hangar and leaves the loads at 0, the mass as it was.
    const double mass = Attr(combat::kShip, 4);
    Modules().UnloadModule(999);
    EXPECT_EQ(std::to_string(combat::kShip) + "/12",
              Value("SELECT CONCAT(locationID, '/', flag) FROM entity WHERE itemID = 140000003"));
    Modules().UnloadAll();
    EXPECT_EQ("0/0", Loads());
    EXPECT_EQ(mass, Attr(combat::kShip, 4));
    EXPECT_EQ("60004420/4", Value("SELECT CONCAT(locationID, '/', flag) FROM entity WHERE itemID = 140000003"));
}

TEST_F(ModulesTest, ALoadedChargeReplacesTheOldOneWhichGoesToCargo)
{
    ShipModule* turret = Modules().GetModule(combat::kAutocannon);
    ASSERT_NE(nullptr, turret);
    const uint32_t first = Fit(178, 5, 40);
    const uint32_t second = Fit(178, 5, 30);
    ASSERT_TRUE(player->ReplaceCharge(kFlagHigh, factory->GetItem(first)));
    ASSERT_TRUE(turret->GetCharge());
    EXPECT_EQ(first, turret->GetCharge()->itemID());
    EXPECT_EQ("27/1", Value("SELECT CONCAT(flag, '/', singleton) FROM entity WHERE itemID = " + std::to_string(first)));
    ASSERT_TRUE(player->ReplaceCharge(kFlagHigh, factory->GetItem(second)));
    EXPECT_EQ(second, turret->GetCharge()->itemID());
    EXPECT_EQ("140000002/5", Value("SELECT CONCAT(locationID, '/', flag) FROM entity WHERE itemID = " +
                                   std::to_string(first)));
    // No module in the flag: nothing moves.
    EXPECT_FALSE(player->ReplaceCharge(kFlagLow, factory->GetItem(first)));
    EXPECT_EQ("5", Value("SELECT flag FROM entity WHERE itemID = " + std::to_string(first)));
}

TEST_F(ModulesTest, ChargesLoadedIntoAnOfflineModuleLeaveOneInTheSlot)
{
    // Offline, the module does not take the charge; the slot still holds only the newest.
    Modules().Deactivate(combat::kAutocannon, "online");
    const uint32_t first = Fit(178, 5, 40);
    const uint32_t second = Fit(178, 5, 30);
    ASSERT_TRUE(player->ReplaceCharge(kFlagHigh, factory->GetItem(first)));
    ASSERT_TRUE(player->ReplaceCharge(kFlagHigh, factory->GetItem(second)));
    EXPECT_EQ("140000002/5", Value("SELECT CONCAT(locationID, '/', flag) FROM entity WHERE itemID = " +
                                   std::to_string(first)));
    EXPECT_EQ(std::to_string(combat::kAutocannon) + "," + std::to_string(second),
              Value("SELECT GROUP_CONCAT(itemID ORDER BY itemID) FROM entity WHERE locationID = 140000002 AND flag = 27"));
    // So the slot table still finds the module there.
    Modules().UpdateModules();
    ASSERT_NE(nullptr, Modules().GetModuleByFlag(kFlagHigh));
    EXPECT_EQ(combat::kAutocannon, Modules().GetModuleByFlag(kFlagHigh)->GetItem()->itemID());
}

TEST_F(ModulesTest, AWeaponDeactivatedOnAnOnlineModuleLeavesItDeactivating)
{
    Undock();
    ShipModule* turret = Modules().GetModule(combat::kAutocannon);
    ASSERT_NE(nullptr, turret);
    Modules().Deactivate(combat::kAutocannon, "projectileFired");
    EXPECT_EQ(MOD_DEACTIVATING, turret->GetState());
    // A charge change and the bulk online leave it as it is; "online" off takes it offline
    // with its needs given back once.
    Fit(178, kFlagHigh, 20);
    Modules().UpdateModules();
    EXPECT_FALSE(turret->GetCharge());
    Modules().OnlineAll();
    EXPECT_EQ(MOD_DEACTIVATING, turret->GetState());
    Modules().Deactivate(combat::kAutocannon, "online");
    EXPECT_EQ(MOD_OFFLINE, turret->GetState());
    EXPECT_EQ("0/0", Loads());
    // A weapon deactivated on an offline module leaves it offline: nothing to give back.
    Modules().Deactivate(combat::kAutocannon, "projectileFired");
    EXPECT_EQ(MOD_OFFLINE, turret->GetState());
    Modules().Deactivate(combat::kAutocannon, "online");
    EXPECT_EQ("0/0", Loads());
}

TEST_F(ModulesTest, JettisonLeavesThePilotAndWhatIsFittedAboard)
{
    // And what a job holds.
    const uint32_t held = Fit(34, 36, 5);
    Undock();
    ShipDB db;
    ShipBound* bound = new ShipBound(services.get(), db);
    PyList* ids = new PyList();
    for (uint32_t id : {combat::kCharacter, combat::kAutocannon, combat::kDrennite, held})
        ids->AddItem(new PyInt(static_cast<int32_t>(id)));
    PyTuple* args = new PyTuple(1);
    args->SetItem(0, ids);
    {
        PyCallArgs call(player, args, nullptr);
        bound->Handle_Jettison(call);
    }
    PyDecRef(args);
    bound->Release();

    // Only the ore goes out, alone in a new container in space.
    const std::string where = "SELECT CONCAT(locationID, '/', flag) FROM entity WHERE itemID = ";
    const std::string container = Value("SELECT locationID FROM entity WHERE itemID = " +
                                        std::to_string(combat::kDrennite));
    EXPECT_EQ(std::to_string(combat::kSystem) + "/0", Value(where + container));
    EXPECT_EQ("1", Value("SELECT COUNT(*) FROM entity WHERE locationID = " + container));
    // The pilot stays in the ship, the turret in its slot with its needs on the ship.
    EXPECT_EQ(std::to_string(combat::kShip) + "/57", Value(where + std::to_string(combat::kCharacter)));
    EXPECT_EQ(std::to_string(combat::kShip) + "/27", Value(where + std::to_string(combat::kAutocannon)));
    EXPECT_EQ(std::to_string(combat::kShip) + "/36", Value(where + std::to_string(held)));
    EXPECT_NE(nullptr, Modules().GetModule(combat::kAutocannon));
    EXPECT_EQ("8/15", Loads());
}

// The GM commands: /fit brings a new module in by the client's move, so the module table
// knows it at once and /online me takes it online; /unload takes only the module named.
TEST_F(ModulesTest, GMFitAndUnloadWorkOnTheModuleTable)
{
    CommandDispatcher commands(*services);
    RegisterAllCommands(commands);
    player->SetSessionLong("role", 0x28);
    auto run = [&](const char* line) { return qaxtest::Repr(commands.Execute(player, line).get()); };

    EXPECT_EQ("'Creation successful.'", run("/fit 484"));
    const uint32_t second = static_cast<uint32_t>(std::stoul(Value("SELECT MAX(itemID) FROM entity WHERE typeID = 484")));
    ShipModule* fitted = Modules().GetModule(second);
    ASSERT_NE(nullptr, fitted);
    EXPECT_EQ(MOD_OFFLINE, fitted->GetState());
    EXPECT_EQ("'All mModulesMgr have been put Online'", run("/online me"));
    EXPECT_EQ(MOD_ONLINE, fitted->GetState());
    EXPECT_EQ("16/30", Loads());

    // Two modules of one type: the one named leaves, the other stays fitted and online.
    EXPECT_EQ("'All mModulesMgr have been unloaded'", run("/unload me 140000009"));
    const std::string where = "SELECT CONCAT(locationID, '/', flag) FROM entity WHERE itemID = ";
    EXPECT_EQ("60004420/4", Value(where + std::to_string(combat::kAutocannon)));
    EXPECT_EQ(std::to_string(combat::kShip) + "/28", Value(where + std::to_string(second)));
    EXPECT_EQ(nullptr, Modules().GetModule(combat::kAutocannon));
    EXPECT_EQ(fitted, Modules().GetModule(second));
    EXPECT_EQ("8/15", Loads());
}

}  // namespace
