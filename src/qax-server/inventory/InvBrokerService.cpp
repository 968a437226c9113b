/*
 * Answers a client's remote calls on inventories. Binding the service yields an InvBrokerBound for
 * one entity id; its two GetInventory calls test reach, load the inventory and bind an
 * InventoryBound, which keeps just an id and a default flag and looks the inventory up again on
 * later calls. The item factory is shared, so the calling client is set on it before anything
 * loads, because Inventory::LoadContents reads it to choose what to load. Ids sent in lists are
 * first narrowed to the caller's own by one database query. An unsuitable element in a list is
 * mostly skipped, while a thrown PyException ends the whole call.
 */
#include "qax-server/inventory/InvBrokerService.h"

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/utils/Assert.h"
#include "qax-common/packets/Inventory.h"
#include "qax-common/packets/Rowsets.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-common/python/classes/PyDatabase.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/core/CallLists.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/Inventory.h"
#include "qax-server/inventory/InventoryDB.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemClassHooks.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/inventory/ItemFlags.h"

namespace {

// How many containers deep an item may lie and still be within reach.
const uint32_t kReachDepth = 2;

// The factory, working for the caller from now on.
ItemFactory& FactoryFor(PyServiceMgr* mgr, Client* client)
{
    // Inventory::LoadContents asks the factory for this client when it filters items, so the
    // client has to be set before the first load made for a call. The setting is not undone here;
    // it stays in place until another client is set.
    mgr->item_factory->SetUsingClient(client);
    return *mgr->item_factory;
}

// Whether the item is the caller's and lies within its reach: in the ship it sits in,
// in its hangar of the station it is docked in, or in a container of its own that does.
bool IsWithinReach(Client* client, ItemFactory& factory, const InventoryItem& item, uint32_t depth = 0)
{
    // A session without a character has id 0, which would otherwise match items whose owner is 0.
    // The recursion below sends each holder through this same test, so a container that belongs to
    // someone else ends the chain even if the item inside is the caller's.
    const uint32_t charID = client->GetCharacterID();
    if (charID == 0 || item.ownerID() != charID)
        return false;
    const uint32_t location = item.locationID();
    // Zero is excluded because a ship or station id of 0 would otherwise match an item with no
    // location. Lying directly in the ship is enough under any flag, while the station test below
    // accepts nothing but the hangar flag.
    if (location != 0 && location == client->GetShipID())
        return true;
    if (location != 0 && location == client->GetStationID())
        return item.flag() == kFlagHangar;
    // Take an item in container A, A in container B, and B in the hangar: the item is tested at
    // depth 0, A at 1 and B at 2, where the station test above succeeds. With one container more,
    // B matches neither ship nor station and depth 2 ends the search with false. The limit also
    // stops the recursion should containers form a loop. Things located in the character itself or
    // in a static map item are refused before any holder is loaded.
    if (depth >= kReachDepth || location == charID || InventoryDB::IsStaticMapItem(location))
        return false;
    RefPtr<InventoryItem> holder = factory.GetItem(location);
    return holder && Inventory::Cast(holder) != nullptr && IsWithinReach(client, factory, *holder, depth + 1);
}

// Whether the caller may open or fill the inventory of an item: its character, its ship,
// the station it is docked in, or a container of its own within reach.
bool MayUse(Client* client, ItemFactory& factory, uint32_t inventoryID)
{
    // Zero has to be refused first: a session with no ship or no station id would otherwise match
    // inventory 0 in the comparison below.
    if (client->GetCharacterID() == 0 || inventoryID == 0)
        return false;
    // These three ids are accepted without loading the item or testing its owner. The station
    // depends on this, since its owner need not be the character and IsWithinReach would then
    // refuse it.
    if (inventoryID == client->GetCharacterID() || inventoryID == client->GetShipID() ||
        inventoryID == client->GetStationID())
        return true;
    RefPtr<InventoryItem> item = factory.GetItem(inventoryID);
    return item && IsWithinReach(client, factory, *item);
}

}  // namespace

