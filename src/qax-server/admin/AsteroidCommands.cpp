// GM commands that put asteroids into space.

#include <cmath>

#include "CommandSupport.h"
#include "common/log/LogNew.h"
#include "qax-server/core/Client.h"
#include "qax-server/mining/Asteroid.h"
#include "qax-server/system/SystemEntity.h"
#include "qax-server/system/SystemManager.h"

namespace {

// The largest rock a GM makes, in metres.
const double kMaxRadius = 1000000.0;

// Relies on Refuse not returning: past the test, both the system and the entity are known to be
// non-null, and callers use them without testing again.
SystemManager& CallerSystem(Client* caller)
{
    if (!caller->IsInSpace() || caller->System() == nullptr || caller->AsEntity() == nullptr)
        Refuse("You must be in space to spawn things.");
    return *caller->System();
}

}  // namespace

// Argument 0 is the command word, so a type ID and a radius make an argCount of 3.
GM_COMMAND(Command_roid)
{
    if (args.argCount() < 2 || !IsNumber(args, 1))
        Refuse("Argument 1 should be an item type ID");
    const uint32_t typeID = UIntArg(args, 1);
    if (args.argCount() < 3 || !IsNumber(args, 2))
        Refuse("Argument 2 should be a radius");
    const double radius = RealArg(args, 2);
    // Written as a negated comparison so that NaN is refused too; "radius <= 0.0" would let it
    // through.
    if (!(radius > 0.0) || radius > kMaxRadius)
        Refuse("Invalid radius.");
    SystemManager& system = CallerSystem(caller);
    sLog.Log("Command", "Roid %u of radius %f", typeID, radius);
    GPoint position = caller->AsEntity()->GetPosition();
    // Moves the rock along x until 1 metre separates the two surfaces: a ship of radius 50 and a
    // rock of radius 200 end up 251 metres apart, centre to centre.
    position.x += caller->AsEntity()->GetRadius() + radius + 1.0;
    SpawnAsteroid(system, typeID, radius, position);
    return new PyString("Spawn successsfull.");
}

GM_COMMAND(Command_growbelt) { Refuse("Not implemented yet."); }

GM_COMMAND(Command_spawnbelt)
{
    SystemManager& system = CallerSystem(caller);
    const std::string& security = system.GetSystemSecurity();
    AsteroidDistribution roids;
    // False means either a failed query or a security value without any rows, so the belt code
    // gets at least one kind of rock.
    if (!db->GetRoidDist(security.c_str(), roids)) {
        sLog.Error("Command", "Couldn't get roid list for system security %s", security.c_str());
        Refuse("Couldn't get roid list for system security %s", security.c_str());
    }
    SpawnAsteroidBelt(system, caller->AsEntity()->GetPosition(), roids);
    return new PyString("Spawn successsfull.");
}
