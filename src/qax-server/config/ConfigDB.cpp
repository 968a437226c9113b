/*
 * Reads configuration data from the database and converts the rows into the Python containers that
 * are sent back. A failed query is logged and answered with nullptr; otherwise the converter a
 * method calls fixes the shape of its result. Owner and location lookups spread over several
 * tables and merge the answers through _AddToTupleSet, so their queries must select matching
 * columns in the same order. Celestial statistics take two queries, the first choosing the columns
 * of the second.
 */
#include "qax-server/config/ConfigDB.h"

#include <algorithm>
#include <unordered_set>

#include "common/database/dbcore.h"
#include "common/log/logsys.h"
#include "common/utils/StrUtils.h"
#include "qax-common/database/QAXDBUtils.h"
#include "qax-common/python/classes/PyDatabase.h"

namespace {

// Map objects (regions to stations) have ids from 10000000 to 63999999.
bool IsMapID(int32_t id) { return id >= 10000000 && id < 64000000; }

// MySQL rejects an empty IN (), so -1 is handed over as the text for a list without ids.
std::string IntList(const std::vector<int32_t>& ids)
{
    std::string list;
    JoinIntList(ids, list, "-1");
    return list;
}

}  // namespace

// The first result is taken over whole, column names included; later ones only add their rows to
// the list in element 1. Rows are not matched to columns by name, so a different column order in a
// later query would put values under the wrong heading.
void ConfigDB::_AddToTupleSet(PyTuple*& into, DBResultSet& res)
{
    PyTuple* more = DBResultToTupleSet(res);
    if (into == nullptr) {
        into = more;
        return;
    }
    PyList* rows = into->GetItem(1)->AsList();
    for (PyRep* row : *more->GetItem(1)->AsList()) {
        // The list takes over one reference per added row, while more keeps its own until it is
        // released below. Without this increment the rows would die with more and leave dangling
        // entries in the list.
        PyIncRef(row);
        rows->AddItem(row);
    }
    PyDecRef(more);
}

// Tables are asked in order of precedence, so a name in entity wins over the later ones. With ids
// 5, 7 and 9, if entity knows 7, the second query asks for 5 and 9 only. Ids that no table knows
// are simply absent from the result.
PyRep* ConfigDB::GetMultiOwnersEx(const std::vector<int32_t>& entityIDs)
{
    static const char* const kQueries[] = {
        "SELECT itemID AS ownerID, itemName AS ownerName, typeID FROM entity WHERE itemID IN (%s)",
        "SELECT ownerID, ownerName, typeID FROM qaxStaticOwners WHERE ownerID IN (%s)",
        ("SELECT characterID AS ownerID, itemName AS ownerName, typeID FROM character_"
         " LEFT JOIN entity ON characterID = itemID WHERE characterID IN (%s)"),
    };
    // Each table is asked only for the ids that no earlier one knew.
    std::vector<int32_t> missing = entityIDs;
    PyTuple* result = nullptr;
    for (const char* query : kQueries) {
        // The first query runs even for an empty input, since its result supplies the column
        // names; after that an empty missing list ends the search.
        if (result != nullptr && missing.empty())
            break;
        DBResultSet res;
        if (!DBcore::get()->RunQuery(res, query, IntList(missing).c_str())) {
            QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
            PyDecRef(result);
            return nullptr;
        }
        std::unordered_set<int32_t> found;
        DBRowView row;
        while (res.GetRow(row))
            found.insert(row.GetInt(0));
        // Drops all copies of a found id, so duplicates in the request do not cause another query.
        missing.erase(std::remove_if(missing.begin(), missing.end(), [&found](int32_t id) { return found.count(id) != 0; }),
                      missing.end());
        // Collecting the ids used up the rows; the conversion has to start from the first one
        // again.
        res.Rewind();
        _AddToTupleSet(result, res);
    }
    return result;
}

PyRep* ConfigDB::GetMultiLocationsEx(const std::vector<int32_t>& entityIDs)
{
    // Ids are split by range because the two kinds are read from different tables: 30002097 goes
    // to mapDenormalize, 64000000 to entity. Map rows come first in the result, whatever the order
    // of the request.
    std::vector<int32_t> mapIDs, itemIDs;
    for (int32_t id : entityIDs)
        (IsMapID(id) ? mapIDs : itemIDs).push_back(id);

    PyTuple* result = nullptr;
    for (const bool fromMap : {true, false}) {
        const std::vector<int32_t>& ids = fromMap ? mapIDs : itemIDs;
        // An empty list still asks entity once, for the column names.
        if (ids.empty() && (fromMap || result != nullptr))
            continue;
        DBResultSet res;
        if (!DBcore::get()->RunQuery(res,
                                     "SELECT itemID AS locationID, itemName AS locationName, x, y, z"
                                     " FROM %s WHERE itemID IN (%s)",
                                     fromMap ? "mapDenormalize" : "entity", IntList(ids).c_str())) {
            QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
            PyDecRef(result);
            return nullptr;
        }
        _AddToTupleSet(result, res);
    }
    return result;
}

