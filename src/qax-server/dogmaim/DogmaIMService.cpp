/*
 * Serves dogma calls in two layers: a service that hands out cache hints and creates bound
 * objects, and the bound object that handles ships, items, modules and target locks for the
 * calling client. Handlers keep no state of their own; they reach the ship, character, module
 * manager and target manager through the client in the call. Those that build info or run modules
 * first tell the shared item factory which client it is working for. Targeting calls look the
 * entity up in the caller's current solar system before touching the target manager. Malformed
 * arguments are refused, while many calls that merely find nothing to act on get an empty result.
 */
#include "qax-server/dogmaim/DogmaIMService.h"

#include <cmath>

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "qax-common/packets/Dogma.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/cache/ObjCacheService.h"
#include "qax-server/character/Character.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/ship/ModuleManager.h"
#include "qax-server/ship/Ship.h"
#include "qax-server/system/SystemEntity.h"
#include "qax-server/system/SystemManager.h"
#include "qax-server/system/TargetManager.h"

namespace {

// The caller's ship in its solar system and the entity it names there; null (logged) when
// either is missing.
SystemEntity* FindTarget(PyCallArgs& call, uint32_t targetID)
{
    // The lookup is limited to the caller's own system, so an ID from another system counts as not
    // found.
    Client* client = call.client;
    SystemManager* system = client->System();
    if (system == nullptr) {
        QLOG_FN(SERVICE__ERROR, "Unable to find system manager from '%s'", client->GetName());
        return nullptr;
    }
    SystemEntity* target = system->GetEntityByID(targetID);
    if (target == nullptr) {
        QLOG_FN(SERVICE__ERROR, "Unable to find entity %u in system %u from '%s'", targetID, system->GetID(),
                client->GetName());
        return nullptr;
    }
    return target;
}

int32_t WholeMetres(const SystemEntity& a, const SystemEntity& b)
{
    // The fraction is cut off, so 1234.9 becomes 1234. Converting a double that does not fit an
    // int32_t is undefined, so larger distances give 2147483647. A NaN fails the comparison and
    // ends there too.
    const double d = std::sqrt(a.DistanceSquaredTo(b));
    return d < 2147483647.0 ? static_cast<int32_t>(d) : 2147483647;
}

}  // namespace

/************************************************************************/
/* DogmaIMService                                                       */
/************************************************************************/
DogmaIMService::DogmaIMService(PyServiceMgr* mgr) : PyService(mgr, "dogmaIM")
{
    RegisterCall("GetAttributeTypes", &DogmaIMService::Handle_GetAttributeTypes);
}

PyResult DogmaIMService::Handle_GetAttributeTypes(PyCallArgs& call)
{
    // Without a cache service there is no hint to give, and the answer is an empty result.
    if (mManager->cache_service == nullptr)
        return PyResult();
    // This method owns the new string. It must live through GetCacheHint, which reads it, and is
    // released right after.
    PyString* objectID = new PyString("dogmaIM.attributesByName");
    PyRep* hint = mManager->cache_service->GetCacheHint(objectID);
    PyDecRef(objectID);
    return hint;
}

PyBoundObject* DogmaIMService::_CreateBoundObject(Client* client, const PyRep* bindArgs)
{
    // The check spares the work of dumping the arguments when this log type is off.
    if (is_log_enabled(CLIENT__MESSAGE)) {
        LogTypePrint(CLIENT__MESSAGE, "DogmaIMService bind request for:");
        if (bindArgs != nullptr)
            bindArgs->Dump(CLIENT__MESSAGE, "    ");
    }
    // A fresh object is made for each bind request and shares only the service manager with this
    // service. The bind arguments do not influence it.
    return new DogmaIMBound(mManager);
}

/************************************************************************/
/* DogmaIMBound                                                         */
/************************************************************************/
DogmaIMBound::DogmaIMBound(PyServiceMgr* mgr) : PyBoundObject(mgr)
{
    mName = "DogmaIMBound";
    RegisterCall("ShipGetInfo", &DogmaIMBound::Handle_ShipGetInfo);
    RegisterCall("CharGetInfo", &DogmaIMBound::Handle_CharGetInfo);
    RegisterCall("ItemGetInfo", &DogmaIMBound::Handle_ItemGetInfo);
    RegisterCall("CheckSendLocationInfo", &DogmaIMBound::Handle_CheckSendLocationInfo);
    RegisterCall("GetTargets", &DogmaIMBound::Handle_GetTargets);
    RegisterCall("GetTargeters", &DogmaIMBound::Handle_GetTargeters);
    RegisterCall("Activate", &DogmaIMBound::Handle_Activate);
    RegisterCall("Deactivate", &DogmaIMBound::Handle_Deactivate);
    RegisterCall("AddTarget", &DogmaIMBound::Handle_AddTarget);
    RegisterCall("RemoveTarget", &DogmaIMBound::Handle_RemoveTarget);
    RegisterCall("ClearTargets", &DogmaIMBound::Handle_ClearTargets);
    RegisterCall("GetWeaponBankInfoForShip", &DogmaIMBound::Handle_GetWeaponBankInfoForShip);
    RegisterCall("GetLocationInfo", &DogmaIMBound::Handle_GetLocationInfo);
}

