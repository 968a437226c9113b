#include "qax-common/marshal/QAXUnmarshal.h"

#include <cstring>
#include <iterator>
#include <string>

#include <utf8.h>

#include "PackedRowLayout.h"
#include "common/database/dbtype.h"
#include "common/log/LogNew.h"
#include "common/network/Deflate.h"
#include "qax-common/marshal/MarshalOpcodes.h"
#include "qax-common/marshal/MarshalStringTable.h"
#include "qax-common/python/classes/PyDatabase.h"

namespace {
const char* const kSource = "Unmarshal";
}  // namespace

PyRep* Unmarshal(const Buffer& data)
{
    UnmarshalReader reader;
    return reader.ReadStream(data);
}

PyRep* InflateUnmarshal(const Buffer& data)
{
    if (!IsDeflated(data))
        return Unmarshal(data);
    Buffer inflated;
    if (!InflateBuffer(data, inflated))
        return nullptr;
    return Unmarshal(inflated);
}

void PySubStream::DecodeData() const
{
    if (mData == nullptr || mDecoded != nullptr)
        return;
    mDecoded = Unmarshal(mData->content());
}

#define R(fn) &UnmarshalReader::fn
const UnmarshalReader::ReadFunc UnmarshalReader::sReadFuncs[64] = {
    R(_ReadInvalid),           // 0x00
    R(_ReadNone),              // 0x01 NoneValue
    R(_ReadToken),             // 0x02 Token
    R(_ReadInteger),           // 0x03 Int64
    R(_ReadInteger),           // 0x04 Int32
    R(_ReadInteger),           // 0x05 Int16
    R(_ReadInteger),           // 0x06 Int8
    R(_ReadInteger),           // 0x07 IntMinusOne
    R(_ReadInteger),           // 0x08 IntZero
    R(_ReadInteger),           // 0x09 IntOne
    R(_ReadReal),              // 0x0A Real
    R(_ReadReal),              // 0x0B RealZero
    R(_ReadInvalid),           // 0x0C
    R(_ReadBuffer),            // 0x0D BufferBytes
    R(_ReadString),            // 0x0E EmptyString
    R(_ReadString),            // 0x0F CharString
    R(_ReadString),            // 0x10 ShortString
    R(_ReadTableString),       // 0x11 TableString
    R(_ReadWString),           // 0x12 Ucs2String
    R(_ReadString),            // 0x13 String
    R(_ReadTuple),             // 0x14 Tuple
    R(_ReadList),              // 0x15 List
    R(_ReadDict),              // 0x16 Dict
    R(_ReadObject),            // 0x17 Object
    R(_ReadInvalid),           // 0x18
    R(_ReadSubStruct),         // 0x19 SubStruct
    R(_ReadInvalid),           // 0x1A
    R(_ReadSavedStreamElement),  // 0x1B SavedStreamElement
    R(_ReadChecksumedStream),  // 0x1C ChecksumedStream
    R(_ReadInvalid),           // 0x1D
    R(_ReadInvalid),           // 0x1E
    R(_ReadBoolean),           // 0x1F True
    R(_ReadBoolean),           // 0x20 False
    R(_ReadInvalid),           // 0x21
    R(_ReadObjectEx),          // 0x22 ObjectEx1
    R(_ReadObjectEx),          // 0x23 ObjectEx2
    R(_ReadTuple),             // 0x24 EmptyTuple
    R(_ReadTuple),             // 0x25 OneTuple
    R(_ReadList),              // 0x26 EmptyList
    R(_ReadList),              // 0x27 OneList
    R(_ReadWString),           // 0x28 EmptyWString
    R(_ReadWString),           // 0x29 Ucs2Char
    R(_ReadPackedRow),         // 0x2A PackedRow
    R(_ReadSubStream),         // 0x2B SubStream
    R(_ReadTuple),             // 0x2C TwoTuple
    R(_ReadInvalid),           // 0x2D Marker
    R(_ReadWString),           // 0x2E Utf8WString
    R(_ReadVarInteger),        // 0x2F VarInteger
    R(_ReadInvalid), R(_ReadInvalid), R(_ReadInvalid), R(_ReadInvalid),  // 0x30-0x33
    R(_ReadInvalid), R(_ReadInvalid), R(_ReadInvalid), R(_ReadInvalid),  // 0x34-0x37
    R(_ReadInvalid), R(_ReadInvalid), R(_ReadInvalid), R(_ReadInvalid),  // 0x38-0x3B
    R(_ReadInvalid), R(_ReadInvalid), R(_ReadInvalid), R(_ReadInvalid),  // 0x3C-0x3F
};
#undef R

