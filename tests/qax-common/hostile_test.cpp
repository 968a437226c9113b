// What hostile input may cost: the reader's limits at their edges, the writer's bound,
// the budgets of walks and dumps, and the hostile frames of the fuzz corpus.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/network/Deflate.h"
#include "qax-common/marshal/QAXMarshal.h"
#include "qax-common/marshal/QAXUnmarshal.h"
#include "qax-common/network/QAXTCPConnection.h"
#include "qax-common/python/PyDumpVisitor.h"
#include "qax-common/python/PyRep.h"
#include "support/HostileFrames.h"
#include "support/TestDatabase.h"

namespace {

using namespace HostileFrames;

const UnmarshalLimits kUnlimited = {~0ull, ~0ull, ~0ull};

// Reads a stream (inflated first when deflated) against a budget of its own; the
// budget's counts are left in used.
PyRep* ReadCounting(const Buffer& body, const UnmarshalLimits& limits, UnmarshalLimits* used = nullptr)
{
    Buffer stream;
    if (!IsDeflated(body))
        stream = body;
    else if (!InflateBuffer(body, stream))
        return nullptr;
    UnmarshalBudget* budget = new UnmarshalBudget(limits);
    PyRep* rep = Unmarshal(stream, *budget);
    if (used != nullptr)
        *used = UnmarshalLimits{budget->values, budget->bytes, budget->memory};
    budget->DecRef();
    return rep;
}

// Lines a dump writes, and whether it finished.
size_t DumpLineCount(const PyRep* rep, bool* finished = nullptr, uint32_t budget = PyDumpVisitor::DefaultLineBudget)
{
    char* text = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&text, &len);
    PyFileDumpVisitor v(f, "", false, false);
    v.SetLineBudget(budget);
    const bool ok = rep->visit(v);
    if (finished != nullptr)
        *finished = ok;
    std::fclose(f);
    const size_t lines = static_cast<size_t>(std::count(text, text + len, '\n'));
    std::free(text);
    return lines;
}

// Strings, each shared by reference count: a tuple of (t, t) levels deep over leaf.
PyRep* SharedDoubling(PyRep* leaf, int levels)
{
    PyRep* t = leaf;
    for (int i = 0; i < levels; ++i) {
        t->IncRef();
        t = NewTuple(t, t);
    }
    return t;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

TEST(HostileFrames, TheCorpusFilesAreTheFramesOfTheSet)
{
    for (const Frame& f : All()) {
        std::ifstream in(TestDatabase::SourcePath("tests/fuzz/corpus/hostile-" + f.name), std::ios::binary);
        ASSERT_TRUE(in.good()) << f.name << ": run make_hostile_frames tests/fuzz/corpus";
        const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.body.data()), f.body.size()), file) << f.name;
    }
}

TEST(HostileFrames, CollidingStringsShareOneHash)
{
    const std::vector<std::string> keys = CollidingStrings(1024);
    std::set<std::string> distinct(keys.begin(), keys.end());
    EXPECT_EQ(keys.size(), distinct.size());
    PyString* first = new PyString(keys[0]);
    for (const std::string& k : keys) {
        PyString* s = new PyString(k);
        EXPECT_EQ(first->Hash(), s->Hash()) << k.size();
        EXPECT_EQ(StringHash(k), s->Hash());
        s->DecRef();
    }
    first->DecRef();
}

