#ifndef QAX_QAXSERVER_CHARACTER_CHARACTERDB_H
#define QAX_QAXSERVER_CHARACTER_CHARACTERDB_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/utils/Singleton.h"

class CharacterData;
class CRowSet;
class PyObject;
class PyString;

// The names of every character, which makes a taken name known without a query. One
// set serves every service: loaded from the database on first use, then kept up to date
// by creation and deletion. Names are compared whole and exactly (no case folding, no
// trimming); two characters may share a name, and the name stays taken until both are
// gone.
class CharacterNameSet : public Singleton<CharacterNameSet>
{
public:
    // Longest name in characters: the name and its ship's name ("<name>'s Ship") must
    // both fit the item name column (255 characters).
    static const size_t kMaxNameLength = 248;

    CharacterNameSet();

    // The rule of a name a new character may take: 1 to kMaxNameLength characters
    // (any characters), and not taken.
    bool IsValid(const std::string& name) const;
    bool IsTaken(const std::string& name) const { return mTaken.find(name) != mTaken.end(); }
    // Characters of UTF-8 text.
    static size_t Length(const std::string& name);

    // False for an empty name or an id that has one already.
    bool Add(const std::string& name, uint32_t characterID);
    // Frees the character's name (only its own); false when it had none.
    bool Remove(uint32_t characterID);
    size_t size() const { return mNames.size(); }

private:
    // Character id -> its name; name -> how many characters hold it.
    std::map<uint32_t, std::string> mNames;
    std::map<std::string, uint32_t> mTaken;
};

// The character area's database access: character lists and public data, creation
// tables, clones, notes and owner notes. Every text from a client is escaped. No state
// of its own; the name operations go to the one CharacterNameSet.
class CharacterDB
{
public:
    // Skill type id -> level, in ascending type id.
    typedef std::map<uint32_t, uint32_t> SkillMap;
    // Session values of one character by column name; role masks keep all 64 bits.
    typedef std::map<std::string, uint64_t> CharacterDataMap;

    // Loads the one set of names when it is not loaded yet (at start-up, with the first
    // service that owns a CharacterDB).
    CharacterDB() { CharacterNameSet::get(); }

    // Each answers a new tree owned by the caller, or null on a query error.
    CRowSet* GetCharacterList(uint32_t accountID);
    CRowSet* GetCharSelectInfo(uint32_t characterID);
    // Also null when the character has no row.
    PyObject* GetCharPublicInfo(uint32_t characterID);
    PyObject* GetCharPublicInfo3(uint32_t characterID);
    PyObject* GetCharacterAppearance(uint32_t characterID);
    // Twelve entries; the map is left as it was on failure.
    void GetCharacterData(uint32_t characterID, CharacterDataMap& into);
    // The account of a character; false when it has no row (or on a query error).
    bool GetAccountID(uint32_t characterID, uint32_t& accountID);
    // The character's description; false when it has no row (or on a query error).
    bool GetDescription(uint32_t characterID, std::string& description);

    // Items and clones the character owns; each appends and answers false on a query error.
    bool GetCharItems(uint32_t characterID, std::vector<uint32_t>& into);
    bool GetCharClones(uint32_t characterID, std::vector<uint32_t>& into);
    // The active clone (flag 400, "active"); false when none (the out value unchanged).
    bool GetActiveClone(uint32_t characterID, uint32_t& itemID);
    bool GetActiveCloneType(uint32_t characterID, uint32_t& typeID);

    // Creation tables.
    // Adds the ancestry's bonuses (8-bit arithmetic); false, values unchanged, without a row.
    bool GetAttributesFromAncestry(uint32_t ancestryID, uint8_t& intelligence, uint8_t& charisma,
                                   uint8_t& perception, uint8_t& memory, uint8_t& willpower);
    // From the record's careerID: corporation, school, alliance, station, system,
    // constellation and region; false, fields unchanged, without a row.
    bool GetLocationCorporationByCareer(CharacterData& data);
    // Merge the rows into the map: rows of one skill add up, capped at level 5.
    bool GetSkillsByRace(uint32_t raceID, SkillMap& into);
    bool GetSkillsByCareer(uint32_t careerID, SkillMap& into);
    bool GetSkillsBySpeciality(uint32_t specialityID, SkillMap& into);

    // Notes on items (the owner is always the calling character).
    // A new string, or null without a note.
    PyString* GetNote(uint32_t ownerID, uint32_t itemID);
    // An empty text deletes the note.
    bool SetNote(uint32_t ownerID, uint32_t itemID, const std::string& note);
    // The new note id, 0 on failure.
    uint32_t AddOwnerNote(uint32_t ownerID, const std::string& label, const std::string& content);
    // Stores the label and the text; false on a statement error.
    bool EditOwnerNote(uint32_t ownerID, uint32_t noteID, const std::string& label, const std::string& content);
    PyObject* GetOwnerNoteLabels(uint32_t ownerID);
    PyObject* GetOwnerNote(uint32_t ownerID, uint32_t noteID);
    // Every note and owner note of the character; false on a statement error.
    bool DeleteNotes(uint32_t characterID);

    // The one set of names.
    bool ValidateCharName(const std::string& name) const { return CharacterNameSet::get()->IsValid(name); }
    bool add_name_validation_set(const std::string& name, uint32_t characterID)
    {
        return CharacterNameSet::get()->Add(name, characterID);
    }
    bool del_name_validation_set(uint32_t characterID) { return CharacterNameSet::get()->Remove(characterID); }

private:
    bool _GetSkills(const char* table, const char* idColumn, uint32_t id, SkillMap& into);
};

#endif
