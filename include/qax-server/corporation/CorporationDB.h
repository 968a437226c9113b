#ifndef QAX_QAXSERVER_CORPORATION_CORPORATIONDB_H
#define QAX_QAXSERVER_CORPORATION_CORPORATIONDB_H

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

class Call_AddCorporation;
class Call_UpdateCorporation;
class Call_UpdateDivisionNames;
class Call_UpdateLogo;
class CorpMemberInfo;
class MemberAttributeUpdate;
class Notify_OnCorporaionChanged;
class PyDict;
class PyObject;
class PyRep;

// An empty "util.Rowset" with a header (its lines an empty list), owned by the caller.
PyObject* NewEmptyRowset(std::initializer_list<const char*> header);
// The low 32 bits of a 64-bit value (role masks, dates) as the client's integer, owned by the caller.
PyRep* Low32(uint64_t value);

// One office being rented: the office item (officeID, 0 until reserved) in the
// station's office folder.
class OfficeInfo
{
public:
    OfficeInfo(uint32_t corporationID, uint32_t stationID);

    uint32_t officeID;
    uint32_t officeFolderID;
    uint32_t typeID;
    uint32_t stationID;
    uint32_t corporationID;
};

// One row of chrApplications; a record that is not valid stands for no
// application on one side of a change.
class ApplicationInfo
{
public:
    explicit ApplicationInfo(bool valid);

    uint32_t corporationID;
    uint32_t characterID;
    std::string applicationText;
    // A file time.
    uint64_t applicationDateTime;
    uint64_t roles;
    uint64_t grantableRoles;
    uint32_t status;
    uint32_t deleted;
    uint32_t lastCorpUpdaterID;
    bool valid;
};

// The corporations' database access: player and NPC corporations, factions,
// station offices, membership, employment and applications. Holds no state.
// Every failed query is logged; reads answer a new tree (owned by the caller)
// or null.
class CorporationDB
{
public:
    /* Fixed values. */
    // The office item's type and the office row's type.
    static constexpr uint32_t kOfficeItemTypeID = 27;
    static constexpr uint32_t kOfficeTypeID = 1932;
    // A station's office folder is the station id plus this.
    static constexpr uint32_t kOfficeFolderOffset = 6000000;
    // The item flag of a character's clone, and the group of clone types.
    static constexpr uint32_t kCloneFlag = 400;
    static constexpr uint32_t kCloneGroupID = 23;
    // The quote of a station without a row.
    static constexpr uint32_t kDefaultOfficeRentalCost = 10000;
    // The bill type of an office's rent.
    static constexpr uint32_t kOfficeLeaseBillTypeID = 2;

    /* Stations and offices. */
    PyObject* ListCorpStations(uint32_t corporationID);
    PyObject* ListStationOffices(uint32_t stationID);
    PyObject* ListStationCorps(uint32_t stationID);
    PyObject* ListStationOwners(uint32_t stationID);
    // The station's office rental cost; kDefaultOfficeRentalCost without a row.
    uint32_t GetQuoteForRentingAnOffice(uint32_t stationID);
    // The same; false (logged) when the station has no row or the query fails.
    bool GetOfficeRentalCost(uint32_t stationID, uint32_t& cost);
    // The office item and its office row; the new item id (also in info), 0 on failure.
    uint32_t ReserveOffice(OfficeInfo& info);
    // Whether the corporation rents an office in the station; false when the query fails.
    bool HasOffice(uint32_t corporationID, uint32_t stationID, bool& has);
    // The bill of a reserved office's rent, owed to creditorID and paid at once.
    bool AddOfficeBill(const OfficeInfo& office, uint32_t creditorID, uint32_t amount);
    // The station's owner, or 0.
    uint32_t GetStationOwner(uint32_t stationID);
    // The CEO of the station's owner, or 0.
    uint32_t GetStationCorporationCEO(uint32_t stationID);
    // A clone type's name and price (its base price, whole credits); false when the type
    // is none or no clone type.
    bool GetCloneType(uint32_t typeID, std::string& typeName, uint32_t& price);
    // Every clone (flag 400) of the character takes the type; false when the character
    // has none or the statement fails. cloneIDs gets the clones' item ids.
    bool ChangeCloneType(uint32_t characterID, uint32_t typeID, const std::string& typeName,
                         std::vector<uint32_t>& cloneIDs);