/************************************************************************/
/* InvBrokerService                                                     */
/************************************************************************/
InvBrokerService::InvBrokerService(PyServiceMgr* mgr) : PyService(mgr, "invbroker")
{
    // The handlers dereference this pointer through FactoryFor without testing it, so the factory
    // must exist before the service is created.
    QAX_ASSERT(mgr->item_factory != nullptr);
    RegisterCall("GetItemDescriptor", &InvBrokerService::Handle_GetItemDescriptor);
}

// Turns the bind arguments into an InvBrokerBound, or returns null after logging when they do not
// decode or the session has no character. The entity id is merely stored: Handle_GetInventory
// tests it with MayUse on each call, because the session's ship and station can change after the
// bind.
PyBoundObject* InvBrokerService::_CreateBoundObject(Client* client, const PyRep* bindArgs)
{
    InvBroker_BindArgs args;
    // The arguments belong to the caller and arrive as const, whereas Decode wants a pointer it
    // can work on, so a reference is added before it is handed over.
    PyRep* in = const_cast<PyRep*>(bindArgs);
    PyIncRef(in);
    if (!args.Decode(&in)) {
        QLOG_FN(SERVICE__ERROR, "Failed to decode bind args from '%s'", client->GetName());
        return nullptr;
    }
    // Every inventory call works for a character; without one there is nothing to open.
    if (client->GetCharacterID() == 0) {
        QLOG_FN(SERVICE__ERROR, "%s: Bind request without a character refused.", client->GetName());
        return nullptr;
    }
    if (is_log_enabled(CLIENT__MESSAGE)) {
        LogTypePrint(CLIENT__MESSAGE, "InvBrokerService bind request for:");
        args.Dump(CLIENT__MESSAGE, "    ");
    }
    return new InvBrokerBound(mManager, static_cast<uint32_t>(args.entityID));
}

// This is the same row descriptor that Inventory::List puts at the head of its rows, so the
// columns announced here match the ones later listed.
PyResult InvBrokerService::Handle_GetItemDescriptor(PyCallArgs& call) { return InventoryItem::NewItemRowDescriptor(); }

/************************************************************************/
/* InvBrokerBound                                                       */
/************************************************************************/
InvBrokerBound::InvBrokerBound(PyServiceMgr* mgr, uint32_t entityID)
    : PyBoundObject(mgr), mEntityID(entityID)
{
    mName = "InvBrokerBound";
    RegisterCall("GetInventoryFromId", &InvBrokerBound::Handle_GetInventoryFromId);
    RegisterCall("GetInventory", &InvBrokerBound::Handle_GetInventory);
    RegisterCall("SetLabel", &InvBrokerBound::Handle_SetLabel);
    RegisterCall("TrashItems", &InvBrokerBound::Handle_TrashItems);
}

// Gives both GetInventory calls one refusal for inventories that fail MayUse. The text does not
// tell a missing inventory from one that belongs to somebody else.
PyResult InvBrokerBound::_NotYours(PyCallArgs& call, uint32_t inventoryID)
{
    return PyRefuseFN(SERVICE__ERROR, "%s: Inventory %u is not yours or not within reach.", call.client->GetName(),
                      inventoryID);
}

// The new object receives an id and a flag, not an Inventory pointer, so it does not depend on the
// loaded inventory staying at the same address between calls.
PyResult InvBrokerBound::_BindInventory(PyCallArgs& call, uint32_t inventoryID, uint32_t flag)
{
    return mManager->BindObject(call.caller, new InventoryBound(mManager, inventoryID, flag));
}

PyResult InvBrokerBound::Handle_GetInventoryFromId(PyCallArgs& call)
{
    Call_TwoIntegerArgs args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "%s: Bad arguments", call.client->GetName());
    const uint32_t inventoryID = static_cast<uint32_t>(args.arg1);
    ItemFactory& factory = FactoryFor(mManager, call.client);
    // Reach is tested before GetInventory so that a refused id does not cause the contents of a
    // foreign inventory to be loaded.
    if (!MayUse(call.client, factory, inventoryID))
        return _NotYours(call, inventoryID);
    if (factory.GetInventory(inventoryID, true) == nullptr)
        return PyRefuseFN(SERVICE__ERROR, "%s: Unable to load inventory %u", call.client->GetName(), inventoryID);
    // Flag 0 makes List on the bound object return items under all flags, and it is also the place
    // where Add puts an item when the call names no flag.
    return _BindInventory(call, inventoryID, 0);
}

