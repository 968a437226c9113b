/*
 * Answers the client's certificate calls. The three reference tables go through _CachedTable,
 * which passes a CertificateMgrDB query to the cache service, so the SQL runs only while no result
 * is cached. A character's own certificates come back as a rowset without rows. Grant and update
 * requests are decoded and logged, but nothing is stored: no certificate is granted and no flag
 * changes.
 */
#include "qax-server/character/CertificateMgrService.h"

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-common/database/QAXDBUtils.h"
#include "qax-common/packets/Rowsets.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-common/packets/Skill.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/cache/ObjCacheService.h"
#include "qax-server/core/CallLists.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/PyServiceMgr.h"

/************************************************************************/
/* CertificateMgrDB                                                     */
/************************************************************************/
PyObject* CertificateMgrDB::GetMyCertificates(uint32_t characterID)
{
    sLog.Debug("CertificateMgrDB", "Called GetMyCertificates stub.");
    // Sends the column names with an empty list of lines, so the reply has the shape of a rowset
    // although it holds no certificates. The character ID has no effect on it.
    util_Rowset rowset;
    rowset.header = {"certificateID", "grantDate", "visiblityFlags"};
    rowset.lines = new PyList();
    return rowset.Encode();
}

PyRep* CertificateMgrDB::GetCertificateCategories()
{
    DBResultSet res;
    // dataID is not read from the table: the query adds it as a constant 0, so that the column is
    // present in each row. A failed query returns null, which CachedCallResult turns into a cached
    // None.
    if (!DBcore::get()->RunQuery(res, "SELECT categoryID, categoryName, description, 0 AS dataID FROM crtCategories")) {
        QLOG(DATABASE__ERROR, "Failed to query certificate categories: %s.", res.error.c_str());
        return nullptr;
    }
    // Rows are indexed by categoryID, so that column has to stay in the select list.
    return DBResultToIndexRowset(res, "categoryID");
}

PyRep* CertificateMgrDB::GetCertificateClasses()
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT classID, className, description, 0 AS dataID FROM crtClasses")) {
        QLOG(DATABASE__ERROR, "Failed to query certificate classes: %s.", res.error.c_str());
        return nullptr;
    }
    // The index column here is classID, which must likewise remain among the selected columns.
    return DBResultToIndexRowset(res, "classID");
}

