#ifndef QAX_QAXSERVER_SYSTEM_SYSTEMENTITY_H
#define QAX_QAXSERVER_SYSTEM_SYSTEMENTITY_H

#include <cstdint>

#include "common/utils/RefPtr.h"
#include "qax-server/system/TargetManager.h"
#include "vektal/VkTypes.h"

class Buffer;
class Client;
class Damage;
class DestinyManager;
class DoDestinyDamageState;
class InventoryItem;
class NPC;
class PyServiceMgr;
class PyDict;
class PyTuple;
class SystemBubble;
class SystemManager;

// What an entity is, as GetEntityKind answers it.
enum class EntityKind : uint32_t {
    Client = 0,
    NPC = 1,
    Celestial = 2,
    Station = 3,
    Asteroid = 4,
    Ship = 5,
    Drone = 6,
    Container = 7,
    Structure = 8,
    Deployable = 9,
    Unspecified = 10
};

// Anything that exists in a solar system: registered with its SystemManager, placed in
// at most one bubble, and able to describe itself to clients (ball, slim item, damage
// state). Destiny messages reach an entity through its two queue slots; only a player's
// client does anything with them. Every entity embeds its target locks; whoever deletes
// an entity runs targets().DoDestruction() first, while the entity is whole. Main thread
// only.
class SystemEntity
{
public:
    SystemEntity();
    // One still in a bubble leaves it (and it is logged: the remover should have).
    virtual ~SystemEntity();
    SystemEntity(const SystemEntity&) = delete;
    SystemEntity& operator=(const SystemEntity&) = delete;

    // The per-pass step (the target locks); may run more than once in one pass.
    virtual void Process();
    // The per-tick step.
    virtual void ProcessDestiny() = 0;

    virtual EntityKind GetEntityKind() const { return EntityKind::Unspecified; }
    virtual bool IsClient() const { return false; }
    virtual bool IsNPC() const { return false; }
    virtual bool IsInanimate() const { return false; }
    virtual Client* CastToClient() { return nullptr; }
    virtual const Client* CastToClient() const { return nullptr; }
    virtual NPC* CastToNPC() { return nullptr; }
    virtual const NPC* CastToNPC() const { return nullptr; }
    // Static entities never move; bubbles send them nothing.
    virtual bool IsStaticEntity() const { return true; }
    // Visible wherever a client is in the system: part of every set state, never of the
    // add-balls and remove-balls messages.
    virtual bool IsVisibleSystemWide() const { return false; }
    virtual bool CheckEntity(const SystemEntity* other) const;

    // Take *value over (and null it) when they keep it; otherwise the caller keeps it.
    virtual void QueueDestinyUpdate(PyTuple** update) = 0;
    virtual void QueueDestinyEvent(PyTuple** event) = 0;

    virtual uint32_t GetID() const = 0;
    virtual GPoint GetPosition() const = 0;
    virtual GPoint GetVelocity() const = 0;
    virtual const char* GetName() const = 0;
    virtual double GetRadius() const = 0;
    virtual RefPtr<InventoryItem> Item() const = 0;
    virtual SystemManager* System() const = 0;

    // Appends one ball to a ball stream.
    virtual void EncodeDestiny(Buffer& into) const = 0;
    // A new dict with at least "itemID", "typeID" and "ownerID".
    virtual PyDict* MakeSlimItem() const = 0;
    virtual void GetDamageState(DoDestinyDamageState& into) const = 0;

    // What the target locks tell their owner; only a client does anything with them.
    virtual void TargetAdded(SystemEntity* who) {}
    virtual void TargetLost(SystemEntity* who) {}
    virtual void TargetedAdd(SystemEntity* who) {}
    virtual void TargetedLost(SystemEntity* who) {}
    virtual void TargetsCleared() {}
    // Called on the dealer just before the target's ApplyDamage; nobody does anything.
    virtual void PrepareDamage(Damage& damage, SystemEntity* dealer) {}
    // Takes one hit; true when it used up the structure (Killed has run). Nothing here
    // takes damage.
    virtual bool ApplyDamage(Damage& damage) { return false; }
    // The end of its life in the system: every lock on it and of it is dropped.
    virtual void Killed(Damage& damage);

    TargetManager& targets() { return m_targets; }
    const TargetManager& targets() const { return m_targets; }
    SystemBubble* Bubble() const { return m_bubble; }
    double DistanceSquaredTo(const SystemEntity& other) const;
    // The encoded damage state, a new tuple.
    PyTuple* MakeDamageState() const;

protected:
    TargetManager m_targets;

private:
    friend class SystemBubble;
    // Set only by the bubble it is a member of.
    SystemBubble* m_bubble;
};

// A fixed object of the map without an item of its own.
class InanimateSystemEntity : public SystemEntity
{
public:
    explicit InanimateSystemEntity(SystemManager* system) : m_system(system) {}

    void ProcessDestiny() override {}
    EntityKind GetEntityKind() const override { return EntityKind::Celestial; }
    bool IsInanimate() const override { return true; }
    void QueueDestinyUpdate(PyTuple** update) override {}
    void QueueDestinyEvent(PyTuple** event) override {}
    RefPtr<InventoryItem> Item() const override;
    SystemManager* System() const override { return m_system; }
    void Killed(Damage& damage) override {}

protected:
    SystemManager* const m_system;
};

