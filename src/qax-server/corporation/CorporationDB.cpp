/*
 * Runs the SQL behind corporations, their offices, members and applications, and turns the rows
 * into Python objects, maps or plain values. A failed read is logged and reaches the caller as
 * null, false, zero or a fallback value. Founding a corporation and moving a member are chains of
 * separate statements that stop at the first failure; only the office reservation opens a
 * transaction here. Updates read the stored row, hand old and new values to ServiceDB together
 * with a change dictionary and a list of assignments, and then write that list in one UPDATE.
 * Applications travel in an ApplicationInfo whose valid flag decides whether they may be inserted
 * or updated.
 */
#include "qax-server/corporation/CorporationDB.h"

#include <cinttypes>
#include <initializer_list>

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/time/Timer.h"
#include "qax-common/database/QAXDBUtils.h"
#include "qax-common/packets/CorporationMember.h"
#include "qax-common/packets/CorporationNotify.h"
#include "qax-common/packets/CorporationOffice.h"
#include "qax-common/packets/CorporationQuery.h"
#include "qax-common/packets/Rowsets.h"
#include "qax-server/core/ServiceDB.h"
#include "qax-server/inventory/CharacterRecords.h"

namespace {

// None for NULL, else the column as an unsigned 32-bit number.
PyRep* NullableUInt(const DBRowView& row, uint32_t index)
{
    // NULL is tested before the number is read, so that a missing value reaches the client as None
    // and stays distinct from a stored zero.
    if (row.IsNull(index))
        return new PyNone();
    // The cast keeps all 32 bits but changes the sign of large values: 4294967295 goes out as -1.
    return new PyInt(static_cast<int32_t>(row.GetUInt(index)));
}

// The corporation row as the client sees it.
const char* const kCorporationSelect =
    "SELECT corporationID, corporationName, description, tickerName, url, taxRate, minimumJoinStanding,"
    " corporationType, hasPlayerPersonnelManager, sendCharTerminationMessage, creatorID, ceoID, stationID, raceID,"
    " allianceID, shares, memberCount, memberLimit, allowedMemberRaceIDs, graphicID, shape1, shape2, shape3, color1,"
    " color2, color3, typeface, division1, division2, division3, division4, division5, division6, division7,"
    " deleted FROM corporation WHERE corporationID = %u";

// A "util.Rowset" of a query, or null after the error line of the calling function.
#define QAX_ROWSET_QUERY(...)                                             \
    do {                                                                  \
        DBResultSet res;                                                  \
        if (!DBcore::get()->RunQuery(res, __VA_ARGS__)) {                 \
            QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str()); \
            return nullptr;                                               \
        }                                                                 \
        return DBResultToRowset(res);                                     \
    } while (0)

// The map of a two-column query, false after the error line of the calling function.
#define QAX_MAP_QUERY(convert, into, ...)                                 \
    do {                                                                  \
        DBResultSet res;                                                  \
        if (!DBcore::get()->RunQuery(res, __VA_ARGS__)) {                 \
            QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str()); \
            return false;                                                 \
        }                                                                 \
        convert(res, into);                                               \
        return true;                                                      \
    } while (0)

}  // namespace

// Gives a table with named columns and no rows, for answers that must have a rowset's shape
// although there is nothing to list. The columns appear in the order of the header argument.
PyObject* NewEmptyRowset(std::initializer_list<const char*> header)
{
    util_Rowset rowset;
    for (const char* name : header)
        rowset.header.push_back(name);
    rowset.lines = new PyList();
    return rowset.Encode();
}

// Keeps the lower half of a 64-bit mask for fields sent as 32-bit integers. Bits 32 and up are
// dropped, and bit 31 turns the number negative: 0x180000000 becomes 0x80000000, which is sent as
// -2147483648.
PyRep* Low32(uint64_t value) { return new PyInt(static_cast<int32_t>(static_cast<uint32_t>(value))); }

// Prepares an office that is not stored yet. The officeID stays 0 until ReserveOffice has
// committed, and the folder number is worked out from the station, so it needs no lookup.
OfficeInfo::OfficeInfo(uint32_t corporationID_, uint32_t stationID_)
    : officeID(0),
      officeFolderID(stationID_ + CorporationDB::kOfficeFolderOffset),
      typeID(CorporationDB::kOfficeTypeID),
      stationID(stationID_),
      corporationID(corporationID_)
{
}

// Starts an application with the current time and zeros elsewhere. The caller chooses the valid
// flag: InsertApplication and UpdateApplication refuse an object that has it false, so pass true
// only when the remaining fields are going to be filled in.
ApplicationInfo::ApplicationInfo(bool valid_)
    : corporationID(0),
      characterID(0),
      applicationDateTime(GetFileTimeNow()),
      roles(0),
      grantableRoles(0),
      status(0),
      deleted(0),
      lastCorpUpdaterID(0),
      valid(valid_)
{
}

/************************************************************************/
/* Stations and offices                                                 */
/************************************************************************/
PyObject* CorporationDB::ListCorpStations(uint32_t corporationID)
{
    // The macro returns from the method on both of its paths, the rowset on success and null after
    // an error, so a statement placed after it would never run.
    QAX_ROWSET_QUERY("SELECT    stationID, stationTypeID AS typeID FROM staStations WHERE corporationID=%u",
                     corporationID);
}

// Finds the offices by folder number instead of by stationID. The number is the station plus
// kOfficeFolderOffset, the same sum the OfficeInfo constructor makes and ReserveOffice stores, so
// both places have to change together or the offices vanish from this list.
PyObject* CorporationDB::ListStationOffices(uint32_t stationID)
{
    QAX_ROWSET_QUERY("SELECT    corporationID, itemID, officeFolderID FROM crpOffices WHERE officeFolderID=%u",
                     stationID + kOfficeFolderOffset);
}

// Lists the corporations whose own stationID is this station, which is not the same as those
// renting an office there. Closed corporations are not filtered out; the deleted column comes
// along so that the reader can tell them apart.
PyObject* CorporationDB::ListStationCorps(uint32_t stationID)
{
    QAX_ROWSET_QUERY("SELECT    corporationID, corporationName, description, shares, graphicID, memberCount, ceoID,"
                     " stationID, raceID, corporationType, creatorID, hasPlayerPersonnelManager, tickerName,"
                     " sendCharTerminationMessage, shape1, shape2, shape3, color1, color2, color3, typeface,"
                     " memberLimit, allowedMemberRaceIDs, url, taxRate, minimumJoinStanding, division1, division2,"
                     " division3, division4, division5, division6, division7, allianceID, deleted"
                     " FROM corporation WHERE stationID=%u",
                     stationID);
}

