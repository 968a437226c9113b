/*
 * Keeps the target locks between one entity and the others, with both sides held in step. A lock
 * is an entry in the locker's mTargets; while its timer runs the locker also stands in the other
 * side's mPendingLockers, and once Process finds the time up it moves to that side's mTargetedBy.
 * The collections hold bare pointers, so a change on one side has to reach its partner through
 * targets(), and an entity must be taken out of them before it goes. Handlers of both owners run
 * along the way and may change the maps.
 */
#include "qax-server/system/TargetManager.h"

#include <cmath>
#include <limits>
#include <vector>

#include "common/log/logsys.h"
#include "qax-common/python/PyRep.h"
#include "qax-common/utils/EvilNumber.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/system/SystemEntity.h"

TargetManager::TargetManager(SystemEntity* owner) : mSkipDestruction(false), mOwner(owner) {}

TargetManager::~TargetManager()
{
    // Silent: the owner is no longer whole, so nobody is told; the other side only forgets
    // the pointers. An owner that ran DoDestruction has nothing left here.
    for (SystemEntity* locker : mPendingLockers)
        locker->targets().mTargets.erase(mOwner);
    // A target holds us as a pending locker or in mTargetedBy, depending on how far the lock got,
    // so both are cleaned.
    for (auto& entry : mTargets) {
        TargetManager& other = entry.first->targets();
        other._PendingLockEnded(mOwner);
        other.mTargetedBy.erase(mOwner);
    }
    for (auto& entry : mTargetedBy)
        entry.first->targets().mTargets.erase(mOwner);
}

const char* TargetManager::TargetStateName(uint32_t state)
{
    switch (state) {
    case Idle: return "Idle Entry";
    case PassiveLocking: return "Passive Locking";
    case Locking: return "Locking";
    case Locked: return "Locked";
    default: return "Unknown State";
    }
}

const char* TargetManager::TargetedByStateName(uint32_t state)
{
    switch (state) {
    case TargetedByIdle: return "Idle Entry";
    case TargetedByLocking: return "Locking";
    case TargetedByLocked: return "Locked";
    default: return "Unknown State";
    }
}

/************************************************************************/
/* Lock life cycle                                                      */
/************************************************************************/
bool TargetManager::StartTargeting(SystemEntity* who, uint32_t lockTime)
{
    // An entity has one entry from the start of the lock to its end, so a second request neither
    // restarts the timer nor takes another slot.
    if (mTargets.find(who) != mTargets.end()) {
        QLOG(TARGET__TRACE, "Told to start targeting %u, but we are already processing them. Ignoring request.",
             who->GetID());
        return false;
    }
    if (who == mOwner || mTargets.size() >= kMaxTargets)
        return false;
    // Not a number counts as out of range.
    if (!(mOwner->DistanceSquaredTo(*who) <= kMaxLockRange * kMaxLockRange))
        return false;

    TargetEntry& entry = mTargets.emplace(who, TargetEntry(who)).first->second;
    entry.state = Locking;
    // Without the cap a lock time above 2147483647 would turn negative as an int32_t: 3000000000
    // would become -1294967296.
    const int32_t duration =
        lockTime > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
            ? std::numeric_limits<int32_t>::max()
            : static_cast<int32_t>(lockTime);
    entry.timer.Start(duration);
    // The other side records us at once, without telling its owner, so that its ClearAllTargets or
    // destructor can end a lock that is still running.
    who->targets().mPendingLockers.insert(mOwner);
    QLOG(TARGET__TRACE, "%u started targeting %u (%u ms lock time)", mOwner->GetID(), who->GetID(), lockTime);
    return true;
}

void TargetManager::Process()
{
    // Completing a lock tells both owners, whose handlers may change either map: the walk
    // goes on after the entity it just completed.
    auto it = mTargets.begin();
    while (it != mTargets.end()) {
        TargetEntry& entry = it->second;
        if (entry.state != Locking || !entry.timer.Check(false)) {
            ++it;
            continue;
        }
        // Copied now because the handlers below may erase the entry, which would leave both entry
        // and it dangling.
        SystemEntity* who = entry.who;
        entry.timer.Disable();
        entry.state = Locked;
        QLOG(TARGET__TRACE, "%u has finished locking %u", mOwner->GetID(), who->GetID());
        who->targets()._PendingLockEnded(mOwner);
        mOwner->TargetAdded(who);
        who->targets().TargetedAdd(mOwner);
        // Searches by the key's address alone, so it works even if that entry is gone: with keys A
        // < B < C and B completed, the walk resumes at C. An entry added below B meanwhile waits
        // for the next Process.
        it = mTargets.upper_bound(who);
    }
}

