// Booted solar systems from the seed database: the entities of each kind, their balls in
// the stream, damage states and slim items, the set state, and the rows that cannot
// become entities.

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qax-server/core/EntityList.h"
#include "qax-server/core/PyCallable.h"
#include "qax-server/core/PyServiceMgr.h"
#include "BootedSpaceTest.h"
#include "SpaceTestSupport.h"
#include "qax-server/character/Character.h"
#include "qax-server/inventory/DgmTypeAttrMgr.h"
#include "qax-server/inventory/ItemFactory.h"
#include "qax-server/posmgr/Structure.h"
#include "qax-common/packets/DestinyEffects.h"
#include "qax-common/packets/Docking.h"
#include "qax-server/station/Station.h"
#include "support/LogCapture.h"
#include "support/TestDatabase.h"
#include "qax-server/system/Celestial.h"
#include "qax-server/system/Container.h"
#include "common/time/Timer.h"
#include "qax-server/core/DestinyTick.h"
#include "qax-server/system/DestinyManager.h"
#include "qax-server/system/Formations.h"
#include "qax-server/system/SolarSystem.h"
#include "qax-server/system/SystemBubble.h"
#include "qax-server/system/SystemClasses.h"
#include "qax-server/system/SystemEntities.h"
#include "qax-server/system/SystemManager.h"

namespace {

// The tests boot solar systems from the seed database and compare the live entities with values
// written out by hand. Most of them get a SystemManager from Boot, look entities up by item id,
// and check either their properties or the bytes and packets they produce. Ball streams are read
// back by ParseBall, which carries its own field offsets, so a change in the layout must be made
// there as well. TestShip and RecordingEntity are local objects that a system holds by plain
// pointer, so a test that adds one removes it again before it goes out of scope.
const uint32_t kStation = 60004420;
const uint32_t kContainer = 140000100;
const uint32_t kOre = 140000101;  // inside the container
const uint32_t kWreck = 140000102;
const uint32_t kCache = 140000103;
const uint32_t kBeacon = 140000104;
const uint32_t kTower = 140000105;
const uint32_t kRing = 140000106;
const uint32_t kHulk = 140000107;

// A plain moving entity over an item: the default STOP ball, with a recording queue.
class TestShip : public DynamicSystemEntity
{
public:
    // The ship borrows an existing item, so its id, name and position are those of the item. In
    // this file that item is the ore, which is why the ship shows up under kOre.
    TestShip(const RefPtr<InventoryItem>& item, SystemManager* system, bool withDestiny)
        : DynamicSystemEntity(nullptr, item), m_system(system)
    {
        // Tests that place the ship or add it to a system pass true. The ball test passes false
        // and gets the default STOP ball, written without a manager.
        if (withDestiny)
            m_destiny = new DestinyManager(this, system);
    }
    ~TestShip() override
    {
        // Each recorded tuple belongs to this object once QueueDestinyUpdate has taken it, so a
        // test that hands one on must first take it out of the list.
        for (PyTuple* t : updates)
            PyDecRef(t);
    }
    void QueueDestinyUpdate(PyTuple** update) override
    {
        // Ownership moves here: the pointer is stored and the caller's is set to null, so the
        // caller can no longer release or reuse the tuple.
        updates.push_back(*update);
        *update = nullptr;
    }
    // Events are not recorded, and unlike an update the tuple is left with the caller.
    void QueueDestinyEvent(PyTuple** event) override {}
    SystemManager* System() const override { return m_system; }
    // This id and the alliance below are distinctive values that the ball test looks for in the
    // mass block of the stream.
    uint32_t GetCorporationID() const override { return 1000044; }
    uint32_t GetAllianceID() const override { return 99000001; }

    SystemManager* m_system;
    std::vector<PyTuple*> updates;
};

// Adds the structure classes to the booted fixture, because the seed holds a tower that must
// become a StructureEntity.
class SpaceTest : public BootedSpaceTest
{
protected:
    void SetUp() override
    {
        BootedSpaceTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so it has to be
        // asked for here before anything relies on the services.
        if (HasFatalFailure())
            return;
        RegisterStructureClasses(SpaceClasses());
    }

