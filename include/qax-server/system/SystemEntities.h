#ifndef QAX_QAXSERVER_SYSTEM_SYSTEMENTITIES_H
#define QAX_QAXSERVER_SYSTEM_SYSTEMENTITIES_H

#include "qax-server/system/SystemDB.h"
#include "qax-server/system/SystemEntity.h"

class PyObject;

// The fixed furniture of a solar system, built at boot from the map table: never moves,
// visible from everywhere in the system, a fixed damage state, drawn as a rigid ball.
class SimpleSystemEntity : public InanimateSystemEntity
{
public:
    SimpleSystemEntity(SystemManager* system, const DBSystemEntity& data);

    bool IsVisibleSystemWide() const override { return true; }
    uint32_t GetID() const override { return m_data.itemID; }
    GPoint GetPosition() const override { return m_data.position; }
    GPoint GetVelocity() const override { return GPoint(); }
    const char* GetName() const override { return m_data.itemName.c_str(); }
    double GetRadius() const override { return m_data.radius; }
    // "typeID", "ownerID" 1, "itemID".
    PyDict* MakeSlimItem() const override;
    // Shield 0.75, armor 0.95, structure 1.0.
    void GetDamageState(DoDestinyDamageState& into) const override;

    // What the entity needs beyond its row; false keeps it out of the system.
    virtual bool LoadExtras(SystemDB& db) { return true; }

    const DBSystemEntity& data() const { return m_data; }

protected:
    const DBSystemEntity m_data;
};

// Suns, planets and moons.
class SystemPlanetEntity : public SimpleSystemEntity
{
public:
    SystemPlanetEntity(SystemManager* system, const DBSystemEntity& data) : SimpleSystemEntity(system, data) {}

    // RIGID, flags 0x06.
    void EncodeDestiny(Buffer& into) const override;
};

// Any other map object, drawn as a planet.
class SystemSimpleEntity : public SystemPlanetEntity
{
public:
    SystemSimpleEntity(SystemManager* system, const DBSystemEntity& data) : SystemPlanetEntity(system, data) {}
};

// A station of the map table.
class SystemStationEntity : public SimpleSystemEntity
{
public:
    SystemStationEntity(SystemManager* system, const DBSystemEntity& data) : SimpleSystemEntity(system, data) {}

    // RIGID, flags 0x42 and the station miniball.
    void EncodeDestiny(Buffer& into) const override;
    // Owner 1000044.
    PyDict* MakeSlimItem() const override;
};

class SystemStargateEntity : public SystemStationEntity
{
public:
    SystemStargateEntity(SystemManager* system, const DBSystemEntity& data);
    ~SystemStargateEntity() override;

    // Its jumps; false when they cannot be read.
    bool LoadExtras(SystemDB& db) override;
    // The station's, with "jumps" once they are loaded.
    PyDict* MakeSlimItem() const override;

private:
    PyObject* m_jumps;
};

class SystemAsteroidBeltEntity : public SimpleSystemEntity
{
public:
    SystemAsteroidBeltEntity(SystemManager* system, const DBSystemEntity& data) : SimpleSystemEntity(system, data) {}

    // RIGID, flags 0x02.
    void EncodeDestiny(Buffer& into) const override;
};

// An item-backed entrance marker; nothing in the system builds one yet.
class SystemDungeonEntranceEntity : public ItemSystemEntity
{
public:
    SystemDungeonEntranceEntity(SystemManager* system, const RefPtr<InventoryItem>& self)
        : ItemSystemEntity(self), m_system(system)
    {
    }

    void ProcessDestiny() override {}
    bool IsVisibleSystemWide() const override { return true; }
    void QueueDestinyUpdate(PyTuple** update) override {}
    void QueueDestinyEvent(PyTuple** event) override {}
    SystemManager* System() const override { return m_system; }
    // STOP, flags 0x40: mass, the station miniball, the name.
    void EncodeDestiny(Buffer& into) const override;
    // The item's, with the dungeon keys.
    PyDict* MakeSlimItem() const override;

private:
    SystemManager* const m_system;
};

// The entity of a map row, by its group (6-8 planets, 9 belts, 10 stargates, 15
// stations); any other group falls back to a simple entity, with an error line.
SimpleSystemEntity* CreateStaticEntity(SystemManager* system, const DBSystemEntity& data);

#endif