PyResult InvBrokerBound::Handle_GetInventory(PyCallArgs& call)
{
    Inventory_GetInventory args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "Unable to decode arguments");
    uint32_t flag = 0;
    // The container number selects the default flag of the bound object, and an unlisted number is
    // refused before anything is loaded. With 10004, for example, List returns just the rows in
    // kFlagHangar and an Add without a flag moves items there; with 10002 the flag is 0 and List
    // does not filter by flag.
    switch (args.container) {
    case 10001: flag = 1; break;
    case 10002: flag = 0; break;
    case 10004: flag = kFlagHangar; break;
    case 10011: flag = kFlagSkill; break;
    default:
        return PyRefuseFN(SERVICE__ERROR, "Unhandled container type %u", static_cast<uint32_t>(args.container));
    }
    ItemFactory& factory = FactoryFor(mManager, call.client);
    if (!MayUse(call.client, factory, mEntityID))
        return _NotYours(call, mEntityID);
    if (factory.GetInventory(mEntityID, true) == nullptr)
        return PyRefuseFN(SERVICE__ERROR, "%s: Unable to load item %u", call.client->GetName(), mEntityID);
    QLOG(SERVICE__MESSAGE, "Binding inventory object for %s for inventory %u with flag %u", call.client->GetName(),
         mEntityID, flag);
    return _BindInventory(call, mEntityID, flag);
}

PyResult InvBrokerBound::Handle_SetLabel(PyCallArgs& call)
{
    CallSetLabel args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "Unable to decode arguments");
    const uint32_t itemID = static_cast<uint32_t>(args.itemID);
    ItemFactory& factory = FactoryFor(mManager, call.client);
    RefPtr<InventoryItem> item = factory.GetItem(itemID);
    if (!item)
        return PyRefuseFN(SERVICE__ERROR, "%s: Unable to load item %u", call.client->GetName(), itemID);
    // IsWithinReach would refuse a foreign item as well. Testing the owner separately beforehand
    // lets the log name both characters, and a failed reach test afterwards then points to the
    // place of the item or to a session without a character.
    if (item->ownerID() != call.client->GetCharacterID())
        return PyRefuse(SERVICE__ERROR, "Character %u tried to rename item %u of character %u.",
                        call.client->GetCharacterID(), itemID, item->ownerID());
    if (!IsWithinReach(call.client, factory, *item))
        return PyRefuseFN(SERVICE__ERROR, "%s: Item %u is not within reach.", call.client->GetName(), itemID);
    // A renamed ship stays where it is: the session's ship does not change.
    if (!item->Rename(args.itemName))
        return PyRefuseFN(SERVICE__ERROR, "%s: Item %u keeps its name.", call.client->GetName(), itemID);
    return PyResult();
}

// Deletes the listed items that lie in the given location and belong to the caller. The answer is
// an empty list whether the arguments fail to decode, the query fails or some items are skipped,
// so a client cannot read from it what was deleted.
PyResult InvBrokerBound::Handle_TrashItems(PyCallArgs& call)
{
    Call_TrashItems args;
    // The list is checked while it still sits in the tuple, ahead of Decode unpacking it into
    // args.
    CheckCallListArg(call, 0, "items");
    if (!args.Decode(&call.tuple)) {
        QLOG_FN(SERVICE__ERROR, "Unable to decode arguments");
        return new PyList();
    }
    const uint32_t locationID = static_cast<uint32_t>(args.locationID);
    const uint32_t charID = call.client->GetCharacterID();
    ItemFactory& factory = FactoryFor(mManager, call.client);
    // The caller's own items in the location, found with one query: no other id is loaded.
    const std::vector<uint32_t> ids = DistinctIDs(args.items);
    std::set<uint32_t> own;
    if (!InventoryDB::FilterItems(ids, charID, locationID, own))
        return new PyList();
    SkippedElements skipped(SERVICE__ERROR,
                            std::string(call.client->GetName()) + ": TrashItems in " + std::to_string(locationID),
                            args.items.size(), "items");
    for (const uint32_t itemID : ids) {
        // An id the query did not return gets an empty pointer instead of a GetItem call. Owner
        // and location are then tested again on the loaded item, because the query answered from
        // the database and it is the loaded object that gets deleted. One skipped item does not
        // stop the rest.
        RefPtr<InventoryItem> item = own.count(itemID) != 0 ? factory.GetItem(itemID) : RefPtr<InventoryItem>();
        if (!item)
            skipped.Add("not found, not yours or not in that location", itemID);
        else if (item->ownerID() != charID || item->locationID() != locationID)
            skipped.Add("not yours or not in that location", itemID);
        else if (item->IsHeld())
            skipped.Add("held by a job or an order", itemID);
        else if (!item->Delete())
            skipped.Add("not deleted", itemID);
    }
    return new PyList();
}

