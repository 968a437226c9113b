#ifndef QAX_QAXCOMMON_MARSHAL_QAXUNMARSHAL_H
#define QAX_QAXCOMMON_MARSHAL_QAXUNMARSHAL_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/utils/Buffer.h"
#include "qax-common/marshal/MarshalOpcodes.h"
#include "qax-common/python/PyRep.h"

// One marshal stream to a new value tree (owned by the caller), or null.
PyRep* Unmarshal(const Buffer& data);
// The same for a stream that may be zlib-deflated (first byte 0x78).
PyRep* InflateUnmarshal(const Buffer& data);

// Reads one stream. Every read is checked against the bytes left, so no input can
// read past the end, allocate for a count the bytes cannot hold or nest without end.
class UnmarshalReader
{
public:
    // Deepest nesting of elements a stream may have.
    static const uint32_t MaxDepth = 128;
    // Most values a stream may stand for once its saved values are counted at each use.
    static const uint64_t MaxExpandedValues = 1u << 24;

    UnmarshalReader();
    ~UnmarshalReader();

    PyRep* ReadStream(const Buffer& stream);

protected:
    typedef PyRep* (UnmarshalReader::*ReadFunc)(uint8_t opcode);

    PyRep* ReadElement();
    bool ReadSize(uint32_t& size);
    // Unpacks into at most maxLength bytes; the rest would be cut anyway.
    bool ReadZeroPacked(Buffer& into, uint32_t maxLength);

    // A new T over the next len bytes, or null when fewer are left.
    template <typename T>
    PyRep* _TakeBytes(uint32_t len)
    {
        if (!_Need(len))
            return nullptr;
        T* r = new T(mPos, mPos + len);
        mPos += len;
        return r;
    }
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
    PyRep* _ReadInteger(uint8_t opcode);
    PyRep* _ReadReal(uint8_t opcode);
    PyRep* _ReadBuffer(uint8_t opcode);
    PyRep* _ReadString(uint8_t opcode);
    PyRep* _ReadTableString(uint8_t opcode);
    PyRep* _ReadWString(uint8_t opcode);
    PyRep* _ReadTuple(uint8_t opcode);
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

    // False, with an error line, when fewer than len bytes are left.
    bool _Need(size_t len);
    // False when count items of at least minBytes each cannot fit the bytes left.
    bool _NeedItems(const char* what, uint32_t count, size_t minBytes);
    template <typename T>
    bool _Read(T& value);
    bool _ReadUtf16(uint32_t units, std::string& utf8);
    bool _TakeSaveSlot(uint32_t& slot);

    static const ReadFunc sReadFuncs[64];

    const uint8_t* mPos;
    const uint8_t* mEnd;
    const uint8_t* mSlotPos;
    uint32_t mSlotsLeft;
    // Slot k is entry k - 1; each filled entry holds one reference.
    std::vector<PyRep*> mSaved;
    std::vector<uint64_t> mSavedWeight;
    uint32_t mDepth;
    uint64_t mExpanded;
};

#endif
