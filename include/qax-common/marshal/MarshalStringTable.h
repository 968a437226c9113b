#ifndef QAX_QAXCOMMON_MARSHAL_MARSHALSTRINGTABLE_H
#define QAX_QAXCOMMON_MARSHAL_MARSHALSTRINGTABLE_H

#include <cstdint>
#include <string>

#include "common/utils/Singleton.h"

// The strings the client and the server both know by index (opcode TableString).
// Indexes and texts are part of the wire format.
class MarshalStringTable : public Singleton<MarshalStringTable>
{
public:
    MarshalStringTable();

    // Made on first use, also when that is on a connection's worker thread.
    static MarshalStringTable* get()
    {
        static MarshalStringTable table;
        return &table;
    }

    // 1..StringTableSize for an entry of exactly that text, 0 otherwise.
    uint8_t LookupIndex(const std::string& str) const;
    uint8_t LookupIndex(const char* str) const;
    // The entry's text, or null outside 1..StringTableSize.
    const char* GetString(uint8_t index) const;
    // The same with the text's length.
    const char* GetString(uint8_t index, size_t& length) const;

    static const uint8_t StringTableSize = 195;

private:
    static uint32_t _Hash(const char* str, size_t len);
    static uint64_t _Head(const char* str, size_t len);

    static const char* const sTable[StringTableSize];
    // Entry index by hash (open addressing, 0 empty), and the lengths entries have.
    static const size_t kPlaces = 512;
    uint8_t mPlaces[kPlaces];
    uint8_t mLengths[StringTableSize];
    // The first eight bytes of each entry (zero-padded), compared before the rest.
    uint64_t mHeads[StringTableSize];
    uint64_t mLengthSet;
    size_t mMaxLength;
};

#define sMarshalStringTable (*MarshalStringTable::get())

#endif
