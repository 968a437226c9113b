/*
 * Reads and writes account, online status and static map data by running SQL text through a DBcore
 * connection. _DB() picks that connection for each call: the one given to the constructor, or the
 * shared one when none was given. Lookups copy the first row into the caller's outputs, or hand
 * the result on as a Python object, and report failure by a log line and a false, null or zero
 * result. The status setters return nothing, so a failed statement there shows up only in the log.
 * The Process...Change helpers run no statement: they collect the differences between old and new
 * values for a caller to send and store.
 */
#include "qax-server/core/ServiceDB.h"

#include <cinttypes>

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/utils/StrUtils.h"
#include "qax-common/database/QAXDBUtils.h"
#include "qax-common/python/PyRep.h"

namespace {

// The row of a static-data query for the item id; a failure or a missing row is
// logged "Failed to query info for <kind> <id>: ...".
bool QueryInfoRow(DBcore& db, DBResultSet& res, DBRowView& row, const char* kind, const char* noun, uint32_t id,
                  const std::string& sql)
{
    // The finished SQL goes in as the argument of "%s", so a percent sign inside it is not taken
    // for a format specifier.
    if (db.RunQueryRow(res, row, "%s", sql.c_str()))
        return true;
    // A missing row and a failed query differ only in the log text. The caller gets false for both
    // and cannot tell them apart.
    if (res.error.GetErrNo() == DBcore::kErrNoRow)
        QLOG(DATABASE__ERROR, "Failed to query info for %s %u: %s not found.", kind, id, noun);
    else
        QLOG(DATABASE__ERROR, "Failed to query info for %s %u: %s.", kind, id, res.error.c_str());
    return false;
}

}  // namespace

// A null connection is a valid state: it makes _DB() fall back to the shared DBcore.
ServiceDB::ServiceDB() : mConnection(nullptr) {}

// Keeps the address of the connection, not a copy, so the connection must outlive this object.
ServiceDB::ServiceDB(DBcore& connection) : mConnection(&connection) {}

// The shared DBcore is looked up at each call and not stored, so building a default ServiceDB does
// not touch it yet.
DBcore& ServiceDB::_DB() const { return mConnection != nullptr ? *mConnection : *DBcore::get(); }

/************************************************************************/
/* Login                                                                */
/************************************************************************/
bool ServiceDB::GetAccountInformation(const std::string& username, AccountInfo& info)
{
    DBResultSet res;
    // The columns are read by position further down, so a change to the SELECT list must be
    // matched by the row indexes 0 to 7.
    if (!_DB().RunQuery(res,
                       "SELECT accountID, password, hash, role, online, banned, logonCount, lastLogin"
                       " FROM account WHERE accountName = '%s'",
                       _DB().Escape(username).c_str())) {
        sLog.Error("ServiceDB", "Error in query: %s.", res.error.c_str());
        return false;
    }
    DBRowView row;
    // An unknown account name gives false without a log line, unlike a failed query. In both cases
    // info is left as it was.
    if (!res.GetRow(row))
        return false;
    // The name is the caller's spelling, because accountName is not among the selected columns.
    info.name = username;
    info.accountID = row.GetUInt(0);
    info.password = row.GetString(1);
    info.hash = row.GetString(2);
    // Roles are a 64-bit value. Reading them with GetUInt, as the neighbouring fields are, would
    // lose the upper half.
    info.role = row.GetUInt64(3);
    info.online = row.GetUInt(4) != 0;
    info.banned = row.GetUInt(5) != 0;
    info.logonCount = row.GetUInt(6);
    info.lastLogin = row.GetString(7);
    return true;
}

// Stores the new hash and empties the password column in one statement, so no moment exists in
// which the row has the new hash and still the old password.
bool ServiceDB::UpdateAccountHash(const std::string& username, const std::string& hash)
{
    const std::string name = _DB().Escape(username);
    // The same statement with the hash blanked out. It is passed beside the real one so that the
    // log text does not carry the hash, and it must be kept in step with the format below.
    const std::string logText = "UPDATE account SET password='',hash=<redacted> where accountName='" + name + "'";
    DBErrorInfo err;
    if (!_DB().RunStatementRedacted(err, logText.c_str(), "UPDATE account SET password='',hash='%s' where accountName='%s'",
                                   _DB().Escape(hash).c_str(), name.c_str())) {
        sLog.Error("AccountDB", "Unable to update account information for: %s.", LogClientText(username).c_str());
        return false;
    }
    return true;
}

