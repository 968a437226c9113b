// A seeded random session through the invbroker, dogmaIM and ship calls over two ships,
// the hangar and a little space: adds, moves, merges, trashes, online and offline, charges,
// rigs, boarding, jettisons, drones and scoops. After every call: each type's total
// changes only as the call may change it, no hold holds more than its capacity, each
// ship's cpu and power loads are the sum over its online fitted modules, a slot holds one
// module and one charge stack, and the items in memory are their rows.

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FittingTestSupport.h"
#include "common/database/dbcore.h"
#include "qax-server/inventory/ItemCategories.h"
#include "qax-server/inventory/ItemFlags.h"

namespace {

using combat::kShip;
using combat::kStation;

const uint32_t kRigCost = 150;
const int kSteps = 300;

struct RowData {
    uint32_t type, owner, location, flag;
    int64_t quantity;
};

class FittingInvariantsTest : public FittingTest, public testing::WithParamInterface<uint32_t>
{
protected:
    void SetUp() override
    {
        FittingTest::SetUp();
        if (HasFatalFailure())
            return;
        GrantSkill(3301, 1);
        direct = true;
        spare = NewShip("Spare");
        for (uint32_t type : {484u, 399u, 399u, 2046u})
            NewItem(type, kStation, kHangar);
        for (int i = 0; i < 2; ++i) {
            RefPtr<InventoryItem> rig = factory->GetItem(NewItem(26000, kStation, kHangar));
            rig->SetAttribute(1153, static_cast<double>(kRigCost), false);
            rig->SaveAttributes();
        }
        NewItem(178, kStation, kHangar, 100);
        NewItem(178, kShip, kCargo, 100);
        NewItem(178, spare, kCargo, 50);
        NewItem(34, kStation, kHangar, 4000);
        NewItem(34, spare, kCargo, 500);
        NewItem(3465, kStation, kHangar);
        NewItem(2488, kStation, kHangar, 4);
        NewItem(2488, kShip, kDroneBay);
        NewItem(2488, kShip, kDroneBay);
        NewItem(1230, kStation, kHangar, 300);
        rng.seed(GetParam());
    }

    uint32_t Pick(size_t n) { return static_cast<uint32_t>(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); }
    template <class T>
    T PickOf(const std::vector<T>& v) { return v[Pick(v.size())]; }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

    // Every row from the pilot's first item on (its items, the space items of the seed, and
    // what the session spawns).
    static std::map<uint32_t, RowData> Snapshot()
    {
        std::map<uint32_t, RowData> rows;
        DBResultSet res;
        EXPECT_TRUE(DBcore::get()->RunQuery(res, "SELECT itemID, typeID, ownerID, locationID, flag, quantity FROM entity"
                                                 " WHERE itemID >= 140000000"));
        DBRowView row;
        while (res.GetRow(row))
            rows[row.GetUInt(0)] = RowData{row.GetUInt(1), row.GetUInt(2), row.GetUInt(3), row.GetUInt(4),
                                           row.GetInt64(5)};
        return rows;
    }
    // The items a call may name: the pilot's own, but not the pilot, its skills, its clone,
    // its blueprint or the ship it flies.
    std::vector<uint32_t> Movable(const std::map<uint32_t, RowData>& rows) const
    {
        std::vector<uint32_t> ids;
        for (const auto& r : rows)
            if (r.second.owner == combat::kCharacter && r.first != combat::kCharacter && r.second.flag != 7 &&
                r.second.flag != 400 && r.second.type != 2047 && r.first != player->GetShipID())
                ids.push_back(r.first);
        return ids;
    }
    uint32_t CategoryOf(uint32_t itemID)
    {
        RefPtr<InventoryItem> item = factory->GetItem(itemID);
        return item ? item->categoryID() : 0;
    }

