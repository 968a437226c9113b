/*
 * Moves type data, items, item attributes and blueprints between the database and plain record
 * structs. Single-row reads go through _QueryRow and then copy the columns by position, so a
 * SELECT list and the row indexes under it must change together. GetItem picks its source table
 * from the range the id falls in, while the writes go to entity, entity_attributes and
 * invBlueprints. Type attributes are copied from the set GetTypeAttributeSet returns, with no
 * query here. Failures come back as false, except in NewItem, which returns 0.
 */
#include "qax-server/inventory/InventoryDB.h"

#include <cstdio>
#include <string>

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/utils/StrUtils.h"
#include "qax-server/inventory/CharacterRecords.h"
#include "qax-server/inventory/DgmTypeAttrMgr.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemClassRecords.h"
#include "qax-server/inventory/ItemType.h"

// Fetches the one row that belongs to a key. The key is handed on twice, first for the failure and
// not-found texts and then as the argument for the placeholder in the query, so a query given here
// takes exactly one %u. Both res and row belong to the caller, which keeps the result set alive
// while the columns are read.
bool InventoryDB::_QueryRow(DBResultSet& res, DBRowView& row, uint32_t key, const char* failure,
                            const char* notFound, const char* query)
{
    return DBcore::get()->RunQueryRowOrLog(res, row, key, failure, notFound, query, key);
}

/************************************************************************/
/* Types                                                                */
/************************************************************************/
bool InventoryDB::GetCategory(uint32_t categoryID, CategoryData& into)
{
    DBResultSet res;
    DBRowView row;
    // The fields are assigned only after this test, so a failed query or a missing row leaves into
    // as the caller passed it. The other single-row reads in this file follow the same order.
    if (!_QueryRow(res, row, categoryID, "Error in query: %s.", "Category %u not found.",
                   "SELECT categoryName, description, published FROM invCategories"
                   " WHERE categoryID = %u"))
        return false;
    into.name = row.GetString(0);
    into.description = row.GetString(1);
    // Flags are stored as integers, and any nonzero value reads as true.
    into.published = row.GetInt(2) != 0;
    return true;
}

// Copies ten columns in the order of the SELECT list, from categoryID at index 0 to published at
// index 9. A column added in the middle of the list would shift the index of each one after it, so
// a new column is easiest to add at the end.
bool InventoryDB::GetGroup(uint32_t groupID, GroupData& into)
{
    DBResultSet res;
    DBRowView row;
    if (!_QueryRow(res, row, groupID, "Failed to query group %u: %s.", "Group %u not found.",
                   "SELECT categoryID, groupName, description, useBasePrice, allowManufacture,"
                   " allowRecycler, anchored, anchorable, fittableNonSingleton, published"
                   " FROM invGroups WHERE groupID = %u"))
        return false;
    into.categoryID = row.GetUInt(0);
    into.name = row.GetString(1);
    into.description = row.GetString(2);
    into.useBasePrice = row.GetInt(3) != 0;
    into.allowManufacture = row.GetInt(4) != 0;
    into.allowRecycler = row.GetInt(5) != 0;
    into.anchored = row.GetInt(6) != 0;
    into.anchorable = row.GetInt(7) != 0;
    into.fittableNonSingleton = row.GetInt(8) != 0;
    into.published = row.GetInt(9) != 0;
    return true;
}

// Reads the type's own row and nothing above it. The groupID found here is the key for GetGroup,
// whose categoryID is in turn the key for GetCategory; the caller makes those further reads
// itself.
bool InventoryDB::GetType(uint32_t typeID, TypeData& into)
{
    DBResultSet res;
    DBRowView row;
    if (!_QueryRow(res, row, typeID, "Failed to query type %u: %s.", "Type %u not found.",
                   "SELECT groupID, typeName, description, radius, mass, volume, capacity,"
                   " portionSize, raceID, basePrice, published, marketGroupID, chanceOfDuplicating"
                   " FROM invTypes WHERE typeID = %u"))
        return false;
    into.groupID = row.GetUInt(0);
    into.name = row.GetString(1);
    into.description = row.GetString(2);
    // The physical values and the price are read as doubles, while portionSize and the ids around
    // them are read as unsigned integers. The getter has to suit the field, since the row is
    // addressed by index alone and nothing here checks the column's name.
    into.radius = row.GetDouble(3);
    into.mass = row.GetDouble(4);
    into.volume = row.GetDouble(5);
    into.capacity = row.GetDouble(6);
    into.portionSize = row.GetUInt(7);
    into.raceID = row.GetUInt(8);
    into.basePrice = row.GetDouble(9);
    into.published = row.GetInt(10) != 0;
    into.marketGroupID = row.GetUInt(11);
    into.chanceOfDuplicating = row.GetDouble(12);
    return true;
}

