/*
 * Tracks the entities inside one sphere of space and tells them which others appear and vanish.
 * One map holds the members by ID, and a second set holds the non-static ones, which receive the
 * bubblecasts and are checked for drifting out. Add, Remove and Forget keep both containers and
 * the entity's own m_bubble pointer in step. Messages to a single entity and to the whole bubble
 * are built from the same packets, with add messages stamped with the current destiny tick.
 */
#include "qax-server/system/SystemBubble.h"

#include "common/log/logsys.h"
#include "common/utils/Buffer.h"
#include "qax-common/packets/DestinyCommands.h"
#include "qax-common/packets/DestinyState.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/system/DestinyBinary.h"
#include "qax-server/core/DestinyTick.h"
#include "qax-server/system/SystemEntity.h"

namespace {

// Adds one entity to an add-balls message: its damage state, slim item and ball.
void AddBall(DoDestiny_AddBalls& balls, Buffer& stream, const SystemEntity& entity)
{
    const int32_t id = static_cast<int32_t>(entity.GetID());
    // The map holds owned references, so a damage state already stored under this ID is released
    // before the assignment overwrites its pointer.
    auto old = balls.damages.find(id);
    if (old != balls.damages.end())
        PyDecRef(old->second);
    balls.damages[id] = entity.MakeDamageState();
    balls.slims->AddItem(new PyObject("foo.SlimItem", entity.MakeSlimItem()));
    entity.EncodeDestiny(stream);
}

// Hands the finished stream to the message and traces both.
void FinishAddBalls(DoDestiny_AddBalls& balls, Buffer** stream, const char* title, const char* binaryTitle,
                    const char* decodedTitle)
{
    // From here on the bytes are read back through the message, not through stream, which has been
    // handed over by address.
    balls.destiny_binary = new PyBuffer(stream);
    if (is_log_enabled(DESTINY__TRACE)) {
        const Buffer& bytes = balls.destiny_binary->content();
        LogTypePrint(DESTINY__TRACE, "%s", title);
        balls.Dump(DESTINY__TRACE, "    ");
        LogTypePrint(DESTINY__TRACE, "%s", binaryTitle);
        LogTypeHexDump(DESTINY__TRACE, bytes.data(), bytes.size());
        LogTypePrint(DESTINY__TRACE, "%s", decodedTitle);
        DumpDestinyBinary(DESTINY__TRACE, bytes.data(), bytes.size());
    }
}

}  // namespace

uint32_t SystemBubble::s_bubbleCounter = 0;

// The counter is raised before it is used, so the first bubble gets ID 1. The squared radius is
// kept for InBubble, which then needs no square root.
SystemBubble::SystemBubble(const GPoint& center, double radius)
    : m_center(center), m_radius(radius), m_radius2(radius * radius), m_bubbleID(++s_bubbleCounter)
{
    QLOG(DESTINY__BUBBLE_DEBUG, "Created new bubble %p at (%.2f,%.2f,%.2f) with radius %.2f",
         static_cast<void*>(this), m_center.x, m_center.y, m_center.z, m_radius);
}

// Clears the back pointers of the remaining members so that none points at a destroyed bubble. An
// entity whose m_bubble already names another bubble is left as it is. The entities themselves are
// not deleted.
SystemBubble::~SystemBubble()
{
    for (const auto& member : m_entities)
        if (member.second->m_bubble == this)
            member.second->m_bubble = nullptr;
    for (SystemEntity* member : m_dynamicEntities)
        if (member->m_bubble == this)
            member->m_bubble = nullptr;
}

bool SystemBubble::InBubble(const GPoint& point) const
{
    // The comparison is strict, so the surface counts as outside: with radius 100, a point exactly
    // 100 away gives 10000 < 10000, which is false.
    return (point - m_center).LengthSquared() < m_radius2;
}

void SystemBubble::GetEntities(std::map<uint32_t, SystemEntity*>& into) const
{
    // Inserting into a map does not replace existing keys, so entries the caller already has under
    // the same ID stay.
    into.insert(m_entities.begin(), m_entities.end());
}

void SystemBubble::clear()
{
    m_entities.clear();
    m_dynamicEntities.clear();
}

