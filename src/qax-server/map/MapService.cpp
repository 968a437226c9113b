/*
 * Answers map calls from clients, mostly with static data read through m_db and kept by the cache
 * service. The cache runs the reader lambda given to it to get a value. The two cached calls
 * differ in what a failed read leaves behind: one keeps nothing, the other keeps None.
 */
#include "qax-server/map/MapService.h"

#include "common/log/logsys.h"
#include "qax-server/cache/ObjCacheService.h"
#include "qax-server/core/PyServiceMgr.h"

MapService::MapService(PyServiceMgr* mgr) : PyService(mgr, "map")
{
    RegisterCall("GetStationExtraInfo", &MapService::Handle_GetStationExtraInfo);
    RegisterCall("GetSolarSystemPseudoSecurities", &MapService::Handle_GetSolarSystemPseudoSecurities);
    RegisterCall("GetStuckSystems", &MapService::Handle_GetStuckSystems);
}

PyResult MapService::Handle_GetStationExtraInfo(PyCallArgs& call)
{
    // A failed query caches nothing: the next call reads again.
    return mManager->cache_service->CachedCallResultUnlessFailed(GetName(), "GetStationExtraInfo", [this]() -> PyRep* {
        // The order here is the order of the reply: entry i fills tuple slot i, so moving an entry
        // changes what the client receives.
        static const struct {
            PyObject* (MapDB::*read)();
            const char* failure;
        } kParts[] = {
            {&MapDB::GetStationExtraInfo, "Failed to query station info"},
            {&MapDB::GetStationOpServices, "Failed to query op services"},
            {&MapDB::GetStationServiceInfo, "Failed to query service info"},
        };
        PyTuple* info = new PyTuple(3);
        for (size_t i = 0; i < 3; ++i) {
            PyObject* part = (m_db.*kParts[i].read)();
            if (part == nullptr) {
                // If the second read fails, only slot 0 is filled; the partial tuple is released
                // and null reports the failure to the cache wrapper.
                PyDecRef(info);
                if (is_log_enabled(SERVICE__ERROR))
                    LogTypePrint(SERVICE__ERROR, "MapService::Handle_GetStationExtraInfo(%s:%d): %s",
                                 LogSourceName(__FILE__), __LINE__, kParts[i].failure);
                return nullptr;
            }
            info->SetItem(i, part);
        }
        return info;
    });
}

PyResult MapService::Handle_GetSolarSystemPseudoSecurities(PyCallArgs& call)
{
    // A failed query is cached as None for the rest of the run.
    return mManager->cache_service->CachedCallResult(GetName(), "GetSolarSystemPseudoSecurities",
                                                     [this] { return m_db.GetPseudoSecurities(); });
}

// Reads nothing: the reply is a new empty dictionary on each call.
PyResult MapService::Handle_GetStuckSystems(PyCallArgs& call) { return new PyDict(); }
