/*
 * Answers a client's calls to steer its ship: follow, orbit, align, fly, warp, stop, dock and
 * jump. The service itself answers only GetFormations and creates a bound object for each bind
 * request; the movement calls arrive at that object. A typical handler decodes its arguments,
 * checks the numbers, finds the ship's DestinyManager and the target in the client's
 * SystemManager, and only then hands over to the engine or to Client. Failure is answered with a
 * logged refusal, an empty result when a helper has already logged the reason, or a PyException
 * carrying a message. The handlers store nothing in the bound object between calls.
 */
#include "qax-server/ship/SolvaneService.h"

#include <cmath>

#include "common/database/dbcore.h"
#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/utils/Misc.h"
#include "qax-common/packets/SingleArgs.h"
#include "qax-common/python/PyRep.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/cache/ObjCacheService.h"
#include "qax-server/core/Client.h"
#include "qax-server/core/PyServiceMgr.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/system/BookmarkService.h"
#include "qax-server/system/DestinyManager.h"
#include "qax-server/system/SystemEntities.h"
#include "qax-server/system/SystemEntity.h"
#include "qax-server/system/SystemManager.h"

namespace {

// Warps to planets, moons and suns end this far above the surface, m.
const double kPlanetWarpHeight = 20000000.0;
// A bookmark of a point in space.
const uint32_t kBookmarkPointType = 5;

// One NaN or infinite coordinate would spread into every length and position computed from the
// point, so a single bad component rejects the whole point.
bool Finite(const GPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// A distance argument: an integer or a real, finite, within [0, kMaxDistance].
bool ReadDistance(const PyRep* value, double& into, std::string& why)
{
    // An integer is widened to double so that both kinds pass the same range check below: 5000 and
    // 5000.0 end up as the same distance.
    if (value->IsInt())
        into = static_cast<double>(value->AsInt()->value());
    else if (value->IsFloat())
        into = value->AsFloat()->value();
    else {
        why = std::string("Invalid type ") + value->TypeName() + " for distance argument received.";
        return false;
    }
    // The isfinite test is needed for NaN, which compares false with both bounds and would
    // otherwise get through. The value has already been written to the output when this refuses,
    // so callers must go by the return value and not by the number.
    if (!std::isfinite(into) || into < 0.0 || into > SolvaneBound::kMaxDistance) {
        why = "A distance must lie within 0 and 1e12 m.";
        return false;
    }
    return true;
}

// The client's engine and system, or null with the refusal logged.
DestinyManager* InSpace(PyCallArgs& call, const char* function)
{
    // FollowBall, Orbit and AlignTo use client->System() without a test of their own once this
    // returns an engine, so both must be present for a non-null answer. Callers turn null into an
    // empty PyResult, because the reason is logged here.
    Client* client = call.client;
    if (client->Destiny() == nullptr) {
        QLOG(CLIENT__ERROR, "%s: %s: Client has no destiny manager!", function, client->GetName());
        return nullptr;
    }
    if (client->System() == nullptr) {
        QLOG(CLIENT__ERROR, "%s: %s: Client has no system manager!", function, client->GetName());
        return nullptr;
    }
    return client->Destiny();
}

// A random point at a distance between 1000 m and the ship's radius + 1000 m.
GPoint RandomPointOnSphereLayer(double shipRadius)
{
    // The distance is drawn first and the direction on the sphere second. For a ship of radius 200
    // m the offset is 1000 to 1200 m long, which spreads out ships that warp to the same body.
    GPoint offset;
    offset.MakeRandomPointOnSphere(RandomReal(1000.0, shipRadius + 1000.0));
    return offset;
}

// The caller's own bookmark; false (logged under label) when the bookmark service is missing,
// the bookmark is not the caller's, or it marks a point of another solar system.
bool CallersBookmark(PyServiceMgr& services, Client* client, const char* label, int32_t bookmarkID,
                     BookmarkData& into)
{
    // dynamic_cast of a null pointer gives null again, so a service that is not registered and one
    // of another class both end in the branch below.
    BookmarkService* bookmarks = dynamic_cast<BookmarkService*>(services.LookupService("bookmark"));
    if (bookmarks == nullptr) {
        sLog.Error(label, "Attempt to access BookmarkService via (BookmarkService *)(call.client->services()."
                          "LookupService(\"bookmark\")) returned NULL pointer.");
        return false;
    }
    // The client's signed ID is taken as unsigned, so -1 is looked up as 4294967295. Callers may
    // read the bookmark only after a true result, since the system check below can still refuse
    // one that has been filled in.
    if (!bookmarks->GetBookmarkInformation(client->GetCharacterID(), static_cast<uint32_t>(bookmarkID), into)) {
        sLog.Error(label, "%s: No bookmark %d of the character's.", client->GetName(), bookmarkID);
        return false;
    }
    // A point's coordinates are those of the system it was made in.
    if (into.typeID == kBookmarkPointType && into.locationID != client->GetSystemID()) {
        sLog.Error(label, "%s: Bookmark %d lies in another solar system.", client->GetName(), bookmarkID);
        return false;
    }
    // A bookmark of an object gets through whatever system it belongs to. BookmarkGoal settles
    // that case by looking the object up in the caller's present system.
    return true;
}

// Where a bookmark leads in the caller's system: its point, or the object it marks (with
// the object's radius); false (logged under label) when the object is not there.
bool BookmarkGoal(Client* client, const char* label, const BookmarkData& bookmark, GPoint& goal, double& radius)
{
    // Set before the cases part, so a point in space comes back with radius 0.
    radius = 0.0;
    if (bookmark.typeID == kBookmarkPointType) {
        goal = GPoint(bookmark.x, bookmark.y, bookmark.z);
        return true;
    }
    // GotoBookmark and the bookmark branch of WarpToStuff test only the engine themselves; they
    // rely on this test for the system.
    SystemManager* system = client->System();
    if (system == nullptr) {
        sLog.Error(label, "%s: no system manager found", client->GetName());
        return false;
    }
    SystemEntity* entity = system->GetEntityByID(bookmark.itemID);
    if (entity == nullptr) {
        sLog.Error(label, "%s: unable to find location %d", client->GetName(), static_cast<int32_t>(bookmark.itemID));
        return false;
    }
    // This is the position at the moment of the call. Callers work with the copied point, so an
    // object that moves afterwards is not tracked through it.
    goal = entity->GetPosition();
    radius = entity->GetRadius();
    return true;
}

// Whether the gate's jumps lead to toGate.
bool JumpsTo(SystemManager& system, uint32_t fromGate, uint32_t toGate)
{
    // The reference from ListJumps is released at the end of the function. The loop therefore only
    // sets a flag; an early return from inside it would skip the release.
    PyObject* jumps = system.GetSystemDB().ListJumps(fromGate);
    bool found = false;
    // The reply is expected to be an object whose arguments are a dict, with a list of rows under
    // "lines" and the destination gate as the first item of each row. Every level is tested before
    // it is cast, so another shape counts as no connection. With rows starting 501 and 502, toGate
    // 502 gives true and 503 gives false.
    if (jumps != nullptr && jumps->GetArgs()->IsDict()) {
        const PyRep* lines = jumps->GetArgs()->AsDict()->GetItemString("lines");
        if (lines != nullptr && lines->IsList())
            for (const PyRep* line : *lines->AsList())
                if (line->IsList() && !line->AsList()->empty() && line->AsList()->GetItem(0)->IsInt() &&
                    static_cast<uint32_t>(line->AsList()->GetItem(0)->AsInt()->value()) == toGate)
                    found = true;
    }
    PyDecRef(jumps);
    return found;
}

}  // namespace

/************************************************************************/
/* SolvaneService                                                       */
/************************************************************************/
SolvaneService::SolvaneService(PyServiceMgr* mgr) : PyService(mgr, "solvane")
{
    RegisterCall("GetFormations", &SolvaneService::Handle_GetFormations);
}

// The query is passed as a function, which leaves it to the cache service whether to run it.
// Nothing from the call goes into it, so the answer must not depend on the client.
PyResult SolvaneService::Handle_GetFormations(PyCallArgs& call)
{
    return mManager->cache_service->CachedCallResult(GetName(), "GetFormations",
                                                     [this]() -> PyRep* { return mDB.GetFormations(); });
}

// Creates the object that receives the client's movement calls and hands it to the caller. The
// bind arguments are only logged and have no influence on the result.
PyBoundObject* SolvaneService::_CreateBoundObject(Client* client, const PyRep* bindArgs)
{
    if (is_log_enabled(CLIENT__MESSAGE)) {
        LogTypePrint(CLIENT__MESSAGE, "SolvaneService bind request for:");
        bindArgs->Dump(CLIENT__MESSAGE, "    ");
    }
    SolvaneBound* bound = new SolvaneBound(mManager, mDB);
    // A freshly bound client gets the full picture of its surroundings.
    if (DestinyManager* destiny = client->Destiny())
        destiny->SendSetState(client->AsEntity()->Bubble());
    // A client without an engine is still bound and merely gets no state, so a successful bind
    // does not mean the ship is in space. That is why the handlers look for the engine on each
    // call.
    return bound;
}

/************************************************************************/
/* SolvaneBound                                                         */
/************************************************************************/
SolvaneBound::SolvaneBound(PyServiceMgr* mgr, ShipDB& db) : PyBoundObject(mgr), mDB(db)
{
    mName = "SolvaneBound";
    // Each string is the name a client calls and is tied to one handler. A new handler needs its
    // own line here to be reachable.
    RegisterCall("FollowBall", &SolvaneBound::Handle_FollowBall);
    RegisterCall("Orbit", &SolvaneBound::Handle_Orbit);
    RegisterCall("AlignTo", &SolvaneBound::Handle_AlignTo);
    RegisterCall("GotoDirection", &SolvaneBound::Handle_GotoDirection);
    RegisterCall("GotoBookmark", &SolvaneBound::Handle_GotoBookmark);
    RegisterCall("SetSpeedFraction", &SolvaneBound::Handle_SetSpeedFraction);
    RegisterCall("Stop", &SolvaneBound::Handle_Stop);
    RegisterCall("WarpToStuff", &SolvaneBound::Handle_WarpToStuff);
    RegisterCall("Dock", &SolvaneBound::Handle_Dock);
    RegisterCall("StargateJump", &SolvaneBound::Handle_StargateJump);
    RegisterCall("UpdateStateRequest", &SolvaneBound::Handle_UpdateStateRequest);
    RegisterCall("WarpToStuffAutopilot", &SolvaneBound::Handle_WarpToStuffAutopilot);
}

// Arguments are checked before the client's surroundings, so a malformed call is refused with its
// own message whether or not the client has an engine.
PyResult SolvaneBound::Handle_FollowBall(PyCallArgs& call)
{
    Client* client = call.client;
    Call_FollowBall args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "%s: Failed to decode arguments.", client->GetName());
    double distance = 0.0;
    std::string why;
    if (!ReadDistance(args.distance, distance, why))
        return PyRefuseFN(CLIENT__ERROR, "%s: %s", client->GetName(), why.c_str());
    DestinyManager* destiny = InSpace(call, "SolvaneBound::Handle_FollowBall");
    if (destiny == nullptr)
        return PyResult();
    // The lookup covers only the system the client is in; an ID from another system ends in the
    // refusal below.
    SystemEntity* entity = client->System()->GetEntityByID(static_cast<uint32_t>(args.ballID));
    if (entity == nullptr)
        return PyRefuseFN(CLIENT__ERROR, "%s: Unable to find entity %u to follow.", client->GetName(),
                          static_cast<uint32_t>(args.ballID));
    destiny->Follow(entity, distance, true);
    return PyResult();
}

