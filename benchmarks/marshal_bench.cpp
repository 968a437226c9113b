// Marshal writer and reader speed on three shapes: a large row set, a nested tree of
// small values, and one large buffer.
#include <benchmark/benchmark.h>

#include <string>

#include "common/database/dbcore.h"
#include "qax-common/marshal/QAXMarshal.h"
#include "qax-common/marshal/QAXUnmarshal.h"
#include "qax-common/python/PyRep.h"
#include "qax-common/python/classes/PyDatabase.h"

namespace {

// 10,000 rows shaped like inventory items.
PyRep* ItemRowSet()
{
    DBRowDescriptor* desc = new DBRowDescriptor();
    desc->AddColumn("itemID", DBTYPE_I4);
    desc->AddColumn("typeID", DBTYPE_I4);
    desc->AddColumn("ownerID", DBTYPE_I4);
    desc->AddColumn("locationID", DBTYPE_I4);
    desc->AddColumn("flag", DBTYPE_UI1);
    desc->AddColumn("contraband", DBTYPE_BOOL);
    desc->AddColumn("singleton", DBTYPE_BOOL);
    desc->AddColumn("quantity", DBTYPE_I4);
    desc->AddColumn("groupID", DBTYPE_I2);
    desc->AddColumn("categoryID", DBTYPE_UI1);
    desc->AddColumn("customInfo", DBTYPE_WSTR);
    CRowSet* rs = new CRowSet(&desc);
    for (int i = 0; i < 10000; ++i) {
        PyPackedRow* row = rs->NewRow();
        row->SetField(0u, new PyInt(140000000 + i));
        row->SetField(1u, new PyInt(34 + i % 50));
        row->SetField(2u, new PyInt(90000001));
        row->SetField(3u, new PyInt(60000004));
        row->SetField(4u, new PyInt(4));
        row->SetField(5u, new PyBool(false));
        row->SetField(6u, new PyBool(i % 7 == 0));
        row->SetField(7u, new PyInt(i * 13));
        row->SetField(8u, new PyInt(18));
        row->SetField(9u, new PyInt(4));
        row->SetField(10u, new PyWString(std::string(i % 3 == 0 ? "" : "stack")));
    }
    return rs;
}

// Small tuples, dicts, ints and strings, nested a few levels deep.
PyRep* NestedTree()
{
    PyList* root = new PyList();
    for (int i = 0; i < 2000; ++i) {
        PyDict* d = new PyDict();
        d->SetItemString("itemID", new PyInt(i));
        d->SetItemString("name", new PyString("item " + std::to_string(i)));
        d->SetItemString("pos", NewTuple(new PyFloat(i * 1.5), new PyFloat(-2.0)));
        d->SetItem(new PyInt(i * 7), NewTuple(new PyString("a"), new PyLong(int64_t(i) << 36)));
        root->AddItem(NewTuple("util.KeyVal", new PyObject("util.Row", d), new PyInt(i % 3 - 1)));
    }
    return root;
}

PyRep* LargeBuffer() { return new PyBuffer(size_t(1) << 20, uint8_t(0x5A)); }

void Write(benchmark::State& state, PyRep* (*make)())
{
    PyRep* rep = make();
    Buffer out;
    for (auto _ : state) {
        out.clear();
        if (!Marshal(rep, out))
            state.SkipWithError("marshal failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * out.size());
    rep->DecRef();
}

void Read(benchmark::State& state, PyRep* (*make)())
{
    PyRep* rep = make();
    Buffer stream;
    Marshal(rep, stream);
    rep->DecRef();
    for (auto _ : state) {
        PyRep* back = Unmarshal(stream);
        if (back == nullptr)
            state.SkipWithError("unmarshal failed");
        else
            back->DecRef();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * stream.size());
}

void BM_WriteRowSet(benchmark::State& s) { Write(s, ItemRowSet); }
void BM_ReadRowSet(benchmark::State& s) { Read(s, ItemRowSet); }
void BM_WriteNestedTree(benchmark::State& s) { Write(s, NestedTree); }
void BM_ReadNestedTree(benchmark::State& s) { Read(s, NestedTree); }
void BM_WriteBuffer1MB(benchmark::State& s) { Write(s, LargeBuffer); }
void BM_ReadBuffer1MB(benchmark::State& s) { Read(s, LargeBuffer); }

}  // namespace

BENCHMARK(BM_WriteRowSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRowSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteNestedTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadNestedTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBuffer1MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadBuffer1MB)->Unit(benchmark::kMicrosecond);