void SystemBubble::Add(SystemEntity* entity, bool notify)
{
    // Runs before the entity is stored, so a newcomer is sent the balls of the others and not its
    // own.
    if (notify)
        _SendAddBalls(entity);
    const uint32_t id = entity->GetID();
    if (m_entities.find(id) != m_entities.end()) {
        QLOG(DESTINY__BUBBLE_TRACE, "Tried to add entity %u to bubble %p, but it is already in here.", id,
             static_cast<void*>(this));
        return;
    }
    // Also ahead of the insertion: the newcomer is not yet in m_dynamicEntities and so does not
    // receive the message about itself.
    _BubblecastAddBall(entity);
    QLOG(DESTINY__BUBBLE_DEBUG, "Adding entity %u to bubble %p at (%.2f,%.2f,%.2f) with radius %.2f", id,
         static_cast<void*>(this), m_center.x, m_center.y, m_center.z, m_radius);
    m_entities[id] = entity;
    entity->m_bubble = this;
    if (!entity->IsStaticEntity())
        m_dynamicEntities.insert(entity);
}

void SystemBubble::Remove(SystemEntity* entity, bool notify)
{
    if (entity->m_bubble != this)
        return;
    const uint32_t id = entity->GetID();
    QLOG(DESTINY__BUBBLE_DEBUG, "Removing entity %u from bubble %p at (%.2f,%.2f,%.2f) with radius %.2f", id,
         static_cast<void*>(this), m_center.x, m_center.y, m_center.z, m_radius);
    // Erased before either message is built, so the leaver is missing from its own list of balls
    // to remove and is no longer among the receivers of the bubblecast.
    _Erase(entity, id);
    if (notify)
        _SendRemoveBalls(entity);
    _BubblecastRemoveBall(id);
}

void SystemBubble::Forget(SystemEntity* entity)
{
    if (entity->m_bubble != this)
        return;
    // Calls no method on the entity, which is going away. Passing 0 makes _Erase search by
    // pointer, unless the entity is stored under 0, and the ID for the message comes from the map
    // key. The entity itself is sent nothing.
    const uint32_t id = _Erase(entity, 0);
    QLOG(DESTINY__ERROR, "Entity %u went away while still in bubble %u.", id, m_bubbleID);
    _BubblecastRemoveBall(id);
}

// Returns the key the entity was held under, or 0 when the map does not have it. For an entity
// stored under 7 and an id of 0, the lookup misses, the scan finds the pointer and 7 comes back.
// Comparing the pointer too keeps another entity under the same ID from being erased.
uint32_t SystemBubble::_Erase(SystemEntity* entity, uint32_t id)
{
    entity->m_bubble = nullptr;
    m_dynamicEntities.erase(entity);
    auto it = m_entities.find(id);
    // Looked for by the entity itself when it is not under that id.
    if (it == m_entities.end() || it->second != entity)
        for (it = m_entities.begin(); it != m_entities.end() && it->second != entity; ++it) {
        }
    if (it == m_entities.end())
        return 0;
    const uint32_t heldAs = it->first;
    m_entities.erase(it);
    return heldAs;
}

bool SystemBubble::ProcessWander(std::vector<SystemEntity*>& drifted)
{
    // Collected first and removed afterwards, because Remove erases from m_dynamicEntities, which
    // the loop below is walking.
    std::vector<SystemEntity*> outside;
    for (SystemEntity* entity : m_dynamicEntities)
        if (!InBubble(entity->GetPosition()))
            outside.push_back(entity);
    drifted.insert(drifted.end(), outside.begin(), outside.end());
    // Removal goes one by one, so of two drifters A and B, A is told to drop B and B is told to
    // drop A while A is removed; B's own turn no longer involves A. Afterwards their m_bubble is
    // null, and the caller finds them appended to drifted.
    for (SystemEntity* entity : outside)
        Remove(entity, true);
    return false;
}

/************************************************************************/
/* Ball messages                                                        */
/************************************************************************/
void SystemBubble::_SendAddBalls(SystemEntity* to)
{
    if (m_entities.empty()) {
        QLOG(DESTINY__TRACE, "Add Balls: Nothing to send.");
        return;
    }
    Buffer* stream = new Buffer();
    // The header has to be written first, as each AddBall appends its entity behind it in the same
    // stream.
    Destiny::WriteHeader(*stream, DestinyTick::GetStamp());
    DoDestiny_AddBalls balls;
    balls.slims = new PyList();
    for (const auto& member : m_entities)
        if (!member.second->IsVisibleSystemWide())
            AddBall(balls, *stream, *member.second);
    FinishAddBalls(balls, &stream, "Add Balls:", "    Ball Binary:", "    Ball Decoded:");

    PyTuple* update = balls.Encode();
    // Passed by address so that the receiver can take the tuple; the release that follows covers
    // one it did not take.
    to->QueueDestinyUpdate(&update);
    PyDecRef(update);
}

