/*
 * Turns a marshalled byte stream into a tree of reference-counted values, or into null when the
 * bytes are malformed or stand for more than a budget allows. ReadStream checks the header, sets
 * apart the save-slot table at the end and reads one root element; ReadElement and the opcode
 * readers then call each other down the tree. Sizes are checked and charged before memory is
 * taken, and the amounts spent go back to the shared budget at the end. Nested streams stay bytes
 * until DecodeData reads them against that same budget. Short strings, booleans and row layouts
 * are reused between elements.
 */
#include "qax-common/marshal/QAXUnmarshal.h"

#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>

#include <utf8.h>

#include "common/database/dbtype.h"
#include "common/log/LogNew.h"
#include "common/network/Deflate.h"
#include "qax-common/marshal/MarshalOpcodes.h"
#include "qax-common/marshal/MarshalStringTable.h"
#include "qax-common/marshal/PackedRowLayout.h"
#include "qax-common/python/classes/PyDatabase.h"

namespace {
const char* const kSource = "Unmarshal";

// What the allocator adds to every block, and the slot a value takes in its container.
const uint64_t kBlockOverhead = 16;
const uint64_t kSlotBytes = sizeof(PyRep*);

template <typename T>
constexpr uint64_t NodeCost()
{
    // An estimate, not a measurement: with 8-byte pointers a 40-byte node counts 40 + 16 + 8 = 64
    // bytes.
    return sizeof(T) + kBlockOverhead + kSlotBytes;
}

// Heap bytes of a string of len bytes beyond its short-string room.
uint64_t StringHeap(uint64_t len) { return len > 15 ? len + 1 + kBlockOverhead : 0; }

// The block a Buffer of len bytes takes (its capacity rule).
uint64_t BufferHeap(uint64_t len)
{
    if (len == 0)
        return 0;
    // Starts at 256 and doubles: 300 bytes give 512, so 528 with the overhead, while exactly 256
    // stay at 256. n has 64 bits, so doubling past a 32-bit length does not wrap.
    uint64_t n = 0x100;
    while (n < len)
        n <<= 1;
    return n + kBlockOverhead;
}

// The reader lives for this one call. Its destructor gives back the reference it took on the
// budget, while sub-streams in the returned tree keep their own.
PyRep* UnmarshalWith(const Buffer& data, UnmarshalBudget& budget)
{
    UnmarshalReader reader(budget);
    return reader.ReadStream(data);
}
}  // namespace

PyRep* Unmarshal(const Buffer& data, const UnmarshalLimits& limits)
{
    // The budget is on the heap and counted by references because a PySubStream in the result may
    // need it after this call. DecRef below gives up only this function's reference.
    UnmarshalBudget* budget = new UnmarshalBudget(limits);
    PyRep* rep = UnmarshalWith(data, *budget);
    budget->DecRef();
    return rep;
}

// Charges a budget the caller already holds, so a nested stream goes on where the outer one
// stopped: with 900 of 1000 values used, 100 are left here.
PyRep* Unmarshal(const Buffer& data, UnmarshalBudget& budget) { return UnmarshalWith(data, budget); }

// Data not recognised as deflated is read as it is. Data that fails to inflate gives null, the
// same result as a stream that fails to parse.
PyRep* InflateUnmarshal(const Buffer& data, const UnmarshalLimits& limits)
{
    if (!IsDeflated(data))
        return Unmarshal(data, limits);
    Buffer inflated;
    if (!InflateBuffer(data, inflated))
        return nullptr;
    return Unmarshal(inflated, limits);
}

// Takes over the caller's reference to data but adds its own to budget; the destructor releases
// both. With a null budget DecodeData uses fresh local limits.
PySubStream::PySubStream(PyBuffer* data, UnmarshalBudget* budget)
    : PyRep(PyTypeSubStream), mData(data), mDecoded(nullptr), mUndecodable(false), mBudget(budget)
{
    if (mBudget != nullptr)
        mBudget->IncRef();
}

PySubStream::~PySubStream()
{
    PyDecRef(mData);
    PyDecRef(mDecoded);
    if (mBudget != nullptr)
        mBudget->DecRef();
}

// Decodes on first demand and keeps the result in mDecoded. A failure is remembered as well, so
// later calls return at once instead of parsing and logging again.
void PySubStream::DecodeData() const
{
    if (mData == nullptr || mDecoded != nullptr || mUndecodable)
        return;
    // Bytes read from a stream count against that stream's budget; the server's own
    // bytes against a budget of their own.
    if (mBudget != nullptr)
        mDecoded = Unmarshal(mData->content(), *mBudget);
    else
        mDecoded = Unmarshal(mData->content(), kLocalUnmarshalLimits);
    // The same bytes against a budget that only shrinks never decode later.
    mUndecodable = mDecoded == nullptr;
}


UnmarshalReader::UnmarshalReader(UnmarshalBudget& budget)
    : mBudget(budget), mValuesLeft(0), mBytesLeft(0), mMemoryLeft(0), mPos(nullptr), mEnd(nullptr), mSlotPos(nullptr),
      mSlotsLeft(0), mSavedUses(0), mDepth(0),
      mNotices(0), mSpentLogged(false), mRowHeader(nullptr), mRowHeaderLength(0), mRowHeaderWeight{0, 0},
      mRowDesc(nullptr), mLayoutDesc(nullptr), mRowDepth(0), mTextsUsed(0), mLeavesUsed(0),
      mTableTextsUsed{0, 0, 0, 0}
{
    mBudget.IncRef();
}

UnmarshalReader::~UnmarshalReader()
{
    _ReleaseShared();
    for (PyRep* r : mSaved)
        PyDecRef(r);
    PyDecRef(mRowDesc);
    PyDecRef(mLayoutDesc);
    mBudget.DecRef();
}

