// Every call that takes a list, through the whole server: the longest list it takes costs
// a few statements, not one per element, and well under a pass of the main loop; one
// element more is refused whole, with one log line.

#include <functional>
#include <string>
#include <vector>

#include "WholeServerTest.h"
#include "support/LogCapture.h"

namespace {

using namespace qaxtest;

// What the server's passes may take for the longest list: a generous bound over the
// 10 ms of a pass (the machine is shared; the sanitizer build is several times slower),
// that one query per element (1000 of them take 60 ms and more) still passes.
#ifdef __SANITIZE_ADDRESS__
const double kCallMs = 150.0;
#else
const double kCallMs = 25.0;
#endif

// Ids that name nothing: no item, character, type, channel, message or bookmark.
const int32_t kNothing = 900000000;

PyList* Ids(size_t n, int32_t first = kNothing)
{
    PyList* list = new PyList();
    for (size_t i = 0; i < n; ++i)
        list->AddItem(I(first + static_cast<int32_t>(i)));
    return list;
}
// n elements made by element(i).
PyList* List(size_t n, const std::function<PyRep*(int32_t)>& element)
{
    PyList* list = new PyList();
    for (size_t i = 0; i < n; ++i)
        list->AddItem(element(kNothing + static_cast<int32_t>(i)));
    return list;
}
PyDict* Dict(size_t n)
{
    PyDict* dict = new PyDict();
    for (size_t i = 0; i < n; ++i)
        dict->SetItem(I(kNothing + static_cast<int32_t>(i)), I(1));
    return dict;
}

// Where a call goes: a service, or the bound object a test made beforehand.
enum Target { Service, InvBroker, Hangar, Ship, Reprocessing, Skills };

struct ListCall {
    const char* name;
    Target target;
    const char* service;
    const char* method;
    // The arguments with a list of n elements.
    std::function<PyTuple*(size_t n)> args;
    // The most statements the call may run, whatever n is.
    uint64_t statements;
    // A smaller limit of the call's own (0: the setting's).
    size_t ownLimit;
};

class CallListsTest : public WholeServerTest
{
protected:
    void SetUp() override
    {
        WholeServerTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(Select());
        bound[InvBroker] = Bind("invbroker", T({I(kStation), N()}));
        ASSERT_NE("", bound[InvBroker]);
        bound[Hangar] = BindStr(Call("", "GetInventory", T({I(10004), N()}), bound[InvBroker]));
        ASSERT_NE("", bound[Hangar]);
        bound[Ship] = Bind("ship");
        bound[Reprocessing] = Bind("reprocessingSvc", I(kStation));
        bound[Skills] = Bind("skillMgr");
        for (Target t : {Ship, Reprocessing, Skills})
            ASSERT_NE("", bound[t]) << t;
    }

    // Runs the call with n elements: its statements and its time.
    std::string Run(const ListCall& c, size_t n, uint64_t& statements, double& ms)
    {
        PyTuple* args = c.args(n);
        const uint64_t before = Statements();
        const std::string answer = TimedCall(c.target == Service ? c.service : "", c.method, args,
                                             c.target == Service ? "" : bound[c.target], ms);
        statements = Statements() - before;
        return answer;
    }

    // Each call with its longest list, then with one element more.
    void Check(const std::vector<ListCall>& calls)
    {
        const size_t limit = QAXServerConfig::get()->net.maxCallListLength;
        for (const ListCall& c : calls) {
            SCOPED_TRACE(c.name);
            const size_t most = c.ownLimit != 0 ? c.ownLimit : limit;
            uint64_t statements = 0;
            double ms = 0.0;
            std::string answer;
            {
                LogCapture log;
                answer = Run(c, most, statements, ms);
                EXPECT_FALSE(log.Contains("DBCore") || log.Contains("Error in query")) << log.Text();
            }
            EXPECT_EQ(std::string::npos, answer.find("error")) << answer.substr(0, 300);
            EXPECT_LE(statements, c.statements);
            EXPECT_LT(ms, kCallMs);

            LogCapture log;
            const std::string refused = Run(c, most + 1, statements, ms);
            EXPECT_NE(std::string::npos, refused.find("at a time")) << refused.substr(0, 300);
            EXPECT_EQ(0u, statements);
            EXPECT_EQ(1u, log.Count("refused (at most")) << log.Text();
        }
    }