// Reads the static data of a blueprint type. The state of a single blueprint, such as its levels
// and remaining runs, is kept in invBlueprints and goes through GetBlueprint and its companions
// below.
bool InventoryDB::GetBlueprintType(uint32_t blueprintTypeID, BlueprintTypeData& into)
{
    DBResultSet res;
    DBRowView row;
    if (!_QueryRow(res, row, blueprintTypeID, "Error in query: %s.", "Blueprint type %u not found.",
                   "SELECT parentBlueprintTypeID, productTypeID, productionTime, techLevel,"
                   " researchProductivityTime, researchMaterialTime, researchCopyTime,"
                   " researchTechTime, productivityModifier, materialModifier, wasteFactor / 100,"
                   " chanceOfReverseEngineering, maxProductionLimit"
                   " FROM invBlueprintTypes WHERE blueprintTypeID = %u"))
        return false;
    into.parentBlueprintTypeID = row.GetUInt(0);
    into.productTypeID = row.GetUInt(1);
    into.productionTime = row.GetUInt(2);
    into.techLevel = row.GetUInt(3);
    into.researchProductivityTime = row.GetUInt(4);
    into.researchMaterialTime = row.GetUInt(5);
    into.researchCopyTime = row.GetUInt(6);
    into.researchTechTime = row.GetUInt(7);
    into.productivityModifier = row.GetUInt(8);
    into.materialModifier = row.GetUInt(9);
    // The query has already divided the stored percentage by 100, so a stored 10 arrives as 0.1.
    // Code that uses this field must not divide again, and code that writes the table would have
    // to multiply by 100 first.
    into.wasteFactor = row.GetDouble(10);
    into.chanceOfReverseEngineering = row.GetDouble(11);
    into.maxProductionLimit = row.GetUInt(12);
    return true;
}

// Fills the record from chrBloodlines, keyed by the bloodline and not by the character type.
// Callers that hold a character type go through GetCharacterType, which looks up the bloodline
// first.
bool InventoryDB::GetBloodline(uint32_t bloodlineID, CharacterTypeData& into)
{
    DBResultSet res;
    DBRowView row;
    if (!_QueryRow(res, row, bloodlineID, "Failed to query bloodline %u: %s.", "No data found for bloodline %u.",
                   "SELECT bloodlineName, raceID, description, maleDescription, femaleDescription,"
                   " shipTypeID, corporationID, perception, willpower, charisma, memory,"
                   " intelligence, shortDescription, shortMaleDescription, shortFemaleDescription"
                   " FROM chrBloodlines WHERE bloodlineID = %u"))
        return false;
    into.bloodlineName = row.GetString(0);
    into.raceID = row.GetUInt(1);
    into.description = row.GetString(2);
    into.maleDescription = row.GetString(3);
    into.femaleDescription = row.GetString(4);
    into.shipTypeID = row.GetUInt(5);
    into.corporationID = row.GetUInt(6);
    // The five starting attributes are narrowed to eight bits, so only 0 to 255 survive unchanged;
    // a stored 256 would become 0.
    into.perception = static_cast<uint8_t>(row.GetUInt(7));
    into.willpower = static_cast<uint8_t>(row.GetUInt(8));
    into.charisma = static_cast<uint8_t>(row.GetUInt(9));
    into.memory = static_cast<uint8_t>(row.GetUInt(10));
    into.intelligence = static_cast<uint8_t>(row.GetUInt(11));
    into.shortDescription = row.GetString(12);
    into.shortMaleDescription = row.GetString(13);
    into.shortFemaleDescription = row.GetString(14);
    return true;
}

// Maps a bloodline to its character type through the bloodlineTypes table.
// GetBloodlineByCharacterType reads the same table in the other direction. The output is written
// only on success.
bool InventoryDB::GetCharacterTypeByBloodline(uint32_t bloodlineID, uint32_t& characterTypeID)
{
    DBResultSet res;
    DBRowView row;
    if (!_QueryRow(res, row, bloodlineID, "Failed to query bloodline %u: %s.", "No data for bloodline %u.",
                   "SELECT typeID FROM bloodlineTypes WHERE bloodlineID = %u"))
        return false;
    characterTypeID = row.GetUInt(0);
    return true;
}

