/*
 * Tests the industry services against a real test database: installing, quoting, completing and
 * listing jobs, and what a blueprint keeps when it is split, merged, sold or held by a job. A test
 * describes a job with the Job struct, Args turns it into the call's nested arguments, and
 * QuoteOf, InstallRefusal or CompleteRefusal make the call. The outcome is then read from two
 * sides, from the rows through LastJob, Row and Value, and from the objects in memory through
 * SeedBlueprint or the client. Time stands still until a test assigns to now, which the service
 * reads through its clock. An empty refusal means that no named error came back, not that the call
 * worked, so the tests look at the stored state as well.
 */
#include "TradeTestSupport.h"

#include <functional>

#include "qax-common/packets/Industry.h"
#include "qax-server/inventory/InvBrokerService.h"
#include "qax-server/manufacturing/FactoryService.h"
#include "qax-server/manufacturing/RamProxyService.h"
#include "qax-server/market/MarketProxyService.h"

namespace {

using namespace qaxtest;

// The seed's industry: the hull reinforcer blueprint (2047, makes 2046 from 300 Corundil and 50
// Velmarite, 600 s a run, 10 % waste, at most 100 runs) and the lines of Aldermoor's station.
const uint32_t kBlueprintType = 2047;
const uint32_t kProduct = 2046;
// Each of these lines takes one activity: 1001 goes with activity 1, 1002 with 3, 1003 with 4 and
// 1004 with 5. Another pairing is refused with RamActivityInvalid.
const uint32_t kManufacturingLine = 1001;
const uint32_t kProductivityLine = 1002;
const uint32_t kMaterialLine = 1003;
const uint32_t kCopyLine = 1004;
const uint32_t kHullLine = 1101;  // Brask's, for ships only
// The value of now at the start of every test. It is fixed, so expected start and end times can be
// worked out exactly.
const uint64_t kStart = 134425440000000000ULL;
// Times count ten million ticks to the second, so a run of 540 s is 5400000000 ticks.
const uint64_t kSecond = 10000000ULL;

class IndustryTest : public TradeTest
{
protected:
    void SetUp() override
    {
        TradeTest::SetUp();
        // A fatal assertion in the base class returns from its SetUp alone. Without this check the
        // registration below would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        ram = new RamProxyService(services.get());
        services->RegisterService(ram);
        // The lambda reads the member at each call, so a test moves time on by assigning to now
        // and has no need to sleep.
        ram->SetClock([this] { return now; });
        factoryService = new FactoryService(services.get());
        services->RegisterService(factoryService);
        // Broker and Hangar make their calls through this service.
        services->RegisterService(new InvBrokerService(services.get()));
    }

    // The defaults make a job that is accepted: one manufacturing run of the seed's blueprint, for
    // the character, with materials from the station hangar. A test changes just the fields it is
    // about, so a refusal can be traced to them.
    struct Job {
        uint32_t line = kManufacturingLine;
        uint32_t item = seed::kBlueprint;
        int32_t activity = 1;
        int32_t runs = 1;
        // Used when copying, as the number of runs each copy is good for. It has to lie between 1
        // and the blueprint's limit of 100: the tests see 0 and 101 refused.
        int32_t licensed = 0;
        bool corp = false;
        uint32_t container = seed::kStation;
        uint32_t bomLocation = seed::kStation;
        int32_t bomFlag = 4;
        // Zero leaves the choice to the service. A personal job is then stored with output flag 4,
        // and a corporation job whose blueprint lies in 116 with 116.
        int32_t flagOutput = 0;
        std::string description;
    };
    // InstallJob's arguments.
    static PyTuple* Args(const Job& j)
    {
        // Three paths come first: to the assembly line, to the blueprint, and to the materials
        // with their owner and flag. The container stands in both of the first two, so a blueprint
        // that lies elsewhere is still sent as if it were at the installation, and the service has
        // to find out where it really is.
        return T({L({L({I(static_cast<int32_t>(j.container)), I(15)}), L({}),
                     L({I(static_cast<int32_t>(j.container)), I(static_cast<int32_t>(j.line))})}),
                  L({L({I(static_cast<int32_t>(j.container)), I(15)}), L({}), L({I(static_cast<int32_t>(j.item))})}),
                  L({L({I(static_cast<int32_t>(j.bomLocation)), I(15)}),
                     L({L({I(static_cast<int32_t>(j.bomLocation)), I(static_cast<int32_t>(seed::kCharacter)),
                           I(j.bomFlag)})}),
                     L({})}),
                  I(j.flagOutput), I(j.runs), I(j.activity), I(j.licensed), B(j.corp), S(j.description.c_str())});
    }
    // The largest start time means that the caller will wait for the line however long it takes.
    static PyDict* Quote() { return D({{S("quoteOnly"), I(1)}, {S("maxJobStartTime"), Lg(INT64_MAX)}}); }
    static PyDict* Install(int64_t latestStart = INT64_MAX)
    {
        return D({{S("quoteOnly"), I(0)}, {S("maxJobStartTime"), Lg(latestStart)}});
    }
    // The quote of a job, decoded; false when the call answers something else.
    bool QuoteOf(const Job& job, Rsp_InstallJob& into)
    {
        // A refusal is thrown as a PyException and passes through this function to the test; false
        // stands for an answer that is missing or of another shape.
        PyResult result = Invoke(ram, "InstallJob", Args(job), Quote());
        return result.get() != nullptr && into.Decode(result.get());
    }
    // The default argument is evaluated at each call, so every call gets a dictionary of its own.
    // The result is empty for a job that went in and also for one that failed on a database error,
    // so a test that needs the difference looks at LastJob or another row.
    std::string InstallRefusal(const Job& job, PyDict* named = Install())
    {
        return Refusal(ram, "InstallJob", Args(job), named);
    }
    // The last job's row as "owner,installer,line,item,runs,outputFlag,status,place,licensed".
    static std::string LastJob()
    {
        // An empty table gives "none". A job without a description ends in a comma, since an empty
        // text still counts as a value: "...,60004420,0,".
        return Value("SELECT IFNULL((SELECT CONCAT_WS(',', ownerID, installerID, assemblyLineID, installedItemID, runs,"
                     " outputFlag, completedStatusID, installedInSolarSystemID, licensedProductionRuns, description)"
                     " FROM ramJobs ORDER BY jobID DESC LIMIT 1), 'none')");
    }
    // Zero without jobs. Otherwise the highest id, which belongs to the job installed last.
    static int32_t LastJobID() { return std::stoi(Value("SELECT IFNULL(MAX(jobID), 0) FROM ramJobs")); }
    PyTuple* Complete(int32_t jobID, bool cancel, uint32_t container = seed::kStation)
    {
        return T({L({L({I(static_cast<int32_t>(container)), I(15)}), L({}), L({I(static_cast<int32_t>(container))})}),
                  I(jobID), B(cancel)});
    }
    std::string CompleteRefusal(int32_t jobID, bool cancel) { return Refusal(ram, "CompleteJob", Complete(jobID, cancel)); }
    // Shows the blueprint as the factory holds it in memory. Tests pair it with Row, which reads
    // the database, to see that both agree after a success and after a failed write.
    RefPtr<Blueprint> SeedBlueprint() { return factory->GetBlueprint(seed::kBlueprint); }
    // A new blueprint of the seed's type.
    uint32_t NewBlueprint(uint32_t owner, uint32_t location, uint32_t flag, bool copy = false, int32_t runs = -1)
    {
        // The form that takes a name makes a single item and not a stack: a test that wants a
        // quantity on it has to call ChangeSingleton first. NewBlueprintStack uses the form with a
        // quantity instead.
        ItemData data(kBlueprintType, owner, location, flag, "");
        BlueprintData bp;
        bp.copy = copy;
        // -1 stands for unlimited runs, as an original has. A copy for the tests gets a number
        // such as 5.
        bp.licensedProductionRunsRemaining = runs;
        RefPtr<Blueprint> made = factory->SpawnBlueprint(data, bp);
        EXPECT_TRUE(made);
        // Zero after a failed spawn, which the line above has already recorded; a test using that
        // id then fails on its own checks.
        return made ? made->itemID() : 0;
    }
    // A plain stack of blueprints of the seed's type in the hangar, with these values.
    uint32_t NewBlueprintStack(int32_t quantity, bool copy, uint32_t materialLevel, int32_t runs)
    {
        ItemData data(kBlueprintType, seed::kCharacter, seed::kStation, 4, quantity);
        BlueprintData bp;
        bp.copy = copy;
        bp.materialLevel = materialLevel;
        bp.licensedProductionRunsRemaining = runs;
        RefPtr<Blueprint> made = factory->SpawnBlueprint(data, bp);
        EXPECT_TRUE(made);
        return made ? made->itemID() : 0;
    }
    // The caller's blueprints: "id,flag,quantity,copy,materialLevel,runs" each.
    static std::string Blueprints()
    {
        // The rows are ordered by id, so two snapshots taken before and after a call can be
        // compared as plain text. Any change of flag, quantity or values shows.
        return Value("SELECT GROUP_CONCAT(CONCAT_WS(',', e.itemID, e.flag, e.quantity, b.copy, b.materialLevel,"
                     " b.licensedProductionRunsRemaining) ORDER BY e.itemID SEPARATOR ';') FROM entity e"
                     " JOIN invBlueprints b ON b.blueprintID = e.itemID WHERE e.ownerID = 140000001");
    }
    // The broker of an item, and an inventory bound through it, as the client binds them.
    std::string Broker(uint32_t entityID)
    {
        return BindStr(client->Call("invbroker", "MachoBindObject", T({T({I(entityID), N()}), N()})).get());
    }
    // Two steps: the station's broker is bound first, and its bind string then names the object on
    // which GetInventory is called. The string returned is what Result takes to reach the hangar.
    std::string Hangar()
    {
        return BindStr(client->Call("", "GetInventory", T({I(10004), N()}), Broker(seed::kStation)).get());
    }
    uint32_t NewStack(uint32_t typeID, int32_t quantity)
    {
        ItemData data(typeID, seed::kCharacter, seed::kStation, 4, quantity);
        RefPtr<InventoryItem> made = factory->SpawnItem(data);
        EXPECT_TRUE(made);
        return made ? made->itemID() : 0;
    }
    // Used for the attributes that bear on jobs: 196 raised to 2 or 3 lets that many manufacturing
    // jobs run at once, 219 multiplies production time, and 369 above 1 adds wasted materials.
    void SetCharacterAttribute(uint32_t attributeID, const EvilNumber& value)
    {
        client->GetChar()->SetAttribute(attributeID, value, false);
    }

