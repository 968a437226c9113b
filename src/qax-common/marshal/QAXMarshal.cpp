/*
 * Turns a tree of PyRep nodes into a byte stream appended to a caller's Buffer. Save writes the
 * header and visits the root; container nodes then write their opcode and pass their children to
 * _Write, so the stream is the tree in depth-first order. Each Visit method asks _Room for space
 * before it puts bytes, and a false result from any level ends the whole write. Packed rows share
 * a cached descriptor, its layout and scratch buffers that live in the MarshalStream. Save leaves
 * partial output behind on failure, while MarshalDeflate cuts it off.
 */
#include "qax-common/marshal/QAXMarshal.h"

#include <cstring>

#include "common/database/dbtype.h"
#include "common/log/LogNew.h"
#include "common/network/Deflate.h"
#include "qax-common/marshal/MarshalStringTable.h"
#include "qax-common/python/classes/PyDatabase.h"

namespace {
// Tokens carry a one-byte length on the reading side.
const size_t kMaxTokenLength = 254;
}  // namespace

bool Marshal(const PyRep* rep, Buffer& into)
{
    MarshalStream v;
    return v.Save(rep, into);
}

// Appends to into and keeps what it already holds: only bytes from start on are measured, deflated
// or cut off again. A stream shorter than deflationLimit stays plain, so with a limit of 100 a
// stream of 99 bytes is left as it is and one of 100 is deflated.
bool MarshalDeflate(const PyRep* rep, Buffer& into, uint32_t deflationLimit)
{
    // Written in place; only a stream that is deflated is moved out again.
    const uint32_t start = into.size();
    if (!Marshal(rep, into)) {
        into.Resize<uint8_t>(start);
        return false;
    }
    if (into.size() - start < deflationLimit)
        return true;
    // The plain bytes are copied out before the cut, because the same buffer then receives the
    // deflated form.
    const Buffer stream(into.data() + start, into.data() + into.size());
    into.Resize<uint8_t>(start);
    return DeflateBuffer(stream, into);
}

// Fills mData from mDecoded on first use, although the method is const. Bytes that exist already
// are kept, so a later change to the decoded tree does not reach them. On failure mData stays
// null, which VisitSubStream takes as its sign to give up.
void PySubStream::EncodeData() const
{
    if (mData != nullptr || mDecoded == nullptr)
        return;
    Buffer* buf = new Buffer();
    // A nested stream is written by a MarshalStream of its own, so it has its own header and
    // shares no row cache with the outer one.
    if (!Marshal(mDecoded, *buf)) {
        sLog.Error("Marshal", "Failed to marshal rep %p.", static_cast<const void*>(mDecoded));
        delete buf;
        return;
    }
    mData = new PyBuffer(&buf);
}

MarshalStream::MarshalStream()
    : mBuffer(nullptr), mStart(0), mTooLong(false), mRowDesc(nullptr), mRowDescStart(0), mRowDescLength(0), mRowDepth(0)
{
}

// May be called again on the same object, since the per-stream state is reset first. A null root
// fails before anything is written.
bool MarshalStream::Save(const PyRep* rep, Buffer& into)
{
    if (rep == nullptr)
        return false;
    mBuffer = &into;
    mStart = into.size();
    mTooLong = false;
    // The cached descriptor is known by its address and by an offset into one buffer, so it must
    // not outlive a single Save.
    mRowDesc = nullptr;
    mRowDepth = 0;
    _Put<uint8_t>(MarshalHeaderByte);
    _Put<uint32_t>(0);  // no save slots
    const bool ok = rep->visit(*this);
    mBuffer = nullptr;
    mRowDesc = nullptr;
    return ok;
}

// Returns false so that a caller can pass the result straight on. The error is logged once per
// Save, because mTooLong stays set until the next one.
bool MarshalStream::_TooLong()
{
    if (!mTooLong)
        sLog.Error("Marshal", "A stream of more than %u bytes is not written.", MaxStreamSize);
    mTooLong = true;
    return false;
}

