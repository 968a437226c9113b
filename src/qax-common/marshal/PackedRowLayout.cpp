/*
 * Sorts the columns of a row descriptor by bit width into the lists that a packed row is written
 * from.
 */
#include "qax-common/marshal/PackedRowLayout.h"

#include "common/database/dbtype.h"
#include "qax-common/python/classes/PyDatabase.h"

PackedRowLayout::PackedRowLayout(const DBRowDescriptor& desc) : unpackedLength(0), columnCount(desc.GetColumnCount())
{
    std::vector<uint32_t> types(columnCount);
    std::vector<uint8_t> bits(columnCount);
    uint64_t totalBits = 0;
    for (uint32_t i = 0; i < columnCount; ++i) {
        types[i] = desc.GetColumnType(i);
        bits[i] = GetDBTypeBits(static_cast<DBTYPE>(types[i]));
        totalBits += bits[i];
        if (bits[i] == 1)
            bools.push_back(i);
        else if (bits[i] == 0)
            elements.push_back(i);
    }
    for (uint8_t size : {64, 32, 16, 8})
        for (uint32_t i = 0; i < columnCount; ++i)
            if (bits[i] == size)
                sized.push_back(Column{i, types[i], static_cast<uint32_t>(size / 8)});
    // Rounds the bits up to whole bytes: a 64-bit, a 16-bit and three one-bit columns make 83
    // bits, so 11 bytes. Zero-width columns add nothing.
    unpackedLength = static_cast<uint32_t>((totalBits + 7) / 8);
}