    /* NPC corporations and factions. */
    bool ListAllCorpFactions(std::map<uint32_t, uint32_t>& into);
    bool ListAllFactionStationCounts(std::map<uint32_t, uint32_t>& into);
    bool ListAllFactionSystemCounts(std::map<uint32_t, uint32_t>& into);
    bool ListAllFactionRegions(std::map<int32_t, PyRep*>& into);
    bool ListAllFactionConstellations(std::map<int32_t, PyRep*>& into);
    bool ListAllFactionSolarSystems(std::map<int32_t, PyRep*>& into);
    bool ListAllFactionRaces(std::map<int32_t, PyRep*>& into);
    // Corporation id -> its NPC corporation row.
    PyDict* ListAllCorpInfo();
    PyObject* ListNPCDivisions();
    // Newest employment first.
    PyObject* GetEmploymentRecord(uint32_t characterID);
    PyObject* GetMedalsReceived(uint32_t characterID);

    /* The registry. */
    // The corporation's row as a "util.Row".
    PyObject* GetCorporation(uint32_t corporationID);
    PyObject* GetQaxOwners();
    // The number of the corporation's offices; 0 on failure.
    uint32_t GetOffices(uint32_t corporationID);
    // The first office of the range as a Reply_FetchOffice: an empty list when the range
    // holds none.
    PyRep* Fetch(uint32_t corporationID, uint32_t start, uint32_t count);

    /* Creation and membership. */
    // The corporation row, its owner name and its chat channel; corporationID the new id
    // (0 until then).
    bool AddCorporation(const Call_AddCorporation& request, uint32_t characterID, uint32_t stationID,
                        uint32_t& corporationID);
    // Whether a corporation has the name or the ticker (case and blanks ignored, closed
    // corporations included); true as well when the query fails.
    bool IsNameOrTickerTaken(const std::string& name, const std::string& ticker);
    // Member counts, the character's corporation and role masks, the employment row. A
    // player corporation its last member leaves is closed (deleted, no CEO).
    bool JoinCorporation(uint32_t characterID, uint32_t newCorporationID, uint32_t oldCorporationID,
                         const CorpMemberInfo& roles);
    // Every member but the leading corporation id, from the stored row.
    bool CreateCorporationCreatePacket(Notify_OnCorporaionChanged& into, uint32_t corporationID);
    // The CEO, whether it is an NPC corporation and its member count; false when it has no
    // row, is closed or the query fails.
    bool GetCorporationHead(uint32_t corporationID, uint32_t& ceoID, bool& isNPC, uint32_t& memberCount);

    /* Updates: the changed columns go into changes and one UPDATE writes them. */
    bool UpdateCorporation(uint32_t corporationID, const Call_UpdateCorporation& request, PyDict* changes);
    bool UpdateLogo(uint32_t corporationID, const Call_UpdateLogo& request, PyDict* changes);
    bool UpdateDivisionNames(uint32_t corporationID, const Call_UpdateDivisionNames& request, PyDict* changes);
    // The stored member values of the character against those of a new member of
    // newCorporationID.
    bool CreateMemberAttributeUpdate(MemberAttributeUpdate& into, uint32_t newCorporationID, uint32_t characterID);

    /* Applications. */
    PyObject* GetMyApplications(uint32_t characterID);
    PyObject* GetApplications(uint32_t corporationID);
    bool InsertApplication(const ApplicationInfo& info);
    bool GetCurrentApplicationInfo(uint32_t characterID, uint32_t corporationID, ApplicationInfo& into);
    bool UpdateApplication(const ApplicationInfo& info);
    bool DeleteApplication(const ApplicationInfo& info);

protected:
    // The stored columns read first, the changes, then one UPDATE of the assignments.
    bool _WriteChanges(uint32_t corporationID, const std::vector<std::string>& assignments);
};

#endif