    // Builds the map that a test compares with its expected kinds. An id without an entity is
    // reported and left out, so the comparison fails as well but nothing reads through a null
    // pointer.
    static std::map<uint32_t, EntityKind> Kinds(const SystemManager& system, const std::set<uint32_t>& ids)
    {
        std::map<uint32_t, EntityKind> kinds;
        for (uint32_t id : ids) {
            const SystemEntity* e = system.GetEntityByID(id);
            EXPECT_NE(nullptr, e) << id;
            if (e != nullptr)
                kinds[id] = e->GetEntityKind();
        }
        return kinds;
    }
};

TEST_F(SpaceTest, BootsEverySeedSystemWithItsEntities)
{
    const struct {
        uint32_t system;
        std::map<uint32_t, EntityKind> kinds;
    } cases[] = {
        {kAldermoor,
         {{40088001, EntityKind::Celestial}, {40088002, EntityKind::Celestial}, {40088003, EntityKind::Celestial},
          {40088004, EntityKind::Celestial}, {40088005, EntityKind::Celestial}, {50001001, EntityKind::Celestial},
          {kStation, EntityKind::Station}, {kContainer, EntityKind::Container}, {kWreck, EntityKind::Container},
          {kCache, EntityKind::Container}, {kBeacon, EntityKind::Deployable}, {kTower, EntityKind::Structure},
          {kRing, EntityKind::Celestial}, {kHulk, EntityKind::Celestial}}},
        {kBrask,
         {{40088010, EntityKind::Celestial}, {40088011, EntityKind::Celestial}, {40088012, EntityKind::Celestial},
          {50001002, EntityKind::Celestial}, {50001003, EntityKind::Celestial}, {60004421, EntityKind::Station}}},
        {kCindral,
         {{40088020, EntityKind::Celestial}, {40088021, EntityKind::Celestial}, {40088022, EntityKind::Celestial},
          {50001004, EntityKind::Celestial}, {60004422, EntityKind::Station}}},
    };
    // Kinds looks only at the ids it is given and would not notice an extra entity, so the total
    // is compared too. For Aldermoor that is 14, which also shows that the ore inside the
    // container did not become an entity of its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        SystemManager* system = Boot(c.system);
        std::set<uint32_t> ids;
        for (const auto& k : c.kinds)
            ids.insert(k.first);
        EXPECT_EQ(c.kinds.size(), system->GetEntityCount());
        EXPECT_EQ(c.kinds, Kinds(*system, ids));
        EXPECT_EQ(c.system, system->GetSolarSystem()->itemID());
    }
    // The systems are kept in boot order, so index 0 is Aldermoor, the first of the cases.
    SystemManager& aldermoor = *systems[0];
    EXPECT_EQ("Aldermoor", aldermoor.GetSystemName());
    EXPECT_EQ("B", aldermoor.GetSystemSecurity());
    EXPECT_DOUBLE_EQ(4.487936121e11, aldermoor.GetWarpSpeed());

    // The classes behind the kinds.
    EXPECT_NE(nullptr, dynamic_cast<SystemPlanetEntity*>(aldermoor.GetEntityByID(40088001)));
    EXPECT_NE(nullptr, dynamic_cast<SystemAsteroidBeltEntity*>(aldermoor.GetEntityByID(40088004)));
    EXPECT_NE(nullptr, dynamic_cast<SystemStargateEntity*>(aldermoor.GetEntityByID(50001001)));
    EXPECT_NE(nullptr, dynamic_cast<StationEntity*>(aldermoor.GetEntityByID(kStation)));
    EXPECT_NE(nullptr, dynamic_cast<CelestialEntity*>(aldermoor.GetEntityByID(kHulk)));
    EXPECT_NE(nullptr, dynamic_cast<StructureEntity*>(aldermoor.GetEntityByID(kTower)));

    // Static furniture and stations are visible system-wide; only item entities that are
    // not static receive bubblecasts.
    const struct {
        uint32_t id;
        bool isStatic, visible;
    } flags[] = {{40088002, true, true}, {kStation, true, true}, {kRing, true, false},
                 {kContainer, false, false}, {kBeacon, false, false}, {kTower, false, false}};
    // The ring separates the two flags: it is static yet not visible system-wide, so the set state
    // of a distant bubble leaves it out. Visible system-wide or not, each of these entities still
    // has a bubble.
    for (const auto& f : flags) {
        SCOPED_TRACE(f.id);
        const SystemEntity* e = aldermoor.GetEntityByID(f.id);
        EXPECT_EQ(f.isStatic, e->IsStaticEntity());
        EXPECT_EQ(f.visible, e->IsVisibleSystemWide());
        EXPECT_NE(nullptr, e->Bubble());
    }
}