// Each frame is refused or read at little cost; what is read walks, dumps and writes
// back within bounds. A naive reader spends minutes or gigabytes on every one.
TEST(HostileFrames, EveryFrameCostsLittle)
{
    const struct {
        const char* name;
        bool accepted;
        const char* logged;
    } expect[] = {
        {"dict-colliding-strings", true, nullptr},
        {"dict-unhashable-keys", true, "Hash: Unhashable type: 'List'"},
        {"dict-nan-keys", true, nullptr},
        {"many-nones-deflated", false, "more than 41943040 bytes of memory"},
        {"many-wide-rows-deflated", false, "more than 1048576 values"},
        {"doubling-tuples", false, "more than 1048576 values"},
        {"shared-substream-deflated", false, "more than 20971520 bytes of text"},
        {"shared-string-deflated", false, "more than 20971520 bytes of text"},
        {"token-255", false, "Token of 255 bytes is too long."},
        {"inflate-bomb", false, nullptr},
        {"command-doubling-tuples", true, nullptr},
        {"cache-key-doubling", false, "more than 20971520 bytes of text"},
    };
    const std::vector<Frame> frames = All();
    ASSERT_EQ(std::size(expect), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        ASSERT_EQ(std::string(expect[i].name), f.name);
        testing::internal::CaptureStdout();
        const auto start = std::chrono::steady_clock::now();
        PyRep* rep = InflateUnmarshal(f.body);
        const double readTime = Seconds(start);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_LT(readTime, 5.0) << f.name;
        EXPECT_EQ(expect[i].accepted, rep != nullptr) << f.name << "\n" << log.substr(0, 2000);
        if (expect[i].logged != nullptr) {
            EXPECT_NE(std::string::npos, log.find(expect[i].logged)) << f.name << "\n" << log.substr(0, 2000);
        }
        // At most one error line a value kind, never one a value; the unhashable line
        // at most 20 times in every second the read took.
        const size_t lines = static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
        size_t unhashable = 0;
        for (size_t at = log.find("Unhashable type"); at != std::string::npos; at = log.find("Unhashable type", at + 1))
            ++unhashable;
        EXPECT_LT(lines - unhashable, 30u) << f.name;
        EXPECT_LE(unhashable, 20 * (static_cast<size_t>(readTime) + 2)) << f.name;
        if (rep == nullptr)
            continue;

        PyVisitor walk;
        EXPECT_TRUE(rep->visit(walk)) << f.name;
        bool finished = false;
        EXPECT_LE(DumpLineCount(rep, &finished), PyDumpVisitor::DefaultLineBudget + 1u) << f.name;
        Buffer out;
        testing::internal::CaptureStdout();
        const bool written = Marshal(rep, out);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(written) << f.name;
        EXPECT_LT(out.size(), 4u * 0xA00000) << f.name;
        rep->DecRef();
    }
}

TEST(HostileFrames, DictKeysOfOneHashAreAllKept)
{
    for (const Buffer& body : {DictOfCollidingStrings(65536), DictOfUnhashableKeys(65536), DictOfNaNKeys(65536)}) {
        testing::internal::CaptureStdout();
        PyRep* rep = Unmarshal(body);
        testing::internal::GetCapturedStdout();
        ASSERT_NE(nullptr, rep);
        const PyDict* d = rep->AsDict();
        // No two keys are equal (NaN equals nothing, each empty list only itself).
        EXPECT_EQ(65536u, d->size());
        // Every key is found again by an equal value.
        for (const PyDict::Entry& e : *d) {
            if (e.first->IsString()) {
                ASSERT_EQ(e.second, d->GetItem(e.first));
            }
        }
        rep->DecRef();
    }
}

// The memory a read tree takes is no more than what the reader counted for it.
TEST(HostileFrames, CountedMemoryCoversTheTree)
{
    for (const Buffer& body : {DictOfCollidingStrings(65536), DictOfNaNKeys(65536), ManyNones(200000)}) {
        const size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
        UnmarshalLimits used;
        PyRep* rep = ReadCounting(body, kUnlimited, &used);
        ASSERT_NE(nullptr, rep);
        const size_t taken = mallinfo2().uordblks + mallinfo2().hblkhd - before;
        EXPECT_LE(taken, used.memory) << taken << " taken, " << used.memory << " counted";
        rep->DecRef();
    }
}

