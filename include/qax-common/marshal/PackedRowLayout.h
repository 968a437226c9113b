#ifndef QAX_QAXCOMMON_MARSHAL_PACKEDROWLAYOUT_H
#define QAX_QAXCOMMON_MARSHAL_PACKEDROWLAYOUT_H

#include <cstdint>
#include <vector>

class DBRowDescriptor;

// Where each column of a packed row goes: the fixed-size columns by bit size, largest
// first and equal sizes in column order, then the BOOL bits, then one element per
// column of no fixed size.
struct PackedRowLayout {
    struct Column {
        uint32_t index;
        uint32_t type;   // DBTYPE
        uint32_t bytes;  // 8, 4, 2 or 1
    };

    PackedRowLayout() : unpackedLength(0), columnCount(0) {}
    explicit PackedRowLayout(const DBRowDescriptor& desc);

    std::vector<Column> sized;
    std::vector<uint32_t> bools;
    std::vector<uint32_t> elements;
    // Bytes of the unpacked fixed part.
    uint32_t unpackedLength;
    uint32_t columnCount;
};

#endif
