/*
 * Serves a pilot's ship calls: boarding, ejecting, leaving and undocking, assembling packaged
 * ships, and moving items between a ship and the space around it. A bind request yields a
 * ShipBound, whose constructor ties call names to handlers. A handler decodes its arguments,
 * checks where the caller is, and writes owner and location changes inside a DBTransaction. When
 * items enter or leave space, system entities follow only after the commit, so a failed write
 * leaves the scene as it was; drone launches are the exception and run inside the transaction.
 * Ships left in space pass to kOwnerNobody, and boarding one makes the boarder its owner.
 */
#include "qax-server/ship/ShipService.h"

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/utils/Misc.h"
#include "qax-common/database/QAXDBUtils.h"
#include "qax-common/packets/DropBlueprint.h"
#include "qax-common/packets/Inventory.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-common/python/PyRep.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/character/Character.h"
#include "qax-server/core/CallLists.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/ItemCategories.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/inventory/ItemFlags.h"
#include "qax-server/posmgr/Structure.h"
#include "qax-server/ship/Ship.h"
#include "qax-server/ship/ShipEntity.h"
#include "qax-server/system/BubbleManager.h"
#include "qax-server/system/Container.h"
#include "qax-server/system/Deployable.h"
#include "qax-server/system/DestinyManager.h"
#include "qax-server/system/Formations.h"
#include "qax-server/system/SystemManager.h"

namespace {

// Type of the container Handle_Jettison spawns for items that cannot float in space by themselves.
const uint32_t kJettisonContainerTypeID = 23;
// Given to a ship when its pilot leaves it in space. _ScoopTarget accepts things with this owner
// from any pilot.
const uint32_t kOwnerNobody = 1;

// What of a ship's contents goes into space as itself.
enum class SpaceClass { None, Container, Structure, Deployable };

// The groups are tested before the categories, so an item of one of the three groups is a
// Container whatever its category. None means the item cannot float alone: Handle_Jettison packs
// it into a container, and Handle_Drop lets it out only if it is a drone from the drone bay.
SpaceClass SpaceClassOf(const InventoryItem& item)
{
    const uint32_t group = item.groupID();
    if (group == 340 || group == 448 || group == 649)
        return SpaceClass::Container;
    if (item.categoryID() == 23)
        return SpaceClass::Structure;
    if (item.categoryID() == 22)
        return SpaceClass::Deployable;
    return SpaceClass::None;
}

// A pilot in space: in a solar system, with a movement engine and a system.
bool InSpace(Client* client)
{
    // Handlers that pass this test go on to use Destiny() and System() without testing them again,
    // so both null checks have to stay here.
    return client->IsInSpace() && IsSolarSystemID(client->GetLocationID()) && client->Destiny() != nullptr &&
           client->System() != nullptr;
}

// Nothing but, perhaps, its pilot.
bool HoldsNothing(const Ship& ship)
{
    // The pilot counts as one of the contents, so the expected count is 1 with a pilot aboard and
    // 0 without. A ship with its pilot and one other item counts 2 and is not empty. The answer is
    // therefore right both before and after the pilot has moved out.
    return ship.ContentsCount() == (ship.IsEmptyByFlag(kFlagPilot) ? 0u : 1u);
}

// What a cargo hold may take out of space: containers, deployables, drones and loose
// items; not the scenery (celestials, wrecks, stations, stargates, non-player craft),
// ships, structures or asteroids.
bool IsScoopable(const InventoryItem& item)
{
    switch (item.categoryID()) {
    case kCategoryCelestial:
        // Group 186 is refused here even if IsCargoContainerGroup would accept it.
        return item.groupID() != 186 && IsCargoContainerGroup(item.groupID());
    case 0:
    case 1:
    case kCategoryStation:
    case kCategoryShip:
    case kCategoryEntity:
    case kCategoryStructure:
    case kCategoryAsteroid:
        return false;
    // A category not listed above is accepted, so a new kind of item that must stay in space needs
    // its own case.
    default:
        return true;
    }
}

}  // namespace

/************************************************************************/
/* ShipDB                                                               */
/************************************************************************/
PyTuple* ShipDB::GetFormations() { return MakeFormations(); }

// Returns null only when the query fails. A name without a match is not treated as an error and
// goes through DBResultToRowset like any other result.
PyRep* ShipDB::GetEffectRowByName(const std::string& effectName)
{
    std::string escaped;
    // The name is placed between quotes in the SQL text, so a quote inside it has to be escaped or
    // it would end the string early.
    DBcore::get()->Escape(escaped, effectName);
    DBResultSet res;
    if (!DBcore::get()->RunQuery(
            res,
            "SELECT effectID, effectName, effectCategory, preExpression, postExpression, description, guid, graphicID,"
            " isOffensive, isAssistance, durationAttributeID, trackingSpeedAttributeID, dischargeAttributeID,"
            " rangeAttributeID, falloffAttributeID, disallowAutoRepeate, published, displayName, isWarpStable,"
            " rangeChance, electronicChance, propulsionChance, distribution, sfxName, npcUsageChanceAttributeID,"
            " npcActivationChanceAttributeID, fittingUsageChanceAttributeID"
            " FROM dgmeffects WHERE effectName = '%s'",
            escaped.c_str())) {
        QLOG(DATABASE__ERROR, "Error in query: %s", res.error.c_str());
        return nullptr;
    }
    return DBResultToRowset(res);
}

