// Industry, market, agent, standing, trade and tutorial messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qax-common/packets/Agent.h"
#include "qax-common/packets/Industry.h"
#include "qax-common/packets/Market.h"
#include "qax-common/packets/Standing.h"
#include "support/PacketTrees.h"

namespace {

using namespace qaxtest;

// Compared as whole vectors below, so a missing, extra or reordered log line fails a test just as
// a wrong text does.
typedef std::vector<std::string> Lines;

// The dict still belongs to the object it was taken from. QuoteRoundTripAndNestedFailure relies on
// that: it follows these pointers down a tree and changes the tree in place.
PyDict* ArgsDict(PyRep* obj) { return obj->AsObject()->GetArgs()->AsDict(); }

// Arguments of "InstallJob" with the given third list of the installation part.
PyTuple* InstallJobArgs(PyList* emptyPart)
{
    // The argument goes between {1, 2} and {3, 4}, the spot the decoder calls list3, whose
    // accepted size is 0. An empty list therefore gives arguments that decode, and a list of one
    // element gives "expected 0, but got 1". The ids 1 and 2 in front of it are what the test of
    // partly decoded members looks for later.
    return T({L({L({I(1), I(2)}), emptyPart, L({I(3), I(4)})}),
              L({L({I(5), I(6)}), L({I(1), I(2), I(3), I(4), I(5)}), L({I(7)})}), L({L({I(8), I(9)}), L({}), L({})}),
              I(4), I(1), I(1), I(0), B(false), S("job")});
}

// Pins the exact text of decode failures, including the numbers in names such as list3 or
// string_4. The numbers run from the outside in: in TradeListRsp the line is list9 and the traders
// list inside it is list10. Adding or moving an element in a packet definition shifts them and
// changes these texts.
TEST(IndustryMarketMessages, FailureTexts)
{
    // An empty want means that the decode must succeed. The two calls are stricter or looser in
    // ways the cases bring out: the pair {3, 4} passes for Call_InstallJob, while Call_CompleteJob
    // expects one element in that place. In Call_PlaceCharOrder the Integer 0 given for useCorp is
    // not what fails, but the Integer 1 given for located is. Dicts are held to their key set, so
    // DoAction_Result fails for an unknown 'x' as well as for a missing 'loyaltyPoints'.
    const struct {
        std::string got, want;
    } cases[] = {
        {DecodeFailure<Call_GetJobs2>(T({I(7), I(1), N(), N()})),
         "Decode Call_GetJobs2 failed: completed is not a boolean: Integer"},
        {DecodeFailure<Call_InstallJob>(InstallJobArgs(L({I(0)}))),
         "Decode Call_InstallJob failed: list3 is the wrong size: expected 0, but got 1"},
        {DecodeFailure<Call_InstallJob>(InstallJobArgs(L({}))), ""},
        {DecodeFailure<Call_CompleteJob>(T({L({L({I(1), I(2)}), L({}), L({I(3), I(4)})}), I(5), B(true)})),
         "Decode Call_CompleteJob failed: list4 is the wrong size: expected 1, but got 2"},
        {DecodeFailure<PathElement>(T({I(1), I(2), I(3)})), "Decode PathElement failed: list0 is not a list: Tuple"},
        {DecodeFailure<MaterialList_Line>(L({I(1), I(2), R(0.5), I(1), I(1)})),
         "Decode MaterialList_Line failed: requiresHP is not a boolean: Integer"},
        {DecodeFailure<MaterialList>(
             Obj("util.Rowset", D({{S("header"), L({S("quantity"), S("b"), S("c"), S("d"), S("e")})}}))),
         "Decode MaterialList failed: expected string_4 to be 'requiredTypeID', but it's 'quantity'"},
        {DecodeFailure<BillOfMaterials>(
             Obj("util.Row", D({{S("line"), L({N(), N(), N(), D({})})}, {S("extra"), N()}}))),
         "Decode BillOfMaterials failed: unable to decode element rawMaterials"},
        {DecodeFailure<MarketGroup_Entry>(T({I(1), N(), S("a"), S("b"), N(), I(0), L({}), I(0)})),
         "Decode MarketGroup_Entry failed: list0 is not a list: Tuple"},
        {DecodeFailure<MarketGroup_Entry>(L({I(1), N(), S("a"), S("b"), N(), I(0), L({I(1), I(2), S("x")}), I(0)})),
         "Decode MarketGroup_Entry failed: Element 2 in list list_1 is not an integer: String"},
        {DecodeFailure<Call_PlaceCharOrder>(
             T({I(1), I(2), R(3), I(4), I(2), I(0), N(), I(1), I(90), I(0), I(1)})),
         "Decode Call_PlaceCharOrder failed: located is not a boolean: Integer"},
        {DecodeFailure<Call_PlaceCharOrder>(
             T({I(1), I(2), R(3), I(4), I(2), I(0), N(), I(1), I(90), S("no"), B(true)})),
         "Decode Call_PlaceCharOrder failed: useCorp is not a boolean: String"},
        {DecodeFailure<Notify_OnOwnOrderChanged>(T({N(), S("Add"), I(0)})),
         "Decode Notify_OnOwnOrderChanged failed: isCorp is not a boolean: Integer"},
        {DecodeFailure<Call_ModifyCharOrder>(T({I(1), R(2), I(1), I(3), I(4), R(1), I(5), I(6)})), ""},
        {DecodeFailure<Call_CharGetNewTransactions>(T({N(), N(), N(), N(), N(), N(), N()})),
         "Decode Call_CharGetNewTransactions failed: quantity is not an int: None"},
        {DecodeFailure<GetPriceHistory_Header>(Obj(
             "blue.DBRowDescriptor", T({T({S("historyDate"), I(64)}), T({S("low"), I(6)}), N(), N(), N(), N()}))),
         "Decode GetPriceHistory_Header failed: expected string_6 to be 'lowPrice', but it's 'low'"},
        {DecodeFailure<DoAction_Result>(T({L({S("hi"), L({})}), D({{S("loyaltyPoints"), I(0)}})})),
         "Decode DoAction_Result failed: tuple1 is the wrong type: List"},
        {DecodeFailure<DoAction_Result>(T({T({S("hi"), L({})}), D({{S("loyaltyPoints"), I(0)}, {S("x"), I(1)}})})),
         "Decode DoAction_Result failed: Unknown key string 'x' in dict2"},
        {DecodeFailure<DoAction_Result>(T({T({S("hi"), L({})}), D({})})),
         "Decode DoAction_Result failed: Missing dict entry 'loyaltyPoints' in dict2"},
        {DecodeFailure<JournalDetails_Mission_Item>(T({I(0), I(0), S("a"), S("b"), I(1), R(5), L({})})),
         "Decode JournalDetails_Mission_Item failed: expirationTime is not a long int: Real"},
        {DecodeFailure<JournalDetails_Research_Item>(T({I(1), I(2), I(3), R(4)})),
         "Decode JournalDetails_Research_Item failed: ppd is not a real: Integer"},
        {DecodeFailure<OnAgentMissionChange_Args>(T({S("a"), N()})),
         "Decode OnAgentMissionChange_Args failed: missionID is not an int: None"},
        {DecodeFailure<Call_GetStandingTransactions>(T({I(7), I(8), I(1), N(), N(), I(0)})),
         "Decode Call_GetStandingTransactions failed: expecting a None but got a Integer"},
        {DecodeFailure<InitiateTradeRsp>(Obj("util.Moniker", T({S("tradeMgr"), I(1), N(), I(0)}))),
         "Decode InitiateTradeRsp failed: expected string_3 to be 'trademgr', but it's 'tradeMgr'"},
        {DecodeFailure<InitiateTradeRsp>(Obj("util.Moniker", T({S("trademgr"), I(1), T({I(1)}), I(0)}))),
         "Decode InitiateTradeRsp failed: tuple4 is the wrong size: expected 5, but got 1"},
        {DecodeFailure<Trade_BindArgs>(T({I(1), L({I(2), I(3)}), I(0), I(0), I(0)})),
         "Decode Trade_BindArgs failed: tuple1 is the wrong type: List"},
        {DecodeFailure<TradeListRsp>(
             Obj("util.Row", D({{S("line"), L({Lg(1), T({I(1), I(2)}), L({I(0), I(0)}), L({I(0), I(0)}), L({})})}}))),
         "Decode TradeListRsp failed: list10 is not a list: Tuple"},
        // The line carries a value for each of the five names.
        {DecodeFailure<TradeListRsp>(
             Obj("util.Row", D({{S("line"), L({Lg(1), L({I(1), I(2)}), L({I(0), I(0)}), L({I(0), I(0)})})}}))),
         "Decode TradeListRsp failed: list9 is the wrong size: expected 5, but got 4"},
        {DecodeFailure<Rsp_GetTutorialInfo>(
             Obj("util.KeyVal", D({{S("pagecriterias"), N()}, {S("pages"), N()}, {S("tutorial"), N()}}))),
         "Decode Rsp_GetTutorialInfo failed: Missing dict entry 'criterias' in dict2"},
    };
    // The decoding has already happened while the array was built; the loop just compares. EXPECT
    // rather than ASSERT lets one run show all the texts that changed.
    for (const auto& c : cases)
        EXPECT_EQ(c.want, c.got);
}

// Encodes packets whose members were left at their defaults. A null member does not fail the
// encode: an empty list or a None takes its place and a warning names the member.
TEST(IndustryMarketMessages, EncodeDefaultsAndWarnings)
{
    // Some zeros go out as None without a warning because 0 is that member's marker for None.
    // Call_GetJobs2 shows both kinds: fromDate 0 is written as None, while toDate 0 is written as
    // 0L, since toDate uses -1 as its marker.
    const struct {
        EncodeResult got;
        std::string tree;
        Lines warnings;
    } cases[] = {
        {Encoded(Call_GetJobs2()), "(0, False, None, 0L)", {}},
        {Encoded(MarketGroup_Entry()), "[0, 0, '', '', 0, 0, [], 0]", {}},
        {Encoded(GetPriceHistory_Header()),
         "Object('blue.DBRowDescriptor', (('historyDate', 64), ('lowPrice', 6), ('highPrice', 6), "
         "('avgPrice', 6), ('volume', 20), ('orders', 3)))",
         {}},
        {Encoded(Rsp_GetPriceHistory()),
         "(Object('blue.DBRowDescriptor', (('historyDate', 64), ('lowPrice', 6), ('highPrice', 6), "
         "('avgPrice', 6), ('volume', 20), ('orders', 3))), [])",
         {"Encode Rsp_GetPriceHistory: rows is NULL! hacking in an empty list."}},
        {Encoded(Call_CharGetNewTransactions()),
         "(0, None, None, 0, None, None, None)",
         {"Encode Call_CharGetNewTransactions: minPrice is NULL! hacking in a PyNone"}},
        {Encoded(DoAction_Result()),
         "(('', []), {'loyaltyPoints': 0})",
         {"Encode DoAction_Result: dialogue is NULL! hacking in an empty list."}},
        {Encoded(GetMyJournalDetails_Result()),
         "([], [], [])",
         {"Encode GetMyJournalDetails_Result: missions is NULL! hacking in an empty list.",
          "Encode GetMyJournalDetails_Result: offers is NULL! hacking in an empty list.",
          "Encode GetMyJournalDetails_Result: research is NULL! hacking in an empty list."}},
        {Encoded(Call_GetStandingTransactions()), "(0, 0, 0, None, None, None)", {}},
        {Encoded(InitiateTradeRsp()), "Object('util.Moniker', ('trademgr', 0, (0, (0, 0), 0L, 0L, 0L), 0))", {}},
        {Encoded(TradeListRsp()),
         "Object('util.Row', {'header': ['tradeContainerID', 'traders', 'state', 'money', 'items'], "
         "'line': [0L, [0, 0], [0, 0], [0, 0], []]})",
         {"Encode TradeListRsp: items is NULL! hacking in an empty list."}},
        {Encoded(Rsp_GetTutorialInfo()),
         "Object('util.KeyVal', {'pagecriterias': None, 'pages': None, 'tutorial': None, 'criterias': None})",
         {"Encode Rsp_GetTutorialInfo: pagecriterias is NULL! hacking in a PyNone",
          "Encode Rsp_GetTutorialInfo: pages is NULL! hacking in a PyNone",
          "Encode Rsp_GetTutorialInfo: tutorial is NULL! hacking in a PyNone",
          "Encode Rsp_GetTutorialInfo: criterias is NULL! hacking in a PyNone"}},
    };
    // The warnings are compared even when the expected list is empty, so a new warning on a packet
    // that was silent is noticed too.
    for (const auto& c : cases) {
        EXPECT_EQ(c.tree, c.got.tree);
        EXPECT_EQ(c.warnings, c.got.warnings);
    }

    // Nested elements warn from the inside out, in definition order.
    const EncodeResult quote = Encoded(Rsp_InstallJob());
    // The three equal lines come from three MaterialList values inside the quote, and the text
    // does not say which is which. The quote's own member follows after the nested ones are done.
    EXPECT_EQ((Lines{"Encode MaterialList: lines is NULL! hacking in an empty list.",
                     "Encode MaterialList: lines is NULL! hacking in an empty list.",
                     "Encode MaterialList: lines is NULL! hacking in an empty list.",
                     "Encode Rsp_InstallJob: bomLocationData is NULL! hacking in a PyNone"}),
              quote.warnings);
}

// Decodes None into marker values and encodes the same object again, to show that the marker turns
// back into None and that nearby real values do not.
TEST(IndustryMarketMessages, MarkersOnTheWayBack)
{
    Call_GetJobs2 jobs;
    // None becomes 0 in fromDate but -1 in toDate. The two must stay different, because 0 is a
    // real value for toDate, as the next round shows.
    EncodeResult r = Reencoded(jobs, T({I(7), B(true), N(), N()}));
    EXPECT_EQ(0, jobs.fromDate);
    EXPECT_EQ(-1, jobs.toDate);
    EXPECT_EQ("(7, True, None, None)", r.tree);
    // The same object is used again, so toDate has to change from -1 to 0 and come out as 0L
    // instead of None. The Integer -5 is accepted for fromDate and comes back as a Long.
    r = Reencoded(jobs, T({I(7), B(true), I(-5), Lg(0)}));
    EXPECT_EQ("(7, True, -5L, 0L)", r.tree);

    // located takes None as false but is always written as a Boolean; bid accepts an Integer.
    Call_PlaceCharOrder order;
    // The fifth value, the Integer 2, is read as true for bid and written back as True, so the
    // number itself is lost. None for itemID becomes 0 and is written as None again.
    r = Reencoded(order, T({I(1), I(2), R(3), I(4), I(2), I(0), N(), I(1), I(90), B(false), N()}));
    EXPECT_TRUE(order.bid);
    EXPECT_EQ(0, order.itemID);
    EXPECT_FALSE(order.located);
    EXPECT_EQ("(1, 2, 3.000000, 4, True, 0, None, 1, 90, False, False)", r.tree);

    Call_CharGetNewTransactions tx;
    // minPrice is kept as a value node, not as a number with a marker. A None that was read is
    // therefore a real node and encodes without a warning, unlike the null pointer of a default
    // object, which is replaced and reported. buySell uses -1 for None, so its default 0 is
    // written as 0.
    r = Reencoded(tx, T({N(), N(), N(), I(5), N(), N(), N()}));
    EXPECT_EQ(-1, tx.buySell);
    EXPECT_EQ(0.0, tx.maxPrice);
    ASSERT_NE(nullptr, tx.minPrice);
    EXPECT_TRUE(tx.minPrice->IsNone());
    EXPECT_EQ("(None, None, None, 5, None, None, None)", r.tree);
    EXPECT_TRUE(r.warnings.empty());

    Trade_BindArgs bind;
    // The last three amounts come in as Integer, Long and Integer and all go out as Long, so the
    // written tree differs from the one read although the values are equal.
    r = Reencoded(bind, T({I(1), T({I(2), I(3)}), I(-4), Lg(5), I(6)}));
    EXPECT_EQ(-4, bind.moneyToGive);
    EXPECT_EQ("(1, (2, 3), -4L, 5L, 6L)", r.tree);
}

TEST(IndustryMarketMessages, QuoteRoundTripAndNestedFailure)
{
    // Fills one of the quote's three material lists and leaves the other two null, so the encode
    // also puts in empty lists that must decode again.
    Rsp_InstallJob quote;
    quote.bom.rawMaterials.lines = L({L({I(34), I(100), R(1.0), I(0), B(false)})});
    quote.bom.skills[3380] = I(1);
    quote.missingMaterials[34] = I(40);
    // Too large for 32 bits, so a member or a path through the tree that narrowed the time would
    // change it.
    quote.maxJobStartTime = 128000000000000000LL;
    quote.bomLocationData = N();
    quote.installedItemID = 9;
    PyRep* tree = nullptr;
    // Encoding warns about the two lists left null. Logged collects those lines and they are
    // dropped here, since EncodeDefaultsAndWarnings already checks such texts.
    Logged([&] { tree = quote.Encode(); });

    // A fresh object, so the values checked below can only have come from the tree.
    Rsp_InstallJob back;
    EXPECT_TRUE(back.Decode(tree));
    // Stops the test here on null, because the next line reads through the pointer.
    ASSERT_NE(nullptr, back.bom.rawMaterials.lines);
    EXPECT_EQ(1u, back.bom.rawMaterials.lines->size());
    EXPECT_EQ(1u, back.bom.skills.count(3380));
    EXPECT_EQ(1u, back.missingMaterials.count(34));
    EXPECT_EQ(128000000000000000LL, back.maxJobStartTime);
    EXPECT_EQ(9, back.installedItemID);

    // A wrong first column of rawMaterials: one line per level, innermost first.
    PyDict* quoteArgs = ArgsDict(ArgsDict(tree)->GetItemString("quote"));
    // The quote and the bill of materials are rows: their values sit in "line" in the order of the
    // header names. Item 0 of the quote's line is bom and item 0 of that line is rawMaterials,
    // which is how the two steps reach the innermost row.
    PyDict* bom = ArgsDict(quoteArgs->GetItemString("line")->AsList()->GetItem(0));
    PyDict* raw = ArgsDict(bom->GetItemString("line")->AsList()->GetItem(0));
    // Changes the first header name inside the tree that decoded a moment ago, so this name alone
    // accounts for the failure that follows.
    raw->GetItemString("header")->AsList()->SetItem(0, S("quantity"));
    const Lines lines = Logged([&] { EXPECT_FALSE(back.Decode(tree)); });
    EXPECT_EQ((Lines{"Decode MaterialList failed: expected string_4 to be 'requiredTypeID', but it's 'quantity'",
                     "Decode BillOfMaterials failed: unable to decode element rawMaterials",
                     "Decode Rsp_InstallJob failed: unable to decode element bom"}),
              lines);
    PyDecRef(tree);

    // Members decoded before a failure keep their new values.
    Call_InstallJob job;
    // The extra element in list3 stops the decode after the two ids in front of it were stored.
    // They read 1 and 2 afterwards, while installedItemPath, which comes later, is still null. A
    // caller must not take a failed object for an untouched one.
    PyRep* in = InstallJobArgs(L({I(0)}));
    Logged([&] { EXPECT_FALSE(job.Decode(&in)); });
    EXPECT_EQ(1, job.installationInvLocationID);
    EXPECT_EQ(2, job.installationInvLocationGroupID);
    EXPECT_EQ(nullptr, job.installedItemPath);
}

TEST(IndustryMarketMessages, QuoteDump)
{
    Rsp_InstallJob quote;
    // The dump type is on just around the call and is switched off before the checks, so an ASSERT
    // that leaves the test early does not leave it on for other tests.
    LogTypeEnable(COLLECT__PACKET_DUMP);
    const Lines lines = Logged([&] { quote.Dump(COLLECT__PACKET_DUMP, "> "); });
    LogTypeDisable(COLLECT__PACKET_DUMP);
    ASSERT_GT(lines.size(), 20u);
    // The dump starts with the fixed frame of the packet, its type names and header strings, and
    // comes to the members after that.
    EXPECT_EQ((Lines{"> Rsp_InstallJob", "> Object:", "> String 'util.KeyVal'", "> Object:", "> String 'util.Row'",
                     "> String 'bom'"}),
              Lines(lines.begin(), lines.begin() + 6));
    EXPECT_EQ("> String 'missingMaterials'", lines[16]);
    EXPECT_EQ("> bom:", lines[17]);
    EXPECT_EQ(">     BillOfMaterials", lines[18]);
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), ">     skills: Dictionary with 0 entries"));
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "> bomLocationData:"));
    // A null bomLocationData is dumped as an error line and the dump goes on, which the last line,
    // installedItemID, confirms.
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), ">     ERROR: NULL REP!"));
    EXPECT_EQ("> installedItemID=0", lines.back());
}

}  // namespace
