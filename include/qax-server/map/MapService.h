#ifndef QAX_QAXSERVER_MAP_MAPSERVICE_H
#define QAX_QAXSERVER_MAP_MAPSERVICE_H

#include "qax-server/core/PyService.h"
#include "qax-server/map/MapDB.h"

// "map": the map browser's static station data and system securities, built once and
// answered as cached method-call results.
class MapService : public PyService
{
public:
    explicit MapService(PyServiceMgr* mgr);

    PyResult Handle_GetStationExtraInfo(PyCallArgs& call);
    PyResult Handle_GetSolarSystemPseudoSecurities(PyCallArgs& call);
    PyResult Handle_GetStuckSystems(PyCallArgs& call);

protected:
    MapDB m_db;
};

#endif