// Writes groupID only on success. An unknown type and a failed query both return false and differ
// only in the logged message, so callers must check the result before they use groupID.
bool ShipDB::GetTypeGroup(uint32_t typeID, uint32_t& groupID)
{
    DBResultSet res;
    DBRowView row;
    if (!DBcore::get()->RunQueryRow(res, row, "SELECT groupID FROM invTypes WHERE typeID = %u", typeID)) {
        if (res.error.GetErrNo() == DBcore::kErrNoRow)
            sLog.Error("ShipDB::GetTypeGroup()", "Invalid typeID: %u, no rows returned in db query.", typeID);
        else
            sLog.Error("ShipDB::GetTypeGroup()", "Error in query: %s", res.error.c_str());
        return false;
    }
    groupID = row.GetUInt(0);
    return true;
}

/************************************************************************/
/* ShipService                                                          */
/************************************************************************/
ShipService::ShipService(PyServiceMgr* mgr) : PyService(mgr, "ship") {}

// The bind arguments are only logged: the object returned is the same kind whatever they hold.
PyBoundObject* ShipService::_CreateBoundObject(Client* client, const PyRep* bindArgs)
{
    if (is_log_enabled(CLIENT__MESSAGE)) {
        LogTypePrint(CLIENT__MESSAGE, "ShipService bind request for:");
        bindArgs->Dump(CLIENT__MESSAGE, "    ");
    }
    return new ShipBound(mManager, mDB);
}

/************************************************************************/
/* ShipBound                                                            */
/************************************************************************/
ShipBound::ShipBound(PyServiceMgr* mgr, ShipDB& db) : PyBoundObject(mgr), mDB(db)
{
    mName = "ShipBound";
    // Undock, AssembleShip and LeaveShip demand a station; Eject, Drop, Jettison, Scoop and
    // ScoopDrone demand space; Board has a branch for each.
    RegisterCall("Board", &ShipBound::Handle_Board);
    RegisterCall("Undock", &ShipBound::Handle_Undock);
    RegisterCall("AssembleShip", &ShipBound::Handle_AssembleShip);
    RegisterCall("Drop", &ShipBound::Handle_Drop);
    RegisterCall("Scoop", &ShipBound::Handle_Scoop);
    RegisterCall("ScoopDrone", &ShipBound::Handle_ScoopDrone);
    RegisterCall("Jettison", &ShipBound::Handle_Jettison);
    RegisterCall("Eject", &ShipBound::Handle_Eject);
    RegisterCall("LeaveShip", &ShipBound::Handle_LeaveShip);
}

// Call this after the commit and after client->BoardShip() has put the pilot in another ship;
// otherwise the old ship would be in the system both as the pilot's and as an empty one. The
// system keeps the new entity until a handler calls RemoveEntity and deletes it.
void ShipBound::_LeaveInSpace(Client* client, const RefPtr<Ship>& ship, const GPoint& position)
{
    SystemManager* system = client->System();
    system->AddEntity(new ShipEntity(ship, system, *mManager, position));
}

// Draws a new random point on each call. A caller must keep the result and use it for both the
// item's stored position and its entity, or the two would disagree.
GPoint ShipBound::_DropPoint(const GPoint& pilot)
{
    GPoint point = pilot;
    point.MakeRandomPointOnSphere(kDropDistance);
    return point;
}

