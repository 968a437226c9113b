#ifndef QAX_QAXCOMMON_MARSHAL_PACKEDROWLAYOUT_H
#define QAX_QAXCOMMON_MARSHAL_PACKEDROWLAYOUT_H

#include <cstdint>
#include <vector>

class DBRowDescriptor;

// Where each column of a packed row goes: the fixed-size columns by bit size, largest
// first and equal sizes in column order, then the BOOL bits, then one element per
// column of no fixed size.
struct PackedRowLayout {
    explicit PackedRowLayout(const DBRowDescriptor& desc);

    std::vector<uint32_t> sized;
    std::vector<uint32_t> bools;
    std::vector<uint32_t> elements;
    // Bytes of the unpacked fixed part.
    uint32_t unpackedLength;
};

#endif