// Takes the same steps as FollowBall, with the same limit of 0 to 1e12 m on the distance. The
// engine receives the entity itself, not just its position.
PyResult SolvaneBound::Handle_Orbit(PyCallArgs& call)
{
    Client* client = call.client;
    Call_Orbit args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "%s: failed to decode args", client->GetName());
    double distance = 0.0;
    std::string why;
    if (!ReadDistance(args.distance, distance, why))
        return PyRefuseFN(CLIENT__ERROR, "%s: %s", client->GetName(), why.c_str());
    DestinyManager* destiny = InSpace(call, "SolvaneBound::Handle_Orbit");
    if (destiny == nullptr)
        return PyResult();
    SystemEntity* entity = client->System()->GetEntityByID(static_cast<uint32_t>(args.entityID));
    if (entity == nullptr)
        return PyRefuse(CLIENT__ERROR, "%s: Unable to find entity %u to Orbit.", client->GetName(),
                        static_cast<uint32_t>(args.entityID));
    destiny->Orbit(entity, distance, true);
    return PyResult();
}

PyResult SolvaneBound::Handle_AlignTo(PyCallArgs& call)
{
    Client* client = call.client;
    CallAlignTo args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "%s: failed to decode args", client->GetName());
    DestinyManager* destiny = InSpace(call, "SolvaneBound::Handle_AlignTo");
    if (destiny == nullptr)
        return PyResult();
    SystemEntity* entity = client->System()->GetEntityByID(static_cast<uint32_t>(args.entityID));
    if (entity == nullptr)
        return PyRefuse(CLIENT__ERROR, "%s: Unable to find entity %u to AlignTo.", client->GetName(),
                        static_cast<uint32_t>(args.entityID));
    // Unlike Follow and Orbit, this passes on only the target's present position. If the target
    // moves later, nothing here corrects the heading; the client has to call again.
    destiny->AlignTo(entity->GetPosition(), true);
    return PyResult();
}