// Chains two lookups: the type id from bloodlineTypes, then the record from chrBloodlines. If the
// first succeeds and the second fails, the result is false although characterTypeID has already
// been set, so the outputs count only when the result is true.
bool InventoryDB::GetCharacterTypeByBloodline(uint32_t bloodlineID, uint32_t& characterTypeID,
                                              CharacterTypeData& into)
{
    if (!GetCharacterTypeByBloodline(bloodlineID, characterTypeID))
        return false;
    return GetBloodline(bloodlineID, into);
}

// Inverse of GetCharacterTypeByBloodline. One row is read, so a character type is expected to
// belong to a single bloodline.
bool InventoryDB::GetBloodlineByCharacterType(uint32_t characterTypeID, uint32_t& bloodlineID)
{
    DBResultSet res;
    DBRowView row;
    if (!_QueryRow(res, row, characterTypeID, "Failed to query character type %u: %s.", "No data for character type %u.",
                   "SELECT bloodlineID FROM bloodlineTypes WHERE typeID = %u"))
        return false;
    bloodlineID = row.GetUInt(0);
    return true;
}

// Resolves the bloodline first because chrBloodlines has no lookup by type here. As in the
// combined overload above, bloodlineID may already be set when the second step fails and false
// comes back.
bool InventoryDB::GetCharacterType(uint32_t characterTypeID, uint32_t& bloodlineID, CharacterTypeData& into)
{
    if (!GetBloodlineByCharacterType(characterTypeID, bloodlineID))
        return false;
    return GetBloodline(bloodlineID, into);
}

// Reads only what shipTypes adds to a ship. Its name, mass, capacity and other general values are
// in invTypes and come from GetType with the same id.
bool InventoryDB::GetShipType(uint32_t shipTypeID, ShipTypeData& into)
{
    DBResultSet res;
    DBRowView row;
    if (!_QueryRow(res, row, shipTypeID, "Failed to query ship type %u: %s.", "Ship type %u not found.",
                   "SELECT weaponTypeID, miningTypeID, skillTypeID FROM shipTypes"
                   " WHERE shipTypeID = %u"))
        return false;
    into.weaponTypeID = row.GetUInt(0);
    into.miningTypeID = row.GetUInt(1);
    into.skillTypeID = row.GetUInt(2);
    return true;
}

// Reads the columns that staStationTypes adds to a type. Values of one particular station are in
// staStations and come from GetStation.
bool InventoryDB::GetStationType(uint32_t stationTypeID, StationTypeData& into)
{
    DBResultSet res;
    DBRowView row;
    if (!_QueryRow(res, row, stationTypeID, "Failed to query station type %u: %s.", "Station type %u not found.",
                   "SELECT 0 AS dockingBayGraphicID, 0 AS hangarGraphicID,"
                   " dockEntryX, dockEntryY, dockEntryZ,"
                   " dockOrientationX, dockOrientationY, dockOrientationZ,"
                   " operationID, officeSlots, reprocessingEfficiency, conquerable"
                   " FROM staStationTypes WHERE stationTypeID = %u"))
        return false;
    // Both graphic ids are literal zeros in the query, so these two fields are 0 for each station
    // type. The literals keep their places in the list, which is why the real columns start at
    // index 2.
    into.dockingBayGraphicID = row.GetUInt(0);
    into.hangarGraphicID = row.GetUInt(1);
    // Three neighbouring columns make up each vector: indexes 2 to 4 are the entry point and 5 to
    // 7 the orientation. The order x, y, z in the query decides which component each one fills.
    into.dockEntry = GPoint(row.GetDouble(2), row.GetDouble(3), row.GetDouble(4));
    into.dockOrientation = VkVec3(row.GetDouble(5), row.GetDouble(6), row.GetDouble(7));
    into.operationID = row.GetUInt(8);
    into.officeSlots = row.GetUInt(9);
    into.reprocessingEfficiency = row.GetDouble(10);
    into.conquerable = row.GetInt(11) != 0;
    return true;
}