TEST_F(SpaceTest, ItemsInSpaceKeepTheirDataAndFollowTheSolarSystem)
{
    SystemManager* system = Boot(kAldermoor);
    const RefPtr<SolarSystem>& sol = system->GetSolarSystem();
    EXPECT_EQ(3802u, sol->sunType().id());
    EXPECT_EQ(500001u, sol->factionID());
    EXPECT_EQ("B", sol->securityClass());
    // The solar system is itself an inventory, and the items lying in space are its contents.
    for (uint32_t id : {kContainer, kWreck, kCache, kBeacon, kTower, kRing, kHulk})
        EXPECT_TRUE(sol->GetByID(id)) << id;

    // The container's contents came with it.
    RefPtr<CargoContainer> container = factory->GetCargoContainer(kContainer);
    ASSERT_TRUE(container);
    EXPECT_TRUE(container->GetByID(kOre));
    // Capacity is asked for by flag. A flag for which the container has no hold gives 0 rather
    // than an error, and the same goes for flag 4 of the tower below.
    EXPECT_DOUBLE_EQ(27500.0, container->GetCapacity(5));
    EXPECT_DOUBLE_EQ(0.0, container->GetCapacity(4));
    // A celestial of category 2 takes its type's radius; one of category 11 keeps its own.
    EXPECT_DOUBLE_EQ(9000.0, system->GetEntityByID(kRing)->GetRadius());
    EXPECT_DOUBLE_EQ(500.0, system->GetEntityByID(kHulk)->GetRadius());
    // The structure's holds by flag.
    RefPtr<Structure> tower = factory->GetStructure(kTower);
    ASSERT_TRUE(tower);
    EXPECT_DOUBLE_EQ(140000.0, tower->GetCapacity(5));
    EXPECT_DOUBLE_EQ(140000.0, tower->GetCapacity(0));
    EXPECT_DOUBLE_EQ(40000.0, tower->GetCapacity(122));
    EXPECT_DOUBLE_EQ(10000.0, tower->GetCapacity(143));
    EXPECT_DOUBLE_EQ(0.0, tower->GetCapacity(4));
    // The station keeps its type's data.
    RefPtr<Station> station = factory->GetStation(kStation);
    ASSERT_TRUE(station);
    EXPECT_EQ(GPoint(0, 0, 3000), station->stationType().dockEntry());
    EXPECT_EQ(0u, station->stationType().hangarGraphicID());
    EXPECT_EQ(26u, station->operationID());

    // Registering and unregistering an entity leaves the inventory as it was.
    RefPtr<InventoryItem> ore = factory->GetItem(kOre);
    // The ore lies in the container, so the solar system's own inventory does not list it at
    // first. It is listed only while the ship built on it is registered: AddEntity puts it in and
    // RemoveEntity takes it out.
    TestShip ship(ore, system, true);
    EXPECT_FALSE(sol->GetByID(kOre));
    system->AddEntity(&ship);
    EXPECT_TRUE(sol->GetByID(kOre));
    EXPECT_EQ(&ship, system->GetEntityByID(kOre));
    system->RemoveEntity(&ship);
    EXPECT_FALSE(sol->GetByID(kOre));
    EXPECT_EQ(nullptr, system->GetEntityByID(kOre));
    // Removal must clear the bubble as well, since the ship is a local object and a bubble that
    // kept it would be left with a dangling pointer.
    EXPECT_EQ(nullptr, ship.Bubble());
}

TEST_F(SpaceTest, ItemClassesRefuseItemsOfOtherKinds)
{
    LogCapture log;
    // A wrong class is refused with an empty reference and a log line, not with an exception, so
    // callers have to test the result.
    EXPECT_FALSE(factory->GetCargoContainer(kOre));
    EXPECT_TRUE(log.Contains("Trying to load category=Material, group=Refined Metal as CargoContainer."));
    EXPECT_FALSE(factory->GetStructure(kBeacon));
    EXPECT_TRUE(log.Contains("Trying to load Deployable as Structure."));
    EXPECT_FALSE(factory->GetCelestialObject(140000003));  // a module
    EXPECT_TRUE(log.Contains("Trying to load Module as Celestial."));

    // Spawns make rows only for their own kinds.
    const std::string count = "SELECT COUNT(*) FROM entity";
    std::string before, after;
    // The row count is taken before and after, because an empty result alone would not show that a
    // refused spawn had left a row behind.
    ASSERT_TRUE(TestDatabase::QueryValue(count, before));
    ItemData hulk(16000, 1, kAldermoor, 0, "Hulk");  // category 11: loads, but never spawns
    EXPECT_FALSE(CelestialObject::Spawn(*factory, hulk));
    ItemData module(2046, 1, kAldermoor, 0, "Not a station");
    // Here the refusal is an item id of 0 rather than an empty reference.
    EXPECT_EQ(0u, Station::_Spawn(*factory, module));
    ASSERT_TRUE(TestDatabase::QueryValue(count, after));
    EXPECT_EQ(before, after);
}

TEST_F(SpaceTest, DamageStatesAndSlimItemsOfEachKind)
{
    SystemManager* system = Boot(kAldermoor);
    // The boot gives stations full shields of 20000000 and no damage.
    RefPtr<InventoryItem> stationItem = factory->GetItem(kStation);
    EXPECT_DOUBLE_EQ(20000000.0, stationItem->GetAttribute(263).get_float());
    EXPECT_DOUBLE_EQ(20000000.0, stationItem->GetAttribute(264).get_float());
    EXPECT_EQ(1, stationItem->GetAttribute(2).get_int());

    const struct {
        uint32_t id;
        double shield, armor, structure;
    } cases[] = {
        {40088002, 0.75, 0.95, 1.0},  // static furniture: fixed
        {50001001, 0.75, 0.95, 1.0},
        {kStation, 1.0, 1.0, 1.0},    // no armor or hull points: undamaged, not NaN
        {kWreck, 0.0, 0.0, 0.75},     // containers show empty shield and armor bars
        {kCache, 0.0, 0.0, 1.0},
        {kBeacon, 1.0, 1.0, 1.0},
        {kTower, 0.5, 0.8, 1.0},
        {kRing, 0.0, 1.0, 1.0},       // no hit points at all
    };
    // A ratio of zero to zero would be NaN, which equals nothing, so these comparisons also catch
    // a division without a guard. Having no points does not mean the same for each bar: the ring
    // reads 0 for the shield but 1 for armor and structure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        DoDestinyDamageState state;
        system->GetEntityByID(c.id)->GetDamageState(state);
        EXPECT_DOUBLE_EQ(c.shield, state.shield);
        EXPECT_DOUBLE_EQ(100000.0, state.tau);
        EXPECT_DOUBLE_EQ(c.armor, state.armor);
        EXPECT_DOUBLE_EQ(c.structure, state.structure);
        // The time is not a fixed value, so it is only required to be positive.
        EXPECT_GT(state.timestamp, 0);
    }

    // Reduces a slim item to its integer entries and whether it has jumps. Since whole maps are
    // compared, an extra integer fails the test just as a missing one does, and a value sent as
    // another type drops out and fails too.
    auto slim = [&](uint32_t id) {
        PyDict* dict = system->GetEntityByID(id)->MakeSlimItem();
        std::map<std::string, int32_t> out;
        for (const auto& e : *dict)
            if (e.second->IsInt())
                out[e.first->AsString()->content()] = e.second->AsInt()->value();
        // Both results are drawn from the dictionary before the reference is released; the map
        // holds copies and stays valid afterwards.
        const bool hasJumps = dict->GetItemString("jumps") != nullptr;
        PyDecRef(dict);
        return std::make_pair(out, hasJumps);
    };
    const std::map<std::string, int32_t> planet{{"itemID", 40088002}, {"typeID", 11}, {"ownerID", 1}};
    EXPECT_EQ(std::make_pair(planet, false), slim(40088002));
    const std::map<std::string, int32_t> gate{{"itemID", 50001001}, {"typeID", 16}, {"ownerID", 1000044}};
    // The jumps of a gate are not an integer, so they appear only in the second half of the pair.
    EXPECT_EQ(std::make_pair(gate, true), slim(50001001));
    const std::map<std::string, int32_t> station{{"itemID", kStation}, {"typeID", 1529}, {"ownerID", 1000044}};
    EXPECT_EQ(std::make_pair(station, false), slim(kStation));
    const std::map<std::string, int32_t> beacon{{"itemID", kBeacon}, {"typeID", 12300}, {"ownerID", 140000001}};
    EXPECT_EQ(std::make_pair(beacon, false), slim(kBeacon));
}

