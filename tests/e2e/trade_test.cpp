#include <gtest/gtest.h>

#include <string>

#include "e2e/TesterSession.h"
#include "support/PacketTrees.h"

// The market and industry services of the real server, reached over the game port by a
// logged-in account (no character selected yet).
namespace {

using namespace qaxtest;

using TradeServicesTest = TesterSessionTest;

TEST_F(TradeServicesTest, MarketAndIndustryAnswerOverTheGamePort)
{
    ExpectAnswers({
        {"marketProxy", "GetMarketGroups", T({}), "Object('objectCaching.CachedMethodCallResult', "},
        {"marketProxy", "StartupCheck", T({}), "None"},
        // Orders need a character.
        {"marketProxy", "PlaceCharOrder",
         T({I(60004420), I(34), R(3.0), I(10), B(true), I(0), I(0), I(1), I(0), B(false), B(false)}), "None"},
        {"billMgr", "GetBillTypes", T({}), "Object('objectCaching.CachedMethodCallResult', "},
        {"contractMgr", "NumRequiringAttention", T({}), "Object('util.KeyVal', "},
        {"factory", "GetBlueprintAttributes", T({I(140000008)}), "{'blueprintID': 140000008, 'productTypeID': 2046, "},
        {"factory", "GetMaterialsForTypeWithActivity", T({I(2047), I(1)}), "Object('util.Rowset', {'header': ['requiredTypeID', "},
        {"ramProxy", "AssemblyLinesGet", T({I(60004420)}), "Object('util.Rowset', {'header': ['assemblyLineID', "},
        // Jobs need a character: a user error (an unknown service answers "error None").
        {"ramProxy", "CompleteJob", T({L({L({I(60004420), I(15)}), L({}), L({I(60004420)})}), I(1), B(true)}),
         "error ObjectEx"},
    });
}

}  // namespace