// Call this once per login: lastLogin and logonCount move forward on each call, whatever isOnline
// says. To change the flag alone, use SetAccountOnlineStatus.
bool ServiceDB::UpdateAccountInformation(const std::string& username, bool isOnline)
{
    DBErrorInfo err;
    // The count is raised by the database itself, not read and written back, so two logins at the
    // same time are both counted.
    if (!_DB().RunStatement(err,
                           "UPDATE account SET lastLogin=now(), logonCount=logonCount+1, online=%u"
                           " where accountName='%s'",
                           isOnline ? 1u : 0u, _DB().Escape(username).c_str())) {
        sLog.Error("AccountDB", "Unable to update account information for: %s.", LogClientText(username).c_str());
        return false;
    }
    return true;
}

/************************************************************************/
/* Online and ban status                                                */
/************************************************************************/
void ServiceDB::SetServerOnlineStatus(bool online)
{
    // The steps do not depend on each other: a statement that fails is logged and the next one
    // still runs. Both directions, start and shutdown, clear the counter and the online flags,
    // which also removes flags left over from a run that ended without a shutdown.
    DBErrorInfo err;
    QLOG(online ? SERVER__INIT : SERVER__SHUTDOWN, "SrvStatus: Server is %s, setting serverStartTime.",
         online ? "coming Online" : "going Offline");
    // The second value has no quotes in the format, so the database evaluates the time expression
    // instead of storing its text. Going offline stores 0. REPLACE also creates the row if it is
    // not there, which an UPDATE would not do.
    if (!_DB().RunStatement(err, "REPLACE INTO srvStatus (config_name, config_value) VALUES ('%s', %s)",
                           "serverStartTime", online ? "UNIX_TIMESTAMP(CURRENT_TIMESTAMP)" : "0"))
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", err.c_str());

    QLOG(SERVER__INIT, "SrvStatus: Resetting ConnectSinceStartup.");
    // This also makes sure that the row exists: SetCharacterOnlineStatus raises the counter with a
    // plain UPDATE, which changes nothing without it.
    if (!_DB().RunStatement(err, "REPLACE INTO srvStatus (config_name, config_value) VALUES ('%s', '0')",
                           "connectSinceStartup"))
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", err.c_str());

    // Two statements: a joined update changes nothing while one of the tables is empty.
    QLOG(CLIENT__TRACE, "ChrStatus: Setting all characters and accounts offline.");
    if (!_DB().RunStatement(err, "UPDATE character_ SET character_.online = 0"))
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", err.c_str());
    if (!_DB().RunStatement(err, "UPDATE account SET account.online = 0"))
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", err.c_str());
}

// Sets the character's flag and, when it goes online, also counts the connection. The count is
// raised even if setting the flag failed.
void ServiceDB::SetCharacterOnlineStatus(uint32_t characterID, bool online)
{
    DBErrorInfo err;
    QLOG(CLIENT__TRACE, "ChrStatus: Setting character %u %s.", characterID, online ? "Online" : "Offline");
    if (!_DB().RunStatement(err, "UPDATE character_ SET online = %d WHERE characterID = %u", online ? 1 : 0,
                           characterID))
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", err.c_str());
    // Going offline does not lower the counter: it counts connections since startup, not
    // characters now online. One character that connects, leaves and connects again adds 2.
    if (!online)
        return;
    QLOG(CLIENT__TRACE, "SrvStatus: Incrementing ConnectSinceStartup.");
    // Needs the connectSinceStartup row that SetServerOnlineStatus writes. The addition is done in
    // the database, so connections at the same time do not overwrite each other's count.
    if (!_DB().RunStatement(err,
                           "UPDATE srvStatus SET config_value = config_value + 1"
                           " WHERE config_name = 'connectSinceStartup'"))
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", err.c_str());
}

// Changes the online flag alone. The login time and login count belong to
// UpdateAccountInformation, which finds the account by name and not by id.
void ServiceDB::SetAccountOnlineStatus(uint32_t accountID, bool online)
{
    DBErrorInfo err;
    QLOG(CLIENT__TRACE, "AccStatus: Setting account %u %s.", accountID, online ? "Online" : "Offline");
    if (!_DB().RunStatement(err, "UPDATE account  SET account.online = %d  WHERE accountID = %u ", online ? 1 : 0,
                           accountID))
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", err.c_str());
}

