#include "qax-common/marshal/QAXMarshal.h"

#include "PackedRowLayout.h"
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
    const Buffer stream(into.data() + start, into.data() + into.size());
    into.Resize<uint8_t>(start);
    return DeflateBuffer(stream, into);
}

void PySubStream::EncodeData() const
{
    if (mData != nullptr || mDecoded == nullptr)
        return;
    Buffer* buf = new Buffer();
    if (!Marshal(mDecoded, *buf)) {
        sLog.Error("Marshal", "Failed to marshal rep %p.", static_cast<const void*>(mDecoded));
        delete buf;
        return;
    }
    mData = new PyBuffer(&buf);
}

bool MarshalStream::Save(const PyRep* rep, Buffer& into)
{
    if (rep == nullptr)
        return false;
    mBuffer = &into;
    _Put<uint8_t>(MarshalHeaderByte);
    _Put<uint32_t>(0);  // no save slots
    const bool ok = rep->visit(*this);
    mBuffer = nullptr;
    return ok;
}

void MarshalStream::WriteSize(uint32_t size)
{
    if (size < 0xFF) {
        _Put<uint8_t>(static_cast<uint8_t>(size));
    } else {
        _Put<uint8_t>(0xFF);
        _Put<uint32_t>(size);
    }
}

bool MarshalStream::WriteZeroPacked(const Buffer& data)
{
    const uint8_t* in = data.data();
    const size_t n = data.size();
    Buffer packed;
    packed.Reserve<uint8_t>(static_cast<uint32_t>(n + n / 8 + 2));
    size_t i = 0;
    while (i < n) {
        const uint32_t ctrlPos = packed.size();
        packed.Append<uint8_t>(0);
        uint8_t ctrl = 0;
        for (int nibble = 0; nibble < 2; ++nibble) {
            uint8_t code;
            if (i >= n) {
                code = 0x8;  // decodes as one zero byte more; readers cut it
            } else if (in[i] == 0) {
                size_t count = 0;
                while (i < n && in[i] == 0 && count < 8) {
                    ++i;
                    ++count;
                }
                code = static_cast<uint8_t>(0x8 + (count - 1));
            } else {
                const size_t start = i;
                while (i < n && in[i] != 0 && i - start < 8)
                    ++i;
                packed.AppendSeq(in + start, in + i);
                code = static_cast<uint8_t>((8 - (i - start)) & 7);
            }
            ctrl = static_cast<uint8_t>(ctrl | (code << (4 * nibble)));
        }
        packed[ctrlPos] = ctrl;
    }
    WriteSize(packed.size());
    if (packed.size() > 0)
        _PutBytes(packed.data(), packed.size());
    return true;
}

