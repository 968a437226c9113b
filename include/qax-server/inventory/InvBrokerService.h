#ifndef QAX_QAXSERVER_INVENTORY_INVBROKERSERVICE_H
#define QAX_QAXSERVER_INVENTORY_INVBROKERSERVICE_H

#include <cstdint>
#include <vector>

#include "common/utils/RefPtr.h"
#include "qax-server/core/PyBoundObject.h"
#include "qax-server/core/PyService.h"

class Inventory;
class InventoryItem;

// "invbroker": binding it gives the client an InvBrokerBound for one item id, through
// which it opens that item's inventories.
class InvBrokerService : public PyService
{
public:
    explicit InvBrokerService(PyServiceMgr* mgr);

    // A new descriptor of the item row columns.
    PyResult Handle_GetItemDescriptor(PyCallArgs& call);

protected:
    PyBoundObject* _CreateBoundObject(Client* client, const PyRep* bindArgs) override;
};

// The broker of one item: opens its inventories, renames and trashes items.
class InvBrokerBound : public PyBoundObject
{
public:
    InvBrokerBound(PyServiceMgr* mgr, uint32_t entityID);

    void Release() override { delete this; }

    PyResult Handle_GetInventoryFromId(PyCallArgs& call);
    PyResult Handle_GetInventory(PyCallArgs& call);
    PyResult Handle_SetLabel(PyCallArgs& call);
    PyResult Handle_TrashItems(PyCallArgs& call);

protected:
    // The refusal of an inventory that is not the caller's or not within its reach.
    static PyResult _NotYours(PyCallArgs& call, uint32_t inventoryID);
    // Binds a new InventoryBound of the inventory and flag to the caller.
    PyResult _BindInventory(PyCallArgs& call, uint32_t inventoryID, uint32_t flag);

    const uint32_t mEntityID;
};

// One inventory and location flag opened by a client: lists it, moves items in, merges
// and stacks them.
class InventoryBound : public PyBoundObject
{
public:
    InventoryBound(PyServiceMgr* mgr, uint32_t inventoryID, uint32_t flag);

    void Release() override { delete this; }

    PyResult Handle_List(PyCallArgs& call);
    PyResult Handle_Add(PyCallArgs& call);
    PyResult Handle_MultiAdd(PyCallArgs& call);
    PyResult Handle_GetItem(PyCallArgs& call);
    PyResult Handle_ListStations(PyCallArgs& call);
    PyResult Handle_ReplaceCharges(PyCallArgs& call);
    PyResult Handle_MultiMerge(PyCallArgs& call);
    PyResult Handle_StackAll(PyCallArgs& call);
    PyResult Handle_DestroyFitting(PyCallArgs& call);
    PyResult Handle_SetPassword(PyCallArgs& call);

protected:
    // Moves the listed items into the inventory under flag (quantity 0: whole stacks);
    // an owned answer, or null for None. May throw the destination's refusal.
    PyRep* _ExecAdd(Client* client, const std::vector<int32_t>& items, uint32_t quantity, uint32_t flag);
    // A rig leaves its slot only to be destroyed: through the inventory, then deleted.
    void _DestroyRig(Client* client, const RefPtr<InventoryItem>& rig);
    // The inventory as it stands in the item factory (it is looked up on every call, so
    // an item deleted meanwhile is never reached), or null.
    Inventory* _GetInventory(Client* client) const;

    // The inventory's item id.
    const uint32_t mInventoryID;
    const uint32_t mFlag;
};

#endif