// The join matches the creator or the CEO, so one corporation can give two rows: creator 5 and CEO
// 7 give a row each, while one person in both posts gives a single row. A person who heads several
// corporations of the station appears once for each of them. A corporation with no matching name
// still gives a row, with NULLs in it.
PyObject* CorporationDB::ListStationOwners(uint32_t stationID)
{
    QAX_ROWSET_QUERY("SELECT    itemID AS ownerID, itemName AS ownerName, typeID FROM corporation"
                     "   LEFT JOIN qaxNames ON (creatorID=itemID OR ceoID=itemID)WHERE stationID=%u",
                     stationID);
}

// Writes cost only on success, so the caller's variable keeps its value when the station is
// missing or the query fails.
bool CorporationDB::GetOfficeRentalCost(uint32_t stationID, uint32_t& cost)
{
    DBResultSet res;
    DBRowView row;
    if (!DBcore::get()->RunQueryRow(res, row,
                                    " SELECT  officeRentalCost  FROM staStations  WHERE staStations.stationID = %u ",
                                    stationID)) {
        // RunQueryRow also fails when the query ran but found nothing. The error number separates
        // that case from a real database error, and the same test recurs in the other single-row
        // reads.
        if (res.error.GetErrNo() == DBcore::kErrNoRow)
            QLOG_FN(SERVICE__ERROR, "Unable to find station data, stationID: %u", stationID);
        else
            QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return false;
    }
    cost = row.GetUInt(0);
    return true;
}

// A failed lookup is answered with the default price, not with an error. A station whose stored
// cost is 0 is still quoted 0, because the fallback depends on the lookup's result and not on the
// amount.
uint32_t CorporationDB::GetQuoteForRentingAnOffice(uint32_t stationID)
{
    uint32_t cost = 0;
    return GetOfficeRentalCost(stationID, cost) ? cost : kDefaultOfficeRentalCost;
}

// Creates the office as two rows, an item in entity and a record in crpOffices, and returns the
// new item number, or 0 on failure. Since 0 is the failure mark, callers must test for it before
// using the number, for instance in AddOfficeBill.
uint32_t CorporationDB::ReserveOffice(OfficeInfo& info)
{
    // The item and the office record make sense only as a pair, so both inserts are committed
    // together.
    DBTransaction transaction;
    DBErrorInfo err;
    uint32_t itemID = 0;
    // The chain stops at the first step that fails, so the order matters: the entity insert must
    // come first because its generated number is the itemID of the second insert, and the commit
    // is reached only when both have worked. The two rows carry different types, kOfficeItemTypeID
    // for the item and info.typeID for the office record.
    if (!transaction.Begun() ||
        !DBcore::get()->RunStatementInsertID(err, itemID,
                                             " INSERT INTO entity ( itemName, typeID, ownerID, locationID, flag,"
                                             " contraband, singleton,  quantity, x, y, z, customInfo  ) VALUES"
                                             " ( 'office', %u, %u, %u, 0, 0, 1, 1, 0, 0, 0, ''  ); ",
                                             kOfficeItemTypeID, info.corporationID, info.stationID) ||
        !DBcore::get()->RunStatement(err,
                                     " INSERT INTO crpOffices  (corporationID, stationID, itemID, typeID,"
                                     " officeFolderID)  VALUES  (%u, %u, %u, %u, %u) ",
                                     info.corporationID, info.stationID, itemID, info.typeID, info.officeFolderID) ||
        !transaction.Commit()) {
        QLOG_FN(SERVICE__ERROR, "Error in query at ReserveOffice: %s", err.c_str());
        return 0;
    }
    // The number is handed over only after the commit, so a failed reservation leaves the caller's
    // OfficeInfo as it was.
    info.officeID = itemID;
    return itemID;
}

// The return value tells whether the query worked, and has carries the answer. On failure has is
// not written, so a caller must check the result before reading it.
bool CorporationDB::HasOffice(uint32_t corporationID, uint32_t stationID, bool& has)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT itemID FROM crpOffices WHERE corporationID = %u AND stationID = %u",
                                 corporationID, stationID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return false;
    }
    DBRowView row;
    // Fetching one row is enough, as the question is only whether there is one.
    has = res.GetRow(row);
    return true;
}

