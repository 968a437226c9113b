#ifndef QAX_QAXSERVER_MINING_ASTEROID_H
#define QAX_QAXSERVER_MINING_ASTEROID_H

#include <cstdint>
#include <map>
#include <vector>

#include "common/time/Timer.h"
#include "common/utils/RefPtr.h"
#include "qax-server/system/SystemEntity.h"
#include "qax-server/system/SystemManager.h"

class InventoryItem;
class PyServiceMgr;

// A minable rock in space: an item of an asteroid type (category 25), owned by nobody
// (owner 1), with its radius (attribute 162) and volume (161). Drawn as a fixed ball.
class AsteroidEntity : public InertItemEntity<DynamicSystemEntity, InventoryItem>
{
public:
    // The ball is placed at position without an update; the creator adds the entity.
    AsteroidEntity(const RefPtr<InventoryItem>& self, SystemManager* system, PyServiceMgr& services,
                   const GPoint& position);

    EntityKind GetEntityKind() const override { return EntityKind::Asteroid; }
    // A RIGID ball, flags 0x02. Its damage state is the item's, as for every item in space.
    void EncodeDestiny(Buffer& into) const override;
};

// Puts the asteroids lying in space into booted systems.
void RegisterMiningClasses(SpaceClassHooks& space);

// The volume of a rock of that radius: radius^3 x 4/3 x pi x 10^-4 (m^3).
double AsteroidVolume(double radius);

// A new asteroid of the type in the system: its item (owner 1, at position, radius and
// volume set with notification) and its entity, added to the system. Throws a "CustomError"
// PyException "Unable to spawn item of type %u." when the item cannot be made.
AsteroidEntity* SpawnAsteroid(SystemManager& system, uint32_t typeID, double radius, const GPoint& position);

// Asteroid types of a security class: the running sum of the rows' percent (after adding
// the row) -> the row's type, as the GM command database reads it.
typedef std::map<double, uint32_t> AsteroidDistribution;

// The first type, in ascending running sums, whose sum is above draw; 1230 when none is.
uint32_t PickAsteroidType(const AsteroidDistribution& distribution, double draw);

// A new belt of 10 to 30 asteroids (radius 100 to 1000 m, types drawn from the
// distribution) on an arc of 100 km around the point 75 km closer to the system's centre
// than position (in the x-z plane, at position's height scaled the same), within 60 degrees
// either side of position's bearing. Answers how many it made. Throws a "CustomError"
// PyException: "You are too close to the centre of the system to spawn a belt." for a
// position on the system's vertical axis; "Unable to spawn item of type %u." when an
// asteroid cannot be made (those made before stay).
size_t SpawnAsteroidBelt(SystemManager& system, const GPoint& position, const AsteroidDistribution& distribution);

// Growth of the asteroids of one belt, once an hour. Growth itself is not built: a due
// growth only logs, once per asteroid.
class AsteroidBeltManager
{
public:
    static const int32_t kGrowthPeriod = 3600000;

    // The belt, by its system and id.
    AsteroidBeltManager(SystemManager& system, uint32_t beltID);
    virtual ~AsteroidBeltManager() {}

    // Nothing is stored yet: both answer false.
    virtual bool Load() { return false; }
    virtual bool Save() { return false; }
    // Grows when the hour is up.
    virtual void Process();
    // Grows now and starts a new hour.
    virtual void ForceGrow();

    void AddAsteroid(uint32_t asteroidID) { m_asteroids.push_back(asteroidID); }
    uint32_t GetBeltID() const { return m_beltID; }

protected:
    void _Grow();

    SystemManager& m_system;
    const uint32_t m_beltID;
    Timer m_growthTimer;
    std::vector<uint32_t> m_asteroids;
};

#endif