/************************************************************************/
/* InventoryBound                                                       */
/************************************************************************/
InventoryBound::InventoryBound(PyServiceMgr* mgr, uint32_t inventoryID, uint32_t flag)
    : PyBoundObject(mgr), mInventoryID(inventoryID), mFlag(flag)
{
    // mFlag is the default for calls that name no flag: List filters by it, while Add, MultiAdd
    // and StackAll fall back on it. A new remote call has to be registered here under the name the
    // client uses.
    mName = "InventoryBound";
    RegisterCall("List", &InventoryBound::Handle_List);
    RegisterCall("Add", &InventoryBound::Handle_Add);
    RegisterCall("MultiAdd", &InventoryBound::Handle_MultiAdd);
    RegisterCall("GetItem", &InventoryBound::Handle_GetItem);
    RegisterCall("ListStations", &InventoryBound::Handle_ListStations);
    RegisterCall("ReplaceCharges", &InventoryBound::Handle_ReplaceCharges);
    RegisterCall("MultiMerge", &InventoryBound::Handle_MultiMerge);
    RegisterCall("StackAll", &InventoryBound::Handle_StackAll);
    RegisterCall("DestroyFitting", &InventoryBound::Handle_DestroyFitting);
    RegisterCall("SetPassword", &InventoryBound::Handle_SetPassword);
}

// Sets the caller on the factory and then fetches the inventory with its contents. A failure is
// logged here, so callers merely test for null and return. The pointer is meant for the current
// call and is not kept in the object.
Inventory* InventoryBound::_GetInventory(Client* client) const
{
    Inventory* inventory = FactoryFor(mManager, client).GetInventory(mInventoryID, true);
    if (inventory == nullptr)
        QLOG_FN(SERVICE__ERROR, "%s: Unable to load inventory %u", client->GetName(), mInventoryID);
    return inventory;
}

PyResult InventoryBound::Handle_List(PyCallArgs& call)
{
    Inventory* inventory = _GetInventory(call.client);
    if (inventory == nullptr)
        return PyResult();
    // Passing the character id limits the rows to the caller's own items, which matters in a
    // station, where many characters keep theirs in the same inventory.
    return inventory->List(mFlag, call.client->GetCharacterID());
}

PyResult InventoryBound::Handle_GetItem(PyCallArgs& call)
{
    Inventory* inventory = _GetInventory(call.client);
    if (inventory == nullptr)
        return PyResult();
    return inventory->GetItem();
}

PyResult InventoryBound::Handle_ListStations(PyCallArgs& call)
{
    sLog.Debug("InventoryBound", "Called ListStations stub.");
    util_Rowset rowset;
    rowset.header.push_back("stationID");
    rowset.header.push_back("itemCount");
    return rowset.Encode();
}

// The tuple's size decides its form: item, quantity and flag; item and quantity; or the item
// alone. What is left out falls back to mFlag and to quantity 0, which _ExecAdd reads as the whole
// stack. For example, an item id with quantity 5 on a stack of 20 splits off 5, moves them to
// mFlag and answers with the id of the new stack.
PyResult InventoryBound::Handle_Add(PyCallArgs& call)
{
    const size_t count = call.tuple->size();
    std::vector<int32_t> items;
    uint32_t quantity = 0;
    uint32_t flag = mFlag;
    if (count == 3) {
        Call_Add_3 args;
        if (!args.Decode(&call.tuple))
            return PyRefuseFN(SERVICE__ERROR, "Unable to decode arguments from '%s'", call.client->GetName());
        items.push_back(args.itemID);
        quantity = static_cast<uint32_t>(args.quantity);
        flag = static_cast<uint32_t>(args.flag);
    } else if (count == 2) {
        Call_Add_2 args;
        if (!args.Decode(&call.tuple))
            return PyRefuseFN(SERVICE__ERROR, "Unable to decode arguments from '%s'", call.client->GetName());
        items.push_back(args.itemID);
        quantity = static_cast<uint32_t>(args.quantity);
    } else if (count == 1) {
        Call_SingleIntegerArg args;
        if (!args.Decode(&call.tuple))
            return PyRefuseFN(SERVICE__ERROR, "Failed to decode arguments from '%s'.", call.client->GetName());
        items.push_back(args.arg);
    } else {
        return PyRefuseFN(SERVICE__ERROR, "[Add] Unknown number of elements in a tuple: %lu.",
                          static_cast<unsigned long>(count));
    }
    return _ExecAdd(call.client, items, quantity, flag);
}

