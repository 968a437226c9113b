/*
 * Calls the station, jump clone, map and bookmark services through a test client and compares
 * their answers, printed as text, with the expected ones. The fixture registers the services on
 * top of a seeded universe, and the tests check the database directly to see what was really
 * stored. Failures are provoked by renaming a table away or by adding a trigger, and each of these
 * is undone before the next step that needs the table. Order matters within a test, because
 * bookmark ids depend on the rows already there and map answers on what was cached before.
 */
#include "UniverseTestSupport.h"

#include "common/database/dbcore.h"
#include "qax-server/map/MapService.h"
#include "qax-server/station/StationService.h"
#include "qax-server/system/BookmarkService.h"

namespace {

using namespace qaxtest;

class StationServicesTest : public UniverseTest
{
protected:
    void SetUp() override
    {
        UniverseTest::SetUp();
        // A failed ASSERT in the base SetUp() only leaves that function, so without this check the
        // lines below would go on with services that may not be set up.
        if (HasFatalFailure())
            return;
        services->RegisterService(new StationService(services.get()));
        services->RegisterService(new JumpCloneService(services.get()));
        services->RegisterService(new MapService(services.get()));
        bookmarks = new BookmarkService(services.get());
        services->RegisterService(bookmarks);
    }

    // Kept so that a test can call GetBookmarkInformation() directly, without a client. The
    // fixture does not delete it.
    BookmarkService* bookmarks = nullptr;
};

TEST_F(StationServicesTest, StationItemBitsGuestsAndRows)
{
    // The queries stand under the strictest grouping rule.
    DBErrorInfo err;
    // The mode holds for this database session only. Under it a query that selects a column
    // neither grouped nor determined by the grouping fails instead of returning some row's value.
    ASSERT_TRUE(DBcore::get()->RunStatement(err, "SET SESSION sql_mode = 'ONLY_FULL_GROUP_BY,STRICT_ALL_TABLES'"));

    // hangarGraphicID, ownerID, stationID, serviceMask (1 + 16 + 64 + 4096), stationTypeID.
    EXPECT_EQ("(3, 1000044, 60004420, 4177, 1529)", Call("stationSvc", "GetStationItemBits", T({})));

    TestPlayer* guest = Player(140000050, seed::kStation);
    // The second argument is the station the pilot is docked in; 0 puts the pilot in space.
    TestPlayer* elsewhere = Player(140000051, 60004421);
    TestPlayer* inSpace = Player(140000052, 0);
    ASSERT_TRUE(guest && elsewhere && inSpace);
    // The caller is a guest too and is listed first. The pilot in station 60004421 and the one in
    // space are left out.
    EXPECT_EQ("[(140000001, 1000044, 0, 0), (140000050, 1000044, 0, 0)]", Call("stationSvc", "GetGuests", T({})));
    // From space nobody is listed, not even the other pilots in space.
    EXPECT_EQ("[]", Call("stationSvc", "GetGuests", T({}), inSpace));
    EXPECT_EQ("None", Call("stationSvc", "GetStationItemBits", T({}), inSpace));

    // Only the start and the end of the row are compared, which leaves the coordinates and other
    // numbers between them out of the test.
    const std::string system = Call("stationSvc", "GetSolarSystem", T({I(seed::kSystem)}));
    EXPECT_EQ(0u, system.find("Object('util.Row', {'header': ['solarSystemID', 'solarSystemName', 'x', 'y', 'z', "
                              "'radius', 'security', 'constellationID', 'factionID', 'sunTypeID', 'regionID', "
                              "'allianceID', 'sovereigntyLevel', 'constellationSovereignty'], 'line': [30001407, "
                              "u'Aldermoor', "))
        << system;
    // The end of the line: the region, no alliance, and 0 for both sovereignty columns.
    EXPECT_NE(std::string::npos, system.find(", 10000016, None, 0, 0]})")) << system;
    EXPECT_EQ("None", Call("stationSvc", "GetSolarSystem", T({I(30009999)})));
    // An argument of the wrong type gets the same None as an id that does not exist, unlike
    // GetStation below.
    EXPECT_EQ("None", Call("stationSvc", "GetSolarSystem", T({S("x")})));

    const std::string station = Call("stationSvc", "GetStation", T({I(seed::kStation)}));
    // Each part is searched for on its own, so the order of the fields does not matter. The text
    // for dockEntryZ stops after the point, so the number of decimals does not matter either.
    for (const char* part : {"'stationID': 60004420", "'serviceMask': 4177", "'standingOwnerID': 1000044",
                             "'description': u'A relay for couriers and pilots passing through.'",
                             "'upgradelevel': 0", "'orbitID': 40088002", "'dockEntryZ': 3000.", "'conquerable'"})
        EXPECT_NE(std::string::npos, station.find(part)) << part << " in " << station;
    EXPECT_EQ("None", Call("stationSvc", "GetStation", T({I(60009999)})));
    // Bad arguments answer 0 here.
    EXPECT_EQ("0", Call("stationSvc", "GetStation", T({})));
}

TEST_F(StationServicesTest, JumpClonesAreEmpty)
{
    // A number, a tuple and None must all do for binding. The cast gives the list one element
    // type, PyRep*.
    for (PyRep* bindArgs : {I(1), static_cast<PyRep*>(T({I(1), I(2)})), N()}) {
        const std::string bound = Bind("jumpCloneSvc", bindArgs);
        ASSERT_NE("", bound);
        EXPECT_EQ("None", Result(bound, "InstallCloneInStation", T({I(seed::kStation)})));
        EXPECT_EQ("Object('util.KeyVal', {'clones': None, 'implants': None, 'timeLastJump': None})",
                  Result(bound, "GetCloneState", T({})));
    }
}

TEST_F(StationServicesTest, MapAnswersAreCachedOnce)
{
    // The whole text is kept, because the answer after the rename below has to equal it exactly.
    const std::string info = CachedCall("map", "GetStationExtraInfo", T({}));
    EXPECT_EQ(0u, info.find("(Object('util.Rowset', {'header': ['stationID', 'solarSystemID', 'operationID', "
                            "'stationTypeID', 'ownerID'], 'RowClass': Token:util.Row, 'lines': [[60004420, "
                            "30001407, 26, 1529, 1000044], "))
        << info;
    // Rows from the other parts of the answer: a pair of operation and service, then a service
    // with its name.
    EXPECT_NE(std::string::npos, info.find("[26, 4096]")) << info;
    EXPECT_NE(std::string::npos, info.find("[65536, u'Insurance']")) << info;
    // The second answer comes from the cache: the table is not read again.
    Rename("staStations", "staStationsAway");
    EXPECT_EQ(info, CachedCall("map", "GetStationExtraInfo", T({})));
    // The table goes back before the next check, so that the failure provoked there has one cause
    // only.
    Rename("staStationsAway", "staStations");

    // A failed security query is kept as None for the rest of the run.
    Rename("mapSolarSystems", "mapSolarSystemsAway");
    EXPECT_EQ("None", CachedCall("map", "GetSolarSystemPseudoSecurities", T({})));
    Rename("mapSolarSystemsAway", "mapSolarSystems");
    // The table is back and the answer is still None, so the failure itself was cached. The first
    // request decides, which is why this test asks for the securities only while the table is
    // away.
    EXPECT_EQ("None", CachedCall("map", "GetSolarSystemPseudoSecurities", T({})));
    // The arguments are accepted and have no effect on the empty answer.
    EXPECT_EQ("{}", Call("map", "GetStuckSystems", T({I(1), S("any")})));
}

// The counterpart of the test above: a failed GetStationExtraInfo must not be cached, so the same
// service answers in full once the table is back.
TEST_F(StationServicesTest, FailedStationInfoIsReadAgain)
{
    Rename("staServices", "staServicesAway");
    // Call() and not CachedCall(), because the failure comes back as a plain None.
    EXPECT_EQ("None", Call("map", "GetStationExtraInfo", T({})));
    Rename("staServicesAway", "staServices");
    EXPECT_NE(std::string::npos, CachedCall("map", "GetStationExtraInfo", T({})).find("u'Insurance'"));
    // No query for the securities has failed in this test, so they come with their rows.
    EXPECT_NE(std::string::npos, CachedCall("map", "GetSolarSystemPseudoSecurities", T({})).find("[30001407, 0.9"));
}

// The owner, item, type, memo, position and location of a stored bookmark.
std::string Stored(uint32_t bookmarkID)
{
    // Stays empty when there is no such row. CONCAT gives NULL if any of its parts is NULL, so a
    // row compares equal only when all eight columns are filled.
    std::string v;
    TestDatabase::QueryValue("SELECT CONCAT(ownerID, '|', itemID, '|', typeID, '|', memo, '|', x, '|', y, '|', z, '|',"
                             " locationID) FROM bookmarks WHERE bookmarkID = " + std::to_string(bookmarkID), v);
    return v;
}

TEST_F(StationServicesTest, BookmarksTakeTheLowestFreeIdAndTheShipPosition)
{
    RefPtr<InventoryItem> ship = factory->GetItem(seed::kShip);
    ASSERT_TRUE(ship);
    // Negative and fractional on purpose: cut to integers, -1.9 would become -1 and 2.9 would
    // become 2.
    ship->Relocate(GPoint(-1.9, 2.9, 3.0));

    // Id 0 is the seed's; a planet shows its map type, the texts join without a gap, and
    // the position comes back whole (not cut to integers).
    EXPECT_EQ("(1, None, 11, -1.900000, 2.900000, 3.000000, 60004420)",
              Call("bookmark", "BookmarkLocation", T({I(40088002), N(), S("abc"), W("def")})));
    // The location is the station the pilot is docked in, while the position is that of the ship.
    EXPECT_EQ("140000001|40088002|11|abcdef|-1.9|2.9|3|60004420", Stored(1));
    // A station shows its own type, another item 5, an id found nowhere 0; a quote is kept.
    const struct {
        uint32_t itemID;
        // Also the text expected in the table, since the second text of the call is empty.
        const char* memo;
        const char* type;
    } kinds[] = {{seed::kStation, "it's home", "1529"}, {seed::kShip, "my ship", "5"}, {12345, "nowhere", "0"}};
    // Id 0 is seeded and 1 was given above, so the three calls in the loop get 2, 3 and 4.
    uint32_t next = 2;
    for (const auto& k : kinds) {
        const std::string answer = Call("bookmark", "BookmarkLocation", T({I(k.itemID), N(), W(k.memo), S("")}));
        EXPECT_EQ(0u, answer.find("(" + std::to_string(next) + ", None, " + k.type + ", ")) << answer;
        EXPECT_EQ(k.memo, Value("SELECT memo FROM bookmarks WHERE bookmarkID = " + std::to_string(next)));
        ++next;
    }
    // Ids 0 to 5 in use; 3 deleted is the next one given.
    EXPECT_EQ(0u, Call("bookmark", "BookmarkLocation", T({I(40088003), N(), S("moon"), S("")})).find("(5, "));
    EXPECT_EQ("None", Call("bookmark", "DeleteBookmarks", T({L({I(3)})})));
    // The gap is filled before a new highest id is used: with 0, 1, 2, 4 and 5 taken the answer is
    // 3, not 6.
    EXPECT_EQ(0u, Call("bookmark", "BookmarkLocation", T({I(40088003), N(), S("again"), S("")})).find("(3, "));

    const std::string listed = Call("bookmark", "GetBookmarks", T({}));
    EXPECT_EQ(0u, listed.find("Object('util.Rowset', {'header': ['bookmarkID', 'ownerID', 'itemID', 'typeID', "
                              "'flag', 'memo', 'created', 'x', 'y', 'z', 'locationID'], "))
        << listed;
    // The seeded one and the five made here that still exist, ids 0 to 5. The one deleted as 3 was
    // replaced.
    EXPECT_EQ("6", Value("SELECT COUNT(*) FROM bookmarks WHERE ownerID = 140000001"));
}

TEST_F(StationServicesTest, BookmarksOfOthersAreOutOfReach)
{
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO bookmarks (bookmarkID, ownerID, itemID, typeID, memo, x, y, z,"
                                   " locationID) VALUES (7, 3004001, 40088002, 11, 'theirs', 1, 2, 3, 30001407)"));

