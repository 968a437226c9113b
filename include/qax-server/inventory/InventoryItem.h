#ifndef QAX_QAXSERVER_INVENTORY_INVENTORYITEM_H
#define QAX_QAXSERVER_INVENTORY_INVENTORYITEM_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "common/time/Timer.h"
#include "common/utils/RefPtr.h"
#include "qax-server/inventory/AttributeMap.h"
#include "qax-server/inventory/ItemType.h"
#include "vektal/VkTypes.h"

class DBRowDescriptor;
class Inventory;
class ItemFactory;
class PyObject;
class PyPackedRow;
class PyRep;
class Rsp_CommonGetInfo;
class Rsp_CommonGetInfo_Entry;

// The row of one item (the entity columns).
class ItemData
{
public:
    // Every field.
    ItemData(const std::string& name = "", uint32_t type = 0, uint32_t owner = 0, uint32_t location = 0,
             uint32_t flag_ = 0, bool contraband_ = false, bool singleton_ = false, int32_t quantity_ = 0,
             const GPoint& position_ = GPoint(), const std::string& customInfo_ = "");
    // A stack: no name, not a singleton, at (0, 0, 0).
    ItemData(uint32_t type, uint32_t owner, uint32_t location, uint32_t flag_, int32_t quantity_,
             const std::string& customInfo_ = "", bool contraband_ = false);
    // A singleton of quantity 1.
    ItemData(uint32_t type, uint32_t owner, uint32_t location, uint32_t flag_, const std::string& name,
             const GPoint& position_ = GPoint(), const std::string& customInfo_ = "", bool contraband_ = false);

    std::string itemName;
    uint32_t typeID;
    uint32_t ownerID;
    uint32_t locationID;
    uint32_t flag;
    bool contraband;
    bool singleton;
    int32_t quantity;
    GPoint position;
    std::string customInfo;
};

// Groups of category 2 whose items are cargo containers (12, 186, 340, 448, 649); a spawn
// counts group 306 among them too.
bool IsCargoContainerGroup(uint32_t groupID, bool spawning = false);

// One loaded item: its row and its attribute map. Base of every item class. Every change
// is written to the database at once; with notify the owner's client receives
// "OnItemChange" with the item row and the old values.
class InventoryItem : public RefObject
{
public:
    // Columns of the item row that the client knows an item change by.
    static constexpr int32_t kColumnOwner = 2;
    static constexpr int32_t kColumnLocation = 3;
    static constexpr int32_t kColumnFlag = 4;
    static constexpr int32_t kColumnSingleton = 6;
    static constexpr int32_t kColumnQuantity = 7;

    InventoryItem(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data);
    ~InventoryItem() override;

    // The item as the class its category and group select, or null.
    static RefPtr<InventoryItem> Load(ItemFactory& factory, uint32_t itemID);
    // The same load with the class loader T::_Load (factory, itemID, type, row) -> RefPtr<T>.
    template <class T>
    static RefPtr<T> Load(ItemFactory& factory, uint32_t itemID)
    {
        ItemData data;
        const ItemType* type = nullptr;
        if (!_LoadRow(factory, itemID, data, type))
            return RefPtr<T>();
        RefPtr<T> item = T::_Load(factory, itemID, *type, data);
        if (!item)
            return item;
        if (!static_cast<InventoryItem*>(item.get())->_Load())
            return RefPtr<T>();
        return item;
    }
    // Class loader: the class by category and group (other areas' classes through the
    // factory's class hooks), else a plain item.
    static RefPtr<InventoryItem> _Load(ItemFactory& factory, uint32_t itemID, const ItemType& type,
                                       const ItemData& data);

    // A new item with its initial attributes, as the class its category and group select;
    // an empty name becomes the type's name.
    static RefPtr<InventoryItem> Spawn(ItemFactory& factory, ItemData& data);
    // The row only: the new item id, or 0.
    static uint32_t _Spawn(ItemFactory& factory, ItemData& data);

    // Tells the owner the item went to location 6 and owner 2, deletes its rows and drops
    // it from the factory's cache. False, with the item kept, when that move fails.
    virtual bool Delete();
    // Takes qty units off this stack into a new stack in the same place; null when it
    // cannot (the stack keeps its quantity).
    virtual RefPtr<InventoryItem> Split(int32_t qty, bool notify);
    // Moves qty units (0: all) of another stack of the same type and place into this one;
    // the other is deleted when emptied. All or nothing. Neither side may be a singleton
    // or hold items.
    virtual bool Merge(RefPtr<InventoryItem> toMerge, uint32_t qty, bool notify);
    // Whether other is of this stack's kind, so that the two may become one: the same type
    // (item classes with data of their own add theirs).
    virtual bool StacksWith(const InventoryItem& other) const { return typeID() == other.typeID(); }
    // A job's item waits in flag 36 while the job runs, and a sell order's goods in their
    // station with flag 150 until they are sold: neither is trashed, moved, merged, used,
    // sold or given away meanwhile (but by the job or the order).
    bool IsHeld() const;

    // Longest item name, in characters (the entity column).
    static const size_t kMaxNameLength = 255;

    // Each writes the row; a failed write leaves the item as it was and answers false.
    // A move into the item itself, or into anything inside it, is refused.
    bool Move(uint32_t locationID, uint32_t flag, bool notify);
    bool Move(const Inventory& inventory, uint32_t flag, bool notify);
    bool ChangeOwner(uint32_t ownerID, bool notify);
    bool SetQuantity(uint32_t qty, bool notify);
    bool AlterQuantity(int32_t change, bool notify);
    bool ChangeSingleton(bool singleton, bool notify);
    // Refuses a name longer than kMaxNameLength characters.
    bool Rename(const std::string& name);
    // Null means empty.
    void SetCustomInfo(const char* customInfo);
    void Relocate(const GPoint& position);
    // Attributes, then the row; answers whether the row was written.
    bool SaveItem();

