// Every kind of entity the seed and the GM commands put into space sends a well-formed
// damage state in the set state and in the add-balls a newcomer is sent:
// ((shield, tau, timestamp), armor, structure), reals and a Long file time.

#include <map>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "CombatTestSupport.h"
#include "qax-common/packets/DestinyState.h"
#include "qax-server/inventory/ItemFlags.h"
#include "qax-server/mining/Asteroid.h"
#include "qax-server/system/SystemBubble.h"
#include "support/PacketTrees.h"

namespace {

using namespace qaxtest;

const uint32_t kDroneType = 2488;

// What is wrong with an encoded damage state, or "" when it has the form of the stream.
std::string Malformed(const PyRep* state)
{
    if (state == nullptr || !state->IsTuple() || state->AsTuple()->size() != 3)
        return "not a tuple of three: " + Repr(state);
    const PyTuple& outer = *state->AsTuple();
    const PyRep* shield = outer.GetItem(0);
    if (!shield->IsTuple() || shield->AsTuple()->size() != 3)
        return "no (shield, tau, timestamp): " + Repr(state);
    const PyTuple& inner = *shield->AsTuple();
    if (!inner.GetItem(0)->IsFloat() || !inner.GetItem(1)->IsFloat() || !outer.GetItem(1)->IsFloat() ||
        !outer.GetItem(2)->IsFloat())
        return "a value that is no real: " + Repr(state);
    if (!inner.GetItem(2)->IsLong() || inner.GetItem(2)->AsLong()->value() <= 0)
        return "no file time in the third place: " + Repr(state);
    return "";
}

class DamageStatesTest : public CombatTest
{
protected:
    void SetUp() override
    {
        CombatTest::SetUp();
        if (HasFatalFailure())
            return;
        RegisterMiningClasses(SpaceClasses());
        Undock();
    }
    // Each entry by the kind of its entity; every entry well-formed.
    void Check(const std::map<int32_t, PyRep*>& states, const char* where)
    {
        for (const auto& entry : states) {
            SystemEntity* entity = system->GetEntityByID(static_cast<uint32_t>(entry.first));
            ASSERT_NE(nullptr, entity) << entry.first;
            const int kind = static_cast<int>(entity->GetEntityKind());
            kinds.insert(kind);
            EXPECT_EQ("", Malformed(entry.second)) << where << ": entity " << entry.first << " of kind " << kind;
        }
    }

    std::set<int> kinds;
};

TEST_F(DamageStatesTest, EveryKindInSpaceSendsItsDamageStateInTheStreamsForm)
{
    // Into the pilot's bubble: an asteroid, a drone lying in space, an empty ship, and a
    // drone the pilot flies (an NPC); the seed's containers, wreck, beacon and tower are there
    // already, the celestials and the station are seen from everywhere.
    EXPECT_EQ("'Spawn successsfull.'", Slash("/roid 1230 2000"));
    EXPECT_EQ("'Spawn successful.'", Slash("/spawn 2488 3000 0 0"));
    EXPECT_EQ("'Spawn successful.'", Slash("/spawn 588 4000 0 0"));
    ItemData data(kDroneType, combat::kCharacter, combat::kShip, kFlagDroneBay, 1);
    RefPtr<InventoryItem> drone = factory->SpawnItem(data);
    ASSERT_TRUE(drone);
    ASSERT_TRUE(player->LaunchDrone(drone));
    // The two celestial objects far away are in a bubble of their own: a second pilot's
    // view of them.
    SystemBubble* here = player->AsEntity()->Bubble();
    ASSERT_NE(nullptr, here);
    SystemBubble* far = system->GetEntityByID(140000106)->Bubble();
    ASSERT_NE(nullptr, far);

    DoDestiny_SetState state;
    system->MakeSetState(here, state);
    Check(state.damageState, "set state");
    DoDestiny_SetState farState;
    system->MakeSetState(far, farState);
    Check(farState.damageState, "set state far away");

    // A newcomer's add-balls.
    RecordingEntity newcomer(900100, player->GetPosition() + GPoint(100, 0, 0));
    here->Add(&newcomer, true);
    ASSERT_EQ(1u, newcomer.updates.size());
    PyTuple* copy = new PyTuple(*newcomer.updates[0]);
    DoDestiny_AddBalls balls;
    ASSERT_TRUE(balls.Decode(&copy));
    newcomer.records = false;
    here->Remove(&newcomer, false);
    balls.damages.erase(900100);
    Check(balls.damages, "add balls");

    // Client, NPC, celestial, station, asteroid, ship, drone, container, structure, deployable.
    EXPECT_EQ((std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), kinds);
}

}  // namespace
