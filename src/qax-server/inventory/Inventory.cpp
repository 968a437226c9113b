/*
 * Keeps the contents of an item that holds other items as a map from item id to item. LoadContents
 * fills the map from the database once, AddItem and RemoveItem keep it in step afterwards, and the
 * listing, search, stacking and volume methods read the map alone, so contents must be loaded
 * before their answers mean anything. InventoryEx adds capacity on top and turns down items that
 * do not fit. The map holds references, so an item stays alive while it is listed here.
 */
#include "qax-server/inventory/Inventory.h"

#include <algorithm>

#include "common/log/LogNew.h"
#include "qax-common/python/classes/PyDatabase.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/core/Client.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/inventory/ItemFlags.h"

Inventory::Inventory() : mContentsLoaded(false) {}

Inventory::~Inventory() {}

// Returns the Inventory side of an item, or null for an empty pointer, so a lookup result can be
// passed in directly. The category decides first, and any category not settled there goes on to
// the group switch. A listed category or group is not enough by itself: dynamic_cast still gives
// null when the object's class does not derive from Inventory.
Inventory* Inventory::Cast(RefPtr<InventoryItem> item)
{
    if (!item)
        return nullptr;
    // Each item class that holds items derives from Inventory as well.
    switch (item->categoryID()) {
        case 6:   // ships
        case 23:  // structures
            return dynamic_cast<Inventory*>(item.get());
        case 12:
        case 13:
        case 15:
        case 19:
        case 21:
            break;
        default:
            if (item->categoryID() <= 25)
                sLog.Warning("Inventory", "unhandled item categoryID used on cast");
            break;
    }
    switch (item->groupID()) {
        case 1:    // characters
        case 5:    // solar systems
        case 15:   // stations
        case 12:   // cargo containers
        case 186:
        case 306:
        case 340:
        case 448:
        case 649:
            return dynamic_cast<Inventory*>(item.get());
        default:
            sLog.Error("Inventory::Cast()", "Item cast not supported for item typeID = %u, groupID = %u, categoryID = %u",
                       item->typeID(), item->groupID(), item->categoryID());
            return nullptr;
    }
}

// Null means the item is accepted; a non-null result is the error the caller throws. Without
// capacity rules anything is accepted, and InventoryEx has its own version that measures the room.
PyRep* Inventory::ValidateAddItem(uint32_t flag, RefPtr<InventoryItem> item) const { return nullptr; }

void Inventory::AddItem(RefPtr<InventoryItem> item)
{
    // An id already present keeps its entry, so adding an item twice does no harm. Only the map
    // changes here, not the location or flag stored in the item.
    auto res = mContents.emplace(item->itemID(), item);
    if (res.second)
        sLog.Debug("Inventory", "Updated location %u to contain item %u with flag %d.", inventoryID(), item->itemID(),
                   static_cast<int32_t>(item->flag()));
    else
        sLog.Debug("Inventory", "unable to updated location %u to contain item %u with flag %d, because it already happend.",
                   inventoryID(), item->itemID(), static_cast<int32_t>(item->flag()));
}

void Inventory::RemoveItem(uint32_t itemID)
{
    auto it = mContents.find(itemID);
    if (it != mContents.end()) {
        // This drops the map's reference, which may be the last one. Code that goes on using the
        // item needs its own RefPtr, as StackAll and DeleteContents have.
        mContents.erase(it);
        sLog.Debug("Inventory", "Updated location %u to no longer contain item %u.", inventoryID(), itemID);
    } else {
        sLog.Debug("Inventory", "unable to remove %u from %u.", itemID, inventoryID());
    }
}

bool Inventory::GetContentIDs(ItemFactory& factory, std::vector<uint32_t>& into) const
{
    return factory.db().GetItemContents(inventoryID(), into);
}