PyResult SolvaneBound::Handle_GotoDirection(PyCallArgs& call)
{
    Client* client = call.client;
    Call_PointArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "%s: failed to decode args", client->GetName());
    // The three numbers are a direction and not a place. They are checked for being finite but not
    // normalised, so the vector reaches the engine with the length the client gave it.
    const GPoint direction(args.x, args.y, args.z);
    if (!Finite(direction))
        return PyRefuseFN(CLIENT__ERROR, "%s: A direction must be finite.", client->GetName());
    DestinyManager* destiny = InSpace(call, "SolvaneBound::Handle_GotoDirection");
    if (destiny == nullptr)
        return PyResult();
    destiny->GotoDirection(direction, true);
    return PyResult();
}

PyResult SolvaneBound::Handle_GotoBookmark(PyCallArgs& call)
{
    static const char* const kLabel = "SolvaneService::Handle_GotoBookmark()";
    Client* client = call.client;
    // The tuple is read by hand here, so presence, emptiness and type are tested in this order,
    // each test relying on the one before. The message repeats the first two because without a
    // first item there is no type to ask for, and "None" stands in.
    if (call.tuple == nullptr || call.tuple->empty() || !call.tuple->GetItem(0)->IsInt())
        return PyRefuseError(kLabel, "%s: Invalid type %s for bookmarkID received.", client->GetName(),
                             call.tuple != nullptr && !call.tuple->empty() ? call.tuple->GetItem(0)->TypeName()
                                                                           : "None");
    if (client->Destiny() == nullptr)
        return PyRefuseError(kLabel, "%s: Client has no destiny manager!", client->GetName());
    BookmarkData bookmark;
    GPoint goal;
    double radius;
    // The || stops at the first failure: BookmarkGoal never sees a bookmark that was refused, and
    // the goal is read only when both helpers succeeded. Each of them logs its own reason, so an
    // empty result is enough.
    if (!CallersBookmark(*mManager, client, kLabel, call.tuple->GetItem(0)->AsInt()->value(), bookmark) ||
        !BookmarkGoal(client, kLabel, bookmark, goal, radius))
        return PyResult();
    DestinyManager* destiny = client->Destiny();
    // The engine wants a direction seen from the ship, so the ship's own position is taken off. A
    // goal at (5000, 0, 0) and a ship at (2000, 0, 0) give (3000, 0, 0). The radius plays no part,
    // as no stopping distance is passed.
    destiny->GotoDirection(goal - destiny->GetPosition(), true);
    return PyResult();
}

