#include "qax-server/config/ConfigService.h"

#include <algorithm>

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-common/packets/CorporationQuery.h"
#include "qax-common/packets/SingleArgs.h"

/************************************************************************/
/* ConfigService                                                        */
/************************************************************************/
ConfigService::ConfigService(PyServiceMgr* mgr) : PyService(mgr, "config"), mDispatcher(new Dispatcher(this))
{
    _SetCallDispatcher(mDispatcher);
    PyCallable_REG_CALL(ConfigService, GetMultiOwnersEx)
    PyCallable_REG_CALL(ConfigService, GetMultiLocationsEx)
    PyCallable_REG_CALL(ConfigService, GetMultiAllianceShortNamesEx)
    PyCallable_REG_CALL(ConfigService, GetMultiCorpTickerNamesEx)
    PyCallable_REG_CALL(ConfigService, GetUnits)
    PyCallable_REG_CALL(ConfigService, GetMapObjects)
    PyCallable_REG_CALL(ConfigService, GetMap)
    PyCallable_REG_CALL(ConfigService, GetMapConnections)
    PyCallable_REG_CALL(ConfigService, GetMultiGraphicsEx)
    PyCallable_REG_CALL(ConfigService, GetMultiInvTypesEx)
    PyCallable_REG_CALL(ConfigService, GetStationSolarSystemsByOwner)
    PyCallable_REG_CALL(ConfigService, GetCelestialStatistic)
}

ConfigService::~ConfigService() { delete mDispatcher; }

PyResult ConfigService::_IDListCall(PyCallArgs& call, IDListLookup lookup)
{
    Call_SingleIntList args;
    if (!args.Decode(&call.tuple)) {
        QLOG(SERVICE__ERROR, "Failed to decode arguments.");
        return PyResult();
    }
    return (mDB.*lookup)(args.ints);
}

PyResult ConfigService::Handle_GetMultiOwnersEx(PyCallArgs& call)
{
    return _IDListCall(call, &ConfigDB::GetMultiOwnersEx);
}

PyResult ConfigService::Handle_GetMultiLocationsEx(PyCallArgs& call)
{
    return _IDListCall(call, &ConfigDB::GetMultiLocationsEx);
}

PyResult ConfigService::Handle_GetMultiAllianceShortNamesEx(PyCallArgs& call)
{
    return _IDListCall(call, &ConfigDB::GetMultiAllianceShortNamesEx);
}

PyResult ConfigService::Handle_GetMultiCorpTickerNamesEx(PyCallArgs& call)
{
    return _IDListCall(call, &ConfigDB::GetMultiCorpTickerNamesEx);
}

PyResult ConfigService::Handle_GetMultiGraphicsEx(PyCallArgs& call)
{
    return _IDListCall(call, &ConfigDB::GetMultiGraphicsEx);
}

PyResult ConfigService::Handle_GetMultiInvTypesEx(PyCallArgs& call)
{
    return _IDListCall(call, &ConfigDB::GetMultiInvTypesEx);
}

PyResult ConfigService::Handle_GetUnits(PyCallArgs& call) { return mDB.GetUnits(); }

PyResult ConfigService::Handle_GetMapObjects(PyCallArgs& call)
{
    // (id[, regions[, by region[, by constellation[, by solar system[, unused]]]]]), read by hand.
    const size_t count = call.tuple != nullptr ? call.tuple->size() : 0;
    if (count == 0 || count > 6) {
        QLOG(NET__PACKET_ERROR,
             "Decode Handle_GetMapObjects failed: tuple0 is the wrong size: expected 1-6, but got %lu",
             static_cast<unsigned long>(count));
        return PyResult();
    }
    bool flags[5] = {false, false, false, false, false};
    for (size_t i = std::min<size_t>(count - 1, 4); ; --i) {
        const PyRep* arg = call.tuple->GetItem(i);
        if (arg == nullptr || !arg->IsInt()) {
            QLOG(NET__PACKET_ERROR, "Decode Handle_GetMapObjects failed: arg %lu is not an int: %s",
                 static_cast<unsigned long>(i), arg != nullptr ? arg->TypeName() : "NULL");
            return PyResult();
        }
        flags[i] = arg->AsInt()->value() != 0;
        if (i == 0)
            break;
    }
    const uint32_t entityID = static_cast<uint32_t>(call.tuple->GetItem(0)->AsInt()->value());
    return mDB.GetMapObjects(entityID, flags[1], flags[2], flags[3], flags[4]);
}

PyResult ConfigService::Handle_GetMap(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple)) {
        QLOG_FN(SERVICE__ERROR, "Failed to decode arguments");
        return PyResult();
    }
    return mDB.GetMap(static_cast<uint32_t>(args.arg));
}

PyResult ConfigService::Handle_GetMapConnections(PyCallArgs& call)
{
    sLog.Debug("ConfigService", "Called GetMapConnections stub.");
    return PyResult();
}

PyResult ConfigService::Handle_GetStationSolarSystemsByOwner(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple)) {
        QLOG_FN(SERVICE__ERROR, "Bad arguments");
        return PyResult();
    }
    return mDB.GetStationSolarSystemsByOwner(static_cast<uint32_t>(args.arg));
}

PyResult ConfigService::Handle_GetCelestialStatistic(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple)) {
        QLOG_FN(SERVICE__ERROR, "Bad arguments");
        return PyResult();
    }
    return mDB.GetCelestialStatistic(static_cast<uint32_t>(args.arg));
}

/************************************************************************/
/* LanguageService                                                      */
/************************************************************************/
LanguageService::LanguageService(PyServiceMgr* mgr) : PyService(mgr, "languageSvc"), mDispatcher(new Dispatcher(this))
{
    _SetCallDispatcher(mDispatcher);
    PyCallable_REG_CALL(LanguageService, GetLanguages)
    PyCallable_REG_CALL(LanguageService, GetTextsForGroup)
}

LanguageService::~LanguageService() { delete mDispatcher; }

PyResult LanguageService::Handle_GetLanguages(PyCallArgs& call) { return mDB.ListLanguages(); }

PyResult LanguageService::Handle_GetTextsForGroup(PyCallArgs& call)
{
    Call_GetTextsForGroup args;
    if (!args.Decode(&call.tuple)) {
        QLOG_FN(CLIENT__ERROR, "Invalid arguments");
        return PyResult();
    }
    return mDB.GetTextsForGroup(args.languageID, static_cast<uint32_t>(args.textgroup));
}
