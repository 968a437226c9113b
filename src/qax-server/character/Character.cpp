/*
 * Loads, creates, changes, saves and deletes player characters together with their item type.
 * Loading checks category, group and type before it reads the character and corporation rows, then
 * fills the contents, the skill queue and the skill point total. Setters change the object in
 * memory and write it through SaveCharacter or SaveBalance; those that take part in transactions
 * also register a rollback action, so that memory follows the database. Skills are contained items
 * found by their flag. The hooks at the end let the item factory build characters and skills.
 */
#include "qax-server/character/Character.h"

#include <cmath>

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/time/Timer.h"
#include "common/utils/Assert.h"
#include "qax-common/packets/ItemInfo.h"
#include "qax-common/packets/Rowsets.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/character/Skill.h"
#include "qax-server/inventory/ItemClassHooks.h"
#include "qax-server/inventory/ItemFactory.h"

/************************************************************************/
/* CharacterType                                                        */
/************************************************************************/
CharacterType::CharacterType(uint32_t typeID, uint8_t bloodlineID, const ItemGroup& group, const TypeData& data,
                             const ItemType& shipType, const CharacterTypeData& charData)
    : ItemType(typeID, group, data),
      mBloodlineID(bloodlineID),
      mBloodlineName(charData.bloodlineName),
      mDescription(charData.description),
      mMaleDescription(charData.maleDescription),
      mFemaleDescription(charData.femaleDescription),
      mShipType(shipType),
      mCorporationID(charData.corporationID),
      mPerception(charData.perception),
      mWillpower(charData.willpower),
      mCharisma(charData.charisma),
      mMemory(charData.memory),
      mIntelligence(charData.intelligence),
      mShortDescription(charData.shortDescription),
      mShortMaleDescription(charData.shortMaleDescription),
      mShortFemaleDescription(charData.shortFemaleDescription)
{
    // The race is held in both data sets and must agree, and the ship type passed in must be the
    // one that the character data names.
    QAX_ASSERT(data.raceID == charData.raceID);
    QAX_ASSERT(charData.shipTypeID == shipType.id());
}

CharacterType* CharacterType::Load(ItemFactory& factory, uint32_t typeID)
{
    return ItemType::Load<CharacterType>(factory, typeID);
}

// Builds the type from its database row. It returns null on the wrong group, a missing row or an
// unknown ship type; otherwise the caller receives a new object.
CharacterType* CharacterType::_LoadCharacterType(ItemFactory& factory, uint32_t typeID, const ItemGroup& group,
                                                 const TypeData& data)
{
    if (group.id() != 1) {
        sLog.Error("Character", "Load of character type %u requested, but it's %s.", typeID, group.name().c_str());
        return nullptr;
    }
    CharacterTypeData charData;
    uint32_t bloodlineID = 0;
    if (!factory.db().GetCharacterType(typeID, bloodlineID, charData))
        return nullptr;
    // The ship type is resolved before construction, because the constructor takes it by reference
    // and so cannot cope with a missing one.
    const ItemType* shipType = factory.GetType(charData.shipTypeID);
    if (shipType == nullptr)
        return nullptr;
    // The bloodline is narrowed to eight bits here, so only values from 0 to 255 survive: 256
    // would become 0.
    return new CharacterType(typeID, static_cast<uint8_t>(bloodlineID), group, data, *shipType, charData);
}

/************************************************************************/
/* Character                                                            */
/************************************************************************/
Character::Character(ItemFactory& factory, uint32_t itemID, const CharacterType& type, const ItemData& data,
                     const CharacterData& charData, const CorpMemberInfo& corpData)
    : Owner(factory, itemID, type, data),
      mAccountID(charData.accountID),
      mTitle(charData.title),
      mDescription(charData.description),
      mGender(charData.gender),
      mBounty(charData.bounty),
      mBalance(charData.balance),
      mSecurityRating(charData.securityRating),
      mLogonMinutes(charData.logonMinutes),
      mCorporationID(charData.corporationID),
      mCorporationHQ(corpData.corporationHQ),
      mAllianceID(charData.allianceID),
      mWarFactionID(charData.warFactionID),
      mCorpRole(corpData.corpRole),
      mRolesAtAll(corpData.rolesAtAll),
      mRolesAtBase(corpData.rolesAtBase),
      mRolesAtHQ(corpData.rolesAtHQ),
      mRolesAtOther(corpData.rolesAtOther),
      mStationID(charData.stationID),
      mSolarSystemID(charData.solarSystemID),
      mConstellationID(charData.constellationID),
      mRegionID(charData.regionID),
      mAncestryID(charData.ancestryID),
      mCareerID(charData.careerID),
      mSchoolID(charData.schoolID),
      mCareerSpecialityID(charData.careerSpecialityID),
      mStartDateTime(charData.startDateTime),
      mCreateDateTime(charData.createDateTime),
      mCorporationDateTime(charData.corporationDateTime)
{
    // A character is never a stack. _Spawn refuses such data beforehand, so new characters meet
    // this condition.
    QAX_ASSERT(singleton() && quantity() == 1);
}

