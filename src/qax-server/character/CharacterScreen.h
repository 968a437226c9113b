#ifndef QAX_QAXSERVER_CHARACTER_CHARACTERSCREEN_H
#define QAX_QAXSERVER_CHARACTER_CHARACTERSCREEN_H

#include <cstdint>
#include <string>

#include "CharacterCreation.h"
#include "common/log/logsys.h"

class CharacterDB;
class Client;
class PyDict;
class PyRep;
class PyServiceMgr;

// What the character service and the character selection service answer alike on the
// character screen. A character is the caller's when its row names the caller's account.

bool IsOwnCharacter(CharacterDB& db, const Client* client, uint32_t characterID);
// The caller's characters as a row set (a new tree), or null when the query fails.
PyRep* ListOwnCharacters(CharacterDB& db, const Client* client);
// The selection data of one of the caller's characters (a new tree); null for another
// account's character or when the query fails.
PyRep* CharacterToSelect(CharacterDB& db, const Client* client, uint32_t characterID);
// Selects one of the caller's characters for play (nothing for another's); a selection that
// fails throws a "CustomError".
void SelectOwnCharacter(CharacterDB& db, Client* client, uint32_t characterID);
// Throws the CustomError that refuses a new character's name when it is invalid or taken
// (CharacterNameSet).
void RefuseUnfitName(const std::string& name);
// The request of a decoded creation call (CallCreateCharacter2 or
// CallCreateCharacterWithDoll), after the call's log lines; an invalid or taken name is
// refused (RefuseUnfitName).
template <class Args>
NewCharacterRequest MakeNewCharacterRequest(const Args& args, const char* callName)
{
    RefuseUnfitName(args.name);
    QLOG(CLIENT__MESSAGE, "%s called for '%s'", callName, args.name.c_str());
    QLOG(CLIENT__MESSAGE, "  bloodlineID=%u genderID=%u ancestryID=%u", static_cast<uint32_t>(args.bloodlineID),
         static_cast<uint32_t>(args.genderID), static_cast<uint32_t>(args.ancestryID));
    NewCharacterRequest request;
    request.name = args.name;
    request.bloodlineID = static_cast<uint32_t>(args.bloodlineID);
    request.genderID = static_cast<uint32_t>(args.genderID);
    request.ancestryID = static_cast<uint32_t>(args.ancestryID);
    return request;
}

// A new dict of the cache hints of one hint set, after the log line.
PyDict* CreationHints(PyServiceMgr& services, uint32_t hintSet, const char* logText);

#endif
