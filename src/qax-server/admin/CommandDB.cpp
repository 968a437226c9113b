/*
 * Holds the database lookups for GM commands: item types, asteroid distributions, attribute IDs
 * and account IDs. Text arguments are escaped before they are placed inside quotes in the SQL. A
 * failure is logged here and reported as false or 0, so callers have to test the answer before
 * they use the outputs.
 */
#include "qax-server/admin/CommandDB.h"

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"

namespace {

// A GM's regular expression runs on the main thread's database call: bounded in
// time and rows. A search over the limit fails like a bad expression.
const char* const kSearchLimit = "SET STATEMENT max_statement_time=1 FOR ";
const unsigned kSearchRows = 1000;

}  // namespace

// No match gives true with an empty map, while a bad or too slow pattern gives false. The map is
// emptied before the query, so old results never survive a failure.
bool CommandDB::ItemSearch(const char* pattern, std::map<uint32_t, std::string>& into)
{
    const std::string escaped = DBcore::get()->Escape(pattern);
    into.clear();
    DBResultSet res;
    // Escaping keeps the pattern inside its quotes but leaves signs such as ^ and . with their
    // meaning. rlike matches anywhere in the name unless the pattern is anchored.
    if (!DBcore::get()->RunQuery(res, "%s SELECT typeID,typeName FROM invTypes WHERE  typeName rlike '%s' LIMIT %u",
                                 kSearchLimit, escaped.c_str(), kSearchRows)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return false;
    }
    DBRowView row;
    while (res.GetRow(row))
        into[row.GetUInt(0)] = row.GetString(1);
    return true;
}

// Looks up a single type by its ID. The outputs are written only after a row has been found, so
// they keep their old values when the answer is false.
bool CommandDB::ItemSearch(uint32_t typeID, uint32_t& outTypeID, std::string& typeName, uint32_t& groupID,
                           uint32_t& categoryID, double& radius)
{
    DBResultSet res;
    DBRowView row;
    if (!DBcore::get()->RunQueryRow(res, row,
                                    "SELECT   invTypes.typeID, invTypes.typeName, invTypes.groupID, invTypes.radius,"
                                    " invGroups.categoryID FROM invTypes  LEFT JOIN invGroups   ON invGroups.groupID ="
                                    " invTypes.groupID WHERE typeID = %u",
                                    typeID)) {
        // RunQueryRow also fails when there is no row, and the error number separates that case
        // from a real database error.
        if (res.error.GetErrNo() == DBcore::kErrNoRow)
            sLog.Error("CommandDB::ItemSearch()", "Query returned NO results: %s", "");
        else
            sLog.Error("CommandDB::ItemSearch()", "Error in query: %s", res.error.c_str());
        return false;
    }
    outTypeID = row.GetUInt(0);
    typeName = row.GetString(1);
    groupID = row.GetUInt(2);
    // The radius is column 3 and the category column 4, the reverse of their order in the
    // parameter list.
    radius = row.GetDouble(3);
    categoryID = row.GetUInt(4);
    return true;
}

// Expects an empty map, since the running sum starts at 0 and entries are only added.
bool CommandDB::GetRoidDist(const char* systemSecurity, std::map<double, uint32_t>& roids)
{
    const std::string escaped = DBcore::get()->Escape(systemSecurity);
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, " SELECT roidID, percent FROM roidDistribution WHERE systemSec = '%s' ",
                                 escaped.c_str())) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return false;
    }
    double sum = 0.0;
    DBRowView row;
    while (res.GetRow(row)) {
        sum += row.GetDouble(1);
        // The key is the sum so far, so a rock's share is the gap to the key before it:
        // percentages of 50, 30 and 20 give the keys 50, 80 and 100. Each percentage must be above
        // zero, because a 0 would repeat the last key and replace its rock.
        roids[sum] = row.GetUInt(0);
    }
    return !roids.empty();
}

// 0 stands for both an unknown name and a failed query.
uint32_t CommandDB::GetAttributeID(const char* attributeName)
{
    const std::string escaped = DBcore::get()->Escape(attributeName);
    DBResultSet res;
    DBRowView row;
    if (!DBcore::get()->RunQueryRow(res, row,
                                    " SELECT  attributeID  FROM dgmAttributeTypes  WHERE attributeName = '%s' ",
                                    escaped.c_str())) {
        // The name comes from outside, so it passes through LogClientText before it is logged.
        if (res.error.GetErrNo() == DBcore::kErrNoRow)
            QLOG(DATABASE__ERROR, "Null result finding attributeID for attributeName = '%s' ",
                 LogClientText(attributeName).c_str());
        else
            QLOG(DATABASE__ERROR, "Error retrieving attributeID for attributeName = '%s' ",
                 LogClientText(attributeName).c_str());
        return 0;
    }
    return row.GetUInt(0);
}

// Finds the entity by name, then the account of the character with that ID; 0 means none was
// found. The name must belong to one entity only: with two, the "=" subquery returns more than one
// row, the database reports an error and the answer is 0.
uint32_t CommandDB::GetAccountID(const std::string& characterName)
{
    const std::string escaped = DBcore::get()->Escape(characterName);
    DBResultSet res;
    DBRowView row;
    if (!DBcore::get()->RunQueryRow(res, row,
                                    " SELECT  AccountID  FROM character_  WHERE characterID = ( SELECT itemID FROM"
                                    " entity WHERE itemName = '%s' )",
                                    escaped.c_str())) {
        if (res.error.GetErrNo() == DBcore::kErrNoRow)
            sLog.Error("CommandDB", "Query Returned no results");
        else
            sLog.Error("CommandDB", "Failed to retrieve accountID for %s", LogClientText(characterName).c_str());
        return 0;
    }
    return static_cast<uint32_t>(row.GetInt(0));
}