// Only reports: mPos stays where it is, and the callers pass the failure up until ReadStream
// returns null.
bool UnmarshalReader::_Short(size_t len)
{
    const size_t left = static_cast<size_t>(mEnd - mPos);
    sLog.Error(kSource, "Unexpected end of stream: %lu bytes needed, %lu left.", static_cast<unsigned long>(len),
               static_cast<unsigned long>(left));
    return false;
}

bool UnmarshalReader::_TooMany(const char* what, uint32_t count)
{
    const size_t left = static_cast<size_t>(mEnd - mPos);
    sLog.Error(kSource, "%s: count %u is larger than the %lu bytes left.", what, count,
               static_cast<unsigned long>(left));
    return false;
}

// The message comes once, the refusal each time, so further charges against a spent budget fail
// without filling the log.
bool UnmarshalReader::_Spent(const char* what, uint64_t limit)
{
    if (!mSpentLogged)
        sLog.Error(kSource, "Stream stands for more than %lu %s.", static_cast<unsigned long>(limit), what);
    mSpentLogged = true;
    return false;
}

// Goes on counting past MaxNotices, because ReadStream reports the excess in one closing line.
bool UnmarshalReader::_Notice() { return ++mNotices <= MaxNotices; }

template <typename T>
bool UnmarshalReader::_Read(T& value)
{
    if (!_Need(sizeof(T)))
        return false;
    // Values sit at any offset in the stream, where a direct typed load could be misaligned. The
    // bytes are taken in the machine's own order.
    std::memcpy(&value, mPos, sizeof(T));
    mPos += sizeof(T);
    return true;
}

// Reads len raw bytes into a new T or a shared string. The order matters: first the bytes must be
// present, then the budget must allow them, then memory is taken, so a false length allocates
// nothing. The node's own cost was charged by _EnterItems; here only what it holds is added.
template <typename T>
PyRep* UnmarshalReader::_TakeBytes(uint32_t len)
{
    if (!_Need(len) || !_ChargeBytes(len))
        return nullptr;
    const uint64_t heap = std::is_same<T, PyBuffer>::value ? sizeof(Buffer) + kBlockOverhead + BufferHeap(len)
                                                           : StringHeap(len);
    if (!_ChargeMemory(heap))
        return nullptr;
    const uint8_t* bytes = mPos;
    mPos += len;
    if constexpr (std::is_same<T, PyString>::value) {
        if (len <= kMaxSharedText)
            return _SharedText(reinterpret_cast<const char*>(bytes), len);
    }
    return new T(bytes, bytes + len);
}

// Looks for an equal string in a small cache with one place per hash value and returns it with a
// reference for the caller. Other text in that place is pushed out, so the cache never grows. One
// node can sit at many points of a tree, so changing it in place would change them all.
PyString* UnmarshalReader::_SharedText(const char* text, uint32_t len)
{
    static_assert((kSharedTexts & (kSharedTexts - 1)) == 0 && kSharedTexts <= 64, "places a power of two, one bit each");
    static_assert(kMaxSharedText <= 16, "the two words hold every byte");
    // Up to 16 bytes are exactly their length and two words: the first and last eight
    // bytes, the first and last four, or the first, middle and last byte.
    uint64_t a = 0;
    uint64_t b = 0;
    if (len >= 8) {
        // Below 16 bytes the two words overlap, which does no harm: with 10 bytes they cover 0 to
        // 7 and 2 to 9.
        std::memcpy(&a, text, 8);
        std::memcpy(&b, text + len - 8, 8);
    } else if (len >= 4) {
        uint32_t x;
        uint32_t y;
        std::memcpy(&x, text, 4);
        std::memcpy(&y, text + len - 4, 4);
        a = x;
        b = y;
    } else if (len > 0) {
        // Length 1 reads its one byte three times; length 2 has text[1] as both middle and last,
        // so "ab" gives 0x626261.
        a = static_cast<uint8_t>(text[0]) | static_cast<uint32_t>(static_cast<uint8_t>(text[len / 2])) << 8 |
            static_cast<uint32_t>(static_cast<uint8_t>(text[len - 1])) << 16;
    }
    const uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ULL) ^ len) * 0xC2B2AE3D27D4EB4FULL;
    // Multiplication carries input bits upwards, so the place is taken from the upper half of the
    // product, where more of the key has had an effect.
    const uint32_t at = static_cast<uint32_t>(h >> 32) & (kSharedTexts - 1);
    const uint64_t bit = uint64_t(1) << at;
    SharedText& place = mTexts[at];
    // The whole key is compared, so two texts with the same hash are not mixed up. The bit is
    // tested first because a place with a clear bit may still hold the pointer of a released node.
    if ((mTextsUsed & bit) != 0 && place.a == a && place.b == b && place.len == len) {
        place.node->IncRef();
        return place.node;
    }
    return _NewSharedText(place, bit, SharedText{a, b, len, nullptr}, text);
}

PyString* UnmarshalReader::_NewSharedText(SharedText& place, uint64_t bit, const SharedText& key, const char* text)
{
    // Only the cache's reference goes; elements already read hold their own.
    if ((mTextsUsed & bit) != 0)
        place.node->DecRef();
    PyString* r = new PyString(text, key.len);
    // Two references are needed: the one from new goes to the caller, this one belongs to the
    // place.
    r->IncRef();
    place = key;
    // key carries a null node, so this has to follow the copy.
    place.node = r;
    mTextsUsed |= bit;
    return r;
}

// Makes a leaf at its first use and keeps one reference in its place; the caller gets another. For
// the two booleans value is ignored. For the rest a place must always come with the same value,
// since a filled place is returned without comparing.
PyRep* UnmarshalReader::_SharedLeaf(uint32_t place, int32_t value)
{
    const uint64_t bit = uint64_t(1) << place;
    if ((mLeavesUsed & bit) == 0) {
        PyRep* r;
        if (place == kLeafTrue || place == kLeafFalse)
            r = new PyBool(place == kLeafTrue);
        else
            r = new PyInt(value);
        mLeaves[place] = r;
        mLeavesUsed |= bit;
    }
    mLeaves[place]->IncRef();
    return mLeaves[place];
}