// Writes the flag that GetAccountInformation later returns as info.banned. Nothing here ends a
// session that is already open.
void ServiceDB::SetAccountBanStatus(uint32_t accountID, bool banned)
{
    DBErrorInfo err;
    QLOG(CLIENT__TRACE, "AccStatus: %s account %u.", banned ? "Banned" : "Removed ban on", accountID);
    if (!_DB().RunStatement(err, " UPDATE account  SET account.banned = %d  WHERE accountID = %u ", banned ? 1 : 0,
                           accountID))
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", err.c_str());
}

/************************************************************************/
/* Static data                                                          */
/************************************************************************/
bool ServiceDB::GetSystemInfo(uint32_t systemID, uint32_t* constellationID, uint32_t* regionID, std::string* name,
                              std::string* securityClass)
{
    // With no output asked for there is nothing to read, so no query is run. The true returned
    // here therefore does not show that the system exists.
    if (constellationID == nullptr && regionID == nullptr && name == nullptr && securityClass == nullptr)
        return true;
    std::string sql;
    FormatString(sql,
                 "SELECT constellationID, regionID, solarSystemName, securityClass"
                 " FROM mapSolarSystems WHERE solarSystemID = %u",
                 systemID);
    DBResultSet res;
    DBRowView row;
    // Outputs are written only after this check, so on failure the caller's variables keep their
    // old values.
    if (!QueryInfoRow(_DB(), res, row, "system", "System", systemID, sql))
        return false;
    // Each output is optional, and a null pointer skips it. The indexes follow the order of the
    // SELECT list above.
    if (constellationID != nullptr)
        *constellationID = row.GetUInt(0);
    if (regionID != nullptr)
        *regionID = row.GetUInt(1);
    if (name != nullptr)
        *name = row.GetString(2);
    if (securityClass != nullptr)
        *securityClass = row.GetString(3);
    return true;
}

// Looks up where an item of the static map lies. As in GetSystemInfo, outputs may be null, they
// stay unchanged on failure, and a call with none at all returns true without a query.
bool ServiceDB::GetStaticItemInfo(uint32_t itemID, uint32_t* systemID, uint32_t* constellationID, uint32_t* regionID,
                                  GPoint* position)
{
    if (systemID == nullptr && constellationID == nullptr && regionID == nullptr && position == nullptr)
        return true;
    std::string sql;
    FormatString(sql, "SELECT solarSystemID, constellationID, regionID, x, y, z FROM mapDenormalize WHERE itemID = %u",
                 itemID);
    DBResultSet res;
    DBRowView row;
    if (!QueryInfoRow(_DB(), res, row, "static item", "Item", itemID, sql))
        return false;
    if (systemID != nullptr)
        *systemID = row.GetUInt(0);
    if (constellationID != nullptr)
        *constellationID = row.GetUInt(1);
    if (regionID != nullptr)
        *regionID = row.GetUInt(2);
    // The position is written as a whole from columns 3 to 5; a caller cannot ask for a single
    // coordinate.
    if (position != nullptr)
        *position = GPoint(row.GetDouble(3), row.GetDouble(4), row.GetDouble(5));
    return true;
}

