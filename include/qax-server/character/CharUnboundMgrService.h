#ifndef QAX_QAXSERVER_CHARACTER_CHARUNBOUNDMGRSERVICE_H
#define QAX_QAXSERVER_CHARACTER_CHARUNBOUNDMGRSERVICE_H

#include "qax-server/character/CharacterDB.h"
#include "qax-server/core/PyService.h"

// "charUnboundMgr": the character screen of a logged-in client before it plays: its
// characters, the selection data of one, name checks, the creation tables' hints,
// creation with the uploaded portrait, and selection.
class CharUnboundMgrService : public PyService
{
public:
    explicit CharUnboundMgrService(PyServiceMgr* mgr);

    PyResult Handle_SelectCharacterID(PyCallArgs& call);
    PyResult Handle_GetCharacterToSelect(PyCallArgs& call);
    PyResult Handle_GetCharactersToSelect(PyCallArgs& call);
    PyResult Handle_GetCharacterInfo(PyCallArgs& call);
    PyResult Handle_IsUserReceivingCharacter(PyCallArgs& call);
    PyResult Handle_DeleteCharacter(PyCallArgs& call);
    PyResult Handle_PrepareCharacterForDelete(PyCallArgs& call);
    PyResult Handle_CancelCharacterDeletePrepare(PyCallArgs& call);
    PyResult Handle_ValidateNameEx(PyCallArgs& call);
    PyResult Handle_GetCharCreationInfo(PyCallArgs& call);
    PyResult Handle_GetCharNewExtraCreationInfo(PyCallArgs& call);
    PyResult Handle_CreateCharacterWithDoll(PyCallArgs& call);

protected:
    CharacterDB mDB;
};

#endif
