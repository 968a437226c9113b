#ifndef QAX_QAXCOMMON_PACKETS_PACKETUTIL_H
#define QAX_QAXCOMMON_PACKETS_PACKETUTIL_H

// What the generated message classes share.

#include <cinttypes>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/log/logsys.h"
#include "qax-common/python/PyRep.h"

template <typename Test>
inline bool PacketIs(const PyRep* rep, Test test)
{
    return rep != nullptr && (rep->*test)();
}

inline const char* PacketTypeName(const PyRep* rep)
{
    return rep != nullptr ? rep->TypeName() : "NULL";
}

// Releases every value of a map member and empties it.
template <typename K>
inline void PacketClearMap(std::map<K, PyRep*>& map)
{
    for (auto& entry : map)
        PyDecRef(entry.second);
    map.clear();
}

// Stores a value (whose reference the map takes) under key, releasing an old one.
template <typename K>
inline void PacketMapStore(std::map<K, PyRep*>& map, const K& key, PyRep* value)
{
    auto res = map.emplace(key, value);
    if (!res.second) {
        PyDecRef(res.first->second);
        res.first->second = value;
    }
}

inline PyObjectEx* PacketCopyObjectEx(const PyObjectEx* obj)
{
    return new PyObjectEx(*obj);
}

#endif
