/*
 * Tests skill points, the training queue and skill injection on the seed character, with the clock
 * held at a chosen time. Entries reach the queue through Character or through a bound skillMgr
 * object, and UpdateSkillQueue then compares the clock with the end of training to finish or start
 * skills. Results are checked in the client's events, in the database rows and in the queue
 * itself. A test moves the clock first and updates the queue afterwards, so that end times can be
 * compared to the exact tick.
 */
#include "ItemTestSupport.h"

#include <cmath>

#include "qax-server/character/Character.h"
#include "qax-server/character/Skill.h"
#include "qax-server/character/SkillMgrService.h"
#include "common/time/Timer.h"
#include "qax-server/ship/Ship.h"

namespace {

using namespace qaxtest;

// The seed character's two skills: Turret Handling 3300 (level 1, 250 points, time
// constant 1) and Hull Command 3327 (level 2, 2829 points, time constant 2), both trained
// by perception 9 and willpower 8: (9 + 8 / 2) x 2 (a new pilot) = 26 points a minute.
const uint32_t kTurretHandling = 140000007;
const uint32_t kHullCommand = 140000006;
// File time counts in steps of 100 ns, so a minute is 60 x 10,000,000.
const int64_t kMinute = 600000000;
const int64_t kT0 = 133485408000000000;  // 2024-01-01

// The time in file time ticks, not in minutes, to earn the points at a rate per minute, rounded to
// the nearest tick. Minutes(2600, 26) is 100 minutes, or 60000000000.
int64_t Minutes(double points, double rate) { return std::llround(kMinute * points / rate); }

class SkillTest : public ItemTest
{
protected:
    void SetUp() override
    {
        ItemTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the code below would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        SetFileTimeForTesting(kT0);
        // The classes are registered before the character is loaded, so that it and its skills are
        // built as their own classes.
        RegisterCharacterClasses(factory->classes());
        RegisterShipClasses(factory->classes());
        services->RegisterService(new SkillMgrService(services.get()));
        character = factory->GetCharacter(seed::kCharacter);
        ASSERT_TRUE(character);
        client->SetChar(character);
        // Each test starts from an empty queue, whatever the character was loaded with.
        character->ClearSkillQueue();
    }
    void TearDown() override
    {
        // The test clock lives outside the fixture and would otherwise keep its value into the
        // next test.
        SetFileTimeForTesting(0);
        // Drops the fixture's reference before the base class takes down what it set up.
        character = RefPtr<Character>();
        ItemTest::TearDown();
    }

    RefPtr<Skill> SkillItem(uint32_t itemID) { return factory->GetSkill(itemID); }
    // The skill notifications queued since the last call, as text.
    std::vector<std::string> SkillEvents()
    {
        std::vector<std::string> out;
        for (const PyTuple* e : client->Events())
            if (e->GetItem(0)->IsString() && e->GetItem(0)->AsString()->content().rfind("OnSkill", 0) == 0)
                out.push_back(Repr(e));
        // Drops the other events too, so a bare call serves to discard whatever came before. The
        // texts are already copied by then.
        client->Clear();
        return out;
    }
    std::string Queue()
    {
        // The caller owns the returned tuple. Its text has the form ([(typeID, level), ...], free
        // points), such as ([(3300, 2)], 0).
        PyTuple* queue = character->GetSkillQueue();
        const std::string text = Repr(queue);
        PyDecRef(queue);
        return text;
    }
    // Attribute 1088 and the flag of a skill item as the database holds them.
    std::string Stored(uint32_t itemID)
    {
        // The text is flag/level/end of training, the level being attribute 280. A dash means that
        // no value is stored: 7/1/- is a skill with no end ever written, 7/1/0 one whose end was
        // reset.
        const std::string id = std::to_string(itemID);
        return Value("SELECT CONCAT(e.flag, '/', IFNULL((SELECT valueInt FROM entity_attributes WHERE itemID = " + id +
                     " AND attributeID = 280), '-'), '/', IFNULL((SELECT valueInt FROM entity_attributes WHERE itemID = " +
                     id + " AND attributeID = 1088), '-')) FROM entity e WHERE e.itemID = " + id);
    }