// The ball of one entity as the layout reads it, independently of the writer.
struct ParsedBall {
    uint64_t id = 0;
    uint8_t mode = 0, flags = 0, formation = 0;
    float radius = 0;
    GPoint position;
    // These tell whether the sectors below were present in the stream; when one is false, its
    // sector is just zeros.
    bool hasMass = false, hasMovement = false;
    Destiny::MassSector mass{};
    Destiny::MovementSector movement{};
    std::vector<Destiny::MiniBall> miniBalls;
    std::u16string name;
    // The number of bytes the parser used. It must equal the length of the stream, or the ball has
    // bytes that the layout does not account for.
    uint32_t size = 0;
};

// A packed field by value (gtest binds references, which packed fields cannot take).
template <class T>
T Copy(T value)
{
    return value;
}

// Walks one whole ball that starts at byte 0, without the packet header. The head is fixed at 38
// bytes: id 8, mode 1, radius 4, position 24, flags 1. What follows depends on mode and flags, so
// the offset is carried along in at.
ParsedBall ParseBall(const Buffer& stream)
{
    ParsedBall b;
    const uint8_t* p = stream.data();
    uint32_t at = 0;
    // The fields are packed and mostly unaligned, the radius at 9 and the position at 13 for
    // instance, so they are copied out instead of being read through a cast pointer.
    std::memcpy(&b.id, p, 8);
    b.mode = p[8];
    std::memcpy(&b.radius, p + 9, 4);
    std::memcpy(&b.position.x, p + 13, 8);
    std::memcpy(&b.position.y, p + 21, 8);
    std::memcpy(&b.position.z, p + 29, 8);
    b.flags = p[37];
    at = 38;
    // The mass sector depends on the mode, not on a flag: each ball that is not RIGID has its 25
    // bytes.
    if (b.mode != Destiny::RIGID) {
        b.hasMass = true;
        std::memcpy(&b.mass, p + at, 25);
        at += 25;
    }
    // The movement sector hangs on the lowest flag bit. The moving ship's 0x0D has it and gets 36
    // more bytes; the dungeon entrance's 0x40 does not, although it is a STOP ball too.
    if (b.flags & 1) {
        b.hasMovement = true;
        std::memcpy(&b.movement, p + at, 36);
        at += 36;
    }
    // The formation is the first byte of the mode block, so it is read without moving on, and the
    // next line steps over the whole block including it. For RIGID and STOP the block is that
    // single byte.
    b.formation = p[at];
    at += Destiny::ModeBlockSize(b.mode);
    // Mini balls are read for exactly these two flag values, not for each value with bit 0x40 set.
    // A 16-bit count comes first, then 28 bytes for each one.
    if (b.flags == 0x40 || b.flags == 0x42) {
        uint16_t count;
        std::memcpy(&count, p + at, 2);
        at += 2;
        for (uint16_t i = 0; i < count; ++i, at += 28) {
            Destiny::MiniBall m;
            std::memcpy(&m, p + at, 28);
            b.miniBalls.push_back(m);
        }
    }
    // The length byte counts UTF-16 units, not bytes, so a name of 4 units takes 1 + 8 bytes.
    const uint8_t units = p[at++];
    for (uint8_t i = 0; i < units; ++i, at += 2) {
        char16_t u;
        std::memcpy(&u, p + at, 2);
        b.name.push_back(u);
    }
    b.size = at;
    return b;
}

