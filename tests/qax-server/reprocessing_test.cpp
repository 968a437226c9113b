#include "ItemTestSupport.h"

#include "qax-server/mining/ReprocessingService.h"

namespace {

using namespace qaxtest;

// Items of the tests; the station 60004420 reprocesses at 0.5 (0.875 in all) and keeps 0.05.
const uint32_t kOre250 = 150000200;        // 250 of ore 1230 (portion 100) in the station hangar
const uint32_t kOre100 = 150000201;        // exactly one portion
const uint32_t kOre99 = 150000202;         // less than one portion
const uint32_t kOreElsewhere = 150000203;  // ours, in another station
const uint32_t kOreOfOther = 150000204;    // the NPC character's, in our station
const uint32_t kOreHuge = 150000205;       // 2,000,000,000 units

class ReprocessingTest : public ItemTest
{
protected:
    void SetUp() override
    {
        ItemTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(TestDatabase::Exec(
            "INSERT INTO entity (itemID, itemName, typeID, ownerID, locationID, flag, singleton, quantity) VALUES"
            " (150000200, '', 1230, 140000001, 60004420, 4, 0, 250),"
            " (150000201, '', 1230, 140000001, 60004420, 4, 0, 100),"
            " (150000202, '', 1230, 140000001, 60004420, 4, 0, 99),"
            " (150000203, '', 1230, 140000001, 60004421, 4, 0, 100),"
            " (150000204, '', 1230, 3004001, 60004420, 4, 0, 100),"
            " (150000205, '', 1230, 140000001, 60004420, 4, 0, 2000000000)"));
        services->RegisterService(new ReprocessingService(services.get()));
        bound = Bind(I(seed::kStation));
        ASSERT_NE("", bound);
    }

    std::string Bind(PyRep* arg)
    {
        return BindStr(client->Call("reprocessingSvc", "MachoBindObject", T({arg, N()})).get());
    }
    // "quantity" of an item's row, "gone" once deleted.
    static std::string Quantity(uint32_t itemID)
    {
        return Value("SELECT IFNULL((SELECT quantity FROM entity WHERE itemID = " + std::to_string(itemID) +
                     "), 'gone')");
    }
    // Stacks and units of a material made for us in the station hangar.
    static std::string Made(uint32_t typeID)
    {
        return Value("SELECT CONCAT(COUNT(*), ':', IFNULL(SUM(quantity), 0)) FROM entity WHERE itemID > 150000205"
                     " AND typeID = " + std::to_string(typeID) +
                     " AND ownerID = 140000001 AND locationID = 60004420 AND flag = 4");
    }
    PyTuple* ReprocessArgs(std::initializer_list<PyRep*> items)
    {
        return T({L(items), I(0), I(4), B(false), L({})});
    }
    std::string Reprocess(std::initializer_list<PyRep*> items) { return Result(bound, "Reprocess", ReprocessArgs(items)); }
    // The texts of the error a call answers, "" for a result.
    std::string Refusal(const char* method, PyTuple* args)
    {
        std::unique_ptr<PyPacket> reply = client->Call("", method, args, bound);
        if (reply == nullptr || reply->type_string == "macho.CallRsp")
            return "";
        PyRep* error = TestClient::ErrorValue(*reply);
        const std::string texts = Texts(error);
        PyDecRef(error);
        return texts;
    }

