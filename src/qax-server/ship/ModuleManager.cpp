/*
 * Keeps for one pilot a table of ShipModule objects that mirrors the items in the module and rig
 * slots of the pilot's ship. UpdateModules rebuilds it from the ship's items. Requests first call
 * _Refresh, which rebuilds only when a change was marked, then pass the work to the ShipModule
 * found. Two maps lead from item ID to slot index; a rebuild refills them, so an index or pointer
 * taken before it must not be used after it. The manager owns the ShipModule objects and deletes
 * them in _ClearSlot and _ClearRig.
 */
#include "qax-server/ship/ModuleManager.h"

#include <vector>

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/AttributeIDs.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemCategories.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/inventory/ItemFlags.h"
#include "qax-server/ship/Ship.h"
#include "qax-server/ship/ShipModule.h"

namespace {

const char kLabel[] = "ModuleMgr";

// For the log lines: a slot without a charge shows as "None" with ID 0.
const char* NameOf(const RefPtr<InventoryItem>& item) { return item ? item->itemName().c_str() : "None"; }

uint32_t IdOf(const RefPtr<InventoryItem>& item) { return item ? item->itemID() : 0; }

}  // namespace

// The pilot is used without a null check throughout, so it must be valid for as long as requests
// come in. The table starts empty and unmarked, so _Refresh alone does not fill it: UpdateModules
// has to be called, or a change marked, first.
ModuleManager::ModuleManager(Client* pilot) : mPilot(pilot), mChanged(false)
{
    // _ClearSlot and _ClearRig delete whatever pointer they find, so the slots must be null from
    // the start.
    for (ShipModule*& module : mModules)
        module = nullptr;
    for (ShipModule*& rig : mRigs)
        rig = nullptr;
}

ModuleManager::~ModuleManager() { _DropAll(); }

// The ship flown now, which can differ from mShip until the next UpdateModules.
RefPtr<Ship> ModuleManager::_Ship() const { return mPilot->GetShip(); }

void ModuleManager::_Refresh()
{
    if (mChanged)
        UpdateModules();
}

// With giveBack the module is taken offline first, so that the ship gets back what it had given.
// Without it the object just goes, and the loads on the ship stay as they are.
void ModuleManager::_ClearSlot(uint32_t index, bool giveBack)
{
    ShipModule* module = mModules[index];
    // The slot is emptied before Deactivate runs, so a lookup made meanwhile finds null and not an
    // object about to be deleted.
    mModules[index] = nullptr;
    if (module != nullptr && giveBack && module->IsFittingApplied())
        module->Deactivate(ShipModule::kOnlineEffect);
    delete module;
}

void ModuleManager::_ClearRig(uint32_t index, bool giveBack)
{
    ShipModule* rig = mRigs[index];
    mRigs[index] = nullptr;
    if (rig != nullptr && giveBack)
        rig->Downgrade();
    delete rig;
}

// Nothing is given back here: the destructor and a change of ship drop only the objects, while the
// items keep their online state for the next table built from them.
void ModuleManager::_DropAll()
{
    for (uint32_t i = 0; i < kModuleSlots; ++i)
        _ClearSlot(i, false);
    for (uint32_t j = 0; j < kRigSlots; ++j)
        _ClearRig(j, false);
    mModuleSlotByID.clear();
    mRigSlotByID.clear();
}