    RefPtr<Character> character;
};

TEST_F(SkillTest, SkillPointsAndTrainingSpeedFollowTheRules)
{
    RefPtr<Skill> turret = SkillItem(kTurretHandling);  // time constant 1
    ASSERT_TRUE(turret);
    // The points are 250 x time constant x 32 to the power (level - 1) / 2. Level 3 gives 250 x 32
    // = 8000, and twice that with time constant 2.
    const double levels[][2] = {{1, 250}, {2, 1414.2135623730951}, {3, 8000}, {4, 45254.833995939045}, {5, 256000}};
    for (const auto& l : levels)
        EXPECT_NEAR(l[1], turret->GetSPForLevel(EvilNumber(l[0])).get_float(), 1e-6) << l[0];
    // Time constant 2.
    EXPECT_NEAR(16000.0, SkillItem(kHullCommand)->GetSPForLevel(EvilNumber(3)).get_float(), 1e-6);

    EXPECT_DOUBLE_EQ(26.0, character->GetSPPerMinute(*turret).get_float());
    character->SetAttribute(167, 20, false);
    character->SetAttribute(168, 10, false);
    // Attribute 167 counts in full and 168 by half: (20 + 10 / 2) x 2 = 50. Swapped, they would
    // give 40.
    EXPECT_DOUBLE_EQ(50.0, character->GetSPPerMinute(*turret).get_float());
    // An old pilot trains at the plain speed.
    turret->SetAttribute(276, 2000000.0, false);
    // Recounts the total from the points of the skills, 2000000 + 2829. At that total the doubling
    // is gone and 20 + 10 / 2 = 25 remains.
    character->UpdateSkillPointsTotal();
    EXPECT_DOUBLE_EQ(25.0, character->GetSPPerMinute(*turret).get_float());
    EXPECT_DOUBLE_EQ(2000000.0 + 2829.0, character->totalSkillPoints().get_float());
}

TEST_F(SkillTest, TrainingChainsEveryLevelWhoseTimeHasPassed)
{
    // 1164.2 points are missing at 26 a minute, which takes about 44.8 minutes.
    const int64_t end1 = kT0 + Minutes(1414.2135623730951 - 250, 26);
    // The second skill is timed from the end of the first, not from the update that notices it:
    // 13171 points, about 506.6 minutes.
    const int64_t end2 = end1 + Minutes(16000 - 2829, 26);
    character->AddToSkillQueue(3300, 2);
    character->AddToSkillQueue(3327, 3);
    character->UpdateSkillQueue();
    // Only the head of the queue starts; the second entry waits without an event.
    EXPECT_EQ((std::vector<std::string>{"('OnSkillStartTraining', 140000007, " + std::to_string(end1) + "L)"}),
              SkillEvents());
    // A skill in training has flag 61 and goes back to 7 when it finishes or stops. The level
    // stays at 1 until the end is reached.
    EXPECT_EQ("61/1/" + std::to_string(end1), Stored(kTurretHandling));
    EXPECT_EQ(end1, client->GetSkillTrainingEnd());
    // The entry in training keeps its row until its level is reached.
    EXPECT_EQ("2", Value("SELECT COUNT(*) FROM chrSkillQueue WHERE characterID = 140000001"));

    // Just before the end nothing changes.
    SetFileTimeForTesting(static_cast<uint64_t>(end1 - 1));
    character->UpdateSkillQueue();
    EXPECT_TRUE(SkillEvents().empty());

    // Back after both ends: both levels, the second started when the first was reached.
    SetFileTimeForTesting(static_cast<uint64_t>(end2));
    // One call does the whole chain. It finishes the first skill, starts the second as of end1,
    // finds that end2 has been reached as well and finishes that too. Starting the second at the
    // present time would leave it training for another 506.6 minutes.
    character->UpdateSkillQueue();
    EXPECT_EQ((std::vector<std::string>{"('OnSkillTrained', 140000007)",
                                        "('OnSkillStartTraining', 140000006, " + std::to_string(end2) + "L)",
                                        "('OnSkillTrained', 140000006)"}),
              SkillEvents());
    EXPECT_EQ("([], 0)", Queue());
    EXPECT_EQ("7/2/0", Stored(kTurretHandling));
    EXPECT_EQ("7/3/0", Stored(kHullCommand));
    EXPECT_NEAR(1414.2135623730951 + 16000, character->totalSkillPoints().get_float(), 1e-6);
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM chrSkillQueue WHERE characterID = 140000001"));
    EXPECT_EQ(0, client->GetSkillTrainingEnd());
}

TEST_F(SkillTest, StoppingKeepsThePointsEarnedSoFar)
{
    character->AddToSkillQueue(3327, 3);
    character->UpdateSkillQueue();
    // Discards the start event, so that only the stop is left to compare below.
    SkillEvents();
    SetFileTimeForTesting(static_cast<uint64_t>(kT0 + 100 * kMinute));
    character->ClearSkillQueue();
    character->UpdateSkillQueue();
    EXPECT_EQ((std::vector<std::string>{"('OnSkillTrainingStopped', 140000006, 0L)"}), SkillEvents());
    EXPECT_EQ("7/2/0", Stored(kHullCommand));
    // 100 minutes at 26 points add 2600 to 2829, which makes 5429. The level stays at 2 because
    // level 3 needs 16000.
    EXPECT_NEAR(2829 + 100 * 26, SkillItem(kHullCommand)->GetAttribute(276).get_float(), 0.01);
    EXPECT_EQ(0, character->GetEndOfTraining().get_int());

    // Started again, it needs only what is left.
    character->AddToSkillQueue(3327, 3);
    character->UpdateSkillQueue();
    // 16000 - 5429 = 10571 points are left, about 406.6 minutes counted from the restart.
    EXPECT_EQ(kT0 + 100 * kMinute + Minutes(16000 - 5429, 26), character->GetEndOfTraining().get_int());
}

TEST_F(SkillTest, HeadsThatCannotTrainNeverDivideOrLoop)
{
    // A skill the character lacks stays at the head and trains nothing.
    character->AddToSkillQueue(3301, 1);
    character->AddToSkillQueue(3300, 2);
    character->UpdateSkillQueue();
    EXPECT_TRUE(SkillEvents().empty());
    // The head is not skipped: 3300 could train but waits behind 3301, and both entries stay.
    EXPECT_EQ("([(3301, 1), (3300, 2)], 0)", Queue());

    // No training speed: nothing starts.
    character->ClearSkillQueue();
    // With both attributes at 0 the speed is 0, and dividing the missing points by it would give
    // no usable end time.
    character->SetAttribute(167, 0, false);
    character->SetAttribute(168, 0, false);
    character->AddToSkillQueue(3300, 2);
    character->UpdateSkillQueue();
    EXPECT_TRUE(SkillEvents().empty());
    EXPECT_EQ("7/1/-", Stored(kTurretHandling));
    EXPECT_EQ("([(3300, 2)], 0)", Queue());

    // A skill at the last level leaves the queue untrained.
    character->ClearSkillQueue();
    SkillItem(kTurretHandling)->SetAttribute(280, 5, false);
    character->AddToSkillQueue(3300, 6);
    character->UpdateSkillQueue();
    EXPECT_TRUE(SkillEvents().empty());
    // The entry has to leave the queue, since a head that can never finish would block those
    // behind it.
    EXPECT_EQ("([], 0)", Queue());
}

TEST_F(SkillTest, SkillManagerChangesTheQueue)
{
    const std::string bound = BindStr(client->Call("skillMgr", "MachoBindObject", T({N(), N()})).get());
    ASSERT_NE("", bound);
    // A bad element refuses the whole queue (one line, not one a bad element); the entries
    // keep their order; levels keep their low 8 bits.
    EXPECT_EQ("None", Result(bound, "SaveSkillQueue", T({L({T({I(3300), I(2)}), S("bad"), T({I(3327), I(3)})})})));
    EXPECT_EQ("([], 0)", Result(bound, "GetSkillQueueAndFreePoints", T({})));
    EXPECT_EQ("None", Result(bound, "SaveSkillQueue", T({L({T({I(3300), I(2)}), T({I(3327), I(3)})})})));
    EXPECT_EQ("([(3300, 2), (3327, 3)], 0)", Result(bound, "GetSkillQueueAndFreePoints", T({})));
    // Saving the queue also starts its head, so an end of training is there without a separate
    // update.
    EXPECT_EQ(std::to_string(kT0 + Minutes(1414.2135623730951 - 250, 26)) + "L",
              Result(bound, "GetEndOfTraining", T({})));
    // 258 is 256 + 2, so its low 8 bits give level 2.
    EXPECT_EQ("None", Result(bound, "AddToEndOfSkillQueue", T({I(3380), I(258)})));
    EXPECT_EQ("([(3300, 2), (3327, 3), (3380, 2)], 0)", Result(bound, "GetSkillQueueAndFreePoints", T({})));
    // Not a list, or too long: the queue stays.
    EXPECT_EQ("None", Result(bound, "SaveSkillQueue", T({I(5)})));
    PyList* tooLong = new PyList();
    for (int i = 0; i < 51; ++i)
        tooLong->AddItem(T({I(3300), I(2)}));
    // One entry over the limit gives an answer that begins with "error", while an argument that is
    // not a list just gives None.
    EXPECT_EQ(0u, Result(bound, "SaveSkillQueue", T({tooLong})).find("error"));
    EXPECT_EQ("([(3300, 2), (3327, 3), (3380, 2)], 0)", Result(bound, "GetSkillQueueAndFreePoints", T({})));
    EXPECT_EQ("3", Value("SELECT COUNT(*) FROM chrSkillQueue WHERE characterID = 140000001"));

    // Stopping empties the queue and stops the skill in training.
    EXPECT_EQ("None", Result(bound, "CharStopTrainingSkill", T({})));
    EXPECT_EQ("([], 0)", Result(bound, "GetSkillQueueAndFreePoints", T({})));
    // With nothing in training the answer is a plain int 0, not a long as above.
    EXPECT_EQ("0", Result(bound, "GetEndOfTraining", T({})));
    EXPECT_EQ("7/1/0", Stored(kTurretHandling));

    // The fixed answers, and a player without a character gets None for the rest.
    EXPECT_EQ("None", Result(bound, "CharStartTrainingSkillByTypeID", T({I(3300)})));
    EXPECT_EQ("None", Result(bound, "CharAddImplant", T({I(1)})));
    EXPECT_EQ("None", Result(bound, "RemoveImplantFromCharacter", T({I(1)})));
    EXPECT_EQ("Object('util.Rowset', {'header': ['logDateTime', 'eventID', 'skillTypeID', 'relativePoints',"
              " 'absolutePoints'], 'RowClass': Token:util.Row, 'lines': []})",
              Result(bound, "GetSkillHistory", T({})));
    // The next respec time is the present time of the test clock.
    EXPECT_EQ("{'freeRespecs': 0, 'nextRespecTime': " + std::to_string(kT0) + "L}",
              Result(bound, "GetRespecInfo", T({})));
    TestPlayer* other = NewPlayer();
    ASSERT_NE(nullptr, other);
    const std::string otherBound = BindStr(other->Call("skillMgr", "MachoBindObject", T({N(), N()})).get());
    for (const char* method : {"GetSkillQueueAndFreePoints", "GetEndOfTraining", "CharStopTrainingSkill"})
        EXPECT_EQ("None", CallText("", method, T({}), otherBound, other)) << method;
}

TEST_F(SkillTest, InjectionTakesOneSkillOfAStack)
{
    // Four items in the station: a stack of three, a skill the character already knows, one of
    // another owner, and one whose required skill is tested at the end.
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO entity (itemID, itemName, typeID, ownerID, locationID, flag,"
                                   " singleton, quantity) VALUES (150000200, 'Fabrication', 3380, 140000001,"
                                   " 60004420, 4, 0, 3), (150000201, 'Turret Handling', 3300, 140000001, 60004420,"
                                   " 4, 0, 1), (150000202, 'Fabrication', 3380, 3004001, 60004420, 4, 0, 1),"
                                   " (150000203, 'Light Turrets', 3301, 140000001, 60004420, 4, 0, 1)"));
    const std::string bound = BindStr(client->Call("skillMgr", "MachoBindObject", T({N(), N()})).get());
    client->Clear();
    // Another owner's skill is passed over; a known skill is refused; the stack gives one.
    EXPECT_EQ("None", Result(bound, "InjectSkillIntoBrain", T({L({I(150000202), I(150000201), I(150000200)})})));
    EXPECT_EQ("2", Value("SELECT quantity FROM entity WHERE itemID = 150000200"));
    EXPECT_EQ("1", Value("SELECT quantity FROM entity WHERE itemID = 150000201"));
    // Exactly one new item lies in the character with flag 7, and it is a singleton split from the
    // stack.
    EXPECT_EQ("1|1", Value("SELECT CONCAT(COUNT(*), '|', MIN(singleton)) FROM entity WHERE typeID = 3380 AND"
                           " locationID = 140000001 AND flag = 7"));
    RefPtr<Skill> injected = character->GetSkill(3380);
    ASSERT_TRUE(injected);
    // An injected skill starts at level 0 and still has to be trained.
    EXPECT_EQ(0, injected->GetLevel().get_int());
    std::vector<std::string> messages;
    for (const TestPlayer::Notification& n : client->Notifications())
        if (n.type == "OnRemoteMessage")
            messages.push_back(Repr(n.payload));
    // Two messages for three items: the one of another owner is passed over without a word.
    EXPECT_EQ((std::vector<std::string>{"('CustomNotify', {'notify': 'You already know this skill.'})",
                                        "('CustomNotify', {'notify': 'Injection of skill complete.'})"}),
              messages);

    // Without the required skill's level the injection fails and the item stays.
    SkillItem(kTurretHandling)->SetAttribute(280, 0, false);
    RefPtr<Skill> light = SkillItem(150000203);
    ASSERT_TRUE(light);
    // Called directly on the character, because the service answers None and would hide the
    // failure.
    EXPECT_FALSE(character->InjectSkillIntoBrain(light));
    EXPECT_EQ(60004420u, light->locationID());
}

}  // namespace