bool Inventory::LoadContents(ItemFactory& factory)
{
    if (mContentsLoaded)
        return true;
    sLog.Debug("Inventory", "Recursively loading contents of inventory %u", inventoryID());

    std::vector<uint32_t> ids;
    if (!GetContentIDs(factory, ids)) {
        sLog.Error("Inventory", "Failed  to get items of %u", inventoryID());
        return false;
    }
    for (uint32_t id : ids) {
        ItemData data;
        // The plain row is read first so that an item the client may not see is turned away before
        // its object is built.
        if (!factory.db().GetItem(id, data))
            continue;

        // With no client set, all three ids stay 0, and the test for a non-zero character then
        // lets all items through.
        uint32_t characterID = 0, corporationID = 0, locationID = 0;
        const Client* client = factory.GetUsingClient();
        if (client == nullptr) {
            sLog.Error("Inventory::LoadContents()",
                       "Failed to resolve pointer to Client object currently using the ItemFactory.");
        } else {
            characterID = client->GetCharacterID();
            corporationID = client->GetCorporationID();
            locationID = client->GetLocationID();
        }
        // What the client may see: its own and its corporation's items, and everything
        // in the place it is in.
        if (data.ownerID != characterID && characterID != 0 && data.ownerID != corporationID &&
            data.locationID != locationID)
            continue;

        RefPtr<InventoryItem> item = factory.GetItem(id);
        if (!item) {
            sLog.Error("Inventory::LoadContents()", "Failed to load item %u contained in %u. Skipping.", id,
                       inventoryID());
            continue;
        }
        AddItem(item);
    }
    // Set only after the loop, so a failed id query is tried again on the next call. Single items
    // that were skipped do not hold it back.
    mContentsLoaded = true;
    return true;
}

// Loads first, so that items not yet in memory are deleted as well and not just those already in
// the map.
void Inventory::DeleteContents(ItemFactory& factory)
{
    LoadContents(factory);
    // The iterator moves on before Delete, because erasing an entry invalidates the iterator that
    // points to it. The local pointer keeps the item alive until Delete has returned.
    for (auto it = mContents.begin(); it != mContents.end();) {
        // The item leaves this inventory while it is deleted.
        RefPtr<InventoryItem> item = (it++)->second;
        item->Delete();
    }
    mContents.clear();
}

CRowSet* Inventory::List(uint32_t flag, uint32_t ownerID) const
{
    DBRowDescriptor* header = InventoryItem::NewItemRowDescriptor();
    CRowSet* rowset = new CRowSet(&header);
    List(rowset, flag, ownerID);
    return rowset;
}

// Zero switches off a filter: flag 0 with owner 42 gives that owner's items under all flags, and a
// flag with owner 0 gives everyone's items under it.
void Inventory::List(CRowSet* into, uint32_t flag, uint32_t ownerID) const
{
    for (const auto& entry : mContents) {
        const RefPtr<InventoryItem>& item = entry.second;
        if ((flag == 0 || item->flag() == flag) && (ownerID == 0 || item->ownerID() == ownerID))
            item->GetItemRow(into->NewRow());
    }
}

RefPtr<InventoryItem> Inventory::GetByID(uint32_t itemID) const
{
    auto it = mContents.find(itemID);
    return it != mContents.end() ? it->second : RefPtr<InventoryItem>();
}

// Logs an error when nothing is found. Where an empty place is normal, FindFirstByFlag and
// IsEmptyByFlag answer the same question without a log entry.
RefPtr<InventoryItem> Inventory::GetByFlag(uint32_t flag) const
{
    RefPtr<InventoryItem> item;
    if (!FindFirstByFlag(flag, item))
        sLog.Error("Inventory", "unable to find first by flag");
    return item;
}

RefPtr<InventoryItem> Inventory::GetByTypeFlag(uint32_t typeID, uint32_t flag) const
{
    for (const auto& entry : mContents)
        if (entry.second->typeID() == typeID && entry.second->flag() == flag)
            return entry.second;
    return RefPtr<InventoryItem>();
}

// Flag 0 matches only items whose flag is 0 and is no wildcard as it is in List. The output
// pointer stays as it was when nothing is found.
bool Inventory::FindFirstByFlag(uint32_t flag, RefPtr<InventoryItem>& item) const
{
    for (const auto& entry : mContents) {
        if (entry.second && entry.second->flag() == flag) {
            item = entry.second;
            return true;
        }
    }
    return false;
}

bool Inventory::IsEmptyByFlag(uint32_t flag) const
{
    RefPtr<InventoryItem> item;
    return !FindFirstByFlag(flag, item);
}

// Appends without clearing and returns the size of the whole vector, so pass in an empty one if
// the result is to be the number found.
uint32_t Inventory::FindByFlag(uint32_t flag, std::vector<RefPtr<InventoryItem>>& items) const
{
    for (const auto& entry : mContents)
        if (entry.second && entry.second->flag() == flag)
            items.push_back(entry.second);
    return static_cast<uint32_t>(items.size());
}

