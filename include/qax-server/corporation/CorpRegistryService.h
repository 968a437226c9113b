#ifndef QAX_QAXSERVER_CORPORATION_CORPREGISTRYSERVICE_H
#define QAX_QAXSERVER_CORPORATION_CORPREGISTRYSERVICE_H

#include <cstdint>
#include <string>

#include "qax-server/corporation/CorporationDB.h"
#include "qax-server/core/PyBoundObject.h"
#include "qax-server/core/PyService.h"

class CorpMemberInfo;

// "corpmgr": the public row of any corporation.
class CorpMgrService : public PyService
{
public:
    explicit CorpMgrService(PyServiceMgr* mgr);

    PyResult Handle_GetPublicInfo(PyCallArgs& call);

protected:
    CorporationDB mDB;
};

// "corpRegistry": answers binds only; every call goes to the client's CorpRegistryBound.
class CorpRegistryService : public PyService
{
public:
    explicit CorpRegistryService(PyServiceMgr* mgr);

protected:
    PyBoundObject* _CreateBoundObject(Client* client, const PyRep* bindArgs) override;

    CorporationDB mDB;
};

// The player corporations as the calling client sees them: reads of corporation rows,
// owners, stations and offices; founding a corporation; its updates; applications and
// the acceptance that makes an applicant a member. The calls act on the caller's
// session corporation and need a selected character.
//
// Who may do what: the description, URL and tax, the logo (paid from the corporation's
// wallet) and the division names are changed by the CEO of a player corporation or by
// a member holding the director role; applications are answered (accepted or refused)
// by the corporation's CEO, and deleted by their applicant or that CEO; an applicant
// changes its application's text only. Founding a corporation and every membership
// change is one transaction: rows, fee, journal and member counts, or nothing.
//
// Leaving: the CEO of a player corporation cannot leave it while it has other members;
// the last member to leave closes it (deleted, no CEO), and a closed corporation takes
// no applications. Names and tickers are unique (case and blanks ignored), closed
// corporations' included.
class CorpRegistryBound : public PyBoundObject
{
public:
    // Every corporation role bit a founder holds.
    static constexpr uint64_t kFounderRoles = 72057594037927809ULL;
    // The director's corporation role bit.
    static constexpr uint64_t kRoleDirector = 1;
    // Application status values: new, refused, accepted; the offers that set them.
    static constexpr uint32_t kStatusNew = 0;
    static constexpr uint32_t kStatusAccepted = 2;
    static constexpr uint32_t kStatusRefused = 4;
    static constexpr int32_t kOfferRefuse = 4;
    static constexpr int32_t kOfferAccept = 6;
    /* Limits of client texts, in characters; longer is refused, never cut. */
    static constexpr size_t kMaxNameLength = 100;
    static constexpr size_t kMaxTickerLength = 8;
    static constexpr size_t kMaxURLLength = 255;
    static constexpr size_t kMaxDescriptionLength = 4000;
    static constexpr size_t kMaxDivisionNameLength = 100;
    static constexpr size_t kMaxApplicationLength = 1000;

    CorpRegistryBound(PyServiceMgr* mgr, CorporationDB& db);

    void Release() override { delete this; }

    PyResult Handle_GetQaxOwners(PyCallArgs& call);
    PyResult Handle_GetCorporation(PyCallArgs& call);
    PyResult Handle_GetCorporations(PyCallArgs& call);
    PyResult Handle_GetInfoWindowDataForChar(PyCallArgs& call);
    PyResult Handle_GetLockedItemLocations(PyCallArgs& call);
    PyResult Handle_AddCorporation(PyCallArgs& call);
    PyResult Handle_GetSuggestedTickerNames(PyCallArgs& call);
    PyResult Handle_GetOffices(PyCallArgs& call);
    PyResult Handle_GetStations(PyCallArgs& call);
    PyResult Handle_GetMyApplications(PyCallArgs& call);
    PyResult Handle_InsertApplication(PyCallArgs& call);
    PyResult Handle_GetApplications(PyCallArgs& call);
    PyResult Handle_UpdateApplicationOffer(PyCallArgs& call);
    PyResult Handle_DeleteApplication(PyCallArgs& call);
    PyResult Handle_UpdateApplication(PyCallArgs& call);
    PyResult Handle_UpdateDivisionNames(PyCallArgs& call);
    PyResult Handle_UpdateCorporation(PyCallArgs& call);
    PyResult Handle_UpdateLogo(PyCallArgs& call);
    PyResult Handle_GetMember(PyCallArgs& call);
    PyResult Handle_GetMembers(PyCallArgs& call);

    // The capital letters A to Z of a name, in order.
    static std::string SuggestTicker(const std::string& name);

    // Moves the character from oldCorporationID to newCorporationID with the role masks,
    // inside the caller's open transaction: member counts, the character row and an
    // employment row, the loaded character, and (once the transaction stands) the
    // session of its client when it is online. False (logged) when a step fails.
    bool JoinCorporation(uint32_t characterID, uint32_t oldCorporationID, uint32_t newCorporationID,
                         const CorpMemberInfo& roles);

protected:
    // Whether the caller may change its corporation's data: the CEO of a player
    // corporation, or a member with the director role (unless ceoOnly).
    bool _MayManage(Client* client, bool ceoOnly);
    // Whether the character may leave its corporation: not as the CEO of a player
    // corporation that has other members. A refusal is logged and told to the player.
    bool _MayLeave(Client* client, uint32_t characterID, uint32_t corporationID);
    // A client text within the limit; over it the player is told and false answered.
    bool _Fits(Client* client, const char* what, const std::string& text, size_t limit);
    // Answer the stored application to the caller's corporation.
    PyResult _RefuseApplication(PyCallArgs& call, const ApplicationInfo& stored);
    PyResult _AcceptApplication(PyCallArgs& call, const ApplicationInfo& stored);

    CorporationDB& mDB;
};

// The office list of the caller's corporation, paged by the client.
class SparseCorpOfficeListBound : public PyBoundObject
{
public:
    SparseCorpOfficeListBound(PyServiceMgr* mgr, CorporationDB& db);

    void Release() override { delete this; }

    PyResult Handle_Fetch(PyCallArgs& call);

protected:
    CorporationDB& mDB;
};

#endif