UnmarshalReader::UnmarshalReader()
    : mPos(nullptr), mEnd(nullptr), mSlotPos(nullptr), mSlotsLeft(0), mDepth(0), mExpanded(0)
{
}

UnmarshalReader::~UnmarshalReader()
{
    for (PyRep* r : mSaved)
        PyDecRef(r);
}

bool UnmarshalReader::_Need(size_t len)
{
    const size_t left = static_cast<size_t>(mEnd - mPos);
    if (len <= left)
        return true;
    sLog.Error(kSource, "Unexpected end of stream: %lu bytes needed, %lu left.", static_cast<unsigned long>(len),
               static_cast<unsigned long>(left));
    return false;
}

bool UnmarshalReader::_NeedItems(const char* what, uint32_t count, size_t minBytes)
{
    const size_t left = static_cast<size_t>(mEnd - mPos);
    if (static_cast<uint64_t>(count) * minBytes <= left)
        return true;
    sLog.Error(kSource, "%s: count %u is larger than the %lu bytes left.", what, count,
               static_cast<unsigned long>(left));
    return false;
}

template <typename T>
bool UnmarshalReader::_Read(T& value)
{
    if (!_Need(sizeof(T)))
        return false;
    std::memcpy(&value, mPos, sizeof(T));
    mPos += sizeof(T);
    return true;
}

bool UnmarshalReader::ReadSize(uint32_t& size)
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

PyRep* UnmarshalReader::ReadStream(const Buffer& stream)
{
    for (PyRep* r : mSaved)
        PyDecRef(r);
    mSaved.clear();
    mSavedWeight.clear();
    mDepth = 0;
    mExpanded = 0;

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
        if (saveCount > left / 4) {
            sLog.Error(kSource, "Invalid save count %u for a stream of %u bytes.", saveCount, stream.size());
        } else {
            // The slot table is the last 4N bytes; the root element ends before it.
            mEnd -= static_cast<size_t>(saveCount) * 4;
            mSlotPos = mEnd;
            mSlotsLeft = saveCount;
            mSaved.assign(saveCount, nullptr);
            mSavedWeight.assign(saveCount, 0);
            root = ReadElement();
        }
    }

    for (PyRep* r : mSaved)
        PyDecRef(r);
    mSaved.clear();
    mPos = mEnd = mSlotPos = nullptr;
    mSlotsLeft = 0;
    return root;
}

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

PyRep* UnmarshalReader::ReadElement()
{
    uint8_t opcode;
    if (!_Read(opcode))
        return nullptr;
    if ((opcode & flagUnknown) != 0)
        sLog.Warning(kSource, "Encountered flagUnknown in header 0x%X.", opcode);
    uint32_t slot = 0;
    if ((opcode & flagSave) != 0 && !_TakeSaveSlot(slot))
        return nullptr;

    if (mDepth >= MaxDepth) {
        sLog.Error(kSource, "Elements nested deeper than %u levels.", MaxDepth);
        return nullptr;
    }
    if (++mExpanded > MaxExpandedValues) {
        sLog.Error(kSource, "Stream stands for more than %lu values.", static_cast<unsigned long>(MaxExpandedValues));
        return nullptr;
    }
    const uint64_t expandedBefore = mExpanded;
    ++mDepth;
    PyRep* rep = (this->*sReadFuncs[opcode & MarshalOpcodeMask])(opcode & MarshalOpcodeMask);
    --mDepth;

    if (rep != nullptr && slot != 0) {
        PyDecRef(mSaved[slot - 1]);
        rep->IncRef();
        mSaved[slot - 1] = rep;
        mSavedWeight[slot - 1] = mExpanded - expandedBefore + 1;
    }
    return rep;
}