/************************************************************************/
/* Items                                                                */
/************************************************************************/
bool InventoryDB::GetItem(uint32_t itemID, ItemData& into)
{
    // Every source yields: name, typeID, ownerID, locationID, flag, contraband, singleton,
    // quantity, x, y, z, customInfo.
    DBResultSet res;
    // Set by whichever branch runs, so that one block after the chain can handle a failed query
    // for all of the sources.
    bool ok;
    const char* kind;  // of the failure text
    // The id alone decides the table. For example, 30000142 lies between 30000000 and 39999999 and
    // is looked up in mapSolarSystems. Ids below 10000000 or from 64000000 upward match none of
    // the ranges and are looked up in entity. The ranges do not overlap, so the order of the tests
    // does not affect the result.
    if (itemID >= 10000000 && itemID <= 19999999) {
        kind = "region";
        // Map tables lack most item columns, so literals fill the gaps: type 3, location 1, flag
        // 0, not contraband, singleton, quantity 1 and an empty customInfo. The literals must stay
        // in the common column order, since one block at the end reads the result whatever its
        // source.
        ok = DBcore::get()->RunQuery(res,
                                     "SELECT regionName, 3, factionID, 1, 0, 0, 1, 1, x, y, z, ''"
                                     " FROM mapRegions WHERE regionID = %u",
                                     itemID);
    } else if (itemID >= 20000000 && itemID <= 29999999) {
        kind = "contellation";
        // A constellation is located in its region, and in the next branch a solar system is
        // located in its constellation. Following locationID upward from a system therefore passes
        // through both before it reaches the region, whose own location is 1.
        ok = DBcore::get()->RunQuery(res,
                                     "SELECT constellationName, 4, factionID, regionID, 0, 0, 1, 1, x, y, z, ''"
                                     " FROM mapConstellations WHERE constellationID = %u",
                                     itemID);
    } else if (itemID >= 30000000 && itemID <= 39999999) {
        kind = "solar system";
        ok = DBcore::get()->RunQuery(res,
                                     "SELECT solarSystemName, 5, factionID, constellationID, 0, 0, 1, 1, x, y, z, ''"
                                     " FROM mapSolarSystems WHERE solarSystemID = %u",
                                     itemID);
    } else if (itemID >= 40000000 && itemID <= 49999999) {
        kind = "universe celestial";
        // Celestial rows get the fixed owner 1, while typeID and name come from the table, as
        // objects of several types share this range.
        ok = DBcore::get()->RunQuery(res,
                                     "SELECT itemName, typeID, 1, solarSystemID, 0, 0, 1, 1, x, y, z, ''"
                                     " FROM mapDenormalize WHERE itemID = %u",
                                     itemID);
    } else if (itemID >= 50000000 && itemID <= 59999999) {
        kind = "stargate";
        // A stargate takes its owner from the faction of its solar system, which needs the join.
        // LEFT JOIN keeps the gate's row even when no system matches; the owner is then NULL and
        // becomes 1 further down.
        ok = DBcore::get()->RunQuery(res,
                                     "SELECT d.itemName, d.typeID, s.factionID, d.solarSystemID, 0, 0, 1, 1,"
                                     " d.x, d.y, d.z, ''"
                                     " FROM mapDenormalize AS d"
                                     " LEFT JOIN mapSolarSystems AS s ON s.solarSystemID = d.solarSystemID"
                                     " WHERE d.itemID = %u",
                                     itemID);
    } else if (itemID >= 60000000 && itemID <= 63999999) {
        kind = "station";
        // The owner of a station is its corporation, not a faction, and its type comes from
        // stationTypeID.
        ok = DBcore::get()->RunQuery(res,
                                     "SELECT stationName, stationTypeID, corporationID, solarSystemID,"
                                     " 0, 0, 1, 1, x, y, z, ''"
                                     " FROM staStations WHERE stationID = %u",
                                     itemID);
    } else {
        kind = "item";
        // The one source that holds all twelve columns itself. NewItem and SaveItem write the same
        // columns to this table, so a column added to the item record has to be added there, here
        // and to each literal list above.
        ok = DBcore::get()->RunQuery(res,
                                     "SELECT itemName, typeID, ownerID, locationID, flag, contraband, singleton,"
                                     " quantity, x, y, z, customInfo"
                                     " FROM entity WHERE itemID = %u",
                                     itemID);
    }
    // A failed query and an id without a row both end in false, but they are logged with different
    // texts.
    if (!ok) {
        QLOG_FN(SERVICE__ERROR, "Error in query for %s %u: %s", kind, itemID, res.error.c_str());
        return false;
    }
    DBRowView row;
    if (!res.GetRow(row)) {
        QLOG_FN(SERVICE__ERROR, "Item %u not found.", itemID);
        return false;
    }
    into.itemName = row.GetString(0);
    into.typeID = row.GetUInt(1);
    // NULL owners and locations are replaced by 1, the same value the literal columns use. A
    // region without a faction, for instance, is loaded with ownerID 1.
    into.ownerID = row.IsNull(2) ? 1 : row.GetUInt(2);
    into.locationID = row.IsNull(3) ? 1 : row.GetUInt(3);
    into.flag = row.GetUInt(4);
    into.contraband = row.GetInt(5) != 0;
    into.singleton = row.GetInt(6) != 0;
    into.quantity = row.GetInt(7);
    into.position = GPoint(row.GetDouble(8), row.GetDouble(9), row.GetDouble(10));
    into.customInfo = row.GetString(11);
    return true;
}