/************************************************************************/
/* Boarding                                                             */
/************************************************************************/
PyResult ShipBound::Handle_Board(PyCallArgs& call)
{
    // In space the pilot takes over a ship entity of the same system within range and leaves the
    // old ship behind. In a station the pilot changes to an own ship of that station. Both
    // branches write the pilot's move first and call client->BoardShip() only once it is
    // committed.
    static const char* const kLabel = "ShipBound::Handle_Board()";
    Client* client = call.client;
    Call_SingleIntegerArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseError(kLabel, "%s: failed to decode arguments", client->GetName());
    ItemFactory& factory = *mManager->item_factory;
    factory.SetUsingClient(client);
    const RefPtr<Character> pilot = client->GetChar();
    const RefPtr<Ship> oldShip = client->GetShip();
    const uint32_t shipID = static_cast<uint32_t>(args.arg);
    if (!pilot || !oldShip)
        return PyRefuseError(kLabel, "%s: No character in a ship to board %u from.", client->GetName(), shipID);
    RefPtr<Ship> ship = factory.GetShip<Ship>(shipID);
    if (!ship)
        return PyRefuseError(kLabel, "%s: Failed to get new ship %u.", client->GetName(), shipID);
    // Boarding the ship one already sits in succeeds without changing anything.
    if (ship->itemID() == oldShip->itemID())
        return PyResult();
    // Applies to both branches. The pilot gets a message and the call ends normally instead of
    // with an exception.
    if (!ship->singleton()) {
        sLog.Error("Client", "%s: tried to board ship %u, which is not assembled.", client->GetName(), shipID);
        client->SendErrorMsg("You cannot board a ship which is not assembled!");
        return PyResult();
    }
    // Only a capsule may be deleted when its pilot leaves it; another ship is kept.
    const bool fromCapsule = oldShip->typeID() == kCapsuleTypeID;

    if (client->IsInSpace()) {
        if (!InSpace(client))
            return PyRefuseError(kLabel, "%s: Not in space to board %u.", client->GetName(), shipID);
        SystemManager* system = client->System();
        const GPoint P = client->Destiny()->GetPosition();
        // The lookup asks the system, not the item tables, so a ship that exists as an item but
        // does not float here as a ship entity is refused.
        SystemEntity* entity = system->GetEntityByID(shipID);
        if (entity == nullptr || entity->GetEntityKind() != EntityKind::Ship)
            return PyRefuseError(kLabel, "%s: Ship %u is no empty ship of this system.", client->GetName(), shipID);
        // Copied now because the entity is deleted below, before the pilot is moved to this
        // position.
        const GPoint shipPosition = entity->GetPosition();
        // Distance between the centres less attribute 162 of the target, but not below zero:
        // centres 1500 m apart with an attribute of 200 give 1300, and 150 m apart give 0. Unlike
        // in _ScoopTarget, nothing is subtracted for the pilot's own ship.
        double gap = (shipPosition - P).Length() - ship->GetAttribute(162).get_float();
        if (gap < 0.0)
            gap = 0.0;
        if (gap > kBoardingRange)
            return PyRefuseError(kLabel, "%s: Ship %u is %.0f m away; boarding reaches %.0f m.", client->GetName(),
                                 shipID, gap, kBoardingRange);
        if (!Ship::CanBePilotedBy(*ship, *pilot))
            throw PyException(MakeCustomError("You do not have the required skills to fly a %s",
                                              ship->itemName().c_str()));
        bool dropCapsule = false;
        {
            DBTransaction transaction;
            // The first step that fails skips the rest, and the throw below then leaves the block
            // without Commit(). The boarder becomes the owner whoever owned the ship before.
            bool ok = transaction.Begun() && ship->ChangeOwner(pilot->itemID(), true) &&
                      pilot->Move(ship->itemID(), kFlagPilot, true);
            // A capsule left behind is gone, unless it holds something after all.
            dropCapsule = fromCapsule && HoldsNothing(*oldShip);
            // The capsule is deleted only if nothing besides the pilot was in it; with an item
            // still inside, it takes the other branch and stays in space like any ship.
            if (ok && dropCapsule) {
                ok = oldShip->Delete();
            } else if (ok) {
                // The old ship becomes an unowned object of the system. Its stored position is set
                // to P, the same point at which _LeaveInSpace creates its entity after the commit.
                ok = oldShip->ChangeOwner(kOwnerNobody, true) &&
                     oldShip->Move(system->GetID(), kFlagShipInSpace, true);
                oldShip->Relocate(P);
            }
            if (!ok || !transaction.Commit())
                throw PyException(MakeCustomError("Boarding %s failed.", ship->itemName().c_str()));
        }
        // The order matters. The client's entity leaves its bubble while it still stands for the
        // old ship. The parked entity goes before the client takes over its ship, so that one ship
        // is not in the system twice. The old ship gets an entity of its own only when the client
        // no longer uses it.
        system->GetBubbleManager().Remove(client->AsEntity(), false);
        system->RemoveEntity(entity);
        delete entity;
        client->BoardShip(ship);
        if (!dropCapsule)
            _LeaveInSpace(client, oldShip, P);
        // The pilot is moved to where the boarded ship floats; the ship does not come to the
        // pilot.
        client->MoveToLocation(system->GetID(), shipPosition);
        system->GetBubbleManager().Add(client->AsEntity(), false);
        // Fetched again and tested, not reused from before the change of ship.
        if (DestinyManager* destiny = client->Destiny())
            destiny->SendBoardShip(*ship);
        return PyResult();
    }

    // In a station: one of the pilot's own ships of this station.
    if (ship->ownerID() != pilot->itemID() || ship->locationID() != client->GetStationID())
        return PyRefuseError(kLabel, "%s: Ship %u is not yours or not in this station.", client->GetName(), shipID);
    if (!Ship::CanBePilotedBy(*ship, *pilot))
        throw PyException(MakeCustomError("You do not have the required skills to fly a %s", ship->itemName().c_str()));
    {
        // The check above compares only the owner and the location, so the ship's move sets the
        // hangar flag whatever flag it had before. No entities are involved in a station.
        DBTransaction transaction;
        bool ok = transaction.Begun() && pilot->Move(ship->itemID(), kFlagPilot, true) &&
                  ship->Move(client->GetStationID(), kFlagHangar, true);
        // An empty capsule disappears; any other old ship needs no write because it stays where it
        // was.
        if (ok && fromCapsule && HoldsNothing(*oldShip))
            ok = oldShip->Delete();
        if (!ok || !transaction.Commit())
            throw PyException(MakeCustomError("Boarding %s failed.", ship->itemName().c_str()));
    }
    client->BoardShip(ship);
    return PyResult();
}