// The typeID condition leaves out ids that belong to another type of entity, without an error.
PyRep* ConfigDB::GetMultiAllianceShortNamesEx(const std::vector<int32_t>& entityIDs)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT itemID AS allianceID, itemName AS shortName FROM entity"
                                 " WHERE typeID = 16159 AND itemID IN (%s)",
                                 IntList(entityIDs).c_str())) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToTupleSet(res);
}

// Ids without a row are left out and a repeated id does not repeat its row, so the result cannot
// be matched to entityIDs by position; each row carries its corporationID for that.
PyRep* ConfigDB::GetMultiCorpTickerNamesEx(const std::vector<int32_t>& entityIDs)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT corporationID, tickerName, shape1, shape2, shape3, color1, color2, color3"
                                 " FROM corporation WHERE corporationID IN (%s)",
                                 IntList(entityIDs).c_str())) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToRowList(res, "util.Row");
}

PyRep* ConfigDB::GetMultiGraphicsEx(const std::vector<int32_t>& entityIDs)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT graphicID, url3D, urlWeb, icon, urlSound, explosionID FROM qaxGraphics"
                                 " WHERE graphicID IN (%s)",
                                 IntList(entityIDs).c_str())) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToRowList(res, "util.Row");
}

// published is returned as a column and does not filter, so unpublished types are included.
PyRep* ConfigDB::GetMultiInvTypesEx(const std::vector<int32_t>& entityIDs)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT typeID, groupID, typeName, description, graphicID, radius, mass, volume,"
                                 " capacity, portionSize, raceID, basePrice, published, marketGroupID,"
                                 " chanceOfDuplicating FROM invTypes WHERE typeID IN (%s)",
                                 IntList(entityIDs).c_str())) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToRowList(res, "util.Row");
}

PyRep* ConfigDB::GetUnits()
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT unitID, unitName, displayName FROM qaxUnits")) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToIndexRowset(res, "unitID");
}

// The flags are tested in the order wantRegions, inRegion, inConstellation, and the first one set
// decides which column is compared with entityID. For example, 10000002 with inRegion alone gives
// WHERE regionID = 10000002. With none of them set, entityID is taken as a solar system.
PyRep* ConfigDB::GetMapObjects(uint32_t entityID, bool wantRegions, bool inRegion, bool inConstellation,
                               bool inSolarSystem)
{
    // inSolarSystem selects what no other flag selects: the objects of one solar system.
    (void)inSolarSystem;
    const char* key = "solarSystemID";
    if (wantRegions) {
        // Replaces the caller's id, so a request for regions returns all of them regardless of
        // entityID.
        entityID = 3;  // the region type
        key = "typeID";
    } else if (inRegion) {
        key = "regionID";
    } else if (inConstellation) {
        key = "constellationID";
    }

    DBResultSet res;
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT groupID, typeID, itemID, itemName, solarSystemID AS locationID, orbitID,"
                                 " 0 AS connector, x, y, z FROM mapDenormalize WHERE %s = %u",
                                 key, entityID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToCRowset(res);
}

PyRep* ConfigDB::GetMap(uint32_t solarSystemID)
{
    // The empty columns are cast: a bare NULL column has no type the row converter accepts.
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT itemID, itemName, typeID, x, y, z, solarSystemID AS locationID,"
                                 " CAST(NULL AS SIGNED) AS orbitID, CAST(NULL AS SIGNED) AS destinations,"
                                 " CAST(NULL AS DOUBLE) AS xMin, CAST(NULL AS DOUBLE) AS xMax,"
                                 " CAST(NULL AS DOUBLE) AS yMin, CAST(NULL AS DOUBLE) AS yMax,"
                                 " CAST(NULL AS DOUBLE) AS zMin, CAST(NULL AS DOUBLE) AS zMax,"
                                 " CAST(NULL AS DOUBLE) AS luminosity"
                                 " FROM mapDenormalize WHERE solarSystemID = %u",
                                 solarSystemID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}

// Returns one row per station, so a solar system appears again for each further station the owner
// has there.
PyRep* ConfigDB::GetStationSolarSystemsByOwner(uint32_t ownerID)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT corporationID, solarSystemID FROM staStations WHERE corporationID = %u",
                                 ownerID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}

// The object's group decides which statistics are selected, so it is read first; an unknown id or
// a group outside the four cases ends in nullptr before the statistics table is asked. The columns
// of the result therefore differ between suns, planets, moons and belts.
PyRep* ConfigDB::GetCelestialStatistic(uint32_t celestialID)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT groupID FROM qaxNames WHERE itemID = %u", celestialID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    DBRowView row;
    if (!res.GetRow(row)) {
        QLOG_FN(SERVICE__ERROR, "Unable to find celestial object %u", celestialID);
        return nullptr;
    }
    const uint32_t groupID = row.GetUInt(0);