void TargetManager::TargetedAdd(SystemEntity* who)
{
    auto it = mTargetedBy.find(who);
    if (it != mTargetedBy.end())
        it->second.state = TargetedByLocked;
    else
        mTargetedBy.emplace(who, TargetedByEntry(who)).first->second.state = TargetedByLocking;
    QLOG(TARGET__TRACE, "%u has been locked by %u", mOwner->GetID(), who->GetID());
    mOwner->TargetedAdd(who);
}

void TargetManager::ClearTarget(SystemEntity* who)
{
    // Each side tells its own owner. For a lock still running the other side has no mTargetedBy
    // entry and just logs, while TargetLost still removes our half.
    who->targets().TargetedByLost(mOwner);
    TargetLost(who);
}

// Drops our half of a lock and leaves the other side's mTargetedBy alone, so callers see to that:
// ClearTarget does it first, and ClearAllTargets has emptied its own map beforehand.
void TargetManager::TargetLost(SystemEntity* who)
{
    auto it = mTargets.find(who);
    if (it == mTargets.end())
        return;
    // Erased before the owner's handler runs, so that a nested TargetLost for the same entity
    // finds nothing.
    mTargets.erase(it);
    who->targets()._PendingLockEnded(mOwner);
    QLOG(TARGET__TRACE, "%u has lost target %u", mOwner->GetID(), who->GetID());
    mOwner->TargetLost(who);
}

void TargetManager::TargetedByLost(SystemEntity* who)
{
    auto it = mTargetedBy.find(who);
    if (it == mTargetedBy.end()) {
        QLOG(TARGET__TRACE,
             "%u was notified of targeted lost by %u, but they did not have us targeted in the first place.",
             mOwner->GetID(), who->GetID());
        return;
    }
    mTargetedBy.erase(it);
    mOwner->TargetedLost(who);
    QLOG(TARGET__TRACE, "%u is no longer locked by %u", mOwner->GetID(), who->GetID());
}

// Ends the locks we hold on others and leaves those held on us. With notify the owner gets one
// TargetsCleared instead of a TargetLost per target.
void TargetManager::ClearTargets(bool notify)
{
    QLOG(TARGET__TRACE, "%u is clearing all targets", mOwner->GetID());
    // The map is emptied first, so that the other side's handlers see no target of ours.
    std::map<SystemEntity*, TargetEntry> targets;
    targets.swap(mTargets);
    for (auto& entry : targets) {
        SystemEntity* who = entry.first;
        QLOG(TARGET__TRACE, "%u has cleared target %u during clear all.", mOwner->GetID(), who->GetID());
        who->targets()._PendingLockEnded(mOwner);
        who->targets().TargetedByLost(mOwner);
    }
    if (notify)
        mOwner->TargetsCleared();
}

// Ends the locks in both directions. The lockers are copied and both collections emptied first,
// because each TargetLost reaches back into our _PendingLockEnded and runs a handler. Our own
// owner gets no TargetedLost for these lockers.
void TargetManager::ClearAllTargets(bool notify)
{
    std::vector<SystemEntity*> lockers;
    for (auto& entry : mTargetedBy)
        lockers.push_back(entry.first);
    mTargetedBy.clear();
    // Those still locking us lose their lock as well.
    for (SystemEntity* who : mPendingLockers)
        lockers.push_back(who);
    mPendingLockers.clear();
    for (SystemEntity* who : lockers)
        who->targets().TargetLost(mOwner);
    ClearTargets(notify);
    QLOG(TARGET__TRACE, "%u has cleared all targeting information.", mOwner->GetID());
}

// Passes false so that the owner gets no TargetsCleared, while the lockers' owners still hear
// TargetLost. With mSkipDestruction set, the unlinking is left to the destructor.
void TargetManager::DoDestruction()
{
    if (!mSkipDestruction)
        ClearAllTargets(false);
}

// Divides 40000 by the scan resolution and by the squared inverse hyperbolic sine of the radius,
// so a larger target locks faster. With resolution 100 and radius 25, asinh is about 3.912, its
// square 15.31, and the result about 26.
uint32_t TargetManager::TimeToLock(const RefPtr<InventoryItem>& ship, const SystemEntity* target)
{
    const uint32_t kNever = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    if (!ship)
        return kNever;
    const EvilNumber scanResolution = ship->HasAttribute(564) ? ship->GetAttribute(564) : EvilNumber(0);
    // 25 serves when there is no target or it is neither client nor NPC.
    EvilNumber radius(25);
    if (target != nullptr && (target->IsClient() || target->IsNPC())) {
        RefPtr<InventoryItem> item = target->Item();
        radius = item && item->HasAttribute(552) ? item->GetAttribute(552) : EvilNumber(0);
    }
    const double r = radius.get_float();
    const double asinh = std::log(r + std::sqrt(r * r + 1.0));
    const EvilNumber t = EvilNumber(40000.0) / scanResolution / EvilNumber(asinh * asinh);
    const double ms = t.get_float();
    // The negated test also catches a result that is not a number. Results too large for the
    // int32_t timer in StartTargeting become kNever.
    if (!(ms >= 0.0) || ms >= static_cast<double>(kNever))
        return kNever;
    return static_cast<uint32_t>(t.get_int());
}