void SystemBubble::_SendRemoveBalls(SystemEntity* to)
{
    if (m_entities.empty()) {
        QLOG(DESTINY__TRACE, "Remove Balls: Nothing to send.");
        return;
    }
    DoDestiny_RemoveBalls balls;
    for (const auto& member : m_entities)
        if (!member.second->IsVisibleSystemWide())
            balls.balls.push_back(static_cast<int32_t>(member.first));
    // Members visible system-wide are left out, so the list can be empty although the bubble is
    // not. No message is sent then.
    if (balls.balls.empty())
        return;
    if (is_log_enabled(DESTINY__TRACE)) {
        LogTypePrint(DESTINY__TRACE, "Remove Balls:");
        balls.Dump(DESTINY__TRACE, "    ");
    }
    PyTuple* update = balls.Encode();
    to->QueueDestinyUpdate(&update);
    PyDecRef(update);
}

void SystemBubble::_BubblecastAddBall(SystemEntity* about)
{
    if (m_dynamicEntities.empty()) {
        QLOG(DESTINY__TRACE, "Add Ball: Nobody to receive.");
        return;
    }
    Buffer* stream = new Buffer();
    Destiny::WriteHeader(*stream, DestinyTick::GetStamp());
    DoDestiny_AddBalls balls;
    balls.slims = new PyList();
    AddBall(balls, *stream, *about);
    FinishAddBalls(balls, &stream, "Add Ball:", "    Ball Binary:", "    Ball Decoded:");

    PyTuple* update = balls.Encode();
    // Releases the tuple itself, so unlike in _SendAddBalls no PyDecRef follows.
    BubblecastDestinyUpdate(&update, "AddBall");
}

// Takes an ID and not an entity, which lets Forget use it for an entity that must not be called
// any more.
void SystemBubble::_BubblecastRemoveBall(uint32_t aboutID)
{
    if (m_dynamicEntities.empty()) {
        QLOG(DESTINY__TRACE, "Remove Ball: Nobody to receive.");
        return;
    }
    DoDestiny_RemoveBalls balls;
    balls.balls.push_back(static_cast<int32_t>(aboutID));
    if (is_log_enabled(DESTINY__TRACE)) {
        LogTypePrint(DESTINY__TRACE, "Remove Ball:");
        balls.Dump(DESTINY__TRACE, "    ");
    }
    PyTuple* update = balls.Encode();
    BubblecastDestinyUpdate(&update, "RemoveBall");
}

/************************************************************************/
/* Bubblecasts                                                          */
/************************************************************************/
void SystemBubble::BubblecastDestiny(std::vector<PyTuple*>& updates, std::vector<PyTuple*>& events,
                                     const char* kind)
{
    // Bound by reference, so the null that _Bubblecast leaves behind lands in the vector itself.
    // All updates go out before the first event, and clearing each vector then drops the nulls.
    for (PyTuple*& update : updates)
        BubblecastDestinyUpdate(&update, kind);
    updates.clear();
    for (PyTuple*& event : events)
        BubblecastDestinyEvent(&event, kind);
    events.clear();
}

void SystemBubble::BubblecastDestinyUpdate(PyTuple** update, const char* kind)
{
    _Bubblecast(update, kind, true);
}

void SystemBubble::BubblecastDestinyEvent(PyTuple** event, const char* kind)
{
    _Bubblecast(event, kind, false);
}

// Consumes the caller's tuple: it is released and the pointer nulled even when there are no
// receivers. Receivers get copies, not the original.
void SystemBubble::_Bubblecast(PyTuple** value, const char* kind, bool update)
{
    // A copy a receiver did not take serves the next one.
    PyTuple* copy = nullptr;
    // If the first member takes its copy, the pointer is null and the second gets a new one; if
    // the second leaves it, the third is offered that same copy. Queueing must not remove a member
    // from the bubble, as that would erase from the set being walked.
    for (SystemEntity* member : m_dynamicEntities) {
        if (copy == nullptr)
            copy = new PyTuple(**value);
        QLOG(DESTINY__BUBBLE_TRACE, update ? "Bubblecast %s update to %s (%u)" : "Bubblecast %s event to %s (%u)",
             kind, member->GetName(), member->GetID());
        if (update)
            member->QueueDestinyUpdate(&copy);
        else
            member->QueueDestinyEvent(&copy);
    }
    PyDecRef(copy);
    PyDecRef(*value);
    *value = nullptr;
}