PyResult DogmaIMBound::Handle_ShipGetInfo(PyCallArgs& call)
{
    // The factory is shared between clients, so the current one is set before the ship builds its
    // info.
    mManager->item_factory->SetUsingClient(call.client);
    RefPtr<Ship> ship = call.client->GetShip();
    // A missing ship and a ship that fails to build its info both end as null, so one refusal
    // below covers the two cases.
    PyRep* info = ship ? ship->ShipGetInfo() : nullptr;
    if (info == nullptr)
        return PyRefuseFN(SERVICE__ERROR, "Unable to build ship info for ship %u", call.client->GetShipID());
    return info;
}

PyResult DogmaIMBound::Handle_CharGetInfo(PyCallArgs& call)
{
    // Same order as in ShipGetInfo: first the client for the factory, then the character info,
    // with null standing for either failure.
    mManager->item_factory->SetUsingClient(call.client);
    RefPtr<Character> character = call.client->GetChar();
    PyRep* info = character ? character->CharGetInfo() : nullptr;
    if (info == nullptr)
        return PyRefuseFN(SERVICE__ERROR, "Unable to build char info for char %u", call.client->GetCharacterID());
    return info;
}

PyResult DogmaIMBound::Handle_ItemGetInfo(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "Failed to decode arguments");
    // The ID arrives signed and is used unsigned from here on; -1 would look up item 4294967295.
    const uint32_t itemID = static_cast<uint32_t>(args.arg);
    ItemFactory& factory = *mManager->item_factory;
    factory.SetUsingClient(call.client);
    // Loading comes before the ownership test because the owner is read from the item. An unknown
    // ID therefore gets a different refusal from an item that belongs to someone else.
    RefPtr<InventoryItem> item = factory.GetItem(itemID);
    if (!item)
        return PyRefuseFN(SERVICE__ERROR, "Unable to load item %u", itemID);
    // Another player's items are not shown, except what lies in space around the caller.
    const uint32_t charID = call.client->GetCharacterID();
    // A client may have no system. The item then cannot count as being in space, and ownership
    // alone decides.
    SystemManager* system = call.client->System();
    const bool inSpaceHere = system != nullptr && system->GetEntityByID(itemID) != nullptr;
    // Character 0 means no character and is refused first, or it would match items whose owner is
    // 0. For example, character 9 asking for an item of owner 7 gets the info only if that item is
    // an entity in 9's system.
    if (charID == 0 || (item->ownerID() != charID && !inSpaceHere))
        return PyRefuseFN(SERVICE__ERROR, "%s: Item %u is not yours.", call.client->GetName(), itemID);
    return item->ItemGetInfo();
}

PyResult DogmaIMBound::Handle_CheckSendLocationInfo(PyCallArgs& call)
{
    sLog.Debug("DogmaIMBound", "Called CheckSendLocationInfo stub.");
    return PyResult();
}

PyResult DogmaIMBound::Handle_GetTargets(PyCallArgs& call)
{
    // The target manager builds the list of what the caller has locked; GetTargeters below asks
    // the same manager for the opposite direction.
    return call.client->AsEntity()->targets().GetTargets();
}

PyResult DogmaIMBound::Handle_GetTargeters(PyCallArgs& call)
{
    return call.client->AsEntity()->targets().GetTargeters();
}