PyRep* UnmarshalReader::_ReadInvalid(uint8_t)
{
    sLog.Error(kSource, "Invalid opcode encountered.");
    return nullptr;
}

PyRep* UnmarshalReader::_ReadNone(uint8_t) { return new PyNone(); }

PyRep* UnmarshalReader::_ReadToken(uint8_t)
{
    uint8_t len;
    if (!_Read(len))
        return nullptr;
    return _TakeBytes<PyToken>(len);
}

PyRep* UnmarshalReader::_ReadInteger(uint8_t opcode)
{
    switch (static_cast<MarshalOpcode>(opcode)) {
    case MarshalOpcode::Int64: {
        int64_t v;
        return _Read(v) ? new PyLong(v) : nullptr;
    }
    case MarshalOpcode::Int32: {
        int32_t v;
        return _Read(v) ? new PyInt(v) : nullptr;
    }
    case MarshalOpcode::Int16: {
        int16_t v;
        return _Read(v) ? new PyInt(v) : nullptr;
    }
    case MarshalOpcode::Int8: {
        int8_t v;
        return _Read(v) ? new PyInt(v) : nullptr;
    }
    case MarshalOpcode::IntMinusOne: return new PyInt(-1);
    case MarshalOpcode::IntZero: return new PyInt(0);
    default: return new PyInt(1);
    }
}

PyRep* UnmarshalReader::_ReadReal(uint8_t opcode)
{
    if (static_cast<MarshalOpcode>(opcode) == MarshalOpcode::RealZero)
        return new PyFloat(0.0);
    double v;
    return _Read(v) ? new PyFloat(v) : nullptr;
}

PyRep* UnmarshalReader::_ReadBuffer(uint8_t)
{
    uint32_t len;
    if (!ReadSize(len))
        return nullptr;
    return _TakeBytes<PyBuffer>(len);
}

PyRep* UnmarshalReader::_ReadString(uint8_t opcode)
{
    uint32_t len = 0;
    switch (static_cast<MarshalOpcode>(opcode)) {
    case MarshalOpcode::EmptyString: return new PyString("");
    case MarshalOpcode::CharString: len = 1; break;
    case MarshalOpcode::ShortString: {
        uint8_t b;
        if (!_Read(b))
            return nullptr;
        len = b;
        break;
    }
    default:
        if (!ReadSize(len))
            return nullptr;
        break;
    }
    if (!_Need(len))
        return nullptr;
    PyString* r = new PyString(mPos, mPos + len);
    mPos += len;
    return r;
}

PyRep* UnmarshalReader::_ReadTableString(uint8_t)
{
    uint8_t index;
    if (!_Read(index))
        return nullptr;
    const char* str = sMarshalStringTable.GetString(index);
    if (str != nullptr)
        return new PyString(str);
    sLog.Error(kSource, "String Table Item %u is out of range!", index);
    char text[64];
    std::snprintf(text, sizeof(text), "Invalid String Table Item %u", index);
    return new PyString(text);
}

bool UnmarshalReader::_ReadUtf16(uint32_t units, std::string& utf8)
{
    if (!_NeedItems("Ucs2String", units, 2))
        return false;
    std::vector<uint16_t> text(units);
    if (units > 0)
        std::memcpy(text.data(), mPos, static_cast<size_t>(units) * 2);
    mPos += static_cast<size_t>(units) * 2;
    try {
        utf8.reserve(units);
        utf8::utf16to8(text.begin(), text.end(), std::back_inserter(utf8));
    } catch (const utf8::exception&) {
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
        return _TakeBytes<PyWString>(len);
    }
    }
}