Character::~Character() {}

RefPtr<Character> Character::Load(ItemFactory& factory, uint32_t itemID)
{
    return InventoryItem::Load<Character>(factory, itemID);
}

// Checks the category, then leaves the group, the type class and the database reads to
// _LoadCharacter. Each failed step gives an empty pointer.
RefPtr<Character> Character::_Load(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data)
{
    if (type.categoryID() != 1) {
        sLog.Error("Owner", "Trying to load %s as Owner.", type.category().name().c_str());
        return RefPtr<Character>();
    }
    return _LoadCharacter(factory, itemID, type, data);
}

RefPtr<Character> Character::_LoadCharacter(ItemFactory& factory, uint32_t itemID, const ItemType& type,
                                            const ItemData& data)
{
    if (type.groupID() != 1) {
        sLog.Error("Character", "Trying to load %s as Character.", type.group().name().c_str());
        return RefPtr<Character>();
    }
    // The group number alone does not prove that the type object was built as a CharacterType, and
    // the constructor needs one. The cast gives null for any other class.
    const CharacterType* charType = dynamic_cast<const CharacterType*>(&type);
    if (charType == nullptr) {
        sLog.Error("Character", "Type %u of character %u is no character type.", type.id(), itemID);
        return RefPtr<Character>();
    }
    CharacterData charData;
    // Both the character data and the corporation data must be found before the object is made, so
    // no character exists with only half of its fields filled.
    if (!factory.db().GetCharacter(itemID, charData))
        return RefPtr<Character>();
    CorpMemberInfo corpData;
    if (!factory.db().GetCorpMemberInfo(itemID, corpData))
        return RefPtr<Character>();
    return RefPtr<Character>(new Character(factory, itemID, *charType, data, charData, corpData));
}

// Completes an object that the static loader has built. The contents must come first, because the
// skill point total is summed from the skills among them.
bool Character::_Load()
{
    if (!LoadContents(mFactory))
        return false;
    // The queue is read straight into the member. A failed read makes the whole load fail.
    if (!mFactory.db().GetSkillQueue(itemID(), mSkillQueue))
        return false;
    UpdateSkillPointsTotal();
    return InventoryItem::_Load();
}

// Checks the data before anything is written, then lets the base class create the item. A return
// of 0 means that no item was made.
uint32_t Character::_Spawn(ItemFactory& factory, ItemData& data)
{
    if (factory.GetCharacterType(data.typeID) == nullptr)
        return 0;
    if (!data.singleton || data.quantity != 1) {
        QLOG(ITEM__ERROR, "Tried to create non-singleton character %s.", data.itemName.c_str());
        return 0;
    }
    return InventoryItem::_Spawn(factory, data);
}

// Creates a character in three steps: the item row, the character row, then a normal load that
// reads both back. The item comes first because its ID is the key of the character row.
RefPtr<Character> Character::Spawn(ItemFactory& factory, ItemData& data, CharacterData& charData,
                                   CharacterAppearance& appearance, CorpMemberInfo& corpData)
{
    const uint32_t itemID = _Spawn(factory, data);
    if (itemID == 0)
        return RefPtr<Character>();
    if (!factory.db().NewCharacter(itemID, charData, appearance, corpData)) {
        // The item row was already written, so it is taken back here; otherwise an item would
        // remain with no character data behind it.
        factory.db().DeleteItem(itemID);
        return RefPtr<Character>();
    }
    RefPtr<Character> character = Load(factory, itemID);
    // The load can still fail, so the pointer is tested before use, and an empty one is passed on
    // to the caller.
    if (character)
        character->SetAttribute(2, 1, true);
    return character;
}