namespace {
// Releases node(i) for every bit i of used, and clears used.
template <typename Node>
void ReleasePlaces(uint64_t& used, Node node)
{
    // left & (left - 1) drops the lowest set bit: 0b1010 visits places 1 and 3 and stops, so empty
    // places cost nothing.
    for (uint64_t left = used; left != 0; left &= left - 1)
        node(static_cast<uint32_t>(__builtin_ctzll(left)))->DecRef();
    used = 0;
}
}  // namespace

void UnmarshalReader::_ReleaseShared()
{
    ReleasePlaces(mTextsUsed, [this](uint32_t i) { return mTexts[i].node; });
    ReleasePlaces(mLeavesUsed, [this](uint32_t i) { return mLeaves[i]; });
    for (uint32_t w = 0; w < 4; ++w)
        ReleasePlaces(mTableTextsUsed[w], [this, w](uint32_t i) { return mTableTexts[w * 64 + i]; });
}

// Sizes below 255 take one byte; 0xFF announces a 32-bit size. On a little-endian machine FF 2C 01
// 00 00 is 300.
bool UnmarshalReader::_ReadLongSize(uint32_t& size)
{
    uint8_t b;
    if (!_Read(b))
        return false;
    if (b != 0xFF) {
        size = b;
        return true;
    }
    return _Read(size);
}

// Reads one whole stream and can be called again on the same reader. Failures leave root null but
// share the one exit below, so the budget is updated and the save slots are released in each case.
PyRep* UnmarshalReader::ReadStream(const Buffer& stream)
{
    for (PyRep* r : mSaved)
        PyDecRef(r);
    mSaved.clear();
    mSavedWeight.clear();
    mSavedUses = 0;
    mDepth = 0;
    mNotices = 0;

    // What is left of the budget, counted down while reading and given back after.
    auto left = [](uint64_t limit, uint64_t used) { return used < limit ? limit - used : 0; };
    // A budget that is already overspent leaves 0 here instead of wrapping round to a huge number.
    mValuesLeft = left(mBudget.limits.values, mBudget.values);
    mBytesLeft = left(mBudget.limits.bytes, mBudget.bytes);
    mMemoryLeft = left(mBudget.limits.memory, mBudget.memory);
    const UnmarshalLimits start = {mValuesLeft, mBytesLeft, mMemoryLeft};

    // The tree's nodes come from an arena of this stream.
    NodeArena arena(static_cast<size_t>(stream.size()) * 8);
    mPos = stream.data();
    mEnd = mPos + stream.size();
    PyRep* root = nullptr;
    uint8_t header;
    uint32_t saveCount;
    if (!_Read(header)) {
        // nothing to read
    } else if (header != MarshalHeaderByte) {
        sLog.Error(kSource, "Invalid stream received (header byte 0x%X).", header);
    } else if (_Read(saveCount)) {
        const size_t left = static_cast<size_t>(mEnd - mPos);
        // Dividing what is left avoids an overflow of saveCount * 4, and the test has to pass
        // before mEnd is moved back by that amount.
        if (saveCount > left / 4) {
            sLog.Error(kSource, "Invalid save count %u for a stream of %u bytes.", saveCount, stream.size());
        } else if (_ChargeMemory(static_cast<uint64_t>(saveCount) * (sizeof(PyRep*) + sizeof(Weight)))) {
            // The slot table is the last 4N bytes; the root element ends before it.
            mEnd -= static_cast<size_t>(saveCount) * 4;
            // With 30 bytes left and two slots, the elements get 22 bytes and the table the last
            // 8. Since mEnd has moved, the length checks of the elements stop before the table.
            mSlotPos = mEnd;
            mSlotsLeft = saveCount;
            mSaved.assign(saveCount, nullptr);
            mSavedWeight.assign(saveCount, Weight{0, 0});
            root = ReadElement();
        }
    }
    if (mNotices > MaxNotices)
        sLog.Warning(kSource, "%u more warnings of this stream left out.", mNotices - MaxNotices);
    // The amounts used are added after a failure too, so a later stream on the same budget finds
    // less left.
    mBudget.values += start.values - mValuesLeft;
    mBudget.bytes += start.bytes - mBytesLeft;
    mBudget.memory += start.memory - mMemoryLeft;

    for (PyRep* r : mSaved)
        PyDecRef(r);
    mSaved.clear();
    _ReleaseShared();
    mPos = mEnd = mSlotPos = nullptr;
    mSlotsLeft = 0;
    // mRowHeader points into this stream's bytes and must not outlive them. mLayoutDesc can stay,
    // because it is a counted reference and not a stream position.
    mRowHeader = nullptr;
    mRowHeaderLength = 0;
    PyDecRef(mRowDesc);
    mRowDesc = nullptr;
    return root;
}

// Slot numbers come from the table at the end, one per save flag, in the order the flags are met.
// Number 0 passes here and makes _ReadSaved keep nothing; the others must name an entry of mSaved.
bool UnmarshalReader::_TakeSaveSlot(uint32_t& slot)
{
    if (mSlotsLeft == 0) {
        sLog.Error(kSource, "Save flag with no save slot left.");
        return false;
    }
    std::memcpy(&slot, mSlotPos, sizeof(slot));
    mSlotPos += sizeof(slot);
    --mSlotsLeft;
    if (slot > mSaved.size()) {
        sLog.Error(kSource, "Save slot %u is out of range (1..%lu).", slot, static_cast<unsigned long>(mSaved.size()));
        return false;
    }
    return true;
}

// Pays for count elements and goes one level deeper; a true result must be matched by _LeaveItems,
// a false one must not. All limits are tested before anything changes, and the slow path finds and
// reports the cause. Counts come from 32-bit sizes, so the product fits in 64 bits.
inline bool UnmarshalReader::_EnterItems(uint64_t count)
{
    const uint64_t memory = count * NodeCost<PyString>();
    if (mDepth < MaxDepth && count <= mValuesLeft && memory <= mMemoryLeft) {
        mValuesLeft -= count;
        mMemoryLeft -= memory;
        ++mDepth;
        return true;
    }
    return _EnterItemsSlow(count);
}

