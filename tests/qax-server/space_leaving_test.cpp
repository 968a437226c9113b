// A pilot that goes away leaves space first, whatever it did before: no bubble keeps it
// (nor its ball) once the client is gone, and the systems it flew in tear down clean. Each
// path is a test of its own (a fresh database each), through the real ship and movement
// calls, the GM commands and the damage a pilot takes.

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "CombatTestSupport.h"
#include "qax-server/ship/ShipService.h"
#include "qax-server/ship/SolvaneService.h"
#include "qax-server/system/BubbleManager.h"
#include "qax-server/system/SystemBubble.h"
#include "support/PacketTrees.h"

namespace {

using namespace qaxtest;

const uint32_t kGateToBrask = 50001001;
const uint32_t kGateToAldermoor = 50001002;
const uint32_t kBrask = 30001408;

class LeavingSpaceTest : public CombatTest
{
protected:
    void SetUp() override
    {
        CombatTest::SetUp();
        if (HasFatalFailure())
            return;
        services->RegisterService(new ShipService(services.get()));
        services->RegisterService(new SolvaneService(services.get()));
        ship = Bind("ship");
        Undock();
        solvane = Bind("solvane");
        ASSERT_NE("", ship);
        ASSERT_NE("", solvane);
    }
    // The answer of a bound call: its value as text, or "error".
    std::string Call(const std::string& bindStr, const char* method, PyTuple* args)
    {
        std::unique_ptr<PyPacket> reply = player->Call("", method, args, bindStr);
        if (reply == nullptr)
            return "no reply";
        if (reply->type_string != "macho.CallRsp")
            return "error";
        PyRep* value = TestClient::CallResult(*reply);
        const std::string text = Repr(value);
        PyDecRef(value);
        return text;
    }
    // Seconds of the main loop for every system.
    void Run(int seconds)
    {
        for (int ms = 0; ms < seconds * 1000; ms += 250) {
            SetMSClockForTesting(GetMSClock() + 250);
            entities.Process();
        }
    }
    // The pilot is lost in space: everything it had down to nothing, by a hit.
    void Kill()
    {
        const uint32_t shipID = player->GetShipID();
        for (uint32_t attr : {264u, 265u, 3u})
            SetAttr(shipID, attr, 0.0);
        SetAttr(shipID, 9, 10.0);
        Damage hit(NewAttacker(900001 + static_cast<uint32_t>(attackers.size()), player->GetPosition()),
                   RefPtr<InventoryItem>(), 500, 0, 0, 0, 10);
        EXPECT_TRUE(player->ApplyDamage(hit));
    }

    // The client goes away; then the bubble at its last place no longer holds it, and
    // every system it flew in still works and tears down (the sanitizer build reads every
    // member while the bubbles are emptied).
    void LeaveAndCheck()
    {
        // Where the pilot was last: its system, or the one it was taken out of.
        SystemManager* last = player->System() != nullptr ? player->System() : system;
        const GPoint where = player->GetPosition();
        const SystemEntity* gone = player->AsEntity();
        player->Clear();
        entities.DeleteClients();
        player = nullptr;
        Run(2);
        SystemBubble* bubble = last->GetBubbleManager().FindBubble(where);
        std::map<uint32_t, SystemEntity*> members;
        if (bubble != nullptr)
            bubble->GetEntities(members);
        for (const auto& member : members)
            EXPECT_NE(gone, member.second) << "the client is still a member of bubble " << bubble->GetBubbleID()
                                           << " as " << member.first;
        DoDestiny_SetState state;
        last->MakeSetState(bubble, state);
        entities.DeleteSystems();
    }

    std::string ship, solvane;
};

enum class Path { InSpace, InWarp, AfterEjecting, AfterAJump, AfterLosingTheShip, AfterLosingTheCapsuleWithNowhereToGo };

class LeavingSpace : public LeavingSpaceTest, public testing::WithParamInterface<Path>
{
};

TEST_P(LeavingSpace, LeavesNoBallBehind)
{
    switch (GetParam()) {
    case Path::InSpace:
        Run(2);
        break;
    case Path::InWarp:
        Call(solvane, "WarpToStuff", T({S("item"), I(kGateToBrask)}));
        Run(3);
        EXPECT_EQ(Destiny::WARP, player->Destiny()->GetState());
        break;
    case Path::AfterEjecting:
        EXPECT_EQ("None", Call(ship, "Eject", T({})));
        Run(2);
        break;
    case Path::AfterAJump:
        // 3 km from the gate.
        Slash("/goto 250000003000 10000000 -180000000000");
        EXPECT_EQ("None", Call(solvane, "StargateJump", T({I(kGateToBrask), I(kGateToAldermoor)})));
        Run(7);
        EXPECT_EQ(kBrask, player->GetSystemID());
        break;
    case Path::AfterLosingTheShip:
        Kill();
        Run(2);
        break;
    case Path::AfterLosingTheCapsuleWithNowhereToGo:
        // No clone to wake up in: the pilot is taken out of the system, and is moved on
        // all the same.
        ASSERT_TRUE(TestDatabase::Exec("DELETE FROM entity WHERE itemID = 140000005"));
        Kill();
        Kill();
        Slash("/goto 120010000000 0 30005005000");
        Run(2);
        break;
    }
    if (HasFatalFailure())
        return;
    LeaveAndCheck();
}

const char* Name(Path path)
{
    static const char* const kNames[] = {"InSpace",           "InWarp", "AfterEjecting", "AfterAJump",
                                         "AfterLosingTheShip", "AfterLosingTheCapsuleWithNowhereToGo"};
    return kNames[static_cast<int>(path)];
}
std::string PathName(const testing::TestParamInfo<Path>& info) { return Name(info.param); }
void PrintTo(Path path, std::ostream* os) { *os << Name(path); }

INSTANTIATE_TEST_SUITE_P(Paths, LeavingSpace,
                         testing::Values(Path::InSpace, Path::InWarp, Path::AfterEjecting, Path::AfterAJump,
                                         Path::AfterLosingTheShip, Path::AfterLosingTheCapsuleWithNowhereToGo),
                         PathName);

}  // namespace
