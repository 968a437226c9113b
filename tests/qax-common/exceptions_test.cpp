/*
 * Builds exception objects and reads back their type name, argument tuple and keywords, then
 * checks the helpers that build user errors from a map or a format string, and two small value
 * tests. Keywords added after construction go into nested dictionaries, not beside the fixed ones.
 * Ownership runs through all of it: values handed to an exception belong to it from then on, and
 * the final DecRef releases them, so everything is read before that call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "common/time/Timer.h"
#include "qax-common/python/PyRep.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "qax-common/utils/QAXUtils.h"

namespace {

TEST(Exceptions, GPSTransportClosedShape)
{
    // Read on both sides of the constructor, so the clock keyword can be checked against a range
    // instead of an exact time.
    const uint64_t before = GetFileTimeNow();
    GPSTransportClosed* e = new GPSTransportClosed(std::string("Too many logins"));
    const uint64_t after = GetFileTimeNow();

    EXPECT_FALSE(e->isType2());
    EXPECT_EQ("exceptions.GPSTransportClosed", e->GetType()->GetValue());
    ASSERT_EQ(1u, e->GetArgs()->size());
    EXPECT_EQ("Too many logins", e->GetArgs()->GetItem(0)->AsString()->content());

    PyDict* kw = e->GetKeywords();
    // Iteration order is checked as well as content, so setting the same keywords in another
    // sequence fails the test.
    const char* order[] = {"reasonArgs", "clock", "region", "reason", "version", "build", "codename", "machoVersion"};
    // Has to stop the test on a mismatch: the loop below indexes order once per entry and would
    // run past its eight names if the dict were larger.
    ASSERT_EQ(8u, kw->size());
    size_t i = 0;
    for (const PyDict::Entry& entry : *kw)
        EXPECT_EQ(order[i++], entry.first->AsString()->content());
    EXPECT_TRUE(e->FindKeyword("reasonArgs")->AsDict()->empty());
    EXPECT_EQ("Too many logins", e->FindKeyword("reason")->AsString()->content());
    EXPECT_EQ("zuq", e->FindKeyword("region")->AsString()->content());
    EXPECT_EQ(6.45, e->FindKeyword("version")->AsFloat()->value());
    EXPECT_EQ(264377, e->FindKeyword("build")->AsInt()->value());
    EXPECT_EQ("QAX-QAX-OSTERVALE", e->FindKeyword("codename")->AsString()->content());
    EXPECT_EQ(271, e->FindKeyword("machoVersion")->AsInt()->value());
    const int64_t clock = e->FindKeyword("clock")->AsLong()->value();
    EXPECT_GE(clock, static_cast<int64_t>(before));
    EXPECT_LE(clock, static_cast<int64_t>(after));

    e->AddKeyword("limit", new PyInt(3));
    // The added keyword lands inside reasonArgs, which was empty until now.
    EXPECT_EQ(3, e->FindKeyword("reasonArgs")->AsDict()->GetItemString("limit")->AsInt()->value());
    // The list and dict parts are separate from the arguments and keywords, and stay empty even
    // after AddKeyword.
    EXPECT_TRUE(e->list().empty());
    EXPECT_TRUE(e->dict().empty());
    e->DecRef();
}

TEST(Exceptions, UserErrorKeywordsInBothDicts)
{
    UserError* e = new UserError("NotEnoughCargoSpace");
    EXPECT_EQ("zuq_exceptions.UserError", e->GetType()->GetValue());
    ASSERT_EQ(2u, e->GetArgs()->size());
    EXPECT_EQ("NotEnoughCargoSpace", e->GetArgs()->GetItem(0)->AsString()->content());
    // The second argument is a dict of its own, distinct from the one under the "dict" keyword;
    // AddKeyword has to keep the two in step.
    PyDict* argsDict = e->GetArgs()->GetItem(1)->AsDict();
    EXPECT_TRUE(argsDict->empty());
    EXPECT_EQ("NotEnoughCargoSpace", e->FindKeyword("msg")->AsString()->content());
    PyDict* dict = e->FindKeyword("dict")->AsDict();
    EXPECT_TRUE(dict->empty());

    PyInt* v = new PyInt(5);
    e->AddKeyword("volume", v);
    EXPECT_EQ(v, argsDict->GetItemString("volume"));
    EXPECT_EQ(v, dict->GetItemString("volume"));
    // One reference for each dict and none for the caller: AddKeyword takes over the reference
    // that new PyInt started with.
    EXPECT_EQ(2u, v->GetRefCount());

    // A repeated name replaces the value in both dicts.
    e->AddKeyword("volume", new PyInt(6));
    // Both dicts have let go of the old value by now, so v must not be used from here on.
    EXPECT_EQ(6, dict->GetItemString("volume")->AsInt()->value());
    EXPECT_EQ(1u, argsDict->size());
    e->DecRef();
}

TEST(Exceptions, PasswordStringCopySharesParts)
{
    PyObjectEx_Type2* received = new PyObjectEx_Type2(NewTuple(new PyString("x")), nullptr);
    PasswordString* pw = new PasswordString(*received);
    PasswordString* copy = new PasswordString(*pw);
    // Pointers are compared, not contents: a copy refers to the same header, list and dict as the
    // object it came from.
    EXPECT_EQ(received->header(), copy->header());
    EXPECT_EQ(&received->list(), &copy->list());
    EXPECT_EQ(&received->dict(), &copy->dict());
    // The three owners are received, pw and copy. The copy's own count still starts at 1, since
    // only the parts are shared.
    EXPECT_EQ(3u, received->header()->GetRefCount());
    EXPECT_EQ(3u, copy->dict().GetRefCount());
    EXPECT_EQ(1u, copy->GetRefCount());
    copy->DecRef();
    pw->DecRef();
    // Back to one owner, which shows that both PasswordString objects gave up their references
    // when destroyed.
    EXPECT_EQ(1u, received->list().GetRefCount());
    received->DecRef();
}

TEST(ErrorBuilders, UserAndCustomErrors)
{
    std::map<std::string, PyRep*> args;
    args["volume"] = new PyFloat(2.5);
    args["available"] = new PyFloat(1.0);
    UserError* e = MakeUserError("NotEnoughCargoSpace", args);
    PyDict* dict = e->FindKeyword("dict")->AsDict();
    ASSERT_EQ(2u, dict->size());
    EXPECT_EQ("available", dict->begin()->first->AsString()->content());  // map key order
    EXPECT_EQ(2.5, dict->GetItemString("volume")->AsFloat()->value());
    // The map's reference passed to the error, and the count of 2 is one for each of its dicts.
    // The pointers left in args are therefore not released here and dangle after the DecRef below.
    EXPECT_EQ(2u, args["volume"]->GetRefCount());
    e->DecRef();

    UserError* c = MakeCustomError("You have %u items", 5u);
    EXPECT_EQ("CustomError", c->FindKeyword("msg")->AsString()->content());
    EXPECT_EQ("You have 5 items", c->FindKeyword("dict")->AsDict()->GetItemString("error")->AsString()->content());
    c->DecRef();

    // Longer than the formatter's limit: the text is cut, the error still built.
    const std::string big(40000, 'x');
    UserError* b = MakeCustomError("%s", big.c_str());
    EXPECT_EQ(32768u, b->FindKeyword("dict")->AsDict()->GetItemString("error")->AsString()->content().size());
    b->DecRef();
}

TEST(ErrorBuilders, ValueTests)
{
    // The trailing tab still counts as printable, unlike the 0x01 byte in the next string.
    PyString* text = new PyString("5 items\t");
    PyString* bin = new PyString(std::string("\x01", 1));
    PyWString* wide = new PyWString(std::string("\xC3\xA9"));
    EXPECT_TRUE(IsPrintableString(text));
    EXPECT_FALSE(IsPrintableString(bin));
    EXPECT_FALSE(IsPrintableString(wide));
    EXPECT_TRUE(DBTYPE_IsCompatible(3, text));
    // A null pointer is accepted for this type code, so the check has to handle null before it
    // looks at the value.
    EXPECT_TRUE(DBTYPE_IsCompatible(11, nullptr));
    text->DecRef();
    bin->DecRef();
    wide->DecRef();
}

}  // namespace