// Takes the client from its station to the station's dock entry point in space, then stores a
// distant point in the exit direction for the ship to align to.
PyResult ShipBound::Handle_Undock(PyCallArgs& call)
{
    Client* client = call.client;
    Call_SingleBoolArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "Failed to decode arguments");
    const uint32_t stationID = client->GetLocationID();
    uint32_t systemID = 0;
    GPoint dockEntry;
    VkVec3 orientation;
    RefPtr<Ship> ship = client->GetShip();
    // The order of the tests matters: the database is asked only for a client with a ship in a
    // station. The query fills systemID, dockEntry and orientation, which the rest of the method
    // relies on.
    if (!ship || !IsStationID(stationID) ||
        !mDB.GetStationInfo(stationID, &systemID, nullptr, nullptr, nullptr, &dockEntry, &orientation))
        return PyRefuse(SERVICE__ERROR, "%s: Failed to query location of station %u for undock.", client->GetName(),
                        stationID);
    sLog.Error("ShipBound::Handle_Undock()", "!!! Undock not fully implemented!");

    // The ten characters of "Undocking:", up to ten digits and the terminator need 21 bytes, so 32
    // is enough for any station id.
    char info[32];
    snprintf(info, sizeof(info), "Undocking:%u", stationID);
    // Set before the move and cleared right after it, so the text is there only while
    // MoveToLocation announces the departure.
    ship->SetCustomInfo(info);
    // Announces the departure and sends the session change.
    client->MoveToLocation(systemID, dockEntry);
    ship->SetCustomInfo("");
    // The move may not have brought the client into space. Without this test the next line could
    // use a null Destiny().
    if (!InSpace(client))
        return PyResult();
    // The point lies 1,000,000 m from the ship along the station's orientation: a ship at (0, 0,
    // 0) and an orientation of (0, 0, 1) give (0, 0, 1000000).
    const GPoint alignTo = client->Destiny()->GetPosition() + orientation * 1000000.0;
    client->SetUndockAlignToPoint(alignTo);
    client->SetJustUndocking(true);
    return PyResult();
}

// Accepts two forms of call: a list of ships, of which the first is assembled, or a single ship id
// with a named list "subSystems" whose parts are moved into the new ship. An empty call or an
// empty list returns without doing anything.
PyResult ShipBound::Handle_AssembleShip(PyCallArgs& call)
{
    static const char* const kLabel = "ShipBound::Handle_AssembleShip()";
    Client* client = call.client;
    if (call.tuple == nullptr || call.tuple->empty())
        return PyResult();
    uint32_t shipID = 0;
    std::vector<int32_t> subsystems;
    const PyRep* first = call.tuple->GetItem(0);
    // The type of the first argument alone decides which form is decoded.
    if (first->IsList()) {
        Call_AssembleShip args;
        CheckCallListArg(call, 0, "ships");
        if (!args.Decode(&call.tuple))
            return PyRefuseFN(SERVICE__ERROR, "Failed to decode arguments");
        if (args.items.empty())
            return PyResult();
        shipID = static_cast<uint32_t>(args.items.front());
    } else {
        if (!first->IsInt())
            return PyRefuseError(kLabel, "Failed to decode arguments: call.tuple->GetItem(0)->IsInt() == false");
        Call_AssembleShipTech3 args;
        if (!args.Decode(&call.tuple))
            return PyRefuseError(kLabel, "Failed to decode arguments: argsT3.Decode(&call.tuple) failed");
        auto named = call.byname.find("subSystems");
        if (named == call.byname.end())
            return PyRefuseError(kLabel, "Failed to decode arguments: call.byname.find(\"subSystems\") != "
                                         "call.byname.end() failed");
        if (!named->second->IsList())
            return PyRefuseError(kLabel, "Failed to decode arguments: !call.byname.find(\"subSystems\")->second->"
                                         "IsList() failed");
        const PyList& list = *named->second->AsList();
        CheckCallList(call, list.size(), "subsystems", kMaxItemsPerCall);
        for (const PyRep* element : list) {
            // One element that is not an integer ends the call quietly. Nothing has been changed
            // yet, so there is nothing to undo.
            if (!element->IsInt())
                return PyResult();
            subsystems.push_back(element->AsInt()->value());
        }
        shipID = static_cast<uint32_t>(args.item);
    }

    ItemFactory& factory = *mManager->item_factory;
    factory.SetUsingClient(client);
    RefPtr<InventoryItem> ship = factory.GetItem(shipID);
    if (!ship || ship->categoryID() != 6) {
        QLOG(ITEM__ERROR, "Failed to load ship %u to assemble.", shipID);
        return PyResult();
    }
    // Only the pilot's own ship, from the hangar of the station the pilot is in.
    const uint32_t stationID = client->GetStationID();
    if (ship->ownerID() != client->GetCharacterID() || stationID == 0 || ship->locationID() != stationID ||
        ship->flag() != kFlagHangar)
        throw PyException(MakeCustomError("You can only assemble your own ships in the hangar of this station."));
    // A ship that is already assembled ends the call here, before any subsystem is looked at.
    if (ship->singleton())
        return PyResult();

    DBTransaction transaction;
    if (!transaction.Begun())
        return PyRefuseError(kLabel, "%s: Unable to assemble ship %u.", client->GetName(), shipID);
    // One unit of a stack: the rest stays packaged.
    RefPtr<InventoryItem> assembled = ship;
    // With a quantity of 5, Split gives a new item of 1 to assemble and 4 stay in the original. A
    // quantity of 1 is assembled in place and keeps its id. Split may yield nothing, which the
    // test of assembled below catches.
    if (ship->quantity() > 1)
        assembled = ship->Split(1, true);
    bool ok = assembled && assembled->ChangeSingleton(true, true);
    // Two kinds of trouble are treated differently: a part that is missing or does not qualify is
    // skipped and the ship is still assembled, while a failed write clears ok and gives up the
    // whole assembly.
    for (size_t i = 0; ok && i < subsystems.size(); ++i) {
        RefPtr<InventoryItem> part = factory.GetItem(static_cast<uint32_t>(subsystems[i]));
        if (!part)
            continue;
        // Attribute 1366 of the part names the flag it is moved to, and only 125 to 132 are
        // accepted, both included. A part with 126 goes to flag 126; one with 0 or 133 is skipped.
        const uint32_t flag = static_cast<uint32_t>(part->GetAttribute(1366).get_float());
        if (part->ownerID() != client->GetCharacterID() || part->locationID() != stationID || flag < 125 ||
            flag > 132) {
            QLOG(SERVICE__ERROR, "%s: Subsystem %u is not yours, not here or no subsystem. Skipping.",
                 client->GetName(), part->itemID());
            continue;
        }
        ok = part->Move(assembled->itemID(), flag, true);
    }
    // Returning without a commit gives up the split, the assembly and the moved parts together.
    if (!ok || !transaction.Commit())
        return PyRefuseError(kLabel, "%s: Unable to assemble ship %u.", client->GetName(), shipID);
    return PyResult();
}

