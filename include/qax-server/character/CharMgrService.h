#ifndef QAX_QAXSERVER_CHARACTER_CHARMGRSERVICE_H
#define QAX_QAXSERVER_CHARACTER_CHARMGRSERVICE_H

#include "qax-server/character/CharacterDB.h"
#include "qax-server/core/PyService.h"

// "charMgr": the public data of any character, and three lists kept empty (top
// bounties, owner-note labels, contacts). Changes nothing.
class CharMgrService : public PyService
{
public:
    explicit CharMgrService(PyServiceMgr* mgr);

    PyResult Handle_GetPublicInfo(PyCallArgs& call);
    PyResult Handle_GetPublicInfo3(PyCallArgs& call);
    PyResult Handle_GetTopBounties(PyCallArgs& call);
    PyResult Handle_GetOwnerNoteLabels(PyCallArgs& call);
    PyResult Handle_GetContactList(PyCallArgs& call);

protected:
    CharacterDB mDB;
};

#endif
