/*
 * Answers the client's tutorial calls by reading through m_db. Tutorial info is put together from
 * four reads, the lists of tutorials, criterias and categories come from one read each, and
 * context help and character state return empty results without touching the database.
 */
#include "qax-server/tutorial/TutorialService.h"

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-common/packets/Rowsets.h"
#include "qax-common/packets/Standing.h"

TutorialService::TutorialService(PyServiceMgr* mgr) : PyService(mgr, "tutorialSvc")
{
    RegisterCall("GetTutorialInfo", &TutorialService::Handle_GetTutorialInfo);
    RegisterCall("GetTutorials", &TutorialService::Handle_GetTutorials);
    RegisterCall("GetCriterias", &TutorialService::Handle_GetCriterias);
    RegisterCall("GetCategories", &TutorialService::Handle_GetCategories);
    RegisterCall("GetContextHelp", &TutorialService::Handle_GetContextHelp);
    RegisterCall("GetCharacterTutorialState", &TutorialService::Handle_GetCharacterTutorialState);
}

PyResult TutorialService::Handle_GetTutorialInfo(PyCallArgs& call)
{
    Call_GetTutorialInfo args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "Can't parse args.");
    const uint32_t tutorialID = static_cast<uint32_t>(args.tutorialID);

    // The reads in their order; the first that fails ends the call (the answer releases
    // what was read before).
    Rsp_GetTutorialInfo rsp;
    // Each row pairs a TutorialDB method with the field of the answer it fills and the words for
    // the error text. For tutorial 12, a failed second read gives "An error occured while getting
    // pages for tutorial 12."
    const struct {
        PyRep* (TutorialDB::*read)(uint32_t);
        PyRep** into;
        const char* what;
    } reads[] = {
        {&TutorialDB::GetPageCriterias, &rsp.pagecriterias, "pagecriterias for tutorial"},
        {&TutorialDB::GetPages, &rsp.pages, "pages for tutorial"},
        {&TutorialDB::GetTutorial, &rsp.tutorial, "tutorial"},
        {&TutorialDB::GetTutorialCriterias, &rsp.criterias, "criterias for tutorial"},
    };
    for (const auto& r : reads) {
        *r.into = (m_db.*r.read)(tutorialID);
        // nullptr means the query failed. An unknown tutorial ID gives empty rowsets, so it passes
        // here and the client gets an answer without rows.
        if (*r.into == nullptr)
            return PyRefuseFN(SERVICE__ERROR, "An error occured while getting %s %u.", r.what, tutorialID);
    }
    return rsp.Encode();
}

PyResult TutorialService::Handle_GetTutorials(PyCallArgs& call) { return m_db.GetAllTutorials(); }

PyResult TutorialService::Handle_GetCriterias(PyCallArgs& call) { return m_db.GetAllCriterias(); }

PyResult TutorialService::Handle_GetCategories(PyCallArgs& call) { return m_db.GetCategories(); }

PyResult TutorialService::Handle_GetContextHelp(PyCallArgs& call)
{
    sLog.Debug("TutorialService", "Called GetContextHelp stub.");
    return new PyList();
}

PyResult TutorialService::Handle_GetCharacterTutorialState(PyCallArgs& call)
{
    sLog.Debug("TutorialService", "Called GetCharacterTutorialState stub.");
    util_Rowset rowset;
    // The column names are sent even with no lines, so the client receives an empty table that
    // still has its columns.
    rowset.header = {"characterID", "tutorialID", "pageID", "eventTypeID"};
    rowset.lines = new PyList();
    return rowset.Encode();
}
