#ifndef QAX_QAXSERVER_INVENTORY_INVENTORY_H
#define QAX_QAXSERVER_INVENTORY_INVENTORY_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "common/utils/RefPtr.h"

class CRowSet;
class InventoryItem;
class ItemFactory;
class PyRep;

// The contents side of an item that holds items (characters, ships, stations, solar
// systems, structures, containers): a second base next to InventoryItem. The contents
// are loaded once on demand, filtered by what the factory's using client may see, and
// walked in ascending item id.
class Inventory
{
public:
    Inventory();
    virtual ~Inventory();

    // The inventory side of a loaded item, by its category and group; null otherwise.
    static Inventory* Cast(RefPtr<InventoryItem> item);

    virtual uint32_t inventoryID() const = 0;
    // Null when the item may go into the flag; else the refusal the caller answers
    // with (a new UserError tree, owned by the caller). The base accepts all.
    virtual PyRep* ValidateAddItem(uint32_t flag, RefPtr<InventoryItem> item) const;
    // The inventory's own item row (owned by the caller), or None.
    virtual PyRep* GetItem() const = 0;
    virtual void AddItem(RefPtr<InventoryItem> item);
    virtual void RemoveItem(uint32_t itemID);
    // Appends the ids of the items located in the inventory.
    virtual bool GetContentIDs(ItemFactory& factory, std::vector<uint32_t>& into) const;

    bool LoadContents(ItemFactory& factory);
    void DeleteContents(ItemFactory& factory);
    bool ContentsLoaded() const { return mContentsLoaded; }
    // How many items the loaded contents hold.
    size_t ContentsCount() const { return mContents.size(); }

    // Item rows of the contents in flag (0: any) owned by ownerID (0: any).
    CRowSet* List(uint32_t flag, uint32_t ownerID) const;
    void List(CRowSet* into, uint32_t flag, uint32_t ownerID) const;

    RefPtr<InventoryItem> GetByID(uint32_t itemID) const;
    bool ContainsItem(uint32_t itemID) const { return mContents.count(itemID) != 0; }
    RefPtr<InventoryItem> GetByFlag(uint32_t flag) const;
    RefPtr<InventoryItem> GetByTypeFlag(uint32_t typeID, uint32_t flag) const;
    bool FindFirstByFlag(uint32_t flag, RefPtr<InventoryItem>& item) const;
    bool IsEmptyByFlag(uint32_t flag) const;
    // Returns the vector's size afterwards.
    uint32_t FindByFlag(uint32_t flag, std::vector<RefPtr<InventoryItem>>& items) const;
    // Return the number appended.
    uint32_t FindByFlagRange(uint32_t lowFlag, uint32_t highFlag, std::vector<RefPtr<InventoryItem>>& items) const;
    uint32_t FindByFlagSet(std::set<uint32_t> flags, std::vector<RefPtr<InventoryItem>>& items) const;

    // Merges the stacks of each kind (one flag, StacksWith) in flag (0: any) owned by ownerID
    // (0: any) into the lowest-id stack of that kind; what a job holds stays apart.
    void StackAll(uint32_t flag, uint32_t ownerID);
    // The room the contents in flag take: each stack's quantity times its unit volume.
    double GetStoredVolume(uint32_t flag) const;

protected:
    bool mContentsLoaded;
    std::map<uint32_t, RefPtr<InventoryItem>> mContents;
};

// An inventory with a capacity per flag and a cargo-space check.
class InventoryEx : public Inventory
{
public:
    // "<item> is too large to fit in remaining <hold> capacity." when the room the item
    // takes exceeds what is left of the flag's capacity.
    PyRep* ValidateAddItem(uint32_t flag, RefPtr<InventoryItem> item) const override;

    // 0 for flags without a hold.
    virtual double GetCapacity(uint32_t flag) const = 0;
    // The capacity less what the hold stores; flags 0 and 5 are one hold.
    double GetRemainingCapacity(uint32_t flag) const;
    // The hold of a flag as the refusals name it ("Cargo bay", "Drone bay", ...).
    static const char* HoldName(uint32_t flag);

    // How far a sum of volumes may pass a capacity and still count as within it, m3.
    static constexpr double kVolumeSlack = 1e-9;
};

#endif