// Combines the station's own row with the docking data of its type. The dock position is computed
// here and is not a column of either table.
bool ServiceDB::GetStationInfo(uint32_t stationID, uint32_t* systemID, uint32_t* constellationID, uint32_t* regionID,
                               GPoint* position, GPoint* dockPosition, VkVec3* dockOrientation)
{
    if (systemID == nullptr && constellationID == nullptr && regionID == nullptr && position == nullptr &&
        dockPosition == nullptr && dockOrientation == nullptr)
        return true;
    std::string sql;
    // The LEFT JOIN keeps a station whose type has no row in staStationTypes, so its system and
    // position can still be read. An inner join would report such a station as not found.
    FormatString(sql,
                 "SELECT solarSystemID, constellationID, regionID, x, y, z,"
                 " dockEntryX, dockEntryY, dockEntryZ, dockOrientationX, dockOrientationY, dockOrientationZ"
                 " FROM staStations LEFT JOIN staStationTypes USING (stationTypeID)"
                 " WHERE stationID = %u",
                 stationID);
    DBResultSet res;
    DBRowView row;
    if (!QueryInfoRow(_DB(), res, row, "station", "Station", stationID, sql))
        return false;
    if (systemID != nullptr)
        *systemID = row.GetUInt(0);
    if (constellationID != nullptr)
        *constellationID = row.GetUInt(1);
    if (regionID != nullptr)
        *regionID = row.GetUInt(2);
    // Built before the null checks because the dock position needs it too, even when the caller
    // does not ask for the station's position.
    const GPoint stationPosition(row.GetDouble(3), row.GetDouble(4), row.GetDouble(5));
    if (position != nullptr)
        *position = stationPosition;
    // The dock entry is an offset from the station's centre. With the station at x = 1000 and
    // dockEntryX = 50, the result has x = 1050.
    if (dockPosition != nullptr)
        *dockPosition = stationPosition + VkVec3(row.GetDouble(6), row.GetDouble(7), row.GetDouble(8));
    if (dockOrientation != nullptr) {
        *dockOrientation = VkVec3(row.GetDouble(9), row.GetDouble(10), row.GetDouble(11));
        // Scaled to length 1, so that callers get a pure direction: (0, 3, 4) becomes (0, 0.6,
        // 0.8).
        dockOrientation->Normalize();
    }
    return true;
}

// Returns the solar system's own entity row as a util.Row, or null if the query fails or finds
// nothing. The system id is used as an item id here.
PyObject* ServiceDB::GetSolRow(uint32_t systemID)
{
    DBResultSet res;
    // The type and group are joined with LEFT JOIN, so an entity with an unknown type still gives
    // a row, with NULL for groupID and categoryID.
    if (!_DB().RunQuery(res,
                       "SELECT     itemID,entity.typeID,ownerID,locationID,flag,contraband,singleton,quantity,"
                       "    invGroups.groupID, invGroups.categoryID,    customInfo"
                       " FROM entity "
                       "    LEFT JOIN invTypes ON entity.typeID=invTypes.typeID"
                       "    LEFT JOIN invGroups ON invTypes.groupID=invGroups.groupID"
                       " WHERE entity.itemID=%u",
                       systemID)) {
        QLOG(SERVICE__ERROR, "Error in GetSolRow query: %s", res.error.c_str());
        return nullptr;
    }
    DBRowView row;
    if (!res.GetRow(row)) {
        QLOG(SERVICE__ERROR, "Error in GetSolRow query: unable to find sol info for system %d", static_cast<int>(systemID));
        return nullptr;
    }
    return DBRowToRow(row, "util.Row");
}