// An object backed by an item.
class ItemSystemEntity : public SystemEntity
{
public:
    explicit ItemSystemEntity(const RefPtr<InventoryItem>& self);
    ~ItemSystemEntity() override;

    // Without an item: id 0, the origin, "NoName", radius 1.
    uint32_t GetID() const override;
    GPoint GetPosition() const override;
    GPoint GetVelocity() const override { return GPoint(); }
    const char* GetName() const override;
    double GetRadius() const override;
    RefPtr<InventoryItem> Item() const override;

    // "itemID", "typeID", "ownerID" of the item.
    PyDict* MakeSlimItem() const override;
    // From the item's hit points (264/263, 266/265, 3/9).
    void GetDamageState(DoDestinyDamageState& into) const override;
    // The item form: the layers are the item's attributes, written with notification to
    // the client of its owner. A hit that applies nothing sends nothing and answers false.
    bool ApplyDamage(Damage& damage) override;

protected:
    // Refuses a null item (logged).
    void _SetSelf(const RefPtr<InventoryItem>& self);

    RefPtr<InventoryItem> m_self;
};

// A moving object: owns its movement engine.
class DynamicSystemEntity : public ItemSystemEntity
{
public:
    // Takes destiny over (may be null).
    DynamicSystemEntity(DestinyManager* destiny, const RefPtr<InventoryItem>& self);
    ~DynamicSystemEntity() override;

    void ProcessDestiny() override;
    bool IsStaticEntity() const override { return false; }
    // The locks dropped, then the terminal explosion for the bubble.
    void Killed(Damage& damage) override;
    // The engine's position and velocity when there is one.
    GPoint GetPosition() const override;
    GPoint GetVelocity() const override;
    // A STOP ball with mass and movement (flags 0x0D).
    void EncodeDestiny(Buffer& into) const override;

    // Item attributes 4, 37 and 70; 0 without an item.
    virtual double GetMass() const;
    virtual double GetMaxVelocity() const;
    virtual double GetAgility() const;
    virtual uint32_t GetCorporationID() const = 0;
    virtual uint32_t GetAllianceID() const = 0;

    DestinyManager* Destiny() const { return m_destiny; }

protected:
    DestinyManager* m_destiny;
};

// Appends the RIGID ball of an entity (its id, radius, position and name) with these
// flags; the station miniball follows when the flags carry a miniball list.
void EncodeRigidBall(const SystemEntity& entity, Buffer& into, uint8_t flags);

// Appends the ball of an entity nobody flies (a ship left in space, a drone, an NPC): STOP,
// flags 0x05, its mass, corporation and alliance, its top speed and agility with zero
// velocity and speed fraction, its name.
void EncodeStoppedBall(const DynamicSystemEntity& entity, Buffer& into);

// The kill of an entity nobody flies: the ball stops, the dynamic kill (locks, terminal
// explosion), the killing client's security rating gains the item's attribute 252 (not
// for asteroids), and the entity is destroyed with its item and what it holds (stations
// and celestials only leave space: they are part of the map).
void _KillItemEntity(DynamicSystemEntity* self, Damage& damage, SystemManager* system);

// The movement engine of a new entity, and the placing of its ball without an update.
DestinyManager* _NewDestiny(DynamicSystemEntity* self, SystemManager* system);
void _ForcedSetPosition(DynamicSystemEntity* self, const GPoint& position);

// An item-backed celestial: a dynamic entity drawn as a fixed (rigid) ball.
class CelestialDynamicSystemEntity : public DynamicSystemEntity
{
public:
    CelestialDynamicSystemEntity(DestinyManager* destiny, const RefPtr<InventoryItem>& self)
        : DynamicSystemEntity(destiny, self)
    {
    }

    bool IsStaticEntity() const override { return true; }
    // A RIGID ball, flags 0x06.
    void EncodeDestiny(Buffer& into) const override;
};

// The shared part of the entities of items that only lie in space (nobody flies them):
// their system and services, a typed second reference to their item, a movement engine,
// queues that ignore destiny messages, corporation 1 and alliance 0. The most derived
// constructor places the ball (ForcedSetPosition), once the entity is whole.
template <class Base, class TItem>
class InertItemEntity : public Base
{
public:
    void QueueDestinyUpdate(PyTuple** update) override {}
    void QueueDestinyEvent(PyTuple** event) override {}
    SystemManager* System() const override { return m_system; }
    uint32_t GetCorporationID() const override { return 1; }
    uint32_t GetAllianceID() const override { return 0; }

    // Places the ball without an update; its bubble follows.
    void ForcedSetPosition(const GPoint& position) { _ForcedSetPosition(this, position); }
    // Stops, explodes, credits the killer and is destroyed (_KillItemEntity).
    void Killed(Damage& damage) override { _KillItemEntity(this, damage, m_system); }

protected:
    InertItemEntity(const RefPtr<TItem>& item, SystemManager* system, PyServiceMgr& services)
        : Base(nullptr, RefPtr<InventoryItem>(item.get())), m_system(system), m_services(services), m_item(item)
    {
        this->m_destiny = _NewDestiny(this, system);
    }

    SystemManager* const m_system;
    PyServiceMgr& m_services;
    RefPtr<TItem> m_item;
};

// Reads a hit-point fraction of an item: numerator / denominator, 0 when the denominator
// is missing, zero or negative (never NaN).
double ItemDamageRatio(const InventoryItem& item, uint32_t numeratorAttr, uint32_t denominatorAttr);

#endif