/************************************************************************/
/* Queries                                                              */
/************************************************************************/
SystemEntity* TargetManager::GetTarget(uint32_t id, bool lockedOnly) const
{
    for (const auto& entry : mTargets) {
        if (entry.first->GetID() != id)
            continue;
        if (lockedOnly && entry.second.state != Locked) {
            QLOG(TARGET__TRACE, "Found target %u, but it is not locked.", id);
            continue;
        }
        return entry.first;
    }
    return nullptr;
}

// First means lowest address in the map, not the oldest lock.
SystemEntity* TargetManager::GetFirstTarget(bool lockedOnly) const
{
    for (const auto& entry : mTargets)
        if (!lockedOnly || entry.second.state == Locked)
            return entry.first;
    return nullptr;
}

PyList* TargetManager::GetTargets() const
{
    PyList* list = new PyList();
    for (const auto& entry : mTargets)
        list->AddItemInt(static_cast<int32_t>(entry.first->GetID()));
    return list;
}

PyList* TargetManager::GetTargeters() const
{
    PyList* list = new PyList();
    for (const auto& entry : mTargetedBy)
        list->AddItemInt(static_cast<int32_t>(entry.first->GetID()));
    return list;
}

bool TargetManager::IsTargetedBy(const SystemEntity* who) const
{
    return mTargetedBy.find(const_cast<SystemEntity*>(who)) != mTargetedBy.end();
}

bool TargetManager::IsTargeting(const SystemEntity* who, bool* locked) const
{
    auto it = mTargets.find(const_cast<SystemEntity*>(who));
    // On this path *locked is not written and keeps the caller's value.
    if (it == mTargets.end())
        return false;
    if (locked != nullptr)
        *locked = it->second.state == Locked;
    return true;
}

/************************************************************************/
/* Broadcast to lockers                                                 */
/************************************************************************/
void TargetManager::QueueTargetersDestinyEvent(PyTuple** event) { _QueueTargeters(event, true); }

void TargetManager::QueueTargetersDestinyUpdate(PyTuple** update) { _QueueTargeters(update, false); }

// Takes over the caller's reference: the tuple is released and *value set to null even when there
// are no lockers. Entities whose lock is still running are not in mTargetedBy and get nothing.
void TargetManager::_QueueTargeters(PyTuple** value, bool asEvent)
{
    if (*value == nullptr)
        return;
    // A locker's handler may not change the map; the walk uses a copy all the same.
    std::vector<SystemEntity*> lockers;
    lockers.reserve(mTargetedBy.size());
    for (const auto& entry : mTargetedBy)
        lockers.push_back(entry.first);
    for (SystemEntity* who : lockers) {
        // Each locker gets its own tuple, as the call receives the pointer's address and may
        // change it.
        PyTuple* copy = new PyTuple(**value);
        if (asEvent)
            who->QueueDestinyEvent(&copy);
        else
            who->QueueDestinyUpdate(&copy);
        PyDecRef(copy);
    }
    PyDecRef(*value);
    *value = nullptr;
}

/************************************************************************/
/* Debug                                                                */
/************************************************************************/
void TargetManager::Dump() const
{
    if (!is_log_enabled(TARGET__TRACE))
        return;
    QLOG(TARGET__TRACE, "Target Dump for %u:", mOwner->GetID());
    for (const auto& entry : mTargets) {
        const TargetEntry& t = entry.second;
        QLOG(TARGET__TRACE, "\tTargeted %s (%u): %s (%s %d ms)", t.who->GetName(), t.who->GetID(),
             TargetStateName(t.state), t.timer.Enabled() ? "Running" : "Disabled", t.timer.GetTimeLeft());
    }
    for (const auto& entry : mTargetedBy) {
        const TargetedByEntry& t = entry.second;
        QLOG(TARGET__TRACE, "\tTargeted By %s (%u): %s", t.who->GetName(), t.who->GetID(),
             TargetedByStateName(t.state));
    }
}