// Inserts a row in entity and returns the id the database gave it. Zero means that the insert
// failed, so callers must test for it before they use the id. The row carries only the item
// columns; attributes and blueprint data are stored by their own methods under the returned id.
uint32_t InventoryDB::NewItem(const ItemData& data)
{
    // Both texts are placed between quotes in the statement. A quote inside a name such as O'Neil
    // would end the literal early if it were not escaped first.
    const std::string name = DBcore::get()->Escape(data.itemName);
    const std::string customInfo = DBcore::get()->Escape(data.customInfo);
    DBErrorInfo err;
    uint32_t itemID = 0;
    if (!DBcore::get()->RunStatementInsertID(
            err, itemID,
            "INSERT INTO entity ("
            "   itemName, typeID, ownerID, locationID, flag,"
            "   contraband, singleton, quantity, x, y, z,"
            "   customInfo"
            " ) VALUES('%s', %u, %u, %u, %u,"
            "   %u, %u, %u, %f, %f, %f,"
            "   '%s' )",
            name.c_str(), data.typeID, data.ownerID, data.locationID, data.flag, data.contraband ? 1u : 0u,
            data.singleton ? 1u : 0u, static_cast<uint32_t>(data.quantity), data.position.x, data.position.y,
            data.position.z, customInfo.c_str())) {
        QLOG_FN(SERVICE__ERROR, "Failed to insert new entity: %s", err.c_str());
        return 0;
    }
    return itemID;
}

// Overwrites all item columns with those in data, so the caller must pass a complete record and
// not just the changed fields. The statement is handed to QueueStatement, so inside a transaction
// a true result does not yet mean that the row has been updated.
bool InventoryDB::SaveItem(uint32_t itemID, const ItemData& data)
{
    // Map objects are read from the map and station tables, and no method here writes those
    // tables. The test comes before any SQL is built, so a refused item reaches neither the queue
    // nor the database.
    if (IsStaticMapItem(itemID)) {
        QLOG(DATABASE__ERROR, "Refusing to modify static map object %u.", itemID);
        return false;
    }
    const std::string name = DBcore::get()->Escape(data.itemName);
    const std::string customInfo = DBcore::get()->Escape(data.customInfo);
    DBErrorInfo err;
    // Inside a transaction it goes with the next round trip.
    if (!DBcore::get()->QueueStatement(
            err,
            "UPDATE entity SET itemName = '%s', typeID = %u, ownerID = %u, locationID = %u, flag = %u,"
            " contraband = %u, singleton = %u, quantity = %u, x = %f, y = %f, z = %f, customInfo = '%s'"
            " WHERE itemID = %u",
            name.c_str(), data.typeID, data.ownerID, data.locationID, data.flag, data.contraband ? 1u : 0u,
            data.singleton ? 1u : 0u, static_cast<uint32_t>(data.quantity), data.position.x, data.position.y,
            data.position.z, customInfo.c_str(), itemID)) {
        QLOG(DATABASE__ERROR, "Error in query: %s.", err.c_str());
        return false;
    }
    return true;
}

// Removes the entity row and nothing else. Rows in entity_attributes and invBlueprints are removed
// by EraseAttributes and DeleteBlueprint, and items located inside this one are not looked at.
bool InventoryDB::DeleteItem(uint32_t itemID)
{
    if (IsStaticMapItem(itemID)) {
        QLOG(DATABASE__ERROR, "Refusing to delete static map object %u.", itemID);
        return false;
    }
    DBErrorInfo err;
    // Unlike SaveItem this runs through RunStatement rather than the queue, so an error of the
    // DELETE itself can be reported here.
    if (!DBcore::get()->RunStatement(err, "DELETE FROM entity WHERE itemID=%u", itemID)) {
        QLOG_FN(DATABASE__ERROR, "Failed to delete item %u: %s", itemID, err.c_str());
        return false;
    }
    return true;
}

