/*
 * Answers calls about public character information, bounties, note labels and contacts. Only the
 * two public info calls read the database; the other three build fixed replies that have their
 * columns but no rows.
 */
#include "qax-server/character/CharMgrService.h"

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-common/packets/Rowsets.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-common/python/classes/PyDatabase.h"

CharMgrService::CharMgrService(PyServiceMgr* mgr) : PyService(mgr, "charMgr")
{
    RegisterCall("GetPublicInfo", &CharMgrService::Handle_GetPublicInfo);
    RegisterCall("GetPublicInfo3", &CharMgrService::Handle_GetPublicInfo3);
    RegisterCall("GetTopBounties", &CharMgrService::Handle_GetTopBounties);
    RegisterCall("GetOwnerNoteLabels", &CharMgrService::Handle_GetOwnerNoteLabels);
    RegisterCall("GetContactList", &CharMgrService::Handle_GetContactList);
}


PyResult CharMgrService::Handle_GetPublicInfo(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "%s: Failed to decode arguments.", call.CallerName());
    PyRep* info = mDB.GetCharPublicInfo(static_cast<uint32_t>(args.arg));
    // An unknown character is logged but not refused: the null goes back as the call's result.
    if (info == nullptr)
        QLOG_FN(CLIENT__ERROR, "%s: Failed to find char %u", call.CallerName(), static_cast<uint32_t>(args.arg));
    return info;
}

PyResult CharMgrService::Handle_GetPublicInfo3(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "%s: Failed to decode arguments.", call.CallerName());
    PyRep* info = mDB.GetCharPublicInfo3(static_cast<uint32_t>(args.arg));
    // As in GetPublicInfo, a character that is not found gives a logged error and a null result.
    if (info == nullptr)
        QLOG_FN(CLIENT__ERROR, "%s: Failed to find char %u", call.CallerName(), static_cast<uint32_t>(args.arg));
    return info;
}

PyResult CharMgrService::Handle_GetTopBounties(PyCallArgs& call)
{
    sLog.Debug("CharMgrService", "Called GetTopBounties stub.");
    // The header is filled although there are no lines, so the client still receives the column
    // names.
    util_Rowset rowset;
    rowset.header = {"characterID", "ownerName", "bounty", "online"};
    rowset.lines = new PyList();
    return rowset.Encode();
}

PyResult CharMgrService::Handle_GetOwnerNoteLabels(PyCallArgs& call)
{
    DBRowDescriptor* header = new DBRowDescriptor();
    header->AddColumn("noteID", DBTYPE_I4);
    header->AddColumn("label", DBTYPE_WSTR);
    // The row set is built from the column descriptor alone and gets no rows.
    return new CRowSet(&header);
}

PyResult CharMgrService::Handle_GetContactList(PyCallArgs& call)
{
    DBRowDescriptor* header = new DBRowDescriptor();
    header->AddColumn("contactID", DBTYPE_I4);
    header->AddColumn("inWatchList", DBTYPE_BOOL);
    header->AddColumn("relationshipID", DBTYPE_R8);
    header->AddColumn("labelMask", DBTYPE_I8);
    // One empty row set serves both lists, since they have the same columns.
    CRowSet* contacts = new CRowSet(&header);
    PyDict* dict = new PyDict();
    dict->SetItemString("addresses", contacts);
    // The dictionary takes over one reference with each entry. The same object is entered twice,
    // so the second entry needs a reference of its own; without it the row set would be released
    // twice when the dictionary goes.
    PyIncRef(contacts);
    dict->SetItemString("blocked", contacts);
    return new PyObject("util.KeyVal", dict);
}