void MarshalStream::_PutInteger(int64_t value)
{
    if (value == -1) {
        _PutOpcode(MarshalOpcode::IntMinusOne);
    } else if (value == 0) {
        _PutOpcode(MarshalOpcode::IntZero);
    } else if (value == 1) {
        _PutOpcode(MarshalOpcode::IntOne);
    } else if (value >= -128 && value <= 127) {
        _PutOpcode(MarshalOpcode::Int8);
        _Put<int8_t>(static_cast<int8_t>(value));
    } else if (value >= -32768 && value <= 32767) {
        _PutOpcode(MarshalOpcode::Int16);
        _Put<int16_t>(static_cast<int16_t>(value));
    } else if (value >= INT32_MIN && value <= INT32_MAX) {
        _PutOpcode(MarshalOpcode::Int32);
        _Put<int32_t>(static_cast<int32_t>(value));
    } else {
        // The number of low bytes that hold the value when its high bytes are zero.
        const uint64_t v = static_cast<uint64_t>(value);
        int c = 0;
        for (int b = 7; b >= 4; --b)
            if (((v >> (8 * b)) & 0xFF) != 0) {
                c = b + 1;
                break;
            }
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
    _PutInteger(rep->value());
    return true;
}

bool MarshalStream::VisitLong(const PyLong* rep)
{
    _PutInteger(rep->value());
    return true;
}

bool MarshalStream::VisitReal(const PyFloat* rep)
{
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
    _PutOpcode(rep->value() ? MarshalOpcode::True : MarshalOpcode::False);
    return true;
}

bool MarshalStream::VisitNone(const PyNone*)
{
    _PutOpcode(MarshalOpcode::NoneValue);
    return true;
}

bool MarshalStream::VisitBuffer(const PyBuffer* rep)
{
    _PutOpcode(MarshalOpcode::BufferBytes);
    WriteSize(static_cast<uint32_t>(rep->size()));
    _PutBytes(rep->content().data(), rep->size());
    return true;
}

bool MarshalStream::VisitString(const PyString* rep)
{
    const std::string& str = rep->content();
    if (str.empty()) {
        _PutOpcode(MarshalOpcode::EmptyString);
        return true;
    }
    if (str.size() == 1) {
        _PutOpcode(MarshalOpcode::CharString);
        _Put<uint8_t>(static_cast<uint8_t>(str[0]));
        return true;
    }
    const uint8_t index = sMarshalStringTable.LookupIndex(str);
    if (index != 0) {
        _PutOpcode(MarshalOpcode::TableString);
        _Put<uint8_t>(index);
        return true;
    }
    _PutOpcode(MarshalOpcode::String);
    WriteSize(static_cast<uint32_t>(str.size()));
    _PutBytes(str);
    return true;
}

bool MarshalStream::VisitWString(const PyWString* rep)
{
    const std::string& str = rep->content();
    if (str.empty()) {
        _PutOpcode(MarshalOpcode::EmptyWString);
        return true;
    }
    _PutOpcode(MarshalOpcode::Utf8WString);
    WriteSize(static_cast<uint32_t>(str.size()));
    _PutBytes(str);
    return true;
}

bool MarshalStream::VisitToken(const PyToken* rep)
{
    const std::string& str = rep->GetValue();
    if (str.size() > kMaxTokenLength) {
        sLog.Error("Marshal", "Token of %lu bytes is too long to write.", static_cast<unsigned long>(str.size()));
        return false;
    }
    _PutOpcode(MarshalOpcode::Token);
    WriteSize(static_cast<uint32_t>(str.size()));
    _PutBytes(str);
    return true;
}

bool MarshalStream::VisitTuple(const PyTuple* rep)
{
    switch (rep->size()) {
    case 0: _PutOpcode(MarshalOpcode::EmptyTuple); break;
    case 1: _PutOpcode(MarshalOpcode::OneTuple); break;
    case 2: _PutOpcode(MarshalOpcode::TwoTuple); break;
    default:
        _PutOpcode(MarshalOpcode::Tuple);
        WriteSize(static_cast<uint32_t>(rep->size()));
        break;
    }
    return PyVisitor::VisitTuple(rep);
}

bool MarshalStream::VisitList(const PyList* rep)
{
    switch (rep->size()) {
    case 0: _PutOpcode(MarshalOpcode::EmptyList); break;
    case 1: _PutOpcode(MarshalOpcode::OneList); break;
    default:
        _PutOpcode(MarshalOpcode::List);
        WriteSize(static_cast<uint32_t>(rep->size()));
        break;
    }
    return PyVisitor::VisitList(rep);
}

bool MarshalStream::VisitDict(const PyDict* rep)
{
    _PutOpcode(MarshalOpcode::Dict);
    WriteSize(static_cast<uint32_t>(rep->size()));
    // Value first, then key.
    for (const PyDict::Entry& e : *rep)
        if (!_VisitChild(e.second) || !_VisitChild(e.first))
            return false;
    return true;
}

bool MarshalStream::VisitObject(const PyObject* rep)
{
    _PutOpcode(MarshalOpcode::Object);
    return PyVisitor::VisitObject(rep);
}

bool MarshalStream::VisitObjectEx(const PyObjectEx* rep)
{
    _PutOpcode(rep->isType2() ? MarshalOpcode::ObjectEx2 : MarshalOpcode::ObjectEx1);
    if (!_VisitChild(rep->header()))
        return false;
    for (const PyRep* item : rep->list())
        if (!_VisitChild(item))
            return false;
    _PutOpcode(MarshalOpcode::Marker);
    // Key first, then value.
    for (const PyDict::Entry& e : rep->dict())
        if (!_VisitChild(e.first) || !_VisitChild(e.second))
            return false;
    _PutOpcode(MarshalOpcode::Marker);
    return true;
}

namespace {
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

// Appends one fixed-size field in its column's storage form.
bool PutFixedField(Buffer& into, DBTYPE type, const PyRep* field)
{
    if (field == nullptr)
        return false;
    if (type == DBTYPE_R8 || type == DBTYPE_R4) {
        double d = 0.0;
        if (field->IsFloat())
            d = field->AsFloat()->value();
        else if (!field->IsNone())
            return false;
        if (type == DBTYPE_R8)
            into.Append<double>(d);
        else
            into.Append<float>(static_cast<float>(d));
        return true;
    }
    int64_t v;
    if (!FieldInteger(field, v))
        return false;
    // Narrow columns take the low bytes.
    switch (GetDBTypeBits(type)) {
    case 64: into.Append<int64_t>(v); break;
    case 32: into.Append<uint32_t>(static_cast<uint32_t>(v)); break;
    case 16: into.Append<uint16_t>(static_cast<uint16_t>(v)); break;
    default: into.Append<uint8_t>(static_cast<uint8_t>(v)); break;
    }
    return true;
}
}  // namespace

bool MarshalStream::VisitPackedRow(const PyPackedRow* rep)
{
    const DBRowDescriptor& desc = *rep->header();
    _PutOpcode(MarshalOpcode::PackedRow);
    if (!desc.visit(*this))
        return false;

    const PackedRowLayout layout(desc);
    const uint32_t fieldCount = static_cast<uint32_t>(rep->fields().size());
    Buffer unpacked;
    unpacked.Reserve<uint8_t>(layout.unpackedLength);
    for (uint32_t i : layout.sized) {
        const PyRep* field = i < fieldCount ? rep->GetField(i) : nullptr;
        if (!PutFixedField(unpacked, static_cast<DBTYPE>(desc.GetColumnType(i)), field))
            return WrongField(desc, i, field);
    }
    uint32_t bit = 0;
    for (uint32_t i : layout.bools) {
        const PyRep* field = i < fieldCount ? rep->GetField(i) : nullptr;
        if (field == nullptr || !(field->IsBool() || field->IsNone()))
            return WrongField(desc, i, field);
        if (bit > 7)
            bit = 0;
        if (bit == 0)
            unpacked.Append<uint8_t>(0);
        if (field->IsBool() && field->AsBool()->value())
            unpacked[unpacked.size() - 1] = static_cast<uint8_t>(unpacked[unpacked.size() - 1] | (1u << bit));
        ++bit;
    }
    WriteZeroPacked(unpacked);

    for (uint32_t i : layout.elements) {
        const PyRep* field = i < fieldCount ? rep->GetField(i) : nullptr;
        if (field == nullptr)
            return WrongField(desc, i, field);
        if (!field->visit(*this))
            return false;
    }
    return true;
}

bool MarshalStream::VisitSubStruct(const PySubStruct* rep)
{
    _PutOpcode(MarshalOpcode::SubStruct);
    return PyVisitor::VisitSubStruct(rep);
}

bool MarshalStream::VisitSubStream(const PySubStream* rep)
{
    rep->EncodeData();
    if (rep->data() == nullptr)
        return false;
    _PutOpcode(MarshalOpcode::SubStream);
    WriteSize(static_cast<uint32_t>(rep->data()->size()));
    _PutBytes(rep->data()->content().data(), rep->data()->size());
    return true;
}

bool MarshalStream::VisitChecksumedStream(const PyChecksumedStream* rep)
{
    sLog.Error("MarshalStream", "MarshalStream on the server size should never send checksummed objects");
    _PutOpcode(MarshalOpcode::ChecksumedStream);
    _Put<uint32_t>(rep->checksum());
    return PyVisitor::VisitChecksumedStream(rep);
}
