/*
 * Runs the SQL behind industry jobs and assembly lines for RamProxyService, through one shared
 * database object. The Select methods return rowsets that go straight to the client, the Load and
 * Lookup methods copy a single row into out parameters or a return value, and InsertJob and
 * SetJobStatus write. Failure comes back as null, false, 0 or an empty string, and the caller
 * decides what to refuse. A job is open while its completedStatusID is 0: InsertJob creates it
 * that way, the slot counts rely on it, and SetJobStatus ends it once.
 */
#include "qax-server/manufacturing/RamProxyDB.h"

#include <cinttypes>

#include "common/database/dbcore.h"
#include "common/log/logsys.h"
#include "qax-common/database/QAXDBUtils.h"

namespace {

// The database object must exist before the first query runs, as the pointer is dereferenced on
// each call.
DBcore& DB() { return *DBcore::get(); }

// The place columns of the line queries.
#define QAX_PLACE_COLUMNS                                                                               \
    "station.stationID AS containerID, station.stationTypeID AS containerTypeID,"                     \
    " station.solarSystemID AS containerLocationID, station.assemblyLineTypeID, station.quantity,"    \
    " station.ownerID"
// The lines of a place that its owner runs.
#define QAX_PLACE_LINES                                                                                 \
    " LEFT JOIN ramAssemblyLines AS line ON station.stationID = line.containerID"                     \
    " AND station.assemblyLineTypeID = line.assemblyLineTypeID AND station.ownerID = line.ownerID"

}  // namespace