/************************************************************************/
/* The tables                                                           */
/************************************************************************/
void ModuleManager::UpdateModules()
{
    // Lowered before the work, so that a _Refresh reached during the rebuild does not start
    // another, and a change marked meanwhile stays marked for the next request.
    mChanged = false;
    RefPtr<Ship> ship = _Ship();
    if (ship != mShip) {
        // The modules of the ship left behind keep their state in their items and that
        // ship's loads.
        _DropAll();
        mShip = ship;
    }
    if (!ship) {
        sLog.Error(kLabel, "%s: No ship to refresh modules for.", mPilot->GetName());
        return;
    }
    sLog.Debug(kLabel, "%s: Refreshing modules for ship %s (%u).", mPilot->GetName(), ship->itemName().c_str(),
               ship->itemID());
    // Only slots that end up with a valid module are entered again, so a slot skipped below cannot
    // be found by item ID.
    mModuleSlotByID.clear();

    for (uint32_t i = 0; i < kModuleSlots; ++i) {
        const uint32_t flag = i + kFirstModuleFlag;
        std::vector<RefPtr<InventoryItem>> items;
        ship->FindByFlag(flag, items);
        if (items.empty()) {
            // The module has left the slot, so its object gives back what is still applied.
            // _ClearSlot checks that first, so a module already taken offline on its way out is
            // not counted twice.
            _ClearSlot(i, true);
            continue;
        }
        RefPtr<InventoryItem> module;
        RefPtr<InventoryItem> charge;
        // A lone item is taken as the module whatever its category, and it can be a charge that
        // found no room in the cargo hold. SwapCharge therefore checks the category itself.
        if (items.size() == 1) {
            module = items[0];
        } else if (items.size() == 2) {
            // The two items can come in either order, so their categories decide which is the
            // module and which the charge. Any other pairing leaves the slot empty in the table.
            const uint32_t first = items[0]->categoryID();
            const uint32_t second = items[1]->categoryID();
            if (first == kCategoryModule) {
                if (second != kCategoryCharge) {
                    sLog.Error(kLabel, "%s: Unexpected item category %d in slot %d (wanted charge)",
                               mPilot->GetName(), static_cast<int>(second), static_cast<int>(flag));
                    _ClearSlot(i, true);
                    continue;
                }
                module = items[0];
                charge = items[1];
            } else if (first == kCategoryCharge) {
                if (second != kCategoryModule) {
                    sLog.Error(kLabel, "%s: Unexpected item category %d in slot %d (wanted module)",
                               mPilot->GetName(), static_cast<int>(second), static_cast<int>(flag));
                    _ClearSlot(i, true);
                    continue;
                }
                module = items[1];
                charge = items[0];
            } else {
                sLog.Error(kLabel, "%s: Unexpected item category %d in slot %d (wanted module or charge)",
                           mPilot->GetName(), static_cast<int>(first), static_cast<int>(flag));
                _ClearSlot(i, true);
                continue;
            }
        } else {
            sLog.Error(kLabel, "%s: More than two items in a module slot (%d). We do not understand this yet!",
                       mPilot->GetName(), static_cast<int>(flag));
            _ClearSlot(i, true);
            continue;
        }

        ShipModule* current = mModules[i];
        // The same item keeps its ShipModule, and with it the state that object holds; only a
        // different charge is passed on.
        if (current != nullptr && current->GetItem().get() == module.get()) {
            // An object that no longer agrees with its item's stored state (a rolled-back
            // change) is made again from the item.
            const bool storedOnline = module->AttributeOrZero(kAttrIsOnline) != EvilNumber(0);
            if (current->IsFittingApplied() == storedOnline) {
                if (current->GetCharge().get() == charge.get()) {
                    sLog.Debug(kLabel, "%s: Item %s (%u) is still in slot %d.", mPilot->GetName(),
                               module->itemName().c_str(), module->itemID(), static_cast<int>(i));
                } else {
                    sLog.Debug(kLabel, "%s: Item %s (%u) is still in slot %d, but has a new charge %s (%u).",
                               mPilot->GetName(), module->itemName().c_str(), module->itemID(),
                               static_cast<int>(i), NameOf(charge), IdOf(charge));
                    current->ChangeCharge(charge);
                }
                mModuleSlotByID[module->itemID()] = static_cast<uint8_t>(i);
                continue;
            }
            // The object's view of the ship is out of date, so it must not give anything back. The
            // slot is null afterwards, which makes the next _ClearSlot do nothing.
            _ClearSlot(i, false);
        }
        _ClearSlot(i, true);
        sLog.Debug(kLabel, "%s: Item %s (%u) is now in slot %d. Using charge %s (%u)", mPilot->GetName(),
                   module->itemName().c_str(), module->itemID(), static_cast<int>(i), NameOf(charge), IdOf(charge));
        mModules[i] = new ShipModule(mPilot, ship, module, charge);
        mModuleSlotByID[module->itemID()] = static_cast<uint8_t>(i);
    }

    mRigSlotByID.clear();
    for (uint32_t j = 0; j < kRigSlots; ++j) {
        RefPtr<InventoryItem> rig;
        if (!ship->FindFirstByFlag(j + kFirstRigFlag, rig)) {
            sLog.Debug(kLabel, "FindSingleByFlag returned no results");
            _ClearRig(j, true);
            continue;
        }
        mRigSlotByID[rig->itemID()] = static_cast<uint8_t>(j);
        // A rig that stayed keeps its object; unlike a module, it is not compared with its stored
        // online state.
        if (mRigs[j] != nullptr && mRigs[j]->GetItem().get() == rig.get())
            continue;
        _ClearRig(j, true);
        mRigs[j] = new ShipModule(mPilot, ship, rig);
        // A rig in its slot is integrated: its calibration and bonuses are on the ship.
        if (!mRigs[j]->IsFittingApplied())
            mRigs[j]->Upgrade();
    }
}

ShipModule* ModuleManager::FindFitted(uint32_t itemID) const
{
    auto module = mModuleSlotByID.find(itemID);
    if (module != mModuleSlotByID.end())
        return mModules[module->second];
    auto rig = mRigSlotByID.find(itemID);
    return rig != mRigSlotByID.end() ? mRigs[rig->second] : nullptr;
}

