/*
 * Puts asteroids into a solar system, one at a time or as a curved belt. A belt is laid out around
 * a given position: each rock gets a random radius, a type drawn from a distribution and a place
 * on the arc, and is then spawned singly. Spawning creates the inventory item first, stores radius
 * and volume on it, and only then wraps it in an entity that joins the system. The registered hook
 * builds the same kind of entity from a stored row. The belt manager runs growth from a timer or
 * on demand.
 */
#include "qax-server/mining/Asteroid.h"

#include <cmath>

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/utils/Misc.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"
#include "qax-server/core/PyCallable.h"
#include "qax-server/inventory/InventoryItem.h"
#include "qax-server/inventory/ItemFactory.h"

namespace {

const uint32_t kOwnerSystem = 1;
const uint32_t kAttrVolume = 161;
const uint32_t kAttrRadius = 162;
const uint32_t kDefaultAsteroidType = 1230;

const double kBeltRadius = 100000.0;
const double kBeltDistance = 25000.0;
// In radians, a third of a full circle: rocks lie up to 60 degrees to either side of the belt's
// middle.
const double kBeltArc = 2.0943951023931953;

}  // namespace

/************************************************************************/
/* AsteroidEntity                                                       */
/************************************************************************/
AsteroidEntity::AsteroidEntity(const RefPtr<InventoryItem>& self, SystemManager* system, PyServiceMgr& services,
                               const GPoint& position)
    : InertItemEntity(self, system, services)
{
    ForcedSetPosition(position);
}

void AsteroidEntity::EncodeDestiny(Buffer& into) const { EncodeRigidBall(*this, into, 0x02); }

void RegisterMiningClasses(SpaceClassHooks& space)
{
    space.asteroid = [](SystemManager& system, const DBSystemDynamicEntity& row) -> DynamicSystemEntity* {
        return DynamicEntityFactory::Build<AsteroidEntity>(system, system.GetItemFactory().GetItem(row.itemID), row);
    };
}

/************************************************************************/
/* Spawning                                                             */
/************************************************************************/
double AsteroidVolume(double radius) { return radius * radius * radius * 0.0004188790204786391; }

// Throws when the item cannot be created, before any entity exists. A failed save of the
// attributes is only logged, and the asteroid still enters the system.
AsteroidEntity* SpawnAsteroid(SystemManager& system, uint32_t typeID, double radius, const GPoint& position)
{
    ItemData data(typeID, kOwnerSystem, system.GetID(), 0, "", position);
    RefPtr<InventoryItem> item = system.GetItemFactory().SpawnItem(data);
    if (!item)
        throw PyException(MakeCustomError("Unable to spawn item of type %u.", typeID));
    // The volume grows with the cube of the radius: 100 gives about 418.9, and 1000 gives about
    // 418,879.
    const double volume = AsteroidVolume(radius);
    item->SetAttribute(kAttrRadius, radius, true);
    item->SetAttribute(kAttrVolume, volume, true);
    // Its size is part of the asteroid from now on, across restarts too.
    if (!item->SaveAttributes())
        QLOG(ITEM__ERROR, "Asteroid %u: its radius and volume could not be saved.", item->itemID());
    AsteroidEntity* asteroid = new AsteroidEntity(item, &system, system.GetServiceMgr(), position);
    sLog.Debug("SpawnAsteroid()", "Spawned new asteroid of radius= %fm and volume= %f m3", radius, volume);
    system.AddEntity(asteroid);
    return asteroid;
}

// Returns the type of the first entry whose key lies above the draw, so keys act as cumulative
// upper bounds and must be iterated in ascending order. With keys 0.3 and 1.0, a draw of 0.3 picks
// the second entry, since the comparison is strict. A draw that no key exceeds gets the default
// type.
uint32_t PickAsteroidType(const AsteroidDistribution& distribution, double draw)
{
    for (const auto& entry : distribution)
        if (entry.first > draw)
            return entry.second;
    return kDefaultAsteroidType;
}

size_t SpawnAsteroidBelt(SystemManager& system, const GPoint& position, const AsteroidDistribution& distribution)
{
    const double h = std::sqrt(position.x * position.x + position.z * position.z);
    // h is a divisor below, so zero is refused; the negated comparison also catches NaN.
    if (!(h > 0.0) || !std::isfinite(h))
        throw PyException(MakeCustomError("You are too close to the centre of the system to spawn a belt."));
    const int64_t count = 20 + RandomInteger(-10, 10);
    // The belt's centre lies on the line from the system's centre through position.
    const GPoint centre = position * ((h + kBeltDistance - kBeltRadius) / h);
    // The bearing of position seen from the system's centre.
    const double phi = std::atan2(position.x, position.z);
    // With h = 200000 the factor is 0.625, which puts the centre 125000 from the origin. The
    // middle of the arc then lies at 225000, which is 25000 beyond position.
    for (int64_t i = 0; i < count; ++i) {
        const double alpha = RandomReal(-0.5, 0.5) * kBeltArc;
        const double radius = RandomReal(100.0, 1000.0);
        // Sine goes with x and cosine with z because phi came from atan2(x, z). Subtracting
        // centre.y puts the rocks at the height of position, apart from the scatter of up to 15
        // radii added on each axis.
        const GPoint offset(std::sin(phi + alpha) * kBeltRadius + RandomReal(0, 15) * radius,
                            position.y - centre.y + RandomReal(0, 15) * radius,
                            std::cos(phi + alpha) * kBeltRadius + RandomReal(0, 15) * radius);
        SpawnAsteroid(system, PickAsteroidType(distribution, RandomReal(0.0, 1.0)), radius, centre + offset);
    }
    return static_cast<size_t>(count);
}

/************************************************************************/
/* AsteroidBeltManager                                                  */
/************************************************************************/
AsteroidBeltManager::AsteroidBeltManager(SystemManager& system, uint32_t beltID)
    : m_system(system), m_beltID(beltID), m_growthTimer(kGrowthPeriod)
{
}

void AsteroidBeltManager::Process()
{
    if (m_growthTimer.Check(true))
        _Grow();
}

void AsteroidBeltManager::ForceGrow()
{
    _Grow();
    // Restarts the period, so the next timed growth is counted from this forced one.
    m_growthTimer.Start(kGrowthPeriod, true);
}

void AsteroidBeltManager::_Grow()
{
    for (size_t i = 0; i < m_asteroids.size(); ++i)
        QLOG(SERVICE__ERROR, "Asteroid Growth not hooked in yet.");
}
