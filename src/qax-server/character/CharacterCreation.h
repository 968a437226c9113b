#ifndef QAX_QAXSERVER_CHARACTER_CHARACTERCREATION_H
#define QAX_QAXSERVER_CHARACTER_CHARACTERCREATION_H

#include <cstdint>
#include <string>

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

// Creates a character for the calling client as both creation calls do: career 11 and
// its school and corporation, the start station 60004420, the bloodline's attributes
// plus the ancestry's, the race's skills, two starting items and the active clone in
// the station, and the bloodline's ship there with the character inside. All of it is
// one transaction: any failure leaves nothing behind. Answers the new character's id,
// or 0 after a failure (logged); a name that is invalid or taken (CharacterNameSet) is
// such a failure, before anything is written.
uint32_t CreateNewCharacter(ItemFactory& factory, CharacterDB& db, Client* client, NewCharacterRequest& request);

// Whether the client's account may have one more character (it has fewer than
// account.maxCharacters, the character screen's slots); a refusal is logged, and the
// creation calls answer it with the text of AccountFullText.
bool AccountHasRoomForCharacter(CharacterDB& db, const Client* client);
std::string AccountFullText();

#endif