bool Character::Delete()
{
    // The factory may hold the last other reference.
    RefPtr<Character> self(this);
    // The contents are deleted before the character that holds them.
    DeleteContents(mFactory);
    if (mFactory.db().DeleteCharacter(itemID())) {
        // The factory and the ID are copied because the action may run after this object is gone,
        // so it must not capture this.
        ItemFactory* factory = &mFactory;
        const uint32_t id = itemID();
        // Waiting for the commit means that nobody is told of a deletion which is rolled back
        // afterwards.
        DBcore::get()->AtCommit([factory, id] { factory->classes().CharacterDeleted(id); });
    }
    return InventoryItem::Delete();
}

PyRep* Character::GetItem() const { return GetItemRow(); }

// Adds the item and, where it lands under one of the two skill flags, turns a stackable skill into
// a single one with its starting attributes. The item is in the inventory before any check, so the
// early returns leave it there.
void Character::AddItem(RefPtr<InventoryItem> item)
{
    Inventory::AddItem(item);
    // Flags 7 and 61 are the same two that GetSkills collects, so a change here must be made there
    // as well.
    if (item->flag() != 7 && item->flag() != 61)
        return;
    // Another kind of item under a skill flag is only reported. It stays where it was added, and
    // GetSkills will return it.
    if (item->categoryID() != 16) {
        QLOG(ITEM__WARNING, "%s (%u): %s has been added with flag %d.", itemName().c_str(), itemID(),
             item->category().name().c_str(), static_cast<int>(item->flag()));
        return;
    }
    // A skill that is already single keeps its attributes. Without this check, adding it again
    // would set attribute 276 to 0, and that is the value UpdateSkillPointsTotal sums.
    if (item->singleton())
        return;
    QLOG(ITEM__TRACE, "%s (%u): Injecting %s.", itemName().c_str(), itemID(), item->itemName().c_str());
    item->ChangeSingleton(true, true);
    item->SetAttribute(280, 0, true);
    item->SetAttribute(276, 0, true);
    // Attribute 1088 is set only for flag 7, because flag 61 is the only other one that gets this
    // far.
    if (item->flag() != 61)
        item->SetAttribute(1088, 0, true);
}

// Adds a positive or negative amount and saves the result. It returns false, with the balance
// unchanged, when the result would be negative or the save fails. From 100, an amount of -100
// gives 0 and is accepted, while -150 would give -50 and is refused.
bool Character::AlterBalance(double amount)
{
    // A zero amount succeeds without opening a transaction.
    if (amount == 0.0)
        return true;
    const double old = mBalance;
    const double result = old + amount;
    // A non-finite amount would leave the wallet without a number.
    if (!std::isfinite(result) || result < 0.0)
        return false;
    // The wallet in memory is the one in the database: saved or not changed.
    DBTransaction transaction;
    mBalance = result;
    // The tests run from left to right and stop at the first failure, so nothing is saved unless
    // the transaction began, and nothing is committed unless the save worked.
    if (!transaction.Begun() || !mFactory.db().SaveBalance(itemID(), mBalance) || !transaction.Commit()) {
        mBalance = old;
        return false;
    }
    // Part of a wider transaction that fails later, the old balance comes back.
    RefPtr<Character> self(this);
    // Registered only after success, since the failure branch has already put the old value back.
    // Capturing self keeps the character alive for as long as the action is held.
    DBcore::get()->AtRollback([self, old]() { self->mBalance = old; });
    return true;
}

void Character::SetLocation(uint32_t stationID, uint32_t solarSystemID, uint32_t constellationID, uint32_t regionID)
{
    RefPtr<Character> self(this);
    // The old IDs are copied before the members change; reading them inside the rollback action
    // would only give the new ones.
    const uint32_t station = mStationID, system = mSolarSystemID, constellation = mConstellationID, region = mRegionID;
    DBcore::get()->AtRollback([self, station, system, constellation, region]() {
        self->mStationID = station;
        self->mSolarSystemID = system;
        self->mConstellationID = constellation;
        self->mRegionID = region;
    });
    mStationID = stationID;
    mSolarSystemID = solarSystemID;
    mConstellationID = constellationID;
    mRegionID = regionID;
    // The save comes after all four IDs are set, because SaveCharacter writes the members as they
    // stand.
    SaveCharacter();
}