    // One random call; what it may destroy goes into mayVanish, the types of what it may
    // make into mayAppear.
    std::string Step(const std::map<uint32_t, RowData>& rows, std::set<uint32_t>& mayVanish, std::set<uint32_t>& mayAppear)
    {
        const std::vector<uint32_t> ids = Movable(rows);
        const uint32_t ship = player->GetShipID();
        const uint32_t other = ship == kShip ? spare : kShip;
        const uint32_t item = PickOf(ids);
        const RowData& data = rows.at(item);
        static const std::vector<uint32_t> shipFlags = {0, 4, 5, 5, 87, 87, 11, 19, 20, 27, 28, 35, 92, 93};
        const size_t units = data.quantity > 0 ? static_cast<size_t>(data.quantity) : 1;
        const int32_t quantity = Chance(0.6) ? 0 : static_cast<int32_t>(1 + Pick(units));
        std::ostringstream what;
        switch (Pick(12)) {
        case 0:
        case 1:
        case 2: {
            const uint32_t to = PickOf(std::vector<uint32_t>{kStation, ship, ship, other});
            const uint32_t flag = to == kStation ? kHangar : PickOf(shipFlags);
            if (IsRigSlotFlag(data.flag))
                mayVanish.insert(item);
            what << "Add " << item << " x" << quantity << " to " << to << "/" << flag << ": ";
            what << Add(to, item, quantity, flag);
            break;
        }
        case 3: {
            std::vector<uint32_t> list = {item};
            if (Chance(0.5))
                list.push_back(PickOf(ids));
            const uint32_t flag = Chance(0.6) ? 0 : PickOf(shipFlags);
            const uint32_t to = flag == 0 ? ship : PickOf(std::vector<uint32_t>{ship, other});
            for (uint32_t id : list)
                if (IsRigSlotFlag(rows.at(id).flag))
                    mayVanish.insert(id);
            what << "MultiAdd " << list.size() << " from " << item << " to " << to << "/" << flag << ": ";
            what << MultiAdd(to, list, 1, flag);
            break;
        }
        case 4: {
            // A stack of the same type where one lies.
            std::vector<uint32_t> same;
            for (uint32_t id : ids)
                if (id != item && rows.at(id).type == data.type)
                    same.push_back(id);
            const uint32_t stationary = same.empty() ? PickOf(ids) : PickOf(same);
            const uint32_t holder = rows.at(stationary).location;
            what << "Merge " << item << " into " << stationary << ": ";
            what << Merge(holder == ship || holder == other ? holder : kStation, item, stationary, quantity);
            break;
        }
        case 5:
            // Both ships stay; a container goes with what it holds.
            if (CategoryOf(item) == kCategoryShip)
                break;
            mayVanish.insert(item);
            for (const auto& r : rows)
                if (r.second.location == item)
                    mayVanish.insert(r.first);
            what << "Trash " << item << ": " << Trash(item, data.location);
            break;
        case 6:
        case 7: {
            std::vector<uint32_t> fitted;
            for (uint32_t id : ids)
                if (rows.at(id).location == ship && IsModuleSlotFlag(rows.at(id).flag) &&
                    CategoryOf(id) == kCategoryModule)
                    fitted.push_back(id);
            const uint32_t module = fitted.empty() ? item : PickOf(fitted);
            const bool on = Chance(0.6);
            what << (on ? "Online " : "Offline ") << module << ": " << (on ? Online(module) : Offline(module));
            break;
        }
        case 8: {
            const uint32_t flag = PickOf(std::vector<uint32_t>{11, 19, 27, 28});
            what << "ReplaceCharges " << item << " into " << flag << ": ";
            what << LoadCharge(ship, flag, item, quantity == 0 ? 100 : quantity);
            break;
        }
        case 9:
            if (IsRigSlotFlag(data.flag))
                mayVanish.insert(item);
            what << "DestroyFitting " << item << ": " << DestroyFitting(ship, item);
            break;
        case 10:
            what << "Board " << other << ": " << OnShip("Board", T({I(other)}));
            break;
        case 11:
            what << Excursion(rows, mayVanish, mayAppear);
            break;
        }
        return what.str();
    }

    // Out into space and back: a drone launched and scooped again, a jettison, a container
    // scooped, an ejection and boarding back.
    std::string Excursion(const std::map<uint32_t, RowData>& rows, std::set<uint32_t>& mayVanish,
                          std::set<uint32_t>& mayAppear)
    {
        std::ostringstream what;
        // The container put out to scoop, a jettison container, a capsule.
        mayAppear.insert({3465, 23, 670});
        const uint32_t ship = player->GetShipID();
        Undock();
        const GPoint here = player->GetPosition();
        const uint32_t box = NewItem(3465, combat::kSystem, 0);
        system->AddEntity(new ContainerEntity(factory->GetCargoContainer<CargoContainer>(box), system, *services,
                                              here + GPoint(200, 0, 0)));
        std::vector<uint32_t> drones, cargo;
        for (const auto& r : rows) {
            if (r.second.location == ship && r.second.flag == kDroneBay && r.second.type == 2488)
                drones.push_back(r.first);
            if (r.second.location == ship && r.second.flag == kCargo)
                cargo.push_back(r.first);
        }
        if (!drones.empty()) {
            const uint32_t drone = PickOf(drones);
            what << "Drop " << drone << ": " << OnShip("Drop", T({L({T({I(drone), I(1)})}), I(combat::kCharacter),
                                                                   qaxtest::B(false)}));
            what << "; ScoopDrone: " << OnShip("ScoopDrone", T({L({I(drone)})}));
        }
        what << "; Scoop " << box << ": " << OnShip("Scoop", T({I(box)}));
        if (!cargo.empty() && Chance(0.5)) {
            const uint32_t thrown = PickOf(cargo);
            what << "; Jettison " << thrown << ": " << OnShip("Jettison", T({L({I(thrown)})}));
        }
        if (Chance(0.5)) {
            what << "; Eject: " << OnShip("Eject", T({}));
            const uint32_t capsule = player->GetShipID();
            mayVanish.insert(capsule);
            what << "; Board " << ship << ": " << OnShip("Board", T({I(ship)}));
        }
        player->MoveToLocation(kStation, GPoint());
        what << "; docked: " << (player->GetStationID() == kStation ? "yes" : "no");
        return what.str();
    }