// A null child makes the write fail. The qualified calls below bypass virtual dispatch, so an
// override of these Visit methods in a derived class would not be reached for child nodes. The
// casts rely on GetType naming the real class of the node.
bool MarshalStream::_Write(const PyRep* rep)
{
    if (rep == nullptr)
        return false;
    // The writer's own operations, without a second dispatch through the node.
    switch (rep->GetType()) {
    case PyTypeInt: return MarshalStream::VisitInteger(static_cast<const PyInt*>(rep));
    case PyTypeLong: return MarshalStream::VisitLong(static_cast<const PyLong*>(rep));
    case PyTypeFloat: return MarshalStream::VisitReal(static_cast<const PyFloat*>(rep));
    case PyTypeBool: return MarshalStream::VisitBoolean(static_cast<const PyBool*>(rep));
    case PyTypeBuffer: return MarshalStream::VisitBuffer(static_cast<const PyBuffer*>(rep));
    case PyTypeString: return MarshalStream::VisitString(static_cast<const PyString*>(rep));
    case PyTypeWString: return MarshalStream::VisitWString(static_cast<const PyWString*>(rep));
    case PyTypeToken: return MarshalStream::VisitToken(static_cast<const PyToken*>(rep));
    case PyTypeTuple: return MarshalStream::VisitTuple(static_cast<const PyTuple*>(rep));
    case PyTypeList: return MarshalStream::VisitList(static_cast<const PyList*>(rep));
    case PyTypeDict: return MarshalStream::VisitDict(static_cast<const PyDict*>(rep));
    case PyTypeNone: return MarshalStream::VisitNone(static_cast<const PyNone*>(rep));
    case PyTypeObject: return MarshalStream::VisitObject(static_cast<const PyObject*>(rep));
    case PyTypeObjectEx: return MarshalStream::VisitObjectEx(static_cast<const PyObjectEx*>(rep));
    case PyTypePackedRow: return MarshalStream::VisitPackedRow(static_cast<const PyPackedRow*>(rep));
    default: return rep->visit(*this);
    }
}

template <typename Seq>
bool MarshalStream::_WriteItems(const Seq& items)
{
    for (const PyRep* item : items)
        if (!_Write(item))
            return false;
    return true;
}

// Sizes from 0 to 254 take one byte. 0xFF announces a four-byte size, so 255 itself already needs
// five bytes.
void MarshalStream::WriteSize(uint32_t size)
{
    if (size < 0xFF) {
        _Put<uint8_t>(static_cast<uint8_t>(size));
    } else {
        _Put<uint8_t>(0xFF);
        _Put<uint32_t>(size);
    }
}

// Writes a size, then groups of one control byte and its literal bytes. The low nibble describes
// the first run and the high nibble the second: 8 to 15 stand for 1 to 8 zero bytes, 0 to 7 for 8
// down to 1 literal bytes. Input 05 07 00 00 00 09 gives A6 05 07 (two literals, three zeros) and
// 87 09 (one literal, padding), so the size written is 5.
bool MarshalStream::WriteZeroPacked(const uint8_t* in, size_t n)
{
    // Each control byte carries at least one input byte: n + n / 8 + 2 bytes at most.
    std::vector<uint8_t>& packed = mPacked;
    if (packed.size() < n + n / 8 + 2)
        packed.resize(n + n / 8 + 2);
    uint8_t* out = packed.data();
    size_t i = 0;
    while (i < n) {
        // The control byte is reserved now and filled in last, because its literals follow it and
        // their number is not known yet.
        uint8_t* ctrl = out++;
        uint8_t code[2];
        for (int nibble = 0; nibble < 2; ++nibble) {
            if (i >= n) {
                code[nibble] = 0x8;  // decodes as one zero byte more; readers cut it
            } else if (in[i] == 0) {
                size_t count = 0;
                while (i < n && in[i] == 0 && count < 8) {
                    ++i;
                    ++count;
                }
                code[nibble] = static_cast<uint8_t>(0x8 + (count - 1));
            } else {
                const size_t start = i;
                while (i < n && in[i] != 0 && i - start < 8)
                    *out++ = in[i++];
                // A run of 1 to 8 bytes gives 7 down to 0, which keeps bit 3 clear; that bit is
                // what marks a run of zeros.
                code[nibble] = static_cast<uint8_t>((8 - (i - start)) & 7);
            }
        }
        *ctrl = static_cast<uint8_t>(code[0] | (code[1] << 4));
    }
    const size_t len = static_cast<size_t>(out - packed.data());
    WriteSize(static_cast<uint32_t>(len));
    // Empty input still writes its size, a single 0 byte.
    if (len > 0)
        _PutBytes(packed.data(), len);
    return true;
}

