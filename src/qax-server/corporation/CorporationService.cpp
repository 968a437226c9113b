/*
 * Answers remote calls about corporations and LP, either from database queries or with fixed empty
 * answers. Each constructor binds call names to handler methods, and a handler receives the
 * caller's argument tuple. Handlers that use or check arguments decode them first and refuse the
 * call when decoding fails. Nothing is remembered between calls here: real data comes from mDB,
 * while the handlers that log themselves as stubs touch no database and only give the client an
 * answer of the expected shape.
 */
#include "qax-server/corporation/CorporationService.h"

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-common/packets/CorporationQuery.h"
#include "qax-common/packets/Rowsets.h"
#include "qax-common/packets/SingleArgs.h"

namespace {

// The int -> int maps of the faction answer.
void CopyMap(const std::map<uint32_t, uint32_t>& from, std::map<int32_t, int32_t>& into)
{
    // Keys already in the target are overwritten and its other entries stay. A number above
    // 2147483647 keeps its 32 bits but reads as negative afterwards.
    for (const auto& entry : from)
        into[static_cast<int32_t>(entry.first)] = static_cast<int32_t>(entry.second);
}

}  // namespace

CorporationService::CorporationService(PyServiceMgr* mgr) : PyService(mgr, "corporationSvc")
{
    RegisterCall("GetFactionInfo", &CorporationService::Handle_GetFactionInfo);
    RegisterCall("GetNPCDivisions", &CorporationService::Handle_GetNPCDivisions);
    RegisterCall("GetEmploymentRecord", &CorporationService::Handle_GetEmploymentRecord);
    RegisterCall("GetMedalsReceived", &CorporationService::Handle_GetMedalsReceived);
    RegisterCall("GetAllCorpMedals", &CorporationService::Handle_GetAllCorpMedals);
    RegisterCall("GetRecruitmentAdTypes", &CorporationService::Handle_GetRecruitmentAdTypes);
    RegisterCall("GetRecruitmentAdsByCriteria", &CorporationService::Handle_GetRecruitmentAdsByCriteria);
}

// Builds one answer from eight queries and sends it only when all of them succeed, so the client
// is not given a half-filled faction table.
PyResult CorporationService::Handle_GetFactionInfo(PyCallArgs&)
{
    GetFactionInfoRsp rsp;
    // These three queries fill unsigned maps while the answer holds signed ones, hence the detour
    // through CopyMap. The other queries write straight into the answer.
    std::map<uint32_t, uint32_t> corpFactions, stationCounts, systemCounts;
    // The chain stops at the first query that fails, and the later ones are then not run.
    bool ok = mDB.ListAllCorpFactions(corpFactions) && mDB.ListAllFactionStationCounts(stationCounts) &&
              mDB.ListAllFactionSystemCounts(systemCounts) && mDB.ListAllFactionRegions(rsp.factionRegions) &&
              mDB.ListAllFactionConstellations(rsp.factionConstellations) &&
              mDB.ListAllFactionSolarSystems(rsp.factionSolarSystems) && mDB.ListAllFactionRaces(rsp.factionRaces);
    if (ok) {
        // This query reports failure through a null pointer instead of a bool, so its result is
        // folded into ok separately. It runs last, when no later query can fail and leave its
        // object behind.
        rsp.npcCorpInfo = mDB.ListAllCorpInfo();
        ok = rsp.npcCorpInfo != nullptr;
    }
    if (!ok)
        return PyRefuseFN(SERVICE__ERROR, "Failed to service request");
    CopyMap(corpFactions, rsp.factionIDbyNPCCorpID);
    CopyMap(stationCounts, rsp.factionStationCount);
    CopyMap(systemCounts, rsp.factionSolarSystemCount);
    return rsp.Encode();
}

PyResult CorporationService::Handle_GetNPCDivisions(PyCallArgs&) { return mDB.ListNPCDivisions(); }

PyResult CorporationService::Handle_GetEmploymentRecord(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "Bad arguments");
    // The decoded argument is signed. A negative one wraps, so -1 asks for record 4294967295.
    return mDB.GetEmploymentRecord(static_cast<uint32_t>(args.arg));
}

PyResult CorporationService::Handle_GetMedalsReceived(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "Bad arguments");
    // The answer is a pair: the medals from the database first, then a list that is empty here.
    return NewTuple(mDB.GetMedalsReceived(static_cast<uint32_t>(args.arg)), new PyList());
}

PyResult CorporationService::Handle_GetAllCorpMedals(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    // The argument is decoded only to turn away malformed calls; its value has no effect on the
    // answer.
    if (!args.Decode(&call.tuple))
        return PyRefuse(SERVICE__ERROR, "Failed to decode args.");
    sLog.Debug("CorporationService", "Called GetAllCorpMedals stub.");
    // Two empty rowsets, medals first and their graphic parts second. The order matters because
    // list items carry no name.
    PyList* answer = new PyList();
    answer->AddItem(
        NewEmptyRowset({"medalID", "ownerID", "title", "description", "creatorID", "date", "noRecepients"}));
    answer->AddItem(NewEmptyRowset({"medalID", "part", "layer", "graphic", "color"}));
    return answer;
}

PyResult CorporationService::Handle_GetRecruitmentAdTypes(PyCallArgs&)
{
    sLog.Debug("CorporationService", "Called GetRecruitmentAdTypes stub.");
    return NewEmptyRowset(
        {"groupID", "groupName", "typeID", "typeMask", "typeName", "description", "dataID", "groupDataID"});
}

PyResult CorporationService::Handle_GetRecruitmentAdsByCriteria(PyCallArgs& call)
{
    Call_GetRecruitmentAdsByCriteria args;
    // As in GetAllCorpMedals, decoding only checks the form of the call. The criteria do not
    // change the empty result.
    if (!args.Decode(&call.tuple))
        return PyRefuse(SERVICE__ERROR, "Failed to decode args.");
    sLog.Debug("CorporationService", "Called GetRecruitmentAdsByCriteria stub.");
    return NewEmptyRowset({"adID", "corporationID", "allianceID", "expiryDateTime", "stationID", "regionID",
                        "raceMask", "typeMask", "description", "createDateTime", "skillPoints", "channelID"});
}

/************************************************************************/
/* LPSvc                                                                */
/************************************************************************/
LPService::LPService(PyServiceMgr* mgr) : PyService(mgr, "LPSvc")
{
    RegisterCall("GetLPForCharacterCorp", &LPService::Handle_GetLPForCharacterCorp);
    RegisterCall("GetLPsForCharacter", &LPService::Handle_GetLPsForCharacter);
}

// Answers zero for any corporation, without looking at the arguments.
PyResult LPService::Handle_GetLPForCharacterCorp(PyCallArgs&)
{
    sLog.Debug("LPService", "Called GetLPForCharacterCorp stub.");
    return new PyInt(0);
}

PyResult LPService::Handle_GetLPsForCharacter(PyCallArgs&)
{
    sLog.Debug("LPService", "Called GetLPsForCharacter stub.");
    return new PyList();
}
