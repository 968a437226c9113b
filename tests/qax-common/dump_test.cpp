/*
 * Checks the text that the dump visitors write for values of many kinds, and how the default
 * visitor walks a tree. DumpLines runs a visitor over a memory stream and splits the output into
 * lines, which the tests compare exactly or through Joined. A visit method returning false stops
 * the walk, and that false travels up to the caller of visit. A tree owns its parts, so a test
 * releases just the root. Log output and decode errors go to stdout and are captured there.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qax-common/marshal/QAXMarshal.h"
#include "qax-common/python/PyDumpVisitor.h"
#include "qax-common/python/PyRep.h"
#include "qax-common/python/PyTraceLog.h"
#include "qax-common/python/classes/PyDatabase.h"
#include "qax-common/python/classes/PyExceptions.h"
#include "support/TestSupport.h"

namespace {

// Dumps rep to memory and returns the lines.
std::vector<std::string> DumpLines(const PyRep* rep, bool fullNested = false, bool* result = nullptr)
{
    // open_memstream allocates the text and sets both variables when the stream is flushed or
    // closed. So the file is closed before they are read, and the text is freed after it has been
    // copied.
    char* text = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&text, &len);
    // The empty prefix makes the outermost lines start in the first column.
    PyFileDumpVisitor v(f, "", fullNested, false);
    const bool ok = rep->visit(v);
    // The outcome of the walk is passed on just to callers that ask for it. Lines written before a
    // failure are still returned.
    if (result != nullptr)
        *result = ok;
    std::fclose(f);
    std::vector<std::string> lines;
    // Building the string with its length keeps zero bytes that a plain C string would be cut at.
    std::istringstream in(std::string(text, len));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::free(text);
    return lines;
}

// Ends each line with a newline, so a value that holds a line break, split by getline, is put
// together again just as it was.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string r;
    for (const std::string& l : lines)
        r += l + "\n";
    return r;
}

TEST(Dump, LinesPerKind)
{
    // The text is the whole expected dump. Tab and newline count as printable, while a zero byte
    // or a byte such as 0x80 replaces the value with a placeholder giving its length in bytes:
    // "h\xC3\xA9" is two letters but len=3.
    struct Case {
        PyRep* rep;
        const char* text;
    } cases[] = {
        {NewTuple(new PyInt(1), new PyString("ab")), "Tuple: 2 elements\n  [ 0] Integer field: 1\n  [ 1] String: 'ab'\n"},
        {new PyLong(-5000000000LL), "Integer field: -5000000000\n"},
        {new PyFloat(1.5), "Real field: 1.500000\n"},
        {new PyBool(false), "Boolean field: false\n"},
        {new PyNone(), "(None)\n"},
        {new PyString("a\tb\nc"), "String: 'a\tb\nc'\n"},
        {new PyString(std::string("a\0b", 3)), "String: '<binary, len=3>'\n"},
        {new PyString("\x80"), "String: '<binary, len=1>'\n"},
        {new PyString(""), "String: ''\n"},
        {new PyWString(std::string("h\xC3\xA9")), "Wstring: '<binary, len=3>'\n"},
        {new PyWString(std::string("hi")), "WString: 'hi'\n"},
        {new PyToken("blue.X"), "Token: 'blue.X'\n"},
        {new PyBuffer(size_t(0), uint8_t(0)), "Buffer of length 0:\n"},
        {new PyList(), "List: Empty\n"},
        {new PyDict(), "Dictionary: Empty\n"},
        {new PyObject("util.Row", new PyInt(3)), "Object:\n  Type: String: 'util.Row'\n  Args: Integer field: 3\n"},
        {new PySubStruct(new PyNone()), "Substruct:\n  (None)\n"},
        {new PyChecksumedStream(new PyInt(2), 0xBEEF), "Stream With Checksum: 0x0000beef\n  Integer field: 2\n"},
        {new PySubStream(new PyInt(4)), "Substream: from rep\n  Integer field: 4\n"},
        {new PyObjectEx_Type1(new PyToken("t"), nullptr, nullptr),
         "ObjectEx:\nHeader:\n  Tuple: 2 elements\n    [ 0] Token: 't'\n    [ 1] Tuple: Empty\nList data:\n  Empty\n"
         "Dict data:\n  Empty\n"},
    };
    // Each case is dumped once and then released, so its pointer is not usable after the loop.
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, Joined(DumpLines(c.rep)));
        c.rep->DecRef();
    }

    // A dictionary entry takes two lines, key and value, that carry the same index.
    PyDict* d = new PyDict();
    d->SetItemString("k", new PyInt(1));
    EXPECT_EQ("Dictionary: 1 entries\n  [ 0] Key: String: 'k'\n  [ 0] Value: Integer field: 1\n", Joined(DumpLines(d)));
    d->DecRef();

    // Just the indent and the hex digits of the second line are checked, which leaves the rest of
    // its layout open.
    PyBuffer* b = new PyBuffer(size_t(3), uint8_t(0x41));
    const std::vector<std::string> lines = DumpLines(b);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("Buffer of length 3:", lines[0]);
    EXPECT_EQ(0u, lines[1].find("  ")) << lines[1];
    EXPECT_NE(std::string::npos, lines[1].find("41 41 41")) << lines[1];
    b->DecRef();
}

TEST(Dump, SubStreamFromDataIsDecoded)
{
    // The address of this pointer is handed to PyBuffer below, and the test does not delete the
    // buffer afterwards.
    Buffer* bytes = new Buffer();
    PyRep* inner = NewTuple(new PyInt(1));
    ASSERT_TRUE(Marshal(inner, *bytes));
    inner->DecRef();
    PySubStream* ss = new PySubStream(new PyBuffer(&bytes));
    // The heading says "from data" because the stream was given bytes. The dump decodes them to
    // print the content, and the decoded tree then stays on the stream.
    EXPECT_EQ("Substream: from data\n  Tuple: 1 elements\n    [ 0] Integer field: 1\n", Joined(DumpLines(ss)));
    EXPECT_NE(nullptr, ss->GetDecoded());
    ss->DecRef();

    // Two zero bytes cannot be decoded, so the visit has to report false. The error text is
    // captured just to keep it out of the test output.
    PySubStream* bad = new PySubStream(new PyBuffer(size_t(2), uint8_t(0)));
    bool ok = true;
    testing::internal::CaptureStdout();
    DumpLines(bad, false, &ok);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    bad->DecRef();
}

TEST(Dump, CutAfter201Entries)
{
    // 201 entries, indexes 0 to 200, is the largest container written whole; one more brings the
    // cut.
    for (size_t n : {201u, 202u}) {
        PyList* list = new PyList();
        PyDict* dict = new PyDict();
        for (size_t i = 0; i < n; ++i) {
            list->AddItemInt(static_cast<int32_t>(i));
            dict->SetItem(new PyInt(static_cast<int32_t>(i)), new PyNone());
        }
        std::vector<std::string> lines = DumpLines(list);
        // One heading and 201 entries make 202 lines. With 202 entries the last is replaced by the
        // marker, which gives 203.
        ASSERT_EQ(n == 201 ? 202u : 203u, lines.size()) << n;
        EXPECT_EQ("  [200] Integer field: 200", lines[201]);
        lines = DumpLines(dict);
        // Two lines per entry: 1 + 2 * 201 = 403, and the marker makes 404.
        EXPECT_EQ(n == 201 ? 403u : 404u, lines.size());
        if (n == 202) {
            EXPECT_EQ("  ... truncated ...", DumpLines(list).back());
            EXPECT_EQ("  ... truncated ...", lines.back());
            // The full form also has 203 lines, 1 + 202, so the count cannot tell it from the cut
            // form. The last line can: an entry here, the marker there.
            EXPECT_EQ(203u, DumpLines(list, true).size());
            EXPECT_EQ("  [201] Integer field: 201", DumpLines(list, true).back());
        }
        list->DecRef();
        dict->DecRef();
    }
}

TEST(Dump, PackedRowNeverCut)
{
    DBRowDescriptor* desc = new DBRowDescriptor();
    // 300 columns is well past the 201 entries at which a list is cut.
    for (int i = 0; i < 300; ++i)
        desc->AddColumn(("c" + std::to_string(i)).c_str(), 3);
    PyPackedRow* row = new PyPackedRow(desc);
    // One field is set; the other 299 must still be written, as (None).
    row->SetField(1u, new PyInt(5));
    const std::vector<std::string> lines = DumpLines(row);
    // The heading, the column count and 300 fields give 302 lines, so field i is found at line i +
    // 2.
    ASSERT_EQ(302u, lines.size());
    EXPECT_EQ("Packed Row:", lines[0]);
    EXPECT_EQ(" column_count=300", lines[1]);
    EXPECT_EQ("  [ 0] c0: (None)", lines[2]);
    EXPECT_EQ("  [ 1] c1: Integer field: 5", lines[3]);
    EXPECT_EQ("  [299] c299: (None)", lines[301]);
    row->DecRef();
}

TEST(Dump, SecretsAreNotWritten)
{
    // Each secret ends in an upper-case word while the key names are lower case. The search is
    // case-sensitive, so finding HASH means the value leaked, not that the name user_password_hash
    // was printed.
    PyDict* params = new PyDict();
    params->SetItemString("user_name", new PyWString(std::string("pilot")));
    params->SetItemString("user_password_hash", new PyString("hash-HASH"));
    params->SetItemString("crypting_sessionkey", new PyString("key-KEY"));
    // Here the password sits inside an object and not in a plain string, so hiding must work for a
    // nested value too.
    params->SetItemString("user_password",
                          new PyObjectEx_Type2(NewTuple(new PyString("pass-PASS")), nullptr));
    // This secret has no key name next to it: the "VK" in the slot before is what sets the tuple
    // apart.
    PyTuple* vk = new PyTuple(3);
    vk->SetItem(0, new PyNone());
    vk->SetItem(1, new PyString("VK"));
    vk->SetItem(2, new PyString("vip-VIP"));
    PyObjectEx_Type2* pw = new PyObjectEx_Type2(NewTuple(new PyString("word-WORD")), nullptr);
    // The PasswordString must keep what it needs from pw, because pw is released before the dump.
    PasswordString* password = new PasswordString(*pw);
    pw->DecRef();
    PyTuple* all = NewTuple(params, NewTuple(vk, password));

    // The full form is used so that a cut cannot be the reason a secret is missing.
    const std::string text = Joined(DumpLines(all, true));
    // The user name must appear, which shows the dump did reach the dictionary and holds back just
    // the secrets.
    EXPECT_NE(std::string::npos, text.find("pilot"));
    for (const char* secret : {"HASH", "KEY", "PASS", "VIP", "WORD"})
        EXPECT_EQ(std::string::npos, text.find(secret)) << secret << "\n" << text;
    EXPECT_NE(std::string::npos, text.find("user_password_hash"));
    all->DecRef();
}

TEST(Dump, LogFormPrintsOnlyWhenTheTypeIsOn)
{
    PyRep* rep = NewTuple(new PyInt(1), new PyBuffer(size_t(2), uint8_t(0x7F)));
    // The type is switched off first, so the result does not depend on the log settings in force
    // before the test.
    LogTypeDisable(COLLECT__PYREP_DUMP);
    testing::internal::CaptureStdout();
    rep->Dump(COLLECT__PYREP_DUMP, "pfx ");
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    LogTypeEnable(COLLECT__PYREP_DUMP);
    testing::internal::CaptureStdout();
    rep->Dump(COLLECT__PYREP_DUMP, "pfx ");
    const std::string out = testing::internal::GetCapturedStdout();
    // Switched off again before the checks, so later tests do not inherit it.
    LogTypeDisable(COLLECT__PYREP_DUMP);
    // The prefix comes before the indent of the dump: "pfx " plus two spaces gives the three
    // spaces seen here.
    EXPECT_NE(std::string::npos, out.find("pfx   [ 0] Integer field: 1")) << out;
    EXPECT_NE(std::string::npos, out.find("7F 7F")) << out;
    rep->DecRef();
}

// Records which kinds a walk meets; String can stop it.
class CountingVisitor : public PyVisitor
{
public:
    bool VisitInteger(const PyInt*) override { ++ints; return true; }
    // The String is counted before the answer is given, so the one that stops the walk is
    // included.
    bool VisitString(const PyString*) override { ++strings; return !stopAtString; }
    int ints = 0, strings = 0;
    bool stopAtString = false;
};

TEST(Visitor, DefaultWalks)
{
    // The tree is [(1, 's'), 2]: one Integer before the String and one after it, at a higher
    // level.
    PyRep* tree = NewTuple(new PyInt(1), new PyString("s"));
    PyList* outer = new PyList();
    outer->AddItem(tree);
    outer->AddItemInt(2);
    CountingVisitor all;
    EXPECT_TRUE(outer->visit(all));
    EXPECT_EQ(2, all.ints);
    CountingVisitor stop;
    stop.stopAtString = true;
    // The false from the String ends the tuple and then the list around it.
    EXPECT_FALSE(outer->visit(stop));
    EXPECT_EQ(1, stop.ints);  // the item after the String is not visited
    outer->DecRef();

    // With neither a value nor bytes there is nothing to visit, and the walk reports failure
    // instead of treating the stream as empty.
    PySubStream* empty = new PySubStream(static_cast<PyRep*>(nullptr));
    CountingVisitor v;
    EXPECT_FALSE(empty->visit(v));
    empty->DecRef();

    // A packed row walks its descriptor as an ObjectEx, then its set fields.
    DBRowDescriptor* desc = new DBRowDescriptor();
    desc->AddColumn("a", 3);
    desc->AddColumn("b", 3);
    PyPackedRow* row = new PyPackedRow(desc);
    // Column b stays unset and so adds no value to the counts.
    row->SetField(0u, new PyInt(9));
    CountingVisitor rv;
    EXPECT_TRUE(row->visit(rv));
    EXPECT_EQ(3, rv.ints);     // two column types and one field
    EXPECT_EQ(2, rv.strings);  // the column names
    row->DecRef();
}

TEST(Visitor, NestedSubStreamsAreBounded)
{
    // Each level is a substream holding only the bytes of the next.
    auto nested = [](int levels) {
        // Starts from the innermost value and works outwards. A level keeps just the marshalled
        // bytes, so a visitor has to decode at each step to get further in.
        PyRep* rep = new PyInt(1);
        for (int i = 0; i < levels; ++i) {
            Buffer* bytes = new Buffer();
            Marshal(rep, *bytes);
            // The bytes are a full copy of the value, so the inner object can go before the next
            // level is built.
            rep->DecRef();
            rep = new PySubStream(new PyBuffer(&bytes));
        }
        return rep;
    };
    // 16 levels is the deepest nesting that is still walked, and the innermost Integer is reached
    // exactly once.
    PyRep* ok = nested(16);
    CountingVisitor v;
    EXPECT_TRUE(ok->visit(v));
    EXPECT_EQ(1, v.ints);
    ok->DecRef();

    // One level more is refused with an error, which bounds the recursion that nested data can
    // cause.
    PyRep* deep = nested(17);
    CountingVisitor w;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(deep->visit(w));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("nested deeper than 16 levels"));
    deep->DecRef();
}

// The using declarations make the prefix calls public, so the test can drive the stack directly.
class PrefixProbe : public PyPfxVisitor
{
public:
    explicit PrefixProbe(const char* p) : PyPfxVisitor(p) {}
    using PyPfxVisitor::CurrentPrefix;
    using PyPfxVisitor::PopPrefix;
    using PyPfxVisitor::PushPrefix;
};

TEST(Visitor, PrefixStack)
{
    PrefixProbe v("P");
    // A push formats its arguments and appends the result to the current prefix; "%2u" pads 3 to "
    // 3".
    v.PushPrefix("  [%2u] ", 3u);
    EXPECT_STREQ("P  [ 3] ", v.CurrentPrefix());
    v.PushPrefix("  ");
    EXPECT_STREQ("P  [ 3]   ", v.CurrentPrefix());
    v.PopPrefix();
    // Pops undo pushes one at a time, last first, and the prefix given to the constructor remains.
    v.PopPrefix();
    EXPECT_STREQ("P", v.CurrentPrefix());
}

TEST(TraceLog, WritesTraceStringsAndErrors)
{
    const std::string path = TestFileName(".txt");
    {
        // Capturing starts before the log is created, so whatever it prints from then on is
        // included.
        testing::internal::CaptureStdout();
        // The enclosing block ends the log's life before the file is opened for reading, so its
        // text has been written by then.
        PyTraceLog log(path.c_str(), true, true);
        PyRep* notTuple = new PyInt(1);
        EXPECT_FALSE(log.LogTrace(notTuple));
        notTuple->DecRef();
        // The text to log is the element at index 1 of the tuple.
        PyRep* trace = NewTuple(new PyInt(0), new PyString("Traceback line"));
        EXPECT_TRUE(log.LogTrace(trace));
        trace->DecRef();
        PyRep* wide = NewTuple(new PyInt(0), new PyWString(std::string("wide")));
        // A wide string is accepted too, but its text does not reach the file: the expected
        // content below does not contain the word.
        EXPECT_TRUE(log.LogTrace(wide));
        wide->DecRef();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string::npos, out.find("[PyTrace] trace error because the base object isn't a tuple"));
        EXPECT_NE(std::string::npos, out.find("Traceback line\n"));
    }
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    // Compared as a whole, so the blank lines after the trace text count as well.
    EXPECT_EQ("[PyTrace] trace error because the base object isn't a tuple\nTraceback line\n\n\n", content.str());
    std::remove(path.c_str());
}

}  // namespace
