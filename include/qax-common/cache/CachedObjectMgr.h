#ifndef QAX_QAXCOMMON_CACHE_CACHEDOBJECTMGR_H
#define QAX_QAXCOMMON_CACHE_CACHEDOBJECTMGR_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "qax-common/python/PyRep.h"

class PyCachedObjectDecoder;
class PyCachedCall;

// The server's cached objects: value trees marshalled once and kept as bytes,
// stamped with the time they were stored and the CRC-32 of the bytes, keyed by
// the object ID collapsed into text. Not locked: the main thread owns it.
class CachedObjectMgr
{
public:
    // Node ID written into every full object and hint built here.
    static const uint32_t kCacheNodeID = 333444;
    // Streams this long or longer are deflated.
    static const uint32_t kDeflateThreshold = 8192;
    static const uint32_t kCacheFileMagic = 0xFF886622;
    // Folder of the cache files shipped with the server data.
    static const char* const kShippedCacheDir;

    CachedObjectMgr() = default;
    CachedObjectMgr(const CachedObjectMgr&) = delete;
    CachedObjectMgr& operator=(const CachedObjectMgr&) = delete;
    ~CachedObjectMgr();

    // The object ID collapsed into "a.b.c"; empty (and logged) when the ID holds
    // anything but integers, strings, tuples and lists.
    static std::string ObjectIDToString(const PyRep* objectID);

    bool IsCached(const PyRep* objectID) const;
    bool IsCached(const std::string& key) const;
    bool IsCacheUpToDate(const PyRep* objectID, uint32_t version, uint64_t timestamp) const;
    void Invalidate(const PyRep* objectID);

    // Takes over *contents (the pointer is nulled), marshals and stores it.
    void Update(const PyRep* objectID, PyRep** contents);
    void Update(const std::string& key, PyRep** contents);
    // The bytes a record keeps of contents (marshalled, deflated from kDeflateThreshold on)
    // and their checksum, the record's version; false when contents does not marshal.
    // Touches nothing shared: any thread may encode a tree of its own.
    static bool Encode(const PyRep* contents, Buffer& into, uint32_t& version);
    // Stores bytes that Encode made, with their version; takes over *data (nulled).
    void UpdateEncoded(const PyRep* objectID, Buffer** data, uint32_t version);

    // New hint ("util.CachedObject"), or null when nothing is cached under the key.
    PyRep* GetCacheHint(const PyRep* objectID) const;
    PyRep* GetCacheHint(const std::string& key) const;
    // New full object ("objectCaching.CachedObject"), or null.
    PyObject* BuildCachedObject(const PyRep* objectID) const;
    PyObject* BuildCachedObject(const std::string& key) const;

    // The manager's own cache files: <dir>/<key>.cache with a 20-byte header.
    // A key that could leave the folder as a file name is refused.
    bool LoadCachedFromFile(const std::string& cacheDir, const PyRep* objectID);
    bool LoadCachedFromFile(const std::string& cacheDir, const std::string& key);
    bool SaveCachedToFile(const std::string& cacheDir, const PyRep* objectID) const;
    bool SaveCachedToFile(const std::string& cacheDir, const std::string& key) const;

    // Shipped cache files (read only).
    void UpdateFromSubStream(const std::string& key, PySubStream** stream);
    PySubStream* LoadCacheFile(const char* key);
    PySubStream* LoadCacheFile(const PyRep* objectID, const char* key);
    PySubStream* LoadCacheFile(const char* path, const char* key);
    static void GetCacheFileName(const PyRep* objectID, std::string& into);
    PyCachedObjectDecoder* LoadCachedObject(const char* path, const char* key);
    PyCachedCall* LoadCachedCall(const char* path, const char* key);

    // Whether key may be used as a file name inside a cache folder.
    static bool IsSafeFileKey(const std::string& key);

protected:
    class CacheRecord
    {
    public:
        CacheRecord() : objectID(nullptr), timestamp(0), version(0), cache(nullptr) {}
        ~CacheRecord();

        PyRep* objectID;
        uint64_t timestamp;
        uint32_t version;
        PyBuffer* cache;
    };

    // Takes over *buffer and stores a new record of that version, replacing an old one.
    void _StoreRecord(const PyRep* objectID, PyBuffer** buffer, uint32_t version);
    const CacheRecord* _Find(const PyRep* objectID, std::string& key) const;
    template <typename Fn>
    static auto _WithKey(const std::string& key, Fn fn) -> decltype(fn(static_cast<const PyRep*>(nullptr)));

    std::map<std::string, CacheRecord*> mCachedObjects;
};

// One cached object in its full wire form.
class PyCachedObject
{
public:
    PyCachedObject();
    ~PyCachedObject();
    PyCachedObject(const PyCachedObject&) = delete;
    PyCachedObject& operator=(const PyCachedObject&) = delete;

    PyObject* Encode() const;
    PyObject* EncodeHint() const;
    PyCachedObject* Clone() const;
    void Dump(FILE* into, const char* pfx, bool contents) const;

    uint64_t timestamp;
    uint32_t version;
    uint32_t nodeID;
    bool shared;
    PyBuffer* cache;
    bool compressed;
    PyRep* objectID;
};

// A cached object read from a shipped cache file.
class PyCachedObjectDecoder
{
public:
    PyCachedObjectDecoder();
    ~PyCachedObjectDecoder();
    PyCachedObjectDecoder(const PyCachedObjectDecoder&) = delete;
    PyCachedObjectDecoder& operator=(const PyCachedObjectDecoder&) = delete;

    // Takes over *stream (the pointer is nulled).
    bool Decode(PySubStream** stream);
    void Dump(FILE* into, const char* pfx, bool contents) const;

    uint64_t timestamp;
    uint32_t version;
    uint32_t nodeID;
    bool shared;
    PySubStream* cache;
    bool compressed;
    PyRep* objectID;
};

// A cached call result read from a shipped cache file.
class PyCachedCall
{
public:
    PyCachedCall();
    ~PyCachedCall();
    PyCachedCall(const PyCachedCall&) = delete;
    PyCachedCall& operator=(const PyCachedCall&) = delete;

    bool Decode(PySubStream** stream);
    void Dump(FILE* into, const char* pfx, bool contents) const;

    PyRep* result;
};

#endif
