/*
 * Defines the fixed objects of a solar system and how clients get to see them. CreateStaticEntity
 * picks a class from the row's group; the object then keeps a copy of that row and answers from
 * it, apart from dungeon entrances, which read an inventory item. EncodeDestiny writes the binary
 * ball and MakeSlimItem builds the matching dictionary. LoadExtras must succeed before a stargate
 * is used, since it fetches the jumps that its slim item shows.
 */
#include "qax-server/system/SystemEntities.h"

#include "common/log/LogNew.h"
#include "common/time/Timer.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-common/packets/DestinyEffects.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/system/DestinyBinary.h"

namespace {

// The owner every map station shows.
const int32_t kStationOwner = 1000044;

// The new dictionary belongs to the caller. The values are passed in without a later release, so
// SetItemString takes over the reference it is given.
PyDict* StaticSlim(const DBSystemEntity& data, int32_t ownerID)
{
    PyDict* slim = new PyDict();
    slim->SetItemString("typeID", new PyInt(static_cast<int32_t>(data.typeID)));
    slim->SetItemString("ownerID", new PyInt(ownerID));
    slim->SetItemString("itemID", new PyInt(static_cast<int32_t>(data.itemID)));
    return slim;
}

}  // namespace

SimpleSystemEntity::SimpleSystemEntity(SystemManager* system, const DBSystemEntity& data)
    : InanimateSystemEntity(system), m_data(data)
{
}

PyDict* SimpleSystemEntity::MakeSlimItem() const { return StaticSlim(m_data, 1); }

// These objects have no item to read damage from, so fixed values are reported; only the timestamp
// changes between calls.
void SimpleSystemEntity::GetDamageState(DoDestinyDamageState& into) const
{
    into.shield = 0.75;
    into.tau = 100000.0;
    into.timestamp = GetFileTimeNow();
    into.armor = 0.95;
    into.structure = 1.0;
}

void SystemPlanetEntity::EncodeDestiny(Buffer& into) const { EncodeRigidBall(*this, into, 0x06); }

void SystemStationEntity::EncodeDestiny(Buffer& into) const { EncodeRigidBall(*this, into, 0x42); }

PyDict* SystemStationEntity::MakeSlimItem() const { return StaticSlim(m_data, kStationOwner); }

SystemStargateEntity::SystemStargateEntity(SystemManager* system, const DBSystemEntity& data)
    : SystemStationEntity(system, data), m_jumps(nullptr)
{
}

SystemStargateEntity::~SystemStargateEntity() { PyDecRef(m_jumps); }

bool SystemStargateEntity::LoadExtras(SystemDB& db)
{
    // The base class loads first, and its failure ends the call with the current jumps untouched.
    // After that the old rowset is released before it is replaced, so calling this again does not
    // leak it. A failed query leaves m_jumps null and returns false.
    if (!SystemStationEntity::LoadExtras(db))
        return false;
    PyDecRef(m_jumps);
    m_jumps = db.ListJumps(GetID());
    return m_jumps != nullptr;
}

PyDict* SystemStargateEntity::MakeSlimItem() const
{
    PyDict* slim = SystemStationEntity::MakeSlimItem();
    if (m_jumps != nullptr) {
        // The dictionary takes over one reference, while the entity keeps its own until the
        // destructor. Without this increment, releasing the slim item would also free the rowset
        // that m_jumps still points to.
        PyIncRef(m_jumps);
        slim->SetItemString("jumps", m_jumps);
    }
    return slim;
}

void SystemAsteroidBeltEntity::EncodeDestiny(Buffer& into) const { EncodeRigidBall(*this, into, 0x02); }

void SystemDungeonEntranceEntity::EncodeDestiny(Buffer& into) const
{
    // The ball is filled by hand instead of through EncodeRigidBall because it uses STOP mode and
    // carries mass, alliance and corporation. Without an item it falls back to the origin and
    // corporation 0.
    Destiny::Ball ball;
    ball.entityID = GetID();
    ball.mode = Destiny::STOP;
    ball.radius = static_cast<float>(GetRadius());
    ball.position = m_self ? m_self->position() : GPoint();
    ball.flags = 0x40;
    ball.mass = 10000000000.0;
    ball.allianceID = 0xFFFFFFFFu;
    ball.corporationID = m_self ? m_self->ownerID() : 0;
    ball.miniBalls.push_back(Destiny::kStationMiniBall);
    ball.name = GetName();
    ball.Write(into);
}

PyDict* SystemDungeonEntranceEntity::MakeSlimItem() const
{
    PyDict* slim = ItemSystemEntity::MakeSlimItem();
    slim->SetItemString("dunSkillLevel", new PyInt(0));
    slim->SetItemString("dunSkillTypeID", new PyNone());
    slim->SetItemString("dunObjectID", new PyInt(160449));
    slim->SetItemString("dunWipeNPC", new PyInt(1));
    slim->SetItemString("dunToGateID", new PyInt(160484));
    slim->SetItemString("dunCloaked", new PyInt(0));
    slim->SetItemString("dunScenarioID", new PyInt(23));
    slim->SetItemString("dunSpawnID", new PyInt(4));
    slim->SetItemString("dunAmount", new PyFloat(0.0));
    slim->SetItemString("dunShipClasses", new PyList());
    slim->SetItemString("dunDirection", new PyList());
    slim->SetItemString("dunKeyLock", new PyInt(0));
    slim->SetItemString("dunMusicUrl", new PyString("res:/Sound/Music/Ambient031combat.ogg"));
    return slim;
}

// Chooses by groupID, not typeID; groups 6, 7 and 8 share one class. An unlisted group is logged
// and still gets a simple entity, so an unknown map object does not drop out of the system. The
// caller owns the result.
SimpleSystemEntity* CreateStaticEntity(SystemManager* system, const DBSystemEntity& data)
{
    switch (data.groupID) {
    case 6:
    case 7:
    case 8:
        return new SystemPlanetEntity(system, data);
    case 9:
        return new SystemAsteroidBeltEntity(system, data);
    case 10:
        return new SystemStargateEntity(system, data);
    case 15:
        return new SystemStationEntity(system, data);
    default:
        sLog.Error("Simple sys Entity",
                   "Unrecognized entity type '%u' on '%s' (%u), falling back to simple space item.", data.typeID,
                   data.itemName.c_str(), data.itemID);
        return new SystemSimpleEntity(system, data);
    }
}