    std::string bound;
};

TEST_F(ReprocessingTest, BindsOnlyToAStationWithRates)
{
    EXPECT_EQ("", Bind(I(seed::kSystem)));
    EXPECT_EQ("", Bind(S("60004420")));
    // A station id without a station row.
    EXPECT_EQ("", Bind(I(60009999)));

    EXPECT_EQ("{'wetake': [0.050000, 0.000000], 'yield': 0.500000, 'combinedyield': 0.875000}",
              Result(bound, "GetReprocessingInfo", T({})));
    // The ore refines, the hull reinforcer recycles through its blueprint, a mineral does neither.
    EXPECT_EQ("{34: Object('util.KeyVal', {'isRecyclable': False, 'isRefinable': False}), "
              "1230: Object('util.KeyVal', {'isRecyclable': False, 'isRefinable': True}), "
              "2046: Object('util.KeyVal', {'isRecyclable': True, 'isRefinable': False})}",
              Result(bound, "GetOptionsForItemTypes", T({D({{I(2046), N()}, {I(1230), N()}, {I(34), N()}})})));
}

TEST_F(ReprocessingTest, QuotesTheCallersStacks)
{
    // 200 processed, 50 left; per material the lost, the station's and our share.
    EXPECT_EQ("Object('util.Row', {'header': ['quantityToProcess', 'leftOvers', 'playerStanding', 'recoverables'], "
              "'line': [200, 50, 0.000000, Object('util.Rowset', {'header': ['typeID', 'unrecoverable', 'station', "
              "'client'], 'RowClass': Token:util.Row, 'lines': [[34, 100, 35, 665], [35, 5, 1, 33]]})]})",
              Result(bound, "GetQuote", T({I(kOre250)})));
    EXPECT_NE(std::string::npos, Refusal("GetQuote", T({I(kOre99)})).find("QuantityLessThanMinimumPortion|"));
    EXPECT_EQ("None", Result(bound, "GetQuote", T({I(kOreOfOther)})));
    EXPECT_EQ("None", Result(bound, "GetQuote", T({I(999999)})));
    // GetQuotes leaves out what has no quote.
    const std::string quotes =
        Result(bound, "GetQuotes", T({L({I(kOre99), I(kOreOfOther), I(kOre100), I(999999), I(kOreElsewhere)})}));
    EXPECT_EQ(0u, quotes.find("{150000201: Object('util.Row'")) << quotes;
    EXPECT_NE(std::string::npos, quotes.find("150000203: Object('util.Row'")) << quotes;
    EXPECT_EQ(std::string::npos, quotes.find("150000202")) << quotes;
    EXPECT_EQ(std::string::npos, quotes.find("150000204")) << quotes;
}

TEST_F(ReprocessingTest, ReprocessesOnlyTheCallersStacksInItsStation)
{
    // The last stack is below one portion: the call ends with that error, after the others.
    const std::string error = Refusal(
        "Reprocess", ReprocessArgs({I(kOre250), I(kOre100), I(kOreElsewhere), I(kOreOfOther), I(seed::kCorundil),
                                    I(seed::kDrennite), I(seed::kShip), I(seed::kHullReinforcer), I(kOre99)}));
    EXPECT_NE(std::string::npos, error.find("QuantityLessThanMinimumPortion|")) << error;

    EXPECT_EQ("50", Quantity(kOre250));
    EXPECT_EQ("gone", Quantity(kOre100));
    EXPECT_EQ("gone", Quantity(seed::kHullReinforcer));
    // Ore: 665 + 332 and 33 + 16; the hull reinforcer: 249 and 41.
    EXPECT_EQ("3:1246", Made(34));
    EXPECT_EQ("3:90", Made(35));
    // Left alone: elsewhere, another's, a mineral without materials, ore in the ship's hold,
    // the ship flown, and the stack below one portion.
    EXPECT_EQ("100", Quantity(kOreElsewhere));
    EXPECT_EQ("100", Quantity(kOreOfOther));
    EXPECT_EQ("1", Quantity(seed::kCorundil));
    EXPECT_EQ("500", Quantity(seed::kDrennite));
    EXPECT_EQ("1", Quantity(seed::kShip));
    EXPECT_EQ("99", Quantity(kOre99));
    // Memory follows: the deleted stack is no longer found.
    EXPECT_FALSE(factory->GetItem(kOre100));
    EXPECT_EQ(50, factory->GetItem(kOre250)->quantity());

    // Another owner named in the call, or a caller in space, reprocesses nothing.
    EXPECT_EQ("None", Result(bound, "Reprocess", T({L({I(kOre250)}), I(seed::kOtherCharacter), I(4), B(false),
                                                    L({})})));
    client->SetSessionInt("locationid", static_cast<int32_t>(seed::kSystem));
    EXPECT_EQ("None", Reprocess({I(kOre250)}));
    EXPECT_EQ("50", Quantity(kOre250));
}

TEST_F(ReprocessingTest, YieldsBeyondOneStackAreCountedIn64Bits)
{
    EXPECT_EQ("None", Reprocess({I(kOreHuge)}));
    EXPECT_EQ("gone", Quantity(kOreHuge));
    // 6,650,000,000 units: three full stacks and the rest.
    EXPECT_EQ("4:6650000000", Made(34));
    EXPECT_EQ("1:332500000", Made(35));
    EXPECT_EQ("3", Value("SELECT COUNT(*) FROM entity WHERE itemID > 150000205 AND quantity = 2147483647"));
}

TEST_F(ReprocessingTest, AFailedMaterialUndoesTheWholeStack)
{
    // A material whose type does not exist cannot be made: nothing of the stack changes.
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO typeActivityMaterials VALUES (1230, 6, 99999, 10, 1, 0)"));
    EXPECT_EQ("None", Reprocess({I(kOre100)}));
    EXPECT_EQ("100", Quantity(kOre100));
    EXPECT_EQ("0:0", Made(34));
    EXPECT_EQ(100, factory->GetItem(kOre100)->quantity());
}

}  // namespace
