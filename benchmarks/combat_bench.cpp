// Combat, run by hand: 100 ships in one system, each firing one turret (with a charge) at
// the next one every tick, each having its target locked, so that every hit goes out to
// the ship hit and to its attacker. One iteration is one tick: the damage model over the
// three layers, the hit texts, the damage states to the lockers and the destiny queues as
// a client builds them; the flush variant also encodes and marshals each ship's queues as
// its client would before sending them.
//
//   QAX_DB_PORT=<port> build/benchmarks/combat_bench
//
// Needs the private MariaDB (scripts/db.sh start-test) for the ship, turret and charge items.

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/utils/Buffer.h"
#include "qax-common/marshal/QAXMarshal.h"
#include "qax-common/packets/Destiny.h"
#include "qax-common/packets/Godma.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/character/Character.h"
#include "qax-server/core/DestinyTick.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/DgmTypeAttrMgr.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/ship/Ship.h"
#include "qax-server/station/Station.h"
#include "qax-server/system/Damage.h"
#include "qax-server/system/SystemClasses.h"
#include "qax-server/system/SystemEntity.h"
#include "qax-server/system/SystemManager.h"
#include "support/TestDatabase.h"

namespace {

const uint32_t kAldermoor = 30001407;
const uint32_t kShipType = 601;
const uint32_t kTurretType = 484;
const uint32_t kChargeType = 178;

// A ship in space with an item, whose queues work as a client's: updates wrapped with the
// destiny stamp, events kept as they come.
class BenchShip : public DynamicSystemEntity
{
public:
    BenchShip(const RefPtr<InventoryItem>& item, SystemManager* system)
        : DynamicSystemEntity(nullptr, item), mSystem(system), mUpdates(new PyList()), mEvents(new PyList())
    {
    }
    ~BenchShip() override
    {
        PyDecRef(mUpdates);
        PyDecRef(mEvents);
    }

    void QueueDestinyUpdate(PyTuple** update) override
    {
        DoDestinyAction action;
        action.update_id = static_cast<int32_t>(DestinyTick::GetStamp());
        action.update = *update;
        *update = nullptr;
        mUpdates->AddItem(action.Encode());
    }
    void QueueDestinyEvent(PyTuple** event) override
    {
        mEvents->AddItem(*event);
        *event = nullptr;
    }
    SystemManager* System() const override { return mSystem; }
    uint32_t GetCorporationID() const override { return 1000044; }
    uint32_t GetAllianceID() const override { return 0; }

    // The client's flush: one "DoDestinyUpdate" (events inside) or "OnMultiEvent",
    // marshalled when asked; the queues start again empty.
    size_t Flush(bool marshal)
    {
        size_t bytes = 0;
        if (marshal && (!mUpdates->empty() || !mEvents->empty())) {
            PyTuple* payload;
            if (!mUpdates->empty()) {
                DoDestinyUpdateMain update;
                PyIncRef(mUpdates);
                update.updates = mUpdates;
                PyIncRef(mEvents);
                update.events = mEvents;
                payload = update.Encode();
            } else {
                Notify_OnMultiEvent multi;
                PyIncRef(mEvents);
                multi.events = mEvents;
                payload = multi.Encode();
            }
            Buffer out;
            Marshal(payload, out);
            bytes = out.size();
            PyDecRef(payload);
        }
        PyDecRef(mUpdates);
        PyDecRef(mEvents);
        mUpdates = new PyList();
        mEvents = new PyList();
        return bytes;
    }

private:
    SystemManager* const mSystem;
    PyList* mUpdates;
    PyList* mEvents;
};

struct Fleet {
    std::vector<std::unique_ptr<BenchShip>> ships;
    std::vector<RefPtr<InventoryItem>> turrets;
    RefPtr<InventoryItem> charge;
};

// Layers so large that no ship dies; shield 0 sends every hit through all three layers.
void Refit(InventoryItem& ship, bool throughAllLayers)
{
    ship.SetAttribute(263, 1.0e12, false);
    ship.SetAttribute(264, throughAllLayers ? 0.0 : 1.0e12, false);
    ship.SetAttribute(265, throughAllLayers ? 0.0 : 1.0e12, false);
    ship.SetAttribute(266, 0.0, false);
    ship.SetAttribute(9, 1.0e12, false);
    ship.SetAttribute(3, 0.0, false);
}

void BM_HundredShipsFiringPerTick(benchmark::State& state)
{
    const bool throughAllLayers = state.range(0) != 0;
    const bool flush = state.range(1) != 0;
    const size_t n = 100;
    std::string error;
    if (!TestDatabase::Open(error) || !TestDatabase::LoadSeed()) {
        state.SkipWithError(("no database: " + error).c_str());
        return;
    }
    DgmTypeAttrMgr cache;
    sDgmTypeAttrMgr = &cache;
    EntityList entities;
    ItemFactory factory(entities);
    RegisterCharacterClasses(factory.classes());
    RegisterShipClasses(factory.classes());
    RegisterSystemClasses(factory.classes());
    RegisterStationClasses(factory.classes(), SpaceClasses());
    {
        PyServiceMgr services(888444, &entities, &factory);
        SystemManager system(kAldermoor, services);
        if (!system.BootSystem()) {
            state.SkipWithError("the boot failed");
            return;
        }
        Fleet fleet;
        ItemData chargeData(kChargeType, 1, kAldermoor, 0, 1000);
        fleet.charge = factory.SpawnItem(chargeData);
        for (size_t i = 0; i < n; ++i) {
            ItemData shipData(kShipType, 1, kAldermoor, 0, "Bench Ship " + std::to_string(i),
                              GPoint(1000.0 * i, 0, 0));
            RefPtr<InventoryItem> item = factory.SpawnItem(shipData);
            ItemData turretData(kTurretType, 1, item ? item->itemID() : 0, 27, "Bench Turret");
            RefPtr<InventoryItem> turret = factory.SpawnItem(turretData);
            if (!item || !turret || !fleet.charge) {
                state.SkipWithError("the items did not spawn");
                return;
            }
            Refit(*item, throughAllLayers);
            fleet.ships.emplace_back(new BenchShip(item, &system));
            fleet.turrets.push_back(turret);
        }
        // Everyone has its target locked: ship i locks ship i + 1.
        for (size_t i = 0; i < n; ++i)
            fleet.ships[i]->targets().StartTargeting(fleet.ships[(i + 1) % n].get(), 0);
        SetMSClockForTesting(GetMSClock() + 10);
        for (auto& ship : fleet.ships)
            ship->targets().Process();

        size_t bytes = 0;
        for (auto _ : state) {
            for (size_t i = 0; i < n; ++i) {
                BenchShip* attacker = fleet.ships[i].get();
                BenchShip* target = fleet.ships[(i + 1) % n].get();
                Damage damage(attacker, fleet.turrets[i], fleet.charge, 10);
                attacker->PrepareDamage(damage, attacker);
                target->ApplyDamage(damage);
            }
            bytes = 0;
            for (auto& ship : fleet.ships)
                bytes += ship->Flush(flush);
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
        state.counters["bytes_per_tick"] = static_cast<double>(bytes);
        fleet.ships.clear();
    }
    sDgmTypeAttrMgr = nullptr;
}
BENCHMARK(BM_HundredShipsFiringPerTick)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"allLayers", "marshal"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
