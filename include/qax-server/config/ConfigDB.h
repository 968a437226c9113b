#ifndef QAX_SERVER_CONFIG_CONFIGDB_H
#define QAX_SERVER_CONFIG_CONFIGDB_H

#include <cstdint>
#include <string>
#include <vector>

class DBResultSet;
class PyRep;
class PyTuple;

// Name and static-data lookups of the config and language services. Every
// operation answers a new value tree, or null after logging a failed query.
class ConfigDB
{
public:
    // Tuple sets: ([column names], [[row values], ...]).
    // Owners: each id from the first of entity, qaxStaticOwners and character_ that knows it.
    PyRep* GetMultiOwnersEx(const std::vector<int32_t>& entityIDs);
    // Locations: map ids from mapDenormalize, every other id from entity.
    PyRep* GetMultiLocationsEx(const std::vector<int32_t>& entityIDs);
    PyRep* GetMultiAllianceShortNamesEx(const std::vector<int32_t>& entityIDs);

    // Row lists: ([column names], [util.Row, ...]).
    PyRep* GetMultiCorpTickerNamesEx(const std::vector<int32_t>& entityIDs);
    PyRep* GetMultiGraphicsEx(const std::vector<int32_t>& entityIDs);
    PyRep* GetMultiInvTypesEx(const std::vector<int32_t>& entityIDs);

    // util.IndexRowset keyed by unitID.
    PyRep* GetUnits();
    // CRowSet of the map objects: every region, or those of a region, a constellation or a
    // solar system, in this order of precedence.
    PyRep* GetMapObjects(uint32_t entityID, bool wantRegions, bool inRegion, bool inConstellation,
                         bool inSolarSystem);
    // util.Rowset answers.
    PyRep* GetMap(uint32_t solarSystemID);
    PyRep* GetStationSolarSystemsByOwner(uint32_t ownerID);
    // Statistics of a sun, planet, moon or asteroid belt as display texts.
    PyRep* GetCelestialStatistic(uint32_t celestialID);
    PyRep* ListLanguages();
    PyRep* GetTextsForGroup(const std::string& languageID, uint32_t textgroup);

protected:
    // Appends the rows of res to the tuple set into, making it from res when null.
    static void _AddToTupleSet(PyTuple*& into, DBResultSet& res);
};

#endif