PyResult SolvaneBound::Handle_SetSpeedFraction(PyCallArgs& call)
{
    Client* client = call.client;
    Call_SingleRealArg args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "%s: failed to decode args", client->GetName());
    // NaN has to be stopped before any limiting, because its comparisons with 0 and 1 are both
    // false and could not bring it into range.
    if (std::isnan(args.arg))
        return PyRefuseFN(CLIENT__ERROR, "%s: A speed fraction must be a number.", client->GetName());
    DestinyManager* destiny = InSpace(call, "SolvaneBound::Handle_SetSpeedFraction");
    if (destiny == nullptr)
        return PyResult();
    // Held to [0, 1].
    destiny->SetSpeedFraction(args.arg, true);
    return PyResult();
}

PyResult SolvaneBound::Handle_Stop(PyCallArgs& call)
{
    Client* client = call.client;
    DestinyManager* destiny = client->Destiny();
    if (destiny == nullptr)
        return PyRefuseFN(CLIENT__ERROR, "%s: Client has no destiny manager!", client->GetName());
    RefPtr<InventoryItem> ship = client->AsEntity()->Item();
    // Without a ship item the top speed counts as 0. Any speed then reaches the threshold below,
    // so a stop is refused throughout a warp.
    const double topSpeed = ship ? ship->GetAttribute(37).get_float() : 0.0;
    // Both conditions must hold. With a top speed of 200, a ship in the warp state is refused at
    // 150 m/s or more but may still stop at 140. The state test keeps a ship in normal flight at
    // full speed able to stop.
    if (destiny->GetState() == Destiny::WARP && destiny->GetVelocity().Length() >= 0.75 * topSpeed) {
        // The player is told through a notification, and the call itself ends normally with an
        // empty result.
        client->SendNotifyMsg("You can't do this while warping");
        return PyResult();
    }
    destiny->Stop(true);
    return PyResult();
}