bool UnmarshalReader::_EnterItemsSlow(uint64_t count)
{
    // An empty container is allowed at the deepest level, as it has no items that would go deeper.
    if (count != 0 && mDepth >= MaxDepth) {
        _TooDeep();
        return false;
    }
    if (!_ChargeValues(count) || !_ChargeMemory(count * NodeCost<PyString>()))
        return false;
    ++mDepth;
    return true;
}

// Reads an element that no container has paid for, so it charges one value itself. Items of
// tuples, lists and dicts are charged as a group by _EnterItems and go through _ReadItem instead.
inline PyRep* UnmarshalReader::ReadElement()
{
    // Most elements: no flags.
    if (mPos < mEnd && *mPos < flagSave) {
        if (!_EnterItems(1))
            return nullptr;
        const uint8_t opcode = *mPos++;
        PyRep* rep = _ReadOpcode(opcode);
        _LeaveItems();
        return rep;
    }
    return _ReadElementSlow();
}

PyRep* UnmarshalReader::_ReadElementSlow()
{
    uint8_t opcode;
    uint32_t slot;
    if (!_ReadFlags(opcode, slot) || !_EnterItems(1))
        return nullptr;
    PyRep* rep = _ReadSaved(opcode, slot);
    _LeaveItems();
    return rep;
}

// No _EnterItems here: the container charged its items and raised the level before its loop, and
// charging again would count each item twice.
PyRep* UnmarshalReader::_ReadItemSlow()
{
    uint8_t opcode;
    uint32_t slot;
    if (!_ReadFlags(opcode, slot))
        return nullptr;
    return _ReadSaved(opcode, slot);
}

PyRep* UnmarshalReader::_TooDeep()
{
    sLog.Error(kSource, "Elements nested deeper than %u levels.", MaxDepth);
    return nullptr;
}

// The slot is taken before the element's body is read, so a container gets its table entry ahead
// of the items inside it. Taking it later would pair flags with the wrong slots.
bool UnmarshalReader::_ReadFlags(uint8_t& opcode, uint32_t& slot)
{
    if (!_Need(1))
        return false;
    const uint8_t byte = *mPos++;
    slot = 0;
    if ((byte & (flagUnknown | flagSave)) != 0) {
        if ((byte & flagUnknown) != 0 && _Notice())
            sLog.Warning(kSource, "Encountered flagUnknown in header 0x%X.", byte);
        if ((byte & flagSave) != 0 && !_TakeSaveSlot(slot))
            return false;
    }
    opcode = byte & MarshalOpcodeMask;
    return true;
}

// Slot n is kept in mSaved[n - 1]. A value is stored only once it is complete, so an element that
// refers to its own slot cannot find itself and no cycle arises. If a slot is saved twice, the
// later value replaces the earlier.
PyRep* UnmarshalReader::_ReadSaved(uint8_t opcode, uint32_t slot)
{
    if (slot == 0)
        return _ReadOpcode(opcode);
    // The element itself was counted before.
    const Weight before{mValuesLeft, mBytesLeft};
    PyRep* rep = _ReadOpcode(opcode);
    if (rep != nullptr) {
        PyDecRef(mSaved[slot - 1]);
        rep->IncRef();
        mSaved[slot - 1] = rep;
        // The weight is what the contents cost plus 1 for the element: a list of three plain ints
        // lowers mValuesLeft by 3 and weighs 4 values.
        mSavedWeight[slot - 1] = Weight{before.values - mValuesLeft + 1, before.bytes - mBytesLeft};
    }
    return rep;
}

// Expects the opcode without its flag bits. The result carries a reference for the caller; null
// means an error that ends the whole read.
inline PyRep* UnmarshalReader::_ReadOpcode(uint8_t opcode)
{
    switch (static_cast<MarshalOpcode>(opcode)) {
    case MarshalOpcode::NoneValue: return _ReadNone(opcode);
    case MarshalOpcode::Token: return _ReadToken(opcode);
    // The common kinds each in one step, without a second dispatch.
    case MarshalOpcode::Int64: return _ReadFixed<int64_t, PyLong>();
    case MarshalOpcode::Int32: return _ReadFixed<int32_t, PyInt>();
    case MarshalOpcode::Int16: return _ReadFixed<int16_t, PyInt>();
    case MarshalOpcode::Int8: return _ReadInt8(opcode);
    case MarshalOpcode::IntMinusOne: return _SharedInt(-1);
    case MarshalOpcode::IntZero: return _SharedInt(0);
    case MarshalOpcode::IntOne: return _SharedInt(1);
    case MarshalOpcode::Real: return _ReadFixed<double, PyFloat>();
    case MarshalOpcode::RealZero: return _ReadRealZero(opcode);
    case MarshalOpcode::BufferBytes: return _ReadBuffer(opcode);
    case MarshalOpcode::EmptyString: return _SharedText("", 0);
    case MarshalOpcode::CharString: return _TakeBytes<PyString>(1);
    case MarshalOpcode::ShortString: return _ReadShortString(opcode);
    case MarshalOpcode::String: return _ReadString(opcode);
    case MarshalOpcode::TableString: return _ReadTableString(opcode);
    case MarshalOpcode::Ucs2String:
    case MarshalOpcode::EmptyWString:
    case MarshalOpcode::Ucs2Char:
    case MarshalOpcode::Utf8WString: return _ReadWString(opcode);
    case MarshalOpcode::Tuple: return _ReadTuple(opcode);
    case MarshalOpcode::EmptyTuple: return _ReadTupleOf(0);
    case MarshalOpcode::OneTuple: return _ReadTupleOf(1);
    case MarshalOpcode::TwoTuple: return _ReadTupleOf(2);
    case MarshalOpcode::List:
    case MarshalOpcode::EmptyList:
    case MarshalOpcode::OneList: return _ReadList(opcode);
    case MarshalOpcode::Dict: return _ReadDict(opcode);
    case MarshalOpcode::Object: return _ReadObject(opcode);
    case MarshalOpcode::SubStruct: return _ReadSubStruct(opcode);
    case MarshalOpcode::SavedStreamElement: return _ReadSavedStreamElement(opcode);
    case MarshalOpcode::ChecksumedStream: return _ReadChecksumedStream(opcode);
    case MarshalOpcode::True:
    case MarshalOpcode::False: return _ReadBoolean(opcode);
    case MarshalOpcode::ObjectEx1:
    case MarshalOpcode::ObjectEx2: return _ReadObjectEx(opcode);
    case MarshalOpcode::PackedRow: return _ReadPackedRow(opcode);
    case MarshalOpcode::SubStream: return _ReadSubStream(opcode);
    case MarshalOpcode::VarInteger: return _ReadVarInteger(opcode);
    default: return _ReadInvalid(opcode);  // 0x00, 0x0C, 0x18, 0x1A, 0x1D, 0x1E, 0x21, 0x2D, 0x30-0x3F
    }
}