/************************************************************************/
/* Jobs and lines                                                       */
/************************************************************************/
PyRep* RamProxyDB::SelectJobs(uint32_t ownerID, bool completed, uint64_t fromDate, uint64_t toDate)
{
    // One row per job: the place of its line comes from one row of its station's line types.
    DBResultSet res;
    // The grouped subquery is needed because a station has a row for each of its line types, and
    // joining them directly would repeat every job once per type. The output is the product for
    // activity 1 and the installed type itself for other activities. The date window includes both
    // ends, and completed only switches the comparison with status 0 between "!=" and "=". The
    // left joins keep a job in the list even if its item or line is gone.
    if (!DB().RunQuery(
            res,
            "SELECT job.jobID, job.assemblyLineID, assemblyLine.containerID, job.installedItemID,"
            " installedItem.typeID AS installedItemTypeID, installedItem.ownerID AS installedItemOwnerID,"
            " blueprint.productivityLevel AS installedItemProductivityLevel,"
            " blueprint.materialLevel AS installedItemMaterialLevel,"
            " IF(assemblyLine.activityID = 1, blueprintType.productTypeID, installedItem.typeID) AS outputTypeID,"
            " job.outputFlag, job.installerID, assemblyLine.activityID, job.runs, job.installTime,"
            " job.beginProductionTime, job.pauseProductionTime, job.endProductionTime,"
            " job.completedStatusID != 0 AS completed, job.licensedProductionRuns, job.installedInSolarSystemID,"
            " job.completedStatusID AS completedStatus, station.stationTypeID AS containerTypeID,"
            " station.solarSystemID AS containerLocationID"
            " FROM ramJobs AS job"
            " LEFT JOIN entity AS installedItem ON job.installedItemID = installedItem.itemID"
            " LEFT JOIN ramAssemblyLines AS assemblyLine ON job.assemblyLineID = assemblyLine.assemblyLineID"
            " LEFT JOIN invBlueprints AS blueprint ON installedItem.itemID = blueprint.blueprintID"
            " LEFT JOIN invBlueprintTypes AS blueprintType ON installedItem.typeID = blueprintType.blueprintTypeID"
            " LEFT JOIN (SELECT stationID, MIN(stationTypeID) AS stationTypeID, MIN(solarSystemID) AS solarSystemID"
            " FROM ramAssemblyLineStations GROUP BY stationID) AS station"
            " ON assemblyLine.containerID = station.stationID"
            " WHERE job.ownerID = %u AND job.completedStatusID %s 0 AND job.installTime >= %" PRIu64
            " AND job.endProductionTime <= %" PRIu64 " ORDER BY job.jobID",
            ownerID, completed ? "!=" : "=", fromDate, toDate)) {
        QLOG(DATABASE__ERROR, "Failed to query jobs for owner %u: %s", ownerID, res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}

// Both strings are formats: query takes the ID, and failure takes the ID and then the error text.
// A new caller must keep one %u in the first and a %u followed by a %s in the second.
PyRep* RamProxyDB::_SelectLines(const char* query, uint32_t id, const char* failure)
{
    DBResultSet res;
    if (!DB().RunQuery(res, query, id)) {
        QLOG(DATABASE__ERROR, failure, id, res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}

// The WHERE clause repeats the join condition on purpose: a station whose owner is no NPC
// corporation gets a NULL corporationID from the left join, the comparison is then not true, and
// the row drops out.
PyRep* RamProxyDB::SelectPublicLines(uint32_t regionID)
{
    // A place is public when an NPC corporation owns it.
    return _SelectLines("SELECT " QAX_PLACE_COLUMNS " FROM ramAssemblyLineStations AS station"
                        " LEFT JOIN crpNPCCorporations AS corp ON station.ownerID = corp.corporationID"
                        " WHERE station.ownerID = corp.corporationID AND station.regionID = %u",
                        regionID, "Failed to query public assembly lines for region %u: %s.");
}

// The 12 is 4 + 8, the corporation and alliance bits that RamProxyService names, so a line with
// either bit is left out. Mask 1 gives 1 & 12 = 0 and is listed, while mask 5 gives 4 and is not.
// A place without a matching line has a NULL mask and drops out too.
PyRep* RamProxyDB::SelectPersonalLines(uint32_t characterID)
{
    return _SelectLines("SELECT " QAX_PLACE_COLUMNS " FROM ramAssemblyLineStations AS station"
                        QAX_PLACE_LINES
                        " WHERE station.ownerID = %u AND (line.restrictionMask & 12) = 0",
                        characterID, "Failed to query personal assembly lines for char %u: %s.");
}

// Tests bit 4 alone, so a line with mask 12 is listed as well, since 12 & 4 is 4. Being listed
// does not mean a job can be installed there: _CheckInstallRules still looks at the whole mask.
PyRep* RamProxyDB::SelectCorporationLines(uint32_t corporationID)
{
    return _SelectLines("SELECT " QAX_PLACE_COLUMNS " FROM ramAssemblyLineStations AS station"
                        QAX_PLACE_LINES
                        " WHERE station.ownerID = %u AND (line.restrictionMask & 4) = 4",
                        corporationID, "Failed to query corporation assembly lines for corp %u: %s.");
}

// Lists the lines of the container whatever their owner, activity or restrictions; those are
// checked when a job is installed.
PyRep* RamProxyDB::SelectLinesOfContainer(uint32_t containerID)
{
    return _SelectLines("SELECT assemblyLineID, assemblyLineTypeID, containerID, nextFreeTime, costInstall,"
                        " costPerHour, restrictionMask, discountPerGoodStandingPoint, surchargePerBadStandingPoint,"
                        " minimumStanding, minimumCharSecurity, minimumCorpSecurity, maximumCharSecurity,"
                        " maximumCorpSecurity FROM ramAssemblyLines WHERE containerID = %u",
                        containerID, "Failed to query assembly lines for container %u: %s.");
}

// Appends to into without clearing it. True with nothing appended means that the activity needs no
// materials, while false means that the query failed, so callers must stop on false instead of
// going on with an empty list.
bool RamProxyDB::LoadActivityMaterials(uint32_t typeID, int32_t activityID, std::vector<MaterialRequirement>& into)
{
    DBResultSet res;
    // Category 16 marks skills: such a row is a level the character must have, not goods to use
    // up. The left joins keep a material whose type or group is unknown; its category is then
    // NULL, IF gives 0 and it counts as goods. Rows with a quantity of 0 are left out, so later
    // code need not handle them.
    if (!DB().RunQuery(res,
                       "SELECT material.requiredTypeID, material.quantity, material.damagePerJob,"
                       " IF(materialGroup.categoryID = 16, 1, 0) AS isSkill FROM typeActivityMaterials AS material"
                       " LEFT JOIN invTypes AS materialType ON material.requiredTypeID = materialType.typeID"
                       " LEFT JOIN invGroups AS materialGroup ON materialType.groupID = materialGroup.groupID"
                       " WHERE material.typeID = %u AND material.activityID = %d AND material.quantity > 0",
                       typeID, activityID)) {
        QLOG(DATABASE__ERROR, "Failed to query data to build BillOfMaterials: %s.", res.error.c_str());
        return false;
    }
    DBRowView row;
    while (res.GetRow(row)) {
        MaterialRequirement req;
        // Columns are read by position, so these indexes must follow the order of the SELECT list.
        req.requiredTypeID = row.GetUInt(0);
        req.quantity = row.GetUInt(1);
        req.damagePerJob = row.GetDouble(2);
        req.isSkill = row.GetInt(3) != 0;
        into.push_back(req);
    }
    return true;
}

// Overwrites the out parameters, so it has to run before ApplyLineMultipliers, which scales the
// values it finds in them. On false they keep what they held.
bool RamProxyDB::LoadLineCosts(uint32_t lineID, double& baseMaterialMultiplier, double& baseTimeMultiplier,
                               double& costInstall, double& costPerHour)
{
    DBResultSet res;
    DBRowView row;
    if (!DB().RunQueryRowOrLog(res, row, lineID, "Failed to query properties for assembly line %u: %s.",
                               "No properties found for assembly line %u.",
                               "SELECT assemblyLineType.baseMaterialMultiplier, assemblyLineType.baseTimeMultiplier,"
                               " assemblyLine.costInstall, assemblyLine.costPerHour"
                               " FROM ramAssemblyLines AS assemblyLine"
                               " LEFT JOIN ramAssemblyLineTypes AS assemblyLineType"
                               " ON assemblyLine.assemblyLineTypeID = assemblyLineType.assemblyLineTypeID"
                               " WHERE assemblyLine.assemblyLineID = %u",
                               lineID))
        return false;
    baseMaterialMultiplier = row.GetDouble(0);
    baseTimeMultiplier = row.GetDouble(1);
    costInstall = row.GetDouble(2);
    costPerHour = row.GetDouble(3);
    return true;
}

// Has three results: 1 when multipliers were found, 0 when the line takes neither the group nor
// its category, and -1 when a query failed. The out parameters are written only for 1. A row for
// the group wins over one for the category, because the second query runs only when the first has
// no row.
int RamProxyDB::_LookupLineMultipliers(uint32_t lineID, uint32_t groupID, double& materialMultiplier,
                                       double& timeMultiplier)
{
    DBResultSet res;
    DBRowView row;
    if (!DB().RunQuery(res,
                       "SELECT materialMultiplier, timeMultiplier FROM ramAssemblyLineTypeDetailPerGroup"
                       " JOIN ramAssemblyLines USING (assemblyLineTypeID) WHERE assemblyLineID = %u AND groupID = %u",
                       lineID, groupID)) {
        QLOG(DATABASE__ERROR, "Failed to check producability of group %u by line %u: %s", groupID, lineID,
             res.error.c_str());
        return -1;
    }
    if (!res.GetRow(row)) {
        // The fallback matches the line type by category and uses invGroups to get from the group
        // to its category. It reuses res, so the row read after it belongs to this query.
        if (!DB().RunQuery(res,
                           "SELECT materialMultiplier, timeMultiplier FROM ramAssemblyLineTypeDetailPerCategory"
                           " JOIN ramAssemblyLines USING (assemblyLineTypeID) JOIN invGroups USING (categoryID)"
                           " WHERE assemblyLineID = %u AND groupID = %u",
                           lineID, groupID)) {
            QLOG(DATABASE__ERROR, "Failed to check producability of group %u by line %u: %s", groupID, lineID,
                 res.error.c_str());
            return -1;
        }
        // No row in either table is an ordinary answer, so it is not logged as an error.
        if (!res.GetRow(row))
            return 0;
    }
    materialMultiplier = row.GetDouble(0);
    timeMultiplier = row.GetDouble(1);
    return 1;
}

// Both 0 and -1 become false, so a failed query reads as a line that does not take the group. The
// multipliers found are dropped here; ApplyLineMultipliers looks them up again when the job is
// priced.
bool RamProxyDB::CanLineProduce(uint32_t lineID, uint32_t groupID)
{
    double material = 1.0, time = 1.0;
    return _LookupLineMultipliers(lineID, groupID, material, time) == 1;
}

// Scales the caller's values instead of replacing them, so a second call would apply the factors
// twice. A base of 0.9 and a line factor of 1.1 leave 0.99. The lookup goes into locals first, so
// on false neither value has changed.
bool RamProxyDB::ApplyLineMultipliers(uint32_t lineID, uint32_t groupID, double& materialMultiplier,
                                      double& timeMultiplier)
{
    double material = 1.0, time = 1.0;
    if (_LookupLineMultipliers(lineID, groupID, material, time) != 1)
        return false;
    materialMultiplier *= material;
    timeMultiplier *= time;
    return true;
}

// A failed lookup gives 0, just like a stored 0. The installation starts at the later of this
// value and the present, so 0 amounts to a line that is free now.
uint64_t RamProxyDB::LoadLineNextFreeTime(uint32_t lineID)
{
    DBResultSet res;
    DBRowView row;
    if (!DB().RunQueryRowOrLog(res, row, lineID, "Failed to query next free time for assembly line %u: %s.",
                               "Assembly line %u not found.",
                               "SELECT nextFreeTime FROM ramAssemblyLines WHERE assemblyLineID = %u",
                               lineID))
        return 0;
    return row.GetUInt64(0);
}

// Brings the line's activity and container along with its limits, so that the caller can check
// that the line it was given fits the rest of the request. On false, into is left as it was.
bool RamProxyDB::LoadLineRestrictions(uint32_t lineID, LineRestrictions& into)
{
    DBResultSet res;
    DBRowView row;
    if (!DB().RunQueryRowOrLog(res, row, lineID, "Failed to query verify properties for assembly line %u: %s.",
                               "No verify properties found for assembly line %u.",
                               "SELECT ownerID, minimumCharSecurity, maximumCharSecurity, restrictionMask, activityID,"
                               " containerID FROM ramAssemblyLines WHERE assemblyLineID = %u",
                               lineID))
        return false;
    into.ownerID = row.GetUInt(0);
    into.minimumCharSecurity = row.GetDouble(1);
    into.maximumCharSecurity = row.GetDouble(2);
    into.restrictionMask = row.GetUInt(3);
    into.activityID = row.GetUInt(4);
    into.containerID = row.GetUInt(5);
    return true;
}

// A result of 0 stands for no such station as well as for a failed query, and _CheckInstallRules
// refuses both. A station can have several rows here, one per line type, and one of them answers,
// so they must all carry the same region.
uint32_t RamProxyDB::LookupContainerRegion(uint32_t containerID)
{
    DBResultSet res;
    DBRowView row;
    if (!DB().RunQueryRowOrLog(res, row, containerID, "Unable to query region for container %u: %s",
                               "No region found for container %u.",
                               "SELECT regionID FROM ramAssemblyLineStations WHERE stationID = %u",
                               containerID))
        return 0;
    return row.GetUInt(0);
}

// The name only fills in a message to the player, so a station that cannot be read gives an empty
// string and the message still goes out.
std::string RamProxyDB::LookupStationName(uint32_t stationID)
{
    DBResultSet res;
    DBRowView row;
    if (!DB().RunQueryRowOrLog(res, row, stationID, "Failed to query station name of station %u: %s.",
                               "Station %u not found.",
                               "SELECT stationName FROM staStations WHERE stationID = %u",
                               stationID))
        return std::string();
    return row.GetString(0);
}

// installerID is passed twice, first for the log texts and then for the %u of the query. A failed
// query gives 0, which the caller cannot tell from having no jobs.
uint32_t RamProxyDB::_Count(const char* query, uint32_t installerID, const char* failure, const char* noRows)
{
    DBResultSet res;
    DBRowView row;
    if (!DB().RunQueryRowOrLog(res, row, installerID, failure, noRows, query, installerID))
        return 0;
    return row.GetUInt(0);
}

// Counts by status and not by end time, so a job that has finished but was not yet delivered keeps
// its slot until SetJobStatus ends it.
uint32_t RamProxyDB::CountOpenManufacturingJobs(uint32_t installerID)
{
    return _Count("SELECT COUNT(job.jobID) FROM ramJobs AS job LEFT JOIN ramAssemblyLines AS line"
                  " ON job.assemblyLineID = line.assemblyLineID"
                  " WHERE job.installerID = %u AND job.completedStatusID = 0 AND line.activityID = 1",
                  installerID, "Failed to count manufacturing jobs for installer %u.",
                  "No rows returned while counting manufacturing jobs for installer %u.");
}

// Everything other than activity 1 shares one count, so copying and both kinds of research draw on
// the same slots. A job whose line is gone has a NULL activity and is in neither this count nor
// the manufacturing one.
uint32_t RamProxyDB::CountOpenResearchJobs(uint32_t installerID)
{
    return _Count("SELECT COUNT(job.jobID) FROM ramJobs AS job LEFT JOIN ramAssemblyLines AS line"
                  " ON job.assemblyLineID = line.assemblyLineID"
                  " WHERE job.installerID = %u AND job.completedStatusID = 0 AND line.activityID != 1",
                  installerID, "Failed to count research jobs for installer %u.",
                  "No rows returned while counting research jobs for installer %u.");
}

// Writes the job row and then books the line. If the booking fails it returns 0 although the job
// row was already inserted, so the caller must hold a transaction open and give it up on 0, as
// _Install does by returning before Commit.
uint32_t RamProxyDB::InsertJob(uint32_t ownerID, uint32_t installerID, uint32_t assemblyLineID,
                               uint32_t installedItemID, uint64_t installTime, uint64_t beginProductionTime,
                               uint64_t endProductionTime, const std::string& description, uint32_t runs,
                               int32_t outputFlag, uint32_t installedInSolarSystemID, int32_t licensedProductionRuns)
{
    // The description is free text placed between quotes in the statement, so it has to be escaped
    // first. The escaped copy needs a name of its own, as c_str() below points into it.
    const std::string text = DB().Escape(description);
    DBErrorInfo err;
    uint32_t jobID = 0;
    // The arguments follow the column list, except that completedStatusID has no argument: the
    // literal 0 between outputFlag and installedInSolarSystemID fills it and makes the new job an
    // open one.
    if (!DB().RunStatementInsertID(
            err, jobID,
            "INSERT INTO ramJobs (ownerID, installerID, assemblyLineID, installedItemID, installTime,"
            " beginProductionTime, endProductionTime, description, runs, outputFlag, completedStatusID,"
            " installedInSolarSystemID, licensedProductionRuns) VALUES (%u, %u, %u, %u, %" PRIu64 ", %" PRIu64
            ", %" PRIu64 ", '%s', %u, %d, 0, %u, %d)",
            ownerID, installerID, assemblyLineID, installedItemID, installTime, beginProductionTime,
            endProductionTime, text.c_str(), runs, outputFlag, installedInSolarSystemID, licensedProductionRuns)) {
        QLOG(DATABASE__ERROR, "Failed to insert new job to database: %s.", err.c_str());
        return 0;
    }
    // The line is taken until this job ends. The next quote for the line reads this time as its
    // earliest start, which is how jobs on one line queue up behind each other.
    if (!DB().RunStatement(err, "UPDATE ramAssemblyLines SET nextFreeTime = %" PRIu64 " WHERE assemblyLineID = %u",
                           endProductionTime, assemblyLineID)) {
        QLOG(DATABASE__ERROR, "Failed to update next free time for assembly line %u: %s.", assemblyLineID,
             err.c_str());
        return 0;
    }
    return jobID;
}

// Reads only the state that _CheckCompletion tests before anything is delivered. The out
// parameters are written only when the job was found.
bool RamProxyDB::LoadJobCompletionState(uint32_t jobID, uint32_t& ownerID, uint64_t& endProductionTime,
                                        uint32_t& completedStatusID)
{
    DBResultSet res;
    DBRowView row;
    if (!DB().RunQueryRowOrLog(res, row, jobID, "Unable to query completion properties for job %u: %s",
                               "No completion properties found for job %u.",
                               "SELECT job.ownerID, job.endProductionTime, job.completedStatusID, line.restrictionMask"
                               " FROM ramJobs AS job"
                               " LEFT JOIN ramAssemblyLines AS line ON line.assemblyLineID = job.assemblyLineID"
                               " WHERE job.jobID = %u",
                               jobID))
        return false;
    ownerID = row.GetUInt(0);
    endProductionTime = row.GetUInt64(1);
    completedStatusID = row.GetUInt(2);
    return true;
}

// The left join still finds a job whose line is gone. Its activity and container are then NULL,
// and Handle_CompleteJob tests containerID for 0 before it delivers.
bool RamProxyDB::LoadJobDelivery(uint32_t jobID, JobDelivery& into)
{
    DBResultSet res;
    DBRowView row;
    if (!DB().RunQueryRowOrLog(res, row, jobID, "Failed to query properties of job %u: %s.",
                               "No properties found for job %u.",
                               "SELECT job.installedItemID, job.ownerID, job.outputFlag, job.runs,"
                               " job.licensedProductionRuns, assemblyLine.activityID, assemblyLine.containerID"
                               " FROM ramJobs AS job LEFT JOIN ramAssemblyLines AS assemblyLine"
                               " ON job.assemblyLineID = assemblyLine.assemblyLineID WHERE job.jobID = %u",
                               jobID))
        return false;
    into.installedItemID = row.GetUInt(0);
    into.ownerID = row.GetUInt(1);
    into.outputFlag = row.GetInt(2);
    into.runs = row.GetUInt(3);
    into.licensedProductionRuns = row.GetInt(4);
    into.activityID = row.GetUInt(5);
    into.containerID = row.GetUInt(6);
    return true;
}

// Ends an open job exactly once. The condition on status 0 is part of the UPDATE itself, so of two
// completions of the same job only the first changes a row. Handle_CompleteJob passes 1 for a
// delivered job and 2 for a cancelled one.
bool RamProxyDB::SetJobStatus(uint32_t jobID, uint32_t completedStatusID)
{
    DBErrorInfo err;
    uint32_t rows = 0;
    if (!DB().RunStatementAffectedRows(err, rows,
                                       "UPDATE ramJobs SET completedStatusID = %u WHERE jobID = %u"
                                       " AND completedStatusID = 0",
                                       completedStatusID, jobID)) {
        QLOG(DATABASE__ERROR, "Failed to complete job %u (completed status = %u): %s.", jobID, completedStatusID,
             err.c_str());
        return false;
    }
    // No row changed means that the job does not exist or had already ended; that is false without
    // a log entry, since the statement itself worked.
    return rows == 1;
}