// Spawns a capsule beside the ship, moves the pilot into it and leaves the old ship, now unowned,
// at its old position, where Handle_Board can give it to the next pilot.
PyResult ShipBound::Handle_Eject(PyCallArgs& call)
{
    static const char* const kLabel = "ShipBound::Handle_Eject()";
    Client* client = call.client;
    const RefPtr<Character> pilot = client->GetChar();
    const RefPtr<Ship> oldShip = client->GetShip();
    if (!pilot || !oldShip || !InSpace(client))
        return PyRefuseError(kLabel, "%s: Not in space in a ship to eject from.", client->GetName());
    if (oldShip->typeID() == kCapsuleTypeID)
        return PyRefuseError(kLabel, "%s: Already in a capsule.", client->GetName());
    mManager->item_factory->SetUsingClient(client);
    SystemManager* system = client->System();
    const GPoint P = client->Destiny()->GetPosition();
    const double r = oldShip->GetAttribute(162).get_float();
    // With r = 200 the offset is (300, 300, 100), about 436 m from P. Two of its parts exceed r by
    // 100, so the capsule's centre always appears farther than r from the ship's centre.
    const GPoint C = P + GPoint(r + 100.0, r + 100.0, r - 100.0);

    RefPtr<Ship> capsule;
    {
        DBTransaction transaction;
        // If the transaction did not begin, capsule stays null and the chain below fails at once,
        // just as when the spawn itself fails.
        if (transaction.Begun())
            capsule = Ship::SpawnCapsule(*client, kFlagCapsule, C);
        bool ok = capsule && pilot->Move(capsule->itemID(), kFlagPilot, true) &&
                  oldShip->ChangeOwner(kOwnerNobody, true) && oldShip->Move(system->GetID(), kFlagShipInSpace, true);
        if (ok)
            oldShip->Relocate(P);
        if (!ok || !transaction.Commit())
            throw PyException(MakeCustomError("Unable to generate escape pod"));
    }
    // The client's entity is taken out of its bubble as the old ship and put back as the capsule,
    // then moved to C. Only after that does the old ship get its own entity at P.
    system->GetBubbleManager().Remove(client->AsEntity(), false);
    client->BoardShip(capsule);
    system->GetBubbleManager().Add(client->AsEntity(), false);
    client->Destiny()->SetPosition(C, true);
    _LeaveInSpace(client, oldShip, P);
    client->Destiny()->SendJettisonPacket(*capsule, *oldShip);
    return PyResult();
}

// The docked counterpart of Handle_Eject. The old ship keeps its owner and its place in the
// station, so only the capsule and the pilot's move are written and no entity is needed.
PyResult ShipBound::Handle_LeaveShip(PyCallArgs& call)
{
    static const char* const kLabel = "ShipBound::Handle_LeaveShip()";
    Client* client = call.client;
    const RefPtr<Character> pilot = client->GetChar();
    const RefPtr<Ship> oldShip = client->GetShip();
    if (!pilot || !oldShip || !IsStationID(client->GetLocationID()))
        return PyRefuseError(kLabel, "%s: Not docked in a ship to leave.", client->GetName());
    if (oldShip->typeID() == kCapsuleTypeID)
        return PyRefuseError(kLabel, "%s: Already in a capsule.", client->GetName());
    mManager->item_factory->SetUsingClient(client);
    RefPtr<Ship> capsule;
    {
        DBTransaction transaction;
        if (transaction.Begun())
            capsule = Ship::SpawnCapsule(*client, kFlagHangar, GPoint());
        const bool ok = capsule && pilot->Move(capsule->itemID(), kFlagPilot, true);
        if (!ok || !transaction.Commit())
            throw PyException(MakeCustomError("Unable to generate escape pod"));
    }
    client->BoardShip(capsule);
    return PyResult();
}