PyRep* UnmarshalReader::_ReadInvalid(uint8_t)
{
    sLog.Error(kSource, "Invalid opcode encountered.");
    return nullptr;
}

inline PyRep* UnmarshalReader::_ReadNone(uint8_t) { return new PyNone(); }

PyRep* UnmarshalReader::_ReadToken(uint8_t)
{
    uint8_t len;
    if (!_Read(len))
        return nullptr;
    // The writer refuses tokens this long, so one read could not be sent back.
    if (len >= 0xFF) {
        sLog.Error(kSource, "Token of %u bytes is too long.", len);
        return nullptr;
    }
    return _TakeBytes<PyToken>(len);
}

// Reads a T of fixed size and wraps it in a Node, keeping the sign: an int16_t of -2 becomes a
// PyInt of -2.
template <typename T, typename Node>
PyRep* UnmarshalReader::_ReadFixed()
{
    T v;
    return _Read(v) ? new Node(v) : nullptr;
}

PyRep* UnmarshalReader::_ReadBuffer(uint8_t)
{
    uint32_t len;
    if (!ReadSize(len))
        return nullptr;
    return _TakeBytes<PyBuffer>(len);
}

PyRep* UnmarshalReader::_ReadString(uint8_t)
{
    uint32_t len;
    if (!ReadSize(len))
        return nullptr;
    return _TakeBytes<PyString>(len);
}

// The length byte is consumed while the argument is evaluated, so _TakeBytes starts at the first
// text byte.
PyRep* UnmarshalReader::_ReadShortString(uint8_t) { return _Need(1) ? _TakeBytes<PyString>(*mPos++) : nullptr; }

// The cast gives the sign: byte 0xFE is read as -2, not 254.
PyRep* UnmarshalReader::_ReadInt8(uint8_t) { return _Need(1) ? _SharedInt(static_cast<int8_t>(*mPos++)) : nullptr; }

PyRep* UnmarshalReader::_ReadRealZero(uint8_t) { return new PyFloat(0.0); }

// A string of the fixed table is built at its first use and then shared. An index the table does
// not know gives a placeholder text and the read goes on; the placeholder is not kept, so each use
// counts as a notice again.
PyRep* UnmarshalReader::_ReadTableString(uint8_t)
{
    uint8_t index;
    if (!_Read(index))
        return nullptr;
    // The 256 possible indexes are spread over four words: index 130 uses word 2, bit 2.
    uint64_t& used = mTableTextsUsed[index / 64];
    const uint64_t bit = uint64_t(1) << (index % 64);
    if ((used & bit) != 0) {
        mTableTexts[index]->IncRef();
        return mTableTexts[index];
    }
    size_t len = 0;
    const char* str = sMarshalStringTable.GetString(index, len);
    if (str != nullptr) {
        PyString* r = new PyString(str, len);
        r->SetTableIndexCache(index);
        r->IncRef();
        mTableTexts[index] = r;
        used |= bit;
        return r;
    }
    if (_Notice())
        sLog.Error(kSource, "String Table Item %u is out of range!", index);
    char text[64];
    std::snprintf(text, sizeof(text), "Invalid String Table Item %u", index);
    return new PyString(text);
}

// Three bytes a unit is the upper bound even for a surrogate pair, whose two units need four
// bytes. Memory adds two bytes a unit for the temporary copy, so 100 units charge 300 bytes of
// text and 500 bytes plus two overheads of memory.
bool UnmarshalReader::_ReadUtf16(uint32_t units, std::string& utf8)
{
    // Up to three UTF-8 bytes a unit, and the units on their way.
    if (!_NeedItems("Ucs2String", units, 2) || !_ChargeBytes(3ull * units) ||
        !_ChargeMemory(5ull * units + 2 * kBlockOverhead))
        return false;
    // The copy gives aligned 16-bit units, which the stream does not promise. The test below
    // avoids memcpy with the null pointer an empty vector may return.
    std::vector<uint16_t> text(units);
    if (units > 0)
        std::memcpy(text.data(), mPos, static_cast<size_t>(units) * 2);
    mPos += static_cast<size_t>(units) * 2;
    try {
        utf8.reserve(units);
        utf8::utf16to8(text.begin(), text.end(), std::back_inserter(utf8));
    } catch (const utf8::exception&) {
        // An unpaired surrogate, for example, ends here and fails the stream; it is not replaced.
        sLog.Error(kSource, "WString: invalid UTF-16 text.");
        return false;
    }
    return true;
}

PyRep* UnmarshalReader::_ReadWString(uint8_t opcode)
{
    uint32_t len = 0;
    std::string utf8;
    switch (static_cast<MarshalOpcode>(opcode)) {
    case MarshalOpcode::EmptyWString: return new PyWString(std::string());
    case MarshalOpcode::Ucs2Char:
        if (!_ReadUtf16(1, utf8))
            return nullptr;
        return new PyWString(std::move(utf8));
    case MarshalOpcode::Ucs2String:
        if (!ReadSize(len) || !_ReadUtf16(len, utf8))
            return nullptr;
        return new PyWString(std::move(utf8));
    default: {
        if (!ReadSize(len))
            return nullptr;
        // These bytes are taken over without conversion. len counts bytes here, but 16-bit units
        // for Ucs2String.
        return _TakeBytes<PyWString>(len);
    }
    }
}

