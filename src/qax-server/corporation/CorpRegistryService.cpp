// The registry of corporations: its bound objects and their reads, and "corpmgr".

#include "qax-server/corporation/CorpRegistryService.h"

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-common/packets/CorporationOffice.h"
#include "qax-common/packets/CorporationQuery.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/PyServiceMgr.h"

/************************************************************************/
/* corpmgr                                                              */
/************************************************************************/
CorpMgrService::CorpMgrService(PyServiceMgr* mgr) : PyService(mgr, "corpmgr")
{
    RegisterCall("GetPublicInfo", &CorpMgrService::Handle_GetPublicInfo);
}

PyResult CorpMgrService::Handle_GetPublicInfo(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "Bad param");
    return mDB.GetCorporation(static_cast<uint32_t>(args.arg));
}

/************************************************************************/
/* corpRegistry                                                         */
/************************************************************************/
CorpRegistryService::CorpRegistryService(PyServiceMgr* mgr) : PyService(mgr, "corpRegistry") {}

// The bind arguments are logged and otherwise ignored: which corporation a call concerns is
// decided later, from the caller's session or from the call's own arguments. Each bind gets a new
// object that is handed the service's mDB.
PyBoundObject* CorpRegistryService::_CreateBoundObject(Client*, const PyRep* bindArgs)
{
    _LogBindRequest("CorpRegistryService", bindArgs);
    return new CorpRegistryBound(mManager, mDB);
}

// The strings are the names that callers use, so a handler that is renamed has to keep its string.
// No rights are stated here; a handler that changes a corporation has to test them itself, as
// UpdateLogo does through _MayManage.
CorpRegistryBound::CorpRegistryBound(PyServiceMgr* mgr, CorporationDB& db) : PyBoundObject(mgr), mDB(db)
{
    mName = "CorpRegistryBound";
    RegisterCall("GetQaxOwners", &CorpRegistryBound::Handle_GetQaxOwners);
    RegisterCall("GetCorporation", &CorpRegistryBound::Handle_GetCorporation);
    RegisterCall("GetCorporations", &CorpRegistryBound::Handle_GetCorporations);
    RegisterCall("GetInfoWindowDataForChar", &CorpRegistryBound::Handle_GetInfoWindowDataForChar);
    RegisterCall("GetLockedItemLocations", &CorpRegistryBound::Handle_GetLockedItemLocations);
    RegisterCall("AddCorporation", &CorpRegistryBound::Handle_AddCorporation);
    RegisterCall("GetSuggestedTickerNames", &CorpRegistryBound::Handle_GetSuggestedTickerNames);
    RegisterCall("GetOffices", &CorpRegistryBound::Handle_GetOffices);
    RegisterCall("GetStations", &CorpRegistryBound::Handle_GetStations);
    RegisterCall("GetMyApplications", &CorpRegistryBound::Handle_GetMyApplications);
    RegisterCall("InsertApplication", &CorpRegistryBound::Handle_InsertApplication);
    RegisterCall("GetApplications", &CorpRegistryBound::Handle_GetApplications);
    RegisterCall("UpdateApplicationOffer", &CorpRegistryBound::Handle_UpdateApplicationOffer);
    RegisterCall("DeleteApplication", &CorpRegistryBound::Handle_DeleteApplication);
    RegisterCall("UpdateApplication", &CorpRegistryBound::Handle_UpdateApplication);
    RegisterCall("UpdateDivisionNames", &CorpRegistryBound::Handle_UpdateDivisionNames);
    RegisterCall("UpdateCorporation", &CorpRegistryBound::Handle_UpdateCorporation);
    RegisterCall("UpdateLogo", &CorpRegistryBound::Handle_UpdateLogo);
    RegisterCall("GetMember", &CorpRegistryBound::Handle_GetMember);
    RegisterCall("GetMembers", &CorpRegistryBound::Handle_GetMembers);
}

PyResult CorpRegistryBound::Handle_GetQaxOwners(PyCallArgs&) { return mDB.GetQaxOwners(); }

// Takes the corporation from the caller's session and ignores the arguments, unlike
// GetCorporations, which is given an ID and can therefore show another corporation.
PyResult CorpRegistryBound::Handle_GetCorporation(PyCallArgs& call)
{
    return mDB.GetCorporation(call.client->GetCorporationID());
}

