#ifndef QAX_QAXCOMMON_MARSHAL_MARSHALOPCODES_H
#define QAX_QAXCOMMON_MARSHAL_MARSHALOPCODES_H

#include <cstdint>

// Marshal stream: 0x7E, uint32 save count N, one element, then N uint32 save slots
// at the very end. Each element starts with an opcode byte: the low six bits are the
// opcode, flagSave keeps the value in the next save slot, flagUnknown means nothing.
const uint8_t MarshalHeaderByte = 0x7E;
const uint8_t MarshalOpcodeMask = 0x3F;
const uint8_t flagSave = 0x40;
const uint8_t flagUnknown = 0x80;

enum class MarshalOpcode : uint8_t {
    NoneValue = 0x01,
    Token = 0x02,
    Int64 = 0x03,
    Int32 = 0x04,
    Int16 = 0x05,
    Int8 = 0x06,
    IntMinusOne = 0x07,
    IntZero = 0x08,
    IntOne = 0x09,
    Real = 0x0A,
    RealZero = 0x0B,
    BufferBytes = 0x0D,
    EmptyString = 0x0E,
    CharString = 0x0F,
    ShortString = 0x10,
    TableString = 0x11,
    Ucs2String = 0x12,
    String = 0x13,
    Tuple = 0x14,
    List = 0x15,
    Dict = 0x16,
    Object = 0x17,
    SubStruct = 0x19,
    SavedStreamElement = 0x1B,
    ChecksumedStream = 0x1C,
    True = 0x1F,
    False = 0x20,
    ObjectEx1 = 0x22,
    ObjectEx2 = 0x23,
    EmptyTuple = 0x24,
    OneTuple = 0x25,
    EmptyList = 0x26,
    OneList = 0x27,
    EmptyWString = 0x28,
    Ucs2Char = 0x29,
    PackedRow = 0x2A,
    SubStream = 0x2B,
    TwoTuple = 0x2C,
    Marker = 0x2D,
    Utf8WString = 0x2E,
    VarInteger = 0x2F,
};

#endif
