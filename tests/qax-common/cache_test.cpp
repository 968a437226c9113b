/*
 * Checks the object cache from key to file. Object IDs collapse into string keys, and contents are
 * stored as bytes with a time and a CRC, from which the full cached object and the shorter hint
 * are built. The file tests save in one manager and load in another, then damage the file. The
 * last tests decode cached objects and cached calls from substreams made by small helpers.
 * Ownership matters throughout: functions that take the address of a pointer take the object over,
 * while IDs stay with the test, which releases them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <zlib.h>

#include "common/utils/Buffer.h"
#include "qax-common/cache/CachedObjectMgr.h"
#include "qax-common/marshal/QAXMarshal.h"
#include "support/TestSupport.h"

namespace {

// The tuple takes over the references passed in and adds none. Releasing the tuple releases both
// items, and using one object for both slots needs an extra IncRef first.
PyTuple* Tup(PyRep* a, PyRep* b)
{
    PyTuple* t = new PyTuple(2);
    t->SetItem(0, a);
    t->SetItem(1, b);
    return t;
}

// Returns what fn wrote to standard output, where the log's error lines go, and so also keeps
// expected errors out of the test output. GoogleTest allows one stdout capture at a time, so fn
// must not capture again.
std::string CapturedErrors(const std::function<void()>& fn)
{
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

TEST(CachedObjectMgr, KeysCollapseIntegersAndStrings)
{
    // Nested tuples are flattened from left to right and joined with dots, so ("a", (1, ("b",
    // -2))) becomes a.1.b.-2.
    PyRep* nested = Tup(new PyString("a"), Tup(new PyInt(1), Tup(new PyString("b"), new PyInt(-2))));
    EXPECT_EQ("a.1.b.-2", CachedObjectMgr::ObjectIDToString(nested));
    PyRep* empty = new PyTuple(0);
    EXPECT_EQ("", CachedObjectMgr::ObjectIDToString(empty));
    PyRep* dotted = new PyString("config.Units");
    EXPECT_EQ("config.Units", CachedObjectMgr::ObjectIDToString(dotted));
    // A PyLong is refused even for a value as small as 5; only PyInt and strings make up the keys
    // here. One bad part spoils the whole key.
    PyRep* bad = Tup(new PyString("a"), new PyLong(5));
    std::string key;
    const std::string out = CapturedErrors([&] { key = CachedObjectMgr::ObjectIDToString(bad); });
    EXPECT_EQ("", key);
    EXPECT_NE(std::string::npos, out.find("Failed to convert cache hind object ID into collapsed string:"));
    // An ID without a key is never cached.
    CachedObjectMgr mgr;
    PyRep* contents = new PyInt(5);
    // Update takes the contents over and nulls the pointer even when it stores nothing, so the
    // test has no reference left to release.
    CapturedErrors([&] { mgr.Update(bad, &contents); });
    EXPECT_EQ(nullptr, contents);
    // The empty tuple collapses to the same empty key that the bad ID gave, so this shows that
    // nothing was stored under "".
    EXPECT_FALSE(mgr.IsCached(empty));
    for (PyRep* r : {nested, empty, dotted, bad})
        PyDecRef(r);
}

// A client's object ID collapses into a bounded key: 1024 bytes, from at most 4096
// values. Shared values make a short ID stand for a huge one.
TEST(CachedObjectMgr, KeysAreBounded)
{
    // The suffix ".7" adds two bytes: 1022 + 2 = 1024 just fits, while 1023 + 2 = 1025 is over and
    // yields an empty key.
    for (size_t len : {1022u, 1023u}) {
        PyRep* id = Tup(new PyString(std::string(len, 'k')), new PyInt(7));  // "k...k.7": len + 2 bytes
        std::string key;
        const std::string out = CapturedErrors([&] { key = CachedObjectMgr::ObjectIDToString(id); });
        EXPECT_EQ(len == 1022 ? len + 2 : 0u, key.size()) << out;
        PyDecRef(id);
    }

    // 2^20 uses of one 1 KiB string: a 1 GiB key, never built.
    PyRep* id = new PyString(std::string(1024, 's'));
    // Each round uses the previous value twice, so 20 rounds give 2^20 uses from only 20 tuples
    // and one string. The IncRef supplies the second reference that Tup takes over.
    for (int i = 0; i < 20; ++i) {
        id->IncRef();
        id = Tup(id, id);
    }
    // Starts out non-empty, so the empty key checked below can only come from the call.
    std::string key = "x";
    const std::string out = CapturedErrors([&] { key = CachedObjectMgr::ObjectIDToString(id); });
    EXPECT_EQ("", key);
    EXPECT_NE(std::string::npos, out.find("longer than 1024 bytes")) << out.substr(0, 500);
    // Releasing the outermost tuple unwinds the whole chain, because the tuples hold the only
    // references left.
    PyDecRef(id);

    // Many values that add nothing (empty strings) stop the walk.
    id = new PyString("");
    // The same doubling makes 1048576 uses of the string, far beyond the limit of 4096 values.
    for (int i = 0; i < 20; ++i) {
        id->IncRef();
        id = Tup(id, id);
    }
    CapturedErrors([&] { key = CachedObjectMgr::ObjectIDToString(id); });
    EXPECT_EQ("", key);
    PyDecRef(id);
}

TEST(CachedObjectMgr, StoresBytesWithCrcAndBuildsBothForms)
{
    CachedObjectMgr mgr;
    PyRep* id = new PyString("config.Units");
    PyRep* contents = new PyString("hello");
    mgr.Update(id, &contents);
    EXPECT_EQ(nullptr, contents);
    ASSERT_TRUE(mgr.IsCached(std::string("config.Units")));

    // The cache keeps the marshalled form of the contents, not the bare text. The expected size
    // and CRC are therefore worked out from an equal string marshalled separately.
    Buffer expected;
    PyRep* hello = new PyString("hello");
    ASSERT_TRUE(Marshal(hello, expected));
    PyDecRef(hello);
    const uint32_t crc = static_cast<uint32_t>(crc32(0, expected.data(), expected.size()));

    PyObject* full = mgr.BuildCachedObject(id);
    ASSERT_NE(nullptr, full);
    EXPECT_EQ("objectCaching.CachedObject", full->GetType()->content());
    const PyTuple* args = full->GetArgs()->AsTuple();
    ASSERT_EQ(7u, args->size());
    const PyTuple* vt = args->GetItem(0)->AsTuple();
    // The CRC travels as a signed 32-bit integer, so the unsigned value is cast before comparing;
    // 0xFFFFFFFF, for instance, would appear as -1.
    EXPECT_EQ(static_cast<int32_t>(crc), vt->GetItem(1)->AsInt()->value());
    EXPECT_TRUE(args->GetItem(1)->IsNone());
    EXPECT_EQ(333444, args->GetItem(2)->AsInt()->value());
    EXPECT_EQ(1, args->GetItem(3)->AsInt()->value());
    EXPECT_EQ(expected.size(), args->GetItem(4)->AsBuffer()->size());
    EXPECT_EQ(0, args->GetItem(5)->AsInt()->value());  // not compressed
    // Compares pointers: the built object carries the same ID object that was passed in, not a
    // copy.
    EXPECT_EQ(id, args->GetItem(6));
    // The time is taken from the built object, so this pair must match. The next check changes
    // only the CRC by one, which is enough to make the entry out of date.
    EXPECT_TRUE(mgr.IsCacheUpToDate(id, crc, static_cast<uint64_t>(vt->GetItem(0)->AsLong()->value())));
    EXPECT_FALSE(mgr.IsCacheUpToDate(id, crc + 1, static_cast<uint64_t>(vt->GetItem(0)->AsLong()->value())));
    PyDecRef(full);

    // The hint has four fields instead of seven and carries no contents.
    PyRep* hint = mgr.GetCacheHint(id);
    ASSERT_NE(nullptr, hint);
    EXPECT_EQ("util.CachedObject", hint->AsObject()->GetType()->content());
    const PyTuple* h = hint->AsObject()->GetArgs()->AsTuple();
    ASSERT_EQ(4u, h->size());
    EXPECT_EQ(333444, h->GetItem(1)->AsInt()->value());
    EXPECT_TRUE(h->GetItem(3)->IsBool());
    PyDecRef(hint);

    // Large contents are deflated and flagged as compressed.
    PyRep* big = new PyString(std::string(20000, 'x'));
    // Updating under the same ID replaces the small entry. The 20000 equal characters compress
    // well, and the stored bytes must then begin with 0x78, the first byte of a zlib stream.
    mgr.Update(id, &big);
    full = mgr.BuildCachedObject(id);
    EXPECT_EQ(1, full->GetArgs()->AsTuple()->GetItem(5)->AsInt()->value());
    EXPECT_EQ(0x78, full->GetArgs()->AsTuple()->GetItem(4)->AsBuffer()->content()[0]);
    PyDecRef(full);

    mgr.Invalidate(id);
    EXPECT_FALSE(mgr.IsCached(id));
    EXPECT_EQ(nullptr, mgr.GetCacheHint(id));
    EXPECT_EQ(nullptr, mgr.BuildCachedObject(id));
    PyDecRef(id);
}

TEST(CachedObjectMgr, CacheFilesRoundTripAndRefuseDamage)
{
    const std::string dir = ".";
    const std::string key = TestFileName("");
    CachedObjectMgr mgr;
    PyRep* contents = new PyString("payload");
    mgr.Update(key, &contents);
    // Saving and then loading into an empty manager must keep the time, the CRC and the content
    // size, which are compared below.
    ASSERT_TRUE(mgr.SaveCachedToFile(dir, key));

    PyObject* before = mgr.BuildCachedObject(key);
    CachedObjectMgr other;
    ASSERT_TRUE(other.LoadCachedFromFile(dir, key));
    PyObject* after = other.BuildCachedObject(key);
    const PyTuple* a = before->GetArgs()->AsTuple();
    const PyTuple* b = after->GetArgs()->AsTuple();
    EXPECT_EQ(a->GetItem(0)->AsTuple()->GetItem(0)->AsLong()->value(),
              b->GetItem(0)->AsTuple()->GetItem(0)->AsLong()->value());
    EXPECT_EQ(a->GetItem(0)->AsTuple()->GetItem(1)->AsInt()->value(),
              b->GetItem(0)->AsTuple()->GetItem(1)->AsInt()->value());
    EXPECT_EQ(a->GetItem(4)->AsBuffer()->content().size(), b->GetItem(4)->AsBuffer()->content().size());
    PyDecRef(before);
    PyDecRef(after);

    const std::string path = "./" + key + ".cache";
    // Opening for both reading and writing keeps the existing bytes, so only the four at offset 12
    // change. The close flushes them before the file is loaded again.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(12);
    // Far more than this small file holds, so a length that runs past the data must be refused.
    const uint32_t tooLong = 1000000;
    f.write(reinterpret_cast<const char*>(&tooLong), 4);
    f.close();
    CachedObjectMgr damaged;
    EXPECT_FALSE(damaged.LoadCachedFromFile(dir, key));
    // The temporary stream truncates the file and closes it at the end of the statement, so the
    // next load sees exactly 20 zero bytes.
    std::ofstream(path, std::ios::binary) << std::string(20, '\0');
    EXPECT_FALSE(damaged.LoadCachedFromFile(dir, key));  // wrong magic
    // Neither failed load may leave an entry behind.
    EXPECT_FALSE(damaged.IsCached(key));
    std::remove(path.c_str());

    // Keys that would leave the folder are refused for files (the object may still be cached).
    for (const char* bad : {"../escape", "a/b", "a\\b", "ctl\x01"}) {
        // The four keys cover a parent folder, a slash, a backslash and a control character.
        PyRep* c = new PyInt(1);
        mgr.Update(std::string(bad), &c);
        EXPECT_TRUE(mgr.IsCached(std::string(bad))) << bad;
        EXPECT_FALSE(mgr.SaveCachedToFile(dir, std::string(bad))) << bad;
        EXPECT_FALSE(mgr.LoadCachedFromFile(dir, std::string(bad))) << bad;
    }
}

TEST(ShippedCacheFiles, NameIsUnpaddedBase64OfTheMarshalledKey)
{
    PyRep* id = new PyString("config.Units");
    std::string name;
    CachedObjectMgr::GetCacheFileName(id, name);
    // The name before the extension is 26 characters long. Since 26 is not a multiple of 4, padded
    // base64 would have added two equals signs.
    EXPECT_EQ("fgAAAAATDGNvbmZpZy5Vbml0cw.cache", name);
    PyDecRef(id);
}

// Takes over value and releases it once its bytes are written. The buffer is handed on by address
// and is not deleted here.
PySubStream* StreamOf(PyRep* value)
{
    Buffer* b = new Buffer();
    EXPECT_TRUE(Marshal(value, *b));
    PyDecRef(value);
    return new PySubStream(new PyBuffer(&b));
}

// Lays out the same seven fields that BuildCachedObject produces, with a fixed version of 77.
// Passing in the time and the data lets each test vary just those two.
PyRep* ShippedObject(PyRep* versionTime, PyRep* data)
{
    PyTuple* args = new PyTuple(7);
    args->SetItem(0, Tup(versionTime, new PyInt(77)));
    args->SetItem(1, new PyNone());
    args->SetItem(2, new PyInt(333444));
    args->SetItem(3, new PyInt(1));
    args->SetItem(4, data);
    args->SetItem(5, new PyInt(0));
    args->SetItem(6, new PyString("config.Units"));
    return new PyObject("objectCaching.CachedObject", args);
}

TEST(ShippedCacheFiles, DecoderChecksAndStores)
{
    // A time given as a PyLong is refused whatever its value. Decode takes the substream over even
    // when it fails, which is why nothing releases ss.
    PySubStream* ss = StreamOf(ShippedObject(new PyLong(INT64_C(1) << 40), new PyString("bytes")));
    PyCachedObjectDecoder d;
    std::string out = CapturedErrors([&] { EXPECT_FALSE(d.Decode(&ss)); });
    EXPECT_EQ(nullptr, ss);
    EXPECT_NE(std::string::npos, out.find("PyCachedObjectDecoder: Cache object's version tuple 0 is not an Integer: Long"));

    // The same decoder is used again after its failure. The 32-bit -1 widens to 64 bits with its
    // sign, so all bits are set and the unsigned time is UINT64_MAX.
    ss = StreamOf(ShippedObject(new PyInt(-1), new PyString("bytes")));
    ASSERT_TRUE(d.Decode(&ss));
    EXPECT_EQ(UINT64_MAX, d.timestamp);  // sign-extended
    EXPECT_EQ(77u, d.version);
    EXPECT_TRUE(d.shared);
    EXPECT_FALSE(d.compressed);
    EXPECT_EQ("config.Units", d.objectID->AsString()->content());

    CachedObjectMgr mgr;
    ss = StreamOf(ShippedObject(new PyInt(1), new PyString("bytes")));
    mgr.UpdateFromSubStream("config.Units", &ss);
    PyObject* full = mgr.BuildCachedObject(std::string("config.Units"));
    ASSERT_NE(nullptr, full);
    // The five bytes are the text "bytes" itself: string data from a substream is stored as it is,
    // whereas Update marshals its contents first.
    EXPECT_EQ(5u, full->GetArgs()->AsTuple()->GetItem(4)->AsBuffer()->size());
    PyDecRef(full);

    // Four bytes of 0x78 start like a deflated stream but form no valid one. Both the decoder and
    // the manager must report the failure.
    PySubStream* garbage = new PySubStream(new PyBuffer(4, 0x78));
    out = CapturedErrors([&] { mgr.UpdateFromSubStream("x", &garbage); });
    EXPECT_NE(std::string::npos, out.find("Unable to decode initial stream for PycachedObject"));
    EXPECT_NE(std::string::npos, out.find("CachedObjMgr: Failed to decode stream"));
}

TEST(ShippedCacheFiles, CachedCallsAndFileErrors)
{
    PyDict* d = new PyDict();
    // Without the key lret the call is refused, and unlike the object decoder it writes nothing to
    // the log.
    d->SetItemString("other", new PyInt(1));
    PySubStream* ss = StreamOf(d);
    PyCachedCall call;
    std::string out = CapturedErrors([&] { EXPECT_FALSE(call.Decode(&ss)); });
    EXPECT_EQ("", out);

    d = new PyDict();
    d->SetItemString("lret", new PyString("result"));
    ss = StreamOf(d);
    ASSERT_TRUE(call.Decode(&ss));
    EXPECT_EQ("result", call.result->AsString()->content());

    CachedObjectMgr mgr;
    out = CapturedErrors([&] { EXPECT_EQ(nullptr, mgr.LoadCacheFile("/nonexistent/file.cache", "k")); });
    EXPECT_NE(std::string::npos, out.find("Unable to open cache file '/nonexistent/file.cache' for oname 'k': "));
    const std::string empty = TestFileName(".cache");
    // Opening and closing the stream creates an empty file. It can be opened, so the refusal comes
    // from the later size check, with a different message from that for a missing file.
    std::ofstream(empty).close();
    out = CapturedErrors([&] { EXPECT_EQ(nullptr, mgr.LoadCacheFile(empty.c_str(), "k")); });
    EXPECT_NE(std::string::npos, out.find("Unable to stat cache file"));
    std::remove(empty.c_str());
}

}  // namespace
