/*
 * Serves faction warfare and war registry calls. The first service's dictionary and militia calls
 * go through m_db, which reads chrFactions or builds fixed data, and the two dictionary calls also
 * pass through the object cache with a callback that produces the value. The war registry service
 * instead creates a bound object for each accepted bind request, and that object answers with an
 * empty war table. Query failures are logged in the database class and travel upward as nullptr or
 * 0.
 */
#include "qax-server/combat/FactionWarMgrService.h"

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-common/database/QAXDBUtils.h"
#include "qax-common/packets/Rowsets.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-server/cache/ObjCacheService.h"
#include "qax-server/core/PyServiceMgr.h"

/************************************************************************/
/* FactionWarMgrDB                                                      */
/************************************************************************/
PyDict* FactionWarMgrDB::GetWarFactions()
{
    DBResultSet res;
    // Factions without a militia are filtered out here, so the second column is never NULL when
    // the rows are paired up into the dictionary.
    if (!DBcore::get()->RunQuery(res, "SELECT factionID, militiaCorporationID FROM chrFactions"
                                      " WHERE militiaCorporationID IS NOT NULL")) {
        QLOG(DATABASE__ERROR, "Failed to query war factions: %s.", res.error.c_str());
        return nullptr;
    }
    return DBResultToIntIntDict(res);
}

PyDict* FactionWarMgrDB::GetFacWarSystems()
{
    sLog.Debug("FactionWarMgrDB", "Called GetFacWarSystems stub.");
    // The answer is fixed: an outer dictionary with the single key 30002097, whose value is an
    // inner dictionary giving 500002 for both occupierID and factionID. No table is read, so no
    // query can fail here.
    PyDict* system = new PyDict();
    system->SetItemString("occupierID", new PyInt(500002));
    system->SetItemString("factionID", new PyInt(500002));
    PyDict* systems = new PyDict();
    systems->SetItem(new PyInt(30002097), system);
    return systems;
}

// Zero stands for three outcomes: a failed query, an unknown faction and a NULL militia column.
// Only the first two leave a log entry, and callers cannot tell the three apart from the value.
uint32_t FactionWarMgrDB::GetFactionMilitiaCorporation(uint32_t factionID)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT militiaCorporationID FROM chrFactions WHERE factionID = %u",
                                 factionID)) {
        QLOG(DATABASE__ERROR, "Failed to query militia corporation for faction %u: %s.", factionID,
             res.error.c_str());
        return 0;
    }
    DBRowView row;
    if (!res.GetRow(row)) {
        QLOG(DATABASE__ERROR, "Faction %u not found.", factionID);
        return 0;
    }
    // A faction without a militia has none to name.
    return row.IsNull(0) ? 0 : row.GetUInt(0);
}

/************************************************************************/
/* FactionWarMgrService                                                 */
/************************************************************************/
FactionWarMgrService::FactionWarMgrService(PyServiceMgr* mgr) : PyService(mgr, "facWarMgr")
{
    RegisterCall("GetWarFactions", &FactionWarMgrService::Handle_GetWarFactions);
    RegisterCall("GetFacWarSystems", &FactionWarMgrService::Handle_GetFacWarSystems);
    RegisterCall("GetCharacterRankOverview", &FactionWarMgrService::Handle_GetCharacterRankOverview);
    RegisterCall("GetFactionMilitiaCorporation", &FactionWarMgrService::Handle_GetFactionMilitiaCorporation);
}

PyResult FactionWarMgrService::Handle_GetWarFactions(PyCallArgs& call)
{
    // A failed read answers None and is read again next time.
    return mManager->cache_service->CachedCallResultUnlessFailed(GetName(), "GetWarFactions",
                                                                 [this] { return m_db.GetWarFactions(); });
}

PyResult FactionWarMgrService::Handle_GetFacWarSystems(PyCallArgs& call)
{
    return mManager->cache_service->CachedCallResultUnlessFailed(GetName(), "GetFacWarSystems",
                                                                 [this] { return m_db.GetFacWarSystems(); });
}

PyResult FactionWarMgrService::Handle_GetCharacterRankOverview(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuse(SERVICE__ERROR, "Failed to decode args.");
    sLog.Debug("FactionWarMgrService", "Called GetCharacterRankOverview stub.");
    // The client gets the four column names with an empty line list, whatever integer it sent.
    util_Rowset rowset;
    rowset.header = {"currentRank", "highestRank", "factionID", "lastModified"};
    rowset.lines = new PyList();
    return rowset.Encode();
}

PyResult FactionWarMgrService::Handle_GetFactionMilitiaCorporation(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuse(SERVICE__ERROR, "Failed to decode args.");
    // A 0 from the lookup is passed on as a plain integer, so the client gets no error for an
    // unknown faction or a failed query.
    return new PyInt(static_cast<int32_t>(m_db.GetFactionMilitiaCorporation(static_cast<uint32_t>(args.arg))));
}

/************************************************************************/
/* WarRegistryService                                                   */
/************************************************************************/
WarRegistryService::WarRegistryService(PyServiceMgr* mgr) : PyService(mgr, "warRegistry") {}

PyBoundObject* WarRegistryService::_CreateBoundObject(Client* client, const PyRep* bindArgs)
{
    // The non-consuming decode leaves the caller's reference alone.
    Call_TwoIntegerArgs args;
    // The two integers only have to decode; their values are dropped and do not reach the bound
    // object. The cast is there because Decode takes a non-const pointer.
    if (!args.Decode(const_cast<PyRep*>(bindArgs))) {
        QLOG(SERVICE__ERROR, "%s: Failed to decode bind object params.", GetName().c_str());
        return nullptr;
    }
    return new WarRegistryBound(mManager);
}

WarRegistryBound::WarRegistryBound(PyServiceMgr* mgr) : PyBoundObject(mgr)
{
    mName = "WarRegistryBound";
    RegisterCall("GetWars", &WarRegistryBound::Handle_GetWars);
}

PyResult WarRegistryBound::Handle_GetWars(PyCallArgs& call)
{
    sLog.Debug("WarRegistryBound", "Called GetWars stub.");
    util_IndexRowset rowset;
    rowset.header = {"warID",    "declaredByID", "againstID", "timeDeclared", "timeFinished",
                     "retracted", "retractedBy",  "billID",    "mutual"};
    // The index column has to be one of the names in header. No lines are added, so the client
    // receives an index without wars.
    rowset.idName = "warID";
    return rowset.Encode();
}
