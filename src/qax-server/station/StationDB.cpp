/*
 * Supplies solar system and station data to the station service. Solar systems are read in one
 * query into a cache shared by the whole process, which constructing a StationDB fills if that
 * hasn't happened yet; GetSolarSystem then answers from memory. Station data is queried anew on
 * each call. A null result stands for a failed query or an unknown id alike, and the log tells the
 * two apart for stations.
 */
#include "qax-server/station/StationDB.h"

#include <cstdio>

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-common/database/QAXDBUtils.h"
#include "qax-common/python/PyRep.h"

namespace {

// The operation's service bits, one row per station without grouping.
#define SERVICE_MASK                                                                                         \
    "(SELECT CAST(COALESCE(SUM(os.serviceID), 0) AS UNSIGNED) FROM staOperationServices os"                \
    " WHERE os.operationID = s.operationID)"

}  // namespace

/************************************************************************/
/* SolarSystemCache                                                     */
/************************************************************************/
SolarSystemCache& SolarSystemCache::get()
{
    // A local static is constructed on the first call and destroyed at program exit, so the
    // StationDB objects share one cache and the rows live as long as the process.
    static SolarSystemCache cache;
    return cache;
}

SolarSystemCache::~SolarSystemCache()
{
    // The map holds one reference per row, taken when Load stored it, and gives it up here. Rows
    // handed out by GetRow carry a reference of their own.
    for (auto& row : mRows)
        PyDecRef(row.second);
}

bool SolarSystemCache::Load()
{
    // Makes repeated calls cheap: once a load has succeeded, constructing another StationDB
    // doesn't run the query again.
    if (mLoaded)
        return true;
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT solarSystemID, solarSystemName, x, y, z, radius, security, constellationID,"
                                 " factionID, sunTypeID, regionID, CAST(NULL AS SIGNED) AS allianceID, 0 AS sovereigntyLevel,"
                                 " 0 AS constellationSovereignty FROM mapSolarSystems")) {
        sLog.Error("Station DB", "Error in storage GetSolarSystem query: %s", res.error.c_str());
        return false;
    }
    sLog.Log("Station DB", "Loading Solar systems:");
    DBRowView row;
    for (uint32_t count = 0; res.GetRow(row); ++count) {
        // operator[] adds an entry with a null pointer for a new id. Slot is a reference into the
        // map, so the assignment below stores the row directly; should an id come twice, the
        // earlier row's reference is given up first and the later row stays.
        PyRep*& slot = mRows[row.GetUInt(0)];
        PyDecRef(slot);
        slot = DBRowToRow(row, "util.Row");
        // Prints a dot for rows 0, 200, 400 and so on, so 450 systems show three dots.
        if (count % 200 == 0)
            std::fputs(".", stdout);
    }
    std::fputs("\n", stdout);
    // Standard output may be buffered, and the flush brings the dots out before the log goes on.
    std::fflush(stdout);
    sLog.Log("Station DB", "Storing solar system data Done");
    // Set after the last row is stored. A failed query returns earlier and leaves it false, so the
    // next Load tries again.
    mLoaded = true;
    return true;
}

PyRep* SolarSystemCache::GetRow(uint32_t solarSystemID) const
{
    auto it = mRows.find(solarSystemID);
    if (it == mRows.end())
        return nullptr;
    // The caller gets a reference of its own to release. Without this step, its release would take
    // away the one the map relies on.
    PyIncRef(it->second);
    return it->second;
}

/************************************************************************/
/* StationDB                                                            */
/************************************************************************/
StationDB::StationDB() { SolarSystemCache::get().Load(); }

PyRep* StationDB::GetSolarSystem(uint32_t solarSystemID) { return SolarSystemCache::get().GetRow(solarSystemID); }

PyObject* StationDB::DoGetStation(uint32_t stationID)
{
    DBResultSet res;
    // The left joins keep the station's row even if its type, map entry or operation is absent;
    // those columns are then NULL. The service mask is a sum of service ids: 1, 4 and 16 give 21,
    // and an operation without services gives 0. The sum equals a bit mask as long as the ids are
    // distinct powers of two. The corporation id is sent twice, as standingOwnerID and as ownerID.
    if (!DBcore::get()->RunQuery(
            res,
            "SELECT s.x, s.y, s.z, d.orbitID, t.hangarGraphicID, s.stationID, 0 AS upgradelevel, i.graphicID,"
            " s.regionID, s.security, s.stationTypeID, t.dockingBayGraphicID, s.officeRentalCost, s.stationName,"
            " o.description, s.constellationID, s.operationID, s.solarSystemID, t.dockOrientationX,"
            " t.dockOrientationY, t.dockOrientationZ, s.corporationID AS standingOwnerID, " SERVICE_MASK
            " AS serviceMask, s.dockingCostPerVolume, s.reprocessingHangarFlag, s.reprocessingEfficiency,"
            " t.dockEntryX, t.dockEntryY, t.dockEntryZ, s.maxShipVolumeDockable, s.corporationID AS ownerID,"
            " t.conquerable, d.radius"
            " FROM staStations s"
            " LEFT JOIN staStationTypes t ON t.stationTypeID = s.stationTypeID"
            " LEFT JOIN mapDenormalize d ON d.itemID = s.stationID"
            " LEFT JOIN invTypes i ON i.typeID = s.stationTypeID"
            " LEFT JOIN staOperations o ON o.operationID = s.operationID"
            " WHERE s.stationID = %u",
            stationID)) {
        sLog.Error("StationDB", "Error in DoGetStation query: %s", res.error.c_str());
        return nullptr;
    }
    DBRowView row;
    // An unknown station isn't a query error, so it is detected here by the missing row and logged
    // with the id.
    if (!res.GetRow(row)) {
        QLOG(SERVICE__ERROR, "Error in DoGetStation query: no station for id %d", static_cast<int32_t>(stationID));
        return nullptr;
    }
    return DBRowToKeyVal(row);
}

PyTuple* StationDB::GetStationItemBits(uint32_t stationID)
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res,
                                 "SELECT s.stationID, s.stationTypeID, s.corporationID AS ownerID, t.hangarGraphicID, "
                                 SERVICE_MASK " AS serviceMask"
                                 " FROM staStations s"
                                 " LEFT JOIN staStationTypes t ON t.stationTypeID = s.stationTypeID"
                                 " WHERE s.stationID = %u",
                                 stationID)) {
        QLOG(SERVICE__ERROR, "Error in GetStationItemBits query: %s", res.error.c_str());
        return nullptr;
    }
    DBRowView row;
    if (!res.GetRow(row)) {
        QLOG(SERVICE__ERROR, "Error in GetStationItemBits query: no station for id %d",
             static_cast<int32_t>(stationID));
        return nullptr;
    }
    // hangarGraphicID, ownerID, stationID, serviceMask, stationTypeID.
    static const uint32_t kOrder[] = {3, 2, 0, 4, 1};
    PyTuple* bits = new PyTuple(5);
    // Position i of the tuple takes column kOrder[i] of the query: i = 0 reads column 3,
    // hangarGraphicID, and i = 3 reads column 4, serviceMask. A change to the SELECT list must be
    // matched in kOrder, or values land in the wrong positions. The cast keeps the bits, so a mask
    // of 2147483648 is sent as -2147483648.
    for (size_t i = 0; i < 5; ++i)
        bits->SetItem(i, new PyInt(static_cast<int32_t>(row.GetUInt(kOrder[i]))));
    return bits;
}
