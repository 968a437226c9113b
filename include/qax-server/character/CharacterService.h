#ifndef QAX_QAXSERVER_CHARACTER_CHARACTERSERVICE_H
#define QAX_QAXSERVER_CHARACTER_CHARACTERSERVICE_H

#include <cstdint>

#include "qax-server/character/CharacterDB.h"
#include "qax-server/core/PyService.h"

// "character": the character screen (list, selection data, selection, creation with an
// appearance, immediate deletion), the character's notes and owner notes, descriptions,
// appearances and its clone. Also fills the session values of a character being selected.
class CharacterService : public PyService
{
public:
    // The longest description a character keeps, in bytes: every save of the character
    // stays one statement.
    static const size_t kMaxDescriptionLength = 10000;
    // The most characters one appearance call reads: the answer holds a row set, with
    // its 36 column names, for each.
    static const size_t kMaxAppearances = 250;

    explicit CharacterService(PyServiceMgr* mgr);

    // The session values of a character; empty when it has no row.
    void GetCharacterData(uint32_t characterID, CharacterDB::CharacterDataMap& into);

    PyResult Handle_GetCharactersToSelect(PyCallArgs& call);
    PyResult Handle_GetCharacterToSelect(PyCallArgs& call);
    PyResult Handle_SelectCharacterID(PyCallArgs& call);
    PyResult Handle_GetOwnerNoteLabels(PyCallArgs& call);
    PyResult Handle_GetCharCreationInfo(PyCallArgs& call);
    PyResult Handle_GetCharNewExtraCreationInfo(PyCallArgs& call);
    PyResult Handle_GetAppearanceInfo(PyCallArgs& call);
    PyResult Handle_ValidateName(PyCallArgs& call);
    PyResult Handle_CreateCharacter2(PyCallArgs& call);
    PyResult Handle_Ping(PyCallArgs& call);
    PyResult Handle_PrepareCharacterForDelete(PyCallArgs& call);
    PyResult Handle_CancelCharacterDeletePrepare(PyCallArgs& call);
    PyResult Handle_AddOwnerNote(PyCallArgs& call);
    PyResult Handle_EditOwnerNote(PyCallArgs& call);
    PyResult Handle_GetOwnerNote(PyCallArgs& call);
    PyResult Handle_GetHomeStation(PyCallArgs& call);
    PyResult Handle_GetCloneTypeID(PyCallArgs& call);
    PyResult Handle_GetCharacterAppearanceList(PyCallArgs& call);
    PyResult Handle_GetRecentShipKillsAndLosses(PyCallArgs& call);
    PyResult Handle_GetCharacterDescription(PyCallArgs& call);
    PyResult Handle_SetCharacterDescription(PyCallArgs& call);
    PyResult Handle_GetNote(PyCallArgs& call);
    PyResult Handle_SetNote(PyCallArgs& call);
    PyResult Handle_LogStartOfCharacterCreation(PyCallArgs& call);

protected:
    // The calling character's id; 0 (logged) without a selected character.
    uint32_t _CallerCharacter(PyCallArgs& call, const char* callName);
    // Deletes the character and everything it owns in one transaction; false (nothing
    // deleted) when any step fails.
    bool _DeleteCharacter(uint32_t characterID);

    CharacterDB mDB;
};

#endif