namespace {
// Adds the first column of the remaining rows to the list. Earlier entries are kept, so a caller
// that wants only the new ids has to pass an empty vector. The result is true even for no rows,
// which lets the callers below return it directly: an empty container is a success.
bool AppendIDs(DBResultSet& res, std::vector<uint32_t>& into)
{
    DBRowView row;
    while (res.GetRow(row))
        into.push_back(row.GetUInt(0));
    return true;
}
}  // namespace

// Narrows a list of ids to those that exist in entity and match the given owner and location. The
// matches arrive in a set, so an id listed twice in the input appears there once.
bool InventoryDB::FilterItems(const std::vector<uint32_t>& ids, uint32_t ownerID, uint32_t locationID,
                              std::set<uint32_t>& into)
{
    // The %s stands for the id list and is still unfilled when the query goes to RunQueryForIDs.
    // Anything appended to this text must not bring in another percent sign.
    std::string query = "SELECT itemID FROM entity WHERE itemID IN (%s)";
    // Zero means no restriction, for the owner as for the location. With ownerID 5 and locationID
    // 0 the query ends in "IN (%s) AND ownerID = 5".
    if (ownerID != 0)
        query += " AND ownerID = " + std::to_string(ownerID);
    if (locationID != 0)
        query += " AND locationID = " + std::to_string(locationID);
    std::string error;
    if (!RunQueryForIDs(query, ids, into, error)) {
        QLOG_FN(SERVICE__ERROR, "Error in query for the items of %u: %s", ownerID, error.c_str());
        return false;
    }
    return true;
}

// Lists the direct contents only: what lies inside a contained item has that item as its location
// and needs a further call. The order of the ids is not defined, as the query does not sort.
bool InventoryDB::GetItemContents(uint32_t locationID, std::vector<uint32_t>& into)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT itemID FROM entity WHERE locationID = %u", locationID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query for item %u: %s", locationID, res.error.c_str());
        return false;
    }
    return AppendIDs(res, into);
}

// As above, but limited to one flag. A zero flag is matched literally here; it does not mean any
// flag, in contrast to the zero owner and location in FilterItems.
bool InventoryDB::GetItemContents(uint32_t locationID, int32_t flag, std::vector<uint32_t>& into)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT itemID FROM entity WHERE locationID = %u AND flag = %d", locationID,
                                 flag)) {
        QLOG_FN(SERVICE__ERROR, "Error in query for item %u: %s", locationID, res.error.c_str());
        return false;
    }
    return AppendIDs(res, into);
}

// Adds the owner to the test, for places where several owners keep items under the same location
// and flag. All three values must match, and again zero is an ordinary value and not a wildcard.
bool InventoryDB::GetItemContents(uint32_t locationID, int32_t flag, uint32_t ownerID, std::vector<uint32_t>& into)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT itemID FROM entity WHERE locationID = %u AND flag = %d AND ownerID = %u",
                                 locationID, flag, ownerID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query for item %u: %s", locationID, res.error.c_str());
        return false;
    }
    return AppendIDs(res, into);
}

bool InventoryDB::IsWithinItem(uint32_t locationID, uint32_t itemID, bool& within)
{
    DBResultSet res;
    // Walks upward from locationID: the first row is that item, and each further step fetches the
    // item whose id equals the previous row's location. If 30 lies in 20 and 20 in 10, a call with
    // locationID 30 and itemID 10 collects 30, 20 and 10 and counts one match. The depth test ends
    // the walk after kMaxNesting steps, which also stops it when locations form a loop. Only
    // holders that have a row in entity can be found.
    if (!DBcore::get()->RunQuery(res,
                                 "WITH RECURSIVE holders (itemID, locationID, depth) AS ("
                                 " SELECT itemID, locationID, 0 FROM entity WHERE itemID = %u"
                                 " UNION ALL SELECT e.itemID, e.locationID, h.depth + 1 FROM entity e"
                                 " JOIN holders h ON e.itemID = h.locationID WHERE h.depth < %u)"
                                 " SELECT COUNT(*) FROM holders WHERE itemID = %u",
                                 locationID, kMaxNesting, itemID)) {
        QLOG_FN(DATABASE__ERROR, "Error in query for the holders of item %u: %s", locationID, res.error.c_str());
        return false;
    }
    DBRowView row;
    // An item counts as within itself, even if it has no row in entity. This makes the check
    // usable against moving an item into itself. On a failed query within is not written, so the
    // return value has to be tested first.
    within = locationID == itemID || (res.GetRow(row) && row.GetUInt(0) != 0);
    return true;
}