TEST_F(SpaceTest, BallStreamBytesOfEachEntityKind)
{
    SystemManager* system = Boot(kAldermoor);
    // Neither this ship nor the entrance is added to the system: encoding a ball needs only the
    // entity. The entrance borrows the ring's item, so it shares the ring's id, name, position and
    // radius of 9000 but is written as a STOP ball.
    TestShip plain(factory->GetItem(kOre), system, false);
    SystemDungeonEntranceEntity entrance(system, factory->GetItem(kRing));

    // The sums are head, mode block and name length, 40 bytes in all, and the same with a 2-byte
    // count and one 28-byte mini ball, 70 bytes.
    const size_t rigid = 38 + 1 + 1, withMiniBall = 38 + 1 + 2 + 28 + 1;
    const struct {
        const SystemEntity* entity;
        uint8_t mode, flags;
        size_t fixedSize;  // without the name's units
        bool mass, movement;
        size_t miniBalls;
        float radius;
    } cases[] = {
        {system->GetEntityByID(40088001), Destiny::RIGID, 0x06, rigid, false, false, 0, 450000000},  // sun
        {system->GetEntityByID(40088002), Destiny::RIGID, 0x06, rigid, false, false, 0, 6000000},    // planet
        {system->GetEntityByID(40088004), Destiny::RIGID, 0x02, rigid, false, false, 0, 1},          // belt
        {system->GetEntityByID(50001001), Destiny::RIGID, 0x42, withMiniBall, false, false, 1, 2500},  // stargate
        {system->GetEntityByID(kStation), Destiny::RIGID, 0x42, withMiniBall, false, false, 1, 15000},  // station
        {system->GetEntityByID(kContainer), Destiny::RIGID, 0x02, rigid, false, false, 0, 300},
        {system->GetEntityByID(kCache), Destiny::RIGID, 0x02, rigid, false, false, 0, 200},
        {system->GetEntityByID(kBeacon), Destiny::RIGID, 0x02, rigid, false, false, 0, 100},     // deployable
        {system->GetEntityByID(kTower), Destiny::RIGID, 0x02, rigid, false, false, 0, 5000},     // structure
        {system->GetEntityByID(kRing), Destiny::RIGID, 0x06, rigid, false, false, 0, 9000},      // celestial
        {&plain, Destiny::STOP, 0x0D, 38 + 25 + 36 + 1 + 1, true, true, 0, 0},                   // moving default
        {&entrance, Destiny::STOP, 0x40, 38 + 25 + 1 + 2 + 28 + 1, true, false, 1, 9000},
    };
    for (const auto& c : cases) {
        ASSERT_NE(nullptr, c.entity);
        SCOPED_TRACE(c.entity->GetID());
        Buffer stream;
        c.entity->EncodeDestiny(stream);
        const ParsedBall b = ParseBall(stream);
        // The first check shows that the parser stopped exactly at the end. The second ties that
        // length to the table, so parser and writer cannot agree on a wrong size unnoticed.
        EXPECT_EQ(stream.size(), b.size);
        EXPECT_EQ(c.fixedSize + 2 * b.name.size(), stream.size());
        EXPECT_EQ(c.entity->GetID(), b.id);
        EXPECT_EQ(c.mode, b.mode);
        EXPECT_EQ(c.flags, b.flags);
        EXPECT_EQ(c.radius, b.radius);
        EXPECT_EQ(c.entity->GetPosition(), b.position);
        EXPECT_EQ(c.mass, b.hasMass);
        EXPECT_EQ(c.movement, b.hasMovement);
        EXPECT_EQ(0xFF, b.formation);
        ASSERT_EQ(c.miniBalls, b.miniBalls.size());
        // The stargate, the station and the dungeon entrance all carry the same mini ball.
        for (const Destiny::MiniBall& m : b.miniBalls) {
            EXPECT_EQ(-7701.181, Copy(m.x));
            EXPECT_EQ(8060.06, Copy(m.y));
            EXPECT_EQ(27878.9, Copy(m.z));
            EXPECT_EQ(1639.240966796875f, Copy(m.radius));
        }
        const std::string name = c.entity->GetName();
        EXPECT_EQ(std::u16string(name.begin(), name.end()), b.name);  // the seed's names are ASCII
    }

    // The mass and movement blocks of the two STOP writers.
    Buffer stream;
    plain.EncodeDestiny(stream);
    ParsedBall b = ParseBall(stream);
    EXPECT_EQ(0.0, Copy(b.mass.mass));  // the ore has no mass attribute
    EXPECT_EQ(99000001u, Copy(b.mass.allianceID));
    EXPECT_EQ(1000044u, Copy(b.mass.corporationID));
    EXPECT_EQ(-1.0f, Copy(b.mass.harmonic));
    EXPECT_EQ(0.0, Copy(b.movement.velX));
    EXPECT_EQ(0.0f, Copy(b.movement.speedFraction));
    // ParseBall reads from byte 0, so the first ball has to be gone before the second one is
    // written.
    stream.clear();
    entrance.EncodeDestiny(stream);
    b = ParseBall(stream);
    EXPECT_EQ(10000000000.0, Copy(b.mass.mass));
    EXPECT_EQ(0xFFFFFFFFu, Copy(b.mass.allianceID));
    EXPECT_EQ(1u, Copy(b.mass.corporationID));
}

