#ifndef QAX_QAXSERVER_CHARACTER_CHARACTER_H
#define QAX_QAXSERVER_CHARACTER_CHARACTER_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/utils/RefPtr.h"
#include "qax-common/utils/EvilNumber.h"
#include "qax-server/inventory/CharacterRecords.h"
#include "qax-server/inventory/Inventory.h"
#include "qax-server/inventory/InventoryDB.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemType.h"

class Client;
class ItemClassHooks;
class PyObject;
class PyTuple;
class Skill;

// The item type of characters: one per bloodline, with the bloodline's static data.
class CharacterType : public ItemType
{
public:
    CharacterType(uint32_t typeID, uint8_t bloodlineID, const ItemGroup& group, const TypeData& data,
                  const ItemType& shipType, const CharacterTypeData& charData);

    // A new character type with its attributes, or null.
    static CharacterType* Load(ItemFactory& factory, uint32_t typeID);
    // Class loader of ItemType::Load: a group-1 type with its bloodline and starting ship type.
    static CharacterType* _Load(ItemFactory& factory, uint32_t typeID, const ItemGroup& group, const TypeData& data)
    {
        return _LoadCharacterType(factory, typeID, group, data);
    }
    static CharacterType* _LoadCharacterType(ItemFactory& factory, uint32_t typeID, const ItemGroup& group,
                                             const TypeData& data);

    uint8_t bloodlineID() const { return mBloodlineID; }
    const std::string& bloodlineName() const { return mBloodlineName; }
    const std::string& bloodlineDescription() const { return mDescription; }
    const std::string& maleDescription() const { return mMaleDescription; }
    const std::string& femaleDescription() const { return mFemaleDescription; }
    const ItemType& shipType() const { return mShipType; }
    uint32_t shipTypeID() const { return mShipType.id(); }
    uint32_t corporationID() const { return mCorporationID; }
    uint8_t perception() const { return mPerception; }
    uint8_t willpower() const { return mWillpower; }
    uint8_t charisma() const { return mCharisma; }
    uint8_t memory() const { return mMemory; }
    uint8_t intelligence() const { return mIntelligence; }
    const std::string& shortDescription() const { return mShortDescription; }
    const std::string& shortMaleDescription() const { return mShortMaleDescription; }
    const std::string& shortFemaleDescription() const { return mShortFemaleDescription; }

protected:
    uint8_t mBloodlineID;
    std::string mBloodlineName;
    std::string mDescription;
    std::string mMaleDescription;
    std::string mFemaleDescription;
    const ItemType& mShipType;
    uint32_t mCorporationID;
    uint8_t mPerception;
    uint8_t mWillpower;
    uint8_t mCharisma;
    uint8_t mMemory;
    uint8_t mIntelligence;
    std::string mShortDescription;
    std::string mShortMaleDescription;
    std::string mShortFemaleDescription;
};

// One player character: an owner item with its stored data and corporation roles, and the
// inventory of its skills (flags 7 and 61). Every change below is saved at once.
class Character : public Owner, public Inventory
{
public:
    Character(ItemFactory& factory, uint32_t itemID, const CharacterType& type, const ItemData& data,
              const CharacterData& charData, const CorpMemberInfo& corpData);
    ~Character() override;

    // The character with its contents, skill queue and attributes, or null.
    static RefPtr<Character> Load(ItemFactory& factory, uint32_t itemID);
    // A new character: its entity and character rows, then the loaded item, online. Null
    // when the type is no character type, the item no singleton of 1, or a write fails
    // (no rows are left behind).
    static RefPtr<Character> Spawn(ItemFactory& factory, ItemData& data, CharacterData& charData,
                                   CharacterAppearance& appearance, CorpMemberInfo& corpData);
    // Class loaders: category 1, then group 1 and its character rows.
    static RefPtr<Character> _Load(ItemFactory& factory, uint32_t itemID, const ItemType& type,
                                   const ItemData& data);
    static RefPtr<Character> _LoadCharacter(ItemFactory& factory, uint32_t itemID, const ItemType& type,
                                            const ItemData& data);

    // Its contents, its character rows, then the item itself.
    bool Delete() override;

    // Inventory side.
    uint32_t inventoryID() const override { return itemID(); }
    PyRep* GetItem() const override;
    // A skill entering flag 7 or 61 unsingleton (just injected) starts untrained.
    void AddItem(RefPtr<InventoryItem> item) override;

    uint32_t accountID() const { return mAccountID; }
    const std::string& title() const { return mTitle; }
    const std::string& description() const { return mDescription; }
    bool gender() const { return mGender; }
    double bounty() const { return mBounty; }
    double balance() const { return mBalance; }
    double securityRating() const { return mSecurityRating; }
    // No bound, no save, no notification: the rating is saved with the character.
    void AddSecurityRating(double delta) { mSecurityRating += delta; }
    uint32_t logonMinutes() const { return mLogonMinutes; }
    uint32_t corporationID() const { return mCorporationID; }
    uint32_t corporationHQ() const { return mCorporationHQ; }
    uint32_t allianceID() const { return mAllianceID; }
    uint32_t warFactionID() const { return mWarFactionID; }
    uint64_t corpRole() const { return mCorpRole; }
    uint64_t rolesAtAll() const { return mRolesAtAll; }
    uint64_t rolesAtBase() const { return mRolesAtBase; }
    uint64_t rolesAtHQ() const { return mRolesAtHQ; }
    uint64_t rolesAtOther() const { return mRolesAtOther; }
    uint32_t stationID() const { return mStationID; }
    uint32_t solarSystemID() const { return mSolarSystemID; }
    uint32_t constellationID() const { return mConstellationID; }
    uint32_t regionID() const { return mRegionID; }
    uint32_t ancestryID() const { return mAncestryID; }
    uint32_t careerID() const { return mCareerID; }
    uint32_t schoolID() const { return mSchoolID; }
    uint32_t careerSpecialityID() const { return mCareerSpecialityID; }
    uint64_t startDateTime() const { return mStartDateTime; }
    uint64_t createDateTime() const { return mCreateDateTime; }
    uint64_t corporationDateTime() const { return mCorporationDateTime; }
    const EvilNumber& totalSkillPoints() const { return mTotalSkillPoints; }
    const std::vector<InventoryDB::QueuedSkill>& skillQueue() const { return mSkillQueue; }

