// The capacitor of the seed pilot's ship in space, through the dogma calls: onlining takes
// it all, it recharges along its curve over the ship's recharge time, activations and
// further onlining wait for it, and a module online already is not onlined again.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CombatTestSupport.h"
#include "qax-server/dogmaim/DogmaIMService.h"
#include "support/PacketTrees.h"

namespace {

using namespace qaxtest;

// The seed hull 601: capacitor 210, recharge time 160 s.
const double kCapacity = 210.0;
const int32_t kRechargeMs = 160000;
const uint32_t kFlagMedium = 19;
const uint32_t kFlagLow = 11;

class CapacitorTest : public CombatTest
{
protected:
    void SetUp() override
    {
        CombatTest::SetUp();
        if (HasFatalFailure())
            return;
        services->RegisterService(new DogmaIMService(services.get()));
        dogma = Bind("dogmaIM");
        ASSERT_NE("", dogma);
        Undock();
    }

    // An offline module of the type, from the station hangar into the ship's slot.
    uint32_t Fit(uint32_t typeID, uint32_t flag)
    {
        ItemData data(typeID, combat::kCharacter, combat::kStation, 4, 1);
        RefPtr<InventoryItem> item = factory->SpawnItem(data);
        EXPECT_TRUE(item);
        item->SetAttribute(2, 0, false);
        player->MoveItem(item->itemID(), combat::kShip, flag);
        return item->itemID();
    }
    // dogmaIM's Activate: the module's answer, or -1 without one.
    int Activate(uint32_t moduleID, const char* effect)
    {
        std::unique_ptr<PyPacket> reply =
            player->Call("", "Activate", T({I(static_cast<int32_t>(moduleID)), W(effect), I(0), I(0)}), dogma);
        PyRep* value = reply != nullptr ? TestClient::CallResult(*reply) : nullptr;
        const int answer = value != nullptr && value->IsInt() ? value->AsInt()->value() : -1;
        PyDecRef(value);
        return answer;
    }
    double Charge() { return Attr(combat::kShip, 18); }
    // The clock moves on; a call now and then keeps the connection's receive timer short of
    // its limit.
    void Wait(int32_t ms)
    {
        for (int32_t step; ms > 0; ms -= step) {
            step = std::min(ms, 300000);
            SetMSClockForTesting(GetMSClock() + step);
            player->Call("", "GetTargets", T({}), dogma);
        }
    }

    std::string dogma;
};

TEST_F(CapacitorTest, OnliningTakesTheChargeWhichComesBackForActivations)
{
    const uint32_t booster = Fit(399, kFlagMedium);  // needs 15 a cycle
    const uint32_t reinforcer = Fit(2046, kFlagLow);
    ASSERT_EQ(kCapacity, Charge());
    EXPECT_EQ(1, Activate(booster, "online"));
    EXPECT_EQ(0.0, Charge());
    player->Clear();

    // Empty: no activation, and no further module online.
    EXPECT_EQ(0, Activate(booster, "shieldBoosting"));
    EXPECT_EQ(0, Activate(reinforcer, "online"));
    EXPECT_EQ((std::vector<std::string>{"You do not have enough capacitor to activate this module",
                                        "You do not have enough available capacitor charge for this"}),
              NotifyTexts());

    // A tenth of the recharge time later there is enough for the booster.
    Wait(kRechargeMs / 10);
    EXPECT_NEAR(32.511806, Charge(), 1e-5);
    EXPECT_EQ(1, Activate(booster, "shieldBoosting"));

    // Full only near enough to the capacity: not yet after three recharge times, after
    // four it is, and onlining takes it all again.
    Wait(3 * kRechargeMs - kRechargeMs / 10);
    EXPECT_EQ(0, Activate(reinforcer, "online"));
    Wait(kRechargeMs);
    EXPECT_EQ(1, Activate(reinforcer, "online"));
    EXPECT_EQ(0.0, Charge());
}

TEST_F(CapacitorTest, TheLevelFollowsTheRechargeCurveAndIsStoredAsItStands)
{
    // From empty and from a quarter, at a few times: C (1 + (sqrt(C0 / C) - 1) e^(-5 t / tau))^2.
    const struct {
        double from;
        int32_t after;
        double level;
    } cases[] = {
        {0.0, 0, 0.0},
        {0.0, 16000, 32.511806},
        {0.0, 32000, 83.911044},
        {0.0, 160000, 207.179596},
        {52.5, 32000, 139.850420},
        {52.5, 0, 52.5},
        {250.0, 4 * kRechargeMs, kCapacity},  // above the capacity: down to it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " after " + std::to_string(c.after) + " ms");
        SetAttr(combat::kShip, 18, c.from);
        // Read half-way and at the end: reads along the way change nothing of the curve.
        Wait(c.after / 2);
        Charge();
        Wait(c.after - c.after / 2);
        EXPECT_NEAR(c.level, Charge(), 1e-5);
    }

    // What is stored is the level of the moment it is written.
    SetAttr(combat::kShip, 18, 0.0);
    Wait(32000);
    RefPtr<Ship> ship = player->GetShip();
    ASSERT_TRUE(ship);
    ASSERT_TRUE(ship->SaveAttributes());
    EXPECT_EQ("83.911", Value("SELECT ROUND(valueFloat, 3) FROM entity_attributes WHERE itemID = 140000002 AND"
                              " attributeID = 18"));
}

TEST_F(CapacitorTest, AModuleOnlineAlreadyIsNotOnlinedAgain)
{
    const uint32_t booster = Fit(399, kFlagMedium);
    EXPECT_EQ(1, Activate(booster, "online"));
    Wait(4 * kRechargeMs);
    const double charge = Charge();
    ASSERT_NEAR(kCapacity, charge, 1e-4);
    const double cpu = Attr(combat::kShip, 49), power = Attr(combat::kShip, 15);
    player->Clear();
    EXPECT_EQ(0, Activate(booster, "online"));
    EXPECT_EQ(charge, Charge());
    EXPECT_EQ(cpu, Attr(combat::kShip, 49));
    EXPECT_EQ(power, Attr(combat::kShip, 15));
    EXPECT_TRUE(NotifyTexts().empty());
    EXPECT_EQ(1.0, Attr(booster, 2));
}

}  // namespace
