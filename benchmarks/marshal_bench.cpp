// Marshal writer and reader speed on three shapes: a large row set, a nested tree of
// small values, and one large buffer. When msgpack-cxx is installed, the same shapes
// through msgpack run beside them, so one run gives the ratios:
//
//   marshal_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//
// Row-set cases count rows, nested-tree cases count the tree's tuples (items/s).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/database/dbcore.h"
#include "qax-common/marshal/QAXMarshal.h"
#include "qax-common/marshal/QAXUnmarshal.h"
#include "qax-common/python/PyRep.h"
#include "qax-common/python/classes/PyDatabase.h"

#ifdef QAX_BENCH_MSGPACK
#include <msgpack.hpp>
#endif

namespace {

// This count sizes the row set on both sides and is also the item count handed to the timing
// helpers, so items/s stays rows per second when it changes.
const int kRows = 10000;
// Counts the outer tuples only. The smaller tuples inside each one add bytes and work but are not
// counted as items.
const int kNestedItems = 2000;

// One inventory item, the row shape of both sides.
struct ItemRow {
    int32_t itemID, typeID, ownerID, locationID;
    uint8_t flag;
    bool contraband, singleton;
    int32_t quantity;
    int16_t groupID;
    uint8_t categoryID;
    std::string customInfo;
#ifdef QAX_BENCH_MSGPACK
    // Packs the fields as an array in this order, without names, and ToRows reads them back by
    // position. A new field has to be added here, in MakeItem's initializer and in the columns and
    // SetField calls of ItemRowSet.
    MSGPACK_DEFINE(itemID, typeID, ownerID, locationID, flag, contraband, singleton, quantity, groupID, categoryID,
                   customInfo);
#endif
};

// Everything derives from i, so both libraries get identical rows on every run. For i = 21: itemID
// 140000021, typeID 34 + 21 = 55, singleton true (21 % 7 is 0), quantity 273 and an empty
// customInfo (21 % 3 is 0).
ItemRow MakeItem(int i)
{
    return ItemRow{140000000 + i, 34 + i % 50, 90000001, 60000004, 4, false, i % 7 == 0,
                   i * 13, 18, 4, i % 3 == 0 ? "" : "stack"};
}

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
    for (int i = 0; i < kRows; ++i) {
        const ItemRow r = MakeItem(i);
        PyPackedRow* row = rs->NewRow();
        // The index is the column's place in the AddColumn order above, 0 for itemID up to 10 for
        // customInfo, so moving a column means renumbering here.
        row->SetField(0u, new PyInt(r.itemID));
        row->SetField(1u, new PyInt(r.typeID));
        row->SetField(2u, new PyInt(r.ownerID));
        row->SetField(3u, new PyInt(r.locationID));
        row->SetField(4u, new PyInt(r.flag));
        row->SetField(5u, new PyBool(r.contraband));
        row->SetField(6u, new PyBool(r.singleton));
        row->SetField(7u, new PyInt(r.quantity));
        row->SetField(8u, new PyInt(r.groupID));
        row->SetField(9u, new PyInt(r.categoryID));
        row->SetField(10u, new PyWString(r.customInfo));
    }
    return rs;
}

// Small tuples, dicts, ints and strings, nested a few levels deep.
PyRep* NestedTree()
{
    PyList* root = new PyList();
    for (int i = 0; i < kNestedItems; ++i) {
        PyDict* d = new PyDict();
        d->SetItemString("itemID", new PyInt(i));
        d->SetItemString("name", new PyString("item " + std::to_string(i)));
        d->SetItemString("pos", NewTuple(new PyFloat(i * 1.5), new PyFloat(-2.0)));
        // An integer key among the string keys, so the dict has mixed key types. The cast comes
        // before the shift because a 32-bit int cannot be shifted by 36; from i = 1 (68719476736)
        // on, the value needs more than 32 bits.
        d->SetItem(new PyInt(i * 7), NewTuple(new PyString("a"), new PyLong(int64_t(i) << 36)));
        // The last element cycles through -1, 0 and 1, so negative numbers and zero are covered
        // too.
        root->AddItem(NewTuple("util.KeyVal", new PyObject("util.Row", d), new PyInt(i % 3 - 1)));
    }
    return root;
}

PyRep* LargeBuffer() { return new PyBuffer(size_t(1) << 20, uint8_t(0x5A)); }