    // Another's bookmark is neither changed nor shown.
    const auto update = [&](int32_t id, const char* text, PyRep* note) {
        // The note travels as a named argument, which Call() does not offer, so the packet is sent
        // with CallNamed() and its result unpacked here.
        std::unique_ptr<PyPacket> reply =
            client->CallNamed("bookmark", "UpdateBookmark", T({I(id), N(), N(), W(text)}), D({{S("note"), note}}));
        PyRep* value = reply != nullptr ? TestClient::CallResult(*reply) : nullptr;
        // The text has to be made before the reference is given back on the next line.
        const std::string answer = Repr(value);
        PyDecRef(value);
        return answer;
    };
    EXPECT_EQ("None", update(7, "mine now", W("!")));
    // The answer alone would not show whether the row was touched, so the row itself is compared.
    EXPECT_EQ("3004001|40088002|11|theirs|1|2|3|30001407", Stored(7));
    // An id that does not exist answers just like one that belongs to somebody else, so the caller
    // cannot tell them apart.
    EXPECT_EQ("None", update(99, "nobody's", W("!")));
    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO bookmarks (bookmarkID, ownerID, itemID, typeID, memo, x, y, z,"
                                   " locationID) VALUES (8, 140000001, 40088002, 11, 'old', 1, 2, 3, 30001407)"));
    // Our own: the stored place, its coordinates whole, the new memo.
    EXPECT_EQ("(8, None, 11, 1.000000, 2.000000, 3.000000, 30001407)", update(8, "Home", S(" sweet")));
    // The new memo is the text and the note joined as they are; the space between the words comes
    // from the note.
    EXPECT_EQ("Home sweet", Value("SELECT memo FROM bookmarks WHERE bookmarkID = 8"));
    EXPECT_EQ(0u, update(0, "Planet", W("")).find("(0, None, 11, 120000000000.000000, 0.000000, 30000000000.000000, "));

    // A list of ours and theirs deletes only ours.
    EXPECT_EQ("None", Call("bookmark", "DeleteBookmarks", T({L({I(7), I(0)})})));
    EXPECT_EQ("3004001|40088002|11|theirs|1|2|3|30001407", Stored(7));
    // The foreign id stands first in the list and does not stop the deletion of the one after it.
    EXPECT_EQ("0", Value("SELECT COUNT(*) FROM bookmarks WHERE bookmarkID = 0"));

    // The movement service reads only the character's own.
    uint32_t itemID = 0, typeID = 0;
    double x = 0, y = 0, z = 0;
    // The results come back through the reference arguments; the return value tells whether a
    // bookmark of this character was found.
    EXPECT_TRUE(bookmarks->GetBookmarkInformation(seed::kCharacter, 8, itemID, typeID, x, y, z));
    EXPECT_EQ(40088002u, itemID);
    EXPECT_EQ(3.0, z);
    EXPECT_FALSE(bookmarks->GetBookmarkInformation(seed::kCharacter, 7, itemID, typeID, x, y, z));
    EXPECT_FALSE(bookmarks->GetBookmarkInformation(seed::kCharacter, 99, itemID, typeID, x, y, z));

    // Without a character nothing is read or written.
    client->SetSessionInt("charid", 0);
    EXPECT_EQ("None", Call("bookmark", "GetBookmarks", T({})));
    EXPECT_EQ("None", Call("bookmark", "BookmarkLocation", T({I(40088002), N(), S("a"), S("b")})));
    // Only bookmark 8 is left, as 0 was deleted above. A second one would mean that the call
    // without a character had written a row.
    EXPECT_EQ("1", Value("SELECT COUNT(*) FROM bookmarks WHERE ownerID = 140000001"));
}

