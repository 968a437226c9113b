// GM commands that act on a character's ship and its modules.

#include "CommandSupport.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/inventory/ItemFlags.h"
#include "qax-server/ship/ModuleManager.h"
#include "qax-server/ship/Ship.h"
#include "qax-server/ship/ShipModule.h"

namespace {

// Armor and structure are tracked as damage taken, so heal sets both to 0.
const uint32_t kArmorDamage = 266;
const uint32_t kStructureDamage = 3;
// The shield is tracked as what is left, so heal fills it up to the capacity attribute.
const uint32_t kShieldCharge = 264;
const uint32_t kShieldCapacity = 263;

// The caller with no argument, else the online character of argument 1.
Client* ShipOwner(Client* caller, PyServiceMgr* services, const Seperator& args, const char* usage)
{
    // Only the command name was typed, so the caller's own ship is meant.
    if (args.argCount() == 1)
        return caller;
    if (args.argCount() != 2)
        Refuse("%s", usage);
    if (!IsNumber(args, 1))
        Refuse("Argument 1 should be a character ID");
    // Kept signed to match the %d of the refusal; the cast back for the lookup restores the same
    // 32 bits.
    const int32_t id = static_cast<int32_t>(IntArg(args, 1));
    Client* target = services->entity_list->FindCharacter(static_cast<uint32_t>(id));
    if (target == nullptr)
        Refuse("Cannot find Character by the entity %d", id);
    return target;
}

}  // namespace

GM_COMMAND(Command_heal)
{
    Client* target = ShipOwner(caller, services, args, "Correct Usage: /heal [Character ID]");
    // The factory is set to the caller even when the ship being healed belongs to someone else.
    services->item_factory->SetUsingClient(caller);
    RefPtr<Ship> ship = target->GetShip();
    if (!ship)
        Refuse("Heal failed: %s has no ship.", target->GetName());
    ship->SetAttribute(kArmorDamage, 0.0, true);
    ship->SetAttribute(kStructureDamage, 0.0, true);
    // Reads the ship's present capacity: with a capacity of 500 the charge becomes 500.
    ship->SetAttribute(kShieldCharge, ship->GetAttribute(kShieldCapacity), true);
    return new PyString("Heal successful!");
}

GM_COMMAND(Command_online)
{
    if (args.argCount() != 2)
        Refuse("Command failed: You got the arguments all wrong!");
    // FindTarget reads text without digits as ID 0, so the form is checked first to give a clearer
    // refusal.
    if (args.arg(1) != "me" && !IsNumber(args, 1))
        Refuse("Argument 1 should be an entity ID or me (me=self)");
    Client* target = FindTarget(caller, services, args, 1);
    RefPtr<Ship> ship = target->GetShip();
    // The test for a capsule comes before OnlineAll, so no module is touched when it refuses.
    if (ship && ship->typeID() == kCapsuleTypeID)
        Refuse("Command failed: You can't activate mModulesMgr while in pod");
    target->GetModuleManager()->OnlineAll();
    return new PyString("All mModulesMgr have been put Online");
}

GM_COMMAND(Command_unload)
{
    if (args.argCount() < 2 || args.argCount() > 3)
        Refuse("Command failed: You got the arguments all wrong!");
    if (args.arg(1) != "me" && !IsNumber(args, 1))
        Refuse("Argument 1 should be an entity ID or me (me=self)");
    // Argument 2 is either the word "all" or one item ID; all is worked out first so that the
    // number test can leave the word alone.
    const bool all = args.argCount() == 3 && args.arg(2) == "all";
    if (args.argCount() == 3 && !all && !IsNumber(args, 2))
        Refuse("Argument 2 should be an item ID or all");
    Client* target = FindTarget(caller, services, args, 1);
    // The target has to be docked, not the caller.
    if (target->IsInSpace())
        Refuse("Character needs to be docked!");
    // "/unload me" names no module. It passes the argument checks, but ends here once the target
    // has been found and is docked.
    if (args.argCount() == 2)
        Refuse("Command failed: nothing was unloaded.");
    ModuleManager* modules = target->GetModuleManager();
    if (all) {
        modules->UnloadAll();
    } else if (!modules->UnloadModule(UIntArg(args, 2))) {
        // Only the single unload reports a result; UnloadAll is followed by the success text in
        // every case.
        Refuse("Command failed: nothing was unloaded.");
    }
    return new PyString("All mModulesMgr have been unloaded");
}

// Shares the argument rules of heal, so "me" is refused here: the caller leaves the argument out
// instead.
GM_COMMAND(Command_repairmodules)
{
    Client* target = ShipOwner(caller, services, args, "Correct Usage: /repairmodules [Character ID]");
    target->GetModuleManager()->RepairAll();
    return new PyString("Modules repaired successful!");
}