// Builds the tree once, outside the timed loop, so that only the marshalling is measured. make
// returns a reference that is released at the end.
void Write(benchmark::State& state, PyRep* (*make)(), int items)
{
    PyRep* rep = make();
    Buffer out;
    for (auto _ : state) {
        // Without this the streams would pile up in one buffer, and the size read after the loop
        // would no longer be that of a single pass.
        out.clear();
        if (!Marshal(rep, out))
            state.SkipWithError("marshal failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * out.size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * items);
    rep->DecRef();
}

// Marshals the tree once and releases it before timing starts. Each timed pass decodes the same
// bytes and also frees the decoded tree, so the result covers building and destroying it.
void Read(benchmark::State& state, PyRep* (*make)(), int items)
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
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * items);
}

// BENCHMARK takes a function of the state alone, so these wrappers bind a shape to its item count.
// The two must match, or items/s is wrong.
void BM_WriteRowSet(benchmark::State& s) { Write(s, ItemRowSet, kRows); }
void BM_ReadRowSet(benchmark::State& s) { Read(s, ItemRowSet, kRows); }
void BM_WriteNestedTree(benchmark::State& s) { Write(s, NestedTree, kNestedItems); }
void BM_ReadNestedTree(benchmark::State& s) { Read(s, NestedTree, kNestedItems); }
void BM_WriteBuffer1MB(benchmark::State& s) { Write(s, LargeBuffer, 1); }
void BM_ReadBuffer1MB(benchmark::State& s) { Read(s, LargeBuffer, 1); }

