#ifndef QAX_QAXCOMMON_MARSHAL_QAXUNMARSHAL_H
#define QAX_QAXCOMMON_MARSHAL_QAXUNMARSHAL_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/utils/Buffer.h"
#include "qax-common/marshal/MarshalOpcodes.h"
#include "qax-common/marshal/PackedRowLayout.h"
#include "qax-common/python/PyRep.h"

// What reading one stream may cost, together with every substream decoded from it
// later. A value kept in a save slot and used again, and a row descriptor that the
// next row repeats, count at every use: that is what walking, dumping or writing the
// tree back costs.
struct UnmarshalLimits {
    // Values the tree stands for.
    uint64_t values;
    // Bytes of strings, buffers, tokens and substreams the tree stands for.
    uint64_t bytes;
    // Bytes the nodes take in memory.
    uint64_t memory;
};

// A frame from a client (at most 0xA00000 bytes): 1,048,576 values, 20 MiB of text and
// 40 MiB of memory, so no frame makes the server allocate more than a few times the
// frame limit.
const UnmarshalLimits kFrameUnmarshalLimits = {1u << 20, 2 * 0xA00000u, 4 * 0xA00000u};
// The server's own bytes: cache files and the substreams it made itself.
const UnmarshalLimits kLocalUnmarshalLimits = {1u << 26, 1u << 30, 1u << 30};

// What one stream and the substreams read from it have used of their limits. The
// substreams of the tree hold a reference, so decoding them later counts too.
class UnmarshalBudget : public RefObject
{
public:
    explicit UnmarshalBudget(const UnmarshalLimits& l) : RefObject(1), limits(l), values(0), bytes(0), memory(0) {}

    const UnmarshalLimits limits;
    uint64_t values;
    uint64_t bytes;
    uint64_t memory;
};

// One marshal stream to a new value tree (owned by the caller), or null.
PyRep* Unmarshal(const Buffer& data, const UnmarshalLimits& limits = kFrameUnmarshalLimits);
// Against the budget of the stream the bytes came from.
PyRep* Unmarshal(const Buffer& data, UnmarshalBudget& budget);
// The same for a stream that may be zlib-deflated (first byte 0x78).
PyRep* InflateUnmarshal(const Buffer& data, const UnmarshalLimits& limits = kFrameUnmarshalLimits);

// Reads one stream. Every read is checked against the bytes left, so no input can
// read past the end, allocate for a count the bytes cannot hold or nest without end;
// every value is counted against the budget before it is made.
class UnmarshalReader
{
public:
    // Deepest nesting of elements a stream may have.
    static constexpr uint32_t MaxDepth = 128;
    // Warnings one stream may write (flagUnknown, bad string table indexes); the rest
    // are counted in one line.
    static constexpr uint32_t MaxNotices = 8;

    explicit UnmarshalReader(UnmarshalBudget& budget);
    ~UnmarshalReader();

    PyRep* ReadStream(const Buffer& stream);

protected:
    // What a value read once costs at every further use.
    struct Weight {
        uint64_t values;
        uint64_t bytes;
    };

    PyRep* ReadElement();
    // The same for every element: flags, save slots, the errors.
    PyRep* _ReadElementSlow();
    // Counts count elements against the budget and checks their depth; they are read
    // between a successful _EnterItems and _LeaveItems (a container's items with
    // _ReadItem).
    bool _EnterItems(uint64_t count);
    bool _EnterItemsSlow(uint64_t count);
    void _LeaveItems() { --mDepth; }
    PyRep* _ReadItem()
    {
        if (mPos < mEnd && *mPos < flagSave) {
            const uint8_t opcode = *mPos++;
            return _ReadOpcode(opcode);
        }
        return _ReadItemSlow();
    }
    PyRep* _ReadItemSlow();
    PyRep* _TooDeep();
    // The opcode byte: its operation and its save slot (0: none).
    bool _ReadFlags(uint8_t& opcode, uint32_t& slot);
    // The element of the operation, kept in its save slot if it has one.
    PyRep* _ReadSaved(uint8_t opcode, uint32_t slot);
    // The read operation of the opcode (the low six bits of the opcode byte). The
    // operations are out of line, so the dispatch saves no registers: every case is a
    // jump.
    PyRep* _ReadOpcode(uint8_t opcode);
    bool ReadSize(uint32_t& size)
    {
        if (mPos < mEnd && *mPos != 0xFF) {
            size = *mPos++;
            return true;
        }
        return _ReadLongSize(size);
    }
    bool _ReadLongSize(uint32_t& size);
    // Unpacks into mUnpacked: exactly maxLength bytes, cut or filled up with zeros.
    bool ReadZeroPacked(uint32_t maxLength);