TEST_F(StationServicesTest, BookmarkRefusalsAndFailures)
{
    // Compared again after the refusals and at the very end, since none of the calls in this test
    // may add or remove a row.
    const std::string before = Value("SELECT COUNT(*) FROM bookmarks");
    // Short or wrongly typed argument lists answer None with a line.
    const struct {
        const char* method;
        // Built together with the table and handed to one call each, so a row cannot be used
        // twice.
        PyTuple* args;
        const char* line;
    } refusals[] = {
        {"BookmarkLocation", T({I(40088002), N(), S("a")}), "call.tuple holds 3 arguments.  Expected at least 4."},
        {"BookmarkLocation", T({S("x"), N(), S("a"), S("b")}),
         "call.tuple->GetItem(0) is of the wrong type: 'String'.  Expected PyInt type."},
        {"BookmarkLocation", T({I(1), N(), I(2), S("b")}),
         "call.tuple->GetItem(2) is of the wrong type: 'Integer'.  Expected PyString or PyWString type."},
        {"DeleteBookmarks", T({}), "call.tuple holds 0 arguments.  Expected at least 1."},
        {"DeleteBookmarks", T({I(0)}), "call.tuple is of the wrong type: 'Tuple'.  Expected PyList type."},
        {"DeleteBookmarks", T({L({})}), "call.tuple->GetItem( 0 )->AsList()->size() == 0.  Expected size >= 1."},
        {"DeleteBookmarks", T({L({I(0), S("1")})}), "a bookmark id is of the wrong type: 'String'."},
        {"UpdateBookmark", T({I(0), N(), N(), S("narrow")}),
         "call.tuple->GetItem( 3 ) is of the wrong type: 'String'.  Expected PyWString type."},
        {"UpdateBookmark", T({I(0), N(), N(), W("wide")}), "call.byname.find(\"note\") could not be found."},
        // One argument too many is refused as well.
        {"BookmarkLocation", T({I(40088002), N(), S("a"), S("b"), N()}),
         "call.tuple holds 5 arguments.  Expected at most 4."},
        {"DeleteBookmarks", T({L({I(0)}), N()}), "call.tuple holds 2 arguments.  Expected at most 1."},
        {"UpdateBookmark", T({I(0), N(), N(), W("wide"), N()}), "call.tuple holds 5 arguments.  Expected at most 4."},
    };
    for (const auto& r : refusals) {
        std::string answer;
        // Logged() runs the call and returns the lines written meanwhile; the answer leaves the
        // lambda through the captured string.
        const std::vector<std::string> lines = Logged([&] { answer = Call("bookmark", r.method, r.args); });
        EXPECT_EQ("None", answer) << r.method;
        bool found = false;
        for (const std::string& l : lines)
            found = found || l.find(r.line) != std::string::npos;
        EXPECT_TRUE(found) << r.line;
    }
    EXPECT_EQ(before, Value("SELECT COUNT(*) FROM bookmarks"));
    // The refused updates and most of the refused deletes name bookmark 0, so its unchanged memo
    // shows that nothing was carried out before the arguments had been checked.
    EXPECT_EQ("Home planet", Value("SELECT memo FROM bookmarks WHERE bookmarkID = 0"));

    // A memo longer than a bookmark keeps, and a delete list longer than allowed, are refused.
    const std::string tooLong(BookmarkService::kMaxMemoLength + 1, 'm');
    // One character over the limit. Too much input answers an error, while the malformed arguments
    // above answer None.
    EXPECT_EQ(0u, Call("bookmark", "BookmarkLocation", T({I(1), N(), S(tooLong.c_str()), S("")})).find("error "));
    PyList* many = new PyList();
    // The <= makes the list one longer than allowed. Every entry is 0, an existing bookmark, so a
    // deletion would show in the check that follows.
    for (size_t i = 0; i <= BookmarkService::kMaxDeleteCount; ++i)
        many->AddItemInt(0);
    EXPECT_EQ(0u, Call("bookmark", "DeleteBookmarks", T({many})).find("error "));
    EXPECT_EQ("Home planet", Value("SELECT memo FROM bookmarks WHERE bookmarkID = 0"));

    // A failed insert, a failed id query and a failed update answer an error, never an id.
    ASSERT_TRUE(TestDatabase::Exec("CREATE TRIGGER failing BEFORE INSERT ON bookmarks FOR EACH ROW"
                                   " SET NEW.ownerID = NULL"));
    // The trigger empties a column that must have a value, so the id is found as usual and only
    // the insert fails.
    EXPECT_EQ(0u, Call("bookmark", "BookmarkLocation", T({I(1), N(), S("a"), S("b")})).find("error "));
    // Dropped at once, because the next trigger has the same name and the database does not take
    // two.
    ASSERT_TRUE(TestDatabase::Exec("DROP TRIGGER failing"));
    ASSERT_TRUE(TestDatabase::Exec("CREATE TRIGGER failing BEFORE UPDATE ON bookmarks FOR EACH ROW"
                                   " SET NEW.ownerID = NULL"));
    std::unique_ptr<PyPacket> reply =
        client->CallNamed("bookmark", "UpdateBookmark", T({I(0), N(), N(), W("x")}), D({{S("note"), W("")}}));
    ASSERT_NE(nullptr, reply);
    // Checked on the packet itself, since a failed call carries no result to print.
    EXPECT_EQ("macho.ErrorResponse", reply->type_string);
    ASSERT_TRUE(TestDatabase::Exec("DROP TRIGGER failing"));
    Rename("bookmarks", "bookmarksAway");
    // With the whole table away, the search for a free id already fails. This must not be taken
    // for an empty table, which would give out an id.
    EXPECT_EQ(0u, Call("bookmark", "BookmarkLocation", T({I(1), N(), S("a"), S("b")})).find("error "));
    // Reading the list treats the same failure differently: None instead of an error.
    EXPECT_EQ("None", Call("bookmark", "GetBookmarks", T({})));
    Rename("bookmarksAway", "bookmarks");
    // Only possible after the table is back under its name, as both checks read it.
    EXPECT_EQ(before, Value("SELECT COUNT(*) FROM bookmarks"));
    EXPECT_EQ("Home planet", Value("SELECT memo FROM bookmarks WHERE bookmarkID = 0"));
}

}  // namespace
