/*
 * Reads agents from the database, either as a full list for the client or as a check that one
 * exists.
 */
#include "qax-server/missions/MissionDB.h"

#include "common/database/dbcore.h"
#include "common/log/logsys.h"
#include "qax-common/database/QAXDBUtils.h"
#include "qax-common/python/classes/PyDatabase.h"

// The left joins keep an agent in the list even if it has no matching character or bloodline row;
// those columns are then NULL. Returns null if the query fails.
PyRep* MissionDB::GetAgents()
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT agt.agentID, agt.agentTypeID, agt.divisionID, agt.level, chr.stationID,"
                                 " agt.quality, agt.corporationID, bl.bloodlineID, chr.gender"
                                 " FROM agtAgents AS agt"
                                 " LEFT JOIN characterStatic AS chr ON chr.characterID = agt.agentID"
                                 " LEFT JOIN bloodlineTypes AS bl ON bl.bloodlineID = agt.agentTypeID")) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToCRowset(res);
}

// A failed query gives false just like an unknown agent, so only the log tells the two apart.
bool MissionDB::AgentExists(uint32_t agentID)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT agentID FROM agtAgents WHERE agentID = %u", agentID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return false;
    }
    DBRowView row;
    return res.GetRow(row);
}