    // The room each hold of the two ships takes in the rows: quantity times the unit volume
    // (the item's, its type's), by ship and hold (5 for flags 0 and 5, 87 the drone bay).
    std::map<std::pair<uint32_t, uint32_t>, double> StoredVolumes() const
    {
        std::map<std::pair<uint32_t, uint32_t>, double> stored;
        DBResultSet res;
        EXPECT_TRUE(DBcore::get()->RunQuery(
            res,
            "SELECT e.locationID, IF(e.flag = 87, 87, 5), SUM(e.quantity * COALESCE((SELECT COALESCE(valueFloat,"
            " valueInt) FROM entity_attributes WHERE itemID = e.itemID AND attributeID = 161), (SELECT"
            " COALESCE(valueFloat, valueInt) FROM dgmTypeAttributes WHERE typeID = e.typeID AND attributeID = 161),"
            " t.volume)) FROM entity e JOIN invTypes t ON t.typeID = e.typeID WHERE e.locationID IN (%u, %u) AND"
            " e.flag IN (0, 5, 87) GROUP BY 1, 2",
            kShip, spare));
        DBRowView row;
        while (res.GetRow(row))
            stored[{row.GetUInt(0), row.GetUInt(1)}] = row.GetDouble(2);
        return stored;
    }
    // The stored online flags and loads, by item and attribute.
    static std::map<std::pair<uint32_t, uint32_t>, double> StoredAttributes()
    {
        std::map<std::pair<uint32_t, uint32_t>, double> stored;
        DBResultSet res;
        EXPECT_TRUE(DBcore::get()->RunQuery(res, "SELECT itemID, attributeID, COALESCE(valueFloat, valueInt) FROM"
                                                 " entity_attributes WHERE itemID >= 140000000 AND attributeID IN"
                                                 " (2, 15, 49)"));
        DBRowView row;
        while (res.GetRow(row))
            stored[{row.GetUInt(0), row.GetUInt(1)}] = row.GetDouble(2);
        return stored;
    }