// Owns seq from the call on: it is returned filled or released, so callers need no clean-up. When
// _EnterItems fails the level was not raised, which is why that path skips _LeaveItems.
template <typename Seq>
PyRep* UnmarshalReader::_ReadItems(Seq* seq, uint32_t count)
{
    if (!_EnterItems(count)) {
        seq->DecRef();
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) {
        PyRep* item = _ReadItem();
        if (item == nullptr) {
            _LeaveItems();
            seq->DecRef();
            return nullptr;
        }
        seq->SetItem(i, item);
    }
    _LeaveItems();
    return seq;
}

PyRep* UnmarshalReader::_ReadTuple(uint8_t)
{
    uint32_t count;
    // Each item needs at least one byte, so a count of a million in a ten-byte stream fails before
    // a tuple of that size is allocated.
    if (!ReadSize(count) || !_NeedItems("Tuple", count, 1))
        return nullptr;
    return _ReadTupleOf(count);
}

PyRep* UnmarshalReader::_ReadTupleOf(uint32_t count)
{
    if (!_ChargeMemory(static_cast<uint64_t>(count) * kSlotBytes + kBlockOverhead))
        return nullptr;
    return _ReadItems(new PyTuple(count), count);
}

PyRep* UnmarshalReader::_ReadList(uint8_t opcode)
{
    uint32_t count;
    switch (static_cast<MarshalOpcode>(opcode)) {
    case MarshalOpcode::EmptyList: count = 0; break;
    case MarshalOpcode::OneList: count = 1; break;
    default:
        if (!ReadSize(count) || !_NeedItems("List", count, 1))
            return nullptr;
        break;
    }
    if (!_ChargeMemory(static_cast<uint64_t>(count) * kSlotBytes + kBlockOverhead))
        return nullptr;
    return _ReadItems(new PyList(count), count);
}

// One set of checks covers both halves of the entries: 10 entries need at least 20 bytes, charge
// 480 bytes for the table besides the fixed part, and count as 20 values.
PyRep* UnmarshalReader::_ReadDict(uint8_t)
{
    uint32_t count;
    // An entry, its key's hash and its index places.
    if (!ReadSize(count) || !_NeedItems("Dict", count, 2) ||
        !_ChargeMemory(NodeCost<PyDict>() + static_cast<uint64_t>(count) * 48 + 3 * kBlockOverhead) ||
        !_EnterItems(2ull * count))
        return nullptr;
    PyDict* dict = new PyDict();
    dict->reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // The value comes before its key, the reverse of the dict part in _ReadObjectEx.
        PyRep* value = _ReadItem();
        PyRep* key = value != nullptr ? _ReadItem() : nullptr;
        if (key == nullptr) {
            PyDecRef(value);
            dict->DecRef();
            // Leaving the loop instead of returning still passes _LeaveItems, which has to undo
            // the level raised above.
            dict = nullptr;
            break;
        }
        dict->SetItem(key, value);
    }
    _LeaveItems();
    return dict;
}

// The type is checked before the arguments are read. On success the new object takes over both
// references; on failure whatever was read is released here.
PyRep* UnmarshalReader::_ReadObject(uint8_t)
{
    PyRep* type = ReadElement();
    if (type == nullptr)
        return nullptr;
    if (!type->IsString()) {
        sLog.Error(kSource, "Object: Expected 'String' as type, got '%s'.", type->TypeName());
        type->DecRef();
        return nullptr;
    }
    PyRep* args = ReadElement();
    if (args == nullptr) {
        type->DecRef();
        return nullptr;
    }
    return new PyObject(type->AsString(), args);
}

// Header, list part and dict part follow each other without counts. Nothing can be charged as a
// group, so memory for each item's place is charged as the item arrives.
PyRep* UnmarshalReader::_ReadObjectEx(uint8_t opcode)
{
    // The object, its list and dict parts, and a row descriptor made of it.
    if (!_ChargeMemory(NodeCost<PyObjectEx>() + NodeCost<PyList>() + NodeCost<PyDict>() + NodeCost<DBRowDescriptor>()))
        return nullptr;
    PyRep* header = ReadElement();
    if (header == nullptr)
        return nullptr;
    PyObjectEx* obj = new PyObjectEx(static_cast<MarshalOpcode>(opcode) == MarshalOpcode::ObjectEx2, header);
    // A type-1 object laid out as a row descriptor becomes one, so packed rows can use it.
    if (DBRowDescriptor::HasDescriptorShape(*obj)) {
        // The plain object is replaced before its list and dict parts are read, so these go
        // straight into the descriptor.
        PyObjectEx* desc = new DBRowDescriptor(*obj);
        obj->DecRef();
        obj = desc;
    }

    // The list part, then the dict part, each ended by a marker.
    bool end = false;
    // end turns true only at the marker. If the bytes run out or an element fails, it is still
    // false, so the one test after the loop covers both.
    while (_PeekMarker(end) && !end) {
        PyRep* item = _ChargeMemory(kSlotBytes) ? ReadElement() : nullptr;
        if (item == nullptr)
            break;
        obj->list().AddItem(item);
    }
    if (!end) {
        obj->DecRef();
        return nullptr;
    }
    // _PeekMarker only looks at the marker. Without this step the dict loop would take it for its
    // own end.
    ++mPos;
    end = false;
    while (_PeekMarker(end) && !end) {
        PyRep* key = _ChargeMemory(48) ? ReadElement() : nullptr;
        PyRep* value = key != nullptr ? ReadElement() : nullptr;
        if (value == nullptr) {
            PyDecRef(key);
            break;
        }
        obj->dict().SetItem(key, value);
    }
    if (!end) {
        obj->DecRef();
        return nullptr;
    }
    ++mPos;
    return obj;
}

