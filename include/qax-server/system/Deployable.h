#ifndef QAX_QAXSERVER_SYSTEM_DEPLOYABLE_H
#define QAX_QAXSERVER_SYSTEM_DEPLOYABLE_H

#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/system/SystemEntity.h"

class PyServiceMgr;

// A deployable item a pilot put into space: a rigid ball (flags 0x02) whose damage state
// follows its item.
class DeployableEntity : public InertItemEntity<DynamicSystemEntity, InventoryItem>
{
public:
    DeployableEntity(const RefPtr<InventoryItem>& self, SystemManager* system, PyServiceMgr& services,
                     const GPoint& position);

    EntityKind GetEntityKind() const override { return EntityKind::Deployable; }
    void EncodeDestiny(Buffer& into) const override;

    virtual bool IsDeployable() const { return true; }
    virtual DeployableEntity* CastToDeployable() { return this; }
    virtual const DeployableEntity* CastToDeployable() const { return this; }
};

#endif
