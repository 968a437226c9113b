#ifndef QAX_QAXSERVER_CHARACTER_SKILL_H
#define QAX_QAXSERVER_CHARACTER_SKILL_H

#include <cstdint>

#include "common/utils/RefPtr.h"
#include "qax-common/utils/EvilNumber.h"
#include "qax-server/inventory/InventoryItem.h"

class Character;

// A skill item (category 16) of a character: its level (attribute 280), its skill
// points (276) and, while it trains, the end of training (1088). Its type carries the
// training rules: the two driving character attributes (180, 181), the time constant
// (275) and up to three required skills (182-184 with levels 277-279).
class Skill : public InventoryItem
{
public:
    Skill(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data);

    // The skill with its attributes, or null (also for items of other categories).
    static RefPtr<Skill> Load(ItemFactory& factory, uint32_t itemID);
    // A new skill row, loaded and online; null for a type of another category.
    static RefPtr<Skill> Spawn(ItemFactory& factory, ItemData& data);
    // Class loaders: category 16 only.
    static RefPtr<Skill> _Load(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data)
    {
        return _LoadSkill(factory, itemID, type, data);
    }
    static RefPtr<Skill> _LoadSkill(ItemFactory& factory, uint32_t itemID, const ItemType& type,
                                    const ItemData& data);

    // Skill points at a level: 250 x time constant x 32^((level - 1) / 2).
    EvilNumber GetSPForLevel(const EvilNumber& level) const;
    EvilNumber GetLevel() const { return GetAttribute(280); }

    // The character has the three required skills of this skill at their levels (a
    // skill in training counts).
    bool PrerequisitesMet(const Character& character) const;
    // The same over the six required skills of any item.
    static bool ItemRequirementsMet(const InventoryItem& item, const Character& character);

protected:
    // The row of a new skill, or 0.
    static uint32_t _Spawn(ItemFactory& factory, ItemData& data);
};

#endif