    std::string bound[Skills + 1];
};

TEST_F(CallListsTest, TheLongestListCostsAFewStatementsAndOneMoreIsRefused)
{
    const std::vector<ListCall> calls = {
        {"owners", Service, "config", "GetMultiOwnersEx", [](size_t n) { return T({Ids(n)}); }, 3, 0},
        {"locations", Service, "config", "GetMultiLocationsEx", [](size_t n) { return T({Ids(n)}); }, 2, 0},
        {"alliances", Service, "config", "GetMultiAllianceShortNamesEx", [](size_t n) { return T({Ids(n)}); }, 1, 0},
        {"tickers", Service, "config", "GetMultiCorpTickerNamesEx", [](size_t n) { return T({Ids(n)}); }, 1, 0},
        {"graphics", Service, "config", "GetMultiGraphicsEx", [](size_t n) { return T({Ids(n)}); }, 1, 0},
        {"types", Service, "config", "GetMultiInvTypesEx", [](size_t n) { return T({Ids(n)}); }, 1, 0},
        {"appearances", Service, "character", "GetCharacterAppearanceList", [](size_t n) { return T({Ids(n)}); }, 1,
         250},
        {"certificates", Service, "certificateMgr", "BatchCertificateGrant", [](size_t n) { return T({Ids(n)}); }, 0,
         0},
        {"certificate flags", Service, "certificateMgr", "BatchCertificateUpdate",
         [](size_t n) { return T({Dict(n)}); }, 0, 0},
        {"bookmarks", Service, "bookmark", "DeleteBookmarks", [](size_t n) { return T({Ids(n)}); }, 1, 0},
        {"read mails", Service, "LSC", "MarkMessagesRead", [](size_t n) { return T({Ids(n)}); }, 1, 0},
        {"deleted mails", Service, "LSC", "DeleteMessages", [](size_t n) { return T({I(kCharacter), Ids(n)}); }, 3,
         0},
        {"recipients", Service, "LSC", "Page", [](size_t n) { return T({Ids(n), W("subject"), W("body")}); }, 1,
         50},
        {"joined channels", Service, "LSC", "JoinChannels", [](size_t n) { return T({Ids(n), Lg(0)}); }, 4, 100},
        {"left channels", Service, "LSC", "LeaveChannels", [](size_t n) { return T({Ids(n), B(false), Lg(0)}); }, 1,
         100},
        {"trashed items", InvBroker, "", "TrashItems", [](size_t n) { return T({Ids(n), I(kStation)}); }, 1, 0},
        {"added items", Hangar, "", "MultiAdd", [](size_t n) { return T({Ids(n)}); }, 1, 0},
        {"added items, flag", Hangar, "", "MultiAdd", [](size_t n) { return T({Ids(n), I(1), I(4)}); }, 1, 0},
        {"merges", Hangar, "", "MultiMerge",
         [](size_t n) { return T({List(n, [](int32_t id) { return T({I(id), I(id + 1), I(1)}); })}); }, 2, 0},
        {"assembled ships", Ship, "", "AssembleShip", [](size_t n) { return T({Ids(n)}); }, 1, 0},
        {"reprocessed types", Reprocessing, "", "GetOptionsForItemTypes", [](size_t n) { return T({Dict(n)}); }, 4,
         0},
        {"quoted items", Reprocessing, "", "GetQuotes", [](size_t n) { return T({Ids(n)}); }, 1, 0},
        {"reprocessed items", Reprocessing, "", "Reprocess",
         [](size_t n) { return T({Ids(n), I(0), I(0), B(false), L({})}); }, 1, 0},
        {"injected skills", Skills, "", "InjectSkillIntoBrain", [](size_t n) { return T({Ids(n)}); }, 1, 50},
        {"queued skills", Skills, "", "SaveSkillQueue",
         [](size_t n) { return T({List(n, [](int32_t id) { return T({I(id), I(1)}); })}); }, 6, 50},
    };
    Check(calls);
}

TEST_F(CallListsTest, InSpaceTooTheLongestListCostsAFewStatements)
{
    ASSERT_EQ("None", Call("", "Undock", T({B(false)}), bound[Ship]));
    Check({
        {"dropped items", Ship, "", "Drop",
         [](size_t n) { return T({List(n, [](int32_t id) { return T({I(id), I(1)}); }), I(kCharacter), B(false)}); },
         1, 100},
        {"jettisoned items", Ship, "", "Jettison", [](size_t n) { return T({Ids(n)}); }, 1, 100},
        {"scooped drones", Ship, "", "ScoopDrone", [](size_t n) { return T({Ids(n)}); }, 0, 100},
    });
}

}  // namespace