// Null means an empty slot or a flag outside both ranges. The table keeps ownership, and the
// pointer holds only until the next rebuild.
ShipModule* ModuleManager::GetModuleByFlag(uint32_t flag)
{
    _Refresh();
    // The index is the distance from the first flag of the range: kFirstModuleFlag + 2 is
    // mModules[2].
    if (flag >= kFirstModuleFlag && flag < kFirstModuleFlag + kModuleSlots)
        return mModules[flag - kFirstModuleFlag];
    if (flag >= kFirstRigFlag && flag < kFirstRigFlag + kRigSlots)
        return mRigs[flag - kFirstRigFlag];
    return nullptr;
}

// Finds modules only; for a rig's ID the answer is null.
ShipModule* ModuleManager::GetModule(uint32_t itemID)
{
    _Refresh();
    auto it = mModuleSlotByID.find(itemID);
    return it != mModuleSlotByID.end() ? mModules[it->second] : nullptr;
}

/************************************************************************/
/* Requests                                                             */
/************************************************************************/
int ModuleManager::Activate(uint32_t itemID, const std::string& effectName, uint32_t target, int32_t repeat)
{
    // The refresh comes before the lookup, since a rebuild refills the map and would leave the
    // iterator invalid.
    _Refresh();
    auto it = mModuleSlotByID.find(itemID);
    if (it == mModuleSlotByID.end()) {
        sLog.Error(kLabel, "Activate: %s: failed to find module %u", mPilot->GetName(), itemID);
        return 0;
    }
    ShipModule* module = mModules[it->second];
    if (module == nullptr) {
        sLog.Error(kLabel, "%s: failed to activate module %u", mPilot->GetName(), itemID);
        return 0;
    }
    return module->Activate(effectName, target, repeat);
}

void ModuleManager::Deactivate(uint32_t itemID, const std::string& effectName)
{
    _Refresh();
    auto it = mModuleSlotByID.find(itemID);
    if (it == mModuleSlotByID.end()) {
        sLog.Error(kLabel, "Deactivate: %s: failed to find module %u.", mPilot->GetName(), itemID);
        return;
    }
    ShipModule* module = mModules[it->second];
    if (module == nullptr) {
        sLog.Error(kLabel, "%s: failed to deactivate module %u", mPilot->GetName(), itemID);
        return;
    }
    module->Deactivate(effectName);
}

int ModuleManager::Upgrade(uint32_t rigID)
{
    _Refresh();
    // Rigs have their own map, so a module's ID ends here with 0, as an unknown one does.
    auto it = mRigSlotByID.find(rigID);
    if (it == mRigSlotByID.end()) {
        sLog.Error("ModuleManager", "Upgrade: %s: failed to find rig %u", mPilot->GetName(), rigID);
        return 0;
    }
    ShipModule* rig = mRigs[it->second];
    if (rig == nullptr) {
        sLog.Error(kLabel, "%s: failed to integrate rig %u", mPilot->GetName(), rigID);
        return 0;
    }
    return rig->Upgrade();
}

void ModuleManager::Downgrade(uint32_t rigID)
{
    _Refresh();
    auto it = mRigSlotByID.find(rigID);
    if (it == mRigSlotByID.end()) {
        sLog.Error(kLabel, "Downgrade: %s: failed to find rig %u", mPilot->GetName(), rigID);
        return;
    }
    ShipModule* rig = mRigs[it->second];
    if (rig == nullptr) {
        sLog.Error(kLabel, "%s: failed to remove rig %u", mPilot->GetName(), rigID);
        return;
    }
    rig->Downgrade();
}

// Only modules are processed; rigs get no call here.
void ModuleManager::Process()
{
    _Refresh();
    for (ShipModule* module : mModules)
        if (module != nullptr)
            module->Process();
}