    // Every invariant, after the call `what`.
    void Check(const std::map<uint32_t, RowData>& before, const std::map<uint32_t, RowData>& after,
               const std::set<uint32_t>& mayVanish, const std::set<uint32_t>& mayAppear, const std::string& what)
    {
        SCOPED_TRACE(what);
        // Quantities: what vanished may only be what the call may destroy; every type keeps
        // its total but for that, and a new jettison container.
        std::map<uint32_t, int64_t> delta;
        for (const auto& r : before)
            delta[r.second.type] -= r.second.quantity;
        for (const auto& r : after)
            delta[r.second.type] += r.second.quantity;
        for (const auto& r : before)
            if (after.count(r.first) == 0 && mayVanish.count(r.first) != 0)
                delta[r.second.type] += r.second.quantity;
        for (const auto& r : after)
            if (before.count(r.first) == 0 && mayAppear.count(r.second.type) != 0)
                delta[r.second.type] -= r.second.quantity;
        for (const auto& d : delta)
            EXPECT_EQ(0, d.second) << "type " << d.first;

        std::map<std::pair<uint32_t, uint32_t>, double> volumes = StoredVolumes();
        std::map<std::pair<uint32_t, uint32_t>, double> stored = StoredAttributes();
        for (uint32_t shipID : {kShip, spare}) {
            RefPtr<Ship> ship = factory->GetShip<Ship>(shipID);
            ASSERT_TRUE(ship);
            // No hold over its capacity.
            EXPECT_LE(volumes[std::make_pair(shipID, 5u)], ship->GetAttribute(38).get_float() + 1e-6) << shipID;
            EXPECT_LE(volumes[std::make_pair(shipID, 87u)], ship->GetAttribute(283).get_float() + 1e-6) << shipID;
            // The loads are the sum over the online fitted modules, in memory and in the rows.
            double cpu = 0.0, power = 0.0, calibration = 0.0;
            std::vector<RefPtr<InventoryItem>> fitted;
            ship->FindByFlagRange(kFlagModuleSlotFirst, kFlagRigSlotLast, fitted);
            std::map<uint32_t, std::vector<uint32_t>> slots;
            for (const RefPtr<InventoryItem>& item : fitted) {
                if (!IsModuleSlotFlag(item->flag()) && !IsRigSlotFlag(item->flag()))
                    continue;
                slots[item->flag()].push_back(item->categoryID());
                const bool online = item->AttributeOrZero(2) != EvilNumber(0);
                if (IsModuleSlotFlag(item->flag()) && item->categoryID() == kCategoryModule && online) {
                    cpu += item->AttributeOrZero(50).get_float();
                    power += item->AttributeOrZero(30).get_float();
                }
                if (IsRigSlotFlag(item->flag()) && online)
                    calibration += item->AttributeOrZero(1153).get_float();
                EXPECT_EQ(item->AttributeOrZero(2).get_float(), stored[std::make_pair(item->itemID(), 2u)]) << item->itemID();
            }
            const double cpuLoad = ship->AttributeOrZero(49).get_float();
            const double powerLoad = ship->AttributeOrZero(15).get_float();
            EXPECT_NEAR(cpu, cpuLoad, 1e-6) << shipID;
            EXPECT_NEAR(power, powerLoad, 1e-6) << shipID;
            EXPECT_GE(cpuLoad, -1e-9);
            EXPECT_GE(powerLoad, -1e-9);
            EXPECT_NEAR(cpuLoad, stored[std::make_pair(shipID, 49u)], 1e-6) << shipID;
            EXPECT_NEAR(powerLoad, stored[std::make_pair(shipID, 15u)], 1e-6) << shipID;
            // The calibration in use is what the fitted rigs take, within the hull's.
            const double calibrationLoad = ship->AttributeOrZero(1152).get_float();
            EXPECT_NEAR(calibration, calibrationLoad, 1e-6) << shipID;
            EXPECT_LE(calibrationLoad, ship->AttributeOrZero(1132).get_float() + 1e-6);
            // One module and at most one charge stack per module slot; one rig per rig slot.
            for (const auto& slot : slots) {
                int modules = 0, charges = 0, others = 0;
                for (uint32_t category : slot.second)
                    (category == kCategoryModule ? modules : category == kCategoryCharge ? charges : others)++;
                if (IsRigSlotFlag(slot.first)) {
                    EXPECT_EQ(1u, slot.second.size()) << shipID << "/" << slot.first;
                } else {
                    EXPECT_LE(modules, 1) << shipID << "/" << slot.first;
                    EXPECT_LE(charges, 1) << shipID << "/" << slot.first;
                    EXPECT_EQ(0, others) << shipID << "/" << slot.first;
                }
            }
        }
        // The slot table holds what the slots of the flown ship hold.
        for (uint32_t flag = kFlagModuleSlotFirst; flag <= kFlagModuleSlotLast; ++flag) {
            if (ShipModule* module = Modules().GetModuleByFlag(flag)) {
                EXPECT_EQ(player->GetShipID(), module->GetItem()->locationID());
                EXPECT_EQ(flag, module->GetItem()->flag());
                EXPECT_EQ(module->IsFittingApplied(), module->GetItem()->AttributeOrZero(2) != EvilNumber(0));
            }
        }
        // Memory is the rows: every loaded item as its row says, none loaded without one.
        for (const auto& r : before) {
            RefPtr<InventoryItem> item = factory->FindLoadedItem(r.first);
            auto row = after.find(r.first);
            if (row == after.end()) {
                EXPECT_FALSE(item) << r.first << " is loaded without a row";
                continue;
            }
            if (!item)
                continue;
            EXPECT_EQ(row->second.location, item->locationID()) << r.first;
            EXPECT_EQ(row->second.flag, item->flag()) << r.first;
            EXPECT_EQ(row->second.owner, item->ownerID()) << r.first;
            EXPECT_EQ(row->second.quantity, item->quantity()) << r.first;
        }
    }

    std::mt19937 rng;
    uint32_t spare = 0;
};

TEST_P(FittingInvariantsTest, HoldAfterEveryCall)
{
    std::map<uint32_t, RowData> rows = Snapshot();
    for (int step = 0; step < kSteps && !HasFailure(); ++step) {
        std::set<uint32_t> mayVanish, mayAppear;
        const std::string what = "step " + std::to_string(step) + ": " + Step(rows, mayVanish, mayAppear);
        const std::map<uint32_t, RowData> after = Snapshot();
        Check(rows, after, mayVanish, mayAppear, what);
        rows = after;
        if (step % 25 == 24)
            player->Clear();
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, FittingInvariantsTest, testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

}  // namespace