PyRep* CertificateMgrDB::GetAllShipCertificateRecommendations()
{
    DBResultSet res;
    if (!DBcore::get()->RunQuery(res, "SELECT shipTypeID, certificateID, recommendationLevel, recommendationID"
                                      " FROM crtRecommendations")) {
        QLOG(DATABASE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    // This table goes out as a plain rowset, with no index column, unlike the categories and
    // classes.
    return DBResultToRowset(res);
}

/************************************************************************/
/* CertificateMgrService                                                */
/************************************************************************/
CertificateMgrService::CertificateMgrService(PyServiceMgr* mgr)
    : PyService(mgr, "certificateMgr")
{
    // The strings are the names by which calls reach the handlers. For the three cached tables the
    // same name is also passed to _CachedTable.
    RegisterCall("GetMyCertificates", &CertificateMgrService::Handle_GetMyCertificates);
    RegisterCall("GetCertificateCategories", &CertificateMgrService::Handle_GetCertificateCategories);
    RegisterCall("GetAllShipCertificateRecommendations", &CertificateMgrService::Handle_GetAllShipCertificateRecommendations);
    RegisterCall("GetCertificateClasses", &CertificateMgrService::Handle_GetCertificateClasses);
    RegisterCall("GrantCertificate", &CertificateMgrService::Handle_GrantCertificate);
    RegisterCall("BatchCertificateGrant", &CertificateMgrService::Handle_BatchCertificateGrant);
    RegisterCall("BatchCertificateUpdate", &CertificateMgrService::Handle_BatchCertificateUpdate);
}


// Returns the table through the object cache. The service name and method together form the cache
// ID, so each query needs its own method name: two queries sharing one would both return whichever
// result was stored first.
PyResult CertificateMgrService::_CachedTable(const char* method, PyRep* (CertificateMgrDB::*query)())
{
    // The lambda may capture this and query simply, because CachedCallResult calls it, if at all,
    // before returning and does not keep it.
    return mManager->cache_service->CachedCallResult(GetName(), method, [this, query] { return (mDB.*query)(); });
}

PyResult CertificateMgrService::Handle_GetMyCertificates(PyCallArgs& call)
{
    return mDB.GetMyCertificates(call.client->GetCharacterID());
}

PyResult CertificateMgrService::Handle_GetCertificateCategories(PyCallArgs& call)
{
    return _CachedTable("GetCertificateCategories", &CertificateMgrDB::GetCertificateCategories);
}

PyResult CertificateMgrService::Handle_GetAllShipCertificateRecommendations(PyCallArgs& call)
{
    return _CachedTable("GetAllShipCertificateRecommendations", &CertificateMgrDB::GetAllShipCertificateRecommendations);
}

PyResult CertificateMgrService::Handle_GetCertificateClasses(PyCallArgs& call)
{
    return _CachedTable("GetCertificateClasses", &CertificateMgrDB::GetCertificateClasses);
}

PyResult CertificateMgrService::Handle_GrantCertificate(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuse(CLIENT__ERROR, "Failed to decode args.");
    // False means that the ID is not among those granted, and the client then gets an empty result
    // instead of the ID.
    if (!GrantCertificate(call.client->GetCharacterID(), static_cast<uint32_t>(args.arg)))
        return PyResult();
    return new PyInt(args.arg);
}

PyResult CertificateMgrService::Handle_BatchCertificateGrant(PyCallArgs& call)
{
    Call_SingleIntList args;
    // This looks at the call while the argument is still in its raw form, so it has to stay ahead
    // of Decode.
    CheckCallListArg(call, 0, "certificates");
    if (!args.Decode(&call.tuple))
        return PyRefuse(CLIENT__ERROR, "Failed to decode args.");
    PyList* granted = new PyList();
    // The reply lists the IDs that were granted, not those asked for. With none granted it is an
    // empty list rather than an empty result.
    for (int32_t id : GrantCertificates(call.client->GetCharacterID(), args.ints))
        granted->AddItem(new PyInt(id));
    return granted;
}

PyResult CertificateMgrService::Handle_BatchCertificateUpdate(PyCallArgs& call)
{
    Call_BatchCertificateUpdate args;
    CheckCallListArg(call, 0, "certificates");
    if (!args.Decode(&call.tuple))
        return PyRefuse(CLIENT__ERROR, "Failed to decode args.");
    UpdateCertificateFlags(call.client->GetCharacterID(), args.update);
    // The reply is the same empty result whether or not the map held entries.
    return PyResult();
}

// Sends a single ID through the batch method, so both calls follow one rule: success means that
// the returned list is not empty.
bool CertificateMgrService::GrantCertificate(uint32_t characterID, uint32_t certificateID)
{
    return !GrantCertificates(characterID, {static_cast<int32_t>(certificateID)}).empty();
}

// Returns the IDs that were granted, which the two handlers use to build their replies. At present
// the list is empty for every input.
std::vector<int32_t> CertificateMgrService::GrantCertificates(uint32_t characterID,
                                                              const std::vector<int32_t>& certificateIDs)
{
    // Besides saving work, this guards the calls to front below, which need at least one element.
    if (certificateIDs.empty())
        return {};
    if (certificateIDs.size() == 1)
        QLOG(SERVICE__MESSAGE, "%u asked to grant certificate %u.", characterID,
             static_cast<uint32_t>(certificateIDs.front()));
    else
        QLOG(SERVICE__MESSAGE, "%u asked to grant %zu certificates, the first %u.", characterID,
             certificateIDs.size(), static_cast<uint32_t>(certificateIDs.front()));
    QLOG(SERVICE__ERROR, "Granting certificates not supported yet.");
    return {};
}

void CertificateMgrService::UpdateCertificateFlags(uint32_t characterID, const std::map<int32_t, int32_t>& visibility)
{
    // An empty request ends here and leaves no line in the log.
    if (visibility.empty())
        return;
    // The check spares walking the map when these messages are switched off.
    if (is_log_enabled(SERVICE__MESSAGE)) {
        // In ascending certificate id.
        size_t shown = 0;
        // Logs at most ten entries and one closing line. With 13 entries, ten are printed, the
        // eleventh raises shown to 11, "3 more" is logged and the loop ends. With exactly 10 there
        // is no closing line.
        for (const auto& entry : visibility) {
            if (++shown > 10) {
                LogTypePrint(SERVICE__MESSAGE, "%u asked to change %zu more certificates.", characterID,
                             visibility.size() - 10);
                break;
            }
            // Any value other than 0 is reported as public.
            LogTypePrint(SERVICE__MESSAGE, "%u asked to make his certificate %u %s.", characterID,
                         static_cast<uint32_t>(entry.first), entry.second != 0 ? "public" : "private");
        }
    }
    QLOG(SERVICE__ERROR, "Updating certificates not supported yet.");
}