// Moves the character to a corporation and replaces its headquarters and all role fields, not just
// the ID. On failure every one of them is restored and false is returned.
bool Character::JoinCorporation(uint32_t corporationID, const CorpMemberInfo& corp)
{
    struct Membership {
        uint32_t corporationID, corporationHQ;
        uint64_t corpRole, rolesAtAll, rolesAtBase, rolesAtHQ, rolesAtOther, corporationDateTime;
    };
    // The values are matched to the struct by position, so their order must follow the
    // declaration. Two role fields swapped here would still compile and be restored into each
    // other.
    const Membership old{mCorporationID, mCorporationHQ, mCorpRole,     mRolesAtAll,
                         mRolesAtBase,   mRolesAtHQ,     mRolesAtOther, mCorporationDateTime};
    RefPtr<Character> self(this);
    // One action serves both cases: it is called directly when the save fails, and by a rollback
    // when a wider transaction fails later. It holds its own copy of the old values.
    auto restore = [self, old]() {
        self->mCorporationID = old.corporationID;
        self->mCorporationHQ = old.corporationHQ;
        self->mCorpRole = old.corpRole;
        self->mRolesAtAll = old.rolesAtAll;
        self->mRolesAtBase = old.rolesAtBase;
        self->mRolesAtHQ = old.rolesAtHQ;
        self->mRolesAtOther = old.rolesAtOther;
        self->mCorporationDateTime = old.corporationDateTime;
    };
    DBTransaction transaction;
    mCorporationID = corporationID;
    mCorporationHQ = corp.corporationHQ;
    mCorpRole = corp.corpRole;
    mRolesAtAll = corp.rolesAtAll;
    mRolesAtBase = corp.rolesAtBase;
    mRolesAtHQ = corp.rolesAtHQ;
    mRolesAtOther = corp.rolesAtOther;
    // The membership date is taken from the clock at this point and not from the caller.
    mCorporationDateTime = GetFileTimeNow();
    // SaveCharacter writes the corporation ID and the roles with separate calls. The transaction
    // makes them succeed or fail together.
    if (!transaction.Begun() || !SaveCharacter() || !transaction.Commit()) {
        restore();
        return false;
    }
    DBcore::get()->AtRollback(restore);
    return true;
}

void Character::SetDescription(const std::string& description)
{
    mDescription = description;
    SaveCharacter();
}

// Collects the members that go into the character row. A new stored field must be added here as
// well as in the constructor, or saving would write its default. Headquarters and roles are absent
// because SaveCharacter stores them as CorpMemberInfo.
CharacterData Character::_CharacterData() const
{
    CharacterData data;
    data.accountID = mAccountID;
    data.title = mTitle;
    data.description = mDescription;
    data.gender = mGender;
    data.bounty = mBounty;
    data.balance = mBalance;
    data.securityRating = mSecurityRating;
    data.logonMinutes = mLogonMinutes;
    data.corporationID = mCorporationID;
    data.allianceID = mAllianceID;
    data.warFactionID = mWarFactionID;
    data.stationID = mStationID;
    data.solarSystemID = mSolarSystemID;
    data.constellationID = mConstellationID;
    data.regionID = mRegionID;
    data.ancestryID = mAncestryID;
    data.careerID = mCareerID;
    data.schoolID = mSchoolID;
    data.careerSpecialityID = mCareerSpecialityID;
    data.startDateTime = mStartDateTime;
    data.createDateTime = mCreateDateTime;
    data.corporationDateTime = mCorporationDateTime;
    return data;
}

// Writes the character row, the corporation data, the character's attributes and those of its
// skills. It goes on after a failure and returns true only if every part was saved. The skill
// queue is not included; SaveSkillQueue writes that.
bool Character::SaveCharacter()
{
    QLOG(ITEM__TRACE, "Saving character %u.", itemID());
    sLog.Debug("Character::SaveCharacter()", "Saving all character info and skill attribute info to DB for character %s...",
               itemName().c_str());
    bool ok = mFactory.db().SaveCharacter(itemID(), _CharacterData());
    CorpMemberInfo corpData;
    corpData.corporationHQ = mCorporationHQ;
    corpData.corpRole = mCorpRole;
    corpData.rolesAtAll = mRolesAtAll;
    corpData.rolesAtBase = mRolesAtBase;
    corpData.rolesAtHQ = mRolesAtHQ;
    corpData.rolesAtOther = mRolesAtOther;
    // The call stands to the left of ok so that it runs even when an earlier part failed. With the
    // operands swapped, the first failure would skip all later saves.
    ok = mFactory.db().SaveCorpMemberInfo(itemID(), corpData) && ok;
    ok = SaveAttributes() && ok;
    std::vector<RefPtr<InventoryItem>> skills;
    GetSkills(skills);
    for (const RefPtr<InventoryItem>& skill : skills)
        ok = skill->SaveAttributes() && ok;
    return ok;
}