// These fragments join with the neighbouring string literals at compile time. Each formats a
// number as display text and names the resulting column, so the client receives strings.
#define TEMPERATURE "CONCAT(FORMAT(temperature, 0), ' K') AS temperature"
#define RADIUS "CONCAT(FORMAT(radius / 1000, 0), ' km') AS radius"
#define ECCENTRICITY "FORMAT(eccentricity, 3) AS eccentricity"
// The exponent is the rounded base-10 logarithm, so the mantissa lies between about 0.3 and 3.2. A
// mass of 2E24 has logarithm 24.3, hence exponent 24 and the text 2.0e+024 kg.
#define MASS                                                                                                   \
    "CONCAT(FORMAT(massDust / POW(10, ROUND(LOG10(massDust), 0)), 1), 'e+0', ROUND(LOG10(massDust), 0), ' kg')" \
    " AS mass"
#define DENSITY "CONCAT(FORMAT(density, 1), ' g/cm^3') AS density"
#define GRAVITY "CONCAT(FORMAT(surfaceGravity, 1), ' m/s^2') AS `Surface Gravity`"
#define ESCAPE "CONCAT(FORMAT(escapeVelocity / 1000, 1), ' km/s') AS `Escape Velocity`"
#define PRESSURE "CONCAT(FORMAT(pressure / 100000, 0), ' kPa') AS pressure"
#define ORBIT_KM "CONCAT(FORMAT(orbitRadius, 0), ' km') AS `Orbit Radius`"
    const char* columns = nullptr;
    switch (groupID) {
        case 6:  // sun
            // Age goes from seconds to millions of years, is made whole and multiplied back, which
            // hides the digits below a million: 3.1536E16 gives 1,000,000,000 Years.
            columns = TEMPERATURE ", spectralClass, FORMAT(luminosity, 5) AS luminosity,"
                                  " CONCAT(FORMAT(CAST(age / 60 / 60 / 24 / 365 / 1000000 AS UNSIGNED INTEGER)"
                                  " * 1000000, 0), ' Years') AS age, " RADIUS;
            break;
        case 7:  // planet
            // Planets show the orbit radius in AU with three decimals, so 1.49598E11 reads 1.000
            // AU; moons and belts use ORBIT_KM under the same column name.
            columns = TEMPERATURE ", CONCAT(FORMAT(orbitRadius / 1.49598E11, 3), ' AU') AS `Orbit Radius`, "
                ECCENTRICITY ", " MASS ", " DENSITY ", " GRAVITY ", " ESCAPE ","
                " CONCAT(FORMAT(orbitPeriod / 864000, 0), ' days') AS `Orbit Period`, " PRESSURE ", " RADIUS;
            break;
        case 8:  // moon
            columns = TEMPERATURE ", " ORBIT_KM ", " MASS ", " DENSITY ", " GRAVITY ", " ESCAPE ","
                " CONCAT(FORMAT(orbitPeriod / 864000, 3), ' days') AS `Orbit Period`, " PRESSURE ", " RADIUS;
            break;
        case 9:  // asteroid belt
            columns = ORBIT_KM ", " ECCENTRICITY ", " MASS ", " DENSITY ","
                " CONCAT(FORMAT(orbitPeriod / 864000, 0), ' days') AS `Orbit Period`";
            break;
        default:
            QLOG_FN(SERVICE__ERROR, "Invalid object groupID (%u) for %u", groupID, celestialID);
            return nullptr;
    }
#undef TEMPERATURE
#undef RADIUS
#undef ECCENTRICITY
#undef MASS
#undef DENSITY
#undef GRAVITY
#undef ESCAPE
#undef PRESSURE
#undef ORBIT_KM

    DBResultSet stats;
    // An object without a statistics row is not treated as an error, unlike a missing row in the
    // first query.
    if (!DBcore::get()->RunQuery(stats, "SELECT %s FROM mapCelestialStatistics WHERE celestialID = %u", columns,
                                 celestialID)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", stats.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(stats);
}

PyRep* ConfigDB::ListLanguages()
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT languageID, languageName, translatedLanguageName FROM languages")) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}

PyRep* ConfigDB::GetTextsForGroup(const std::string& languageID, uint32_t textgroup)
{
    // languageID is text from the caller that goes between quotes, so it is escaped first. The
    // named copy keeps the buffer behind c_str() alive during the query.
    const std::string escaped = DBcore::get()->Escape(languageID);
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT textLabel, text FROM intro WHERE langID = '%s' AND textgroup = %u",
                                 escaped.c_str(), textgroup)) {
        QLOG_FN(SERVICE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}