// One element is a plain list of ids moved to mFlag. Three elements add a quantity and a flag,
// where flag 0 does not name a place but asks for automatic fitting through the loop below.
PyResult InventoryBound::Handle_MultiAdd(PyCallArgs& call)
{
    const size_t count = call.tuple->size();
    if (count == 1) {
        Call_SingleIntList args;
        CheckCallListArg(call, 0, "items");
        if (!args.Decode(&call.tuple))
            return PyRefuseFN(SERVICE__ERROR, "Unable to decode arguments");
        return _ExecAdd(call.client, args.ints, 1, mFlag);
    }
    if (count != 3)
        return PyRefuseFN(SERVICE__ERROR, "[MultiAdd] Unknown number of elements in a tuple: %lu.",
                          static_cast<unsigned long>(count));
    Call_MultiAdd_3 args;
    CheckCallListArg(call, 0, "items");
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "Unable to decode arguments");
    const uint32_t flag = static_cast<uint32_t>(args.flag);
    if (flag != 0)
        return _ExecAdd(call.client, args.itemIDs, static_cast<uint32_t>(args.quantity), flag);
    // Fitting: each listed item into the first free slot of its kind on the caller's ship,
    // one after the other, so that each finds a slot of its own. Only the caller's own
    // items are looked at, found with one query.
    ItemFactory& factory = FactoryFor(mManager, call.client);
    std::set<uint32_t> own;
    if (!InventoryDB::FilterItems(DistinctIDs(args.itemIDs), call.client->GetCharacterID(), 0, own))
        return PyResult();
    for (size_t i = 0; i < args.itemIDs.size(); ++i) {
        // In this loop a failure on the first listed item ends the call with an empty result,
        // whereas a later item that fails is passed over.
        if (own.count(static_cast<uint32_t>(args.itemIDs[i])) == 0) {
            if (i == 0)
                return PyResult();
            continue;
        }
        // Type and slot kind are looked up through InventoryDB, so an item without a known slot
        // kind drops out before the ship is fetched and a slot is searched for.
        uint32_t typeID = 0, slotKind = 0, slot = 0;
        if (!InventoryDB::GetItemTypeID(static_cast<uint32_t>(args.itemIDs[i]), typeID) ||
            !InventoryDB::GetModuleSlotKind(typeID, slotKind)) {
            if (i == 0)
                return PyResult();
            continue;
        }
        RefPtr<InventoryItem> ship = factory.GetItem(call.client->GetShipID());
        const Inventory* shipInventory = Inventory::Cast(ship);
        if (shipInventory == nullptr)
            return PyRefuseFN(SERVICE__ERROR, "%s: Unable to load ship %u", call.client->GetName(),
                              call.client->GetShipID());
        // When the slots of a kind run out, the exception ends the loop, and items fitted in
        // earlier rounds stay in their slots.
        if (!InventoryDB::FindFreeSlot(slotKind, *ship, *shipInventory, slot))
            throw PyException(MakeCustomError("There are no available slots"));
        // Passing a list of one id makes the quantity count for each item: with quantity 1, a
        // stack of 10 gives up one unit to the slot. The slot was searched on the caller's ship
        // but the move goes into mInventoryID, and _ExecAdd throws for a fitting slot when the two
        // differ. The returned id of a split-off part is not sent to the client, so its reference
        // is released.
        PyRep* answer = _ExecAdd(call.client, {args.itemIDs[i]}, static_cast<uint32_t>(args.quantity), slot);
        PyDecRef(answer);
    }
    return PyResult();
}

