#ifndef QAX_QAXSERVER_TUTORIAL_TUTORIALSERVICE_H
#define QAX_QAXSERVER_TUTORIAL_TUTORIALSERVICE_H

#include "qax-server/core/PyService.h"
#include "qax-server/tutorial/TutorialDB.h"

// "tutorialSvc": the tutorial catalogue, read at every call. A character's progress is
// not kept.
class TutorialService : public PyService
{
public:
    explicit TutorialService(PyServiceMgr* mgr);

    PyResult Handle_GetTutorialInfo(PyCallArgs& call);
    PyResult Handle_GetTutorials(PyCallArgs& call);
    PyResult Handle_GetCriterias(PyCallArgs& call);
    PyResult Handle_GetCategories(PyCallArgs& call);
    PyResult Handle_GetContextHelp(PyCallArgs& call);
    PyResult Handle_GetCharacterTutorialState(PyCallArgs& call);

protected:
    TutorialDB m_db;
};

#endif