// Records the lease of an office as a bill that is already settled: paid is 1, interest is 0 and
// the due time is the present moment. It only writes the record and moves no money. The bill
// refers to the office by officeID, so ReserveOffice has to succeed first; before that the number
// is still 0.
bool CorporationDB::AddOfficeBill(const OfficeInfo& office, uint32_t creditorID, uint32_t amount)
{
    DBErrorInfo err;
    if (!DBcore::get()->RunStatement(err,
                                     "INSERT INTO billspayable (billTypeID, debtorID, creditorID, amount, dueDateTime,"
                                     " interest, externalID, paid, externalID2) VALUES (%u, %u, %u, %u, %" PRIu64
                                     ", 0, %u, 1, %u)",
                                     kOfficeLeaseBillTypeID, office.corporationID, creditorID, amount,
                                     GetFileTimeNow(), office.officeID, office.stationID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", err.c_str());
        return false;
    }
    return true;
}

// Returns 0 both for an unknown station and for a failed query. Only the log tells the two apart,
// so callers have to treat 0 as no owner found.
uint32_t CorporationDB::GetStationOwner(uint32_t stationID)
{
    DBResultSet res;
    DBRowView row;
    if (!DBcore::get()->RunQueryRow(res, row, " SELECT corporationID  FROM staStations  WHERE stationID = %u ",
                                    stationID)) {
        if (res.error.GetErrNo() == DBcore::kErrNoRow)
            QLOG_FN(SERVICE__ERROR, "Missing stationID: %u", stationID);
        else
            QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return 0;
    }
    return row.GetUInt(0);
}

// Goes from the station to its owning corporation and on to that corporation's ceoID in one query.
// The condition on staStations drops the rows that the LEFT JOIN would keep without a station, so
// a station with no matching corporation gives no row and the answer is 0.
uint32_t CorporationDB::GetStationCorporationCEO(uint32_t stationID)
{
    DBResultSet res;
    DBRowView row;
    if (!DBcore::get()->RunQueryRow(res, row,
                                    " SELECT corporation.ceoID  FROM corporation  LEFT JOIN staStations "
                                    " ON staStations.corporationID = corporation.corporationID "
                                    " WHERE staStations.stationID = %u ",
                                    stationID)) {
        if (res.error.GetErrNo() == DBcore::kErrNoRow)
            QLOG(DATABASE__ERROR,
                 "There's either no such station or the station has no corp owner or the corporation has no ceo."
                 " Probably there's no such corporation.");
        else
            QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return 0;
    }
    return row.GetUInt(0);
}

// Looks up the name and price of a clone type. The group condition makes a type outside the clone
// group count as not found, so an ordinary item's number cannot be used as a clone. Both outputs
// are left alone on failure.
bool CorporationDB::GetCloneType(uint32_t typeID, std::string& typeName, uint32_t& price)
{
    DBResultSet res;
    DBRowView row;
    if (!DBcore::get()->RunQueryRow(res, row,
                                    " SELECT typeName, basePrice  FROM invTypes  WHERE typeID = %u AND groupID = %u ",
                                    typeID, kCloneGroupID)) {
        if (res.error.GetErrNo() == DBcore::kErrNoRow)
            sLog.Error("CorporationDB::ChangeCloneType()", "Could not find Clone typeID = %u in invTypes table.",
                       typeID);
        else
            sLog.Error("CorporationDB", "Failed to retrieve basePrice of typeID = %u", typeID);
        return false;
    }
    typeName = row.GetString(0);
    // The price is taken as an unsigned whole number, which is also the type the caller receives.
    price = row.GetUInt(1);
    return true;
}

// Gives every clone of the character the new type and name. The typeName is expected to belong to
// typeID, as GetCloneType returns the pair; nothing here compares them.
bool CorporationDB::ChangeCloneType(uint32_t characterID, uint32_t typeID, const std::string& typeName,
                                    std::vector<uint32_t>& cloneIDs)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT itemID FROM entity WHERE ownerID=%u and flag='%u'", characterID,
                                 kCloneFlag)) {
        QLOG(DATABASE__ERROR, "Failed to change clone type of char %u: %s.", characterID, res.error.c_str());
        return false;
    }
    DBRowView row;
    // The item numbers are appended to whatever the vector already holds, and this happens before
    // the update. After a false result the vector may therefore list clones that were not changed.
    while (res.GetRow(row))
        cloneIDs.push_back(row.GetUInt(0));
    DBErrorInfo err;
    uint32_t changed = 0;
    if (!DBcore::get()->RunStatementAffectedRows(
            err, changed, "UPDATE entity SET typeID=%u, itemName='%s' where ownerID=%u and flag='%u'", typeID,
            DBcore::get()->Escape(typeName).c_str(), characterID, kCloneFlag)) {
        QLOG(DATABASE__ERROR, "Failed to change clone type of char %u: %s.", characterID, err.c_str());
        return false;
    }
    // A statement that runs without error but changes no row counts as a failure, so that the
    // caller does not carry on as if a clone had been upgraded.
    if (changed == 0) {
        QLOG(DATABASE__ERROR, "Failed to change clone type of char %u: %s.", characterID, "the character has no clone");
        return false;
    }
    sLog.Debug("CorporationDB", "Clone upgrade successful");
    return true;
}

/************************************************************************/
/* NPC corporations and factions                                        */
/************************************************************************/
bool CorporationDB::ListAllCorpFactions(std::map<uint32_t, uint32_t>& into)
{
    QAX_MAP_QUERY(DBResultToUIntUIntDict, into, "SELECT    corporationID,factionID FROM crpNPCCorporations");
}

// The LEFT JOIN keeps corporations that own no station. COUNT skips their NULL stationID, so a
// faction with two corporations owning 3 and 0 stations gets 3, and a faction without any station
// gets 0 instead of missing from the map.
bool CorporationDB::ListAllFactionStationCounts(std::map<uint32_t, uint32_t>& into)
{
    QAX_MAP_QUERY(DBResultToUIntUIntDict, into,
                  "SELECT    factionID, COUNT(DISTINCT staStations.stationID)  FROM crpNPCCorporations"
                  " LEFT JOIN staStations USING (corporationID) GROUP BY factionID");
}

bool CorporationDB::ListAllFactionSystemCounts(std::map<uint32_t, uint32_t>& into)
{
    QAX_MAP_QUERY(DBResultToUIntUIntDict, into,
                  "SELECT    factionID, COUNT(solarSystemID)  FROM mapSolarSystems GROUP BY factionID");
}

// The lists of a faction hold all of its rows because the rows come ordered by faction.
bool CorporationDB::ListAllFactionRegions(std::map<int32_t, PyRep*>& into)
{
    // Rows without a faction are left out because the map is keyed by the faction number, and NULL
    // is not a number.
    QAX_MAP_QUERY(DBResultToIntIntListDict, into,
                  "SELECT    factionID,regionID  FROM mapRegions WHERE factionID IS NOT NULL ORDER BY factionID");
}

// Relies on the same ordering as the region list: a change to ORDER BY would scatter a faction's
// rows and break up its list.
bool CorporationDB::ListAllFactionConstellations(std::map<int32_t, PyRep*>& into)
{
    QAX_MAP_QUERY(DBResultToIntIntListDict, into,
                  "SELECT    factionID,constellationID  FROM mapConstellations WHERE factionID IS NOT NULL"
                  " ORDER BY factionID");
}

// Gives the systems themselves, where ListAllFactionSystemCounts gives only their number. Systems
// without a faction are left out here.
bool CorporationDB::ListAllFactionSolarSystems(std::map<int32_t, PyRep*>& into)
{
    QAX_MAP_QUERY(DBResultToIntIntListDict, into,
                  "SELECT    factionID,solarSystemID  FROM mapSolarSystems WHERE factionID IS NOT NULL"
                  " ORDER BY factionID");
}

bool CorporationDB::ListAllFactionRaces(std::map<int32_t, PyRep*>& into)
{
    QAX_MAP_QUERY(DBResultToIntIntListDict, into,
                  "SELECT    factionID,raceID  FROM factionRaces WHERE factionID IS NOT NULL ORDER BY factionID");
}

// Describes the corporations present in both crpNPCCorporations and corporation, as the inner join
// requires both rows. The CEO's item is joined loosely, so a corporation whose CEO has no entity
// row is still listed, with NULL as ceoName.
PyDict* CorporationDB::ListAllCorpInfo()
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(
            res,
            "SELECT corporationName, corporationID, size, extent, solarSystemID, investorID1, investorShares1,"
            " investorID2, investorShares2, investorID3, investorShares3, investorID4, investorShares4, friendID,"
            " enemyID, publicShares, initialPrice, minSecurity, scattered, fringe, corridor, hub, border, factionID,"
            " sizeFactor, stationCount, stationSystemCount, stationID, ceoID, entity.itemName AS ceoName"
            " FROM crpNPCCorporations JOIN corporation USING (corporationID)"
            " LEFT JOIN entity ON ceoID=entity.itemID")) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    // The 1 is the position of corporationID in the select list, counted from zero, and makes it
    // the key of the dictionary. Putting another column before it would silently key the result by
    // the wrong value.
    return DBResultToIntRowDict(res, 1, "util.Row");
}

