#ifndef QAX_QAXSERVER_MAP_MAPDB_H
#define QAX_QAXSERVER_MAP_MAPDB_H

class PyObject;

// The static rows of the map browser; each a whole table as a "util.Rowset", or null
// after a log line.
class MapDB
{
public:
    // solarSystemID, security.
    PyObject* GetPseudoSecurities();
    // stationID, solarSystemID, operationID, stationTypeID, ownerID.
    PyObject* GetStationExtraInfo();
    // operationID, serviceID.
    PyObject* GetStationOpServices();
    // serviceID, serviceName.
    PyObject* GetStationServiceInfo();
};

#endif
