#ifndef QAX_QAXSERVER_POSMGR_STRUCTURE_H
#define QAX_QAXSERVER_POSMGR_STRUCTURE_H

#include "qax-server/system/Container.h"
#include "qax-server/system/SystemEntity.h"

class PyServiceMgr;
struct SpaceClassHooks;

// A starbase structure (category 23): an item with holds of limited capacity, by flag.
class Structure : public HoldingItem
{
public:
    Structure(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data);

    static RefPtr<Structure> Load(ItemFactory& factory, uint32_t itemID);
    static RefPtr<Structure> Spawn(ItemFactory& factory, ItemData& data);
    // Class loader: category 23 only (logged otherwise).
    static RefPtr<Structure> _Load(ItemFactory& factory, uint32_t itemID, const ItemType& type,
                                   const ItemData& data);

    // Flags 0 and 5: attribute 38; 122: 1233; 143: 771; any other: no room.
    double GetCapacity(uint32_t flag) const override;
};

// A structure in a booted system: a rigid ball (flags 0x02); its damage state follows its
// item.
class StructureEntity : public InertItemEntity<DynamicSystemEntity, Structure>
{
public:
    StructureEntity(const RefPtr<Structure>& self, SystemManager* system, PyServiceMgr& services,
                    const GPoint& position);

    EntityKind GetEntityKind() const override { return EntityKind::Structure; }
    void EncodeDestiny(Buffer& into) const override;

    virtual bool IsStructureEntity() const { return true; }
    virtual StructureEntity* CastToStructureEntity() { return this; }
    virtual const StructureEntity* CastToStructureEntity() const { return this; }
};

// Puts structures lying in space into booted systems.
void RegisterStructureClasses(SpaceClassHooks& space);

#endif