PyObject* CorporationDB::ListNPCDivisions()
{
    QAX_ROWSET_QUERY("SELECT    divisionID, divisionName, description, leaderType FROM crpNPCDivisions");
}

// Lists the character's rows in chrEmployment, the table to which JoinCorporation adds a row at
// each move. The newest employment comes first.
PyObject* CorporationDB::GetEmploymentRecord(uint32_t characterID)
{
    QAX_ROWSET_QUERY("SELECT startDate, corporationID, deleted    FROM chrEmployment    WHERE characterID = %u"
                     "    ORDER BY startDate DESC",
                     characterID);
}

PyObject* CorporationDB::GetMedalsReceived(uint32_t)
{
    sLog.Debug("CorporationDB", "Called GetMedalsReceived stub.");
    return NewEmptyRowset({"medalID", "title", "description", "ownerID", "", "issuerID", "date", "reason", "status"});
}

/************************************************************************/
/* The registry                                                         */
/************************************************************************/
PyObject* CorporationDB::GetCorporation(uint32_t corporationID)
{
    DBResultSet res;
    DBRowView row;
    // This uses the same select text as CreateCorporationCreatePacket, which reads the columns by
    // position. A column added for this answer therefore belongs at the end of the list, or the
    // numbers over there must be moved too.
    if (!DBcore::get()->RunQueryRow(res, row, kCorporationSelect, corporationID)) {
        if (res.error.GetErrNo() == DBcore::kErrNoRow)
            QLOG_FN(SERVICE__ERROR, "Unable to find corporation's data (%u)", corporationID);
        else
            QLOG_FN(SERVICE__ERROR, "Error in retrieving corporation's data (%u)", corporationID);
        return nullptr;
    }
    return DBRowToRow(row, "util.Row");
}

// Merges two sources of owners. Items that also have a static row are excluded from the first
// half, so the static name wins and UNION ALL needs no removal of duplicates between the halves.
// The final ORDER BY sorts the combined list, not just the second half.
PyObject* CorporationDB::GetQaxOwners()
{
    QAX_ROWSET_QUERY("SELECT itemID AS ownerID, itemName AS ownerName, typeID FROM entity"
                     " WHERE itemID < 140000000 AND itemID NOT IN (SELECT ownerID FROM qaxStaticOwners)"
                     " UNION ALL SELECT ownerID, ownerName, typeID FROM qaxStaticOwners ORDER BY ownerID");
}

// Counts the corporation's offices. A result of 0 can mean that it has none or that the query
// failed; the log shows which.
uint32_t CorporationDB::GetOffices(uint32_t corporationID)
{
    DBResultSet res;
    DBRowView row;
    if (!DBcore::get()->RunQueryRow(res, row,
                                    "SELECT COUNT(1) AS OfficeNumber FROM crpOffices WHERE corporationID = %u",
                                    corporationID)) {
        if (res.error.GetErrNo() == DBcore::kErrNoRow)
            QLOG_FN(SERVICE__ERROR, "Unable to find corporation's data (%u)", corporationID);
        else
            QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return 0;
    }
    return row.GetUInt(0);
}

PyRep* CorporationDB::Fetch(uint32_t corporationID, uint32_t start, uint32_t count)
{
    // Only the range's first office is answered, so only it is read.
    DBResultSet res;
    // A count of 5 from start 10 becomes LIMIT 10, 1, and a count of 0 becomes LIMIT 10, 0, which
    // yields no row. The ORDER BY is needed because an offset has no fixed meaning without an
    // order: the same start could give a different office from one call to the next.
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT stationID, typeID, itemID, officeFolderID FROM crpOffices"
                                 " WHERE corporationID = %u ORDER BY itemID LIMIT %u, %u",
                                 corporationID, start, count > 0 ? 1u : 0u)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    DBRowView row;
    // A start beyond the last office, or a count of 0, is answered with an empty list. Null is
    // kept for a failed query, so the two stay distinct.
    if (!res.GetRow(row))
        return new PyList();
    Reply_FetchOffice reply;
    // Column 2 is the itemID, which ReserveOffice also reports as the officeID. It is sent twice,
    // once by itself here and once among the four params, which follow the order of the select
    // list.
    reply.officeID = static_cast<int32_t>(row.GetUInt(2));
    reply.params = new PyList();
    for (uint32_t column = 0; column < 4; ++column)
        reply.params->AddItem(DBColumnToPyRep(row, column));
    return reply.Encode();
}

/************************************************************************/
/* Creation and membership                                              */
/************************************************************************/
namespace {

// A logo part: its decimal text when the client sent an integer, else NULL.
std::string LogoValue(const PyRep* value)
{
    // The null test comes first because IsInt is called through the pointer. The word NULL is
    // returned without quotes, since the INSERT places this text directly among its values.
    if (value == nullptr || !value->IsInt())
        return "NULL";
    // The text holds nothing but digits and perhaps a minus sign, so it can go into the statement
    // without quotes or escaping.
    return std::to_string(value->AsInt()->value());
}

}  // namespace

