#ifndef QAX_QAXSERVER_CHARACTER_CHARACTERSCREEN_H
#define QAX_QAXSERVER_CHARACTER_CHARACTERSCREEN_H

#include <cstdint>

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
// Selects one of the caller's characters for play (nothing for another's).
void SelectOwnCharacter(CharacterDB& db, Client* client, uint32_t characterID);
// A new dict of the cache hints of one hint set, after the log line.
PyDict* CreationHints(PyServiceMgr& services, uint32_t hintSet, const char* logText);

#endif