// Picks the form by value alone, so a PyInt and a PyLong of equal value give the same bytes. No
// form is longer than nine bytes, the room that both callers ask for.
void MarshalStream::_PutInteger(int64_t value)
{
    if (value == -1) {
        _PutOpcode(MarshalOpcode::IntMinusOne);
    } else if (value == 0) {
        _PutOpcode(MarshalOpcode::IntZero);
    } else if (value == 1) {
        _PutOpcode(MarshalOpcode::IntOne);
    } else if (value >= -128 && value <= 127) {
        _PutOpcodeAnd<int8_t>(MarshalOpcode::Int8, static_cast<int8_t>(value));
    } else if (value >= -32768 && value <= 32767) {
        _PutOpcodeAnd<int16_t>(MarshalOpcode::Int16, static_cast<int16_t>(value));
    } else if (value >= INT32_MIN && value <= INT32_MAX) {
        _PutOpcodeAnd<int32_t>(MarshalOpcode::Int32, static_cast<int32_t>(value));
    } else {
        // The number of low bytes that hold the value when its high bytes are zero.
        const uint64_t v = static_cast<uint64_t>(value);
        int c = 0;
        // Only values outside the 32-bit range get here. 5000000000 is 0x12A05F200, so c is 5 and
        // the bytes 00 F2 05 2A 01 follow the count.
        for (int b = 7; b >= 4; --b)
            if (((v >> (8 * b)) & 0xFF) != 0) {
                c = b + 1;
                break;
            }
        // Five or six bytes plus the count are shorter than an Int64; seven would save nothing.
        // Negative values have a top byte of 0xFF and so c is 8, while 3000000000 has no high byte
        // set and leaves c at 0; both go out as Int64.
        if (c == 5 || c == 6) {
            _PutOpcode(MarshalOpcode::VarInteger);
            _Put<uint8_t>(static_cast<uint8_t>(c));
            for (int b = 0; b < c; ++b)
                _Put<uint8_t>(static_cast<uint8_t>(v >> (8 * b)));
        } else {
            _PutOpcode(MarshalOpcode::Int64);
            _Put<int64_t>(value);
        }
    }
}

bool MarshalStream::VisitInteger(const PyInt* rep)
{
    if (!_Room(9))
        return false;
    _PutInteger(rep->value());
    return true;
}

bool MarshalStream::VisitLong(const PyLong* rep)
{
    if (!_Room(9))
        return false;
    _PutInteger(rep->value());
    return true;
}

bool MarshalStream::VisitReal(const PyFloat* rep)
{
    if (!_Room(9))
        return false;
    // Negative zero compares equal to 0.0 and also takes the short form, losing its sign. NaN does
    // not compare equal and is written in full.
    if (rep->value() == 0.0) {
        _PutOpcode(MarshalOpcode::RealZero);
    } else {
        _PutOpcode(MarshalOpcode::Real);
        _Put<double>(rep->value());
    }
    return true;
}

bool MarshalStream::VisitBoolean(const PyBool* rep)
{
    if (!_Room(1))
        return false;
    _PutOpcode(rep->value() ? MarshalOpcode::True : MarshalOpcode::False);
    return true;
}

bool MarshalStream::VisitNone(const PyNone*)
{
    if (!_Room(1))
        return false;
    _PutOpcode(MarshalOpcode::NoneValue);
    return true;
}

bool MarshalStream::VisitBuffer(const PyBuffer* rep)
{
    // Six is one opcode byte plus at most five bytes of size.
    if (!_Room(6 + static_cast<uint64_t>(rep->size())))
        return false;
    _PutOpcodeSize(MarshalOpcode::BufferBytes, static_cast<uint32_t>(rep->size()));
    _PutBytes(rep->content().data(), rep->size());
    return true;
}