template <typename Seq>
PyRep* UnmarshalReader::_ReadItems(Seq* seq, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        PyRep* item = ReadElement();
        if (item == nullptr) {
            seq->DecRef();
            return nullptr;
        }
        seq->SetItem(i, item);
    }
    return seq;
}

PyRep* UnmarshalReader::_ReadTuple(uint8_t opcode)
{
    uint32_t count;
    switch (static_cast<MarshalOpcode>(opcode)) {
    case MarshalOpcode::EmptyTuple: count = 0; break;
    case MarshalOpcode::OneTuple: count = 1; break;
    case MarshalOpcode::TwoTuple: count = 2; break;
    default:
        if (!ReadSize(count) || !_NeedItems("Tuple", count, 1))
            return nullptr;
        break;
    }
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
    return _ReadItems(new PyList(count), count);
}

PyRep* UnmarshalReader::_ReadDict(uint8_t)
{
    uint32_t count;
    if (!ReadSize(count) || !_NeedItems("Dict", count, 2))
        return nullptr;
    PyDict* dict = new PyDict();
    for (uint32_t i = 0; i < count; ++i) {
        PyRep* value = ReadElement();
        if (value == nullptr) {
            dict->DecRef();
            return nullptr;
        }
        PyRep* key = ReadElement();
        if (key == nullptr) {
            value->DecRef();
            dict->DecRef();
            return nullptr;
        }
        dict->SetItem(key, value);
    }
    return dict;
}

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

