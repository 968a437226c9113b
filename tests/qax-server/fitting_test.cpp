// Holds, bays and fitting slots of the seed pilot's ship through the invbroker, ship and
// dogmaIM calls: what a hold counts and refuses, the capsule, one module and one charge
// stack per slot, the one way out of a slot, rigs and their calibration, and what may be
// scooped. Rows and the ship's attributes are compared before and after each call.

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FittingTestSupport.h"
#include "common/database/dbcore.h"
#include "qax-server/system/Damage.h"

namespace {

using combat::kAutocannon;
using combat::kDrennite;
using combat::kShip;
using combat::kStation;

const uint32_t kCorundil = 140000004;        // 34, in the hangar
const uint32_t kHullReinforcer = 140000003;  // 2046, a low-slot module in the hangar

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Everything aboard counts: 500 units of drennite take 50 of the hold's 130 m3 although the
// ore carries no volume attribute of its own, and a drone bay takes drones only.
TEST_F(FittingTest, AHoldCountsEverythingAboard)
{
    const uint32_t box = NewItem(3465, kStation, kHangar);  // 100 m3
    std::string before = Rows();
    EXPECT_TRUE(Contains(Add(kShip, box, 0, kCargo),
                         "Small Secure Container is too large to fit in remaining Cargo bay capacity."));
    EXPECT_EQ(before, Rows());

    // 8000 of 9000 units of 0.01 m3 fill the hold exactly; one more unit does not fit.
    const uint32_t corundil = NewItem(34, kStation, kHangar, 9000);
    const std::string part = Add(kShip, corundil, 8000, kCargo);
    ASSERT_TRUE(std::regex_match(part, std::regex("\\([0-9]+\\)"))) << part;
    EXPECT_EQ(std::to_string(kShip) + ",5,8000", Row(std::stoul(part.substr(1))));
    before = Rows();
    EXPECT_TRUE(Contains(Add(kShip, corundil, 1, kCargo), "Corundil is too large to fit in remaining Cargo bay"));
    EXPECT_EQ(before, Rows());

    // The drone bay (25 m3): no ore, and five drones of 5 m3 but not six.
    EXPECT_TRUE(Contains(Add(kShip, corundil, 1, kDroneBay), "ItemCannotBeInDroneBay"));
    const uint32_t drones = NewItem(2488, kStation, kHangar, 6);
    before = Rows();
    EXPECT_TRUE(Contains(Add(kShip, drones, 0, kDroneBay), "Warden Drone is too large to fit in remaining Drone bay"));
    EXPECT_EQ(before, Rows());
    const std::string five = Add(kShip, drones, 5, kDroneBay);
    ASSERT_TRUE(std::regex_match(five, std::regex("\\([0-9]+\\)"))) << five;
    EXPECT_EQ(std::to_string(kShip) + ",87,5", Row(std::stoul(five.substr(1))));
}

// Scooping and recalling drones take what the hold and the bay have room for, and a
// jettison container takes what it has room for; a refusal leaves the object where it was.
TEST_F(FittingTest, ScoopRecallAndJettisonCountWhatIsAboard)
{
    ASSERT_EQ("None", Add(kStation, kDrennite, 0, kHangar));
    Undock();
    const GPoint here = player->GetPosition();
    std::vector<uint32_t> boxes, drones;
    for (int i = 0; i < 2; ++i) {
        boxes.push_back(NewItem(3465, combat::kSystem, 0));
        system->AddEntity(new ContainerEntity(factory->GetCargoContainer<CargoContainer>(boxes.back()), system,
                                              *services, here + GPoint(100.0 * (i + 1), 0, 0)));
    }
    for (int i = 0; i < 6; ++i) {
        drones.push_back(NewItem(2488, combat::kSystem, 0));
        system->AddEntity(new DroneEntity(factory->GetItem(drones.back()), system, *services,
                                          here + GPoint(0, 100.0 * (i + 1), 0)));
    }
    EXPECT_EQ("None", OnShip("Scoop", T({I(boxes[0])})));
    EXPECT_EQ(std::to_string(kShip) + ",5,1", Row(boxes[0]));
    std::string before = Rows();
    EXPECT_TRUE(Contains(OnShip("Scoop", T({I(boxes[1])})),
                         "Small Secure Container is too large to fit in remaining Cargo bay capacity."));
    EXPECT_EQ(before, Rows());
    EXPECT_NE(nullptr, system->GetEntityByID(boxes[1]));

    // Five drones fill the bay; the sixth stays in space.
    PyList* ids = new PyList();
    for (uint32_t id : drones)
        ids->AddItem(I(id));
    EXPECT_TRUE(Contains(OnShip("ScoopDrone", T({ids})), "Warden Drone is too large to fit in remaining Drone bay"));
    for (size_t i = 0; i < drones.size(); ++i)
        EXPECT_EQ(i < 5 ? std::to_string(kShip) + ",87,1" : std::to_string(combat::kSystem) + ",0,1", Row(drones[i]))
            << i;

    // 30000 m3 of ore do not fit into a new jettison container of 27500 m3: nothing moves.
    SetAttr(kShip, 38, 50000.0);
    const uint32_t ore = NewItem(1230, kShip, kCargo, 300000);
    before = Rows();
    EXPECT_TRUE(Contains(OnShip("Jettison", T({L({I(ore)})})), "Drennite is too large to fit in remaining"));
    EXPECT_EQ(before, Rows());
}

// A capsule has no room; a capsule that holds something anyway is not deleted with it.
TEST_F(FittingTest, ACapsuleTakesNothingAndLosesNothing)
{
    ASSERT_EQ("None", OnShip("LeaveShip", T({})));
    const uint32_t capsule = player->GetShipID();
    ASSERT_NE(kShip, capsule);
    std::string before = Rows();
    EXPECT_TRUE(Contains(Add(capsule, kCorundil, 0, kCargo), "error"));
    EXPECT_TRUE(Contains(Add(capsule, kCorundil, 0, kDroneBay), "error"));
    EXPECT_EQ(before, Rows());

    // Boarding away from a capsule that holds ore (put there before capsules held nothing).
    const uint32_t ore = NewItem(34, capsule, kCargo, 10);
    EXPECT_EQ("None", OnShip("Board", T({I(kShip)})));
    EXPECT_EQ(kShip, player->GetShipID());
    EXPECT_EQ(std::to_string(kStation) + ",4,1", Row(capsule));
    EXPECT_EQ(std::to_string(capsule) + ",5,10", Row(ore));

    // In space: ejected into a capsule that then holds ore, the pilot boards the ship again;
    // the capsule stays in space with the ore.
    Undock();
    ASSERT_EQ("None", OnShip("Eject", T({})));
    const uint32_t pod = player->GetShipID();
    const uint32_t kept = NewItem(34, pod, kCargo, 5);
    EXPECT_EQ("None", OnShip("Board", T({I(kShip)})));
    EXPECT_EQ(kShip, player->GetShipID());
    EXPECT_EQ(std::to_string(combat::kSystem) + ",91,1", Row(pod));
    EXPECT_EQ(std::to_string(pod) + ",5,5", Row(kept));
    ASSERT_NE(nullptr, system->GetEntityByID(pod));
    EXPECT_EQ(EntityKind::Ship, system->GetEntityByID(pod)->GetEntityKind());
    // An empty capsule is gone when left.
    ASSERT_EQ("None", OnShip("Eject", T({})));
    const uint32_t empty = player->GetShipID();
    EXPECT_EQ("None", OnShip("Board", T({I(kShip)})));
    EXPECT_EQ("gone", Row(empty));
}

// One module per slot, modules and charges only in module slots, rigs only in rig slots,
// one charge stack with its module whatever the item ids, and flag 35 checked like the rest.
TEST_F(FittingTest, ASlotHoldsOneModuleAndOneChargeStack)
{
    GrantSkill(3301, 1);
    const uint32_t secondTurret = NewItem(484, kStation, kHangar);
    const uint32_t rig = NewItem(26000, kStation, kHangar);
    const uint32_t beam = NewItem(483, kStation, kHangar);  // needs a skill the pilot lacks
    const uint32_t lowCharge = NewItem(178, kShip, kCargo, 100);
    const uint32_t turret28 = NewItem(484, kStation, kHangar);
    const uint32_t loaded27 = NewItem(178, kShip, kCargo, 100);
    const uint32_t spare = NewItem(178, kShip, kCargo, 10);
    // Slot 27: the module's id below its charge's; slot 28: the charge's below its module's.
    ASSERT_EQ("1", LoadCharge(kShip, kHighSlot, loaded27, 100));
    ASSERT_EQ("None", Add(kShip, turret28, 0, 28));
    ASSERT_EQ("1", LoadCharge(kShip, 28, lowCharge, 100));
    ASSERT_EQ(std::to_string(kShip) + ",28,100", Row(lowCharge));

    const struct {
        const char* name;
        uint32_t item;
        uint32_t flag;
        const char* refusal;
    } cases[] = {
        {"a second module into an occupied slot", secondTurret, kHighSlot, "already holds"},
        {"ore into a module slot", kCorundil, kLowSlot, "does not fit into a module slot"},
        {"a rig into a module slot", rig, kLowSlot, "does not fit into a module slot"},
        {"a module into a rig slot", kHullReinforcer, kRigSlot, "Only rigs fit into a rig slot"},
        {"a charge into an empty slot", spare, kLowSlot, "no module in this slot"},
        {"a charge onto module and charge, module first", spare, kHighSlot, "already loaded"},
        {"a charge onto module and charge, charge first", spare, 28, "already loaded"},
        {"a module needing skills in flag 35", beam, 35, "required skills"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = Rows();
        const std::string loads = Loads();
        EXPECT_TRUE(Contains(Add(kShip, c.item, 0, c.flag), c.refusal)) << Add(kShip, c.item, 0, c.flag);
        EXPECT_EQ(before, Rows());
        EXPECT_EQ(loads, Loads());
    }
    // Loading ore as a charge changes nothing either.
    const uint32_t ore = NewItem(34, kShip, kCargo, 10);
    const std::string before = Rows();
    EXPECT_EQ("None", LoadCharge(kShip, kHighSlot, ore, 10));
    EXPECT_EQ(before, Rows());
    // A module into an empty slot of its own.
    EXPECT_EQ("None", Add(kShip, kHullReinforcer, 0, kLowSlot));
    EXPECT_EQ(std::to_string(kShip) + ",11,1", Row(kHullReinforcer));
}

// MultiAdd without a flag gives every listed module its own free slot of its kind, or
// refuses the one that finds none.
TEST_F(FittingTest, MultiAddGivesEachModuleItsOwnSlot)
{
    // The hull has two middle slots (19, 20) and two rig slots (92, 93).
    const uint32_t a = NewItem(399, kStation, kHangar), b = NewItem(399, kStation, kHangar),
                   c = NewItem(399, kStation, kHangar);
    EXPECT_EQ("None", MultiAdd(kShip, {a, b}, 1, 0));
    EXPECT_EQ(std::to_string(kShip) + ",19,1", Row(a));
    EXPECT_EQ(std::to_string(kShip) + ",20,1", Row(b));
    const std::string before = Rows();
    EXPECT_TRUE(Contains(MultiAdd(kShip, {c}, 1, 0), "There are no available slots"));
    EXPECT_EQ(before, Rows());

    const uint32_t r1 = NewItem(26000, kStation, kHangar), r2 = NewItem(26000, kStation, kHangar);
    EXPECT_EQ("None", MultiAdd(kShip, {r1, r2}, 1, 0));
    EXPECT_EQ(std::to_string(kShip) + ",92,1", Row(r1));
    EXPECT_EQ(std::to_string(kShip) + ",93,1", Row(r2));
}

// A rig takes its calibration from the hull's and gives its bonuses while fitted; taken
// out it is destroyed and gives both back.
TEST_F(FittingTest, RigsUseTheHullsCalibration)
{
    const uint32_t r1 = NewItem(26000, kStation, kHangar), r2 = NewItem(26000, kStation, kHangar);
    SetAttr(r1, 1153, 400.0);
    SetAttr(r2, 1153, 400.0);
    SetAttr(r1, 1076, 10.0);
    ASSERT_EQ(320.0, Attr(kShip, 37));
    EXPECT_EQ("None", Add(kShip, r1, 0, kRigSlot));
    EXPECT_EQ(400.0, Attr(kShip, 1152));
    EXPECT_EQ(352.0, Attr(kShip, 37));
    std::string before = Rows();
    EXPECT_TRUE(Contains(Add(kShip, r2, 0, 93), "Your ship cannot handle the extra calibration"));
    EXPECT_EQ(before, Rows());

    EXPECT_EQ("None", DestroyFitting(kShip, r1));
    EXPECT_EQ("gone", Row(r1));
    EXPECT_EQ(0.0, Attr(kShip, 1152));
    EXPECT_EQ(320.0, Attr(kShip, 37));
    EXPECT_EQ("None", Add(kShip, r2, 0, 93));
    EXPECT_EQ(400.0, Attr(kShip, 1152));
    // Moved out of its slot, a rig is destroyed and gives its calibration back.
    EXPECT_EQ("None", Add(kStation, r2, 0, kHangar));
    EXPECT_EQ("gone", Row(r2));
    EXPECT_EQ(0.0, Attr(kShip, 1152));
}

// Only what a hold can carry is scooped: containers, deployables, drones. Wrecks,
// celestials, stations, stargates, structures and non-player craft stay where they are.
TEST_F(FittingTest, ScoopTakesOnlyWhatAHoldCarries)
{
    Undock();
    SetAttr(kShip, 38, 1000000.0);
    RefPtr<InventoryItem> tower = factory->GetItem(140000105);
    ASSERT_TRUE(tower);
    ASSERT_TRUE(tower->ChangeOwner(1, false));
    const uint32_t drone = NewItem(2488, combat::kSystem, 0);
    system->AddEntity(new DroneEntity(factory->GetItem(drone), system, *services, player->GetPosition()));
    const struct {
        const char* name;
        uint32_t id;
        bool scooped;
    } cases[] = {
        {"a wreck", 140000102, false},
        {"a supply cache", 140000103, false},
        {"a control tower", 140000105, false},
        {"the derelict ring", 140000106, false},
        {"a raider hulk", 140000107, false},
        {"the station", kStation, false},
        {"a cargo container", combat::kContainer, true},
        {"a warp disruption beacon", 140000104, true},
        {"a drone", drone, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SystemEntity* entity = system->GetEntityByID(c.id);
        ASSERT_NE(nullptr, entity);
        player->MoveToPosition(entity->GetPosition() + GPoint(entity->GetRadius() + 50.0, 0, 0));
        const std::string before = Rows();
        const std::string answer = OnShip("Scoop", T({I(c.id)}));
        if (c.scooped) {
            EXPECT_EQ("None", answer);
            EXPECT_EQ(std::to_string(kShip) + ",5,1", Row(c.id));
            EXPECT_EQ(nullptr, system->GetEntityByID(c.id));
        } else {
            EXPECT_TRUE(Contains(answer, "cannot be taken into a cargo hold")) << answer;
            EXPECT_EQ(before, Rows());
            EXPECT_EQ(entity, system->GetEntityByID(c.id));
        }
    }
    // A stargate has no item to take: as good as not there.
    const std::string before = Rows();
    EXPECT_EQ("None", OnShip("Scoop", T({I(50001001)})));
    EXPECT_EQ(before, Rows());
}

// Every way out of a slot takes the module offline on the ship it was fitted to, gives
// back what it took, takes it out of the slot table and unloads its charge to the hold.
enum class WayOut { ToTheCargoHold, ToTheHangar, ByMultiAdd, IntoAnotherSlot, Trashed, FromAShipItsPilotLeft };

class LeavingASlotTest : public FittingTest, public testing::WithParamInterface<WayOut>
{
};

TEST_P(LeavingASlotTest, GivesBackWhatTheModuleTook)
{
    GrantSkill(3301, 1);
    const uint32_t spare = NewShip("Spare");
    const uint32_t charge = NewItem(178, kShip, kCargo, 100);
    ASSERT_EQ("1", LoadCharge(kShip, kHighSlot, charge, 100));
    ASSERT_EQ("8/15", Loads());
    ASSERT_EQ(1.0, Attr(kAutocannon, 2));

    switch (GetParam()) {
    case WayOut::ToTheCargoHold: EXPECT_EQ("None", Add(kShip, kAutocannon, 0, kCargo)); break;
    case WayOut::ToTheHangar: EXPECT_EQ("None", Add(kStation, kAutocannon, 0, kHangar)); break;
    case WayOut::ByMultiAdd: EXPECT_EQ("None", MultiAdd(kStation, {kAutocannon}, 1, kHangar)); break;
    case WayOut::IntoAnotherSlot: EXPECT_EQ("None", Add(kShip, kAutocannon, 0, 28)); break;
    case WayOut::Trashed: EXPECT_EQ("[]", Trash(kAutocannon, kShip)); break;
    case WayOut::FromAShipItsPilotLeft:
        ASSERT_EQ("None", OnShip("Board", T({I(spare)})));
        ASSERT_EQ(spare, player->GetShipID());
        EXPECT_EQ("None", Add(kStation, kAutocannon, 0, kHangar));
        break;
    }

    // The loads of the ship it was fitted to.
    EXPECT_EQ("0/0", Loads(kShip));
    if (Row(kAutocannon) != "gone") {
        EXPECT_EQ(0.0, Attr(kAutocannon, 2));
    }
    ShipModule* module = Modules().GetModule(kAutocannon);
    EXPECT_TRUE(module == nullptr || module->GetState() == MOD_OFFLINE);
    // The charge is never lost: with its module gone it is in the hold.
    EXPECT_EQ(std::to_string(kShip) + ",5,100", Row(charge));
}

std::string WayName(const testing::TestParamInfo<WayOut>& info)
{
    static const char* const names[] = {"ToTheCargoHold",  "ToTheHangar", "ByMultiAdd",
                                        "IntoAnotherSlot", "Trashed",     "FromAShipItsPilotLeft"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Ways, LeavingASlotTest,
                         testing::Values(WayOut::ToTheCargoHold, WayOut::ToTheHangar, WayOut::ByMultiAdd,
                                         WayOut::IntoAnotherSlot, WayOut::Trashed, WayOut::FromAShipItsPilotLeft),
                         WayName);

// A way out of a slot inside a transaction that rolls back leaves the module as it was,
// in memory as in the rows: online, its needs on the ship, in the slot table.
TEST_F(FittingTest, AWayOutThatRollsBackLeavesTheModuleAsItWas)
{
    const std::string before = Rows();
    {
        DBTransaction transaction;
        ASSERT_TRUE(transaction.Begun());
        ASSERT_TRUE(factory->GetItem(kAutocannon)->Move(kStation, kHangar, true));
        EXPECT_EQ("0/0", Loads());
    }
    EXPECT_EQ(before, Rows());
    EXPECT_EQ("8/15", Loads());
    EXPECT_EQ(1.0, Attr(kAutocannon, 2));
    ShipModule* module = Modules().GetModule(kAutocannon);
    ASSERT_NE(nullptr, module);
    EXPECT_EQ(MOD_ONLINE, module->GetState());
    // Offline now gives its needs back once.
    EXPECT_EQ("None", Offline(kAutocannon));
    EXPECT_EQ("0/0", Loads());
}

// A ship destroyed with its modules leaves no module of it in the slot table.
TEST_F(FittingTest, AShipDestroyedLeavesNothingInTheSlotTable)
{
    Undock();
    SetAttr(kShip, 264, 0.0);
    SetAttr(kShip, 265, 0.0);
    SetAttr(kShip, 9, 50.0);
    SetAttr(kShip, 3, 0.0);
    Attacker* attacker = NewAttacker(900001, player->GetPosition() + GPoint(500, 0, 0));
    Damage hit(attacker, RefPtr<InventoryItem>(), 500, 0, 0, 0, 10);
    ASSERT_TRUE(player->ApplyDamage(hit));
    EXPECT_NE(kShip, player->GetShipID());
    EXPECT_EQ("gone", Row(kAutocannon));
    EXPECT_EQ(nullptr, Modules().GetModule(kAutocannon));
    EXPECT_EQ(nullptr, Modules().GetModuleByFlag(kHighSlot));
    EXPECT_EQ("0/0", Loads(player->GetShipID()));
}

}  // namespace