// Tries the shortest forms first: empty, one character, table number, then the full text. "age" is
// table entry 3 and takes two bytes.
bool MarshalStream::VisitString(const PyString* rep)
{
    const std::string& str = rep->content();
    if (!_Room(6 + static_cast<uint64_t>(str.size())))
        return false;
    if (str.empty()) {
        _PutOpcode(MarshalOpcode::EmptyString);
        return true;
    }
    if (str.size() == 1) {
        _PutOpcodeAnd<uint8_t>(MarshalOpcode::CharString, static_cast<uint8_t>(str[0]));
        return true;
    }
    // A negative cache value means the text was never looked up, and 0 means it was looked up and
    // is not in the table. Keeping the 0 as well spares unlisted strings a second search.
    int index = rep->TableIndexCache();
    if (index < 0) {
        index = sMarshalStringTable.LookupIndex(str);
        rep->SetTableIndexCache(static_cast<uint8_t>(index));
    }
    if (index != 0) {
        _PutOpcodeAnd<uint8_t>(MarshalOpcode::TableString, static_cast<uint8_t>(index));
        return true;
    }
    _PutOpcodeSize(MarshalOpcode::String, static_cast<uint32_t>(str.size()));
    _PutBytes(str);
    return true;
}

bool MarshalStream::VisitWString(const PyWString* rep)
{
    const std::string& str = rep->content();
    if (!_Room(6 + static_cast<uint64_t>(str.size())))
        return false;
    if (str.empty()) {
        _PutOpcode(MarshalOpcode::EmptyWString);
        return true;
    }
    // The size counts bytes of the stored text, not characters.
    _PutOpcodeSize(MarshalOpcode::Utf8WString, static_cast<uint32_t>(str.size()));
    _PutBytes(str);
    return true;
}

// An overlong token fails the whole stream rather than being cut short.
bool MarshalStream::VisitToken(const PyToken* rep)
{
    const std::string& str = rep->GetValue();
    if (str.size() > kMaxTokenLength) {
        sLog.Error("Marshal", "Token of %lu bytes is too long to write.", static_cast<unsigned long>(str.size()));
        return false;
    }
    if (!_Room(2 + str.size()))
        return false;
    _PutOpcodeSize(MarshalOpcode::Token, static_cast<uint32_t>(str.size()));
    _PutBytes(str);
    return true;
}

// Tuples of up to two items have opcodes that imply their count; longer ones carry it. The room
// asked for here covers only that start, since the items ask for their own.
bool MarshalStream::VisitTuple(const PyTuple* rep)
{
    if (!_Room(6))
        return false;
    switch (rep->size()) {
    case 0: _PutOpcode(MarshalOpcode::EmptyTuple); break;
    case 1: _PutOpcode(MarshalOpcode::OneTuple); break;
    case 2: _PutOpcode(MarshalOpcode::TwoTuple); break;
    default:
        _PutOpcodeSize(MarshalOpcode::Tuple, static_cast<uint32_t>(rep->size()));
        break;
    }
    return _WriteItems(*rep);
}

bool MarshalStream::VisitList(const PyList* rep)
{
    if (!_Room(6))
        return false;
    switch (rep->size()) {
    case 0: _PutOpcode(MarshalOpcode::EmptyList); break;
    case 1: _PutOpcode(MarshalOpcode::OneList); break;
    default:
        _PutOpcodeSize(MarshalOpcode::List, static_cast<uint32_t>(rep->size()));
        break;
    }
    return _WriteItems(*rep);
}

bool MarshalStream::VisitDict(const PyDict* rep)
{
    if (!_Room(6))
        return false;
    // The size is the number of pairs, not of nodes, and no end marker follows.
    _PutOpcodeSize(MarshalOpcode::Dict, static_cast<uint32_t>(rep->size()));
    // Value first, then key.
    for (const PyDict::Entry& e : *rep)
        if (!_Write(e.second) || !_Write(e.first))
            return false;
    return true;
}

bool MarshalStream::VisitObject(const PyObject* rep)
{
    if (!_Room(1))
        return false;
    _PutOpcode(MarshalOpcode::Object);
    return _Write(rep->GetType()) && _Write(rep->GetArgs());
}

