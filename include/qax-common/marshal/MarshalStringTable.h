#ifndef QAX_QAXCOMMON_MARSHAL_MARSHALSTRINGTABLE_H
#define QAX_QAXCOMMON_MARSHAL_MARSHALSTRINGTABLE_H

#include <cstdint>
#include <string>
#include <unordered_map>

#include "common/utils/Singleton.h"

// The strings the client and the server both know by index (opcode TableString).
// Indexes and texts are part of the wire format.
class MarshalStringTable : public Singleton<MarshalStringTable>
{
public:
    MarshalStringTable();

    // 1..StringTableSize for an entry of exactly that text, 0 otherwise.
    uint8_t LookupIndex(const std::string& str) const;
    uint8_t LookupIndex(const char* str) const;
    // The entry's text, or null outside 1..StringTableSize.
    const char* GetString(uint8_t index) const;

    static const uint8_t StringTableSize = 195;

private:
    static uint32_t _Hash(const char* str, size_t len);

    static const char* const sTable[StringTableSize];
    std::unordered_map<uint32_t, uint8_t> mHashIndex;
};

#define sMarshalStringTable (*MarshalStringTable::get())

#endif
