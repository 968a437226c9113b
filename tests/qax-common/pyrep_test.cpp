/*
 * Checks the value nodes of the Python object model: type names, casts, hash numbers, reference
 * counts, dict key matching, and the object and row classes built on them. References are counted
 * by hand: a new node starts at one, containers take over the reference they are given, and
 * getters lend a pointer without adding one. A test that still wants to look at a node after
 * handing it over therefore calls IncRef first. The hash numbers matter to the dict tests, where
 * two keys are the same only if both hash and value agree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qax-common/python/PyRep.h"
#include "qax-common/python/classes/PyDatabase.h"

namespace {

// Releases a node at the end of a test.
struct Owned {
    // Takes over the caller's reference without adding one, so the same node must not also be
    // released by the test or given to a container.
    explicit Owned(PyRep* r) : rep(r) {}
    ~Owned() { PyDecRef(rep); }
    PyRep* rep;
};

PyBuffer* BufOf(const char* text)
{
    // The String is only a source for the bytes and is released here. The caller receives the
    // buffer with a count of one and must release it or hand it on.
    PyString* s = new PyString(text);
    PyBuffer* b = new PyBuffer(*s);
    s->DecRef();
    return b;
}

TEST(PyRepTypes, NamesAndCasts)
{
    // The position in this array is the numeric type id, so the order is part of the expectation:
    // 0 is Integer and 17 is PackedRow.
    const char* names[] = {"Integer", "Long", "Real", "Boolean", "Buffer", "String", "WString", "Token", "Tuple",
                           "List", "Dict", "None", "SubStruct", "SubStream", "ChecksumedStream", "Object",
                           "ObjectEx", "PackedRow"};
    for (int i = 0; i < 18; ++i)
        EXPECT_STREQ(names[i], PyRep::TypeName(i));
    // 18 is the first id past the table and -1 lies below it; both must give the fallback text
    // instead of indexing outside the names.
    EXPECT_STREQ("UNKNOWN TYPE", PyRep::TypeName(18));
    EXPECT_STREQ("UNKNOWN TYPE", PyRep::TypeName(-1));

    Owned l(new PyLong(5));
    EXPECT_FALSE(l.rep->IsInt());
    EXPECT_TRUE(l.rep->IsLong());
    EXPECT_EQ(5, l.rep->AsLong()->value());
    // Casts check the kind and do not convert: a Long holding 5 is still no Integer. The abort
    // happens in a child process, so the test itself goes on.
    EXPECT_DEATH(l.rep->AsInt(), "IsInt\\(\\)");
}

TEST(PyRepHash, Table)
{
    // -1 is the answer for unhashable values, so Integer -1 and Real -1.0 hash to -2 instead. A
    // whole Real that fits 32 bits hashes like the Integer, up to 2147483647.0; one higher, Real
    // and Long agree on 1048576. String, WString and Buffer with equal bytes share one hash, which
    // lets them stand for the same dict key.
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        PyRep* rep;
        int32_t hash;
    } cases[] = {
        {new PyInt(-1), -2},
        {new PyInt(7), 7},
        {new PyFloat(-1.0), -2},
        {new PyFloat(1.0), 1},
        {new PyFloat(0.5), 1073741824},
        {new PyFloat(1.5), 1610645504},
        {new PyFloat(2147483647.0), 2147483647},
        {new PyFloat(2147483648.0), 1048576},
        {new PyFloat(inf), 6651952},
        {new PyFloat(-inf), -1399400834},
        {new PyLong(255), 255},
        {new PyLong(256), 32768},
        {new PyLong(65536), 1073741824},
        {new PyLong(-1), -1398188206},
        {new PyLong(int64_t(1) << 31), 1048576},
        {new PyLong(int64_t(1) << 32), 268435456},
        {new PyLong(std::numeric_limits<int64_t>::min()), 65536},
        {new PyString(""), 0},
        {new PyWString(std::string()), 0},
        {new PyBuffer(size_t(0), uint8_t(0)), 0},
        {new PyString("abc"), -1600925533},
        {new PyWString(std::string("abc")), -1600925533},
        {BufOf("abc"), -1600925533},
        {new PyTuple(0), 3527539},
        {NewTuple(new PyInt(1)), -1659481946},
        {NewTuple(new PyInt(1), new PyInt(2)), 1299869600},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.hash, c.rep->Hash()) << c.rep->TypeName();
        // The second call must return the same number when the hash was already worked out by the
        // first.
        EXPECT_EQ(c.hash, c.rep->Hash()) << "cached " << c.rep->TypeName();
        c.rep->DecRef();
    }
}

TEST(PyRepHash, UnhashableKindsLogAndAnswerMinusOne)
{
    Owned list(new PyList());
    // This tuple is unhashable only through its item: the inner List's failure has to come out as
    // the tuple's own -1 and not be mixed into a normal hash.
    Owned tuple(NewTuple(new PyList()));
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, list.rep->Hash());
    EXPECT_EQ(-1, tuple.rep->Hash());
    const std::string out = testing::internal::GetCapturedStdout();
    // Only a substring is checked, which leaves the log prefix and the number of lines open.
    EXPECT_NE(std::string::npos, out.find("Hash: Unhashable type: 'List'")) << out;
}

TEST(PyRepOwnership, ConstructorsTakeOverGettersLend)
{
    PyInt* item = new PyInt(3);
    PyTuple* t = new PyTuple(1);
    t->SetItem(0, item);
    EXPECT_EQ(1u, item->GetRefCount());
    EXPECT_EQ(item, t->GetItem(0));
    EXPECT_EQ(1u, item->GetRefCount());

    // Replacing a slot releases the old item.
    PyString* keep = new PyString("keep");
    // The extra reference keeps the String alive past the tuple: 2 while the tuple holds it, 1
    // once the tuple is gone. After the next SetItem, item must not be read, because the tuple
    // held its only reference.
    keep->IncRef();
    t->SetItem(0, keep);
    EXPECT_EQ(2u, keep->GetRefCount());
    t->DecRef();
    EXPECT_EQ(1u, keep->GetRefCount());
    keep->DecRef();

    Buffer* buf = new Buffer(4, 0xAB);
    PyBuffer* pb = new PyBuffer(&buf);
    // The constructor takes the Buffer over and nulls the caller's pointer, so it cannot be
    // deleted twice.
    EXPECT_EQ(nullptr, buf);
    EXPECT_EQ(4u, pb->size());
    EXPECT_EQ(0xAB, pb->content()[3]);
    pb->DecRef();
}

TEST(PyRepOwnership, CopiesShareItemsWithOneMoreReference)
{
    PyList* list = new PyList();
    PyRep* items[3] = {new PyInt(1), new PyString("two"), new PyNone()};
    for (PyRep* i : items)
        list->AddItem(i);
    // The copy starts with its own count of 1 and raises each item from 1 to 2; releasing it
    // brings them back to 1. The raw pointers in items stay valid because list still owns them.
    PyList* copy = new PyList(*list);
    EXPECT_EQ(1u, copy->GetRefCount());
    for (PyRep* i : items)
        EXPECT_EQ(2u, i->GetRefCount());
    copy->DecRef();
    for (PyRep* i : items)
        EXPECT_EQ(1u, i->GetRefCount());
    EXPECT_EQ(3u, list->size());
    list->DecRef();

    PyString* s = new PyString("abc");
    // With the count at 3, a copy that wrongly took over the counter would show 3 and not 1. Hash
    // runs before copying, so the copy is also checked after its source has worked out a hash.
    s->IncRef();
    s->IncRef();
    s->Hash();
    PyString* sc = new PyString(*s);
    EXPECT_EQ(1u, sc->GetRefCount());
    EXPECT_EQ(3u, s->GetRefCount());
    EXPECT_EQ(-1600925533, sc->Hash());
    sc->DecRef();
    s->DecRef();
    s->DecRef();
    s->DecRef();

    PyDict* d = new PyDict();
    PyString* v = new PyString("v");
    d->SetItemString("k", v);
    PyDict* dc = new PyDict(*d);
    EXPECT_EQ(2u, v->GetRefCount());
    // The same pointer comes back, so the value is shared and not cloned.
    EXPECT_EQ(v, dc->GetItemString("k"));
    d->DecRef();
    dc->DecRef();
}

TEST(PyDictKeys, RuleTable)
{
    struct Case {
        const char* what;
        PyRep* first;
        PyRep* second;
        bool sameKey;
    } cases[] = {
        {"Integer 1 / Real 1.0", new PyInt(1), new PyFloat(1.0), true},
        {"Integer 5 / Long 5", new PyInt(5), new PyLong(5), true},
        {"Long 5 / Real 5.0", new PyLong(5), new PyFloat(5.0), true},
        {"String / WString", new PyString("ab"), new PyWString(std::string("ab")), true},
        {"String / Buffer", new PyString("ab"), BufOf("ab"), true},
        {"WString / String", new PyWString(std::string("ab")), new PyString("ab"), true},
        {"two Strings", new PyString("ab"), new PyString("ab"), true},
        {"two Integers", new PyInt(7), new PyInt(7), true},
        {"String 1 / Integer 1", new PyString("1"), new PyInt(1), false},
        {"Strings of one length", new PyString("ab"), new PyString("ac"), false},
        {"equal tuples", NewTuple(new PyInt(1), new PyString("x")), NewTuple(new PyInt(1), new PyString("x")), true},
        // Equal values, different hashes (256 and 32768): two keys.
        {"Integer 256 / Long 256", new PyInt(256), new PyLong(256), false},
        {"two Nones", new PyNone(), new PyNone(), false},
        // Hashes collide, values differ: kept apart.
        {"Integer -1 / Integer -2", new PyInt(-1), new PyInt(-2), false},
        {"Long 256 / Integer 32768", new PyLong(256), new PyInt(32768), false},
        {"axdic / jeaqb", new PyString("axdic"), new PyString("jeaqb"), false},
        {"Real 0.5 / Integer 1073741824", new PyFloat(0.5), new PyInt(1073741824), false},
    };
    for (const Case& c : cases) {
        PyDict* d = new PyDict();
        PyString* a = new PyString("A");
        PyString* b = new PyString("B");
        // Each SetItem takes over one reference to its key and one to its value, and may release
        // them at once. Without these extra references the count checks below would read freed
        // nodes.
        a->IncRef();
        b->IncRef();
        c.first->IncRef();
        c.second->IncRef();
        d->SetItem(c.first, a);
        d->SetItem(c.second, b);
        if (c.sameKey) {
            // On a match the first key stays in the dict and only the value changes: the second
            // key and the old value a each drop from 2 to 1, while b stays at 2.
            EXPECT_EQ(1u, d->size()) << c.what;
            EXPECT_EQ(c.first, d->begin()->first) << c.what;
            EXPECT_EQ(b, d->GetItem(c.second)) << c.what;
            EXPECT_EQ(b, d->GetItem(c.first)) << c.what;
            EXPECT_EQ(1u, a->GetRefCount()) << c.what;        // old value released
            EXPECT_EQ(1u, c.second->GetRefCount()) << c.what;  // new key released
        } else {
            EXPECT_EQ(2u, d->size()) << c.what;
            EXPECT_EQ(a, d->GetItem(c.first)) << c.what;
            EXPECT_EQ(b, d->GetItem(c.second)) << c.what;
        }
        d->DecRef();
        // Whichever branch ran, the dict has now returned every reference, so a leak or a double
        // release shows up here. The casts give the braced list a single element type, which it
        // needs to compile.
        for (PyRep* r : {c.first, c.second, static_cast<PyRep*>(a), static_cast<PyRep*>(b)}) {
            EXPECT_EQ(1u, r->GetRefCount()) << c.what;
            r->DecRef();
        }
    }
}

TEST(PyDictKeys, LargeDictKeepsCollidingKeysApartAndOrder)
{
    PyDict* d = new PyDict();
    for (int i = 0; i < 100; ++i)
        d->SetItem(new PyInt(i - 50), new PyInt(i));
    // Integer -1, Integer -2 and Real -1.0 all hash to -2, so the lookup must compare values
    // within one hash. It finds Integer -1 and replaces its value 49 with 1000, leaving the size
    // at 100.
    d->SetItem(new PyFloat(-1.0), new PyInt(1000));  // equals Integer -1
    EXPECT_EQ(100u, d->size());
    int expect = 0;
    // Iteration follows insertion order, from -50 to 49. AsInt also proves that the Integer key
    // was kept, since it would abort on a Real.
    for (const PyDict::Entry& e : *d)
        EXPECT_EQ(expect++ - 50, e.first->AsInt()->value());
    Owned m1(new PyInt(-1));
    Owned m2(new PyInt(-2));
    EXPECT_EQ(1000, d->GetItem(m1.rep)->AsInt()->value());
    EXPECT_EQ(48, d->GetItem(m2.rep)->AsInt()->value());
    EXPECT_EQ(nullptr, d->GetItemString("nope"));
    // A copy keeps the index.
    PyDict* copy = new PyDict(*d);
    // The original goes first, so the copy has to answer from its own index and its own
    // references.
    d->DecRef();
    EXPECT_EQ(1000, copy->GetItem(m1.rep)->AsInt()->value());
    copy->SetItem(new PyFloat(-2.0), new PyInt(7));
    EXPECT_EQ(100u, copy->size());
    EXPECT_EQ(7, copy->GetItem(m2.rep)->AsInt()->value());
    copy->DecRef();
}

TEST(PyDictKeys, StringLookupFindsWStringAndBufferKeys)
{
    PyDict* d = new PyDict();
    d->SetItem(new PyWString(std::string("w")), new PyInt(1));
    d->SetItem(BufOf("b"), new PyInt(2));
    EXPECT_EQ(1, d->GetItemString("w")->AsInt()->value());
    EXPECT_EQ(2, d->GetItemString("b")->AsInt()->value());
    d->DecRef();
}

TEST(PyObjectEx, Type1KeywordsAndType2Copy)
{
    // Null arguments become an empty tuple, and without keywords the header holds just two items,
    // the type and the arguments.
    PyObjectEx_Type1* o = new PyObjectEx_Type1(new PyToken("t"), nullptr, nullptr);
    EXPECT_EQ(2u, o->header()->AsTuple()->size());
    EXPECT_TRUE(o->GetArgs()->empty());
    EXPECT_EQ("t", o->GetType()->GetValue());
    EXPECT_EQ(nullptr, o->FindKeyword("x"));
    // The keyword dict is created on this first call and added to the header, which grows from 2
    // to 3 items. Later calls return the same dict.
    PyDict* kw = o->GetKeywords();
    EXPECT_TRUE(kw->empty());
    EXPECT_EQ(3u, o->header()->AsTuple()->size());
    EXPECT_EQ(kw, o->GetKeywords());
    kw->SetItem(new PyInt(1), new PyInt(9));  // not a String key: skipped
    kw->SetItemString("x", new PyInt(2));
    EXPECT_EQ(2, o->FindKeyword("x")->AsInt()->value());
    o->DecRef();

    PyObjectEx_Type2* t2 = new PyObjectEx_Type2(NewTuple(new PyInt(1)), nullptr);
    EXPECT_TRUE(t2->isType2());
    EXPECT_TRUE(t2->GetKeywords()->empty());
    // Copying shares header, list and dict by adding one reference to each, so a change made
    // through one object is visible through the other.
    PyObjectEx_Type2* copy = new PyObjectEx_Type2(*t2);
    EXPECT_EQ(t2->header(), copy->header());
    EXPECT_EQ(&t2->list(), &copy->list());
    EXPECT_EQ(&t2->dict(), &copy->dict());
    EXPECT_EQ(2u, t2->header()->GetRefCount());
    EXPECT_EQ(2u, t2->list().GetRefCount());
    copy->DecRef();
    EXPECT_EQ(1u, t2->dict().GetRefCount());
    t2->DecRef();

    EXPECT_DEATH(new PyObjectEx_Type2(nullptr, nullptr), "args");
}

TEST(PyPackedRowTest, DescriptorColumnsRowsAndRowSet)
{
    DBRowDescriptor* desc = new DBRowDescriptor();
    desc->AddColumn("itemID", 19);
    desc->AddColumn("name", 130);
    desc->AddColumn("name", 3);
    EXPECT_EQ(3u, desc->GetColumnCount());
    EXPECT_EQ("name", desc->GetColumnName(1)->content());
    EXPECT_EQ(130u, desc->GetColumnType(1));
    EXPECT_EQ(1u, desc->FindColumn("name"));
    // A missing name gives the column count, here 3, one past the last index; VerifyValue refuses
    // that index below. For the repeated "name" the first column wins, index 1.
    EXPECT_EQ(3u, desc->FindColumn("missing"));
    Owned str(new PyString("x"));
    EXPECT_TRUE(desc->VerifyValue(0, str.rep));
    EXPECT_FALSE(desc->VerifyValue(3, str.rep));
    EXPECT_TRUE(DBRowDescriptor::HasDescriptorShape(*desc));

    CRowSet* rs = new CRowSet(&desc);
    EXPECT_EQ(nullptr, desc);
    EXPECT_TRUE(rs->list().empty());
    PyPackedRow* rows[3];
    for (PyPackedRow*& r : rows)
        r = rs->NewRow();
    DBRowDescriptor* shared = rows[0]->header();
    // One reference from the row set and one from each of the three rows.
    EXPECT_EQ(4u, shared->GetRefCount());
    EXPECT_EQ(shared, rows[2]->header());
    EXPECT_EQ(shared, rs->FindKeyword("header"));

    PyInt* v = new PyInt(7);
    EXPECT_TRUE(rows[0]->SetField("itemID", v));
    EXPECT_EQ(v, rows[0]->GetField(0));
    PyInt* rejected = new PyInt(8);
    // SetField takes the value over even when it fails: the count falls from 2 to 1, so a caller
    // must not release a rejected value again.
    rejected->IncRef();
    EXPECT_FALSE(rows[0]->SetField("missing", rejected));
    EXPECT_EQ(1u, rejected->GetRefCount());
    rejected->DecRef();
    EXPECT_EQ(nullptr, rows[0]->GetField(1));
    // The row set owns the rows from NewRow, and the rows own their fields, so this one release
    // covers them all.
    rs->DecRef();
}

}  // namespace
