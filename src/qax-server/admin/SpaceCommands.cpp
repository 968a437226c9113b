// GM commands that move the caller, report its place in space and put items into space.

#include <cmath>
#include <cstdio>

#include "CommandSupport.h"
#include "common/log/LogNew.h"
#include "common/utils/Misc.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/ship/Ship.h"
#include "qax-server/system/DestinyManager.h"
#include "qax-server/system/SystemDB.h"
#include "qax-server/system/SystemEntity.h"
#include "qax-server/system/SystemManager.h"

namespace {

// Owner written to both the item and its entity row by SpawnEntity, so spawned things don't belong
// to the GM who called for them.
const uint32_t kOwnerSystem = 1;
const uint32_t kCategoryDrone = 18;

// One infinite or NaN coordinate is enough to fail the whole point.
bool IsFinite(const GPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The caller's movement engine in space; refused with the texts given.
DestinyManager* SpaceDestiny(Client* caller, const char* docked, const char* noDestiny)
{
    // The space check comes first so that a docked caller gets the docked text and not the one
    // about a missing engine. Callers use the returned pointer without a null test, which relies
    // on Refuse not returning.
    if (!caller->IsInSpace())
        Refuse("%s", docked);
    DestinyManager* destiny = caller->Destiny();
    if (destiny == nullptr)
        Refuse("%s", noDestiny);
    return destiny;
}

// The caller goes to a station or a solar system, or to where a player is.
PyResult Translocate(Client* caller, PyServiceMgr* services, uint32_t id)
{
    sLog.Log("Command", "Translocate to %u.", id);
    // Checked before any lookup, with the same text as an unknown id, so a caller without a ship
    // is never moved.
    if (!caller->GetShip())
        Refuse("Unable to find location %u.", id);
    uint32_t destination = id;
    // Arrival point for stations and solar systems: 1,000,000 along y from the origin. It is
    // replaced below when the id leads to a player.
    GPoint point(0.0, 1000000.0, 0.0);
    ServiceDB& db = services->serviceDB();
    if (IsStationID(id) || IsSolarSystemID(id)) {
        // Only a place of the map.
        uint32_t system = 0;
        // The lookup only proves that the id exists; the system it fills in is not used. The
        // destination stays the id that was given, so a station id leads to the station itself and
        // not to its solar system.
        if (IsStationID(id) ? !db.GetStationInfo(id, &system, nullptr, nullptr, nullptr, nullptr, nullptr)
                            : !db.GetSystemInfo(id, &system, nullptr, nullptr, nullptr))
            Refuse("Unable to find location %u.", id);
    } else {
        // Any other id is tried as a character first and as a ship second, so a number that
        // matched both would mean the character.
        Client* target = services->entity_list->FindCharacter(id);
        if (target == nullptr)
            target = services->entity_list->FindByShip(id);
        // A player can be online without an entity. The position below is read from that entity,
        // so such a target is refused like an unknown id.
        if (target == nullptr || target->AsEntity() == nullptr)
            Refuse("Unable to find location %u.", id);
        // Location and position must come from the same target, since the point has meaning only
        // inside that location. The caller arrives at exactly the target's coordinates.
        destination = target->GetLocationID();
        point = target->AsEntity()->GetPosition();
    }
    caller->MoveToLocation(destination, point);
    return new PyString("Translocation successful.");
}

// A new item of the type at position in the caller's system, with its entity. Answers
// the new entity, or null when the system builds none (the item is then taken back).
SystemEntity* SpawnEntity(Client* caller, PyServiceMgr* services, uint32_t typeID, const std::string& name,
                          uint32_t groupID, uint32_t categoryID, const GPoint& position, RefPtr<InventoryItem>& item)
{
    ItemFactory& factory = *services->item_factory;
    factory.SetUsingClient(caller);
    // The item is created before the entity because the entity row needs its itemID. Owner,
    // location, flag, name and position are given the same values in both records.
    ItemData data(typeID, kOwnerSystem, caller->GetLocationID(), 0, name, position);
    item = factory.SpawnItem(data);
    if (!item)
        Refuse("Unable to spawn item of type %u.", typeID);
    DBSystemDynamicEntity row;
    // Item and entity share one id. The lookup at the end of this function and /unspawn both
    // depend on that to get from one number to either of them.
    row.itemID = item->itemID();
    row.itemName = name;
    row.typeID = typeID;
    row.groupID = groupID;
    row.ownerID = kOwnerSystem;
    row.locationID = caller->GetLocationID();
    row.flag = 0;
    row.categoryID = categoryID;
    row.position = position;
    SystemManager* system = caller->System();
    // The null test must stand first, as the build is called on the system. On failure the
    // reference is also cleared, so the out parameter never hands back a deleted item.
    if (system == nullptr || !system->BuildDynamicEntity(caller, row)) {
        // No item lies in space without its entity.
        item->Delete();
        item = RefPtr<InventoryItem>();
        return nullptr;
    }
    return system->GetEntityByID(row.itemID);
}

// spawn and spawnn: the type's item and entity at the given place, or 5, 10 or 15 of its
// radii away from the caller in a random direction.
PyResult Spawn(Client* caller, CommandDB* db, PyServiceMgr* services, uint32_t typeID, const GPoint* offset,
               bool orbit)
{
    // Filled in by ItemSearch. Group and category go on into the entity row, and the radius sets
    // the distance for random placement.
    uint32_t foundType = 0, groupID = 0, categoryID = 0;
    std::string name;
    double radius = 0.0;
    if (!db->ItemSearch(typeID, foundType, name, groupID, categoryID, radius))
        return new PyString("Unknown typeID or typeName returned no matches.");
    // Both commands that come here have already made sure the caller is in space and has an
    // entity; a new caller of Spawn must do the same.
    GPoint position = caller->AsEntity()->GetPosition();
    // A given offset is relative: from (1000, 0, 0), an offset of (500, 0, 0) spawns at (1500, 0,
    // 0). Without one, the distance grows with the type's size: a radius of 40 gives 200, 400 or
    // 600.
    if (offset != nullptr)
        position = position + *offset;
    else
        position.MakeRandomPointOnSphere(static_cast<double>(RandomInteger(1, 3)) * 5.0 * radius);
    RefPtr<InventoryItem> item;
    SystemEntity* entity = SpawnEntity(caller, services, typeID, name, groupID, categoryID, position, item);
    if (entity == nullptr)
        return new PyString("Spawn Failed: typeID or typeName not supported.");
    // Reading the item is possible here because a non-null entity means that SpawnEntity left the
    // item set.
    if (orbit && item->categoryID() == kCategoryDrone) {
        DynamicSystemEntity* moving = dynamic_cast<DynamicSystemEntity*>(entity);
        // A drone that is no DynamicSystemEntity, or has no movement engine, simply stays where it
        // was put; the spawn still counts as successful.
        if (moving != nullptr && moving->Destiny() != nullptr) {
            // Full speed is set before the order to circle the caller at a distance of 1000.
            moving->Destiny()->SetSpeedFraction(1.0, true);
            moving->Destiny()->Orbit(caller->AsEntity(), 1000.0, true);
        }
    }
    sLog.Log("Command", "%s: Spawned %u.", caller->GetName(), typeID);
    return new PyString("Spawn successful.");
}

}  // namespace

// The command word itself counts as argument 0, so "/translocate 123" has a count of 2 and its id
// at index 1. Further words are ignored.
GM_COMMAND(Command_translocate)
{
    if (args.argCount() < 2)
        Refuse("Correct Usage: /transloacte [entityID]");
    if (!IsNumber(args, 1))
        Refuse("Argument 1 should be an entity ID");
    return Translocate(caller, services, UIntArg(args, 1));
}

// Needs a who before the id, as in "/tr me 123", which puts the id at index 2. The only who
// accepted is "me".
GM_COMMAND(Command_tr)
{
    if (args.argCount() <= 2)
        Refuse("Correct Usage: /tr [entityID]");
    if (args.arg(1) != "me")
        Refuse("Translocate (/TR) to non-me who '%s' is not supported yet.", args.arg(1).c_str());
    if (!IsNumber(args, 2))
        Refuse("Argument 1 should be an entity ID");
    return Translocate(caller, services, UIntArg(args, 2));
}

// Moves the caller within the present location. The three numbers are absolute coordinates, unlike
// those of /spawn, which are added to the caller's position.
GM_COMMAND(Command_goto)
{
    const char* const usage = "Correct Usage: /goto [x coord] [y coor] [z coord]";
    if (args.argCount() != 4 || !IsNumber(args, 1) || !IsNumber(args, 2) || !IsNumber(args, 3))
        Refuse("%s", usage);
    const GPoint point(RealArg(args, 1), RealArg(args, 2), RealArg(args, 3));
    if (!IsFinite(point))
        Refuse("%s", usage);
    // Called only for its refusals; the engine it returns is not needed, because the move goes
    // through the client.
    SpaceDestiny(caller, "You're not in space.", "You have no Destiny manager.");
    sLog.Log("Command", "%s: Goto (%.13f, %.13f, %.13f)", caller->GetName(), point.x, point.y, point.z);
    caller->MoveToPosition(point);
    return new PyString("Goto successful.");
}

GM_COMMAND(Command_location)
{
    DestinyManager* destiny = SpaceDestiny(caller, "You're not in space.", "You have no Destiny manager.");
    const GPoint& p = destiny->GetPosition();
    const GPoint& v = destiny->GetVelocity();
    char text[128];
    // Speed is the length of the velocity vector: (3, 4, 0) gives 5. The size limit matters
    // because %lf writes every digit before the point, so huge coordinates are cut off and can't
    // run past the buffer.
    std::snprintf(text, sizeof(text), "<br>x: %lf<br>y: %lf<br>z: %lf<br>speed: %lf", p.x, p.y, p.z,
                  std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
    return new PyString(text);
}

GM_COMMAND(Command_syncloc)
{
    DestinyManager* destiny = SpaceDestiny(caller, "You're not in space.", "You have no Destiny manager.");
    // Taken by value, so the setter doesn't get a reference into the engine it is changing. The
    // position stays the same; the command is there for what SetPosition does besides storing it.
    const GPoint position = destiny->GetPosition();
    destiny->SetPosition(position, true);
    return new PyString("Position synchronized.");
}

GM_COMMAND(Command_state)
{
    DestinyManager* destiny = SpaceDestiny(caller, "You must be in space.", "You have no destiny manager.");
    // The state goes to the bubble that the caller's entity is in at this moment.
    destiny->SendSetState(caller->AsEntity()->Bubble());
    return new PyString("Update sent.");
}

// Only the type at index 3 is read; the two words before it must be present but may be anything.
// The drone order is off here, so even a drone stays put.
GM_COMMAND(Command_spawnn)
{
    if (args.argCount() != 4)
        Refuse("LOL, we don't know the correct usage of /spawnn, sorry you're S.O.L., BUT it should have 4 arguments.");
    if (!IsNumber(args, 3))
        Refuse("Argument 3 should be an item type ID");
    if (!caller->IsInSpace() || caller->AsEntity() == nullptr)
        Refuse("You must be in space to spawn things.");
    return Spawn(caller, db, services, UIntArg(args, 3), nullptr, false);
}

GM_COMMAND(Command_spawn)
{
    if (args.argCount() <= 1)
        Refuse("Correct Usage: /spawn [typeID(int)/typeName(string)]  with optional X Y Z coordinate as in /spawn "
               "[typeID(int/typeName(string)] [x(float)] [y(float)] [z(float)]");
    if (!IsNumber(args, 1))
        Refuse("Argument 1 should be an item type ID");
    if (!caller->IsInSpace() || caller->AsEntity() == nullptr)
        Refuse("You must be in space to spawn things.");
    GPoint offset;
    // One word after the type is enough to ask for an offset, and then all three axes are checked.
    // "/spawn 500" places at random, while "/spawn 500 1000 0 0" places 1000 along x from the
    // caller.
    const bool withOffset = args.argCount() > 2;
    if (withOffset) {
        const char* const axis[] = {"X", "Y", "Z"};
        // The argument index runs two ahead of the axis names: a bad argument 3 is reported as
        // "Y".
        for (size_t k = 2; k <= 4; ++k)
            if (!IsNumber(args, k))
                Refuse("Argument %u should be the %s distance from your ship in meters you want the item spawned",
                       static_cast<unsigned>(k), axis[k - 2]);
        offset = GPoint(static_cast<double>(IntArg(args, 2)), static_cast<double>(IntArg(args, 3)),
                        static_cast<double>(IntArg(args, 4)));
    }
    return Spawn(caller, db, services, UIntArg(args, 1), withOffset ? &offset : nullptr, true);
}

GM_COMMAND(Command_unspawn)
{
    if (args.argCount() != 3)
        Refuse("Correct Usage: /unspawn (entityID) (itemID), and for now (entityID) is unused, so just type 0, and "
               "use the itemID from the entity table for (itemID)");
    if (!IsNumber(args, 1))
        Refuse("Argument 1 should be an item entity ID");
    if (!IsNumber(args, 2))
        Refuse("Argument 2 should be an item item ID");
    if (!caller->IsInSpace() || caller->System() == nullptr)
        Refuse("You must be in space to unspawn things.");
    const uint32_t itemID = UIntArg(args, 2);
    services->item_factory->SetUsingClient(caller);
    // Item and entity are looked up by the same id and both must exist. An item without an entity
    // in the caller's own system gets the not-found answer, so nothing in another system can be
    // removed from here.
    RefPtr<InventoryItem> item = services->item_factory->GetItem(itemID);
    SystemEntity* entity = caller->System()->GetEntityByID(itemID);
    // Players' ships and the map's own objects stay.
    if (!item || entity == nullptr || entity->IsClient() || entity->GetEntityKind() == EntityKind::Celestial ||
        entity->GetEntityKind() == EntityKind::Station)
        return new PyString("Un-Spawn Failed: itemID not found.");
    // The order matters: the system must let go of the entity before it is freed, or it would keep
    // a dangling pointer. The item is held by its own reference, so it can still be deleted after
    // the entity is gone.
    caller->System()->RemoveEntity(entity);
    delete entity;
    item->Delete();
    sLog.Log("Command", "%s: Un-Spawned %u.", caller->GetName(), itemID);
    return new PyString("Un-Spawn successful.");
}