/************************************************************************/
/* Dropping, jettisoning and scooping                                   */
/************************************************************************/
void ShipBound::_AddSpaceEntity(Client* client, const RefPtr<InventoryItem>& item, const GPoint& position)
{
    SystemManager* system = client->System();
    ItemFactory& factory = *mManager->item_factory;
    DynamicSystemEntity* entity = nullptr;
    // The default branch would also take an item of class None, so callers must sort those out
    // first, as _PutIntoSpace does.
    switch (SpaceClassOf(*item)) {
    case SpaceClass::Container:
        entity = new ContainerEntity(factory.GetCargoContainer<CargoContainer>(item->itemID()), system, *mManager,
                                     position);
        break;
    case SpaceClass::Structure:
        entity = new StructureEntity(factory.GetStructure<Structure>(item->itemID()), system, *mManager, position);
        break;
    default:
        entity = new DeployableEntity(item, system, *mManager, position);
        break;
    }
    // The entity joins the system before the packet is sent, so the packet announces something the
    // system already knows.
    system->AddEntity(entity);
    client->Destiny()->SendItemDropPacket(*item);
}

// Returns false for an item that cannot float alone and for a failed write; the item then stays
// aboard. Throws if the item cannot be loaded as a container or structure. Each call has its own
// transaction, so items put out earlier in the same request stay out if a later one fails.
bool ShipBound::_PutIntoSpace(Client* client, const RefPtr<InventoryItem>& item)
{
    ItemFactory& factory = *mManager->item_factory;
    switch (SpaceClassOf(*item)) {
    case SpaceClass::Container:
        // Loaded here only as a test, before anything is written. _AddSpaceEntity fetches the same
        // object after the commit, when a failure could no longer be rolled back.
        if (!factory.GetCargoContainer<CargoContainer>(item->itemID()))
            throw PyException(MakeCustomError("Unable to spawn item of type %u.", item->typeID()));
        break;
    case SpaceClass::Structure:
        if (!factory.GetStructure<Structure>(item->itemID()))
            throw PyException(MakeCustomError("Unable to spawn Structure item of type %u.", item->typeID()));
        break;
    case SpaceClass::Deployable:
        break;
    case SpaceClass::None:
        return false;
    }
    const GPoint D = _DropPoint(client->Destiny()->GetPosition());
    {
        // The caller's, in space at its drop point.
        DBTransaction transaction;
        bool ok = transaction.Begun() && item->ChangeOwner(client->GetCharacterID(), true);
        if (ok) {
            item->Relocate(D);
            ok = item->Move(client->GetLocationID(), kFlagNone, true);
        }
        if (!ok || !transaction.Commit()) {
            QLOG(SERVICE__ERROR, "%s: Unable to put item %u into space.", client->GetName(), item->itemID());
            return false;
        }
    }
    _AddSpaceEntity(client, item, D);
    return true;
}

// Returns the ids that really went into space. A caller who is not in space gets an empty list,
// not an error.
PyResult ShipBound::Handle_Drop(PyCallArgs& call)
{
    static const char* const kLabel = "ShipBound::Handle_Drop()";
    Client* client = call.client;
    if (!InSpace(client)) {
        QLOG(SERVICE__ERROR, "%s: Trying to drop items when not in space!", client->GetName());
        return new PyList();
    }
    if (call.tuple != nullptr && call.tuple->size() != 3)
        return PyRefuseError(kLabel, "call.tuple wrong size, expected 3 items, actual size = %u",
                             static_cast<uint32_t>(call.tuple->size()));
    if (call.tuple != nullptr && !call.tuple->GetItem(0)->IsList())
        return PyRefuseError(kLabel, "toDrop argument type is wrong, expected PyList");
    Call_Drop3 args;
    CheckCallListArg(call, 0, "items", kMaxItemsPerCall);
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "Failed to decode arguments");

    ItemFactory& factory = *mManager->item_factory;
    factory.SetUsingClient(client);
    const uint32_t shipID = client->GetShipID();
    std::vector<uint32_t> ids;
    // Each entry must be a pair of integers, the first being the item id; an entry of another
    // shape is passed over.
    for (const PyRep* entry : *args.toDrop)
        if (entry->IsTuple() && entry->AsTuple()->size() == 2 && entry->AsTuple()->GetItem(0)->IsInt() &&
            entry->AsTuple()->GetItem(1)->IsInt())
            ids.push_back(static_cast<uint32_t>(entry->AsTuple()->GetItem(0)->AsInt()->value()));
    // What lies in our ship, found with one query: no other id is loaded.
    std::set<uint32_t> aboard;
    if (!InventoryDB::FilterItems(ids, 0, shipID, aboard))
        return new PyList();
    SkippedElements skipped(SERVICE__ERROR, std::string(client->GetName()) + ": Drop", args.toDrop->size(), "items");
    Call_SingleIntList dropped;
    for (const uint32_t itemID : ids) {
        RefPtr<InventoryItem> item = aboard.count(itemID) != 0 ? factory.GetItem(itemID) : RefPtr<InventoryItem>();
        // The location is tested again on the loaded item because an earlier turn may have moved
        // it. If a container is listed twice, the first turn puts it into space and the second
        // skips it.
        if (!item || item->locationID() != shipID) {
            skipped.Add("not found in our ship", itemID);
            continue;
        }
        // Loose cargo fits neither branch: it stays aboard and is missing from the returned list.
        // Handle_Jettison is the call that packs such items into a container.
        if (SpaceClassOf(*item) != SpaceClass::None) {
            if (_PutIntoSpace(client, item))
                dropped.ints.push_back(static_cast<int32_t>(itemID));
        } else if (item->flag() == kFlagDroneBay && item->categoryID() == 18) {
            // A drone flies for the pilot who launches it.
            DBTransaction transaction;
            // The launch comes between the change of owner and the commit, so when it is refused
            // the drone's new owner is not kept.
            if (transaction.Begun() && item->ChangeOwner(client->GetCharacterID(), true) &&
                client->LaunchDrone(item) && transaction.Commit())
                dropped.ints.push_back(static_cast<int32_t>(itemID));
        }
    }
    return dropped.Encode();
}

