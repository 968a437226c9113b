#ifndef QAX_QAXSERVER_MANUFACTURING_RAMPROXYDB_H
#define QAX_QAXSERVER_MANUFACTURING_RAMPROXYDB_H

#include <cstdint>
#include <string>
#include <vector>

class PyRep;

// One requirement of an activity: a material (damagePerJob 1 used up, below 1 only that
// share) or a skill (quantity is its level).
struct MaterialRequirement {
    uint32_t requiredTypeID = 0;
    uint32_t quantity = 0;
    double damagePerJob = 1.0;
    bool isSkill = false;
};

// The database access of manufacturing: jobs, assembly lines and their places, and the
// static data of line types and activities. Holds no state; failures are logged on
// DATABASE__ERROR.
class RamProxyDB
{
public:
    // Row sets ("util.Rowset"), or null.
    PyRep* SelectJobs(uint32_t ownerID, bool completed, uint64_t fromDate, uint64_t toDate);
    PyRep* SelectPublicLines(uint32_t regionID);
    PyRep* SelectPersonalLines(uint32_t characterID);
    PyRep* SelectCorporationLines(uint32_t corporationID);
    PyRep* SelectLinesOfContainer(uint32_t containerID);

    // Appends the requirements of an activity on a type, in the order the database gives.
    bool LoadActivityMaterials(uint32_t typeID, int32_t activityID, std::vector<MaterialRequirement>& into);

    // Line data.
    bool LoadLineCosts(uint32_t lineID, double& baseMaterialMultiplier, double& baseTimeMultiplier,
                       double& costInstall, double& costPerHour);
    // True when the line's type takes products of the group (by group, else by its category).
    bool CanLineProduce(uint32_t lineID, uint32_t groupID);
    // Multiplies both by the line type's factors for the group; false (unchanged) without a row.
    bool ApplyLineMultipliers(uint32_t lineID, uint32_t groupID, double& materialMultiplier, double& timeMultiplier);
    // 0 when the line is missing.
    uint64_t LoadLineNextFreeTime(uint32_t lineID);
    struct LineRestrictions {
        uint32_t containerID = 0;
        uint32_t ownerID = 0;
        double minimumCharSecurity = 0.0;
        double maximumCharSecurity = 0.0;
        uint32_t restrictionMask = 0;
        uint32_t activityID = 0;
    };
    bool LoadLineRestrictions(uint32_t lineID, LineRestrictions& into);
    // 0 when the container is no installation.
    uint32_t LookupContainerRegion(uint32_t containerID);
    // Empty when the station is missing.
    std::string LookupStationName(uint32_t stationID);

    // Open jobs of an installer on manufacturing lines (activity 1) and on the others; 0 on error.
    uint32_t CountOpenManufacturingJobs(uint32_t installerID);
    uint32_t CountOpenResearchJobs(uint32_t installerID);

    // The job row and the line's next free time (its end); the new jobID, or 0.
    uint32_t InsertJob(uint32_t ownerID, uint32_t installerID, uint32_t assemblyLineID, uint32_t installedItemID,
                       uint64_t installTime, uint64_t beginProductionTime, uint64_t endProductionTime,
                       const std::string& description, uint32_t runs, int32_t outputFlag,
                       uint32_t installedInSolarSystemID, int32_t licensedProductionRuns);

    bool LoadJobCompletionState(uint32_t jobID, uint32_t& ownerID, uint64_t& endProductionTime,
                                uint32_t& completedStatusID);
    struct JobDelivery {
        uint32_t installedItemID = 0;
        uint32_t ownerID = 0;
        int32_t outputFlag = 0;
        uint32_t runs = 0;
        int32_t licensedProductionRuns = 0;
        uint32_t activityID = 0;
        // The installation the line belongs to: where results go.
        uint32_t containerID = 0;
    };
    bool LoadJobDelivery(uint32_t jobID, JobDelivery& into);
    // Ends a running job: false when it failed or the job was no longer running.
    bool SetJobStatus(uint32_t jobID, uint32_t completedStatusID);

protected:
    // A query of one unsigned count; 0 on error or without a row (each logged with its text).
    uint32_t _Count(const char* query, uint32_t installerID, const char* failure, const char* noRows);
    PyRep* _SelectLines(const char* query, uint32_t id, const char* failure);
    // The line type's factors for the group: 1 found, 0 not found, -1 failed.
    int _LookupLineMultipliers(uint32_t lineID, uint32_t groupID, double& materialMultiplier, double& timeMultiplier);
};

#endif