// Despite the plural name, the answer covers one corporation, the one whose ID is passed.
PyResult CorpRegistryBound::Handle_GetCorporations(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "Bad incoming params.");
    return mDB.GetCorporation(static_cast<uint32_t>(args.arg));
}

PyResult CorpRegistryBound::Handle_GetInfoWindowDataForChar(PyCallArgs&)
{
    sLog.Debug("CorpRegistryBound", "Called GetInfoWindowDataForChar stub.");
    return nullptr;
}

// The empty list tells the caller that no locations are locked, without a look at the database.
PyResult CorpRegistryBound::Handle_GetLockedItemLocations(PyCallArgs&)
{
    sLog.Debug("CorpRegistryBound", "Called GetLockedItemLocations stub.");
    return new PyList();
}

// Collects the ASCII capitals of the name in their order and drops lower-case letters, digits,
// spaces and each other byte outside A to Z. "Northern Star Mining" gives "NSM"; a name without
// capitals gives an empty ticker, which AddCorporation refuses. The length is not limited here:
// AddCorporation checks it against kMaxTickerLength.
std::string CorpRegistryBound::SuggestTicker(const std::string& name)
{
    std::string ticker;
    for (const char c : name)
        if (c >= 'A' && c <= 'Z')
            ticker += c;
    return ticker;
}

// The answer is a list with a single suggestion. It is not compared with tickers already in use;
// AddCorporation does that through IsNameOrTickerTaken.
PyResult CorpRegistryBound::Handle_GetSuggestedTickerNames(PyCallArgs& call)
{
    Call_SingleStringArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "%s: Bad arguments", call.CallerName());
    Item_GetSuggestedTickerNames item;
    item.tN = SuggestTicker(args.arg);
    PyList* answer = new PyList();
    answer->AddItem(item.Encode());
    return answer;
}

// Gives the caller a handle on the offices and no rows: a SparseCorpOfficeListBound is bound, and
// its Fetch delivers the rows on request. The count is read once and used both in the dictionary
// and in officeNumber, so the two agree.
PyResult CorpRegistryBound::Handle_GetOffices(PyCallArgs& call)
{
    const uint32_t corporationID = call.client->GetCorporationID();
    QLOG(CLIENT__MESSAGE, "CorpRegistryBound bind request for OfficeList of corp %u", corporationID);
    SparseCorpOfficeListBound* list = new SparseCorpOfficeListBound(mManager, mDB);
    const uint32_t count = mDB.GetOffices(corporationID);
    PyDict* result = new PyDict();
    result->SetItemString("realRowCount", new PyInt(static_cast<int32_t>(count)));
    CorpOfficeSparseRowset rowset;
    // BindObject gets the address of the dictionary, so realRowCount has to be in it before this
    // call.
    rowset.bindedObject = mManager->BindObject(call.caller, list, &result);
    rowset.officeNumber = static_cast<int32_t>(count);
    return rowset.Encode();
}

PyResult CorpRegistryBound::Handle_GetStations(PyCallArgs& call)
{
    return mDB.ListCorpStations(call.client->GetCorporationID());
}

PyResult CorpRegistryBound::Handle_GetMember(PyCallArgs&) { return nullptr; }

PyResult CorpRegistryBound::Handle_GetMembers(PyCallArgs&) { return nullptr; }

/************************************************************************/
/* The office list                                                      */
/************************************************************************/
SparseCorpOfficeListBound::SparseCorpOfficeListBound(PyServiceMgr* mgr, CorporationDB& db)
    : PyBoundObject(mgr), mDB(db)
{
    mName = "SparseCorpOfficeListBound";
    RegisterCall("Fetch", &SparseCorpOfficeListBound::Handle_Fetch);
}

// Both numbers are handed on as unsigned values, so negatives are refused first: -1 would turn
// into 4294967295. The corporation is read at each Fetch and not kept from the time of binding, so
// a caller who has changed corporation since then gets the offices of the new one.
PyResult SparseCorpOfficeListBound::Handle_Fetch(PyCallArgs& call)
{
    Call_TwoIntegerArgs args;
    if (!args.Decode(&call.tuple) || args.arg1 < 0 || args.arg2 < 0)
        return PyRefuseFN(SERVICE__ERROR, "%s: Bad arguments", call.CallerName());
    return mDB.Fetch(call.client->GetCorporationID(), static_cast<uint32_t>(args.arg1),
                     static_cast<uint32_t>(args.arg2));
}
