#ifndef QAX_QAXSERVER_SYSTEM_CONTAINER_H
#define QAX_QAXSERVER_SYSTEM_CONTAINER_H

#include "qax-server/inventory/Inventory.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/system/SystemEntity.h"

class PyObject;
class PyServiceMgr;

// An item that holds other items within a capacity per flag (containers, structures): its
// contents load with it and are deleted with it.
class HoldingItem : public InventoryItem, public InventoryEx
{
public:
    // The contents, then the item.
    bool Delete() override;
    uint32_t inventoryID() const override { return itemID(); }
    // The item's row.
    PyRep* GetItem() const override;

protected:
    HoldingItem(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data);
    // The contents first, then the item's own load.
    bool _Load() override;
};

// A container that holds items (a jettisoned can, a wreck): an item with a cargo hold of
// attribute 38 under flags 0 and 5.
class CargoContainer : public HoldingItem
{
public:
    CargoContainer(ItemFactory& factory, uint32_t itemID, const ItemType& type, const ItemData& data);

    static RefPtr<CargoContainer> Load(ItemFactory& factory, uint32_t itemID);
    static RefPtr<CargoContainer> Spawn(ItemFactory& factory, ItemData& data);
    // The new row's id when the type exists, else 0.
    static uint32_t _Spawn(ItemFactory& factory, ItemData& data);
    // Class loader: groups 12, 186, 306, 340, 448 and 649 only (logged otherwise).
    static RefPtr<CargoContainer> _Load(ItemFactory& factory, uint32_t itemID, const ItemType& type,
                                        const ItemData& data);

    // The information answer of the container, a new value; null when it cannot be made.
    PyObject* CargoContainerGetInfo();

    double GetCapacity(uint32_t flag) const override;
};

// A container lying in space: a rigid ball (flags 0x02) with empty shield and armor bars.
class ContainerEntity : public InertItemEntity<DynamicSystemEntity, CargoContainer>
{
public:
    ContainerEntity(const RefPtr<CargoContainer>& self, SystemManager* system, PyServiceMgr& services,
                    const GPoint& position);

    EntityKind GetEntityKind() const override { return EntityKind::Container; }
    void EncodeDestiny(Buffer& into) const override;
    void GetDamageState(DoDestinyDamageState& into) const override;

    virtual bool IsContainer() const { return true; }
    virtual ContainerEntity* CastToContainer() { return this; }
    virtual const ContainerEntity* CastToContainer() const { return this; }
};

#endif