    // Changes the wallet by amount: 0 changes nothing; a change that would leave the
    // balance negative (or not a number), or that cannot be saved, is refused and leaves
    // the balance as it was. Inside a transaction the old balance comes back if that
    // transaction rolls back.
    bool AlterBalance(double amount);
    void SetLocation(uint32_t stationID, uint32_t solarSystemID, uint32_t constellationID, uint32_t regionID);
    // The new corporation with these role masks and headquarters, joined now; saved. Inside
    // a transaction the old membership comes back if that transaction rolls back.
    bool JoinCorporation(uint32_t corporationID, const CorpMemberInfo& corp);
    void SetDescription(const std::string& description);
    // The character and corporation rows and the attributes of the character and its skills;
    // false when any of the writes failed (each is tried).
    bool SaveCharacter();
    bool SaveSkillQueue();

    // A "util.Row" with the one column "description" (owned by the caller).
    PyObject* GetDescription() const { return DescriptionRow(mDescription); }
    static PyObject* DescriptionRow(const std::string& description);
    // The information rows of the character and its skills (owned by the caller), or null.
    PyObject* CharGetInfo();

    // Appends the skills: the content items of flag 7, then of flag 61.
    void GetSkills(std::vector<RefPtr<InventoryItem>>& into) const;
    // The sum of the skill points (attribute 276) of every skill.
    void UpdateSkillPointsTotal();

    // Skills and training. Training keeps at most one skill in flag 61: the head of the
    // queue. Levels end at kMaxSkillLevel.
    static constexpr int64_t kMaxSkillLevel = 5;
    // The skill of the type in flag 7, else in flag 61; null when the character lacks it.
    RefPtr<Skill> GetSkill(uint32_t typeID) const;
    bool HasSkill(uint32_t typeID) const;
    RefPtr<Skill> GetSkillInTraining() const;
    // Skill points per minute the character trains the skill at.
    EvilNumber GetSPPerMinute(const Skill& skill) const;
    // Attribute 1088 of the skill in training (a file time), or the integer 0.
    EvilNumber GetEndOfTraining() const;
    // Takes one skill of the item (a stack gives one) into flag 7 when the character lacks
    // the skill and has its required skills; tells the player. False when refused.
    bool InjectSkillIntoBrain(RefPtr<Skill> skill);
    // A game master's grant: the skill at the level (at most kMaxSkillLevel) with its skill
    // points, no checks. A grant of the skill in training ends that training and takes it
    // off the head of the queue; the next entry starts.
    bool GiveSkill(RefPtr<Skill> skill, uint8_t level);
    // Neither saves nor starts anything: UpdateSkillQueue does.
    void AddToSkillQueue(uint32_t typeID, uint8_t level);
    void ClearSkillQueue();
    // (list of (typeID, level), 0), a new tree owned by the caller.
    PyTuple* GetSkillQueue() const;
    // Brings training up to date with the queue and the clock: stops a skill that is no
    // longer the head, finishes every level whose time has passed (each next one starting
    // when the previous finished), starts the head; then saves the character and queue.
    void UpdateSkillQueue();

protected:
    // Contents, skill queue, skill point total, then the attributes.
    bool _Load() override;
    // The entity row of a new character, or 0.
    static uint32_t _Spawn(ItemFactory& factory, ItemData& data);

    CharacterData _CharacterData() const;
    // The skill in training back to flag 7 without an end of training; the client hears it.
    void _EndTraining(Skill& skill, Client* client);

    uint32_t mAccountID;
    std::string mTitle;
    std::string mDescription;
    bool mGender;
    double mBounty;
    double mBalance;
    double mSecurityRating;
    uint32_t mLogonMinutes;
    uint32_t mCorporationID;
    uint32_t mCorporationHQ;
    uint32_t mAllianceID;
    uint32_t mWarFactionID;
    uint64_t mCorpRole;
    uint64_t mRolesAtAll;
    uint64_t mRolesAtBase;
    uint64_t mRolesAtHQ;
    uint64_t mRolesAtOther;
    uint32_t mStationID;
    uint32_t mSolarSystemID;
    uint32_t mConstellationID;
    uint32_t mRegionID;
    uint32_t mAncestryID;
    uint32_t mCareerID;
    uint32_t mSchoolID;
    uint32_t mCareerSpecialityID;
    uint64_t mStartDateTime;
    uint64_t mCreateDateTime;
    uint64_t mCorporationDateTime;
    std::vector<InventoryDB::QueuedSkill> mSkillQueue;
    EvilNumber mTotalSkillPoints;
};

// Fills the factory's hooks for character types (group 1), character items and skills (category 16).
void RegisterCharacterClasses(ItemClassHooks& classes);

#endif
