/*
 * Checks how ClientSessionValues keeps two values for a name, the last one sent and the current
 * one, and reports where they differ. Setters and Clear change the current value and raise the
 * dirty flag when it really changes. EncodeChanges writes {name: (last, current)} for the names
 * that differ, makes the current values the last ones and clears the flag. Building a change set
 * therefore alters the session, so the tests read IsDirty before they call Changes.
 */
#include <gtest/gtest.h>

#include <string>

#include "qax-server/core/ClientSession.h"
#include "support/PacketTrees.h"

namespace {

using namespace qaxtest;

// The change set as text; builds it (and so marks it sent).
std::string Changes(ClientSessionValues& s)
{
    // The helper owns this dict. Its text must be taken before the reference is dropped.
    PyDict* into = new PyDict();
    s.EncodeChanges(into);
    const std::string text = Repr(into);
    PyDecRef(into);
    return text;
}

TEST(SessionValues, FirstChangeSetCarriesRole)
{
    // A fresh session is not dirty, yet its first change set carries the role. A clear flag alone
    // does not mean that there is nothing to send.
    ClientSessionValues s;
    EXPECT_FALSE(s.IsDirty());
    EXPECT_EQ(4611686018427387904, s.GetCurrentLong("role"));
    EXPECT_EQ("{'role': (None, 4611686018427387904L)}", Changes(s));
    EXPECT_FALSE(s.IsDirty());
    EXPECT_EQ("{}", Changes(s));
    EXPECT_EQ(4611686018427387904, s.GetLastLong("role"));
}

// The case of -1 and -2 matters because the two hash alike in CPython, where a comparison by hash
// would miss the change.
TEST(SessionValues, ChangesAreFoundByComparingValues)
{
    // Each step sets a value on a name that already holds the one before it (sent).
    const struct {
        const char* what;
        void (*before)(ClientSessionValues&);
        void (*set)(ClientSessionValues&);
        // Expected IsDirty after set; the next field is the expected text of the change set that
        // follows.
        bool change;
        const char* changes;
    } cases[] = {
        {"same int", [](ClientSessionValues& s) { s.SetInt("charid", 5); },
         [](ClientSessionValues& s) { s.SetInt("charid", 5); }, false, "{}"},
        {"same string", [](ClientSessionValues& s) { s.SetString("address", "1.2.3.4"); },
         [](ClientSessionValues& s) { s.SetString("address", "1.2.3.4"); }, false, "{}"},
        {"other int", [](ClientSessionValues& s) { s.SetInt("charid", 5); },
         [](ClientSessionValues& s) { s.SetInt("charid", 6); }, true, "{'charid': (5, 6)}"},
        {"-1 then -2", [](ClientSessionValues& s) { s.SetInt("corpid", -1); },
         [](ClientSessionValues& s) { s.SetInt("corpid", -2); }, true, "{'corpid': (-1, -2)}"},
        {"int then long", [](ClientSessionValues& s) { s.SetInt("shipid", 5); },
         [](ClientSessionValues& s) { s.SetLong("shipid", 5); }, true, "{'shipid': (5, 5L)}"},
        {"clear a value", [](ClientSessionValues& s) { s.SetInt("stationid", 60000004); },
         [](ClientSessionValues& s) { s.Clear("stationid"); }, true, "{'stationid': (60000004, None)}"},
        {"clear None", [](ClientSessionValues& s) { s.Clear("solarsystemid"); },
         [](ClientSessionValues& s) { s.Clear("solarsystemid"); }, false, "{}"},
        {"clear a new name", [](ClientSessionValues&) {}, [](ClientSessionValues& s) { s.Clear("hqID"); }, false,
         "{}"},
        {"set a new name", [](ClientSessionValues&) {}, [](ClientSessionValues& s) { s.SetInt("regionid", 10000002); },
         true, "{'regionid': (None, 10000002)}"},
    };
    for (const auto& c : cases) {
        ClientSessionValues s;
        c.before(s);
        // Sends the starting role and the value from before. Without this, the role would appear
        // in each expected text and 5 to 6 would read (None, 6), not (5, 6).
        Changes(s);
        c.set(s);
        EXPECT_EQ(c.change, s.IsDirty()) << c.what;
        EXPECT_EQ(c.changes, Changes(s)) << c.what;
        EXPECT_FALSE(s.IsDirty()) << c.what;
    }
}

TEST(SessionValues, SettingBackBeforeTheChangeSetStaysDirtyButReportsNothing)
{
    ClientSessionValues s;
    s.SetInt("charid", 5);
    Changes(s);
    s.SetInt("charid", 6);
    // Each setter compares with the current value, so both 5 to 6 and 6 to 5 count as changes. The
    // change set compares with the last sent value, 5, and finds no difference.
    s.SetInt("charid", 5);
    EXPECT_TRUE(s.IsDirty());
    EXPECT_EQ("{}", Changes(s));
    EXPECT_FALSE(s.IsDirty());
}

TEST(SessionValues, EveryChangeIsReportedOnceInSetOrder)
{
    ClientSessionValues s;
    s.SetInt("userid", 1);
    s.SetString("address", "1.2.3.4:5");
    s.SetLong("role", 2);
    // The role comes first although it is set last: the name has been there since construction,
    // and a new value keeps its place.
    EXPECT_EQ("{'role': (None, 2L), 'userid': (None, 1), 'address': (None, '1.2.3.4:5')}", Changes(s));
    s.SetInt("userid", 3);
    EXPECT_EQ("{'userid': (1, 3)}", Changes(s));
    EXPECT_EQ(3, s.GetLastInt("userid"));
}

TEST(SessionValues, GettersAnswerZeroForOtherKinds)
{
    ClientSessionValues s;
    s.SetString("charname", "Alice");
    s.SetInt("charid", 7);
    s.Clear("stationid");
    EXPECT_EQ("Alice", s.GetCurrentString("charname"));
    EXPECT_EQ(0, s.GetCurrentInt("charname"));
    EXPECT_EQ(0, s.GetCurrentInt("stationid"));
    // No conversion between kinds: 7 is stored as an int, so reading it as a long gives 0.
    EXPECT_EQ(0, s.GetCurrentLong("charid"));
    EXPECT_EQ("", s.GetCurrentString("charid"));
    EXPECT_EQ(0, s.GetCurrentInt("missing"));
    EXPECT_EQ("", s.GetLastString("missing"));
    EXPECT_EQ(0, s.GetLastInt("charid"));
    // The role has a current value but was never sent, so its last value is still None and reads
    // as 0.
    EXPECT_EQ(0, s.GetLastLong("role"));
    Changes(s);
    EXPECT_EQ(7, s.GetLastInt("charid"));
    EXPECT_EQ("Alice", s.GetLastString("charname"));
}

}  // namespace
