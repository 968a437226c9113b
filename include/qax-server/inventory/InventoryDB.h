#ifndef QAX_QAXSERVER_INVENTORY_INVENTORYDB_H
#define QAX_QAXSERVER_INVENTORY_INVENTORYDB_H

#include <cstdint>
#include <set>
#include <vector>

#include "common/utils/RefPtr.h"

class BlueprintData;
class DBResultSet;
class DBRowView;
class BlueprintTypeData;
class CategoryData;
class CelestialObjectData;
class CharacterAppearance;
class CharacterData;
class CharacterTypeData;
class CorpMemberInfo;
class GroupData;
class Inventory;
class InventoryItem;
class ItemAttributeMgr;
class ItemData;
class ShipTypeData;
class SolarSystemData;
class StationData;
class StationTypeData;
class TypeAttributeMgr;
class TypeData;

// Database access of the items subsystem: type rows, item rows and attributes,
// blueprints, characters, celestial objects, stations and skill queues. Holds no
// state; failures are logged and reported by a false (or 0) result.
class InventoryDB
{
public:
    // Item ids from 10000000 to 63999999 are static map objects (map and station tables).
    static bool IsStaticMapItem(uint32_t itemID) { return itemID >= 10000000 && itemID <= 63999999; }

    // One element of a character's skill training queue.
    class QueuedSkill
    {
    public:
        uint32_t typeID;
        uint8_t level;
    };

    // Types
    bool GetCategory(uint32_t categoryID, CategoryData& into);
    bool GetGroup(uint32_t groupID, GroupData& into);
    bool GetType(uint32_t typeID, TypeData& into);
    bool GetBlueprintType(uint32_t blueprintTypeID, BlueprintTypeData& into);
    bool GetBloodline(uint32_t bloodlineID, CharacterTypeData& into);
    bool GetCharacterTypeByBloodline(uint32_t bloodlineID, uint32_t& characterTypeID);
    bool GetCharacterTypeByBloodline(uint32_t bloodlineID, uint32_t& characterTypeID, CharacterTypeData& into);
    bool GetBloodlineByCharacterType(uint32_t characterTypeID, uint32_t& bloodlineID);
    bool GetCharacterType(uint32_t characterTypeID, uint32_t& bloodlineID, CharacterTypeData& into);
    bool GetShipType(uint32_t shipTypeID, ShipTypeData& into);
    bool GetStationType(uint32_t stationTypeID, StationTypeData& into);

    // Items
    bool GetItem(uint32_t itemID, ItemData& into);
    uint32_t NewItem(const ItemData& data);
    bool SaveItem(uint32_t itemID, const ItemData& data);
    bool DeleteItem(uint32_t itemID);
    // Append to the vector.
    bool GetItemContents(uint32_t locationID, std::vector<uint32_t>& into);
    bool GetItemContents(uint32_t locationID, int32_t flag, std::vector<uint32_t>& into);
    bool GetItemContents(uint32_t locationID, int32_t flag, uint32_t ownerID, std::vector<uint32_t>& into);
    // Whether locationID is the item itself or lies inside it at any depth (following at
    // most kMaxNesting holders up from locationID). False when the query fails.
    static const uint32_t kMaxNesting = 64;
    bool IsWithinItem(uint32_t locationID, uint32_t itemID, bool& within);
    // Of ids, those that are item rows owned by ownerID and located in locationID (0:
    // any owner, any location): one query per IDListTexts text, none for no ids. False
    // (logged) when a query fails.
    static bool FilterItems(const std::vector<uint32_t>& ids, uint32_t ownerID, uint32_t locationID,
                                 std::set<uint32_t>& into);

    // Attributes
    bool LoadTypeAttributes(uint32_t typeID, TypeAttributeMgr& into);
    bool LoadItemAttributes(uint32_t itemID, ItemAttributeMgr& into);
    bool UpdateAttribute_int(uint32_t itemID, uint32_t attributeID, int32_t value);
    bool UpdateAttribute_double(uint32_t itemID, uint32_t attributeID, double value);
    bool EraseAttribute(uint32_t itemID, uint32_t attributeID);
    bool EraseAttributes(uint32_t itemID);

    // Blueprints
    bool GetBlueprint(uint32_t blueprintID, BlueprintData& into);
    bool NewBlueprint(uint32_t blueprintID, const BlueprintData& data);
    bool SaveBlueprint(uint32_t blueprintID, const BlueprintData& data);
    bool DeleteBlueprint(uint32_t blueprintID);

    // Characters
    bool GetCharacter(uint32_t characterID, CharacterData& into);
    bool GetCharacterAppearance(uint32_t characterID, CharacterAppearance& into);
    bool GetCorpMemberInfo(uint32_t characterID, CorpMemberInfo& into);
    // One transaction: the character row, its employment row and its corporation's member count.
    bool NewCharacter(uint32_t characterID, const CharacterData& data, const CharacterAppearance& appearance,
                      const CorpMemberInfo& corpData);
    bool SaveCharacter(uint32_t characterID, const CharacterData& data);
    // The wallet alone; inside a transaction it goes with the next round trip.
    bool SaveBalance(uint32_t characterID, double balance);
    bool SaveCharacterAppearance(uint32_t characterID, const CharacterAppearance& appearance);
    bool SaveCorpMemberInfo(uint32_t characterID, const CorpMemberInfo& data);
    // One transaction: the character row and every row of the character in the other
    // areas (mail, shares, bookmarks, market, standings, employment, skill queue).
    bool DeleteCharacter(uint32_t characterID);

    // Celestial objects, solar systems and stations
    bool GetCelestialObject(uint32_t celestialID, CelestialObjectData& into);
    bool GetSolarSystem(uint32_t solarSystemID, SolarSystemData& into);
    bool GetStation(uint32_t stationID, StationData& into);

    // Skill queues; the save is one transaction.
    bool GetSkillQueue(uint32_t characterID, std::vector<QueuedSkill>& into);
    bool SaveSkillQueue(uint32_t characterID, const std::vector<QueuedSkill>& queue);

    // Fitting: the module's type, its slot kind (0 rig, 1 low, 2 middle, 3 high) and the
    // first free flag of that kind on a ship (false when none is free: the caller answers
    // "There are no available slots").
    static bool GetItemTypeID(uint32_t itemID, uint32_t& typeID);
    static bool GetModuleSlotKind(uint32_t typeID, uint32_t& slotKind);
    template <class ShipT>
    static bool FindFreeSlot(uint32_t slotKind, RefPtr<ShipT> ship, uint32_t& flag)
    {
        return FindFreeSlot(slotKind, *ship, *ship, flag);
    }
    static bool FindFreeSlot(uint32_t slotKind, const InventoryItem& ship, const Inventory& shipInventory,
                             uint32_t& flag);

private:
    // The first row of a query (a format with one %u: the key). A failure logs its text on
    // DATABASE__ERROR with the database error (after the key when it has a %u), no row the
    // not-found text with the key.
    static bool _QueryRow(DBResultSet& res, DBRowView& row, uint32_t key, const char* failure,
                          const char* notFound, const char* query);
};

#endif