/************************************************************************/
/* Attributes                                                           */
/************************************************************************/
bool InventoryDB::LoadTypeAttributes(uint32_t typeID, TypeAttributeMgr& into)
{
    // A type without a set is valid and simply adds no attributes, hence true and not an error.
    const DgmTypeAttributeSet* set = GetTypeAttributeSet(typeID);
    if (set == nullptr)
        return true;
    // Calls go through the base class reference, so SetInt and SetReal are looked up in
    // AttributeMgr and not among the members of the derived manager. LoadItemAttributes does the
    // same.
    AttributeMgr<int, double>& mgr = into;
    for (const DmgTypeAttribute& attr : set->attributeset) {
        if (attr.number.get_type() == evil_number_int) {
            // Keeps the low 32 bits and reads them as signed, so a stored 4294967295 becomes -1.
            // Values that already fit a signed 32-bit integer stay as they are.
            const int value = static_cast<int32_t>(static_cast<uint32_t>(attr.number.get_int()));
            mgr.SetInt(attr.attributeID, value);
        } else {
            const double value = attr.number.get_float();
            mgr.SetReal(attr.attributeID, value);
        }
    }
    return true;
}

// Loads the values stored for one item, as opposed to those of its type. Each usable row is set in
// the manager, and nothing is cleared first, so attributes without a row keep what the manager
// held. A faulty row is logged and skipped without failing the load.
bool InventoryDB::LoadItemAttributes(uint32_t itemID, ItemAttributeMgr& into)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT attributeID, valueInt, valueFloat FROM entity_attributes WHERE itemID=%u",
                                 itemID)) {
        QLOG(DATABASE__ERROR, "Failed to query item attributes for item %u: %s.", itemID, res.error.c_str());
        return false;
    }
    AttributeMgr<int, double>& mgr = into;
    DBRowView row;
    while (res.GetRow(row)) {
        if (row.IsNull(0)) {
            QLOG(DATABASE__ERROR, "Attribute row for item %u has attributeID NULL. Skipping.", itemID);
            continue;
        }
        const uint32_t attributeID = row.GetUInt(0);
        // A row should hold its value in exactly one of two columns, and the NULL in the other
        // tells the kind. valueFloat is tested first, so it decides: NULL there means an integer,
        // anything else a real.
        if (row.IsNull(2)) {
            if (row.IsNull(1)) {
                QLOG(DATABASE__ERROR, "Attribute %u for item %u has both values NULL. Skipping.", attributeID,
                     itemID);
                continue;
            }
            const int value = row.GetInt(1);
            mgr.SetInt(attributeID, value);
        } else {
            // With both columns filled the row is still used. The message is only a warning, and
            // the real is taken as in the normal case.
            if (!row.IsNull(1))
                QLOG(DATABASE__ERROR, "Attribute %u for item %u has both values non-NULL. Using float.", attributeID,
                     itemID);
            const double value = row.GetDouble(2);
            mgr.SetReal(attributeID, value);
        }
    }
    return true;
}

// Stores an integer and writes NULL to valueFloat, which is what LoadItemAttributes needs to read
// it back as an integer. REPLACE removes a row that clashes on a unique key before it inserts, so
// an attribute that was a real before does not keep its old value.
bool InventoryDB::UpdateAttribute_int(uint32_t itemID, uint32_t attributeID, int32_t value)
{
    DBErrorInfo err;
    if (!DBcore::get()->RunStatement(err,
                                     "REPLACE INTO entity_attributes   (itemID, attributeID, valueInt, valueFloat)"
                                     " VALUES   (%u, %u, %d, NULL)",
                                     itemID, attributeID, value)) {
        QLOG_FN(SERVICE__ERROR, "Failed to store attribute %d for item %u: %s", static_cast<int32_t>(attributeID),
                itemID, err.c_str());
        return false;
    }
    return true;
}

// Counterpart for reals: valueInt becomes NULL and valueFloat holds the number. Seventeen
// significant digits are enough to restore any finite double, so 0.1 is written as
// 0.10000000000000001 and reads back as the same value. The value must be finite, since inf and
// nan are not SQL numbers.
bool InventoryDB::UpdateAttribute_double(uint32_t itemID, uint32_t attributeID, double value)
{
    // Full precision: the stored real reads back unchanged.
    DBErrorInfo err;
    if (!DBcore::get()->RunStatement(err,
                                     "REPLACE INTO entity_attributes   (itemID, attributeID, valueInt, valueFloat)"
                                     " VALUES   (%u, %u, NULL, %.17g)",
                                     itemID, attributeID, value)) {
        QLOG_FN(SERVICE__ERROR, "Failed to store attribute %d for item %u: %s", static_cast<int32_t>(attributeID),
                itemID, err.c_str());
        return false;
    }
    return true;
}