TEST(UnmarshalLimits, EachLimitHoldsAtItsEdge)
{
    const Buffer streams[] = {ManyNones(1000), SharedString(100, 50), DictOfNaNKeys(300), ManyWideRows(20, 40),
                              SharedSubStream(30, 5)};
    for (const Buffer& s : streams) {
        UnmarshalLimits used;
        PyRep* rep = ReadCounting(s, kUnlimited, &used);
        ASSERT_NE(nullptr, rep);
        rep->DecRef();
        // Exactly what the stream needs passes; one less of any limit fails.
        const UnmarshalLimits edges[] = {
            used,
            {used.values - 1, used.bytes, used.memory},
            {used.values, used.bytes - 1, used.memory},
            {used.values, used.bytes, used.memory - 1},
        };
        for (size_t i = 0; i < std::size(edges); ++i) {
            if (i == 2 && used.bytes == 0)
                continue;  // nothing to take away
            testing::internal::CaptureStdout();
            rep = ReadCounting(s, edges[i]);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(i == 0, rep != nullptr) << i << " " << used.values << " " << used.bytes << " " << used.memory;
            PyDecRef(rep);
        }
    }
}

// A saved value, a repeated row descriptor and a substream count at every use.
TEST(UnmarshalLimits, SharedValuesCountAtEveryUse)
{
    UnmarshalLimits one, many;
    PyDecRef(ReadCounting(SharedString(100, 1), kUnlimited, &one));
    PyDecRef(ReadCounting(SharedString(100, 1000), kUnlimited, &many));
    EXPECT_EQ(100u * 1000, many.bytes);
    EXPECT_EQ(one.values + 999 * 2, many.values);  // each use is a reference and the string again

    PyDecRef(ReadCounting(ManyWideRows(20, 1), kUnlimited, &one));
    PyDecRef(ReadCounting(ManyWideRows(20, 100), kUnlimited, &many));
    EXPECT_GT(many.values, 99 * 20 + one.values);

    // A substream read from a frame decodes against the frame's budget.
    UnmarshalBudget* budget = new UnmarshalBudget(kUnlimited);
    PyRep* rep = Unmarshal(SharedSubStream(3, 10), *budget);
    ASSERT_NE(nullptr, rep);
    const uint64_t afterRead = budget->values;
    rep->AsList()->GetItem(0)->AsSubStream()->DecodeData();
    EXPECT_EQ(afterRead + 11, budget->values);  // the tuple and its ten ints
    rep->DecRef();
    budget->DecRef();

    budget = new UnmarshalBudget(UnmarshalLimits{afterRead + 5, ~0ull, ~0ull});
    rep = Unmarshal(SharedSubStream(3, 10), *budget);
    ASSERT_NE(nullptr, rep);
    testing::internal::CaptureStdout();
    rep->AsList()->GetItem(1)->AsSubStream()->DecodeData();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(nullptr, rep->AsList()->GetItem(1)->AsSubStream()->GetDecoded());
    rep->DecRef();
    budget->DecRef();
}

TEST(UnmarshalLimits, TokensAreReadUpTo254Bytes)
{
    PyRep* rep = Unmarshal(TokenOf(254));
    ASSERT_NE(nullptr, rep);
    EXPECT_EQ(254u, rep->AsToken()->GetValue().size());
    Buffer out;
    EXPECT_TRUE(Marshal(rep, out));
    rep->DecRef();
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, Unmarshal(TokenOf(255)));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Token of 255 bytes is too long."));
}

TEST(UnmarshalLimits, OneStreamWritesFewWarnings)
{
    StreamBuilder s;
    s.Byte(0x15).Size(20);
    for (int i = 0; i < 20; ++i)
        s.Byte(0x81);  // None with flagUnknown
    testing::internal::CaptureStdout();
    PyRep* rep = Unmarshal(s.Finish());
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_NE(nullptr, rep);
    EXPECT_EQ(20u, rep->AsList()->size());
    rep->DecRef();
    size_t warnings = 0;
    for (size_t at = log.find("flagUnknown"); at != std::string::npos; at = log.find("flagUnknown", at + 1))
        ++warnings;
    EXPECT_EQ(UnmarshalReader::MaxNotices, warnings);
    EXPECT_NE(std::string::npos, log.find("12 more warnings of this stream left out.")) << log;
}

