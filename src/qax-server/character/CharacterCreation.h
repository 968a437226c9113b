#ifndef QAX_QAXSERVER_CHARACTER_CHARACTERCREATION_H
#define QAX_QAXSERVER_CHARACTER_CHARACTERCREATION_H

#include <cstdint>
#include <string>

#include "common/log/logsys.h"
#include "qax-server/inventory/CharacterRecords.h"

class CharacterDB;
class Client;
class ItemFactory;

// What a client asks for when it creates a character.
struct NewCharacterRequest {
    std::string name;
    uint32_t bloodlineID = 0;
    uint32_t genderID = 0;
    uint32_t ancestryID = 0;
    // Absent fields stay NULL.
    CharacterAppearance appearance;
    // Whether the account's uploaded portrait becomes the character's.
    bool withPortrait = false;
};

// The request of a decoded creation call (CallCreateCharacter2 or
// CallCreateCharacterWithDoll), after the call's log lines.
template <class Args>
NewCharacterRequest MakeNewCharacterRequest(const Args& args, const char* callName)
{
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

// Creates a character for the calling client as both creation calls do: career 11 and
// its school and corporation, the start station 60004420, the bloodline's attributes
// plus the ancestry's, the race's skills, two starting items and the active clone in
// the station, and the bloodline's ship there with the character inside. All of it is
// one transaction: any failure leaves nothing behind. Answers the new character's id,
// or 0 after a failure (logged). A name that is invalid or taken (CharacterNameSet) is
// refused with a CustomError before anything is written.
uint32_t CreateNewCharacter(ItemFactory& factory, CharacterDB& db, Client* client, NewCharacterRequest& request);

#endif