// Sorts the items in one pass: those that can float go out one by one, and the others are
// collected and then moved into a single new container.
PyResult ShipBound::Handle_Jettison(PyCallArgs& call)
{
    Client* client = call.client;
    Call_SingleIntList args;
    CheckCallListArg(call, 0, "items", kMaxItemsPerCall);
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "Failed to decode arguments");
    if (client->GetStationID() != 0 || !InSpace(client))
        return PyRefuse(SERVICE__ERROR, "%s: Trying to jettison items when not in space!", client->GetName());
    ItemFactory& factory = *mManager->item_factory;
    factory.SetUsingClient(client);
    const uint32_t shipID = client->GetShipID();
    // What lies in our ship, found with one query: no other id is loaded.
    const std::vector<uint32_t> ids = DistinctIDs(args.ints);
    std::set<uint32_t> aboard;
    if (!InventoryDB::FilterItems(ids, 0, shipID, aboard))
        return PyResult();
    SkippedElements skipped(SERVICE__ERROR, std::string(client->GetName()) + ": Jettison", args.ints.size(), "items");
    // Collected items are not moved during this pass, so a repeated id would pass the location
    // test again and land here twice. DistinctIDs prevents that.
    std::vector<RefPtr<InventoryItem>> ordinary;
    for (const uint32_t id : ids) {
        RefPtr<InventoryItem> item = aboard.count(id) != 0 ? factory.GetItem(id) : RefPtr<InventoryItem>();
        if (!item || item->locationID() != shipID) {
            skipped.Add("not found in our ship", id);
            continue;
        }
        // The pilot stays aboard, and what a job or an order holds; what is fitted leaves only through its slot.
        if (item->flag() == kFlagPilot || item->IsHeld() || IsFittingSlotFlag(item->flag())) {
            skipped.Add("the pilot, held by a job or an order, or fitted to the ship", id);
            continue;
        }
        // The result is not needed: on a failed write _PutIntoSpace logs the item and leaves it
        // aboard. What it has put out is already committed and stays in space even if filling the
        // container below fails.
        if (SpaceClassOf(*item) != SpaceClass::None)
            _PutIntoSpace(client, item);
        else
            ordinary.push_back(item);
    }
    // Without this, a call with only floating items, or with none that qualify, would leave an
    // empty container behind.
    if (ordinary.empty())
        return PyResult();

    // Every ordinary item of the call goes into one new container.
    const GPoint D = _DropPoint(client->Destiny()->GetPosition());
    RefPtr<CargoContainer> container;
    {
        DBTransaction transaction;
        // The container belongs to the caller and lies in the system at D, the same point its
        // entity gets after the commit.
        ItemData data(kJettisonContainerTypeID, client->GetCharacterID(), client->GetLocationID(), kFlagNone,
                      "Cargo Container", D, "", false);
        if (transaction.Begun())
            container = factory.SpawnCargoContainer<CargoContainer>(data);
        bool ok = static_cast<bool>(container);
        // Check and move alternate so that each check can count what is already inside. With room
        // for 100 and items of 60 and 50, the first fits, the second finds only 40 left, and the
        // exception drops the container and the first move as well.
        for (size_t i = 0; ok && i < ordinary.size(); ++i) {
            // What the container has no room for stays aboard, and so does the rest.
            if (PyRep* refusal = container->ValidateAddItem(kFlagNone, ordinary[i]))
                throw PyException(refusal);
            ok = ordinary[i]->Move(container->itemID(), kFlagNone, true);
        }
        if (!ok || !transaction.Commit())
            throw PyException(MakeCustomError("Unable to spawn item of type %u.", kJettisonContainerTypeID));
    }
    SystemManager* system = client->System();
    // The container appears in space only now, already filled and committed.
    system->AddEntity(new ContainerEntity(container, system, *mManager, D));
    client->Destiny()->SendItemDropPacket(*container);
    return PyResult();
}