// Puts a charge into a module's slot and moves the charges already there to the cargo hold. False
// means the new charge was not loaded; a mismatch or lack of room is also told to the pilot.
bool ModuleManager::SwapCharge(uint32_t flag, const RefPtr<InventoryItem>& charge)
{
    _Refresh();
    if (!charge || !IsModuleSlotFlag(flag))
        return false;
    ShipModule* module = mModules[flag - kFirstModuleFlag];
    if (module == nullptr || module->GetItem()->categoryID() != kCategoryModule) {
        sLog.Error(kLabel, "%s: No module in flag %u to load charge %u into.", mPilot->GetName(), flag,
                   charge->itemID());
        return false;
    }
    RefPtr<Ship> ship = _Ship();
    if (!ship)
        return false;
    ItemFactory& factory = *mPilot->services().item_factory;
    factory.SetUsingClient(mPilot);
    if (const char* mismatch = Ship::ChargeMismatch(*module->GetItem(), *charge)) {
        mPilot->SendNotifyMsg("%s", mismatch);
        return false;
    }
    // The charges the slot holds (whether or not the module took them: an offline one does
    // not) go to the cargo hold, where the new one leaves room if it comes from there.
    std::vector<RefPtr<InventoryItem>> inSlot, unloaded;
    ship->FindByFlag(flag, inSlot);
    double needed = 0.0;
    for (const RefPtr<InventoryItem>& item : inSlot) {
        // The new charge may already lie in this slot; it is then neither unloaded nor counted.
        if (item->categoryID() == kCategoryCharge && item != charge) {
            unloaded.push_back(item);
            needed += item->Volume();
        }
    }
    // A charge that comes from the same hold frees its own volume. With 10 left, a new charge of 5
    // from the cargo hold and 12 to unload, room is 15 and the swap goes on; from elsewhere it
    // stays 10 and the swap is refused.
    double room = ship->GetRemainingCapacity(kFlagCargo);
    if (charge->locationID() == ship->itemID() && (charge->flag() == kFlagCargo || charge->flag() == kFlagNone))
        room += charge->Volume();
    if (needed > room + InventoryEx::kVolumeSlack) {
        mPilot->SendNotifyMsg("%s is too large to fit in remaining %s capacity.", unloaded.front()->itemName().c_str(),
                              InventoryEx::HoldName(kFlagCargo));
        return false;
    }
    // All of them move, or none.
    DBTransaction transaction;
    bool ok = transaction.Begun();
    for (size_t i = 0; ok && i < unloaded.size(); ++i)
        ok = unloaded[i]->Move(ship->itemID(), kFlagCargo, true);
    // The old charges are out before the new one enters, and a failed step skips all later ones,
    // the commit included.
    if (!ok || !charge->Move(ship->itemID(), flag, true) || !charge->ChangeSingleton(true, true) ||
        !transaction.Commit()) {
        sLog.Error(kLabel, "%s: Could not load charge %u into flag %u.", mPilot->GetName(), charge->itemID(), flag);
        return false;
    }
    // The module hears of the charge only after the commit, so it never holds one whose move was
    // undone.
    module->ChangeCharge(charge);
    return true;
}

/************************************************************************/
/* Bulk operations                                                      */
/************************************************************************/
void ModuleManager::OnlineAll()
{
    _Refresh();
    // Works on a copy, since a rebuild during Activate would change the map under the loop. For
    // the same reason the module is read from the table anew and tested for null.
    const std::map<uint32_t, uint8_t> slots(mModuleSlotByID);
    for (const auto& entry : slots) {
        ShipModule* module = mModules[entry.second];
        if (module != nullptr && module->GetState() == MOD_OFFLINE)
            module->Activate(ShipModule::kOnlineEffect, mPilot->GetAccountID(), 0);
    }
}

void ModuleManager::RepairAll()
{
    _Refresh();
    mPilot->services().item_factory->SetUsingClient(mPilot);
    // Touches the items of the module slots only; rigs and loaded charges stay as they are.
    for (const auto& entry : mModuleSlotByID)
        if (ShipModule* module = mModules[entry.second])
            module->GetItem()->SetAttribute(3, 0.0, true);
}

bool ModuleManager::UnloadModule(uint32_t itemID)
{
    _Refresh();
    mPilot->services().item_factory->SetUsingClient(mPilot);
    auto it = mModuleSlotByID.find(itemID);
    ShipModule* module = it != mModuleSlotByID.end() ? mModules[it->second] : nullptr;
    if (module == nullptr)
        return false;
    // Offline first, while the module is still in its slot, so that the ship gets back what the
    // module took before the item leaves for the station hangar.
    module->Deactivate(ShipModule::kOnlineEffect);
    module->GetItem()->Move(mPilot->GetStationID(), kFlagHangar, true);
    // Only the ID entry goes here. The object stays in mModules until a rebuild finds its slot
    // empty and deletes it.
    mModuleSlotByID.erase(it);
    return true;
}

void ModuleManager::UnloadAll()
{
    _Refresh();
    mPilot->services().item_factory->SetUsingClient(mPilot);
    for (const auto& entry : mModuleSlotByID) {
        ShipModule* module = mModules[entry.second];
        if (module == nullptr)
            continue;
        module->Deactivate(ShipModule::kOnlineEffect);
        // The mass stays: going online never added any.
        module->GetItem()->Move(mPilot->GetStationID(), kFlagHangar, true);
    }
    // Both ship attributes are set to zero outright, whatever the deactivations above left in
    // them. Without a ship there is nothing to reset.
    if (RefPtr<Ship> ship = _Ship()) {
        ship->SetAttribute(49, 0.0, true);
        ship->SetAttribute(15, 0.0, true);
    }
    mModuleSlotByID.clear();
}
