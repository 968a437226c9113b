#include "PackedRowLayout.h"

#include "common/database/dbtype.h"
#include "qax-common/python/classes/PyDatabase.h"

PackedRowLayout::PackedRowLayout(const DBRowDescriptor& desc) : unpackedLength(0)
{
    const uint32_t count = desc.GetColumnCount();
    std::vector<uint8_t> bits(count);
    uint64_t totalBits = 0;
    for (uint32_t i = 0; i < count; ++i) {
        bits[i] = GetDBTypeBits(static_cast<DBTYPE>(desc.GetColumnType(i)));
        totalBits += bits[i];
        if (bits[i] == 1)
            bools.push_back(i);
        else if (bits[i] == 0)
            elements.push_back(i);
    }
    for (uint8_t size : {64, 32, 16, 8})
        for (uint32_t i = 0; i < count; ++i)
            if (bits[i] == size)
                sized.push_back(i);
    unpackedLength = static_cast<uint32_t>((totalBits + 7) / 8);
}