    RamProxyService* ram = nullptr;
    FactoryService* factoryService = nullptr;
    uint64_t now = kStart;
};

TEST_F(IndustryTest, BlueprintsAndTheFactoryService)
{
    // A type whose runs take no time saves none of it, and divides by nothing.
    ASSERT_TRUE(TestDatabase::Exec("UPDATE invBlueprintTypes SET productionTime = 0 WHERE blueprintTypeID = 2047"));
    RefPtr<Blueprint> bp = SeedBlueprint();
    ASSERT_TRUE(bp);
    EXPECT_EQ(1.0, bp->timeMultiplier());
    EXPECT_TRUE(bp->IsUnlimited());
    // The waste is the base of 0.1 divided by the level plus one. Level 0 keeps 0.1; level 4 gives
    // 0.1 / 5 = 0.02 and so a material multiplier of 1.02.
    EXPECT_DOUBLE_EQ(0.1, bp->effectiveWasteFactor());
    EXPECT_TRUE(bp->SetMaterialLevel(4));
    EXPECT_DOUBLE_EQ(0.02, bp->effectiveWasteFactor());
    EXPECT_DOUBLE_EQ(1.02, bp->materialMultiplier());
    // 4 - 5 would fall below zero, so the change is refused and the level stays at 4. Taking 4 off
    // reaches exactly zero and is allowed.
    EXPECT_FALSE(bp->AlterMaterialLevel(-5));
    EXPECT_EQ(4u, bp->materialLevel());
    EXPECT_TRUE(bp->AlterMaterialLevel(-4));
    // A level that is not saved is refused too, and the blueprint keeps the saved one.
    ASSERT_TRUE(TestDatabase::Exec("CREATE TRIGGER qax_fail BEFORE UPDATE ON invBlueprints FOR EACH ROW"
                                   " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'"));
    // The trigger makes each update of the table fail, so the level in memory has to fall back to
    // the one in the row.
    EXPECT_FALSE(bp->AlterProductivityLevel(2));
    EXPECT_EQ(0u, bp->productivityLevel());
    ASSERT_TRUE(TestDatabase::Exec("DROP TRIGGER qax_fail"));
    EXPECT_TRUE(bp->SetProductivityLevel(1));
    EXPECT_DOUBLE_EQ(60.0, bp->productionTimeSaved());
    EXPECT_EQ("0,1,-1", Value("SELECT CONCAT_WS(',', materialLevel, productivityLevel, licensedProductionRunsRemaining)"
                              " FROM invBlueprints WHERE blueprintID = 140000008"));

    // The manufacturing time of 0 comes from the update at the top of the test, and productivity
    // level 1 from the call just before. The other values are the seed's.
    EXPECT_EQ("{'blueprintID': 140000008, 'productTypeID': 2046, 'copy': False, 'productivityLevel': 1, "
              "'materialLevel': 0, 'wastageFactor': 0.100000, 'manufacturingTime': 0, 'maxProductionLimit': 100, "
              "'licensedProductionRunsRemaining': -1, 'researchMaterialTime': 3000, 'researchTechTime': 0, "
              "'researchProductivityTime': 3000, 'researchCopyTime': 1200}",
              Answer(factoryService, "GetBlueprintAttributes", T({I(static_cast<int32_t>(seed::kBlueprint))})));
    EXPECT_EQ("None", Answer(factoryService, "GetBlueprintAttributes", T({I(static_cast<int32_t>(seed::kHullReinforcer))})));
    // Every activity's rows, whatever activity is asked for.
    EXPECT_NE(std::string::npos, Answer(factoryService, "GetMaterialsForTypeWithActivity", T({I(2047), I(5)}))
                                     .find("'lines': [[34, 300, 1.000000, 1], [35, 50, 1.000000, 1], [3380, 1, 0.000000, 1]]"));
    // Asked by the product this time. The skill's row, type 3380 above, is left out, and what
    // remains is each material with its quantity.
    EXPECT_NE(std::string::npos, Answer(factoryService, "GetMaterialCompositionOfItemType", T({I(2046)}))
                                     .find("'lines': [[34, 300], [35, 50]]"));
    // A mineral is made by no blueprint, which gives an empty list and not None.
    EXPECT_NE(std::string::npos, Answer(factoryService, "GetMaterialCompositionOfItemType", T({I(34)})).find("'lines': []"));

    // A split stack of copies keeps their values; a spawn of another type writes nothing.
    const uint32_t copies = NewBlueprint(seed::kCharacter, seed::kStation, 4, true, 5);
    RefPtr<Blueprint> stack = factory->GetBlueprint(copies);
    ASSERT_TRUE(stack);
    // A single item has to become a stack before it can have a quantity of 5.
    ASSERT_TRUE(stack->ChangeSingleton(false, false));
    ASSERT_TRUE(stack->SetQuantity(5, false));
    ASSERT_TRUE(stack->SetMaterialLevel(7));
    // Two of five go into a new item with a blueprint row of its own. The query below reads that
    // row, so the values must have been written and not just copied in memory.
    RefPtr<Blueprint> part = stack->SplitBlueprint(2, false);
    ASSERT_TRUE(part);
    EXPECT_EQ(3, stack->quantity());
    EXPECT_EQ("1,7,0,5", Value("SELECT CONCAT_WS(',', copy, materialLevel, productivityLevel,"
                               " licensedProductionRunsRemaining) FROM invBlueprints WHERE blueprintID = " +
                               std::to_string(part->itemID())));
    // Only equal values merge; runs taken below zero make a copy unlimited.
    ASSERT_TRUE(part->SetMaterialLevel(2));
    // The part has level 2 and the stack 7. The merge is refused as a whole: the quantities stay 3
    // and 2.
    EXPECT_FALSE(stack->Merge(RefPtr<InventoryItem>(part.get()), 2, false));
    EXPECT_EQ(3, stack->quantity());
    EXPECT_EQ(2, part->quantity());
    ASSERT_TRUE(part->SetMaterialLevel(7));
    // Equal again at level 7, so the two go back and 3 + 2 makes 5.
    ASSERT_TRUE(stack->Merge(RefPtr<InventoryItem>(part.get()), 2, false));
    EXPECT_EQ(5, stack->quantity());
    EXPECT_FALSE(stack->IsUnlimited());
    // 5 runs less 6 is below zero, which counts as unlimited and is not refused, unlike a level
    // that would fall below zero.
    EXPECT_TRUE(stack->AlterLicensedProductionRunsRemaining(-6));
    EXPECT_TRUE(stack->IsUnlimited());

    // A spawn of another type, or whose blueprint row fails, writes nothing.
    const std::string items = Value("SELECT COUNT(*) FROM entity");
    ItemData notABlueprint(kProduct, seed::kCharacter, seed::kStation, 4, 1);
    BlueprintData data;
    EXPECT_FALSE(factory->SpawnBlueprint(notABlueprint, data));
    // The item's row is wanted together with the blueprint's. When the second insert fails the
    // first must not remain, or the count of items below would have grown by one.
    ASSERT_TRUE(TestDatabase::Exec("CREATE TRIGGER qax_fail BEFORE INSERT ON invBlueprints FOR EACH ROW"
                                   " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'"));
    ItemData blueprint(kBlueprintType, seed::kCharacter, seed::kStation, 4, "");
    EXPECT_FALSE(factory->SpawnBlueprint(blueprint, data));
    ASSERT_TRUE(TestDatabase::Exec("DROP TRIGGER qax_fail"));
    EXPECT_EQ(items, Value("SELECT COUNT(*) FROM entity"));
}

// Each rule refuses with its own error, in this order; a quote is refused as an install is.
TEST_F(IndustryTest, InstallationRulesInTheirOrder)
{
    // These blueprints differ in one point each: a copy with five runs left, one owned by the
    // corporation, and others of the character's in a corporation division (116), in the cargo
    // flag (5), in another station, and in a flag that is no hangar (62).
    const uint32_t copy5 = NewBlueprint(seed::kCharacter, seed::kStation, 4, true, 5);
    const uint32_t others = NewBlueprint(1000044, seed::kStation, 4);
    const uint32_t inCorpHangar = NewBlueprint(seed::kCharacter, seed::kStation, 116);
    const uint32_t inCargo = NewBlueprint(seed::kCharacter, seed::kStation, 5);
    const uint32_t elsewhere = NewBlueprint(seed::kCharacter, kOtherStation, 4);
    const uint32_t notInHangar = NewBlueprint(seed::kCharacter, seed::kStation, 62);
    // These helpers return steps to be run later by the loop. They capture their arguments by
    // value, because the table keeps them long after the helper has returned. The restriction
    // masks set this way switch on checks of the line: 1 for security status, 4 for the
    // corporation, and 12 for the alliance as well.
    auto sql = [](const std::string& text) { return [text] { ASSERT_TRUE(TestDatabase::Exec(text)); }; };
    // Moving locationid from the station to 30001407 makes the caller remote. The same misplaced
    // blueprints then give the errors with Remote in their names.
    auto session = [this](const char* name, int32_t value) { return [=] { client->SetSessionInt(name, value); }; };
    // The roles are bits of one 64-bit mask. Without any, a corporation job fails on the factory
    // manager role; 0x400 passes that check and fails on the next; with bit 50 added, both pass
    // and the ownership of the blueprint is looked at.
    auto roles = [this](int64_t mask) { return [=] { client->SetSessionLong("corprole", mask); }; };
    auto nothing = [] {};
    // The start of a statement that each case completes with line, blueprint and status, such as
    // "1001, 140000008, 0)". The fixed id 900 lets the case delete the row again. One such running
    // job is enough to fill a character's slots.
    const std::string running = "INSERT INTO ramJobs (jobID, ownerID, installerID, assemblyLineID, installedItemID,"
                                " completedStatusID) VALUES (900, 140000001, 140000001, ";
    // A case holds the expected error, a function that builds the job, and steps that set up and
    // undo the state it needs. The cases run on one database, so whatever before changes, after
    // must put back, or later cases would meet the wrong rule. The groups follow the order of the
    // checks: a job in a later group passes the earlier ones, and its error is therefore the first
    // to be met.
    const struct Case {
        const char* refusal;
        std::function<Job()> job;
        std::function<void()> before;
        std::function<void()> after;
    } cases[] = {
        // 1. activity, item, runs
        {"RamActivityInvalid", [] { Job j; j.activity = 2; return j; }, nothing, nothing},
        {"RamActivityInvalid", [] { Job j; j.activity = 7; return j; }, nothing, nothing},
        {"RamActivityRequiresABlueprint", [] { Job j; j.item = seed::kHullReinforcer; return j; }, nothing, nothing},
        {"RamTooManyProductionRuns", [=] { Job j; j.item = copy5; j.runs = 6; return j; }, nothing, nothing},
        {"RamTooManyProductionRuns", [] { Job j; j.runs = 101; return j; }, nothing, nothing},
        {"RamCannotResearchABlueprintCopy", [=] { Job j; j.item = copy5; j.activity = 3; j.line = kProductivityLine; return j; },
         nothing, nothing},
        {"RamCannotCopyABlueprintCopy", [=] { Job j; j.item = copy5; j.activity = 5; j.line = kCopyLine; return j; },
         nothing, nothing},
        {"RamTooManyProductionRuns", [] { Job j; j.activity = 5; j.line = kCopyLine; j.licensed = 0; return j; },
         nothing, nothing},
        {"RamTooManyProductionRuns", [] { Job j; j.activity = 5; j.line = kCopyLine; j.licensed = 101; return j; },
         nothing, nothing},
        // 2. the line's products
        {"RamBadEndProductForActivity", [] { Job j; j.line = kHullLine; return j; }, nothing, nothing},
        // 3. slots
        {"MaxFactorySlotUsageReached", [] { return Job(); }, sql(running + "1001, 140000008, 0)"),
         sql("DELETE FROM ramJobs WHERE jobID = 900")},
        {"MaxResearchFacilitySlotUsageReached", [] { Job j; j.activity = 4; j.line = kMaterialLine; return j; },
         sql(running + "1002, 140000008, 0)"), sql("DELETE FROM ramJobs WHERE jobID = 900")},
        // 4. the installation
        {"RamIsNotAnInstallation", [] { Job j; j.container = 60004422; return j; }, nothing, nothing},
        {"RamRangeLimitationRegion", [] { return Job(); }, session("regionid", 10000017),
         session("regionid", static_cast<int32_t>(kRegion))},
        // 5. the line
        {"RamInstallationHasNoDefaultContent", [] { Job j; j.activity = 5; j.line = kCopyLine; j.licensed = 10;
                                                    // The installation exists here, unlike in the case
                                                    // of 60004422 above, but the copy line does not
                                                    // belong to it.
                                                    j.container = kOtherStation; return j; }, nothing, nothing},
        {"RamAssemblyLineHasNoActivity", [] { Job j; j.activity = 4; j.line = kMaterialLine; return j; },
         sql("UPDATE ramAssemblyLines SET activityID = 0 WHERE assemblyLineID = 1003"),
         sql("UPDATE ramAssemblyLines SET activityID = 4 WHERE assemblyLineID = 1003")},
        {"RamActivityInvalid", [] { Job j; j.activity = 4; j.line = kProductivityLine; return j; }, nothing, nothing},
        // 6. security
        {"RamAccessDeniedSecStatusTooLow", [] { return Job(); },
         sql("UPDATE ramAssemblyLines SET restrictionMask = 1, minimumCharSecurity = 0.5 WHERE assemblyLineID = 1001"),
         sql("UPDATE ramAssemblyLines SET restrictionMask = 0, minimumCharSecurity = -10 WHERE assemblyLineID = 1001")},
        {"RamAccessDeniedSecStatusTooHigh", [] { return Job(); },
         sql("UPDATE ramAssemblyLines SET restrictionMask = 1, maximumCharSecurity = -0.5 WHERE assemblyLineID = 1001"),
         sql("UPDATE ramAssemblyLines SET restrictionMask = 0, maximumCharSecurity = 10 WHERE assemblyLineID = 1001")},
        // 7. alliance and corporation lines (the owner's members too for alliances)
        {"RamAccessDeniedWrongAlliance", [] { return Job(); },
         sql("UPDATE ramAssemblyLines SET restrictionMask = 12 WHERE assemblyLineID = 1001"),
         sql("UPDATE ramAssemblyLines SET restrictionMask = 0 WHERE assemblyLineID = 1001")},
        {"RamAccessDeniedWrongCorp", [] { return Job(); },
         sql("UPDATE ramAssemblyLines SET restrictionMask = 4, ownerID = 1000045 WHERE assemblyLineID = 1001"),
         sql("UPDATE ramAssemblyLines SET restrictionMask = 0, ownerID = 1000044 WHERE assemblyLineID = 1001")},
        // 8. roles of a corporation job
        {"RamCannotInstallForCorpByRoleFactoryManager", [] { Job j; j.corp = true; return j; }, nothing, nothing},
        {"RamCannotInstallForCorpByRole", [] { Job j; j.corp = true; return j; }, roles(0x400), roles(0)},
        // 9. ownership
        {"RamCannotInstallItemForAnotherCorp", [] { Job j; j.corp = true; return j; },
         roles(0x400 | (1LL << 50)), roles(0)},
        {"RamCannotInstallItemForAnother", [=] { Job j; j.item = others; return j; }, nothing, nothing},
        // 10. the item's corporation hangar
        {"RamAccessDeniedToBOMHangar", [=] { Job j; j.item = inCorpHangar; return j; }, nothing, nothing},
        // 11. where the item lies
        {"RamCorpInstalledItemNotInCargo", [=] { Job j; j.item = inCargo; return j; }, nothing, nothing},
        {"RamInstalledItemWrongLocation", [=] { Job j; j.item = elsewhere; return j; }, nothing, nothing},
        {"RamRemoteInstalledItemNotInStation", [=] { Job j; j.item = elsewhere; return j; },
         session("locationid", 30001407), session("locationid", static_cast<int32_t>(seed::kStation))},
        {"RamInstalledItemWrongLocation", [=] { Job j; j.item = notInHangar; return j; }, nothing, nothing},
        {"RamRemoteInstalledItemInStationNotHangar", [=] { Job j; j.item = notInHangar; return j; },
         session("locationid", 30001407), session("locationid", static_cast<int32_t>(seed::kStation))},
        // 12. the materials' corporation hangar
        {"RamAccessDeniedToBOMHangar", [] { Job j; j.bomFlag = 117; return j; }, nothing, nothing},
    };
    // Several cases expect the same error, so a failure message needs the index to tell them
    // apart.
    int index = 0;
    for (const Case& c : cases) {
        c.before();
        // The quote and the install are both tried between before and after, in the same state.
        // Neither may change anything, or the second call would start from another position than
        // the first.
        EXPECT_EQ(c.refusal, Refusal(ram, "InstallJob", Args(c.job()), Quote())) << "case " << index;
        EXPECT_EQ(c.refusal, InstallRefusal(c.job())) << "case " << index;
        c.after();
        ++index;
    }
    // Nothing was written by any of them.
    EXPECT_EQ("none", LastJob());
    // No fee was taken either, neither for the quotes nor for the refused installs.
    EXPECT_EQ(100000.0, client->GetBalance());

    // The bounds each rule lets through: a copy's last runs, equal security, any runs unlimited.
    Job lastRuns;
    lastRuns.item = copy5;
    // Exactly the five runs the copy has left; six were refused in the table.
    lastRuns.runs = 5;
    Rsp_InstallJob quote;
    EXPECT_TRUE(QuoteOf(lastRuns, quote));
    // Both bounds are set to 0, the character's own status, so the range is a single value and
    // passes only if each bound includes it.
    ASSERT_TRUE(TestDatabase::Exec("UPDATE ramAssemblyLines SET restrictionMask = 1, minimumCharSecurity = 0,"
                                   " maximumCharSecurity = 0 WHERE assemblyLineID = 1001"));
    Job unlimited;
    // 100 is the most the type allows in one job, and 101 was refused above. The line's narrowed
    // security range is still in force here, so this one quote shows both limits.
    unlimited.runs = 100;
    EXPECT_TRUE(QuoteOf(unlimited, quote));
    // Where the item lies: the keyword names the installation's station.
    try {
        Job j;
        j.item = elsewhere;
        Invoke(ram, "InstallJob", Args(j), Quote());
        ADD_FAILURE() << "no refusal";
    } catch (const PyException& e) {
        EXPECT_EQ("'Aldermoor I - Navigation Guild Relay'", Repr(ErrorArg(e, "location")));
    }
}

TEST_F(IndustryTest, QuoteWithItsBillOfMaterials)
{
    Rsp_InstallJob quote;
    ASSERT_TRUE(QuoteOf(Job(), quote));
    // 10 % waste on the blueprint; the module group's line saves a tenth of the time.
    EXPECT_DOUBLE_EQ(1.1, quote.materialMultiplier);
    EXPECT_DOUBLE_EQ(0.9, quote.timeMultiplier);
    EXPECT_EQ(1.0, quote.charMaterialMultiplier);
    EXPECT_EQ(1.0, quote.charTimeMultiplier);
    // A run of 600 s times 0.9 gives 540 s. Usage is charged at 500 for each hour begun, so 540 s
    // cost 500, and with the fixed 1000 for installing the total is 1500.
    EXPECT_EQ(540, quote.productionTime);
    EXPECT_EQ(1000.0, quote.installCost);
    EXPECT_EQ(500.0, quote.usageCost);
    EXPECT_EQ(1500.0, quote.cost);
    EXPECT_EQ(0, quote.maxJobStartTime);
    // The first three values of a line are the type, the quantity with the waste in it and the
    // share that is used up. 300 and 50 at a multiplier of 1.1 give 330 and 55, and a share of 1
    // means that nothing comes back.
    EXPECT_EQ("[[34, 330, 1.000000, 0, False], [35, 55, 1.000000, 0, False]]", Repr(quote.bom.rawMaterials.lines));
    EXPECT_EQ("[]", Repr(quote.bom.extras.lines));
    EXPECT_EQ("[]", Repr(quote.bom.wasteMaterials.lines));
    // The skill is kept apart from the materials, as a level needed under its type id, so no
    // quantity of it is taken from the hangar.
    ASSERT_EQ(1u, quote.bom.skills.size());
    EXPECT_EQ("1", Repr(quote.bom.skills[3380]));
    // The character lacks the skill, not the minerals.
    ASSERT_EQ(1u, quote.missingMaterials.size());
    EXPECT_EQ("1", Repr(quote.missingMaterials[3380]));

    // Five runs need more minerals than the hangar holds; seven take a second hour.
    // Another owner's stacks in the same hangar do not count.
    ItemData theirs(34, 1000044, seed::kStation, 4, 100000);
    ASSERT_TRUE(factory->SpawnItem(theirs));
    Job five;
    five.runs = 5;
    Rsp_InstallJob more;
    ASSERT_TRUE(QuoteOf(five, more));
    // Five runs need 1650 and 275. The hangar holds 1 + 1500 Corundil and 250 Velmarite, which
    // leaves 149 and 25 missing.
    EXPECT_EQ("149", Repr(more.missingMaterials[34]));
    EXPECT_EQ("25", Repr(more.missingMaterials[35]));
    Job seven;
    seven.runs = 7;
    Rsp_InstallJob longer;
    ASSERT_TRUE(QuoteOf(seven, longer));
    // 7 times 540 s is 3780 s, just over one hour, so two hours of usage at 500 are charged.
    EXPECT_EQ(3780, longer.productionTime);
    EXPECT_EQ(1000.0, longer.usageCost);

    // A character that wastes materials sees the waste apart; partly used materials are extras.
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO typeActivityMaterials VALUES (2047, 1, 36, 4, 0.25, 0)"));
    SetCharacterAttribute(369, EvilNumber(1.5));
    Rsp_InstallJob wasteful;
    ASSERT_TRUE(QuoteOf(Job(), wasteful));
    // The character's factor of 1.5 adds half of each quantity: 165 to the 330, and 27.5, rounded
    // up to 28, to the 55. The raw materials themselves stay as they were.
    EXPECT_EQ("[[34, 165, 1.000000, 0, False], [35, 28, 1.000000, 0, False]]", Repr(wasteful.bom.wasteMaterials.lines));
    // 4 at the blueprint's 1.1 is 4.4, rounded up to 5. A share of 0.25 used up makes this an
    // extra and not a raw material, and the character's waste is not added to it.
    EXPECT_EQ("[[36, 5, 0.250000, 0, False]]", Repr(wasteful.bom.extras.lines));
    // The hangar holds nothing of this type, so the whole quantity is missing.
    EXPECT_EQ("5", Repr(wasteful.missingMaterials[36]));
    // Nothing was written.
    EXPECT_EQ("none", LastJob());
}

TEST_F(IndustryTest, InstallTakesMoneyAndMaterialsTogether)
{
    Job job;
    // The quotation marks have to reach the row unchanged, which shows that the text is escaped on
    // its way into the statement.
    job.description = "Hull 'plates' for the guild";
    // Not enough money: nothing happens.
    ASSERT_TRUE(TestDatabase::Exec("UPDATE character_ SET balance = 1000 WHERE characterID = 140000001"));
    client->GetChar()->AlterBalance(-99000);
    // The job costs 1500 and the character has 1000 left.
    EXPECT_EQ("NotEnoughMoney", InstallRefusal(job));
    client->GetChar()->AlterBalance(99000);
    client->Clear();

    // A failed write undoes everything already done.
    ASSERT_TRUE(TestDatabase::Exec("CREATE TRIGGER qax_fail BEFORE INSERT ON market_journal FOR EACH ROW"
                                   " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'"));
    // The error of the database is no named refusal, so the result is empty, as it would be for a
    // success. The checks that follow tell the two apart.
    EXPECT_EQ("", InstallRefusal(job));
    ASSERT_TRUE(TestDatabase::Exec("DROP TRIGGER qax_fail"));
    EXPECT_EQ("none", LastJob());
    // Everything an install touches is checked: the balance in memory and in the row, the
    // blueprint's flag, the first mineral stack and the line's free time. One part left undone
    // would mean that the steps did not share one transaction.
    EXPECT_EQ(100000.0, client->GetBalance());
    EXPECT_EQ("100000.00", Balance(seed::kCharacter));
    EXPECT_EQ(4u, SeedBlueprint()->flag());
    EXPECT_EQ("140000001,60004420,4,1", Row(seed::kCorundil));
    EXPECT_EQ("0", Value("SELECT nextFreeTime FROM ramAssemblyLines WHERE assemblyLineID = 1001"));

    EXPECT_EQ("", InstallRefusal(job));
    EXPECT_EQ("140000001,140000001,1001,140000008,1,4,0,60004420,0,Hull 'plates' for the guild", LastJob());
    // The line was free, so production begins at the moment of installing and ends 540 s later.
    // The end is also stored as the time when the line is free again.
    const uint64_t end = kStart + 540 * kSecond;
    EXPECT_EQ(std::to_string(kStart) + "," + std::to_string(kStart) + "," + std::to_string(end),
              Value("SELECT CONCAT_WS(',', installTime, beginProductionTime, endProductionTime) FROM ramJobs"));
    EXPECT_EQ(std::to_string(end), Value("SELECT nextFreeTime FROM ramAssemblyLines WHERE assemblyLineID = 1001"));
    EXPECT_EQ(98500.0, client->GetBalance());
    EXPECT_EQ("98500.00", Balance(seed::kCharacter));
    EXPECT_EQ("56,-1500.00", Value("SELECT CONCAT_WS(',', refTypeID, ROUND(amount, 2)) FROM market_journal"
                                   " WHERE characterID = 140000001 ORDER BY refID DESC LIMIT 1"));
    // The blueprint waits in flag 36; the lowest stacks go first.
    EXPECT_EQ("140000001,60004420,36,1", Row(seed::kBlueprint));
    EXPECT_EQ(36u, SeedBlueprint()->flag());
    // 330 Corundil are needed. The stack of 1 is used up and disappears, and the other 329 come
    // from the stack of 1500, leaving 1171.
    EXPECT_EQ("gone", Row(seed::kCorundil));
    EXPECT_EQ("140000001,60004420,4,1171", Row(seed::kMineralsCorundil));
    EXPECT_EQ("140000001,60004420,4,195", Row(seed::kMineralsVelmarite));
    // The stack in memory has to follow the row, or a later job would count minerals that are
    // gone.
    EXPECT_EQ(1171, factory->GetItem(seed::kMineralsCorundil)->quantity());

    // The next job on the busy line starts when it is free, unless the client will not wait.
    SetCharacterAttribute(196, EvilNumber(static_cast<int64_t>(3)));
    // The second job needs a blueprint of its own, as the seed's is held by the first job.
    // Attribute 196, just raised to 3, gives it a free slot.
    const uint32_t second = NewBlueprint(seed::kCharacter, seed::kStation, 4);
    Job next;
    next.item = second;
    // One tick before the line is free is too early and is refused; the exact moment is accepted
    // on the next line.
    EXPECT_EQ("RamCannotGuaranteeStartTime", InstallRefusal(next, Install(static_cast<int64_t>(end) - 1)));
    EXPECT_EQ("", InstallRefusal(next, Install(static_cast<int64_t>(end))));
    // The job is queued behind the first: it begins where that one ends and runs for another 540
    // s.
    EXPECT_EQ(std::to_string(end) + "," + std::to_string(end + 540 * kSecond),
              Value("SELECT CONCAT_WS(',', beginProductionTime, endProductionTime) FROM ramJobs ORDER BY jobID DESC LIMIT 1"));

    // A job over 30 days is quoted, not installed.
    SetCharacterAttribute(219, EvilNumber(1000.0));
    // Five of these long runs last 750 hours, which at 500 an hour comes to 375000. The old
    // balance would not cover that, and the test is about the time limit.
    client->GetChar()->AlterBalance(1e6);
    Job tooLong;
    tooLong.item = NewBlueprint(seed::kCharacter, seed::kStation, 4);
    Rsp_InstallJob quote;
    ASSERT_TRUE(QuoteOf(tooLong, quote));
    // 600 s times the line's 0.9 times the character's 1000. A single run is 150 hours and would
    // be within the limit.
    EXPECT_EQ(540000, quote.productionTime);
    // Five runs take 2700000 s, while 30 days are 2592000 s.
    tooLong.runs = 5;
    try {
        Invoke(ram, "InstallJob", Args(tooLong), Install());
        ADD_FAILURE() << "no refusal";
    } catch (const PyException& e) {
        EXPECT_EQ("RamProductionTimeExceedsLimits", ErrorName(e));
        EXPECT_EQ("2700000", Repr(ErrorArg(e, "productionTime")));
        EXPECT_EQ("2592000", Repr(ErrorArg(e, "limit")));
    }
    SetCharacterAttribute(219, EvilNumber(1.0));
    // Too few minerals for 5 more runs.
    tooLong.runs = 4;
    // The two jobs installed so far have left 841 Corundil and 140 Velmarite. Four runs need 1320
    // and 220.
    EXPECT_EQ("RamNeedMoreForJob", InstallRefusal(tooLong));
    SetCharacterAttribute(219, EvilNumber(1.0));

    // A corporation job belongs to the corporation; the character installs it, and the copy's runs go.
    client->SetSessionLong("corprole", 0x400 | (1LL << 14) | (1LL << 50));
    Job corp;
    corp.corp = true;
    // The blueprint belongs to the corporation and lies in its division 116, for which bit 14 of
    // the roles is needed. It is a copy with a single run left. This job also takes the third and
    // last slot.
    corp.item = NewBlueprint(seed::kCorporation, seed::kStation, 116, true, 1);
    ASSERT_EQ("", InstallRefusal(corp));
    // The owner is the corporation and the installer the character. The output flag became 116
    // although the job left it at 0.
    EXPECT_EQ("1000044,140000001,1001," + std::to_string(corp.item) + ",1,116,0,60004420,0,", LastJob());
    // The run is taken off when the job is installed, not when it is completed.
    EXPECT_EQ(0, factory->GetBlueprint(corp.item)->licensedProductionRunsRemaining());
}

TEST_F(IndustryTest, CompletionDeliversOnce)
{
    // Ten runs: the minerals of the seed and two more stacks, and a part used up only a quarter.
    NewStack(34, 2000);
    // Ten runs need 3300 Corundil and 550 Velmarite. With the new stacks there are 3501 and
    // exactly 550, so the Velmarite is used up to the last unit.
    NewStack(35, 300);
    const uint32_t parts = NewStack(36, 100);
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO typeActivityMaterials VALUES (2047, 1, 36, 4, 0.25, 0)"));
    Job job;
    job.runs = 10;
    ASSERT_EQ("", InstallRefusal(job));
    const int32_t jobID = LastJobID();
    // 4 a run times 1.1 times 10 is 44, taken from 100. The rounding is done on the total: 5 for
    // each run would have taken 50.
    EXPECT_EQ("140000001,60004420,4,56", Row(parts));
    const uint64_t end = kStart + 5400 * kSecond;

    // Still in production, not even a moment before its end; not another's; not a job at all.
    EXPECT_EQ("RamCompletionInProduction", CompleteRefusal(jobID, false));
    // One tick short of the end is still in production, and the end itself, further down, is
    // enough.
    now = end - 1;
    EXPECT_EQ("RamCompletionInProduction", CompleteRefusal(jobID, false));
    EXPECT_EQ("RamCompletionNoSuchJob", CompleteRefusal(jobID + 100, false));
    // The owner is changed straight in the row, and the next call has to notice it. For a member
    // of the owning corporation a role is missing; once corpid differs, the job is a stranger's.
    ASSERT_TRUE(TestDatabase::Exec("UPDATE ramJobs SET ownerID = 1000044 WHERE jobID = " + std::to_string(jobID)));
    EXPECT_EQ("RamCompletionAccessDeniedByCorpRole", CompleteRefusal(jobID, false));
    client->SetSessionInt("corpid", 1000045);
    EXPECT_EQ("RamCompletionAccessDenied", CompleteRefusal(jobID, false));
    // Both changes are taken back, so that the delivery below is the character's own again.
    client->SetSessionInt("corpid", static_cast<int32_t>(seed::kCorporation));
    ASSERT_TRUE(TestDatabase::Exec("UPDATE ramJobs SET ownerID = 140000001 WHERE jobID = " + std::to_string(jobID)));

    // A failed write delivers nothing and keeps the job running.
    now = end;
    // Marking the job as completed is the write that fails. The products and the blueprint must
    // not be handed over without it, or the job could be delivered a second time.
    ASSERT_TRUE(TestDatabase::Exec("CREATE TRIGGER qax_fail BEFORE UPDATE ON ramJobs FOR EACH ROW"
                                   " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'"));
    EXPECT_EQ("", CompleteRefusal(jobID, false));
    ASSERT_TRUE(TestDatabase::Exec("DROP TRIGGER qax_fail"));
    EXPECT_EQ("0", Value("SELECT completedStatusID FROM ramJobs WHERE jobID = " + std::to_string(jobID)));
    // The quantity of 10 picks out the stack this job makes, whatever else of the type the seed
    // may own.
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM entity WHERE typeID = 2046 AND ownerID = 140000001 AND quantity = 10"));
    EXPECT_EQ(36u, SeedBlueprint()->flag());

    // At its end it is delivered: the blueprint back, the undamaged parts, the products.
    EXPECT_EQ("", CompleteRefusal(jobID, false));
    // Status 0 is a running job, 1 a delivered one and 2 a cancelled one.
    EXPECT_EQ("1", Value("SELECT completedStatusID FROM ramJobs WHERE jobID = " + std::to_string(jobID)));
    EXPECT_EQ("140000001,60004420,4,1", Row(seed::kBlueprint));
    EXPECT_EQ(4u, SeedBlueprint()->flag());
    EXPECT_EQ("1", Value("SELECT COUNT(*) FROM entity WHERE typeID = 2046 AND ownerID = 140000001 AND quantity = 10"
                         " AND locationID = 60004420 AND flag = 4"));
    // A quarter of each part is used up, so three quarters come back, reckoned on the 4 of the
    // recipe without the waste: 4 x 0.75 x 10 = 30. With the 56 still in the hangar that makes 86.
    EXPECT_EQ("86", Value("SELECT SUM(quantity) FROM entity WHERE typeID = 36 AND ownerID = 140000001"));
    // Only once.
    EXPECT_EQ("RamCompletionJobCompleted", CompleteRefusal(jobID, false));
    // A delivered job cannot be cancelled either, which would give its blueprint and parts back
    // twice.
    EXPECT_EQ("RamCompletionJobCompleted", CompleteRefusal(jobID, true));

    // A cancel may come at any time: the blueprint and the parts come back, no products.
    NewStack(34, 330);
    // The first job left no Velmarite, so the materials for one run are put in again: 300 and 50
    // with 10 % waste.
    NewStack(35, 55);
    job.runs = 1;
    ASSERT_EQ("", InstallRefusal(job));
    const int32_t cancelled = LastJobID();
    // The clock has not moved since the install, so the job is cancelled at its very start.
    EXPECT_EQ("", CompleteRefusal(cancelled, true));
    EXPECT_EQ("2", Value("SELECT completedStatusID FROM ramJobs WHERE jobID = " + std::to_string(cancelled)));
    EXPECT_EQ(4u, SeedBlueprint()->flag());
    EXPECT_EQ("1", Value("SELECT COUNT(*) FROM entity WHERE typeID = 2046 AND ownerID = 140000001 AND quantity = 10"));
    // One run took 5 of the 86 parts, 4.4 rounded up. The cancel gives back 4 x 0.75 = 3, so 81 +
    // 3 = 84, the same share that a delivery returns.
    EXPECT_EQ("84", Value("SELECT SUM(quantity) FROM entity WHERE typeID = 36 AND ownerID = 140000001"));
}

TEST_F(IndustryTest, ResearchAndCopying)
{
    RefPtr<Blueprint> bp = SeedBlueprint();
    ASSERT_TRUE(bp->SetProductivityLevel(1));
    Job research;
    research.activity = 3;
    research.line = kProductivityLine;
    // Each run of research raises the level by one, so two runs lead from level 1 to level 3.
    research.runs = 2;
    ASSERT_EQ("", InstallRefusal(research));
    // Two runs at the 3000 s the blueprint lists for productivity research.
    now = kStart + 6000 * kSecond;
    EXPECT_EQ("", CompleteRefusal(LastJobID(), false));
    EXPECT_EQ(3u, SeedBlueprint()->productivityLevel());

    Job copying;
    copying.activity = 5;
    copying.line = kCopyLine;
    // When copying, runs is the number of copies, and licensed the number of runs each of them is
    // good for.
    copying.runs = 3;
    copying.licensed = 10;
    ASSERT_EQ("", InstallRefusal(copying));
    // Copying takes 1200 s for the full 100 runs, which is 12 s for each run. Three copies of 10
    // runs make 30 runs and 360 s.
    EXPECT_EQ(std::to_string(now + 360 * kSecond),
              Value("SELECT endProductionTime FROM ramJobs ORDER BY jobID DESC LIMIT 1"));
    now += 360 * kSecond;
    EXPECT_EQ("", CompleteRefusal(LastJobID(), false));
    // The three copies arrive as one stack. They take over the original's level 3 from the
    // research above and its material level 0, and have 10 runs each.
    EXPECT_EQ("3,1,0,3,10", Value("SELECT CONCAT_WS(',', e.quantity, b.copy, b.materialLevel, b.productivityLevel,"
                                  " b.licensedProductionRunsRemaining) FROM entity e JOIN invBlueprints b"
                                  " ON b.blueprintID = e.itemID WHERE e.itemID > 140000301 AND b.copy = 1"));
}

// A blueprint keeps what it is through the market: a copy with levels and runs put up for
// sale comes back the same when the order is cancelled (copying it is then refused as for
// any copy), and a buyer gets it as it was, also a part of a stack.
TEST_F(IndustryTest, ABlueprintCopyStaysACopyThroughASellOrder)
{
    // Registered here because the fixture's SetUp brings the industry and inventory services and
    // not the market.
    MarketProxyService* market = new MarketProxyService(services.get());
    services->RegisterService(market);
    auto place = [&](PyTuple* order, TestPlayer* who) { return Answer(market, "PlaceCharOrder", order, who); };
    // The highest id is the order placed last, so this has to be called before another order is
    // placed.
    auto lastOrder = [] { return std::stoi(Value("SELECT MAX(orderID) FROM market_orders")); };
    // Every blueprint of the type as "owner:flag:quantity:copy,material,productivity,runs".
    auto blueprints = [] {
        // Blueprints of all owners are listed, so a sale shows as a change of owner in the text.
        // The order by id puts an item split off later at the end.
        return Value("SELECT GROUP_CONCAT(CONCAT_WS(':', e.ownerID, e.flag, e.quantity, CONCAT_WS(',', b.copy,"
                     " b.materialLevel, b.productivityLevel, b.licensedProductionRunsRemaining)) ORDER BY e.itemID"
                     " SEPARATOR ' ') FROM entity e JOIN invBlueprints b ON b.blueprintID = e.itemID"
                     " WHERE e.typeID = 2047");
    };
    // As the GM command setbpattr makes it.
    RefPtr<Blueprint> bp = SeedBlueprint();
    ASSERT_TRUE(bp->SetCopy(true) && bp->SetMaterialLevel(5) && bp->SetProductivityLevel(5) &&
                bp->SetLicensedProductionRunsRemaining(10));
    // Lets go of the test's own reference before the market takes the item, so the checks that
    // follow rest on the rows alone.
    bp = RefPtr<Blueprint>();
    ASSERT_EQ("140000001:4:1:1,5,5,10", blueprints());

    EXPECT_EQ("None", place(Order(seed::kStation, kBlueprintType, 1000.0, 1, false, 1, seed::kBlueprint), client));
    // An item on sale waits in flag 150 and still belongs to the seller. Its four blueprint values
    // have to be the same there.
    EXPECT_EQ("140000001:150:1:1,5,5,10", blueprints());
    EXPECT_EQ("None", Answer(market, "CancelCharOrder", T({I(lastOrder()), I(10000016)})));
    EXPECT_EQ("140000001:4:1:1,5,5,10", blueprints());
    Job copying;
    copying.activity = 5;
    copying.line = kCopyLine;
    copying.licensed = 10;
    // Checked through the service too: had the flag of a copy been lost on the way, this job would
    // get past that rule.
    EXPECT_EQ("RamCannotCopyABlueprintCopy", InstallRefusal(copying));

    TestPlayer* trader = NewTrader(5000);
    ASSERT_NE(nullptr, trader);
    EXPECT_EQ("None", place(Order(seed::kStation, kBlueprintType, 1000.0, 1, false, 1, seed::kBlueprint), client));
    // The buy order meets the sell order at 1000 at once. The blueprint goes to the trader's
    // hangar, and 5000 - 1000 leaves 4000.
    EXPECT_EQ("None", place(Order(seed::kStation, kBlueprintType, 1000.0, 1, true, 0), trader));
    EXPECT_EQ("140000050:4:1:1,5,5,10", blueprints());
    EXPECT_EQ(4000.0, trader->GetBalance());

    // One of a stack of three copies.
    ItemData stack(kBlueprintType, seed::kCharacter, seed::kStation, 4, 3);
    BlueprintData data;
    data.copy = true;
    data.materialLevel = 2;
    data.licensedProductionRunsRemaining = 4;
    const uint32_t three = factory->SpawnBlueprint(stack, data)->itemID();
    // The whole stack of three is offered at 900, below the buyer's 1000, so that the order below
    // finds it and takes one.
    EXPECT_EQ("None", place(Order(seed::kStation, kBlueprintType, 900.0, 3, false, 1, three), client));
    EXPECT_EQ("None", place(Order(seed::kStation, kBlueprintType, 1000.0, 1, true, 0), trader));
    // The seller keeps two on sale, and the one sold is a new item with a blueprint row of its
    // own. Both show copy 1, material level 2, productivity 0 and 4 runs.
    EXPECT_EQ("140000050:4:1:1,5,5,10 140000001:150:2:1,2,0,4 140000050:4:1:1,2,0,4", blueprints());
}

TEST_F(IndustryTest, JobsAndAssemblyLines)
{
    ASSERT_EQ("", InstallRefusal(Job()));
    client->Clear();
    // A start of 0 and an end of -1 leave the window open on both sides.
    auto jobs = [&](int32_t owner, bool completed) {
        return Answer(ram, "GetJobs2", T({I(owner), B(completed), Lg(0), Lg(-1)}));
    };
    const std::string mine = jobs(static_cast<int32_t>(seed::kCharacter), false);
    // The search begins behind the job's id, so the test does not depend on which id the table
    // hands out.
    EXPECT_NE(std::string::npos, mine.find(", 1001, 60004420, 140000008, 2047, 140000001, 0, 0, 2046, 4, 140000001, 1, 1,"))
        << mine;
    EXPECT_NE(std::string::npos, mine.find("1529, 30001407]")) << mine;
    EXPECT_NE(std::string::npos, jobs(static_cast<int32_t>(seed::kCharacter), true).find("'lines': []"));
    // The window keeps jobs installed at or after its start and ending at or before its end.
    const int64_t end = static_cast<int64_t>(kStart + 540 * kSecond);
    auto window = [&](int64_t from, int64_t to) {
        return Answer(ram, "GetJobs2", T({I(static_cast<int32_t>(seed::kCharacter)), B(false), Lg(from), Lg(to)}));
    };
    // Both bounds include their own moment: this window begins exactly at the install and finishes
    // exactly at the job's end. One tick less on either side, as in the next two checks, loses the
    // job.
    EXPECT_EQ(mine, window(static_cast<int64_t>(kStart), end));
    EXPECT_NE(std::string::npos, window(static_cast<int64_t>(kStart) + 1, end).find("'lines': []"));
    EXPECT_NE(std::string::npos, window(static_cast<int64_t>(kStart), end - 1).find("'lines': []"));
    EXPECT_EQ("None", jobs(3004001, false));
    // The corporation's jobs need the role.
    EXPECT_EQ("None", jobs(static_cast<int32_t>(seed::kCorporation), false));
    // The refusal answers None and tells the player with one notification. The list was cleared
    // after the install, so this one comes from the calls made since.
    ASSERT_EQ(1u, client->Notifications().size());
    client->Clear();
    // With the role the answer is a list, though an empty one, as the corporation has no jobs.
    // None above meant that the caller may not look.
    client->SetSessionLong("corprole", 0x400);
    EXPECT_NE(std::string::npos, jobs(static_cast<int32_t>(seed::kCorporation), false).find("'lines': []"));

    const std::string lines = Answer(ram, "AssemblyLinesSelect", T({S("region")}));
    // The region takes in stations other than the player's own: this row belongs to 60004421, in
    // another solar system.
    EXPECT_NE(std::string::npos, lines.find("[60004421, 1531, 30001408, 11, 1, 1000045]")) << lines;
    EXPECT_NE(std::string::npos, Answer(ram, "AssemblyLinesSelect", T({S("char")})).find("'lines': []"));
    // The filter's name is compared with its case, so "Region" is unknown and gives None. A known
    // filter without a match, like "char" above, gives an empty list.
    EXPECT_EQ("None", Answer(ram, "AssemblyLinesSelect", T({S("Region")})));
    EXPECT_EQ("None", Answer(ram, "AssemblyLinesSelect", T({S("alliance")})));
    // The copy line has had no job, so its free time is still 0.
    const std::string ofStation = Answer(ram, "AssemblyLinesGet", T({I(static_cast<int32_t>(seed::kStation))}));
    EXPECT_NE(std::string::npos, ofStation.find("[1004, 33, 60004420, 0L, 1500.000000")) << ofStation;
}

// Only blueprints of equal values become one stack, whichever call merges them.
TEST_F(IndustryTest, BlueprintStacksMergeOnlyWithEqualValues)
{
    // The copy and the researched one each differ from the original in their values. The fourth
    // stack matches it and is the one that may be joined.
    const uint32_t original = NewBlueprintStack(2, false, 0, -1);
    const uint32_t copy = NewBlueprintStack(1, true, 0, 5);
    const uint32_t researched = NewBlueprintStack(1, false, 5, -1);
    const uint32_t same = NewBlueprintStack(3, false, 0, -1);
    const std::string hangar = Hangar();
    ASSERT_NE("", hangar);
    const std::string before = Blueprints();
    // Each triple names the stack to take from, the stack to add to and the quantity. The call
    // answers None although no merge takes place, so the comparison of all blueprints below is
    // what proves the refusal.
    EXPECT_EQ("None", Result(hangar, "MultiMerge", T({L({T({I(copy), I(original), I(1)}),
                                                          T({I(researched), I(original), I(1)}),
                                                          T({I(original), I(copy), I(1)})})})));
    EXPECT_EQ(before, Blueprints());

    // Stacking the hangar joins the equal ones only.
    EXPECT_EQ("None", Result(hangar, "StackAll", T({})));
    // The later stack of 3 has gone into the earlier one of 2, which now holds 5 under its own id.
    // The copy and the researched blueprint keep their single units.
    EXPECT_EQ("gone", Row(same));
    EXPECT_EQ("140000001,60004420,4,5", Row(original));
    EXPECT_EQ("140000001,60004420,4,1", Row(copy));
    EXPECT_EQ("140000001,60004420,4,1", Row(researched));
    EXPECT_EQ("1,0,5", Value("SELECT CONCAT_WS(',', copy, materialLevel, licensedProductionRunsRemaining)"
                             " FROM invBlueprints WHERE blueprintID = " + std::to_string(copy)));
}

// What a job holds stays as the job left it: no call trashes, moves or merges it, and
// nothing else goes into its flag. A job whose item is gone anyway ends as cancelled and
// frees its slot.
TEST_F(IndustryTest, AnItemAJobHoldsStaysUntilTheJobEnds)
{
    // Two manufacturing jobs have to run side by side; by default one fills the slot.
    SetCharacterAttribute(196, EvilNumber(static_cast<int64_t>(2)));
    // Stacks of one with equal values, so the blueprints' values alone would allow a merge. What
    // stands in the way has to be that a job holds them.
    const uint32_t first = NewBlueprintStack(1, false, 0, -1);
    const uint32_t second = NewBlueprintStack(1, false, 0, -1);
    Job job;
    job.item = first;
    ASSERT_EQ("", InstallRefusal(job));
    const int32_t firstJob = LastJobID();
    job.item = second;
    ASSERT_EQ("", InstallRefusal(job));
    const int32_t secondJob = LastJobID();

    // The hangar and the ship are separate inventories, the ship being bound through this broker,
    // so the attempts reach the item from several sides.
    const std::string broker = Broker(seed::kStation);
    const std::string hangar = Hangar();
    const std::string ship = BindStr(client->Call("", "GetInventoryFromId", T({I(seed::kShip), I(0)}), broker).get());
    ASSERT_NE("", hangar);
    ASSERT_NE("", ship);
    // Each attempt is wrapped in a function, so it runs after its own snapshot has been taken and
    // not while the table is built.
    const std::pair<const char*, std::function<std::string()>> attempts[] = {
        {"trash it", [&] { return Result(broker, "TrashItems", T({L({I(first)}), I(seed::kStation)})); }},
        {"move it to the ship", [&] { return Result(ship, "Add", T({I(first), I(0), I(5)})); }},
        {"merge it into another job's",
         [&] { return Result(hangar, "MultiMerge", T({L({T({I(first), I(second), I(1)})})})); }},
        {"stack the jobs' flag", [&] { return Result(hangar, "StackAll", T({I(36)})); }},
        {"move minerals into the jobs' flag",
         [&] { return Result(hangar, "Add", T({I(seed::kMineralsCorundil), I(0), I(36)})); }},
    };
    for (const auto& attempt : attempts) {
        SCOPED_TRACE(attempt.first);
        const std::string before = Blueprints() + "/" + Row(seed::kMineralsCorundil);
        // The answer is left aside, as the calls may refuse in different ways. What counts is that
        // blueprints and minerals are as before.
        attempt.second();
        EXPECT_EQ(before, Blueprints() + "/" + Row(seed::kMineralsCorundil));
    }
    // The lowest and the highest status are both 0, so both jobs are still running.
    EXPECT_EQ("0,0", Value("SELECT CONCAT_WS(',', MIN(completedStatusID), MAX(completedStatusID)) FROM ramJobs"));

    // Gone anyway (lost with a ship, say): a cancel ends the job, and so does a delivery.
    ASSERT_TRUE(factory->GetItem(first)->Delete());
    ASSERT_TRUE(factory->GetItem(second)->Delete());
    EXPECT_EQ("", CompleteRefusal(firstJob, true));
    now = kStart + 2 * 540 * kSecond;
    EXPECT_EQ("", CompleteRefusal(secondJob, false));
    // The second job was completed as a delivery, yet with its blueprint gone it is recorded as
    // cancelled, like the first.
    EXPECT_EQ("2,2", Value("SELECT GROUP_CONCAT(completedStatusID ORDER BY jobID) FROM ramJobs"));
    // Both slots are free again.
    EXPECT_EQ("", InstallRefusal(Job()));
    job.item = NewBlueprint(seed::kCharacter, seed::kStation, 4);
    EXPECT_EQ("", InstallRefusal(job));
    // An empty refusal could also be a failed write. Two jobs with status 0 show that both
    // installs went through, which needs both slots to be free.
    EXPECT_EQ("2", Value("SELECT COUNT(*) FROM ramJobs WHERE completedStatusID = 0"));
}

// Products go only to the hangars the installation offers: the station hangar to a
// personal job, a corporation division the caller may use to a corporation job.
TEST_F(IndustryTest, OutputGoesOnlyToTheHangarsOfTheInstallation)
{
    SetCharacterAttribute(196, EvilNumber(static_cast<int64_t>(2)));
    // 0x400 and bit 50 are the roles needed to install for the corporation, and bit 14 opens
    // division 116. The role for division 117 is left out on purpose of the last refused case.
    client->SetSessionLong("corprole", 0x400 | (1LL << 14) | (1LL << 50));
    const uint32_t corpItem = NewBlueprint(seed::kCorporation, seed::kStation, 116);
    // An empty refusal here stands for a job that is turned down without a named error. A success
    // would look the same, so LastJob has to confirm that no row was written.
    const struct {
        const char* name;
        bool corp;
        int32_t flag;
        const char* refusal;
    } refused[] = {
        {"a job's own flag", false, 36, ""},
        {"the cargo flag in a station", false, 5, ""},
        {"a division to a personal job", false, 116, ""},
        {"the hangar to a corporation job", true, 4, ""},
        {"a division without its role", true, 117, "RamAccessDeniedToBOMHangar"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        Job job;
        job.corp = c.corp;
        // A corporation job needs the corporation's blueprint; with the character's own it would
        // be refused for its owner before the output flag mattered.
        job.item = c.corp ? corpItem : seed::kBlueprint;
        job.flagOutput = c.flag;
        EXPECT_EQ(c.refusal, InstallRefusal(job));
        EXPECT_EQ("none", LastJob());
    }
    Job personal;
    // Naming the station hangar gives the same stored flag as leaving the output at 0.
    personal.flagOutput = 4;
    ASSERT_EQ("", InstallRefusal(personal));
    EXPECT_EQ("140000001,140000001,1001,140000008,1,4,0,60004420,0,", LastJob());
    Job corp;
    corp.corp = true;
    corp.item = corpItem;
    // The division whose role the caller has. With 117 in its place the same job was refused
    // above.
    corp.flagOutput = 116;
    ASSERT_EQ("", InstallRefusal(corp));
    EXPECT_EQ("1000044,140000001,1001," + std::to_string(corpItem) + ",1,116,0,60004420,0,", LastJob());
}

}  // namespace