// Reduces a bookmark or an object to a point and a stopping distance for Client::WarpTo. The range
// is read and checked first because both kinds of target use it.
PyResult SolvaneBound::Handle_WarpToStuff(PyCallArgs& call)
{
    static const char* const kLabel = "SolvaneService::Handle_WarpToStuff()";
    Client* client = call.client;
    CallWarpToStuff args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "%s: failed to decode args", client->GetName());

    // The range from "minRange": absent 0, a number as it is, anything else 15 km.
    double range = 0.0;
    // The range is a named argument, so it is not part of the tuple decoded above and has to be
    // looked up separately.
    auto named = call.byname.find("minRange");
    if (named != call.byname.end()) {
        const PyRep* value = named->second;
        if (value->IsInt()) {
            range = static_cast<double>(value->AsInt()->value());
        } else if (value->IsFloat()) {
            range = value->AsFloat()->value();
        } else {
            QLOG_FN(CLIENT__ERROR, "%s: range of invalid type %s, expected Integer or Real; using 15 km.",
                    client->GetName(), value->TypeName());
            range = 15000.0;
        }
    }
    // Comes after all the ways of obtaining the range, so one test covers them. The limit applies
    // to the client's number alone; radii added further down may take the final distance slightly
    // past it.
    if (!std::isfinite(range) || range < 0.0 || range > kMaxDistance)
        return PyRefuseFN(CLIENT__ERROR, "%s: A warp range must lie within 0 and 1e12 m.", client->GetName());

    if (args.type == "bookmark") {
        BookmarkData bookmark;
        if (!CallersBookmark(*mManager, client, kLabel, args.ID, bookmark))
            return PyResult();
        uint32_t groupID;
        // The && spares a point in space the database query. For an object, a failed type lookup
        // ends the call before its position is sought.
        if (bookmark.typeID != kBookmarkPointType && !mDB.GetTypeGroup(bookmark.typeID, groupID))
            return PyResult();
        GPoint goal;
        double radius;
        if (!BookmarkGoal(client, kLabel, bookmark, goal, radius))
            return PyResult();
        DestinyManager* destiny = client->Destiny();
        if (destiny == nullptr)
            return PyRefuseFN(CLIENT__ERROR, "%s: Client has no destiny manager!", client->GetName());
        // A point has no body, so the range is used unchanged. For an object both radii are added,
        // which makes the range count between the surfaces: 15000 m with a ship of 100 m and an
        // object of 5000 m stops 20100 m from its centre.
        client->WarpTo(goal, bookmark.typeID == kBookmarkPointType ? range : range + destiny->GetRadius() + radius);
        return PyResult();
    }
    // Bookmarks have returned by now and other kinds are refused here, so everything below deals
    // with an item ID.
    if (args.type != "item")
        return PyRefuseError(kLabel, "Unexpected arg.type value: '%s'.", LogClientText(args.type).c_str());

    SystemManager* system = client->System();
    DestinyManager* destiny = client->Destiny();
    if (system == nullptr || destiny == nullptr)
        return PyRefuseFN(CLIENT__ERROR, "%s: no system manager found", client->GetName());
    const uint32_t itemID = static_cast<uint32_t>(args.ID);
    SystemEntity* entity = system->GetEntityByID(itemID);
    if (entity == nullptr)
        return PyRefuseFN(CLIENT__ERROR, "%s: unable to find location %d", client->GetName(), args.ID);

    const GPoint itemPosition = entity->GetPosition();
    const SimpleSystemEntity* celestial = dynamic_cast<const SimpleSystemEntity*>(entity);
    // An entity of another class leaves the pointer null and the group 0. That matches none of the
    // groups below and leads to the plain branch.
    const uint32_t group = celestial != nullptr ? celestial->data().groupID : 0;
    // The ID range and the group must both match. A body handled here is approached at a computed
    // point above its surface, any other entity by its centre.
    if (itemID >= 10000000 && itemID <= 63999999 && (group == 6 || group == 7 || group == 8)) {
        // Above the surface on the side of the system's origin (or of the ship, at the origin).
        const double height = entity->GetRadius() + kPlanetWarpHeight;
        GPoint offset = GPoint() - itemPosition;
        if (offset.Length() == 0.0)
            offset = destiny->GetPosition() - itemPosition;
        // Measured again because the offset may have just been replaced. It can still be 0 when
        // ship and body share the same position, hence the guard against dividing by it in the
        // next step.
        const double length = offset.Length();
        // For a body at (1e11, 0, 0) with a radius of 6e6 m, the unit vector is (-1, 0, 0) and the
        // height 2.6e7 m, so the point lies at x = 1e11 - 2.6e7, on the side facing the origin.
        GPoint warpPoint = itemPosition + (length > 0.0 ? GPoint(offset / length) : GPoint()) * height;
        warpPoint += RandomPointOnSphereLayer(destiny->GetRadius());
        // No radii are added to the range, since the body's radius is already part of the height
        // and the random offset allows for the ship's.
        client->WarpTo(warpPoint, range);
    } else {
        client->WarpTo(itemPosition, range + destiny->GetRadius() + entity->GetRadius());
    }
    return PyResult();
}