PyRep* UnmarshalReader::_ReadSubStruct(uint8_t)
{
    PyRep* sub = ReadElement();
    return sub != nullptr ? new PySubStruct(sub) : nullptr;
}

// Only takes the bytes; DecodeData parses them when asked. The node gets this reader's budget, so
// nesting streams does not win fresh limits, and it takes over the reference to data.
PyRep* UnmarshalReader::_ReadSubStream(uint8_t)
{
    uint32_t len;
    if (!ReadSize(len))
        return nullptr;
    PyRep* data = _TakeBytes<PyBuffer>(len);
    return data != nullptr ? new PySubStream(data->AsBuffer(), &mBudget) : nullptr;
}

PyRep* UnmarshalReader::_ReadChecksumedStream(uint8_t)
{
    uint32_t checksum;
    if (!_Read(checksum))
        return nullptr;
    PyRep* stream = ReadElement();
    return stream != nullptr ? new PyChecksumedStream(stream, checksum) : nullptr;
}

inline PyRep* UnmarshalReader::_ReadBoolean(uint8_t opcode)
{
    return _SharedLeaf(static_cast<MarshalOpcode>(opcode) == MarshalOpcode::True ? kLeafTrue : kLeafFalse, 0);
}

// Returns the saved node itself with one more reference, not a copy. Slot 0 and entries not filled
// yet are refused. Ten uses of a value that weighs 4 charge 40 values, though it is in memory
// once.
PyRep* UnmarshalReader::_ReadSavedStreamElement(uint8_t)
{
    uint32_t slot;
    if (!ReadSize(slot))
        return nullptr;
    if (slot > mSaved.size()) {
        sLog.Error(kSource, "Save slot %u is out of range (1..%lu).", slot, static_cast<unsigned long>(mSaved.size()));
        return nullptr;
    }
    PyRep* saved = slot != 0 ? mSaved[slot - 1] : nullptr;
    if (saved == nullptr) {
        sLog.Error(kSource, "SavedStreamElement: Got invalid stored object.");
        return nullptr;
    }
    // Each use stands for the whole value again.
    if (!_Charge(mSavedWeight[slot - 1]))
        return nullptr;
    // _ReadRowHeader compares this count to see whether a header depended on a saved value.
    ++mSavedUses;
    saved->IncRef();
    return saved;
}

namespace {
// One fixed-size field from its column's storage form; 16- and 8-bit values are
// sign-extended whatever the column's sign.
PyRep* ReadFixedField(const uint8_t* p, const PackedRowLayout::Column& col)
{
    // The float types go first because their widths match integer ones: an 8-byte real would
    // otherwise be read as int64_t.
    switch (col.type) {
    case DBTYPE_R8: {
        double d;
        std::memcpy(&d, p, sizeof(d));
        return new PyFloat(d);
    }
    case DBTYPE_R4: {
        float f;
        std::memcpy(&f, p, sizeof(f));
        return new PyFloat(f);
    }
    default:
        break;
    }
    switch (col.bytes) {
    case 8: {
        int64_t v;
        std::memcpy(&v, p, sizeof(v));
        return new PyLong(v);
    }
    case 4: {
        int32_t v;
        std::memcpy(&v, p, sizeof(v));
        return new PyInt(v);
    }
    case 2: {
        int16_t v;
        std::memcpy(&v, p, sizeof(v));
        return new PyInt(v);
    }
    default:
        // A stored byte of 200 comes out as -56.
        return new PyInt(static_cast<int8_t>(*p));
    }
}
}  // namespace

DBRowDescriptor* UnmarshalReader::_ReadRowHeader()
{
    // Rows of one set repeat their descriptor byte for byte: the same bytes, read in
    // the same state (no save slot taken, no saved value used), are the same value.
    if (mRowDesc != nullptr && mRowHeaderLength <= static_cast<size_t>(mEnd - mPos) &&
        std::memcmp(mPos, mRowHeader, mRowHeaderLength) == 0) {
        // A repeated header is charged as if it had been read in full, so skipping the work does
        // not stretch the budget.
        if (!_Charge(mRowHeaderWeight))
            return nullptr;
        mPos += mRowHeaderLength;
        mRowDesc->IncRef();
        return mRowDesc;
    }

    const uint8_t* start = mPos;
    // These two counts tell whether the header may be cached. Skipping one that takes save slots
    // would leave the slot table out of step, and a slot it refers to may hold another value
    // later.
    const uint32_t slotsLeft = mSlotsLeft;
    const uint64_t savedUses = mSavedUses;
    const Weight before{mValuesLeft, mBytesLeft};
    PyRep* header = ReadElement();
    if (header == nullptr)
        return nullptr;
    DBRowDescriptor* desc = dynamic_cast<DBRowDescriptor*>(header);
    if (desc == nullptr) {
        sLog.Error(kSource, "PackedRow: the header (%s) is not a row descriptor.", header->TypeName());
        header->DecRef();
        return nullptr;
    }
    PyDecRef(mRowDesc);
    mRowDesc = nullptr;
    if (mSlotsLeft == slotsLeft && mSavedUses == savedUses) {
        mRowHeader = start;
        mRowHeaderLength = static_cast<size_t>(mPos - start);
        // No 1 is added as in _ReadSaved: before was taken ahead of ReadElement, so the difference
        // already includes the header element.
        mRowHeaderWeight = Weight{before.values - mValuesLeft, before.bytes - mBytesLeft};
        desc->IncRef();
        mRowDesc = desc;
    }
    return desc;
}

// Descriptors are compared by address. The reference held in mLayoutDesc makes that valid, since
// the address of a released one could be given to another. The result refers to mLayout and
// changes when a different descriptor is asked for.
const PackedRowLayout& UnmarshalReader::_LayoutOf(DBRowDescriptor* desc)
{
    if (desc != mLayoutDesc) {
        PyDecRef(mLayoutDesc);
        desc->IncRef();
        mLayoutDesc = desc;
        mLayout = PackedRowLayout(*desc);
    }
    return mLayout;
}