TEST(UnmarshalLimits, FramesInflateToTheFrameLimitAtMost)
{
    const uint64_t frameLimit = QAXTCPConnection::kPacketLimit;
    EXPECT_EQ(frameLimit, kMaxInflatedSize);
    EXPECT_EQ(frameLimit * 2, kFrameUnmarshalLimits.bytes);
    EXPECT_EQ(frameLimit * 4, kFrameUnmarshalLimits.memory);
}

// The writer refuses a tree whose stream would pass its bound, instead of growing a
// buffer to its contract check: one 64 KiB string shared 32,768 times is 2 GiB of text.
TEST(MarshalLimit, WriterRefusesPastItsBound)
{
    PyList* list = new PyList();
    PyString* big = new PyString(std::string(65536, 'x'));
    for (int i = 0; i < 32768; ++i) {
        big->IncRef();
        list->AddItem(big);
    }
    big->DecRef();
    Buffer out;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Marshal(list, out));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("A stream of more than 134217728 bytes"));
    EXPECT_LE(out.size(), MarshalStream::MaxStreamSize);
    list->DecRef();

    // At the edge: a buffer whose stream is exactly the bound (header 5, opcode 1,
    // size 5) is written; one byte more is not.
    for (uint32_t extra : {0u, 1u}) {
        PyBuffer* b = new PyBuffer(MarshalStream::MaxStreamSize - 11 + extra, 0);
        Buffer s;
        testing::internal::CaptureStdout();
        EXPECT_EQ(extra == 0, Marshal(b, s)) << extra;
        testing::internal::GetCapturedStdout();
        b->DecRef();
    }
}

TEST(DumpBudget, ADumpStopsAfterItsLines)
{
    // 2^20 leaves in a few nodes.
    PyRep* tree = SharedDoubling(new PyNone(), 20);
    bool finished = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(PyDumpVisitor::DefaultLineBudget + 1u, DumpLineCount(tree, &finished));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(finished);

    // A tuple of three Nones takes four lines: a budget of four finishes, three cuts.
    PyRep* small = NewTuple("a", "b", "c");
    EXPECT_EQ(4u, DumpLineCount(small, &finished, 4));
    EXPECT_TRUE(finished);
    EXPECT_EQ(4u, DumpLineCount(small, &finished, 3));  // three lines and the cut line
    EXPECT_FALSE(finished);
    small->DecRef();
    tree->DecRef();
}

TEST(WalkBudget, AWalkStopsAfterItsValues)
{
    PyRep* tree = SharedDoubling(new PyNone(), 30);  // 2^31 values below the root
    PyVisitor walk;
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(tree->visit(walk));
    EXPECT_LT(Seconds(start), 10.0);
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Walk stopped"));
    EXPECT_TRUE(walk.WalkStopped());
    tree->DecRef();

    // Three values below the root: a budget of three finishes, two stops.
    PyRep* t = NewTuple("a", "b", "c");
    for (uint64_t budget : {3u, 2u}) {
        PyVisitor v;
        v.SetWalkBudget(budget);
        testing::internal::CaptureStdout();
        EXPECT_EQ(budget == 3, t->visit(v));
        testing::internal::GetCapturedStdout();
    }
    t->DecRef();
}

TEST(PyRepHash, TheUnhashableLineIsWrittenAFewTimesASecond)
{
    // A second of its own, whatever ran before in this process.
    std::this_thread::sleep_for(std::chrono::milliseconds(1001));
    PyList* list = new PyList();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(-1, list->Hash());
    const std::string log = testing::internal::GetCapturedStdout();
    size_t lines = 0;
    for (size_t at = log.find("Unhashable type"); at != std::string::npos; at = log.find("Unhashable type", at + 1))
        ++lines;
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, 40u);  // two seconds' worth at most
    list->DecRef();
    // And a fresh second for what runs next in this process.
    std::this_thread::sleep_for(std::chrono::milliseconds(1001));
}

}  // namespace