// Works like the item branch of WarpToStuff, but with the fixed kAutopilotRange in place of the
// client's range. There is no special point for large bodies: the warp aims at the centre, and
// both radii are added to the stopping distance.
PyResult SolvaneBound::Handle_WarpToStuffAutopilot(PyCallArgs& call)
{
    Client* client = call.client;
    CallWarpToStuffAutopilot args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "%s: failed to decode args", client->GetName());
    SystemManager* system = client->System();
    DestinyManager* destiny = client->Destiny();
    if (system == nullptr || destiny == nullptr)
        return PyRefuseFN(CLIENT__ERROR, "%s: no system manager found", client->GetName());
    SystemEntity* entity = system->GetEntityByID(static_cast<uint32_t>(args.item));
    if (entity == nullptr)
        return PyRefuseFN(CLIENT__ERROR, "%s: unable to find location %d", client->GetName(), args.item);
    client->WarpTo(entity->GetPosition(), kAutopilotRange + destiny->GetRadius() + entity->GetRadius());
    return PyResult();
}

PyResult SolvaneBound::Handle_Dock(PyCallArgs& call)
{
    Client* client = call.client;
    Call_TwoIntegerArgs args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "%s: failed to decode args", client->GetName());
    DestinyManager* destiny = client->Destiny();
    if (destiny == nullptr) {
        // A client that is not in space gets an exception with a message here, where most handlers
        // return a refusal; the technical reason goes to the log only.
        QLOG_FN(CLIENT__ERROR, "%s: Client has no destiny manager!", client->GetName());
        throw PyException(MakeCustomError("You can only dock while in space."));
    }
    if (client->System() == nullptr) {
        QLOG_FN(CLIENT__ERROR, "%s: Client has no system manager.", client->GetName());
        throw PyException(MakeCustomError("You can only dock while in space."));
    }
    // AttemptDockOperation is given no station, so the wanted one is stored on the client
    // beforehand. The old value is kept to undo this if docking is refused.
    const uint32_t previous = client->GetDockStationID();
    client->SetDockStationID(static_cast<uint32_t>(args.arg1));
    // The result is returned straight from the call, so destiny is not touched after it. Keep it
    // that way when adding steps.
    try {
        // The engine is gone once the dock is done.
        return destiny->AttemptDockOperation();
    } catch (PyException&) {
        // With station 0 before and 600 requested, a refused dock leaves the client at 0 again.
        // The bare throw passes on the same exception, message included.
        client->SetDockStationID(previous);
        throw;
    }
}

