#ifndef QAX_QAXCOMMON_MARSHAL_QAXMARSHAL_H
#define QAX_QAXCOMMON_MARSHAL_QAXMARSHAL_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/utils/Buffer.h"
#include "qax-common/marshal/MarshalOpcodes.h"
#include "qax-common/marshal/PackedRowLayout.h"
#include "qax-common/python/PyVisitor.h"

// Writes rep as one marshal stream behind what into already holds. On failure the
// bytes appended so far stay in into.
bool Marshal(const PyRep* rep, Buffer& into);
// The same, zlib-deflated when the stream is deflationLimit bytes or more; on failure
// into is unchanged.
bool MarshalDeflate(const PyRep* rep, Buffer& into, uint32_t deflationLimit);

// Writes the value tree as a marshal stream; a value tree is turned into bytes by
// visiting it. The writer keeps nothing: the tree and the buffer are the caller's.
class MarshalStream : public PyVisitor
{
public:
    // Largest stream written (128 MiB): a tree that would take more fails the
    // marshal, so no tree reaches the buffer's own size limit.
    static constexpr uint32_t MaxStreamSize = 0x8000000;

    MarshalStream();

    bool Save(const PyRep* rep, Buffer& into);

protected:
    bool VisitInteger(const PyInt* rep) override;
    bool VisitLong(const PyLong* rep) override;
    bool VisitReal(const PyFloat* rep) override;
    bool VisitBoolean(const PyBool* rep) override;
    bool VisitNone(const PyNone* rep) override;
    bool VisitBuffer(const PyBuffer* rep) override;
    bool VisitString(const PyString* rep) override;
    bool VisitWString(const PyWString* rep) override;
    bool VisitToken(const PyToken* rep) override;

    bool VisitTuple(const PyTuple* rep) override;
    bool VisitList(const PyList* rep) override;
    bool VisitDict(const PyDict* rep) override;
    bool VisitObject(const PyObject* rep) override;
    bool VisitObjectEx(const PyObjectEx* rep) override;
    bool VisitPackedRow(const PyPackedRow* rep) override;
    bool VisitSubStruct(const PySubStruct* rep) override;
    bool VisitSubStream(const PySubStream* rep) override;
    bool VisitChecksumedStream(const PyChecksumedStream* rep) override;

    // One byte below 255, else 0xFF and the uint32.
    void WriteSize(uint32_t size);
    // Zero-packs the bytes, then writes the packed length and bytes.
    bool WriteZeroPacked(const uint8_t* data, size_t length);

    void _PutOpcode(MarshalOpcode op) { mBuffer->Append<uint8_t>(static_cast<uint8_t>(op)); }
    template <typename T>
    void _Put(const T& value)
    {
        mBuffer->Append<T>(value);
    }
    void _PutBytes(const uint8_t* data, size_t len) { mBuffer->AppendSeq(data, data + len); }
    void _PutBytes(const std::string& str)
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(str.data());
        _PutBytes(p, str.size());
    }
    // An opcode and its fixed-size value (up to 7 bytes), or its size, in one append.
    template <typename T>
    void _PutOpcodeAnd(MarshalOpcode op, T value)
    {
        static_assert(sizeof(T) <= 7, "one word");
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof(T));
        mBuffer->AppendWord(static_cast<uint8_t>(op) | (bits << 8), 1 + sizeof(T));
    }
    void _PutOpcodeSize(MarshalOpcode op, uint32_t size)
    {
        if (size < 0xFF)
            mBuffer->AppendWord(static_cast<uint8_t>(op) | (static_cast<uint64_t>(size) << 8), 2);
        else
            mBuffer->AppendWord(static_cast<uint8_t>(op) | 0xFF00u | (static_cast<uint64_t>(size) << 16), 6);
    }
    // The integer kinds share their small forms.
    void _PutInteger(int64_t value);

private:
    // One value by the visit operation of its kind, called directly; false for null.
    bool _Write(const PyRep* rep);
    template <typename Seq>
    bool _WriteItems(const Seq& items);
    // False (logged once) when more bytes would make the stream pass MaxStreamSize.
    bool _Room(uint64_t more)
    {
        return static_cast<uint64_t>(mBuffer->size() - mStart) + more <= MaxStreamSize || _TooLong();
    }
    bool _TooLong();

    Buffer* mBuffer;
    uint32_t mStart;
    bool mTooLong;
    // The descriptor of the last packed row written: where its bytes lie in the
    // stream, and its column layout. The next row on it copies both.
    const DBRowDescriptor* mRowDesc;
    uint32_t mRowDescStart;
    uint32_t mRowDescLength;
    PackedRowLayout mRowLayout;
    // Packed rows whose element columns are being written.
    uint32_t mRowDepth;
    std::vector<uint8_t> mUnpacked;
    std::vector<uint8_t> mPacked;
};

#endif