// A row is its descriptor, a zero-packed block with the sized fields and then the bool bits, and
// one element for each remaining column. The layout gives each field its column index, so storage
// order and column order may differ.
PyRep* UnmarshalReader::_ReadPackedRow(uint8_t)
{
    DBRowDescriptor* desc = _ReadRowHeader();
    if (desc == nullptr)
        return nullptr;
    // A row read inside another row's element column leaves the cached layout alone:
    // the outer row still walks it.
    PackedRowLayout own;
    const PackedRowLayout* layoutOf = &mLayout;
    if (mRowDepth == 0 || desc == mLayoutDesc) {
        layoutOf = &_LayoutOf(desc);
    } else {
        own = PackedRowLayout(*desc);
        layoutOf = &own;
    }
    const PackedRowLayout& layout = *layoutOf;
    // The row, its fields list, and a node for every fixed-size field.
    const uint64_t fixed = layout.sized.size() + layout.bools.size();
    if (!_ChargeValues(fixed) ||
        !_ChargeMemory(NodeCost<PyPackedRow>() + NodeCost<PyList>() + layout.columnCount * kSlotBytes +
                       fixed * NodeCost<PyLong>()) ||
        !ReadZeroPacked(layout.unpackedLength)) {
        desc->DecRef();
        return nullptr;
    }
    // The row takes over the reference to desc, so failures from here on release only the row.
    PyPackedRow* row = new PyPackedRow(desc);
    PyList& fields = row->fields();
    // mUnpacked is shared by the rows of this reader. The fixed-size fields must be read out
    // before the elements, because a nested row overwrites it.
    const uint8_t* p = mUnpacked.data();
    for (const PackedRowLayout::Column& col : layout.sized) {
        fields.SetItem(col.index, ReadFixedField(p, col));
        p += col.bytes;
    }
    uint32_t bit = 0;
    for (uint32_t i : layout.bools) {
        // Eight flags share a byte, lowest bit first: the ninth is bit 0 of the second byte.
        // Stepping only when another flag follows keeps p inside the block when the count is a
        // multiple of eight.
        if (bit > 7) {
            bit = 0;
            ++p;
        }
        fields.SetItem(i, new PyBool(((*p >> bit) & 1) != 0));
        ++bit;
    }
    // Columns of no fixed size (unknown types included) carry one element each, as written.
    ++mRowDepth;
    for (uint32_t i : layout.elements) {
        PyRep* field = ReadElement();
        if (field == nullptr) {
            // ReadStream resets mDepth but not mRowDepth, so a level left over here would keep
            // rows of later streams from renewing the cached layout.
            --mRowDepth;
            row->DecRef();
            return nullptr;
        }
        fields.SetItem(i, field);
    }
    --mRowDepth;
    return row;
}

// Lowest byte first: 2C 01 is 300. Up to 4 bytes give a PyInt, 5 to 8 a PyLong, and more stay raw
// bytes. Only full widths of 4 or 8 can come out negative: FF FF FF is 16777215, FF FF FF FF is
// -1. Length 0 gives 0.
inline PyRep* UnmarshalReader::_ReadVarInteger(uint8_t)
{
    uint32_t len;
    if (!ReadSize(len) || !_Need(len))
        return nullptr;
    if (len > 8)
        return _TakeBytes<PyBuffer>(len);
    uint64_t v = 0;
    for (uint32_t i = 0; i < len; ++i)
        v |= static_cast<uint64_t>(mPos[i]) << (8 * i);
    mPos += len;
    if (len <= 4)
        return new PyInt(static_cast<int32_t>(static_cast<uint32_t>(v)));
    return new PyLong(static_cast<int64_t>(v));
}

// Expands a block into the first maxLength bytes of mUnpacked. A control byte holds two codes, low
// half first: with bit 3 set, (code & 7) + 1 zero bytes, otherwise 8 - code bytes copied from the
// stream. So 0x5A stands for three zeros, then three copied bytes. Input that ends early is no
// error.
bool UnmarshalReader::ReadZeroPacked(uint32_t maxLength)
{
    uint32_t len;
    if (!ReadSize(len) || !_Need(len))
        return false;
    const uint8_t* p = mPos;
    const uint8_t* end = mPos + len;
    // Moves past the whole block at once, so the next element starts at the right place even if
    // decoding stops early.
    mPos = end;
    // One control byte writes at most 16 bytes: room for what passes the length.
    if (mUnpacked.size() < static_cast<size_t>(maxLength) + 16)
        mUnpacked.resize(static_cast<size_t>(maxLength) + 16);
    // The buffer may still hold an earlier row, so the bytes left unwritten have to be zeroed at
    // the end.
    uint8_t* const start = mUnpacked.data();
    uint8_t* out = start;
    uint8_t* const limit = start + maxLength;
    // The limit is tested once per control byte: with one byte left to fill, 16 can still be
    // written, ending 15 past limit in the spare room.
    while (p < end && out < limit) {
        const uint8_t ctrl = *p++;
        for (int nibble = 0; nibble < 2; ++nibble) {
            const uint8_t code = static_cast<uint8_t>((ctrl >> (4 * nibble)) & 0x0F);
            if ((code & 0x8) != 0) {
                const size_t zeros = (code & 7) + 1;
                std::memset(out, 0, zeros);
                out += zeros;
            } else {
                size_t count = 8 - (code & 7);
                // Cuts the last run at the end of the block; otherwise the copy would go on into
                // the bytes of the next element.
                if (count > static_cast<size_t>(end - p))
                    count = static_cast<size_t>(end - p);
                std::memcpy(out, p, count);
                out += count;
                p += count;
            }
        }
    }
    // The writer's filler byte is cut; the zero bytes that were left out are added.
    if (out < limit)
        std::memset(out, 0, static_cast<size_t>(limit - out));
    return true;
}