// Checks in turn that the ship is in space, that the gate is in this system, that it leads to the
// requested one and that the ship is close enough. Nothing on the client changes before the last
// check, so a refused jump leaves it as it was.
PyResult SolvaneBound::Handle_StargateJump(PyCallArgs& call)
{
    Client* client = call.client;
    Call_TwoIntegerArgs args;
    if (!args.Decode(&call.tuple))
        return PyRefuseFN(CLIENT__ERROR, "%s: failed to decode args", client->GetName());
    const uint32_t fromGate = static_cast<uint32_t>(args.arg1);
    const uint32_t toGate = static_cast<uint32_t>(args.arg2);
    DestinyManager* destiny = client->Destiny();
    SystemManager* system = client->System();
    if (destiny == nullptr || system == nullptr || !client->IsInSpace())
        throw PyException(MakeCustomError("You can only jump through a stargate while in space."));
    // A missing entity and one that is not a stargate both come out as null, so one test covers
    // the two.
    const SystemStargateEntity* gate = dynamic_cast<const SystemStargateEntity*>(system->GetEntityByID(fromGate));
    if (gate == nullptr)
        throw PyException(MakeCustomError("There is no stargate %u in this solar system.", fromGate));
    // Both gate IDs come from the client, so the link between them is confirmed from the system's
    // own data and not taken from the call.
    if (!JumpsTo(*system, fromGate, toGate))
        throw PyException(MakeCustomError("Stargate %u does not lead to %u.", fromGate, toGate));
    // Measures from surface to surface. Centres 5000 m apart with a gate of 3000 m and a ship of
    // 100 m leave 1900 m. A ship within the gate's radius gives a negative number, which is
    // counted as 0.
    double gap = (gate->GetPosition() - destiny->GetPosition()).Length() - gate->GetRadius() - destiny->GetRadius();
    if (gap < 0.0)
        gap = 0.0;
    if (gap > kJumpRange)
        throw PyException(MakeCustomError("You are %.0f m from %s; you can jump within %.0f m.", gap, gate->GetName(),
                                          kJumpRange));
    client->StargateJump(fromGate, toGate);
    return PyResult();
}

// The request itself is logged as an error because it means the client's picture of its
// surroundings has gone wrong. The answer is the same full state that is sent on binding.
PyResult SolvaneBound::Handle_UpdateStateRequest(PyCallArgs& call)
{
    Client* client = call.client;
    QLOG_FN(CLIENT__ERROR, "%s: Client sent UpdateStateRequest! that means we messed up pretty bad.",
            client->GetName());
    DestinyManager* destiny = client->Destiny();
    if (destiny == nullptr)
        return PyRefuseFN(CLIENT__ERROR, "%s: Client has no destiny manager!", client->GetName());
    destiny->SendSetState(client->AsEntity()->Bubble());
    return PyResult();
}