    // A new T over the next len bytes, or null when fewer are left or the budget
    // cannot take them.
    template <typename T>
    __attribute__((noinline)) PyRep* _TakeBytes(uint32_t len);
    // False when the stream has ended; else end tells whether the next byte is an
    // ObjectEx part's end marker.
    bool _PeekMarker(bool& end)
    {
        if (!_Need(1))
            return false;
        end = *mPos == static_cast<uint8_t>(MarshalOpcode::Marker);
        return true;
    }
    // Fills the count slots of a new tuple or list; releases it at the first bad item.
    template <typename Seq>
    PyRep* _ReadItems(Seq* seq, uint32_t count);

    PyRep* _ReadInvalid(uint8_t opcode);
    PyRep* _ReadNone(uint8_t opcode);
    PyRep* _ReadToken(uint8_t opcode);
    PyRep* _ReadBuffer(uint8_t opcode);
    PyRep* _ReadString(uint8_t opcode);
    __attribute__((noinline)) PyRep* _ReadTableString(uint8_t opcode);
    __attribute__((noinline)) PyRep* _ReadShortString(uint8_t opcode);
    __attribute__((noinline)) PyRep* _ReadInt8(uint8_t opcode);
    __attribute__((noinline)) PyRep* _ReadRealZero(uint8_t opcode);
    PyRep* _ReadWString(uint8_t opcode);
    PyRep* _ReadTuple(uint8_t opcode);
    PyRep* _ReadTupleOf(uint32_t count);
    // A T from the stream in a new Node.
    template <typename T, typename Node>
    __attribute__((noinline)) PyRep* _ReadFixed();
    PyRep* _ReadList(uint8_t opcode);
    PyRep* _ReadDict(uint8_t opcode);
    PyRep* _ReadObject(uint8_t opcode);
    PyRep* _ReadObjectEx(uint8_t opcode);
    PyRep* _ReadSubStruct(uint8_t opcode);
    PyRep* _ReadSubStream(uint8_t opcode);
    PyRep* _ReadChecksumedStream(uint8_t opcode);
    PyRep* _ReadBoolean(uint8_t opcode);
    PyRep* _ReadSavedStreamElement(uint8_t opcode);
    PyRep* _ReadPackedRow(uint8_t opcode);
    PyRep* _ReadVarInteger(uint8_t opcode);

    // The row descriptor of a packed row: the previous row's when the header bytes
    // repeat them, else the element read. Null (logged) on failure.
    DBRowDescriptor* _ReadRowHeader();
    const PackedRowLayout& _LayoutOf(DBRowDescriptor* desc);

    // False, with an error line, when fewer than len bytes are left.
    bool _Need(size_t len) { return len <= static_cast<size_t>(mEnd - mPos) || _Short(len); }
    bool _Short(size_t len);
    // False when count items of at least minBytes each cannot fit the bytes left.
    bool _NeedItems(const char* what, uint32_t count, size_t minBytes)
    {
        return static_cast<uint64_t>(count) * minBytes <= static_cast<size_t>(mEnd - mPos) || _TooMany(what, count);
    }
    bool _TooMany(const char* what, uint32_t count);
    template <typename T>
    bool _Read(T& value);
    bool _ReadUtf16(uint32_t units, std::string& utf8);
    bool _TakeSaveSlot(uint32_t& slot);