// Moves the listed items into this inventory under the given flag. Quantity splits a stack only
// when a single id was sent; in longer lists whole stacks move. The result is the id of the new
// stack after a split and null otherwise, so null does not tell success from refusal. A
// PyException stops the loop, and items moved before it stay moved.
PyRep* InventoryBound::_ExecAdd(Client* client, const std::vector<int32_t>& items, uint32_t quantity, uint32_t flag)
{
    Inventory* inventory = _GetInventory(client);
    if (inventory == nullptr)
        return nullptr;
    // The client needs no setting here, because _GetInventory above has just put it on the same
    // factory.
    ItemFactory& factory = *mManager->item_factory;
    if (!MayUse(client, factory, mInventoryID)) {
        QLOG_FN(SERVICE__ERROR, "%s: Inventory %u is not yours or not within reach.", client->GetName(), mInventoryID);
        return nullptr;
    }
    // Only a job parks an item there.
    if (flag == kFlagJobBlueprint) {
        QLOG_FN(SERVICE__ERROR, "%s: Nothing moves into flag %u.", client->GetName(), flag);
        return nullptr;
    }
    // The caller's own items, found with one query: no other id is loaded.
    const std::vector<uint32_t> ids = DistinctIDs(items);
    std::set<uint32_t> own;
    if (!InventoryDB::FilterItems(ids, client->GetCharacterID(), 0, own))
        return nullptr;
    SkippedElements skipped(SERVICE__ERROR, std::string(client->GetName()) + ": MultiAdd", items.size(), "items");
    for (const uint32_t itemID : ids) {
        RefPtr<InventoryItem> item = own.count(itemID) != 0 ? factory.GetItem(itemID) : RefPtr<InventoryItem>();
        if (!item) {
            skipped.Add("not found or not yours", itemID);
            continue;
        }
        // Only the caller's own items within its reach move, never what a job or an order holds, and never
        // into themselves or anything they hold.
        bool within = true;
        // The query for the destination comes last, so it runs just for items that passed the
        // first two tests, and a failed query counts as a refusal. If container A holds container
        // B and B is this inventory, moving A here finds B within A, so A is skipped.
        if (!IsWithinReach(client, factory, *item) || item->IsHeld() ||
            !factory.db().IsWithinItem(mInventoryID, itemID, within) || within) {
            skipped.Add("not within reach or held by a job or an order", itemID);
            continue;
        }
        // Read before any move, since the slot and rig tests below depend on where the item comes
        // from and MoveItem gives it a new flag.
        const uint32_t oldFlag = item->flag();
        // Without the ship classes nothing goes into or out of a fitting slot; an item is
        // fitted only to the ship the caller flies.
        const ItemClassHooks::PlacementCheck check = factory.classes().checkPlacement;
        if ((IsFittingSlotFlag(flag) || IsFittingSlotFlag(oldFlag)) && check == nullptr) {
            skipped.Add("not movable between those flags here", itemID);
            continue;
        }
        // Unlike the skips above, this ends the call for the remaining items too.
        if (IsFittingSlotFlag(flag) && mInventoryID != client->GetShipID())
            throw PyException(MakeCustomError("You can fit %s only to the ship you are in.", item->itemName().c_str()));
        // A rig taken out of its slot is destroyed.
        if (IsRigSlotFlag(oldFlag) && (item->locationID() != mInventoryID || oldFlag != flag)) {
            _DestroyRig(client, item);
            continue;
        }
        // Zero stands for the whole stack. The number filled in stays for later items in the loop,
        // which has no effect there because a split needs a single listed id.
        if (quantity == 0)
            quantity = static_cast<uint32_t>(item->quantity());
        // Already there: nothing moves.
        if (item->locationID() == mInventoryID && oldFlag == flag)
            continue;

        // Set only after a split, and it then decides two things: a refused part is merged back
        // into it, and the call answers with the id of the new stack. Moving 5 out of 20 makes the
        // part of 5 the item that is checked and moved, while the original keeps 15.
        RefPtr<InventoryItem> original;
        if (quantity != static_cast<uint32_t>(item->quantity()) && items.size() == 1) {
            RefPtr<InventoryItem> part = item->Split(static_cast<int32_t>(quantity), true);
            if (!part) {
                skipped.Add("not split", itemID);
                continue;
            }
            original = item;
            item = part;
        }
        // What moves must suit the place: a slot through the ship's placement check, every
        // other place through its own rules (a bay what it is for, a hold what it has room
        // for). A refused split stack goes back where it came from.
        try {
            // Both checks end in a PyException: the ship's check can throw one itself, and a
            // non-null answer from ValidateAddItem is thrown here. That way a single handler
            // undoes the split and passes the same exception on.
            if (IsFittingSlotFlag(flag))
                check(flag, item, client);
            else if (PyRep* refusal = inventory->ValidateAddItem(flag, item))
                throw PyException(refusal);
        } catch (PyException&) {
            if (original)
                original->Merge(item, 0, true);
            throw;
        }
        client->MoveItem(item->itemID(), mInventoryID, flag);
        if (original) {
            Call_SingleIntegerArg answer;
            answer.arg = static_cast<int32_t>(item->itemID());
            return answer.Encode();
        }
    }
    return nullptr;
}

