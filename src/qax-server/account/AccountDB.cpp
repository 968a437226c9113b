/*
 * Runs the SQL behind the wallet calls: the lookup tables, the journal, and the balance and chief
 * executive of corporations. Table reads come back as a rowset, the other reads as a plain value,
 * and a failed query is logged here and turned into null, false or 0.0. No method opens a
 * transaction, so a caller that needs balance changes and journal rows to stand or fall together
 * has to open one around its calls.
 */
#include "qax-server/account/AccountDB.h"

#include <cinttypes>
#include <string>

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/time/Timer.h"
#include "qax-common/database/QAXDBUtils.h"

namespace {

// Answers null when the query fails; a query that finds no rows still goes through
// DBResultToRowset.
PyRep* QueryRowset(const char* query)
{
    DBResultSet res;
    // The SQL is passed as an argument of "%s", so a percent sign in it would not be read as a
    // format directive.
    if (!DBcore::get()->RunQuery(res, "%s", query)) {
        sLog.Error("Account DB", "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}

}  // namespace

PyRep* AccountDB::GetEntryTypes()
{
    return QueryRowset("SELECT refTypeID AS entryTypeID,refTypeText AS entryTypeName,description FROM market_refTypes");
}

PyRep* AccountDB::GetKeyMap()
{
    return QueryRowset(
        "SELECT accountKey AS keyID,accountType AS keyType,accountName AS keyName,description FROM market_keyMap");
}

// The date is the newest moment wanted, and the search reaches back from it by kJournalWindow,
// both ends included. Rows of characters and corporations share the table, with ownerID matched
// against characterID.
PyRep* AccountDB::GetJournal(uint32_t ownerID, uint32_t refTypeID, uint32_t accountKey, uint64_t date)
{
    // A window that would begin before the first file time begins there.
    const uint64_t from = date > kJournalWindow ? date - kJournalWindow : 0;
    DBResultSet res;
    // refTypeID is bound twice to make 0 mean no filter: with 0 the test "0 = 0" holds for every
    // row, while with 10 the test "0 = 10" fails and "refTypeID = 10" decides.
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT refID AS transactionID,transDate AS transactionDate,0 AS referenceID,"
                                 " refTypeID AS entryTypeID,ownerID1,ownerID2,argID1, accountKey,amount,balance,"
                                 "reason AS description FROM market_journal"
                                 " WHERE (transDate >= %" PRIu64 " AND transDate <= %" PRIu64 ")"
                                 " AND accountKey = %u AND (0 = %u OR refTypeID = %u) AND characterID=%u",
                                 from, date, accountKey, refTypeID, refTypeID, ownerID)) {
        sLog.Error("Account DB", "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}

// Writes one side of a money movement into the journal of characterID. The transfers pass the
// signed amount and the balance after the change, so the balance has to be altered before this
// call.
bool AccountDB::AddJournalEntry(uint32_t characterID, uint32_t refTypeID, uint32_t ownerID1, uint32_t ownerID2,
                                const char* argID1, uint32_t accountID, uint32_t accountKey, double amount,
                                double balance, const char* reason)
{
    const std::string argEsc = DBcore::get()->Escape(argID1);
    const std::string reasonEsc = DBcore::get()->Escape(reason);
    DBErrorInfo err;
    // %.17g prints enough digits for a double to be read back unchanged, where %f would stop at
    // six decimals. refID goes in as NULL, so its value is left to the table.
    if (!DBcore::get()->QueueStatement(
            err,
            "INSERT INTO market_journal(characterID,refID,transDate,refTypeID,ownerID1,ownerID2,argID1,accountID,"
            "accountKey,amount,balance,reason) VALUES (%u,NULL,%" PRIu64 ",%u,%u,%u,'%s',%u,%u,%.17g,%.17g,'%s')",
            characterID, GetFileTimeNow(), refTypeID, ownerID1, ownerID2, argEsc.c_str(), accountID, accountKey, amount,
            balance, reasonEsc.c_str())) {
        sLog.Error("Service DB", "Error in query : %s", err.c_str());
        return false;
    }
    return true;
}

// False covers both a missing row and a failed query; only the log tells them apart.
bool AccountDB::CheckIfCorporation(uint32_t corporationID)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT corporationID FROM corporation WHERE corporationID = %u ",
                                 corporationID)) {
        sLog.Error("Service DB", "Error in query: %s", res.error.c_str());
        return false;
    }
    DBRowView row;
    if (!res.GetRow(row)) {
        sLog.Error("Service DB", "Failed to find corporation %u", corporationID);
        return false;
    }
    return true;
}

// The database adds to the balance it holds, so no earlier read goes into the sum. A withdrawal is
// a negative amount: -25.5 gives "balance + (-25.5)".
bool AccountDB::AlterCorporationBalance(uint32_t corporationID, double amount)
{
    DBErrorInfo err;
    if (!DBcore::get()->RunStatement(err, "UPDATE corporation SET balance = balance + (%.17g) WHERE corporationID = %u ",
                                     amount, corporationID)) {
        sLog.Error("Service DB", "Error in query: %s", err.c_str());
        return false;
    }
    return true;
}

// Failure and a missing row both answer 0.0, which makes Handle_GiveCashFromCorpAccount refuse the
// payout, since its amounts are above zero.
double AccountDB::GetCorporationBalance(uint32_t corporationID)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT balance FROM corporation WHERE corporationID = %u ", corporationID)) {
        sLog.Error("Service DB", "Error in query: %s", res.error.c_str());
        return 0.0;
    }
    DBRowView row;
    if (!res.GetRow(row)) {
        sLog.Error("Service DB", "Corporation %u missing from database.", corporationID);
        return 0.0;
    }
    return row.GetDouble(0);
}

bool AccountDB::IsCorporationCEO(uint32_t corporationID, uint32_t characterID)
{
    DBResultSet res;
    // The LEFT JOIN keeps a corporation that has no row in crpNPCCorporations; its joined column
    // is then NULL and isNPC comes out as 0.
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT corporation.ceoID, crpNPCCorporations.corporationID IS NOT NULL AS isNPC"
                                 " FROM corporation LEFT JOIN crpNPCCorporations USING (corporationID)"
                                 " WHERE corporation.corporationID = %u",
                                 corporationID)) {
        sLog.Error("Service DB", "Error in query: %s", res.error.c_str());
        return false;
    }
    DBRowView row;
    if (!res.GetRow(row))
        return false;
    // Both tests must hold: an NPC corporation has isNPC 1 and is refused even when its ceoID
    // matches the character.
    return row.GetInt(1) == 0 && row.GetUInt(0) == characterID;
}