// Finds the entity and decides whether the caller may take it. Returns null if there is nothing to
// take, and throws if the thing exists but is of the wrong kind, belongs to someone else or is too
// far away. With skipped given, as for a list of drones, a missing id is noted there; otherwise it
// is logged.
SystemEntity* ShipBound::_ScoopTarget(Client* client, uint32_t entityID, const char* what, bool intoCargo,
                                      SkippedElements* skipped)
{
    SystemEntity* entity = client->System()->GetEntityByID(entityID);
    RefPtr<InventoryItem> item = entity != nullptr ? entity->Item() : RefPtr<InventoryItem>();
    // Another pilot's ship counts as not found, so a client entity does not reach the checks below
    // or the delete in the callers.
    if (entity == nullptr || entity->IsClient() || !item) {
        if (skipped != nullptr)
            skipped->Add("not found", entityID);
        else
            QLOG(SERVICE__ERROR, "%s: Unable to find %s %u to scoop.", client->GetName(), what, entityID);
        return nullptr;
    }
    // Drones skip this test; Handle_ScoopDrone checks them against the drone bay instead.
    if (intoCargo && !IsScoopable(*item))
        throw PyException(MakeCustomError("%s cannot be taken into a cargo hold.", item->itemName().c_str()));
    // The caller's own, or abandoned (owned by nobody).
    if (item->ownerID() != client->GetCharacterID() && item->ownerID() != kOwnerNobody)
        throw PyException(MakeCustomError("%s does not belong to you.", item->itemName().c_str()));
    DestinyManager* destiny = client->Destiny();
    // Measured between the two hulls: centres 3000 m apart with radii of 20 and 50 give 2930.
    // Overlapping objects would give a negative gap, which is set to 0.
    double gap = (entity->GetPosition() - destiny->GetPosition()).Length() - entity->GetRadius() - destiny->GetRadius();
    if (gap < 0.0)
        gap = 0.0;
    if (gap > kScoopRange)
        throw PyException(MakeCustomError("%s is %.0f m away; you can scoop within %.0f m.", item->itemName().c_str(),
                                          gap, kScoopRange));
    return entity;
}

// Takes one object out of space into the cargo hold. The order is check, write, commit, then
// remove the entity.
PyResult ShipBound::Handle_Scoop(PyCallArgs& call)
{
    Client* client = call.client;
    if (call.tuple == nullptr || call.tuple->empty() || !call.tuple->GetItem(0)->IsInt())
        return PyRefuseFN(SERVICE__ERROR, "Failed to decode arguments");
    const uint32_t entityID = static_cast<uint32_t>(call.tuple->GetItem(0)->AsInt()->value());
    RefPtr<Ship> ship = client->GetShip();
    if (!ship || !InSpace(client))
        return PyRefuse(SERVICE__ERROR, "%s: Unable to find object %u to scoop.", client->GetName(), entityID);
    mManager->item_factory->SetUsingClient(client);
    SystemEntity* entity = _ScoopTarget(client, entityID, "object", true);
    if (entity == nullptr)
        return PyResult();
    // A reference of its own keeps the item alive when its entity is deleted below.
    RefPtr<InventoryItem> item = entity->Item();
    // Room in the hold is checked before anything is written, so a refusal leaves the object
    // floating untouched.
    if (PyRep* refusal = ship->ValidateAddItem(kFlagCargo, item))
        throw PyException(refusal);
    {
        DBTransaction transaction;
        const bool ok = transaction.Begun() && item->ChangeOwner(client->GetCharacterID(), true) &&
                        item->Move(ship->itemID(), kFlagCargo, true);
        // On failure the entity has not been touched, so the object is still in space for another
        // try.
        if (!ok || !transaction.Commit())
            return PyRefuse(SERVICE__ERROR, "%s: Unable to scoop %u.", client->GetName(), entityID);
    }
    // The entity must leave the system before it is deleted, or the system would keep a pointer to
    // freed memory.
    client->System()->RemoveEntity(entity);
    delete entity;
    return PyResult();
}

// Takes drones in one by one. A missing drone or a failed write skips that drone, but an
// exception, for a foreign or distant one or a full bay, ends the call; drones taken in before it
// stay in the bay.
PyResult ShipBound::Handle_ScoopDrone(PyCallArgs& call)
{
    Client* client = call.client;
    Call_SingleIntList args;
    CheckCallListArg(call, 0, "drones", kMaxItemsPerCall);
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(SERVICE__ERROR, "Failed to decode arguments");
    RefPtr<Ship> ship = client->GetShip();
    if (!ship || !InSpace(client))
        return PyRefuse(SERVICE__ERROR, "%s: Not in space to scoop drones.", client->GetName());
    mManager->item_factory->SetUsingClient(client);
    SkippedElements skipped(SERVICE__ERROR, std::string(client->GetName()) + ": ScoopDrone", args.ints.size(),
                            "drones");
    // Without DistinctIDs a repeated id would be noted as not found, because the first turn has
    // already removed its entity.
    for (const uint32_t id : DistinctIDs(args.ints)) {
        // In space, found in the system's memory: nothing is loaded.
        SystemEntity* entity = _ScoopTarget(client, id, "drone", false, &skipped);
        if (entity == nullptr)
            continue;
        RefPtr<InventoryItem> item = entity->Item();
        // A drone, with room for it in the bay.
        Ship::ValidateItemForFlag(kFlagDroneBay, item, client);
        {
            // One transaction per drone: each is in the bay before the next is validated, so the
            // check for room can count it.
            DBTransaction transaction;
            const bool ok = transaction.Begun() && item->ChangeOwner(client->GetCharacterID(), true) &&
                            item->Move(ship->itemID(), kFlagDroneBay, true);
            // Skips the removal below, so the drone keeps its entity and goes on floating in
            // space.
            if (!ok || !transaction.Commit()) {
                QLOG(SERVICE__ERROR, "%s: Unable to scoop drone %u.", client->GetName(), id);
                continue;
            }
        }
        client->System()->RemoveEntity(entity);
        delete entity;
    }
    return PyResult();
}
