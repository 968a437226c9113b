#ifndef QAX_QAXSERVER_SYSTEM_TARGETMANAGER_H
#define QAX_QAXSERVER_SYSTEM_TARGETMANAGER_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

#include "common/time/Timer.h"
#include "common/utils/RefPtr.h"

class InventoryItem;
class PyList;
class PyTuple;
class SystemEntity;

// Target locks of one entity, embedded in it: the entities it locks or is locking
// (outgoing), and the entities that have it locked (incoming). The two sides of one lock
// live in the two entities' managers and are kept in step by calls between them; the owner
// hears of every change through its five target slots. Main thread only.
//
// Whoever deletes an entity calls DoDestruction while the entity is still whole, so that
// no other manager keeps a pointer to it; the destructor only detaches silently.
class TargetManager
{
public:
    // At most this many outgoing entries, in any state.
    static const size_t kMaxTargets = 4;
    // A lock starts only on an entity at most this far away (centre to centre), m.
    static constexpr double kMaxLockRange = 50000.0;

    explicit TargetManager(SystemEntity* owner);
    virtual ~TargetManager();
    TargetManager(const TargetManager&) = delete;
    TargetManager& operator=(const TargetManager&) = delete;

    // Starts a lock that completes lockTime ms from now; false when refused (already
    // targeted, oneself, the limit, out of range).
    bool StartTargeting(SystemEntity* who, uint32_t lockTime);
    // Completes the locks whose time has run out. Every pass of the main loop.
    void Process();
    // Drops one outgoing target, on both sides.
    void ClearTarget(SystemEntity* who);
    // Drops every outgoing target; with notify the owner hears TargetsCleared (and no
    // TargetLost for them).
    void ClearTargets(bool notify);
    // Every incoming lock (each locker loses us, through its TargetLost), then every
    // outgoing target.
    void ClearAllTargets(bool notify);
    // ClearAllTargets without notification, unless told to skip it.
    void DoDestruction();
    // Skips the clean-up of DoDestruction.
    void SetSkipDestruction(bool skip) { mSkipDestruction = skip; }

    // 40000 / scan resolution (564 of the ship) / asinh(r)^2, r the signature radius (552)
    // of a pilot or NPC target and 25 for anything else; whole ms, fraction dropped. A lock
    // that would never end (resolution or radius 0, not a number) takes the longest time
    // a timer holds.
    static uint32_t TimeToLock(const RefPtr<InventoryItem>& ship, const SystemEntity* target);

    // Calls between the two managers of a lock.
    void TargetedAdd(SystemEntity* who);
    void TargetedByLost(SystemEntity* who);
    void TargetLost(SystemEntity* who);

    // The first outgoing target with that id; with lockedOnly only a completed lock.
    SystemEntity* GetTarget(uint32_t id, bool lockedOnly = true) const;
    SystemEntity* GetFirstTarget(bool lockedOnly) const;
    // New lists of ids: every outgoing target (locked or locking), every locker.
    PyList* GetTargets() const;
    PyList* GetTargeters() const;
    bool HasNoTargets() const { return mTargets.empty(); }
    size_t TargetCount() const { return mTargets.size(); }
    bool HasTargeters() const { return !mTargetedBy.empty(); }
    // True while who's lock on us is listed (locking or locked).
    bool IsTargetedBy(const SystemEntity* who) const;
    // True while who is an outgoing target; locked: its lock has completed.
    bool IsTargeting(const SystemEntity* who, bool* locked = nullptr) const;

    // Take *value over (and null it): every locker gets its own copy, queued as a destiny
    // event or update.
    void QueueTargetersDestinyEvent(PyTuple** event);
    void QueueTargetersDestinyUpdate(PyTuple** update);

    // Both sides, to TARGET__TRACE.
    void Dump() const;

    enum TargetState : uint32_t { Idle = 0, PassiveLocking = 1, Locking = 2, Locked = 3 };
    enum TargetedByState : uint32_t { TargetedByIdle = 0, TargetedByLocking = 1, TargetedByLocked = 2 };

    struct TargetEntry {
        explicit TargetEntry(SystemEntity* who) : state(Idle), who(who), timer(0) {}
        uint32_t state;
        SystemEntity* who;
        Timer timer;
    };
    struct TargetedByEntry {
        explicit TargetedByEntry(SystemEntity* who) : state(TargetedByIdle), who(who) {}
        uint32_t state;
        SystemEntity* who;
    };

    static const char* TargetStateName(uint32_t state);
    static const char* TargetedByStateName(uint32_t state);

private:
    // Each receives its own copy (queue: the event or the update slot).
    void _QueueTargeters(PyTuple** value, bool asEvent);

    // Forgets that who was locking us (its lock ended or completed).
    void _PendingLockEnded(SystemEntity* who) { mPendingLockers.erase(who); }

    bool mSkipDestruction;
    SystemEntity* const mOwner;
    // Entities whose lock on us has not completed yet: they lose it when we go.
    std::set<SystemEntity*> mPendingLockers;
    std::map<SystemEntity*, TargetedByEntry> mTargetedBy;
    std::map<SystemEntity*, TargetEntry> mTargets;
};

#endif
