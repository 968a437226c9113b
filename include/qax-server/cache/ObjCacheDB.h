#ifndef QAX_SERVER_CACHE_OBJCACHEDB_H
#define QAX_SERVER_CACHE_OBJCACHEDB_H

#include <map>
#include <string>
#include <vector>

class PyRep;

// The generators of the static cached objects: one fixed query per object ID,
// its whole result converted into the object's shape.
class ObjCacheDB
{
public:
    ObjCacheDB();

    // New value tree of the object, or null (unknown ID, failed query). The ID is
    // matched exactly, letter case included.
    PyRep* GetCachableObject(const std::string& objectID) const;

    // Every object ID with a generator, in byte-wise order.
    std::vector<std::string> GetObjectIDs() const;

protected:
    enum Shape { kRowSet, kPackedRowList };

    struct Generator {
        const char* objectID;
        Shape shape;
        // Name used in the query error line where it differs from the object ID.
        const char* errorName;
        const char* query;
    };

    static const Generator kGenerators[];

    PyRep* _Generate(const Generator& gen) const;

    std::map<std::string, const Generator*> mGenerators;
};

#endif