PyRep* UnmarshalReader::_ReadObjectEx(uint8_t opcode)
{
    PyRep* header = ReadElement();
    if (header == nullptr)
        return nullptr;
    PyObjectEx* obj = new PyObjectEx(static_cast<MarshalOpcode>(opcode) == MarshalOpcode::ObjectEx2, header);
    // A type-1 object laid out as a row descriptor becomes one, so packed rows can use it.
    if (DBRowDescriptor::HasDescriptorShape(*obj)) {
        PyObjectEx* desc = new DBRowDescriptor(*obj);
        obj->DecRef();
        obj = desc;
    }

    // The list part, then the dict part, each ended by a marker.
    bool end = false;
    while (_PeekMarker(end) && !end) {
        PyRep* item = ReadElement();
        if (item == nullptr)
            break;
        obj->list().AddItem(item);
    }
    if (!end) {
        obj->DecRef();
        return nullptr;
    }
    ++mPos;
    end = false;
    while (_PeekMarker(end) && !end) {
        PyRep* key = ReadElement();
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

PyRep* UnmarshalReader::_ReadSubStream(uint8_t)
{
    uint32_t len;
    if (!ReadSize(len))
        return nullptr;
    PyRep* data = _TakeBytes<PyBuffer>(len);
    return data != nullptr ? new PySubStream(data->AsBuffer()) : nullptr;
}

PyRep* UnmarshalReader::_ReadChecksumedStream(uint8_t)
{
    uint32_t checksum;
    if (!_Read(checksum))
        return nullptr;
    PyRep* stream = ReadElement();
    return stream != nullptr ? new PyChecksumedStream(stream, checksum) : nullptr;
}

PyRep* UnmarshalReader::_ReadBoolean(uint8_t opcode)
{
    return new PyBool(static_cast<MarshalOpcode>(opcode) == MarshalOpcode::True);
}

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
    mExpanded += mSavedWeight[slot - 1];
    if (mExpanded > MaxExpandedValues) {
        sLog.Error(kSource, "Stream stands for more than %lu values.", static_cast<unsigned long>(MaxExpandedValues));
        return nullptr;
    }
    saved->IncRef();
    return saved;
}

namespace {
// One fixed-size field from its column's storage form; 16- and 8-bit values are
// sign-extended whatever the column's sign.
PyRep* ReadFixedField(const uint8_t* p, DBTYPE type)
{
    switch (type) {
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
    switch (GetDBTypeBits(type)) {
    case 64: {
        int64_t v;
        std::memcpy(&v, p, sizeof(v));
        return new PyLong(v);
    }
    case 32: {
        int32_t v;
        std::memcpy(&v, p, sizeof(v));
        return new PyInt(v);
    }
    case 16: {
        int16_t v;
        std::memcpy(&v, p, sizeof(v));
        return new PyInt(v);
    }
    default:
        return new PyInt(static_cast<int8_t>(*p));
    }
}
}  // namespace

PyRep* UnmarshalReader::_ReadPackedRow(uint8_t)
{
    PyRep* header = ReadElement();
    if (header == nullptr)
        return nullptr;
    DBRowDescriptor* desc = dynamic_cast<DBRowDescriptor*>(header);
    if (desc == nullptr) {
        sLog.Error(kSource, "PackedRow: the header (%s) is not a row descriptor.", header->TypeName());
        header->DecRef();
        return nullptr;
    }
    const PackedRowLayout layout(*desc);
    Buffer unpacked;
    if (!ReadZeroPacked(unpacked, layout.unpackedLength)) {
        header->DecRef();
        return nullptr;
    }
    // Cut the writer's filler byte, or add the zero bytes that were left out.
    unpacked.Resize<uint8_t>(layout.unpackedLength, 0);

    PyPackedRow* row = new PyPackedRow(desc);
    const uint8_t* p = unpacked.data();
    for (uint32_t i : layout.sized) {
        const DBTYPE type = static_cast<DBTYPE>(desc->GetColumnType(i));
        row->SetField(i, ReadFixedField(p, type));
        p += GetDBTypeBytes(type);
    }
    uint32_t bit = 0;
    for (uint32_t i : layout.bools) {
        if (bit > 7) {
            bit = 0;
            ++p;
        }
        row->SetField(i, new PyBool(((*p >> bit) & 1) != 0));
        ++bit;
    }
    // Columns of no fixed size (unknown types included) carry one element each, as written.
    for (uint32_t i : layout.elements) {
        PyRep* field = ReadElement();
        if (field == nullptr) {
            row->DecRef();
            return nullptr;
        }
        row->SetField(i, field);
    }
    return row;
}

PyRep* UnmarshalReader::_ReadVarInteger(uint8_t)
{
    uint32_t len;
    if (!ReadSize(len) || !_Need(len))
        return nullptr;
    if (len > 8) {
        PyBuffer* r = new PyBuffer(mPos, mPos + len);
        mPos += len;
        return r;
    }
    uint64_t v = 0;
    for (uint32_t i = 0; i < len; ++i)
        v |= static_cast<uint64_t>(mPos[i]) << (8 * i);
    mPos += len;
    if (len <= 4)
        return new PyInt(static_cast<int32_t>(static_cast<uint32_t>(v)));
    return new PyLong(static_cast<int64_t>(v));
}

bool UnmarshalReader::ReadZeroPacked(Buffer& into, uint32_t maxLength)
{
    uint32_t len;
    if (!ReadSize(len) || !_Need(len))
        return false;
    const uint8_t* p = mPos;
    const uint8_t* end = mPos + len;
    mPos = end;
    into.Reserve<uint8_t>(maxLength);
    while (p < end && into.size() < maxLength) {
        const uint8_t ctrl = *p++;
        for (int nibble = 0; nibble < 2; ++nibble) {
            const uint8_t code = static_cast<uint8_t>((ctrl >> (4 * nibble)) & 0x0F);
            if ((code & 0x8) != 0) {
                into.Resize<uint8_t>(into.size() + (code & 7) + 1, 0);
            } else {
                size_t count = 8 - (code & 7);
                if (count > static_cast<size_t>(end - p))
                    count = static_cast<size_t>(end - p);
                into.AppendSeq(p, p + count);
                p += count;
            }
        }
    }
    return true;
}