// WriteName turns UTF-8 into a length byte and UTF-16 units. The name with the umlaut and the
// emoji is 11 bytes of UTF-8 but 8 units, because the emoji needs a surrogate pair, and so takes
// 17 bytes in the stream. A byte that is not UTF-8 becomes the replacement character.
TEST(BallStreamNames, EmptyLongAndInvalidNames)
{
    const struct {
        std::string utf8;
        std::u16string expected;
    } cases[] = {
        {"", u""},
        {"Aldermoor", u"Aldermoor"},
        {"Br\xC3\xA4sk \xF0\x9F\x9A\x80", u"Br\u00E4sk \U0001F680"},
        {std::string(300, 'x'), std::u16string(255, u'x')},
        // A pair that would be cut in half goes whole.
        {std::string(254, 'x') + "\xF0\x9F\x9A\x80", std::u16string(254, u'x')},
        {"bad\xFF", u"bad\uFFFD"},
    };
    // The length byte can count no further than 255, which is where the 300-letter name is cut. In
    // the next case 254 letters and a pair would make 256 units, so the result stops at 254.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8.size());
        Buffer out;
        Destiny::WriteName(out, c.utf8);
        // This has to be fatal, as the copy below reads as many units as are expected.
        ASSERT_EQ(1 + 2 * c.expected.size(), out.size());
        EXPECT_EQ(c.expected.size(), out[0]);
        std::u16string units(c.expected.size(), u'\0');
        std::memcpy(&units[0], out.data() + 1, 2 * units.size());
        EXPECT_EQ(c.expected, units);
    }
}

TEST(BallStreamDecoder, TracesBallsAndStopsAtBadOrShortOnes)
{
    LogCapture log;
    // The switch is global to the process, so it is turned off again at the end of the test.
    LogTypeEnable(DESTINY__TRACE);
    Buffer stream;
    Destiny::WriteHeader(stream, 40123);
    Destiny::Ball ball;
    ball.entityID = 7;
    ball.mode = Destiny::RIGID;
    ball.flags = 0x42;
    ball.miniBalls.push_back(Destiny::kStationMiniBall);
    ball.name = "Gate";
    ball.Write(stream);
    DumpDestinyBinary(DESTINY__TRACE, stream.data(), stream.size());
    // The 83 bytes are a 5-byte header and a ball of 78: 38 for the head, 1 for the mode block, 2
    // + 28 for the mini ball, and 1 + 8 for the name. The subtype 66 in the next line is the flags
    // byte 0x42 in decimal.
    EXPECT_TRUE(log.Contains("AddBall: packet_type=0, sequence=40123 (len 83)"));
    EXPECT_TRUE(log.Contains("AddBall: entity=7, mode=RIGID (11), subtype=66"));
    EXPECT_TRUE(log.Contains("MiniBall Count: 1"));
    EXPECT_TRUE(log.Contains("     Gate"));

    // Cut short: the error line, and the walk takes what was given.
    EXPECT_EQ(40u, DumpDestinyBall(DESTINY__TRACE, stream.data() + 5, 40));
    EXPECT_TRUE(log.Contains("ERROR: Consumed more bytes than given: had 40, used"));
    // A mode above 12 stops the walk.
    Buffer bad(stream);
    // The mode byte comes after the 5-byte header and the 8-byte entity id.
    bad[5 + 8] = 13;
    // Zero tells the caller to give up, since the length of a ball depends on its mode and the
    // next one cannot be found.
    EXPECT_EQ(0u, DumpDestinyBall(DESTINY__TRACE, bad.data() + 5, bad.size() - 5));
    EXPECT_TRUE(log.Contains("Error: Invalid ball mode 13 for ball 7"));
    LogTypeDisable(DESTINY__TRACE);
}

TEST_F(SpaceTest, SetStateHoldsTheSystemWideEntitiesAndTheBubble)
{
    SystemManager* system = Boot(kAldermoor);
    // A ship next to the station.
    TestShip ship(factory->GetItem(kOre), system, true);
    // The position is set before the ship is added, so that it enters the bubble around the
    // station, where the seed's container, wreck and tower are.
    ship.Destiny()->SetPosition(GPoint(120010000000.0, 20000, 30005000000.0), false);
    system->AddEntity(&ship);
    ship.updates.clear();

    ship.Destiny()->SendSetState(ship.Bubble());
    ASSERT_EQ(1u, ship.updates.size());
    PyTuple* update = ship.updates[0];
    // The tuple is about to be handed to Decode by address, so it leaves the list first and the
    // ship's destructor will not release it as well.
    ship.updates.clear();
    DoDestiny_SetState state;
    ASSERT_TRUE(state.Decode(&update));

    // The static furniture and the station wherever the ship is, then the bubble's members.
    const std::vector<uint32_t> expected{40088001, 40088002, 40088003, 40088004, 40088005, 50001001,
                                         kStation, kContainer, kOre,    kWreck,   kCache,   kBeacon, kTower};
    uint32_t stamp = 0;
    EXPECT_EQ(expected, BallIDs(state.destiny_state->content(), &stamp));
    // The stamp is sent twice, in the header of the ball stream and as a field of the packet, and
    // both must be the current tick.
    EXPECT_EQ(DestinyTick::GetStamp(), stamp);
    EXPECT_EQ(static_cast<int32_t>(DestinyTick::GetStamp()), state.stamp);
    EXPECT_EQ(static_cast<int32_t>(kOre), state.ego);
    std::vector<uint32_t> damaged;
    for (const auto& d : state.damageState)
        damaged.push_back(static_cast<uint32_t>(d.first));
    EXPECT_EQ(expected, damaged);
    // Fatal, because the next line reads the first slim item.
    ASSERT_EQ(expected.size(), state.slims->size());
    EXPECT_EQ("foo.SlimItem", state.slims->GetItem(0)->AsObject()->GetType()->content());
    EXPECT_TRUE(state.aggressors.empty());
    EXPECT_TRUE(state.droneState->IsObject());
    ASSERT_TRUE(state.solItem->IsObject());
    EXPECT_EQ("util.Row", state.solItem->AsObject()->GetType()->content());
    EXPECT_EQ(0u, state.effectStates->size());
    // The system holds a plain pointer to the ship, which is destroyed when the test returns.
    system->RemoveEntity(&ship);
}