// Neither the list nor the dict part carries a count, so a Marker closes each of them, even when
// it is empty. The order is header, items, Marker, pairs, Marker.
bool MarshalStream::VisitObjectEx(const PyObjectEx* rep)
{
    if (!_Room(1))
        return false;
    _PutOpcode(rep->isType2() ? MarshalOpcode::ObjectEx2 : MarshalOpcode::ObjectEx1);
    if (!_Write(rep->header()) || !_WriteItems(rep->list()) || !_Room(1))
        return false;
    _PutOpcode(MarshalOpcode::Marker);
    // Key first, then value.
    for (const PyDict::Entry& e : rep->dict())
        if (!_Write(e.first) || !_Write(e.second))
            return false;
    if (!_Room(1))
        return false;
    _PutOpcode(MarshalOpcode::Marker);
    return true;
}

namespace {
// Its result is false in every case, so callers can return it directly. A missing field gets its
// own message because there is no node to ask for a type name.
bool WrongField(const DBRowDescriptor& desc, uint32_t index, const PyRep* field)
{
    const char* name = desc.GetColumnName(index)->content().c_str();
    if (field == nullptr)
        sLog.Error("Marshal", "PackedRow: column %u '%s' has no value.", index, name);
    else
        sLog.Error("Marshal", "PackedRow: column %u '%s' of type %u cannot hold %s.", index, name,
                   desc.GetColumnType(index), field->TypeName());
    return false;
}

// The integer of an Integer or Long field; None counts as 0.
bool FieldInteger(const PyRep* field, int64_t& value)
{
    // On false, value is left untouched. Booleans and floats are refused.
    if (field->IsNone())
        value = 0;
    else if (field->IsInt())
        value = field->AsInt()->value();
    else if (field->IsLong())
        value = field->AsLong()->value();
    else
        return false;
    return true;
}

// Stores one fixed-size field in its column's storage form at p.
bool PutFixedField(uint8_t* p, const PackedRowLayout::Column& col, const PyRep* field)
{
    if (field == nullptr)
        return false;
    // Floating-point columns take a float or None, which counts as 0.0; an integer node is
    // refused, not converted.
    if (col.type == DBTYPE_R8 || col.type == DBTYPE_R4) {
        double d = 0.0;
        if (field->IsFloat())
            d = field->AsFloat()->value();
        else if (!field->IsNone())
            return false;
        if (col.type == DBTYPE_R8) {
            std::memcpy(p, &d, sizeof(d));
        } else {
            const float f = static_cast<float>(d);
            std::memcpy(p, &f, sizeof(f));
        }
        return true;
    }
    int64_t v;
    if (!FieldInteger(field, v))
        return false;
    // Narrow columns take the low bytes (little-endian).
    switch (col.bytes) {
    // A value must fit its column to read back the same: 300 is 0x012C, and a one-byte column
    // stores just 0x2C, which is 44.
    case 8: std::memcpy(p, &v, 8); break;
    case 4: std::memcpy(p, &v, 4); break;
    case 2: std::memcpy(p, &v, 2); break;
    default: std::memcpy(p, &v, 1); break;
    }
    return true;
}
}  // namespace