// Handles two forms of the call, told apart by the number of arguments. Four arguments activate a
// module effect and return what the module manager reports. Two integers only ask whether the
// first names an entity in the caller's system, with 1 for yes. Other counts give an empty result.
PyResult DogmaIMBound::Handle_Activate(PyCallArgs& call)
{
    const size_t count = call.tuple->size();
    if (count == 4) {
        Call_Dogma_Activate args;
        if (!args.Decode(&call.tuple))
            return PyRefuseFN(SERVICE__ERROR, "Unable to decode arguments from '%s'", call.client->GetName());
        // No module manager means nothing can be activated, which is answered with 0 and not with
        // a refusal.
        ModuleManager* modules = call.client->GetModuleManager();
        if (modules == nullptr)
            return new PyInt(0);
        mManager->item_factory->SetUsingClient(call.client);
        return new PyInt(modules->Activate(static_cast<uint32_t>(args.itemID), args.effectName,
                                           static_cast<uint32_t>(args.target), args.repeat));
    }
    if (count != 2)
        return PyResult();
    // This form is read by hand, so each item needs a null and type check before AsInt is used on
    // it.
    const PyRep* first = call.tuple->GetItem(0);
    const PyRep* second = call.tuple->GetItem(1);
    if (first == nullptr || !first->IsInt()) {
        sLog.Error("DogmaIMBound::Handle_Activate()", "call.tuple->items.at( 0 ) was not PyInt expected type.");
        return PyResult();
    }
    if (second == nullptr || !second->IsInt()) {
        sLog.Error("DogmaIMBound::Handle_Activate()", "call.tuple->items.at( 1 ) was not PyInt expected type.");
        return PyResult();
    }
    // Only the first integer is used as an entity ID. The second has to be an integer but its
    // value plays no part.
    const uint32_t entityID = static_cast<uint32_t>(first->AsInt()->value());
    SystemManager* system = call.client->System();
    // The null test must stay on the left, since the lookup on the right goes through the same
    // pointer.
    if (system == nullptr || system->GetEntityByID(entityID) == nullptr) {
        sLog.Error("DogmaIMBound::Handle_Activate()", "Item ID = %u is not a valid SystemEntity found in this system.",
                   entityID);
        return PyResult();
    }
    return new PyInt(1);
}

PyResult DogmaIMBound::Handle_Deactivate(PyCallArgs& call)
{
    Call_Dogma_Deactivate args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "Unable to decode arguments from '%s'", call.client->GetName());
    // Without a module manager there is nothing to stop, and the client gets the same empty result
    // as after a deactivation.
    if (ModuleManager* modules = call.client->GetModuleManager()) {
        mManager->item_factory->SetUsingClient(call.client);
        modules->Deactivate(static_cast<uint32_t>(args.itemID), args.effectName);
    }
    return PyResult();
}

PyResult DogmaIMBound::Handle_AddTarget(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "Unable to decode arguments from '%s'", call.client->GetName());
    // Locks are made in space.
    if (!call.client->IsInSpace() || call.client->GetCharacterID() == 0)
        return PyRefuseFN(SERVICE__ERROR, "%s: Cannot lock a target while docked.", call.client->GetName());
    // FindTarget has already logged the reason when it returns null, so no further message is
    // needed here.
    SystemEntity* target = FindTarget(call, static_cast<uint32_t>(args.arg));
    if (target == nullptr)
        return PyResult();
    SystemEntity* self = call.client->AsEntity();
    TargetManager& targets = self->targets();
    // The lock time depends on the caller's ship and the target. The temporary returned by GetShip
    // lives until the end of this statement, so the raw pointer is still valid when the new
    // reference is taken from it.
    const uint32_t lockTime = TargetManager::TimeToLock(RefPtr<InventoryItem>(call.client->GetShip().get()), target);
    // The target manager may turn the lock down. The client then gets an empty result in place of
    // the success answer.
    if (!targets.StartTargeting(target, lockTime))
        return PyResult();
    sLog.Warning("DogmaIMBound::Handle_AddTarget()", "TARGET ADDED - Range to Target = %d meters.",
                 WholeMetres(*self, *target));
    Rsp_Dogma_AddTarget rsp;
    rsp.success = true;
    // The list names just the target of this call, not the other locks the caller holds.
    rsp.targets.push_back(static_cast<int32_t>(target->GetID()));
    return rsp.Encode();
}

PyResult DogmaIMBound::Handle_RemoveTarget(PyCallArgs& call)
{
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "Unable to decode arguments from '%s'", call.client->GetName());
    // The entity has to be present in the caller's system; if it is gone, the call ends without
    // touching the target manager.
    SystemEntity* target = FindTarget(call, static_cast<uint32_t>(args.arg));
    if (target == nullptr)
        return PyResult();
    SystemEntity* self = call.client->AsEntity();
    // The range is logged before the lock is cleared, while the target pointer has just been
    // looked up.
    sLog.Warning("DogmaIMBound::Handle_AddTarget()", "TARGET REMOVED - Range to Target = %d meters.",
                 WholeMetres(*self, *target));
    self->targets().ClearTarget(target);
    return PyResult();
}

PyResult DogmaIMBound::Handle_ClearTargets(PyCallArgs& call)
{
    // No FindTarget here: all locks go at once, so no entity has to be named or found.
    call.client->AsEntity()->targets().ClearTargets(true);
    return PyResult();
}

PyResult DogmaIMBound::Handle_GetWeaponBankInfoForShip(PyCallArgs& call)
{
    sLog.Debug("DogmaIMBound", "Called GetWeaponBankInfoForShip stub.");
    // An empty dictionary, so the client can treat the answer as a ship without weapon banks.
    return new PyDict();
}

PyResult DogmaIMBound::Handle_GetLocationInfo(PyCallArgs& call) { return new PyDict(); }