uint32_t Inventory::FindByFlagRange(uint32_t lowFlag, uint32_t highFlag,
                                    std::vector<RefPtr<InventoryItem>>& items) const
{
    uint32_t count = 0;
    for (const auto& entry : mContents) {
        // Both ends belong to the range: 11 to 13 finds items under 11, 12 and 13.
        if (entry.second->flag() >= lowFlag && entry.second->flag() <= highFlag) {
            items.push_back(entry.second);
            ++count;
        }
    }
    return count;
}

uint32_t Inventory::FindByFlagSet(std::set<uint32_t> flags, std::vector<RefPtr<InventoryItem>>& items) const
{
    uint32_t count = 0;
    for (const auto& entry : mContents) {
        if (flags.count(entry.second->flag()) != 0) {
            items.push_back(entry.second);
            ++count;
        }
    }
    return count;
}

// With stacks of 10, 5 and 3 of one kind under one flag, the first grows to 18 and the other two
// are merged into it. Singletons and held items neither give nor take. One type can need several
// entries, as its stacks may differ in flag or fail StacksWith, hence the multimap.
void Inventory::StackAll(uint32_t flag, uint32_t ownerID)
{
    // The first stack of each kind in each flag takes the later ones of that kind.
    std::multimap<uint32_t, RefPtr<InventoryItem>> firstOfKind;
    for (auto it = mContents.begin(); it != mContents.end();) {
        // A merge removes the merged item from the contents.
        RefPtr<InventoryItem> item = (it++)->second;
        if (item->singleton() || item->IsHeld() || (flag != 0 && item->flag() != flag) ||
            (ownerID != 0 && item->ownerID() != ownerID))
            continue;
        auto range = firstOfKind.equal_range(item->typeID());
        auto first = std::find_if(range.first, range.second, [&item](const auto& entry) {
            return entry.second->flag() == item->flag() && entry.second->StacksWith(*item);
        });
        if (first == range.second)
            firstOfKind.emplace(item->typeID(), item);
        else
            first->second->Merge(item, 0, true);
    }
}

double Inventory::GetStoredVolume(uint32_t flag) const
{
    double total = 0.0;
    for (const auto& entry : mContents)
        if (entry.second->flag() == flag)
            total += entry.second->Volume();
    return total;
}

// With a capacity of 500, 120 stored under flag 0 and 80 under the cargo flag, 300 is left
// whichever of the two is asked for. Any other flag counts just its own items.
double InventoryEx::GetRemainingCapacity(uint32_t flag) const
{
    // Flags 0 and 5 are one hold (attribute 38): what lies in either takes its room.
    if (flag == kFlagNone || flag == kFlagCargo)
        return GetCapacity(flag) - GetStoredVolume(kFlagNone) - GetStoredVolume(kFlagCargo);
    return GetCapacity(flag) - GetStoredVolume(flag);
}

// Used for the refusal text alone. Flags without a name of their own, 0 included, are reported as
// the cargo bay.
const char* InventoryEx::HoldName(uint32_t flag)
{
    switch (flag) {
    case kFlagDroneBay: return "Drone bay";
    case kFlagShipMaintenanceBay: return "Ship maintenance bay";
    case kFlagHangar: return "Corporate hangar";
    default: return "Cargo bay";
    }
}

PyRep* InventoryEx::ValidateAddItem(uint32_t flag, RefPtr<InventoryItem> item) const
{
    // Within the one hold it already lies in it takes no more room. A little slack for the
    // sums of reals: a stack that exactly fills the hold fits.
    const bool cargo = flag == kFlagNone || flag == kFlagCargo;
    const bool sameHold = item->flag() == flag || (cargo && (item->flag() == kFlagNone || item->flag() == kFlagCargo));
    // Both halves are needed: the same flag in another inventory, or another hold of this one,
    // means new room is taken and has to be measured.
    if (item->locationID() == inventoryID() && sameHold)
        return nullptr;
    if (item->Volume() <= GetRemainingCapacity(flag) + kVolumeSlack)
        return nullptr;
    return MakeCustomError("%s is too large to fit in remaining %s capacity.", item->itemName().c_str(),
                           HoldName(flag));
}