TEST_F(SpaceTest, RowsThatCannotBecomeEntitiesDoNotStopTheBoot)
{
    // Each row fails in its own way: a type that does not exist, a map object of a type without a
    // class, loose material, a ship owned by a player, a ship that is not, and a tower. All are in
    // 30001408, the system booted below as kBrask.
    ASSERT_TRUE(TestDatabase::Exec(
        "INSERT INTO mapDenormalize (itemID, typeID, groupID, solarSystemID, x, y, z, radius, itemName) VALUES"
        " (40088090, 99999, 7, 30001408, 0, 0, 0, 1, 'No Such Type'),"
        " (40088091, 23, 12, 30001408, 1e9, 0, 0, 300, 'Odd Container');"
        "INSERT INTO entity (itemID, itemName, typeID, ownerID, locationID, flag, singleton, quantity) VALUES"
        " (150000001, 'Loose Ore', 34, 1, 30001408, 0, 0, 10),"
        " (150000002, 'Player Ship', 601, 140000001, 30001408, 0, 1, 1),"
        " (150000003, 'Abandoned Ship', 601, 1, 30001408, 0, 1, 1),"
        " (150000004, 'Odd Tower', 12400, 1, 30001408, 0, 1, 1);"));
    // A tower that was first loaded as a plain item cannot become a structure.
    ASSERT_TRUE(factory->GetItem(150000004));

    LogCapture log;
    SystemManager* system = Boot(kBrask);
    // The seed's 6 entities and the odd container, the one bad row that still becomes an entity,
    // as a simple one.
    EXPECT_EQ(7u, system->GetEntityCount());
    EXPECT_EQ(nullptr, system->GetEntityByID(40088090));
    EXPECT_NE(nullptr, dynamic_cast<SystemSimpleEntity*>(system->GetEntityByID(40088091)));
    EXPECT_TRUE(log.Contains("Unrecognized entity type '23' on 'Odd Container' (40088091), falling back to simple"
                             " space item."));
    EXPECT_TRUE(log.Contains("Unhandled dynamic entity category 4 for item 150000001 of type 34"));
    EXPECT_TRUE(log.Contains("We do not want to create ShipEntity objects for ANY ships owned by players"));
    EXPECT_TRUE(log.Contains("Failed to create entity for item 150000003 (type 601)"));
    EXPECT_TRUE(log.Contains("Failed to create entity for item 150000004 (type 12400)"));
    for (uint32_t id : {150000001u, 150000002u, 150000003u, 150000004u})
        EXPECT_EQ(nullptr, system->GetEntityByID(id)) << id;

    // The factory throws for the tower; only the boot swallows it.
    DBSystemDynamicEntity row;
    // The row is filled in by hand to call the factory directly, since the boot would hide the
    // exception.
    row.itemID = 150000004;
    row.itemName = "Odd Tower";
    row.typeID = 12400;
    row.groupID = 365;
    row.categoryID = 23;
    EXPECT_THROW(system->BuildDynamicEntity(nullptr, row), PyException);

    // The rows are taken out again so that a later boot from the same database does not meet them.
    ASSERT_TRUE(TestDatabase::Exec("DELETE FROM mapDenormalize WHERE itemID IN (40088090, 40088091);"
                                   "DELETE FROM entity WHERE itemID BETWEEN 150000001 AND 150000004;"));
}

TEST_F(SpaceTest, ASystemWhoseItemDoesNotLoadDoesNotBoot)
{
    LogCapture log;
    // One id has no solar system behind it, the other belongs to a planet. Both managers are made
    // directly and destroyed unbooted, so the destructor has to cope with a system that never came
    // up.
    for (uint32_t id : {30009999u, 40088002u}) {
        SystemManager system(id, *services);
        EXPECT_FALSE(system.BootSystem()) << id;
    }
    EXPECT_TRUE(log.Contains("Trying to load Temperate World 40088002 as Solar system."));
}

