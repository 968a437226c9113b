/*
 * Checks which source ObjCacheService answers from (memory, its cache folder, shipped files or the
 * database) and the hints and cached method results it hands out. Hint decodes a reply and uses up
 * its reference, and HintOf does the asking as well. An equal version and timestamp mean the
 * stored object was reused; a different version means it was built anew from changed rows.
 * InvalidateCache drops the copy in memory, so the next request has to go back to the other
 * sources.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "SeedDatabase.h"
#include "common/log/logsys.h"
#include "qax-common/cache/CachedObjectMgr.h"
#include "qax-common/marshal/QAXMarshal.h"
#include "qax-common/packets/ObjectCache.h"
#include "qax-common/python/PyRep.h"
#include "qax-server/cache/ObjCacheService.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The parts of a "util.CachedObject" hint.
struct Hint {
    std::string objectID;
    int64_t timestamp = 0;
    int32_t version = 0;

    Hint() = default;
    // Uses up one reference to hint, so a caller that only borrowed the object must call PyIncRef
    // first. The checks are EXPECTs because gtest's ASSERT macros return from the function and
    // cannot be used in a constructor.
    explicit Hint(PyRep* hint)
    {
        objectCaching_CachedObject_spec spec;
        EXPECT_TRUE(hint != nullptr && spec.Decode(hint));
        // An ID need not be a string: method results use compound IDs, which this turns into
        // dotted text.
        if (spec.objectID != nullptr)
            objectID = CachedObjectMgr::ObjectIDToString(spec.objectID);
        timestamp = spec.timestamp;
        version = spec.version;
        // Checked here so that every test that decodes a hint also checks its node ID.
        EXPECT_EQ(333444, spec.nodeID);
        PyDecRef(hint);
    }
};

// For IDs that must have a hint: a null reply fails the check in Hint, so tests that expect none
// call GetCacheHint themselves. The ID is released right after the call and the hint is left to
// Hint.
Hint HintOf(ObjCacheService& svc, const char* id)
{
    PyString* objectID = new PyString(id);
    PyRep* hint = svc.GetCacheHint(objectID);
    PyDecRef(objectID);
    return Hint(hint);
}

// A folder of the test's own, removed with everything in it.
struct TempDir {
    std::string path;
    explicit TempDir(const char* ext) : path(TestFileName(ext))
    {
        // Clears what an interrupted earlier run may have left, which would otherwise be counted
        // or read as cached objects.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    // Counts the direct entries only; a subfolder counts as one and its contents are not visited.
    size_t FileCount() const
    {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(path)) {
            (void)e;
            ++n;
        }
        return n;
    }
};

class ObjCacheServiceTest : public SeedDatabaseTest
{
};

TEST_F(ObjCacheServiceTest, HintSetsCoverEveryObjectOnceUnderTheirCacheKeys)
{
    ObjCacheService svc(nullptr, "");
    // Expected sizes of sets 0 to 3: 54 + 17 + 5 + 12 = 88, the number of objects.
    const size_t sizes[] = {54, 17, 5, 12};
    std::set<std::string> ids;
    size_t total = 0;
    for (uint32_t set = 0; set < 4; ++set) {
        PyDict* hints = new PyDict();
        svc.InsertCacheHints(set, hints);
        EXPECT_EQ(sizes[set], hints->size()) << set;
        for (const auto& entry : *hints) {
            const std::string key = entry.first->AsString()->content();
            // The dict keeps its own reference to the hint, so Hint needs one of its own to use
            // up.
            PyIncRef(entry.second);
            const Hint h(entry.second);
            ids.insert(h.objectID);
            ++total;
            // Set 0 uses the full object ID as key. The others drop the prefix, and sets 1 and 3
            // drop a leading "bl_" too, so the key "accessories" may stand for either of two
            // objects.
            switch (set) {
                case 0: EXPECT_EQ(key, h.objectID); break;
                case 1:
                case 3:
                    EXPECT_TRUE(h.objectID == "charCreationInfo." + key ||
                                h.objectID == "charCreationInfo.bl_" + key)
                        << key << " " << h.objectID;
                    break;
                case 2: EXPECT_EQ("charNewExtraCreationInfo." + key, h.objectID); break;
            }
        }
        PyDecRef(hints);
    }
    EXPECT_EQ(88u, total);
    // total counts entries and ids distinct names; both being 88 shows that no object appears
    // twice, within a set or across sets.
    EXPECT_EQ(88u, ids.size());

    // The twelve keys shared by sets 1 and 3 name different tables.
    for (const auto& c : {std::make_pair(1u, "charCreationInfo.bl_accessories"),
                          std::make_pair(3u, "charCreationInfo.accessories")}) {
        PyDict* hints = new PyDict();
        svc.InsertCacheHints(c.first, hints);
        PyRep* h = hints->GetItemString("accessories");
        ASSERT_NE(nullptr, h);
        PyIncRef(h);
        EXPECT_EQ(c.second, Hint(h).objectID);
        PyDecRef(hints);
    }

    // Other set numbers leave the dict alone and log nothing.
    LogTypeEnable(SERVICE__ERROR);
    PyDict* none = new PyDict();
    const std::string out = CapturedOutput([&] {
        // 4 is the first number past the last set and 0xFFFFFFFF the largest a uint32_t holds.
        svc.InsertCacheHints(4, none);
        svc.InsertCacheHints(0xFFFFFFFF, none);
    });
    EXPECT_TRUE(none->empty());
    EXPECT_EQ("", out);
    PyDecRef(none);
}

TEST_F(ObjCacheServiceTest, ObjectsAreBuiltOnceUntilInvalidated)
{
    ObjCacheService svc(nullptr, "");
    const Hint first = HintOf(svc, "config.StaticOwners");
    EXPECT_EQ("config.StaticOwners", first.objectID);

    ASSERT_TRUE(TestDatabase::Exec("INSERT INTO qaxStaticOwners (ownerID, ownerName, typeID) VALUES"
                                   " (98000600, 'Late Owner', 2)"));
    // The new row would change a rebuilt object, so an equal version and timestamp show that the
    // first build was served again.
    const Hint again = HintOf(svc, "config.StaticOwners");
    EXPECT_EQ(first.version, again.version);
    EXPECT_EQ(first.timestamp, again.timestamp);

    PyString* id = new PyString("config.StaticOwners");
    svc.InvalidateCache(id);
    EXPECT_FALSE(svc.IsCacheLoaded(id));
    // The added row must still be in the table here, or the rebuilt object would equal the first
    // and the versions would not differ.
    const Hint rebuilt = HintOf(svc, "config.StaticOwners");
    ASSERT_TRUE(TestDatabase::Exec("DELETE FROM qaxStaticOwners WHERE ownerID = 98000600"));
    EXPECT_TRUE(svc.IsCacheLoaded(id));
    EXPECT_NE(first.version, rebuilt.version);
    PyDecRef(id);
}

TEST_F(ObjCacheServiceTest, IDsWithoutAnySourceGiveNoHint)
{
    ObjCacheService svc(nullptr, "");
    LogTypeEnable(SERVICE__ERROR);
    PyString* unknown = new PyString("config.NoSuchTable");
    PyRep* hint = nullptr;
    // Two messages are expected from one request: the generator lookup reports the unknown type,
    // then the service reports that it has nothing to serve.
    const std::string out = CapturedOutput([&] { hint = svc.GetCacheHint(unknown); });
    EXPECT_EQ(nullptr, hint);
    EXPECT_NE(std::string::npos, out.find("Unable to find cachable object generator for type 'config.NoSuchTable'"));
    EXPECT_NE(std::string::npos, out.find("Failed to create or load cache file for 'config.NoSuchTable'"));
    EXPECT_FALSE(svc.IsCacheLoaded(unknown));
    PyDecRef(unknown);

    // An ID that does not collapse into text is answered with nothing.
    PyFloat* bad = new PyFloat(1.5);
    CapturedOutput([&] { hint = svc.GetCacheHint(bad); });
    EXPECT_EQ(nullptr, hint);
    PyDecRef(bad);
}

TEST_F(ObjCacheServiceTest, CachedMethodResults)
{
    ObjCacheService svc(nullptr, "");
    ObjectCachedMethodID id("account", "GetEntryTypes");
    EXPECT_EQ("Method Call.server.account.GetEntryTypes", CachedObjectMgr::ObjectIDToString(id.GetID()));
    EXPECT_FALSE(svc.IsCacheLoaded(id));
    // Method results have no generator: until GiveCache supplies the contents the answer is null,
    // and the caller has to run the method itself.
    EXPECT_EQ(nullptr, svc.MakeObjectCachedMethodCallResult(id, "run"));

    PyRep* contents = new PyInt(42);
    // GiveCache takes over the reference and sets the pointer to null, so contents must not be
    // released here and can be used again below.
    svc.GiveCache(id, &contents);
    EXPECT_EQ(nullptr, contents);
    ASSERT_TRUE(svc.IsCacheLoaded(id));

    PyObject* result = svc.MakeObjectCachedMethodCallResult(id, "run");
    ASSERT_NE(nullptr, result);
    objectCaching_CachedMethodCallResult_object decoded;
    ASSERT_TRUE(decoded.Decode(result));
    EXPECT_EQ("run", decoded.versionCheck);
    // decoded still holds this object, so Hint gets an extra reference to use up.
    PyIncRef(decoded.object);
    EXPECT_EQ("Method Call.server.account.GetEntryTypes", Hint(decoded.object).objectID);
    PyDecRef(result);

    // The session form, under (service, method, value).
    ObjectCachedSessionMethodID sid("charMgr", "GetPrivateInfo", 140000001);
    // Unlike the plain method ID above, this one has no "Method Call.server." in front; the value
    // at the end keeps the results of different sessions apart.
    EXPECT_EQ("charMgr.GetPrivateInfo.140000001", CachedObjectMgr::ObjectIDToString(sid.GetID()));
    EXPECT_EQ(nullptr, svc.MakeObjectCachedSessionMethodCallResult(sid, "charid", "always"));
    contents = new PyString("private");
    svc.GiveCache(sid, &contents);
    PyObject* session = svc.MakeObjectCachedSessionMethodCallResult(sid, "charid", "always");
    objectCaching_SessionCachedMethodCallResult_object sdecoded;
    ASSERT_TRUE(sdecoded.Decode(session));
    EXPECT_EQ("always", sdecoded.clientWhen);
    EXPECT_EQ("charid", sdecoded.sessionInfoName);
    PyDecRef(session);

    svc.InvalidateCache(id);
    EXPECT_FALSE(svc.IsCacheLoaded(id));
    // After invalidation the result is not rebuilt on demand; GiveCache has to be called again.
    EXPECT_EQ(nullptr, svc.MakeObjectCachedMethodCallResult(id, "run"));
}

TEST_F(ObjCacheServiceTest, CacheFolderIsWrittenOnceAndThenWins)
{
    TempDir dir(".cachedir");
    Hint first;
    {
        // This service ends with the block, so the one made below starts with nothing in memory
        // and can know the old version only from the files.
        ObjCacheService svc(nullptr, dir.path);
        CapturedOutput([&] { svc.PrimeCache(); });
        EXPECT_EQ(88u, dir.FileCount());
        EXPECT_TRUE(fs::exists(dir.path + "/config.BulkData.types.cache"));
        first = HintOf(svc, "config.Units");
    }

    // A second run reads the files, even after the tables changed.
    ASSERT_TRUE(TestDatabase::Exec("UPDATE qaxUnits SET displayName = CONCAT(displayName, '!')"));
    ObjCacheService svc(nullptr, dir.path);
    const Hint second = HintOf(svc, "config.Units");
    ASSERT_TRUE(TestDatabase::Exec("UPDATE qaxUnits SET displayName = LEFT(displayName, LENGTH(displayName) - 1)"));
    // Equal although the table had changed when the second service was asked: a cache file is used
    // ahead of the database.
    EXPECT_EQ(first.version, second.version);
    EXPECT_EQ(first.timestamp, second.timestamp);

    // Once the file is gone the table is read again.
    fs::remove(dir.path + "/config.Units.cache");
    PyString* id = new PyString("config.Units");
    // Removing the file is not enough, since this service also holds the object in memory and
    // would go on serving it from there.
    svc.InvalidateCache(id);
    PyDecRef(id);
    // The table was put back after the second hint, so it is changed again to make the rebuilt
    // object differ from the first.
    ASSERT_TRUE(TestDatabase::Exec("UPDATE qaxUnits SET displayName = CONCAT(displayName, '!')"));
    const Hint third = HintOf(svc, "config.Units");
    ASSERT_TRUE(TestDatabase::Exec("UPDATE qaxUnits SET displayName = LEFT(displayName, LENGTH(displayName) - 1)"));
    EXPECT_NE(first.version, third.version);
    // The rebuild also wrote the file again.
    EXPECT_TRUE(fs::exists(dir.path + "/config.Units.cache"));
}

TEST_F(ObjCacheServiceTest, ObjectIDsNeverLeaveTheCacheFolder)
{
    // A valid cache file next to the folder, named like an ID that climbs out of it.
    TempDir dir(".cachedir");
    // A path beside dir, not in it, so TempDir does not remove this file and the test has to.
    const std::string outside = dir.path + "/../" + TestFileName(".escape");
    {
        CachedObjectMgr mgr;
        PyRep* v = new PyInt(7);
        mgr.Update(std::string("x"), &v);
        ASSERT_TRUE(mgr.SaveCachedToFile(dir.path, "x"));
        // The file is written by CachedObjectMgr itself and then moved, so its format is valid and
        // only its place can keep it from being served.
        fs::rename(dir.path + "/x.cache", outside + ".cache");
    }
    fs::create_directories(dir.path + "/sub");
    ObjCacheService svc(nullptr, dir.path + "/sub");
    LogTypeEnable(SERVICE__ERROR);
    // From "sub", the first ".." leads to dir and the second to its parent, where the moved file
    // lies once ".cache" is added.
    PyString* climbing = new PyString("../../" + TestFileName(".escape"));
    PyRep* hint = nullptr;
    CapturedOutput([&] { hint = svc.GetCacheHint(climbing); });
    fs::remove(outside + ".cache");
    EXPECT_EQ(nullptr, hint);
    EXPECT_FALSE(svc.IsCacheLoaded(climbing));
    PyDecRef(climbing);
}

TEST_F(ObjCacheServiceTest, UnwritableCacheFolderStillServesFromMemory)
{
    ObjCacheService svc(nullptr, TestFileName(".missing/deeper"));
    // Failing to save is only logged; the object built from the table is still served.
    std::string out = CapturedOutput([&] { EXPECT_EQ("config.Flags", HintOf(svc, "config.Flags").objectID); });
    EXPECT_NE(std::string::npos, out.find("Failed to save cache file for 'config.Flags' in '"));
}

TEST_F(ObjCacheServiceTest, ShippedCacheFileStandsInForMissingGenerators)
{
    // "../data/cache/" holds whole cached objects, named after the marshalled ID.
    const std::string text = "shipped." + TestFileName("");
    PyString* id = new PyString(text);
    std::string name;
    // The name is derived from the marshalled ID, so the test asks for it instead of composing it
    // from text.
    CachedObjectMgr::GetCacheFileName(id, name);
    fs::create_directories(CachedObjectMgr::kShippedCacheDir);
    const std::string path = std::string(CachedObjectMgr::kShippedCacheDir) + name;
    // Writes a whole cached object as a tuple of seven. usable changes only item 4, the contents:
    // a buffer with marshalled data, or a float that cannot be decoded as one. A failed ASSERT in
    // here ends the lambda, not the test.
    auto ship = [&](bool usable) {
        Buffer contents;
        PyString* value = new PyString("shipped contents");
        ASSERT_TRUE(Marshal(value, contents));
        PyDecRef(value);
        PyTuple* args = new PyTuple(7);
        args->SetItem(0, NewTuple(new PyInt(1000), new PyInt(77)));
        args->SetItem(1, new PyNone());
        args->SetItem(2, new PyInt(333444));
        args->SetItem(3, new PyInt(1));
        args->SetItem(4, usable ? static_cast<PyRep*>(new PyBuffer(contents)) : new PyFloat(1.0));
        args->SetItem(5, new PyInt(0));
        // SetItem takes over a reference and releasing whole gives it up again; the extra one
        // keeps id valid for the rest of the test.
        PyIncRef(id);
        args->SetItem(6, id);
        PyObject* whole = new PyObject("objectCaching.CachedObject", args);
        Buffer data;
        ASSERT_TRUE(Marshal(whole, data));
        PyDecRef(whole);
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    };

    ObjCacheService svc(nullptr, "");
    PyRep* hint = nullptr;
    // The unusable file comes first and the same service is asked again later, which shows that a
    // failed load is not remembered.
    ship(false);
    std::string out = CapturedOutput([&] { hint = svc.GetCacheHint(id); });
    EXPECT_EQ(nullptr, hint);
    EXPECT_NE(std::string::npos, out.find("Failed to decode stream")) << out;
    EXPECT_FALSE(svc.IsCacheLoaded(id));

    ship(true);
    CapturedOutput([&] { hint = svc.GetCacheHint(id); });
    // Removed before the checks, since the shipped folder is shared and not cleaned up by a
    // TempDir.
    fs::remove(path);
    EXPECT_EQ(text, Hint(hint).objectID);
    EXPECT_TRUE(svc.IsCacheLoaded(id));
    PyDecRef(id);
}

}  // namespace