// Stores a new corporation, then its owner entry, then its channel, and returns the new number
// through corporationID. The founder becomes both creator and CEO, but memberCount starts at 0: it
// is JoinCorporation that counts a member in. When a later step fails, corporationID may already
// be set although the result is false, so go by the result.
bool CorporationDB::AddCorporation(const Call_AddCorporation& request, uint32_t characterID, uint32_t stationID,
                                   uint32_t& corporationID)
{
    // Cleared so that 0 can stand for no row inserted in the check after the INSERT.
    corporationID = 0;
    // The texts are escaped once here, and the escaped forms are reused in all the statements
    // below. Escaping them again further down would store stray backslashes.
    const std::string name = DBcore::get()->Escape(request.corpName);
    const std::string description = DBcore::get()->Escape(request.description);
    const std::string ticker = DBcore::get()->Escape(request.corpTicker);
    const std::string url = DBcore::get()->Escape(request.url);

    DBErrorInfo err;
    // The values come from a SELECT on the founder's own item, which allows the race to be looked
    // up through the bloodline in the same statement. That race fills both raceID and
    // allowedMemberRaceIDs. Colours come before shapes in the column list, so the arguments must
    // keep that order, and the last characterID belongs to the WHERE clause.
    if (!DBcore::get()->RunStatementInsertID(
            err, corporationID,
            " INSERT INTO corporation (  corporationName, description, tickerName, url,  taxRate,"
            " minimumJoinStanding, corporationType, hasPlayerPersonnelManager,  sendCharTerminationMessage,"
            " creatorID, ceoID, stationID,  raceID, allianceID, shares, memberCount, memberLimit,"
            "  allowedMemberRaceIDs, graphicID,  color1, color2, color3, shape1, shape2, shape3,  typeface  )"
            " SELECT  '%s', '%s', '%s', '%s',  %lf, 0, 2, 0, 1,  %u, %u, %u,  chrBloodlines.raceID, 0, 1000, 0,"
            " 10,  chrBloodlines.raceID, 0,  %s, %s, %s, %s, %s, %s,  NULL  FROM entity"
            "  LEFT JOIN bloodlineTypes USING (typeID)  LEFT JOIN chrBloodlines USING (bloodlineID)"
            "  WHERE entity.itemID = %u ",
            name.c_str(), description.c_str(), ticker.c_str(), url.c_str(), request.taxRate, characterID,
            characterID, stationID, LogoValue(request.color1).c_str(), LogoValue(request.color2).c_str(),
            LogoValue(request.color3).c_str(), LogoValue(request.shape1).c_str(), LogoValue(request.shape2).c_str(),
            LogoValue(request.shape3).c_str(), characterID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", err.c_str());
        return false;
    }
    // An INSERT fed by a SELECT that finds nothing is no error, it just adds no row. Without this
    // check a founder without an item would lead to an owner and a channel with the number 0.
    if (corporationID == 0) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", "the founder has no item row");
        return false;
    }
    // The corporation must be among the static owners for GetQaxOwners to list it from there.
    // REPLACE overwrites a row that already has the same key, where a plain INSERT would fail.
    if (!DBcore::get()->RunStatement(err,
                                     " REPLACE INTO qaxStaticOwners  (ownerID, ownerName, typeID)  VALUES"
                                     " (%u, '%s', 2) ",
                                     corporationID, name.c_str())) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", err.c_str());
        return false;
    }
    // The channel takes the corporation's number as both its channelID and its ownerID, so no
    // separate number is generated. The greeting is built from the name: a corporation called Acme
    // gets "Acme MOTD".
    if (!DBcore::get()->RunStatement(err,
                                     " INSERT INTO channels  (channelID, ownerID, displayName, motd, comparisonKey,"
                                     " memberless, password, mailingList, cspa, temporary, mode, subscribed,"
                                     " estimatedMemberCount)  VALUES (%u, %u, '%s', '%s MOTD', '%s', 1, NULL, 0,"
                                     " 127, 0, 1, 1, 0) ",
                                     corporationID, corporationID, name.c_str(), name.c_str(), ticker.c_str())) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", err.c_str());
        return false;
    }
    return true;
}

// Tells whether another corporation already holds the name or the ticker; one match of either is
// enough. Closed corporations count as well, because the query does not look at the deleted
// column.
bool CorporationDB::IsNameOrTickerTaken(const std::string& name, const std::string& ticker)
{
    // The keys of the table's unique columns.
    DBResultSet res;
    // Whitespace is removed from the given texts before they are compared with the stored keys, so
    // "Red Sun" and "RedSun" both become "RedSun" and clash. This removal has to match the way the
    // key columns are formed, or duplicates would pass.
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT corporationID FROM corporation WHERE nameKey = REGEXP_REPLACE('%s',"
                                 " '[[:space:]]+', '') OR tickerKey = REGEXP_REPLACE('%s', '[[:space:]]+', '') LIMIT 1",
                                 DBcore::get()->Escape(name).c_str(), DBcore::get()->Escape(ticker).c_str())) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        // A failed query is reported as taken. Refusing a free name does less harm than going on
        // with one that could not be checked.
        return true;
    }
    DBRowView row;
    return res.GetRow(row);
}

// Moves a character between corporations: the old one loses a member and closes if it is empty,
// then the character, the new member count and the employment record follow. Each step returns at
// once on failure and does not undo the earlier ones. The character's five role masks are replaced
// by those in roles.
bool CorporationDB::JoinCorporation(uint32_t characterID, uint32_t newCorporationID, uint32_t oldCorporationID,
                                    const CorpMemberInfo& roles)
{
    DBErrorInfo err;
    // The old count must drop before the closing statement reads it. The number of changed rows is
    // not checked here, so an old corporation without a row does not stop the move.
    if (!DBcore::get()->RunStatement(
            err, "UPDATE corporation  SET memberCount = memberCount - 1 WHERE corporationID = %u", oldCorporationID)) {
        QLOG_FN(SERVICE__ERROR, "Error in prev corp member decrease query: %s", err.c_str());
        return false;
    }
    // When the last member leaves, the count goes from 1 to 0 and the corporation is marked
    // deleted with no CEO. The row itself stays. NPC corporations are exempt, so they remain open
    // even with a count of 0.
    if (!DBcore::get()->RunStatement(err,
                                     "UPDATE corporation SET deleted = 1, ceoID = 0 WHERE corporationID = %u AND"
                                     " memberCount <= 0 AND corporationID NOT IN (SELECT corporationID FROM"
                                     " crpNPCCorporations)",
                                     oldCorporationID)) {
        QLOG_FN(SERVICE__ERROR, "Error in closing query: %s", err.c_str());
        return false;
    }
    uint32_t changed = 0;
    // No changed row means that there is no such character. The method stops here, before a member
    // is counted into the new corporation.
    if (!DBcore::get()->RunStatementAffectedRows(
            err, changed,
            "UPDATE character_ SET  corporationID = %u,  corporationDateTime = %" PRIu64 ",  corpRole = %" PRIu64
            ",  rolesAtAll = %" PRIu64 ",  rolesAtBase = %" PRIu64 ",  rolesAtHQ = %" PRIu64
            ",  rolesAtOther = %" PRIu64 " WHERE characterID = %u",
            newCorporationID, GetFileTimeNow(), roles.corpRole, roles.rolesAtAll, roles.rolesAtBase, roles.rolesAtHQ,
            roles.rolesAtOther, characterID) ||
        changed == 0) {
        QLOG_FN(SERVICE__ERROR, "Error in char update query: %s", changed == 0 ? "no such character" : err.c_str());
        return false;
    }
    // A new corporation without a row also ends the move, since the character would otherwise
    // belong to a corporation that does not exist.
    if (!DBcore::get()->RunStatementAffectedRows(
            err, changed, "UPDATE corporation  SET memberCount = memberCount + 1 WHERE corporationID = %u",
            newCorporationID) ||
        changed == 0) {
        QLOG_FN(SERVICE__ERROR, "Error in new corp member increase query: %s",
                changed == 0 ? "no such corporation" : err.c_str());
        return false;
    }
    // The INSERT names no columns, so its four values depend on the number and order of the
    // columns in chrEmployment. A change to that table must be repeated here.
    if (!DBcore::get()->RunStatement(err, "INSERT INTO chrEmployment  VALUES (%u, %u, %" PRIu64 ", 0)", characterID,
                                     newCorporationID, GetFileTimeNow())) {
        QLOG_FN(SERVICE__ERROR, "Error in employment insert query: %s", err.c_str());
        return false;
    }
    return true;
}

