/*
 * Sets up a deployable at the given position and writes it to the destiny stream as a rigid ball.
 */
#include "qax-server/system/Deployable.h"


DeployableEntity::DeployableEntity(const RefPtr<InventoryItem>& self, SystemManager* system, PyServiceMgr& services,
                                   const GPoint& position)
    : InertItemEntity(self, system, services)
{
    ForcedSetPosition(position);
}

void DeployableEntity::EncodeDestiny(Buffer& into) const { EncodeRigidBall(*this, into, 0x02); }