// The rig leaves its slot flag through MoveItem before it is deleted. The order cannot be turned
// round, because MoveItem works on the id of an item that still exists.
void InventoryBound::_DestroyRig(Client* client, const RefPtr<InventoryItem>& rig)
{
    client->MoveItem(rig->itemID(), mInventoryID, kFlagNone);
    rig->Delete();
}

PyResult InventoryBound::Handle_ReplaceCharges(PyCallArgs& call)
{
    Inventory_CallReplaceCharges args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "Unable to decode arguments");
    // Both ends are accepted, so 11 and 35 pass while 10 and 36 are refused. Negative flags are
    // refused here too, before the cast to unsigned further down.
    if (args.flag < 11 || args.flag > 35)
        return PyRefuseFN(SERVICE__ERROR, "%s: Invalid flag %d", call.client->GetName(), args.flag);
    Inventory* inventory = _GetInventory(call.client);
    if (inventory == nullptr)
        return PyResult();
    // The search covers this inventory's loaded contents alone, so a charge lying elsewhere counts
    // as not found even if it is the caller's.
    RefPtr<InventoryItem> charge = inventory->GetByID(static_cast<uint32_t>(args.itemID));
    if (!charge || charge->IsHeld())
        return PyRefuseFN(SERVICE__ERROR, "%s: Unable to find charge %d", call.client->GetName(), args.itemID);
    if (charge->ownerID() != call.client->GetCharacterID())
        return PyRefuse(SERVICE__ERROR, "Character %u tried to load charge %u of character %u.",
                        call.client->GetCharacterID(), static_cast<uint32_t>(args.itemID), charge->ownerID());
    const uint32_t wanted = static_cast<uint32_t>(args.quantity);
    const uint32_t quantity = static_cast<uint32_t>(charge->quantity());
    if (quantity < wanted) {
        QLOG_FN(SERVICE__ERROR, "%s: Item %u: Requested quantity (%d) exceeds actual quantity (%d), using actual.",
                call.client->GetName(), charge->itemID(), args.quantity, charge->quantity());
    }
    // With 50 in the stack and 20 wanted, 20 are split off and 30 remain. With 80 wanted, nothing
    // is split and the whole stack of 50 is loaded. Comparing part with charge later tells the two
    // cases apart when loading fails.
    RefPtr<InventoryItem> part = charge;
    if (wanted < quantity) {
        part = charge->Split(static_cast<int32_t>(wanted), true);
        if (!part)
            return PyRefuseFN(SERVICE__ERROR, "%s: Unable to split charge %d into %d", call.client->GetName(),
                              args.itemID, args.quantity);
    }
    if (!call.client->ReplaceCharge(static_cast<uint32_t>(args.flag), part)) {
        // Not loaded: a split-off part goes back to its stack.
        if (part != charge)
            charge->Merge(part, 0, true);
        return PyResult();
    }
    return new PyInt(1);
}

