/*
 * Answers questions about the characters of the calling account, using the database and client
 * passed in and keeping no state of its own. The functions that take a character id test ownership
 * first, so a foreign id gives false, null or no action rather than an error. A failed read comes
 * back as null, while a failed selection or an unfit name is thrown as a CustomError whose text is
 * meant for the user.
 */
#include "CharacterScreen.h"

#include "common/log/logsys.h"
#include "qax-common/python/PyRep.h"
#include "qax-common/python/classes/PyDatabase.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/cache/ObjCacheService.h"
#include "qax-server/character/CharacterDB.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/PyCallable.h"
#include "qax-server/core/PyServiceMgr.h"

bool IsOwnCharacter(CharacterDB& db, const Client* client, uint32_t characterID)
{
    uint32_t accountID = 0;
    // The last test keeps a client whose account id is still 0 from matching a character row that
    // also holds 0.
    return db.GetAccountID(characterID, accountID) && accountID == client->GetAccountID() && accountID != 0;
}

PyRep* ListOwnCharacters(CharacterDB& db, const Client* client) { return db.GetCharacterList(client->GetAccountID()); }

PyRep* CharacterToSelect(CharacterDB& db, const Client* client, uint32_t characterID)
{
    if (!IsOwnCharacter(db, client, characterID))
        return nullptr;
    PyRep* info = db.GetCharSelectInfo(characterID);
    if (info == nullptr)
        QLOG(CLIENT__ERROR, "Failed to load character %d", static_cast<int>(characterID));
    return info;
}

void SelectOwnCharacter(CharacterDB& db, Client* client, uint32_t characterID)
{
    if (!IsOwnCharacter(db, client, characterID))
        return;
    if (!client->SelectCharacter(characterID)) {
        QLOG(CLIENT__ERROR, "Selecting character %u for account %u failed.", characterID, client->GetAccountID());
        throw PyException(MakeCustomError("Character %u could not enter the game.", characterID));
    }
}

void RefuseUnfitName(const std::string& name)
{
    // A name that fails both tests is reported as taken, because that test comes first.
    const CharacterNameSet& names = *CharacterNameSet::get();
    if (names.IsTaken(name))
        throw PyException(MakeCustomError("The name '%s' is already taken.", name.c_str()));
    if (!names.IsValid(name))
        throw PyException(MakeCustomError("A character name is 1 to %u characters long.",
                                          static_cast<unsigned>(CharacterNameSet::kMaxNameLength)));
}

PyDict* CreationHints(PyServiceMgr& services, uint32_t hintSet, const char* logText)
{
    PyDict* hints = new PyDict();
    // Fills the dict in place; the caller receives it as a new object.
    services.cache_service->InsertCacheHints(hintSet, hints);
    QLOG(CLIENT__MESSAGE, "%s", logText);
    return hints;
}
