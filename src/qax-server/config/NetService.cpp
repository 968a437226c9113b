/*
 * Gives a client its start values and the server's clock. Handle_GetInitVals pairs the hint for a
 * table of services with the hints for the config cache objects. The table itself is fixed data
 * that goes into the object cache under a fixed name on the first call, and later calls find it
 * there.
 */
#include "qax-server/config/NetService.h"

#include "common/time/Timer.h"
#include "qax-server/cache/ObjCacheService.h"
#include "qax-server/core/PyServiceMgr.h"

namespace {

// The services the client may route to, with the place a call must be made from where it matters.
// Fixed data: it also names services this server does not run.
const char* const kRoutedServices[][2] = {
    {"trademgr", "station"},        {"tutorialSvc", "station"}, {"bookmark", "station"},
    {"slash", "station"},           {"wormholeMgr", "station"}, {"account", "station"},
    {"gangSvc", "station"},         {"contractMgr", "station"}, {"LSC", "location"},
    {"station", "location"},        {"config", "locationPreferred"}, {"scanMgr", "solarsystem"},
    {"keeper", "solarsystem"},
};
const char* const kOtherServices[] = {
    "stationSvc", "zsystem", "invbroker", "droneMgr", "userSvc", "map", "solvane", "standing2", "ram", "DB",
    "posMgr", "voucher", "entity", "damageTracker", "agentMgr", "dogmaIM", "machoNet", "dungeonExplorationMgr",
    "watchdog", "ship", "DB2", "market", "dungeon", "npcSvc", "sessionMgr", "allianceRegistry", "cache",
    "character", "factory", "facWarMgr", "corpStationMgr", "authentication", "effectCompiler", "charmgr", "BSD",
    "reprocessingSvc", "billingMgr", "billMgr", "lookupSvc", "emailreader", "lootSvc", "http", "repairSvc",
    "gagger", "dataconfig", "lien", "i2", "pathfinder", "alert", "director", "dogma", "aggressionMgr",
    "corporationSvc", "certificateMgr", "clones", "jumpCloneSvc", "insuranceSvc", "corpmgr", "warRegistry",
    "corpRegistry", "objectCaching", "counter", "petitioner", "LPSvc", "clientStatsMgr", "jumpbeaconsvc", "debug",
    "languageSvc", "skillMgr", "voiceMgr", "onlineStatus", "gangSvcObjectHandler",
};

// The caller owns the new dictionary. A service maps to the place its calls belong to, or to None
// where no place is listed: trademgr gives "station", stationSvc gives None.
PyDict* BuildServiceTable()
{
    PyDict* table = new PyDict();
    for (const auto& svc : kRoutedServices)
        table->SetItemString(svc[0], new PyString(svc[1]));
    for (const char* name : kOtherServices)
        table->SetItemString(name, new PyNone());
    return table;
}

}  // namespace

NetService::NetService(PyServiceMgr* mgr) : PyService(mgr, "machoNet")
{
    RegisterCall("GetInitVals", &NetService::Handle_GetInitVals);
    RegisterCall("GetTime", &NetService::Handle_GetTime);
}

PyResult NetService::Handle_GetInitVals(PyCallArgs& call)
{
    ObjCacheService* cache = mManager->cache_service;
    // This name is used by all three cache calls for the table, so its reference is released only
    // after the last of them.
    PyString* id = new PyString("machoNet.serviceInfo");
    // Built once per run: every client gets the same version.
    if (!cache->IsCacheLoaded(id)) {
        PyRep* table = BuildServiceTable();
        cache->GiveCache(id, &table);
    }
    PyRep* serviceInfo = cache->GetCacheHint(id);
    PyDecRef(id);

    PyDict* initVals = new PyDict();
    cache->InsertCacheHints(ObjCacheService::kHintsConfig, initVals);

    PyTuple* result = new PyTuple(2);
    // The order of the pair matters: the service table's hint comes first, the config hints
    // second. A missing hint becomes None, so that the first slot is always filled.
    result->SetItem(0, serviceInfo != nullptr ? serviceInfo : new PyNone());
    result->SetItem(1, initVals);
    return result;
}

// The clock value keeps its 64 bits in a PyLong.
PyResult NetService::Handle_GetTime(PyCallArgs& call) { return new PyLong(static_cast<int64_t>(GetFileTimeNow())); }