// Works in two passes: first all elements are decoded and their ids collected, then the merges run
// in the order sent. A malformed element is therefore found before any stack has changed.
PyResult InventoryBound::Handle_MultiMerge(PyCallArgs& call)
{
    Inventory_CallMultiMerge args;
    CheckCallListArg(call, 0, "merges");
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "Unable to decode elements");
    ItemFactory& factory = FactoryFor(mManager, call.client);
    // Every element decodes, or the call is refused: one line, not one an element.
    std::vector<Inventory_CallMultiMergeElement> merges;
    std::vector<int32_t> ids;
    for (PyRep* element : *args.MMElements) {
        Inventory_CallMultiMergeElement merge;
        // The elements decoded so far give the zero-based position of the failing one: if the
        // third does not decode, merges holds two and the message says element 2.
        if (!merge.Decode(element))
            return PyRefuseFN(SERVICE__ERROR, "Unable to decode element %zu. Nothing merged.", merges.size());
        ids.push_back(merge.stationaryItemID);
        ids.push_back(merge.draggedItemID);
        merges.push_back(merge);
    }
    // The caller's own stacks, found with one query: no other id is loaded.
    std::set<uint32_t> own;
    if (!InventoryDB::FilterItems(DistinctIDs(ids), call.client->GetCharacterID(), 0, own))
        return PyResult();
    SkippedElements skipped(SERVICE__ERROR, std::string(call.client->GetName()) + ": MultiMerge",
                            args.MMElements->size(), "merges");
    for (const Inventory_CallMultiMergeElement& merge : merges) {
        const uint32_t stationaryID = static_cast<uint32_t>(merge.stationaryItemID);
        const uint32_t draggedID = static_cast<uint32_t>(merge.draggedItemID);
        if (own.count(stationaryID) == 0 || own.count(draggedID) == 0) {
            skipped.Add("not found or not yours", own.count(stationaryID) == 0 ? stationaryID : draggedID);
            continue;
        }
        // Both items are fetched anew for each merge, so a later element works with what earlier
        // merges in the same call have left.
        RefPtr<InventoryItem> stationary = factory.GetItem(stationaryID);
        RefPtr<InventoryItem> dragged = factory.GetItem(draggedID);
        // Both stacks must be the caller's and within its reach.
        if (!stationary || !dragged || !IsWithinReach(call.client, factory, *stationary) ||
            !IsWithinReach(call.client, factory, *dragged)) {
            skipped.Add("not within reach", stationaryID);
            continue;
        }
        stationary->Merge(dragged, static_cast<uint32_t>(merge.draggedQty), true);
    }
    return PyResult();
}

PyResult InventoryBound::Handle_StackAll(PyCallArgs& call)
{
    // A call without arguments stacks under the bound flag, and one argument replaces it. Flag 0
    // covers all flags, though Inventory::StackAll still merges only stacks that share one.
    uint32_t flag = mFlag;
    if (call.tuple->size() > 0) {
        Call_SingleIntegerArg args;
        if (!args.Decode(&call.tuple))
            return PyRefuse(SERVICE__ERROR, "Failed to decode args.");
        flag = static_cast<uint32_t>(args.arg);
    }
    Inventory* inventory = _GetInventory(call.client);
    if (inventory == nullptr)
        return PyResult();
    inventory->StackAll(flag, call.client->GetCharacterID());
    return PyResult();
}

PyResult InventoryBound::Handle_DestroyFitting(PyCallArgs& call)
{
    sLog.Debug("InventoryBound", "Called DestroyFittings stub");
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseError("Destroy Fittings", "Failed to decode args.");
    ItemFactory& factory = FactoryFor(mManager, call.client);
    RefPtr<InventoryItem> rig = factory.GetItem(static_cast<uint32_t>(args.arg));
    if (!rig)
        return PyResult();
    // Only a rig of the caller's, fitted to the ship it sits in.
    if (!IsRigSlotFlag(rig->flag()) || rig->locationID() != call.client->GetShipID() ||
        !IsWithinReach(call.client, factory, *rig) || !MayUse(call.client, factory, mInventoryID))
        return PyRefuseFN(SERVICE__ERROR, "%s: Item %u is no rig fitted to your ship.", call.client->GetName(),
                          rig->itemID());
    _DestroyRig(call.client, rig);
    return PyResult();
}

PyResult InventoryBound::Handle_SetPassword(PyCallArgs& call) { return PyResult(); }
