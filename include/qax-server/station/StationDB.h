#ifndef QAX_QAXSERVER_STATION_STATIONDB_H
#define QAX_QAXSERVER_STATION_STATIONDB_H

#include <cstdint>
#include <unordered_map>

class PyObject;
class PyRep;
class PyTuple;

// Every solar system's map row ("util.Row"), read once per run. Main thread.
class SolarSystemCache
{
public:
    static SolarSystemCache& get();

    // Reads mapSolarSystems unless that was done; false (and tried again next time)
    // when the query fails.
    bool Load();
    bool IsLoaded() const { return mLoaded; }
    // The cached row with one more reference for the caller, or null.
    PyRep* GetRow(uint32_t solarSystemID) const;

private:
    SolarSystemCache() : mLoaded(false) {}
    ~SolarSystemCache();
    SolarSystemCache(const SolarSystemCache&) = delete;
    SolarSystemCache& operator=(const SolarSystemCache&) = delete;

    // One reference to each row.
    std::unordered_map<uint32_t, PyRep*> mRows;
    bool mLoaded;
};

// The station database access of the station services. Making one loads the
// solar-system cache. Every answer is a new value tree, or null after a log line.
class StationDB
{
public:
    StationDB();

    // The solar system's cached row (one more reference), or null when it is not cached.
    PyRep* GetSolarSystem(uint32_t solarSystemID);
    // "util.KeyVal" of the station's full row.
    PyObject* DoGetStation(uint32_t stationID);
    // (hangarGraphicID, ownerID, stationID, serviceMask, stationTypeID).
    PyTuple* GetStationItemBits(uint32_t stationID);
};

#endif
