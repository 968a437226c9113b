// The types that fly in the seed's space carry what the space code reads of them: a lock on
// a raider of the seed's spawns completes, and the seed check refuses a flying type that
// lacks one of those attributes.

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "CombatTestSupport.h"
#include "qax-server/dogmaim/DogmaIMService.h"
#include "qax-server/npc/NPC.h"
#include "qax-server/spawn/SpawnManager.h"
#include "qax-server/system/BubbleManager.h"
#include "qax-server/system/SystemBubble.h"
#include "support/LogCapture.h"
#include "support/PacketTrees.h"

namespace {

using namespace qaxtest;

const uint32_t kCindral = 30001409;
// Where the raider patrol of Cindral spawns, and a point 20 km from it.
const GPoint kPatrol(150300160000.0, 0.0, 60200050000.0);
const GPoint kNearPatrol(150300180000.0, 0.0, 60200050000.0);

class SeedFlyersTest : public CombatTest
{
protected:
    void TearDown() override
    {
        CombatTest::TearDown();
        SpawnManager::Maker() = nullptr;
    }
    void SetUp() override
    {
        RegisterSpawnClasses(SpaceClasses());
        RegisterNPCClasses();
        CombatTest::SetUp();
        if (HasFatalFailure())
            return;
        services->RegisterService(new DogmaIMService(services.get()));
    }
};

TEST_F(SeedFlyersTest, ALockOnARaiderOfTheSeedCompletes)
{
    LogCapture log;
    player->MoveToLocation(kCindral, kNearPatrol);
    SystemManager* cindral = GetBootedSystem(entities, kCindral);
    ASSERT_NE(nullptr, cindral);
    ASSERT_EQ(cindral, player->System());
    SystemBubble* bubble = cindral->GetBubbleManager().FindBubble(kPatrol);
    ASSERT_NE(nullptr, bubble);
    std::map<uint32_t, SystemEntity*> members;
    bubble->GetEntities(members);
    SystemEntity* raider = nullptr;
    for (const auto& member : members)
        if (member.second->IsNPC())
            raider = member.second;
    ASSERT_NE(nullptr, raider) << "no raider of the patrol";

    const std::string dogma = Bind("dogmaIM");
    ASSERT_NE("", dogma);
    std::unique_ptr<PyPacket> reply = player->Call("", "AddTarget", T({I(static_cast<int32_t>(raider->GetID()))}), dogma);
    ASSERT_NE(nullptr, reply);
    PyRep* value = TestClient::CallResult(*reply);
    EXPECT_NE(std::string::npos, Repr(value).find("True")) << Repr(value);
    PyDecRef(value);

    // Scan resolution 450 against a signature of 45 m: a few milliseconds.
    for (int pass = 0; pass < 10; ++pass) {
        SetMSClockForTesting(GetMSClock() + 10);
        entities.Process();
    }
    EXPECT_NE(nullptr, player->AsEntity()->targets().GetTarget(raider->GetID(), true));
    EXPECT_FALSE(log.Contains("unable to find attribute")) << log.Text();
}

// The SQL of the check labelled label in the check file.
std::string CheckSQL(const std::string& file, const std::string& label)
{
    std::ifstream in(TestDatabase::SourcePath(file));
    std::string line, sql;
    bool inCheck = false;
    while (std::getline(in, line)) {
        if (!inCheck) {
            inCheck = line.rfind("-- @ " + label, 0) == 0;
            continue;
        }
        sql += line + " ";
        if (!line.empty() && line.back() == ';')
            break;
    }
    EXPECT_FALSE(sql.empty()) << label;
    return sql.substr(0, sql.rfind(';'));
}

TEST_F(SeedFlyersTest, TheSeedCheckRefusesAFlyingTypeWithoutWhatSpaceReads)
{
    const std::string rows =
        "SELECT GROUP_CONCAT(CONCAT(typeID, '/', attributeID) ORDER BY typeID, attributeID) FROM (" +
        CheckSQL("db/check/65-space.sql", "flying types without an attribute space reads") + ") q";
    EXPECT_EQ("", Value("SELECT IFNULL((" + rows + "), '')"));
    // A raider without its signature, a hull with a recharge time of 0, a drone without its
    // lock slots.
    ASSERT_TRUE(TestDatabase::Exec("DELETE FROM dgmTypeAttributes WHERE typeID = 16000 AND attributeID = 552"));
    ASSERT_TRUE(TestDatabase::Exec(
        "UPDATE dgmTypeAttributes SET valueInt = 0 WHERE typeID = 601 AND attributeID = 55"));
    ASSERT_TRUE(TestDatabase::Exec("DELETE FROM dgmTypeAttributes WHERE typeID = 2488 AND attributeID = 192"));
    EXPECT_EQ("601/55,2488/192,16000/552", Value("SELECT IFNULL((" + rows + "), '')"));
}

}  // namespace