// Returns the drone states of one system as a rowset. Null means that the query failed; a result
// without rows is not treated as an error, unlike in GetSolRow, because a system need not have
// drones.
PyObject* ServiceDB::GetSolDroneState(uint32_t systemID)
{
    DBResultSet res;
    if (!_DB().RunQuery(res,
                       "SELECT     droneID, solarSystemID, ownerID, controllerID,"
                       "    activityState, typeID, controllerOwnerID"
                       " FROM droneState "
                       " WHERE solarSystemID=%u",
                       systemID)) {
        QLOG(SERVICE__ERROR, "Error in GetSolDroneState query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}

/************************************************************************/
/* Constants and change helpers                                         */
/************************************************************************/
bool ServiceDB::GetConstant(const char* name, uint32_t& value)
{
    DBResultSet res;
    if (!_DB().RunQuery(res, "SELECT    constantValue FROM qaxConstants WHERE constantID='%s'",
                       _DB().Escape(name).c_str())) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return false;
    }
    DBRowView row;
    // A constant that is missing counts as a failure and is logged, and value stays as the caller
    // set it. A caller can thus put a default there first.
    if (!res.GetRow(row)) {
        QLOG_FN(SERVICE__ERROR, "Unable to find constant %s", name);
        return false;
    }
    // Read as 64 bits and then cut to the low 32: a stored 4294967297 would come out as 1.
    value = static_cast<uint32_t>(row.GetUInt64(0));
    return true;
}

// Records one changed text field twice: as an (old, new) pair in changes and as an SQL assignment.
// A title going from A to B adds ('A', 'B') under the key and "title = 'B'" to the list. The key
// is placed in the SQL as it is, so it must be a column name fixed in code, never outside input.
void ServiceDB::ProcessStringChange(const char* key, const std::string& oldValue, const std::string& newValue,
                                    PyDict* changes, std::vector<std::string>& assignments)
{
    // Equal values add to neither collection, so an empty assignments list tells the caller that
    // there is nothing to update.
    if (oldValue == newValue)
        return;
    changes->SetItemString(key, NewTuple(new PyString(oldValue), new PyString(newValue)));
    assignments.push_back(std::string(key) + " = '" + _DB().Escape(newValue) + "'");
}

// Works like ProcessStringChange, but the two records differ in precision: changes gets the full
// doubles, the SQL text three decimals.
void ServiceDB::ProcessRealChange(const char* key, double oldValue, double newValue, PyDict* changes,
                                  std::vector<std::string>& assignments)
{
    // The comparison is exact, so a difference beyond the third decimal still counts as a change.
    if (oldValue == newValue)
        return;
    changes->SetItemString(key, NewTuple(new PyFloat(oldValue), new PyFloat(newValue)));
    std::string value;
    // At least five characters with three decimals: 0.12345 is written as '0.123' and 12.5 as
    // '12.500'.
    FormatString(value, "'%5.3lf'", newValue);
    assignments.push_back(std::string(key) + " = " + value);
}

// The pair holds the values as signed 32-bit integers while the SQL keeps them unsigned. A new
// value of 4294967295 is sent as -1 but stored as 4294967295.
void ServiceDB::ProcessIntChange(const char* key, uint32_t oldValue, uint32_t newValue, PyDict* changes,
                                 std::vector<std::string>& assignments)
{
    if (oldValue == newValue)
        return;
    changes->SetItemString(key, NewTuple(new PyInt(static_cast<int32_t>(oldValue)),
                                         new PyInt(static_cast<int32_t>(newValue))));
    assignments.push_back(std::string(key) + " = " + std::to_string(newValue));
}

/************************************************************************/
/* Without callers here                                                 */
/************************************************************************/
uint32_t ServiceDB::CreateNewAccount(const char* login, const char* pass, uint64_t role)
{
    // Returns the id of the new row, and 0 for failure, so 0 must not be used as a real account
    // id.
    const std::string name = _DB().Escape(login);
    const std::string logText =
        "INSERT INTO account (accountName, password, role) VALUES ('" + name + "', PASSWORD(<redacted>), ...)";
    DBErrorInfo err;
    uint32_t accountID = 0;
    // The database's PASSWORD() function hashes the password, so the plain text is part of the
    // statement. That is why a separate log text without it is passed along.
    if (!_DB().RunStatementInsertIDRedacted(err, accountID, logText.c_str(),
                                           "INSERT INTO account (accountName, password, role)"
                                           " VALUES ('%s', PASSWORD('%s'), %" PRIu64 ")",
                                           name.c_str(), _DB().Escape(pass).c_str(), role)) {
        sLog.Error("ServiceDB", "Failed to create a new account '%s': %s.", login, err.c_str());
        return 0;
    }
    return accountID;
}

// Finds the gate a ship arrives at when it jumps from one system to the other. Each jump row links
// a gate to its counterpart. If gate 11 in system 1 leads to gate 22 in system 2, the arguments
// (1, 2) give 22. The order of the arguments matters.
uint32_t ServiceDB::GetDestinationStargateID(uint32_t fromSystem, uint32_t toSystem)
{
    DBResultSet res;
    if (!_DB().RunQuery(res,
                       "SELECT toGate.itemID"
                       " FROM mapJumps"
                       " JOIN mapDenormalize AS fromGate ON fromGate.itemID = mapJumps.stargateID"
                       " JOIN mapDenormalize AS toGate ON toGate.itemID = mapJumps.celestialID"
                       " WHERE fromGate.solarSystemID = %u AND toGate.solarSystemID = %u",
                       fromSystem, toSystem)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return 0;
    }
    DBRowView row;
    // No row means that no jump links the two systems directly. This gives 0, the same as a failed
    // query. If several gates link them, the first row returned is used.
    if (!res.GetRow(row)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: no data for %d, %d", static_cast<int>(fromSystem),
                static_cast<int>(toSystem));
        return 0;
    }
    return row.GetUInt(0);
}
