/*
 * Reads standings from the database and hands them back as Python rowsets. Queries that filter by
 * one id go through ReadByID, which formats, runs and logs them and picks the rowset form; the
 * others run their query in place. A null result means the query failed, while a query that
 * matches nothing still gives a rowset, just without rows.
 */
#include "qax-server/standing/StandingDB.h"

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-common/database/QAXDBUtils.h"
#include "qax-common/packets/Rowsets.h"
#include "qax-common/python/classes/PyDatabase.h"

namespace {

// Selects which of the two conversion functions ReadByID applies. The caller of a read sees the
// difference, since the two forms are encoded differently.
enum class Shape { Rowset, CRowset };

// The rows of a query about one id, or null after "Error in <what> query: %s".
PyRep* ReadByID(const char* what, Shape shape, const char* fmt, uint32_t id)
{
    DBResultSet res;
    // The id is the sole format argument, so fmt must hold exactly one %u and no other conversion.
    if (!DBcore::get()->RunQuery(res, fmt, id)) {
        QLOG(SERVICE__ERROR, "Error in %s query: %s", what, res.error.c_str());
        return nullptr;
    }
    // One branch is cast to PyRep* because the two conversions return different pointer types, and
    // the conditional operator needs a common one.
    return shape == Shape::Rowset ? static_cast<PyRep*>(DBResultToRowset(res)) : DBResultToCRowset(res);
}

}  // namespace

PyRep* StandingDB::GetNPCStandings()
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT fromID, toID, standing FROM npcStandings")) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}

PyRep* StandingDB::GetCharStandings(uint32_t characterID)
{
    // The stored toID column is sent under the name fromID, so the rowset has the columns fromID
    // and standing, as GetCharNPCStandings also gives.
    return ReadByID("GetCharStandings", Shape::CRowset,
                    "SELECT toID AS fromID, standing FROM chrStandings WHERE characterID = %u", characterID);
}

PyRep* StandingDB::GetCorpStandings(uint32_t corporationID)
{
    return ReadByID("GetCorpStandings", Shape::CRowset,
                    "SELECT toID AS fromID, standing FROM crpStandings WHERE corporationID = %u", corporationID);
}

PyRep* StandingDB::GetCharPrimeStandings(uint32_t characterID)
{
    // The rows of the negative item ids, whoever asks.
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT itemID AS ownerID, itemName AS ownerName, typeID FROM entity"
                                      " WHERE itemID < 0")) {
        QLOG(SERVICE__ERROR, "Error in GetCharPrimeStandings query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}

PyRep* StandingDB::GetCharNPCStandings(uint32_t characterID)
{
    return ReadByID("GetCharNPCStandings", Shape::Rowset,
                    "SELECT fromID, standing FROM chrNPCStandings WHERE characterID = %u", characterID);
}

PyRep* StandingDB::GetStandingTransactions(uint32_t toID)
{
    sLog.Debug("StandingDB", "Called GetStandingTransactions stub.");
    // No query runs here. The rowset carries twelve column names and an empty list of lines, which
    // reads as zero rows and not as a failure.
    util_Rowset rowset;
    rowset.header = {"eventID", "eventTypeID", "eventDateTime", "fromID",  "toID",  "modification",
                     "originalFromID", "originalToID", "int_1", "int_2", "int_3", "msg"};
    rowset.lines = new PyList();
    return rowset.Encode();
}
