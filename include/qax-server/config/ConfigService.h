#ifndef QAX_SERVER_CONFIG_CONFIGSERVICE_H
#define QAX_SERVER_CONFIG_CONFIGSERVICE_H

#include "qax-server/config/ConfigDB.h"
#include "qax-server/core/PyService.h"

// "config": names and static data by id lists, the map, units and celestial statistics,
// read from the database at every call.
class ConfigService : public PyService
{
public:
    explicit ConfigService(PyServiceMgr* mgr);

    PyResult Handle_GetMultiOwnersEx(PyCallArgs& call);
    PyResult Handle_GetMultiLocationsEx(PyCallArgs& call);
    PyResult Handle_GetMultiAllianceShortNamesEx(PyCallArgs& call);
    PyResult Handle_GetMultiCorpTickerNamesEx(PyCallArgs& call);
    PyResult Handle_GetUnits(PyCallArgs& call);
    PyResult Handle_GetMapObjects(PyCallArgs& call);
    PyResult Handle_GetMap(PyCallArgs& call);
    PyResult Handle_GetMapConnections(PyCallArgs& call);
    PyResult Handle_GetMultiGraphicsEx(PyCallArgs& call);
    PyResult Handle_GetMultiInvTypesEx(PyCallArgs& call);
    PyResult Handle_GetStationSolarSystemsByOwner(PyCallArgs& call);
    PyResult Handle_GetCelestialStatistic(PyCallArgs& call);

protected:
    typedef PyRep* (ConfigDB::*IDListLookup)(const std::vector<int32_t>& ids);
    // Decodes the call's id list and answers the lookup's result.
    PyResult _IDListCall(PyCallArgs& call, IDListLookup lookup);

    ConfigDB mDB;
};

// "languageSvc": the languages and the texts of a text group.
class LanguageService : public PyService
{
public:
    explicit LanguageService(PyServiceMgr* mgr);

    PyResult Handle_GetLanguages(PyCallArgs& call);
    PyResult Handle_GetTextsForGroup(PyCallArgs& call);

protected:
    ConfigDB mDB;
};

#endif