    // Attribute 2, and the online effect's start or stop to the owner's client.
    void SetOnline(bool online);
    void PutOnline() { SetOnline(true); }
    void PutOffline() { SetOnline(false); }

    // The columns of an item row, on a new descriptor.
    static DBRowDescriptor* NewItemRowDescriptor();
    // A new packed row (caller owns), and the fill of an existing row of those columns.
    PyPackedRow* GetItemRow() const;
    void GetItemRow(PyPackedRow* into) const;
    bool Populate(Rsp_CommonGetInfo_Entry& into) const;
    // Fills the item's entry and stores it in the answer under its id; false when it cannot.
    bool AddInfoEntry(Rsp_CommonGetInfo& into) const;
    // New value tree of an item information answer, or null.
    PyObject* ItemGetInfo() const;
    // Sends "OnItemChange" with the changes (column index -> old value, taken over; the map
    // is emptied) to the client of character toID, if connected.
    void SendItemChange(uint32_t toID, std::map<int32_t, PyRep*>& changes) const;

    bool SetAttribute(uint32_t attributeID, int32_t num, bool notify);
    bool SetAttribute(uint32_t attributeID, uint32_t num, bool notify);
    bool SetAttribute(uint32_t attributeID, int64_t num, bool notify);
    bool SetAttribute(uint32_t attributeID, uint64_t num, bool notify);
    bool SetAttribute(uint32_t attributeID, double num, bool notify);
    bool SetAttribute(uint32_t attributeID, const EvilNumber& num, bool notify);
    EvilNumber GetAttribute(uint32_t attributeID) const { return mAttributeMap.GetAttribute(attributeID); }
    bool HasAttribute(uint32_t attributeID) const { return mAttributeMap.HasAttribute(attributeID); }
    // The attribute, or 0 when the item lacks it (without the missing-attribute error line).
    EvilNumber AttributeOrZero(uint32_t attributeID) const
    {
        return HasAttribute(attributeID) ? GetAttribute(attributeID) : EvilNumber(0);
    }
    bool SaveAttributes() { return mAttributeMap.SaveAttributes(); }
    // The room one unit takes: its volume (161), its type's where it has none.
    double UnitVolume() const;
    // The room the whole stack takes.
    double Volume() const { return UnitVolume() * static_cast<double>(mQuantity); }

    bool CheckSaveTimer() { return mSaveTimer.Check(true); }

    // Without touching the database: leaves the loaded inventory of its location and the
    // factory's cache (for an item whose rows a rolled-back transaction took away).
    void _Forget();

    uint32_t itemID() const { return mItemID; }
    const std::string& itemName() const { return mItemName; }
    const ItemType& type() const { return mType; }
    uint32_t typeID() const { return mType.id(); }
    const ItemGroup& group() const { return mType.group(); }
    uint32_t groupID() const { return mType.groupID(); }
    const ItemCategory& category() const { return mType.category(); }
    uint32_t categoryID() const { return mType.categoryID(); }
    uint32_t ownerID() const { return mOwnerID; }
    uint32_t locationID() const { return mLocationID; }
    uint32_t flag() const { return mFlag; }
    bool contraband() const { return mContraband; }
    bool singleton() const { return mSingleton; }
    int32_t quantity() const { return mQuantity; }
    const GPoint& position() const { return mPosition; }
    const std::string& customInfo() const { return mCustomInfo; }
    ItemFactory& factory() const { return mFactory; }
    const AttributeMap& attributes() const { return mAttributeMap; }

protected:
    // The load step after construction: attributes, then the loaded inventory of its
    // location takes it.
    virtual bool _Load();
    // That step, for a new item (ownRows false) without reading attribute rows it has none of.
    bool _Enter(bool ownRows);
    // The item's row and type; false when either is missing.
    static bool _LoadRow(ItemFactory& factory, uint32_t itemID, ItemData& data, const ItemType*& type);

    // The record as it stands.
    ItemData _Data() const;
    // True only when the lookup succeeds and the item holds nothing.
    bool _HoldsNothing() const;
    static void _AddChange(std::map<int32_t, PyRep*>& changes, int32_t column, int32_t oldValue);
    // Inside a transaction: undo runs on the item should it roll back, so that memory
    // follows the database. Outside one nothing is kept.
    void _UndoOnRollback(std::function<void(InventoryItem&)> undo);

    AttributeMap mAttributeMap;
    Timer mSaveTimer;
    ItemFactory& mFactory;
    const uint32_t mItemID;

    std::string mItemName;
    const ItemType& mType;
    uint32_t mOwnerID;
    uint32_t mLocationID;
    uint32_t mFlag;
    bool mContraband;
    bool mSingleton;
    int32_t mQuantity;
    GPoint mPosition;
    std::string mCustomInfo;
};

// Items of category 1 that are not characters (corporations, factions, alliances...);
// base of the character item.
class Owner : public InventoryItem
{
public:
    Owner(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data);

    static RefPtr<Owner> Load(ItemFactory& factory, uint32_t itemID);
    // Refuses character types (characters are created by their own spawn).
    static RefPtr<Owner> Spawn(ItemFactory& factory, ItemData& data);

    // Class loaders: category 1 only; a group-1 type becomes a character.
    static RefPtr<Owner> _Load(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data);
    static RefPtr<Owner> _LoadOwner(ItemFactory& factory, uint32_t itemID, const ItemType& type,
                                    const ItemData& data);
};

#endif