// Fills the notice that announces a new corporation, with None for every old value and the stored
// row for the new ones. The row has to exist already, so call this after AddCorporation. Counts
// are sent as they stand at that moment: the founder is included only if JoinCorporation has run
// before.
bool CorporationDB::CreateCorporationCreatePacket(Notify_OnCorporaionChanged& into, uint32_t corporationID)
{
    DBResultSet res;
    DBRowView row;
    if (!DBcore::get()->RunQueryRow(res, row, kCorporationSelect, corporationID)) {
        if (res.error.GetErrNo() == DBcore::kErrNoRow)
            QLOG_FN(SERVICE__ERROR, "Unable to find corporation's data (%u)", corporationID);
        else
            QLOG_FN(SERVICE__ERROR, "Error in retrieving new corporation's data (%u)", corporationID);
        return false;
    }
    // Every old value is None.
    PyRep** olds[] = {&into.corporationIDOld, &into.corporationNameOld, &into.descriptionOld, &into.tickerNameOld,
                      &into.urlOld, &into.taxRateOld, &into.minimumJoinStandingOld, &into.corporationTypeOld,
                      &into.hasPlayerPersonnelManagerOld, &into.sendCharTerminationMessageOld, &into.creatorIDOld,
                      &into.ceoIDOld, &into.stationIDOld, &into.raceIDOld, &into.allianceIDOld, &into.sharesOld,
                      &into.memberCountOld, &into.memberLimitOld, &into.allowedMemberRaceIDsOld, &into.graphicIDOld,
                      &into.shape1Old, &into.shape2Old, &into.shape3Old, &into.color1Old, &into.color2Old,
                      &into.color3Old, &into.typefaceOld, &into.division1Old, &into.division2Old,
                      &into.division3Old, &into.division4Old, &into.division5Old, &into.division6Old,
                      &into.division7Old, &into.deletedOld};
    for (PyRep** old : olds) {
        // The slot holds a reference of its own, which must be given up before the pointer is
        // replaced, or the object would leak. Each slot then gets a separate None, so that every
        // one can be released independently.
        PyDecRef(*old);
        *old = new PyNone();
    }
    // Reads a column as unsigned and passes it on as signed, as NullableUInt does, but without a
    // test for NULL. Use it only for columns that are not in the table of nullable ones below.
    auto u32 = [&row](uint32_t column) { return static_cast<int32_t>(row.GetUInt(column)); };
    // The numbers are positions in kCorporationSelect, from 0 for corporationID to 34 for deleted.
    // The gaps at 13 and 14 and from 20 to 33 are the columns that may be NULL, which the loop
    // below fills.
    into.corporationIDNew = u32(0);
    into.corporationNameNew = row.GetString(1);
    into.descriptionNew = row.GetString(2);
    into.tickerNameNew = row.GetString(3);
    into.urlNew = row.GetString(4);
    into.taxRateNew = row.GetDouble(5);
    into.minimumJoinStandingNew = row.GetDouble(6);
    into.corporationTypeNew = u32(7);
    into.hasPlayerPersonnelManagerNew = u32(8);
    into.sendCharTerminationMessageNew = u32(9);
    into.creatorIDNew = u32(10);
    into.ceoIDNew = u32(11);
    into.stationIDNew = u32(12);
    // Shares are read as a signed 64-bit number, unlike the counters around them, so large amounts
    // are not cut to 32 bits.
    into.sharesNew = row.GetInt64(15);
    into.memberCountNew = u32(16);
    into.memberLimitNew = u32(17);
    into.allowedMemberRaceIDsNew = u32(18);
    into.graphicIDNew = u32(19);
    into.deletedNew = u32(34);
    // The columns that may be NULL; the typeface and the division names are texts.
    struct Nullable {
        // Points at the slot inside the notice and not at the object, so that the loop can replace
        // what the slot holds.
        PyRep** member;
        // Position in kCorporationSelect, which must be kept in step with the select list.
        uint32_t column;
        // Selects between a string and a number for a value that is not NULL.
        bool text;
    };
    // Pairs each slot with its column by hand. A wrong number would not be noticed by the
    // compiler: swapping 20 and 23, for example, would send a colour as a shape.
    const Nullable nullables[] = {
        {&into.raceIDNew, 13, false},    {&into.allianceIDNew, 14, false}, {&into.shape1New, 20, false},
        {&into.shape2New, 21, false},    {&into.shape3New, 22, false},     {&into.color1New, 23, false},
        {&into.color2New, 24, false},    {&into.color3New, 25, false},     {&into.typefaceNew, 26, true},
        {&into.division1New, 27, true},  {&into.division2New, 28, true},   {&into.division3New, 29, true},
        {&into.division4New, 30, true},  {&into.division5New, 31, true},   {&into.division6New, 32, true},
        {&into.division7New, 33, true}};
    for (const Nullable& n : nullables) {
        // As with the old values, the present object is released first because the slot is about
        // to be overwritten.
        PyDecRef(*n.member);
        // The test stands before the choice of type because texts need it too; NullableUInt would
        // cover only the numbers.
        if (row.IsNull(n.column))
            *n.member = new PyNone();
        else if (n.text)
            *n.member = new PyString(row.GetString(n.column));
        else
            *n.member = NullableUInt(row, n.column);
    }
    return true;
}

// Gives the facts needed to judge a corporation's leadership in one read. A closed corporation is
// treated as not found, so false does not prove that there is no row. The three outputs are
// written only on success.
bool CorporationDB::GetCorporationHead(uint32_t corporationID, uint32_t& ceoID, bool& isNPC, uint32_t& memberCount)
{
    DBResultSet res;
    DBRowView row;
    if (!DBcore::get()->RunQueryRow(res, row,
                                    "SELECT corporation.ceoID, crpNPCCorporations.corporationID IS NOT NULL,"
                                    " corporation.memberCount FROM corporation LEFT JOIN crpNPCCorporations"
                                    " USING (corporationID) WHERE corporation.corporationID = %u"
                                    " AND corporation.deleted = 0",
                                    corporationID)) {
        if (res.error.GetErrNo() == DBcore::kErrNoRow)
            QLOG(DATABASE__ERROR,
                 "There's either no such corp owner or the corporation has no ceo. Probably a buggy db.");
        else
            QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return false;
    }
    ceoID = row.GetUInt(0);
    // The LEFT JOIN finds a partner only for corporations listed in crpNPCCorporations. The IS NOT
    // NULL test turns that into 1 or 0.
    isNPC = row.GetInt(1) != 0;
    memberCount = row.GetUInt(2);
    return true;
}