TEST_F(SpaceTest, PassesStepEachEntityOnceWhenEntitiesComeAndGo)
{
    SystemManager* system = Boot(kCindral);
    const size_t booted = system->GetEntityCount();
    // The handlers below capture nothing, so they reach the system and the victim through statics,
    // which are set anew on each run.
    static SystemManager* sSystem;
    static RecordingEntity* sVictim;
    sSystem = system;
    // The ids rise in the order of adding, so the killer is stepped before the victim and can
    // remove it while the pass is still under way.
    RecordingEntity killer(150000010, GPoint(0, 0, 0));
    RecordingEntity victim(150000020, GPoint(0, 0, 10));
    RecordingEntity quitter(150000030, GPoint(0, 0, 20));
    sVictim = &victim;
    killer.onProcess = [](RecordingEntity* self) {
        if (sVictim != nullptr) {
            sSystem->RemoveEntity(sVictim);
            // Cleared so that a further step of the killer does not remove the victim a second
            // time.
            sVictim = nullptr;
        }
    };
    quitter.onProcess = [](RecordingEntity* self) { sSystem->RemoveEntity(self); };
    system->AddEntity(&killer);
    system->AddEntity(&victim);
    system->AddEntity(&quitter);

    // The pass must survive changes to the list it walks: an entity removed before its turn is not
    // stepped, and one that removes itself has had its single step. Three were added and two have
    // left, hence booted + 1.
    EXPECT_TRUE(system->Process());
    EXPECT_EQ(1, killer.steps);
    EXPECT_EQ(0, victim.steps);
    EXPECT_EQ(1, quitter.steps);
    EXPECT_EQ(booted + 1, system->GetEntityCount());
    system->ProcessDestiny();
    EXPECT_EQ(1, killer.destinySteps);

    // An entity that is not registered is still taken out of its bubble.
    LogCapture log;
    // The victim left during the pass, so this second removal finds no entry and only logs that.
    system->RemoveEntity(&victim);
    EXPECT_TRUE(log.Contains("Entity 150000020 not found is system 30001409 to be deleted."));
    // The killer is still registered and would otherwise outlive its own storage in the system's
    // list.
    system->RemoveEntity(&killer);
}

TEST_F(SpaceTest, ASystemBootsOnceWhenFirstAskedForAndRunsInTheEntityListsPasses)
{
    LogCapture log;
    // The entity list does not boot systems by itself but through the function installed here.
    entities.UseSystemBooter(&BootSolarSystem);
    SystemManager* system = GetBootedSystem(entities, kCindral);
    ASSERT_NE(nullptr, system);
    EXPECT_EQ(kCindral, system->GetID());
    EXPECT_EQ(system, GetBootedSystem(entities, kCindral));
    EXPECT_EQ(1u, log.Count("Booting system 30001409"));
    // One that does not boot is not kept; the next request tries again.
    EXPECT_EQ(nullptr, entities.FindOrBootSystem(30009999));
    EXPECT_EQ(nullptr, entities.FindOrBootSystem(30009999));
    EXPECT_EQ(2u, log.Count("Booting system 30009999"));
    EXPECT_EQ(1u, entities.GetSystemCount());

    RecordingEntity mover(150000040, GPoint(0, 0, 0));
    system->AddEntity(&mover);
    // The clock has not moved, so no tick is due: the mover gets its ordinary step but no destiny
    // step.
    entities.Process();  // the pass alone
    EXPECT_EQ(0, mover.destinySteps);
    const uint32_t stamp = DestinyTick::GetStamp();
    // Just over a second passes, which makes exactly one tick due. The mover then has 2 ordinary
    // steps, one from each pass, but only 1 destiny step, and the stamp has risen by 1.
    SetMSClockForTesting(GetMSClock() + 1001);
    entities.Process();  // a due tick: the destiny step, the pass, then the stamp
    EXPECT_EQ(1, mover.destinySteps);
    EXPECT_EQ(2, mover.steps);
    EXPECT_EQ(stamp + 1, DestinyTick::GetStamp());
    // The mover belongs to the test, so it is taken out before the systems are torn down.
    system->RemoveEntity(&mover);
    entities.DeleteSystems();
    EXPECT_EQ(0u, entities.GetSystemCount());
}

TEST(Formations, DiamondThenArrowWithFourPositionsEach)
{
    PyTuple* formations = MakeFormations();
    ASSERT_EQ(2u, formations->size());
    const char* names[] = {"Diamond", "Arrow"};
    const double firstX[] = {100.0, 100.0}, lastX[] = {0.0, -50.0}, firstZ[] = {0.0, -50.0};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        // Decode is given a copy, so the original tuple is still there for the type check after
        // the loop.
        PyTuple* copy = new PyTuple(*formations->GetItem(i)->AsTuple());
        Solvane_Formation f;
        ASSERT_TRUE(f.Decode(&copy));
        EXPECT_EQ(names[i], f.name);
        EXPECT_EQ(firstX[i], f.pos1.x);
        EXPECT_EQ(firstZ[i], f.pos1.z);
        EXPECT_EQ(lastX[i], f.pos4.x);
    }
    // Looks at the raw value, the x of the Diamond's first position, because the decoded struct
    // does not show whether it was sent as a real or as an integer.
    EXPECT_TRUE(formations->GetItem(0)->AsTuple()->GetItem(1)->AsTuple()->GetItem(0)->AsTuple()->GetItem(0)->IsFloat());
    PyDecRef(formations);
}

}  // namespace
