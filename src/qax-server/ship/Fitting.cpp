#include "qax-server/ship/Fitting.h"

#include <initializer_list>
#include <utility>
#include <vector>

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/inventory/AttributeIDs.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemCategories.h"
#include "qax-server/inventory/ItemClassHooks.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/inventory/ItemFlags.h"
#include "qax-server/ship/ModuleManager.h"
#include "qax-server/ship/Ship.h"
#include "qax-server/ship/ShipModule.h"

namespace {

const char kLabel[] = "Fitting";

// The ship at a location, loaded when it is not yet; empty when the location is no ship.
RefPtr<Ship> ShipAt(ItemFactory& factory, uint32_t locationID)
{
    if (Ship* loaded = dynamic_cast<Ship*>(factory.GetInventory(locationID, false)))
        return RefPtr<Ship>(loaded);
    RefPtr<InventoryItem> holder = factory.GetItem(locationID);
    if (!holder || holder->categoryID() != kCategoryShip)
        return RefPtr<Ship>();
    return factory.GetShip<Ship>(locationID);
}

// The slot table of the client flying the ship, or null.
ModuleManager* TableOf(ItemFactory& factory, const Ship& ship)
{
    Client* pilot = factory.entity_list().FindCharacter(ship.ownerID());
    return pilot != nullptr && pilot->GetShipID() == ship.itemID() ? pilot->GetModuleManager() : nullptr;
}

// The table of the ship's pilot is rebuilt before its next request, and again should the
// open transaction roll back.
void MarkTableChanged(ItemFactory& factory, const RefPtr<Ship>& ship)
{
    if (ModuleManager* table = TableOf(factory, *ship))
        table->MarkChanged();
    DBcore& db = *DBcore::get();
    if (db.InTransaction()) {
        ItemFactory* f = &factory;
        db.AtRollback([f, ship]() {
            if (ModuleManager* table = TableOf(*f, *ship))
                table->MarkChanged();
        });
    }
}

// Memory follows the rows should the open transaction roll back: these attributes get
// the values they have now.
void KeepOnRollback(const RefPtr<InventoryItem>& item, std::initializer_list<uint32_t> attributes)
{
    DBcore& db = *DBcore::get();
    if (!db.InTransaction())
        return;
    std::vector<std::pair<uint32_t, EvilNumber>> kept;
    for (uint32_t attributeID : attributes)
        kept.emplace_back(attributeID, item->AttributeOrZero(attributeID));
    db.AtRollback([item, kept]() {
        for (const auto& value : kept)
            item->SetAttribute(value.first, value.second, false);
    });
}

bool StoredOnline(const InventoryItem& item) { return item.AttributeOrZero(kAttrIsOnline) != EvilNumber(0); }

// The charges loaded with a module that leaves go to the cargo hold where they fit there,
// with room kept for the module when it goes there too.
void UnloadCharges(const RefPtr<Ship>& ship, const InventoryItem& module, uint32_t toLocation, uint32_t toFlag)
{
    std::vector<RefPtr<InventoryItem>> inSlot;
    ship->FindByFlag(module.flag(), inSlot);
    const bool moduleToCargo = toLocation == ship->itemID() && (toFlag == kFlagCargo || toFlag == kFlagNone);
    const double reserved = moduleToCargo ? module.Volume() : 0.0;
    for (const RefPtr<InventoryItem>& charge : inSlot) {
        if (charge->itemID() == module.itemID() || charge->categoryID() != kCategoryCharge)
            continue;
        if (charge->Volume() + reserved > ship->GetRemainingCapacity(kFlagCargo) + InventoryEx::kVolumeSlack) {
            sLog.Warning(kLabel, "%s (%u): No room in the cargo hold of %u; it stays in flag %u.",
                         charge->itemName().c_str(), charge->itemID(), ship->itemID(), charge->flag());
            continue;
        }
        if (!charge->Move(ship->itemID(), kFlagCargo, true))
            sLog.Error(kLabel, "%s (%u): Could not be unloaded to the cargo hold of %u.", charge->itemName().c_str(),
                       charge->itemID(), ship->itemID());
    }
}

void Leave(InventoryItem& item, uint32_t toLocation, uint32_t toFlag)
{
    if (!IsFittingSlotFlag(item.flag()))
        return;
    ItemFactory& factory = item.factory();
    RefPtr<Ship> ship = ShipAt(factory, item.locationID());
    if (!ship)
        return;
    MarkTableChanged(factory, ship);
    // A charge takes nothing from its ship; a ship that is going gets nothing back.
    if (ship->IsBeingDeleted() || item.categoryID() == kCategoryCharge)
        return;
    RefPtr<InventoryItem> self(&item);
    ModuleManager* table = TableOf(factory, *ship);
    ShipModule* fitted = table != nullptr && table->GetTableShip() == ship ? table->FindFitted(item.itemID()) : nullptr;
    KeepOnRollback(self, {kAttrIsOnline});
    KeepOnRollback(RefPtr<InventoryItem>(ship.get()),
                   {kAttrCpuLoad, kAttrPowerLoad, kAttrMaxVelocity, kAttrCalibrationLoad});
    // Without the pilot's own object, one made for the item knows from its stored state
    // what it gave.
    Client* actor = factory.GetUsingClient();
    if (IsRigSlotFlag(item.flag())) {
        if (fitted != nullptr) {
            fitted->Downgrade();
        } else if (StoredOnline(item)) {
            ShipModule rig(actor, ship, self);
            rig.Downgrade();
        }
        if (StoredOnline(item))
            item.SetOnline(false);
    } else if (IsModuleSlotFlag(item.flag())) {
        if (fitted != nullptr) {
            fitted->Deactivate(ShipModule::kOnlineEffect);
        } else if (StoredOnline(item)) {
            ShipModule module(actor, ship, self, RefPtr<InventoryItem>());
            module.Deactivate(ShipModule::kOnlineEffect);
        }
        UnloadCharges(ship, item, toLocation, toFlag);
    }
}

// Whatever enters a slot comes in offline (a charge as it is).
void Enter(InventoryItem& item, uint32_t location)
{
    ItemFactory& factory = item.factory();
    RefPtr<Ship> ship = ShipAt(factory, location);
    if (!ship)
        return;
    MarkTableChanged(factory, ship);
    if (item.categoryID() != kCategoryCharge && StoredOnline(item)) {
        KeepOnRollback(RefPtr<InventoryItem>(&item), {kAttrIsOnline});
        item.SetOnline(false);
    }
}

void OnSlotChange(InventoryItem& item, uint32_t location, uint32_t flag)
{
    Leave(item, location, flag);
    if (IsFittingSlotFlag(flag))
        Enter(item, location);
}

}  // namespace

void LeaveFittingSlot(InventoryItem& item) { Leave(item, 0, 0); }

void RegisterFittingHooks(ItemClassHooks& classes) { classes.changeSlot = &OnSlotChange; }