// A plain copy of as many bytes as the buffer cases carry: the yardstick for how much they cost
// beyond moving the data.
void BM_Memcpy1MB(benchmark::State& state)
{
    const std::vector<uint8_t> from(size_t(1) << 20, 0x5A);
    // Sized, and thereby written to, before the loop, so the first touch of its memory is not
    // timed.
    std::vector<uint8_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the copy as having
        // no effect.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * from.size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

#ifdef QAX_BENCH_MSGPACK
// The msgpack side: an object tree (msgpack::object in a zone) packed, and bytes unpacked
// into an object tree (and for the rows converted to the row structs).
msgpack::object RowSetObject(msgpack::zone& zone)
{
    std::vector<ItemRow> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        rows.push_back(MakeItem(i));
    // Passing the zone copies the strings into it, so the object stays valid after rows is
    // destroyed on return.
    return msgpack::object(rows, zone);
}

// The characters are copied into the zone, which lets callers pass temporaries such as "item " +
// std::to_string(i).
msgpack::object Str(msgpack::zone& zone, const std::string& s) { return msgpack::object(s, zone); }

// Copies the item objects but not what they point to, so nested strings, arrays and maps must live
// in the same zone, or one that lasts as long.
msgpack::object Array(msgpack::zone& zone, std::initializer_list<msgpack::object> items)
{
    msgpack::object o;
    o.type = msgpack::type::ARRAY;
    o.via.array.size = static_cast<uint32_t>(items.size());
    o.via.array.ptr = static_cast<msgpack::object*>(zone.allocate_align(sizeof(msgpack::object) * items.size()));
    uint32_t i = 0;
    for (const msgpack::object& item : items)
        o.via.array.ptr[i++] = item;
    return o;
}

// The nested tree's shape: [("util.KeyVal", ("util.Row", {...}), n), ...].
msgpack::object NestedObject(msgpack::zone& zone)
{
    msgpack::object root;
    root.type = msgpack::type::ARRAY;
    root.via.array.size = kNestedItems;
    root.via.array.ptr = static_cast<msgpack::object*>(zone.allocate_align(sizeof(msgpack::object) * kNestedItems));
    for (int i = 0; i < kNestedItems; ++i) {
        msgpack::object d;
        d.type = msgpack::type::MAP;
        // Must equal the number of entries filled in below, since the packer reads exactly this
        // many from raw zone memory.
        d.via.map.size = 4;
        d.via.map.ptr = static_cast<msgpack::object_kv*>(zone.allocate_align(sizeof(msgpack::object_kv) * 4));
        d.via.map.ptr[0] = {Str(zone, "itemID"), msgpack::object(i)};
        d.via.map.ptr[1] = {Str(zone, "name"), Str(zone, "item " + std::to_string(i))};
        d.via.map.ptr[2] = {Str(zone, "pos"), Array(zone, {msgpack::object(i * 1.5), msgpack::object(-2.0)})};
        d.via.map.ptr[3] = {msgpack::object(i * 7), Array(zone, {Str(zone, "a"), msgpack::object(int64_t(i) << 36)})};
        root.via.array.ptr[i] =
            Array(zone, {Str(zone, "util.KeyVal"), Array(zone, {Str(zone, "util.Row"), d}), msgpack::object(i % 3 - 1)});
    }
    return root;
}

msgpack::object BufferObject(msgpack::zone& zone)
{
    // Copied into the zone as a bin.
    const std::vector<char> bytes(size_t(1) << 20, 0x5A);
    // msgpack writes a vector of char as one bin; a vector of ints would become an array with each
    // element packed separately.
    return msgpack::object(bytes, zone);
}

// The counterpart of Write: the object tree is made once, and the zone that owns its memory lives
// until the loop is over.
void MsgpackPack(benchmark::State& state, msgpack::object (*make)(msgpack::zone&), int items)
{
    msgpack::zone zone;
    const msgpack::object obj = make(zone);
    msgpack::sbuffer out;
    for (auto _ : state) {
        out.clear();
        msgpack::pack(out, obj);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * out.size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * items);
}

// The counterpart of Read. convert runs inside the timed loop, so its cost counts as part of
// reading.
template <typename Convert>
void MsgpackUnpack(benchmark::State& state, msgpack::object (*make)(msgpack::zone&), int items, Convert convert)
{
    msgpack::sbuffer bytes;
    {
        // The inner scope frees the source tree before timing; only the packed bytes are kept.
        msgpack::zone zone;
        msgpack::pack(bytes, make(zone));
    }
    for (auto _ : state) {
        // The handle owns the zone behind the object, so the object is valid only within this
        // pass. Freeing it at the end of the body is timed, as the DecRef is in Read.
        msgpack::object_handle oh = msgpack::unpack(bytes.data(), bytes.size());
        convert(oh.get());
        benchmark::DoNotOptimize(oh.get().type);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * items);
}

void NoConvert(const msgpack::object&) {}
// Fills row structs from the object tree, a fresh vector each pass, so its allocations are timed
// too. convert throws if a field's type does not fit.
void ToRows(const msgpack::object& o)
{
    std::vector<ItemRow> rows;
    o.convert(rows);
    benchmark::DoNotOptimize(rows.data());
}

void BM_MsgpackWriteRowSet(benchmark::State& s) { MsgpackPack(s, RowSetObject, kRows); }
void BM_MsgpackReadRowSet(benchmark::State& s) { MsgpackUnpack(s, RowSetObject, kRows, ToRows); }
void BM_MsgpackWriteNestedTree(benchmark::State& s) { MsgpackPack(s, NestedObject, kNestedItems); }
void BM_MsgpackReadNestedTree(benchmark::State& s) { MsgpackUnpack(s, NestedObject, kNestedItems, NoConvert); }
void BM_MsgpackWriteBuffer1MB(benchmark::State& s) { MsgpackPack(s, BufferObject, 1); }
void BM_MsgpackReadBuffer1MB(benchmark::State& s) { MsgpackUnpack(s, BufferObject, 1, NoConvert); }
#endif

}  // namespace

// Each case of ours beside its msgpack counterpart.
BENCHMARK(BM_WriteRowSet)->Unit(benchmark::kMillisecond);
#ifdef QAX_BENCH_MSGPACK
// Uses the same time unit as the case above it, so the two times can be compared directly.
BENCHMARK(BM_MsgpackWriteRowSet)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_ReadRowSet)->Unit(benchmark::kMillisecond);
#ifdef QAX_BENCH_MSGPACK
BENCHMARK(BM_MsgpackReadRowSet)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_WriteNestedTree)->Unit(benchmark::kMillisecond);
#ifdef QAX_BENCH_MSGPACK
BENCHMARK(BM_MsgpackWriteNestedTree)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_ReadNestedTree)->Unit(benchmark::kMillisecond);
#ifdef QAX_BENCH_MSGPACK
BENCHMARK(BM_MsgpackReadNestedTree)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_WriteBuffer1MB)->Unit(benchmark::kMicrosecond);
#ifdef QAX_BENCH_MSGPACK
BENCHMARK(BM_MsgpackWriteBuffer1MB)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(BM_ReadBuffer1MB)->Unit(benchmark::kMicrosecond);
#ifdef QAX_BENCH_MSGPACK
BENCHMARK(BM_MsgpackReadBuffer1MB)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(BM_Memcpy1MB)->Unit(benchmark::kMicrosecond);