// Removes a single stored value. After that LoadItemAttributes finds no row for it and sets
// nothing for this attribute.
bool InventoryDB::EraseAttribute(uint32_t itemID, uint32_t attributeID)
{
    DBErrorInfo err;
    if (!DBcore::get()->RunStatement(err, "DELETE FROM entity_attributes WHERE itemID=%u AND attributeID=%u", itemID,
                                     attributeID)) {
        QLOG_FN(SERVICE__ERROR, "Failed to erase attribute %d for item %u: %s", static_cast<int32_t>(attributeID),
                itemID, err.c_str());
        return false;
    }
    return true;
}

// Removes the stored values of one item in a single statement. An item without any is no error, as
// a DELETE that matches no row still succeeds.
bool InventoryDB::EraseAttributes(uint32_t itemID)
{
    DBErrorInfo err;
    if (!DBcore::get()->RunStatement(err, "DELETE FROM entity_attributes WHERE itemID=%u", itemID)) {
        QLOG(DATABASE__ERROR, "Failed to erase attributes for item %u: %s", itemID, err.c_str());
        return false;
    }
    return true;
}

/************************************************************************/
/* Blueprints                                                           */
/************************************************************************/
bool InventoryDB::GetBlueprint(uint32_t blueprintID, BlueprintData& into)
{
    DBResultSet res;
    DBRowView row;
    // A blueprint's own state is a row under the same kind of id as an item, kept apart from its
    // type data. The row must have been made by NewBlueprint; without one this logs the id as not
    // found and returns false.
    if (!_QueryRow(res, row, blueprintID, "Error in query: %s.", "Blueprint %u not found.",
                   "SELECT copy, materialLevel, productivityLevel, licensedProductionRunsRemaining"
                   " FROM invBlueprints WHERE blueprintID = %u"))
        return false;
    into.copy = row.GetInt(0) != 0;
    into.materialLevel = row.GetUInt(1);
    into.productivityLevel = row.GetUInt(2);
    // Read as signed, and written with %d by the two methods below, so a negative count keeps its
    // sign through a save and a load.
    into.licensedProductionRunsRemaining = row.GetInt(3);
    return true;
}

// Adds the row under an id chosen by the caller; nothing is generated here. Saving an existing
// blueprint is the work of SaveBlueprint, since a plain INSERT fails on a duplicate of a unique
// key.
bool InventoryDB::NewBlueprint(uint32_t blueprintID, const BlueprintData& data)
{
    DBErrorInfo err;
    if (!DBcore::get()->RunStatement(err,
                                     "INSERT INTO invBlueprints (blueprintID, copy, materialLevel, productivityLevel,"
                                     " licensedProductionRunsRemaining) VALUES (%u, %u, %u, %u, %d)",
                                     blueprintID, data.copy ? 1u : 0u, data.materialLevel, data.productivityLevel,
                                     data.licensedProductionRunsRemaining)) {
        QLOG(DATABASE__ERROR, "Unable to create new blueprint entry for blueprint %u: %s.", blueprintID, err.c_str());
        return false;
    }
    return true;
}

// Overwrites the four state columns together. It is an UPDATE, so it creates no row for an id that
// NewBlueprint has not stored, and such a call is not told apart from a successful one here.
bool InventoryDB::SaveBlueprint(uint32_t blueprintID, const BlueprintData& data)
{
    DBErrorInfo err;
    if (!DBcore::get()->RunStatement(err,
                                     "UPDATE invBlueprints SET copy = %u, materialLevel = %u, productivityLevel = %u,"
                                     " licensedProductionRunsRemaining = %d WHERE blueprintID = %u",
                                     data.copy ? 1u : 0u, data.materialLevel, data.productivityLevel,
                                     data.licensedProductionRunsRemaining, blueprintID)) {
        QLOG(DATABASE__ERROR, "Error in query: %s.", err.c_str());
        return false;
    }
    return true;
}

// Removes only the blueprint state. The item itself stays in entity until DeleteItem is called for
// it.
bool InventoryDB::DeleteBlueprint(uint32_t blueprintID)
{
    DBErrorInfo err;
    if (!DBcore::get()->RunStatement(err, "DELETE FROM invBlueprints WHERE blueprintID=%u", blueprintID)) {
        QLOG_FN(DATABASE__ERROR, "Failed to delete blueprint %u: %s.", blueprintID, err.c_str());
        return false;
    }
    return true;
}
