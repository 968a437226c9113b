/*
 * Loads and creates skill items, works out the points a level costs and checks skill requirements
 * against a character. Spawn creates the item through _Spawn, loads it back and then sets its
 * starting attribute. Both _Spawn and _LoadSkill turn down any type outside category 16. The two
 * requirement checks share RequirementsMet and differ in how many attribute pairs they read.
 */
#include "qax-server/character/Skill.h"

#include <cmath>

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-server/character/Character.h"
#include "qax-server/inventory/ItemFactory.h"

namespace {

// (required skill, required level) attribute pairs of a skill, then of any item.
const uint32_t kRequirements[6][2] = {{182, 277}, {183, 278}, {184, 279}, {1285, 1286}, {1289, 1287}, {1290, 1288}};

// An item that names no skill passes. pairs must not exceed the six rows of kRequirements.
bool RequirementsMet(const InventoryItem& item, const Character& character, size_t pairs)
{
    for (size_t i = 0; i < pairs; ++i) {
        const int64_t skillType = item.AttributeOrZero(kRequirements[i][0]).get_int();
        // An unused slot is skipped and does not end the loop, so a requirement after a gap still
        // counts.
        if (skillType == 0)
            continue;
        RefPtr<Skill> skill = character.GetSkill(static_cast<uint32_t>(skillType));
        if (!skill)
            return false;
        // An equal level is enough: 3 required and 3 trained passes, 4 required fails.
        if (item.AttributeOrZero(kRequirements[i][1]) > skill->GetLevel())
            return false;
    }
    return true;
}

}  // namespace

Skill::Skill(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data)
    : InventoryItem(factory, itemID, type, data)
{
}

RefPtr<Skill> Skill::Load(ItemFactory& factory, uint32_t itemID) { return InventoryItem::Load<Skill>(factory, itemID); }

RefPtr<Skill> Skill::_LoadSkill(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data)
{
    if (type.categoryID() != 16) {
        sLog.Error("Skill", "Trying to load %s as Skill.", type.category().name().c_str());
        return RefPtr<Skill>();
    }
    return RefPtr<Skill>(new Skill(factory, itemID, type, data));
}

uint32_t Skill::_Spawn(ItemFactory& factory, ItemData& data)
{
    // Type and category are checked before the item is created, so a refused spawn leaves nothing
    // behind. 0 stands for no item.
    const ItemType* type = factory.GetType(data.typeID);
    if (type == nullptr)
        return 0;
    if (type->categoryID() != 16) {
        QLOG(ITEM__ERROR, "Trying to spawn %s as Skill.", type->category().name().c_str());
        return 0;
    }
    return InventoryItem::_Spawn(factory, data);
}

RefPtr<Skill> Skill::Spawn(ItemFactory& factory, ItemData& data)
{
    const uint32_t itemID = _Spawn(factory, data);
    if (itemID == 0)
        return RefPtr<Skill>();
    RefPtr<Skill> skill = Load(factory, itemID);
    if (skill)
        skill->SetAttribute(2, 1, true);
    return skill;
}

// The result is 250 * attribute 275 * 32^((level - 1) / 2). With the attribute at 1, level 1 gives
// 250, level 3 gives 250 * 32 = 8000 and level 5 gives 250 * 1024 = 256000.
EvilNumber Skill::GetSPForLevel(const EvilNumber& level) const
{
    EvilNumber points = EvilNumber(250) * GetAttribute(275);
    const double exponent = (level.get_float() - 1.0) / 2.0;
    return points * EvilNumber(std::pow(32.0, exponent));
}

bool Skill::PrerequisitesMet(const Character& character) const { return RequirementsMet(*this, character, 3); }

bool Skill::ItemRequirementsMet(const InventoryItem& item, const Character& character)
{
    return RequirementsMet(item, character, 6);
}