bool Character::SaveSkillQueue()
{
    QLOG(ITEM__TRACE, "Saving skill queue of character %u.", itemID());
    // The whole queue is passed on, so the member must be in its final state before this is
    // called.
    return mFactory.db().SaveSkillQueue(itemID(), mSkillQueue);
}

// Wraps the text in a row with a single column. Header and line must hold the same number of
// entries.
PyObject* Character::DescriptionRow(const std::string& description)
{
    util_Row row;
    row.header.push_back("description");
    row.line = new PyList();
    row.line->AddItem(new PyString(description));
    return row.Encode();
}

PyObject* Character::CharGetInfo()
{
    // The contents must be loaded first, because the skills sent below are found among them.
    if (!LoadContents(mFactory)) {
        QLOG_FN(ITEM__ERROR, "%s (%u): Failed to load contents for CharGetInfo", itemName().c_str(), itemID());
        return nullptr;
    }
    Rsp_CommonGetInfo result;
    // The character's own entry is required, and without it the reply is null. A skill that cannot
    // be added is only logged, and the others are still sent.
    if (!AddInfoEntry(result))
        return nullptr;
    std::vector<RefPtr<InventoryItem>> skills;
    GetSkills(skills);
    for (const RefPtr<InventoryItem>& skill : skills)
        if (!skill->AddInfoEntry(result))
            QLOG_FN(ITEM__ERROR, "%s (%u): Failed to load skill item %u for CharGetInfo", itemName().c_str(), itemID(),
                    skill->itemID());
    return result.Encode();
}

// Collects items by flag only, without checking that they are skills. Items with flag 7 come
// before those with flag 61, and the vector is not cleared here, so callers pass an empty one.
void Character::GetSkills(std::vector<RefPtr<InventoryItem>>& into) const
{
    FindByFlag(7, into);
    FindByFlag(61, into);
}

// Recomputes the total from attribute 276 of each skill. Values of 250, 0 and 8000 give 8250, and
// a character with no skills gets 0. AddItem does not call this, so the total stays as it was
// until the next call.
void Character::UpdateSkillPointsTotal()
{
    std::vector<RefPtr<InventoryItem>> skills;
    GetSkills(skills);
    double total = 0.0;
    for (const RefPtr<InventoryItem>& skill : skills)
        total += skill->AttributeOrZero(276).get_float();
    mTotalSkillPoints = EvilNumber(total);
}

/************************************************************************/
/* Class hooks                                                          */
/************************************************************************/
void RegisterCharacterClasses(ItemClassHooks& classes)
{
    // The hooks capture nothing and take the factory as an argument, so they can outlive this
    // function. Their return types are written out so that they yield the base type and not the
    // derived one.
    classes.characterType = [](ItemFactory& factory, uint32_t typeID, const ItemGroup& group,
                               const TypeData& data) -> ItemType* {
        return CharacterType::_LoadCharacterType(factory, typeID, group, data);
    };
    // Enters at _LoadCharacter, so the category check in _Load is skipped, but the group and type
    // checks still apply.
    classes.character = [](ItemFactory& factory, uint32_t itemID, const ItemType& type,
                           const ItemData& data) -> RefPtr<InventoryItem> {
        return Character::_LoadCharacter(factory, itemID, type, data);
    };
    classes.skill = [](ItemFactory& factory, uint32_t itemID, const ItemType& type,
                       const ItemData& data) -> RefPtr<InventoryItem> {
        return Skill::_LoadSkill(factory, itemID, type, data);
    };
    // Unlike the loading hooks, this one receives changeable item data and creates a new skill
    // from it.
    classes.spawnSkill = [](ItemFactory& factory, ItemData& data) -> RefPtr<InventoryItem> {
        return Skill::Spawn(factory, data);
    };
}