/************************************************************************/
/* Updates                                                              */
/************************************************************************/
namespace {

// The stored row of a change set, or false after the log line of the caller.
bool StoredRow(DBResultSet& res, DBRowView& row, const char* columns, uint32_t corporationID, const char* caller)
{
    // The column list is put into the statement as it is, without escaping, so callers must pass
    // fixed text and never client input. Its order sets the positions at which they read the row
    // afterwards.
    if (DBcore::get()->RunQueryRow(res, row, "SELECT %s FROM corporation WHERE corporationID = %u", columns,
                                   corporationID))
        return true;
    if (res.error.GetErrNo() == DBcore::kErrNoRow)
        QLOG(DATABASE__ERROR, "Corporation %u doesn't exists.", corporationID);
    else
        QLOG(SERVICE__ERROR, "%s: Error in query: %s", caller, res.error.c_str());
    return false;
}

}  // namespace

// Joins finished assignments into one UPDATE, so that all changed columns are written together.
// The texts are used as given: values must already be quoted and escaped when they arrive.
bool CorporationDB::_WriteChanges(uint32_t corporationID, const std::vector<std::string>& assignments)
{
    // With nothing to change there is nothing to write, and that counts as success. An UPDATE with
    // an empty SET part would be a syntax error.
    if (assignments.empty())
        return true;
    // A finished text: no part of it is read as a format.
    std::string sql = "UPDATE corporation SET ";
    // The comma goes before every assignment but the first. For corporation 7, "a = 1" and "b = 2"
    // give "UPDATE corporation SET a = 1, b = 2 WHERE corporationID = 7".
    for (size_t i = 0; i < assignments.size(); ++i)
        sql += (i == 0 ? "" : ", ") + assignments[i];
    sql += " WHERE corporationID = " + std::to_string(corporationID);
    DBErrorInfo err;
    // The statement is passed as an argument to "%s" because it contains client text. With a
    // description such as "50% off" as the format itself, the percent sign would be taken for the
    // start of a conversion.
    if (!DBcore::get()->RunStatement(err, "%s", sql.c_str())) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", err.c_str());
        return false;
    }
    return true;
}

// Compares the request with the stored description, url and tax rate. The dictionary is handed to
// the comparisons before anything is written, so its contents are fit to announce only if the
// method returns true. It also returns true when nothing had to change.
bool CorporationDB::UpdateCorporation(uint32_t corporationID, const Call_UpdateCorporation& request,
                                      PyDict* changes)
{
    DBResultSet res;
    DBRowView row;
    // The positions 0, 1 and 2 used below follow this column list. A missing corporation ends the
    // update here, before the dictionary is touched.
    if (!StoredRow(res, row, "description, url, taxRate", corporationID, "CorporationDB::UpdateCorporation"))
        return false;
    ServiceDB db;
    std::vector<std::string> assignments;
    db.ProcessStringChange("description", row.GetString(0), request.description, changes, assignments);
    // The request calls this value address, while the column and the change entry are called url.
    db.ProcessStringChange("url", row.GetString(1), request.address, changes, assignments);
    db.ProcessRealChange("taxRate", row.GetDouble(2), request.tax, changes, assignments);
    return _WriteChanges(corporationID, assignments);
}

bool CorporationDB::UpdateLogo(uint32_t corporationID, const Call_UpdateLogo& request, PyDict* changes)
{
    DBResultSet res;
    DBRowView row;
    if (!StoredRow(res, row, "shape1, shape2, shape3, color1, color2, color3, typeface", corporationID,
                   "CorporationDB::UpdateLogo"))
        return false;
    ServiceDB db;
    std::vector<std::string> assignments;
    // The order must match the column list above, because one index serves both: i = 3 means
    // color1 in the row and in the request.
    const std::pair<const char*, int32_t> parts[] = {{"shape1", request.shape1}, {"shape2", request.shape2},
                                                     {"shape3", request.shape3}, {"color1", request.color1},
                                                     {"color2", request.color2}, {"color3", request.color3}};
    // Both sides are compared as unsigned numbers, so the signed value from the request is
    // converted first; -1 becomes 4294967295, the same form in which a stored value is read.
    for (uint32_t i = 0; i < 6; ++i)
        db.ProcessIntChange(parts[i].first, row.GetUInt(i), static_cast<uint32_t>(parts[i].second), changes,
                            assignments);
    return _WriteChanges(corporationID, assignments);
}

bool CorporationDB::UpdateDivisionNames(uint32_t corporationID, const Call_UpdateDivisionNames& request,
                                        PyDict* changes)
{
    DBResultSet res;
    DBRowView row;
    if (!StoredRow(res, row, "division1, division2, division3, division4, division5, division6, division7",
                   corporationID, "CorporationDB::UpdateDivisionNames"))
        return false;
    ServiceDB db;
    std::vector<std::string> assignments;
    // The index ties three things together: the request's name, the position in the row and the
    // column name built in the loop.
    const std::string* names[] = {&request.div1, &request.div2, &request.div3, &request.div4,
                                  &request.div5, &request.div6, &request.div7};
    for (uint32_t i = 0; i < 7; ++i) {
        // Columns are numbered from 1 and the index from 0, so i = 0 gives division1 and i = 6
        // gives division7.
        const std::string column = "division" + std::to_string(i + 1);
        db.ProcessStringChange(column.c_str(), row.GetString(i), *names[i], changes, assignments);
    }
    return _WriteChanges(corporationID, assignments);
}