// Writes the opcode, the descriptor, the zero-packed fixed part and then the element columns as
// ordinary nodes. Rows with the same descriptor object in succession reuse its bytes and layout
// instead of walking it again.
bool MarshalStream::VisitPackedRow(const PyPackedRow* rep)
{
    const DBRowDescriptor& desc = *rep->header();
    if (!_Room(1))
        return false;
    _PutOpcode(MarshalOpcode::PackedRow);
    // A row written inside another row's element column leaves the cached
    // descriptor and layout alone: the outer row still walks that layout.
    PackedRowLayout own;
    const PackedRowLayout* layoutOf = &mRowLayout;
    // Descriptors are compared by address, so an equal but separate one is written anew. The
    // object must stay unchanged while the stream is being written.
    if (&desc == mRowDesc) {
        // The previous row's descriptor: its bytes once more, and its layout.
        if (!_Room(mRowDescLength))
            return false;
        const uint32_t at = mBuffer->size();
        // The buffer grows before either data pointer is taken, because growing may move its
        // storage. The source lies wholly before the new bytes, so memcpy is allowed.
        mBuffer->Resize<uint8_t>(at + mRowDescLength);
        std::memcpy(mBuffer->data() + at, mBuffer->data() + mRowDescStart, mRowDescLength);
    } else {
        const uint32_t start = mBuffer->size();
        if (!MarshalStream::VisitObjectEx(&desc))
            return false;
        if (mRowDepth == 0) {
            mRowDesc = &desc;
            mRowDescStart = start;
            mRowDescLength = mBuffer->size() - start;
            mRowLayout = PackedRowLayout(desc);
        } else {
            own = PackedRowLayout(desc);
            layoutOf = &own;
        }
    }
    const PackedRowLayout& layout = *layoutOf;

    const uint32_t fieldCount = static_cast<uint32_t>(rep->fields().size());
    // This scratch space is shared with rows nested in element columns. That works because the
    // fixed part is packed into the stream before any element is written, and unpacked is not used
    // afterwards.
    if (mUnpacked.size() < layout.unpackedLength)
        mUnpacked.resize(layout.unpackedLength);
    uint8_t* const unpacked = mUnpacked.data();
    uint8_t* p = unpacked;
    for (const PackedRowLayout::Column& col : layout.sized) {
        // A row with fewer fields than its descriptor has columns yields null here and fails with
        // a logged error.
        const PyRep* field = col.index < fieldCount ? rep->GetField(col.index) : nullptr;
        if (!PutFixedField(p, col, field))
            return WrongField(desc, col.index, field);
        p += col.bytes;
    }
    uint32_t bit = 0;
    for (uint32_t i : layout.bools) {
        const PyRep* field = i < fieldCount ? rep->GetField(i) : nullptr;
        if (field == nullptr || !(field->IsBool() || field->IsNone()))
            return WrongField(desc, i, field);
        // Eight flags share a byte, lowest bit first: true, false, true gives 5, and a ninth flag
        // opens a new byte. None counts as false.
        if (bit > 7)
            bit = 0;
        if (bit == 0)
            *p++ = 0;
        if (field->IsBool() && field->AsBool()->value())
            p[-1] = static_cast<uint8_t>(p[-1] | (1u << bit));
        ++bit;
    }
    const size_t length = static_cast<size_t>(p - unpacked);
    // Covers the size prefix and the largest result WriteZeroPacked can produce, as that method
    // does not check for room itself.
    if (!_Room(6 + length + length / 8 + 2))
        return false;
    WriteZeroPacked(unpacked, length);

    // While the depth is above 0, a nested row must not replace the cached layout that the loop
    // below is walking. For that reason failures leave the loop by break, so that the depth is
    // always lowered again.
    ++mRowDepth;
    bool ok = true;
    for (uint32_t i : layout.elements) {
        const PyRep* field = i < fieldCount ? rep->GetField(i) : nullptr;
        if (field == nullptr) {
            ok = WrongField(desc, i, field);
            break;
        }
        if (!_Write(field)) {
            ok = false;
            break;
        }
    }
    --mRowDepth;
    return ok;
}

bool MarshalStream::VisitSubStruct(const PySubStruct* rep)
{
    if (!_Room(1))
        return false;
    _PutOpcode(MarshalOpcode::SubStruct);
    return _Write(rep->sub());
}

bool MarshalStream::VisitSubStream(const PySubStream* rep)
{
    // Has to come first, as it may create the data tested next. Null data afterwards means that
    // there was nothing to encode or that encoding failed.
    rep->EncodeData();
    if (rep->data() == nullptr || !_Room(6 + static_cast<uint64_t>(rep->data()->size())))
        return false;
    _PutOpcodeSize(MarshalOpcode::SubStream, static_cast<uint32_t>(rep->data()->size()));
    _PutBytes(rep->data()->content().data(), rep->data()->size());
    return true;
}

// The logged error does not stop the write: the opcode and a four-byte checksum go out, followed
// by the inner stream. The checksum is the one the node holds and is not computed here.
bool MarshalStream::VisitChecksumedStream(const PyChecksumedStream* rep)
{
    sLog.Error("MarshalStream", "MarshalStream on the server size should never send checksummed objects");
    if (!_Room(5))
        return false;
    _PutOpcodeAnd<uint32_t>(MarshalOpcode::ChecksumedStream, rep->checksum());
    return _Write(rep->stream());
}