    // Count against the budget; false, logged once, when it is spent.
    bool _ChargeValues(uint64_t n)
    {
        if (n > mValuesLeft)
            return _Overspent(mValuesLeft, "values", mBudget.limits.values);
        mValuesLeft -= n;
        return true;
    }
    bool _ChargeBytes(uint64_t n)
    {
        if (n > mBytesLeft)
            return _Overspent(mBytesLeft, "bytes of text", mBudget.limits.bytes);
        mBytesLeft -= n;
        return true;
    }
    bool _ChargeMemory(uint64_t n)
    {
        if (n > mMemoryLeft)
            return _Overspent(mMemoryLeft, "bytes of memory", mBudget.limits.memory);
        mMemoryLeft -= n;
        return true;
    }
    // Spends what is left; false.
    bool _Overspent(uint64_t& left, const char* what, uint64_t limit)
    {
        left = 0;
        return _Spent(what, limit);
    }
    bool _Charge(const Weight& w) { return _ChargeValues(w.values) && _ChargeBytes(w.bytes); }

    // Leaves read again in this stream share one node (their values never change):
    // string table entries by index, texts of up to 16 bytes by their bytes, small
    // integers and the booleans. None is not shared: each None is a dict key of its
    // own. A text's place is picked by a hash of its bytes; another text of that place
    // takes it over. Each filled place holds one reference, released when the stream is
    // read. The budget counts every use.
    static constexpr uint32_t kSharedTexts = 64;
    static constexpr uint32_t kMaxSharedText = 16;
    static constexpr int32_t kSharedIntMin = -1;
    static constexpr int32_t kSharedIntMax = 58;
    enum : uint32_t { kLeafTrue = kSharedIntMax - kSharedIntMin + 1, kLeafFalse, kLeaves };
    struct SharedText {
        uint64_t a;
        uint64_t b;
        uint32_t len;
        PyString* node;
    };
    PyString* _SharedText(const char* text, uint32_t len);
    __attribute__((noinline)) PyString* _NewSharedText(SharedText& place, uint64_t bit, const SharedText& key,
                                                       const char* text);
    PyRep* _SharedInt(int32_t value)
    {
        if (value < kSharedIntMin || value > kSharedIntMax)
            return new PyInt(value);
        return _SharedLeaf(static_cast<uint32_t>(value - kSharedIntMin), value);
    }
    PyRep* _SharedLeaf(uint32_t place, int32_t value);
    void _ReleaseShared();
    bool _Spent(const char* what, uint64_t limit);
    // True while a warning may still be written.
    bool _Notice();

    UnmarshalBudget& mBudget;
    // What the stream may still use; counted down while it is read.
    uint64_t mValuesLeft;
    uint64_t mBytesLeft;
    uint64_t mMemoryLeft;
    const uint8_t* mPos;
    const uint8_t* mEnd;
    const uint8_t* mSlotPos;
    uint32_t mSlotsLeft;
    // Slot k is entry k - 1; each filled entry holds one reference.
    std::vector<PyRep*> mSaved;
    std::vector<Weight> mSavedWeight;
    // Saved values used so far; a row header that uses none can be repeated.
    uint64_t mSavedUses;
    uint32_t mDepth;
    uint32_t mNotices;
    bool mSpentLogged;

    // The last row header read on its own: its bytes (inside the stream), what it
    // cost, and its descriptor (one reference held).
    const uint8_t* mRowHeader;
    size_t mRowHeaderLength;
    Weight mRowHeaderWeight;
    DBRowDescriptor* mRowDesc;
    // The layout of mLayoutDesc (one reference held).
    DBRowDescriptor* mLayoutDesc;
    PackedRowLayout mLayout;
    // Packed rows whose element columns are being read.
    uint32_t mRowDepth;
    std::vector<uint8_t> mUnpacked;

    // Filled places: bit i of mTextsUsed for mTexts[i], of mLeavesUsed for mLeaves[i],
    // bit i % 64 of mTableTextsUsed[i / 64] for mTableTexts[i].
    uint64_t mTextsUsed;
    uint64_t mLeavesUsed;
    SharedText mTexts[kSharedTexts];
    PyRep* mLeaves[kLeaves];
    uint64_t mTableTextsUsed[4];
    PyString* mTableTexts[256];
    static_assert(kLeaves <= 64, "one bit a leaf place");
};

#endif