// Describes a member's change of corporation with old and new values. The old side is read from
// the character's row, so call this before JoinCorporation, which overwrites the corporation, the
// start time and the roles there. The new side is not read back: it consists of the given numbers,
// the current time and fixed values.
bool CorporationDB::CreateMemberAttributeUpdate(MemberAttributeUpdate& into, uint32_t newCorporationID,
                                                uint32_t characterID)
{
    DBResultSet res;
    DBRowView row;
    if (!DBcore::get()->RunQueryRow(res, row,
                                    "SELECT  title, corporationDateTime, corporationID,  corpRole, rolesAtAll,"
                                    " rolesAtBase, rolesAtHQ, rolesAtOther  FROM character_ "
                                    " WHERE character_.characterID = %u ",
                                    characterID)) {
        if (res.error.GetErrNo() == DBcore::kErrNoRow)
            QLOG_FN(SERVICE__ERROR, "Cannot find character in database");
        else
            QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return false;
    }
    // Releases what the slot held and then takes over the new object together with its reference.
    // Each call must therefore pass a freshly made object, since one object put into two slots
    // would be released twice.
    auto set = [](PyRep*& member, PyRep* value) {
        PyDecRef(member);
        member = value;
    };
    set(into.grantableRolesAtOtherOld, Low32(row.GetUInt64(7)));
    set(into.grantableRolesAtOtherNew, new PyInt(0));
    set(into.corporationIDOld, new PyInt(static_cast<int32_t>(row.GetUInt(2))));
    set(into.corporationIDNew, new PyInt(static_cast<int32_t>(newCorporationID)));
    set(into.baseIDOld, new PyNone());
    set(into.baseIDNew, new PyNone());
    set(into.rolesOld, Low32(row.GetUInt64(3)));
    set(into.rolesNew, new PyInt(0));
    set(into.titleOld, new PyString(row.GetString(0)));
    set(into.titleNew, new PyString(""));
    set(into.accountKeyOld, new PyNone());
    set(into.accountKeyNew, new PyNone());
    set(into.grantableRolesOld, Low32(row.GetUInt64(4)));
    set(into.grantableRolesNew, new PyInt(0));
    set(into.grantableRolesAtHQOld, Low32(row.GetUInt64(6)));
    set(into.grantableRolesAtHQNew, new PyInt(0));
    set(into.startDateTimeOld, new PyLong(static_cast<int64_t>(row.GetUInt64(1))));
    set(into.startDateTimeNew, new PyLong(static_cast<int64_t>(GetFileTimeNow())));
    set(into.divisionIDOld, new PyNone());
    set(into.divisionIDNew, new PyNone());
    set(into.titleMaskOld, new PyNone());
    set(into.titleMaskNew, new PyInt(0));
    set(into.characterIDOld, new PyNone());
    set(into.characterIDNew, new PyInt(static_cast<int32_t>(characterID)));
    set(into.squadronIDOld, new PyNone());
    set(into.squadronIDNew, new PyNone());
    set(into.grantableRolesAtBaseOld, Low32(row.GetUInt64(5)));
    set(into.grantableRolesAtBaseNew, new PyInt(0));
    return true;
}

/************************************************************************/
/* Applications                                                         */
/************************************************************************/
PyObject* CorporationDB::GetMyApplications(uint32_t characterID)
{
    // Applications in any status are returned, including rows marked deleted, because only the
    // character is tested. The status and deleted columns let the reader sort them.
    QAX_ROWSET_QUERY(" SELECT corporationID, characterID, applicationText, roles, grantableRoles, status,"
                     " applicationDateTime, deleted, lastCorpUpdaterID  FROM chrApplications  WHERE characterID = %u ",
                     characterID);
}

// Lists the applications made to one corporation, whatever their status. Unlike GetMyApplications
// it returns an index by characterID, which works because the applicants differ here; in the other
// list every row has the same character.
PyObject* CorporationDB::GetApplications(uint32_t corporationID)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res,
                                 " SELECT corporationID, characterID, applicationText, roles, grantableRoles, status,"
                                 " applicationDateTime, deleted, lastCorpUpdaterID  FROM chrApplications "
                                 " WHERE corporationID = %u ",
                                 corporationID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToIndexRowset(res, "characterID");
}

// Stores all the fields of the application as given, including its time and status. A refusal
// because of the valid flag and a database error both come back as false.
bool CorporationDB::InsertApplication(const ApplicationInfo& info)
{
    if (!info.valid) {
        QLOG_FN(SERVICE__ERROR, "aInfo contains invalid data");
        return false;
    }
    DBErrorInfo err;
    if (!DBcore::get()->RunStatement(
            err,
            " INSERT INTO chrApplications (corporationID, characterID, applicationText, roles, grantableRoles,"
            " status, applicationDateTime, deleted, lastCorpUpdaterID)  VALUES (%u, %u, '%s', %" PRIu64 ", %" PRIu64
            ", %u, %" PRIu64 ", %u, %u) ",
            info.corporationID, info.characterID, DBcore::get()->Escape(info.applicationText).c_str(), info.roles,
            info.grantableRoles, info.status, info.applicationDateTime, info.deleted, info.lastCorpUpdaterID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", err.c_str());
        return false;
    }
    return true;
}

// Loads the application of one character to one corporation, in a form that can be altered and
// passed to UpdateApplication or DeleteApplication.
bool CorporationDB::GetCurrentApplicationInfo(uint32_t characterID, uint32_t corporationID, ApplicationInfo& into)
{
    // Cleared first and set last, so that an object reused after a failed load is refused by
    // UpdateApplication. Its other fields may still hold earlier values in that case.
    into.valid = false;
    DBResultSet res;
    DBRowView row;
    if (!DBcore::get()->RunQueryRow(res, row,
                                    " SELECT status, applicationText, applicationDateTime, roles, grantableRoles,"
                                    " lastCorpUpdaterID, deleted  FROM chrApplications "
                                    " WHERE characterID = %u AND corporationID = %u ",
                                    characterID, corporationID)) {
        if (res.error.GetErrNo() == DBcore::kErrNoRow)
            QLOG(DATABASE__ERROR, "There's no previous application.");
        else
            QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return false;
    }
    // The two keys come from the arguments because the query does not select them. The later
    // writes use them to find the row.
    into.characterID = characterID;
    into.corporationID = corporationID;
    into.status = row.GetUInt(0);
    into.applicationText = row.GetString(1);
    into.applicationDateTime = row.GetUInt64(2);
    into.roles = row.GetUInt64(3);
    into.grantableRoles = row.GetUInt64(4);
    into.lastCorpUpdaterID = row.GetUInt(5);
    into.deleted = row.GetUInt(6);
    into.valid = true;
    return true;
}

// Writes the status, the last updater and the text, and nothing else: changes made to the roles,
// the time or the deleted field of info are not stored. The result is true as long as the
// statement ran, even if no row matched the two keys.
bool CorporationDB::UpdateApplication(const ApplicationInfo& info)
{
    if (!info.valid) {
        QLOG_FN(SERVICE__ERROR, "info contains invalid data");
        return false;
    }
    DBErrorInfo err;
    if (!DBcore::get()->RunStatement(err,
                                     " UPDATE chrApplications  SET status = %u, lastCorpUpdaterID = %u,"
                                     " applicationText = '%s'  WHERE corporationID = %u AND characterID = %u ",
                                     info.status, info.lastCorpUpdaterID,
                                     DBcore::get()->Escape(info.applicationText).c_str(), info.corporationID,
                                     info.characterID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", err.c_str());
        return false;
    }
    return true;
}

// Removes the row for good instead of setting its deleted column. Only the corporation and
// character numbers are used, so the other fields need not be loaded. An application that is
// already gone also gives true.
bool CorporationDB::DeleteApplication(const ApplicationInfo& info)
{
    DBErrorInfo err;
    if (!DBcore::get()->RunStatement(err,
                                     " DELETE FROM chrApplications  WHERE corporationID = %u AND characterID = %u ",
                                     info.corporationID, info.characterID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", err.c_str());
        return false;
    }
    return true;
}
