/*
 * Keeps marshalled objects in memory under a text key made from a Python id, and hands them out
 * whole or as short hints. New contents flow from Update through Encode and UpdateEncoded to
 * _StoreRecord, which replaces the record under the same key. Overloads that take a string key
 * wrap it in a PyString and follow the id path. Records can be saved to files and loaded again,
 * while shipped cache files are decoded by PyCachedObjectDecoder or PyCachedCall. References are
 * counted by hand, and a pointer-to-pointer argument marks an object that the callee takes over.
 */
#include "qax-common/cache/CachedObjectMgr.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "common/log/LogNew.h"
#include "common/log/logsys.h"
#include "common/network/Deflate.h"
#include "common/platform/Platform.h"
#include "common/time/Timer.h"
#include "common/utils/Misc.h"
#include "common/utils/StrUtils.h"
#include "qax-common/marshal/QAXMarshal.h"
#include "qax-common/packets/ObjectCache.h"
#include "qax-common/python/PyVisitor.h"

const char* const CachedObjectMgr::kShippedCacheDir = "../data/cache/";

namespace {

// First byte of contents that are stored plain. BuildCachedObject reports contents with any other
// first byte as compressed.
const uint8_t kMarshalHeader = 0x7E;
// Sum of the header fields: 8 bytes of timestamp, then 4 each for version, content length and
// magic number.
const size_t kCacheFileHeaderSize = 20;

// Collapses integers and strings, walking tuples and lists, into "a.b.c". A client
// names objects by such ids, and shared values can make a short id stand for a huge
// one: a key grows to at most kMaxCacheKeyLength bytes from at most kMaxCacheKeyValues
// values, or the id does not collapse.
const size_t kMaxCacheKeyLength = 1024;
const uint64_t kMaxCacheKeyValues = 4096;

// Builds the key in result while the walk visits the id. The tuple ("a", 5, "b") becomes "a.5.b",
// and a plain string is its own key, so the string "a.5.b" finds a record that was stored under
// that tuple. A visit method that returns false makes the whole id fail.
class StringCollapseVisitor : public PyVisitor
{
public:
    StringCollapseVisitor() { SetWalkBudget(kMaxCacheKeyValues); }

    bool VisitInteger(const PyInt* rep) override
    {
        _Dot();
        // A number adds only a few characters, so it is appended first and the length is checked
        // afterwards.
        result += std::to_string(rep->value());
        return _Fits();
    }
    bool VisitString(const PyString* rep) override
    {
        _Dot();
        // A string can be huge, so its length is tested before it is copied. In this branch _Fits
        // fails by the same limit and is called for its log line.
        if (result.size() + rep->content().size() > kMaxCacheKeyLength)
            return _Fits(rep->content().size());
        result += rep->content();
        return true;
    }
    // The remaining types have no place in a key, and one of them anywhere in the id rejects it.
    bool VisitLong(const PyLong*) override { return false; }
    bool VisitReal(const PyFloat*) override { return false; }
    bool VisitBoolean(const PyBool*) override { return false; }
    bool VisitNone(const PyNone*) override { return false; }
    bool VisitBuffer(const PyBuffer*) override { return false; }
    bool VisitWString(const PyWString*) override { return false; }
    bool VisitToken(const PyToken*) override { return false; }
    bool VisitDict(const PyDict*) override { return false; }
    bool VisitObject(const PyObject*) override { return false; }
    bool VisitObjectEx(const PyObjectEx*) override { return false; }
    bool VisitPackedRow(const PyPackedRow*) override { return false; }
    bool VisitSubStruct(const PySubStruct*) override { return false; }
    bool VisitSubStream(const PySubStream*) override { return false; }
    bool VisitChecksumedStream(const PyChecksumedStream*) override { return false; }

    std::string result;

private:
    void _Dot()
    {
        if (!result.empty())
            result += '.';
    }
    bool _Fits(size_t more = 0)
    {
        if (result.size() + more <= kMaxCacheKeyLength)
            return true;
        sLog.Error("Cached Obj Mgr", "Object ID collapses into a key longer than %lu bytes.",
                   static_cast<unsigned long>(kMaxCacheKeyLength));
        return false;
    }
};

// The key of an object ID; false (logged) when it cannot be collapsed.
bool CollapseKey(const PyRep* objectID, std::string& key)
{
    StringCollapseVisitor v;
    if (objectID != nullptr && objectID->visit(v)) {
        key = v.result;
        return true;
    }
    sLog.Error("Cached Obj Mgr", "Failed to convert cache hind object ID into collapsed string:");
    if (objectID != nullptr)
        objectID->Dump(SERVICE__ERROR, "    ");
    // ObjectIDToString ignores the return value and relies on the key being empty after a failure.
    key.clear();
    return false;
}

// Starts from all ones and inverts the end value, the usual CRC-32 convention. The result serves
// as the version of a cached object.
uint32_t CRC32Of(const Buffer& b) { return ~CRC32Update(b.data(), b.size(), 0xFFFFFFFF); }

// Writes the low byte first whatever the byte order of the host: 0x0102 in 4 bytes becomes 02 01
// 00 00. At most 8 bytes may be asked for, since a wider shift is undefined.
void PutLE(uint8_t* at, uint64_t value, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t GetLE(const uint8_t* at, size_t bytes)
{
    uint64_t v = 0;
    // Each byte is widened to 64 bits before the shift, because the timestamp needs shifts of up
    // to 56 bits, too many for an int.
    for (size_t i = 0; i < bytes; ++i)
        v |= static_cast<uint64_t>(at[i]) << (8 * i);
    return v;
}

// Joins the parts without checking them, so callers must have passed the key through IsSafeFileKey
// first.
std::string CacheFilePath(const std::string& dir, const std::string& key)
{
    return dir + "/" + key + ".cache";
}

void DumpCachedFields(FILE* into, const char* pfx, const PyRep* objectID, uint64_t timestamp, uint32_t version,
                      uint32_t nodeID, bool shared, bool compressed)
{
    const std::string deeper = std::string(pfx) + "    ";
    std::fprintf(into, "%sCached Object:\n", pfx);
    std::fprintf(into, "%s  ObjectID:\n", pfx);
    if (objectID != nullptr)
        objectID->Dump(into, deeper.c_str());
    std::fprintf(into, "%s  Version Time: %" PRIu64 "\n", pfx, timestamp);
    std::fprintf(into, "%s  Version: %u\n", pfx, version);
    std::fprintf(into, "%s  NodeID: %u\n", pfx, nodeID);
    std::fprintf(into, "%s  Shared: %s\n", pfx, shared ? "yes" : "no");
    std::fprintf(into, "%s  Compressed: %s\n", pfx, compressed ? "yes" : "no");
}

void DumpContents(FILE* into, const char* pfx, const PyRep* contents)
{
    const std::string deeper = std::string(pfx) + "    ";
    std::fprintf(into, "%s  Contents:\n", pfx);
    if (contents != nullptr)
        contents->Dump(into, deeper.c_str());
}

}  // namespace

/************************************************************************/
/* CachedObjectMgr                                                      */
/************************************************************************/
CachedObjectMgr::CacheRecord::~CacheRecord()
{
    // A record holds one reference to its id and one to its buffer.
    PyDecRef(objectID);
    PyDecRef(cache);
}

CachedObjectMgr::~CachedObjectMgr()
{
    for (auto& entry : mCachedObjects) {
        delete entry.second;
        entry.second = nullptr;
    }
}

std::string CachedObjectMgr::ObjectIDToString(const PyRep* objectID)
{
    std::string key;
    CollapseKey(objectID, key);
    return key;
}

template <typename Fn>
auto CachedObjectMgr::_WithKey(const std::string& key, Fn fn) -> decltype(fn(static_cast<const PyRep*>(nullptr)))
{
    // The temporary id lives only for the duration of fn. A callee that keeps it must take its own
    // reference, as _StoreRecord does, and the result must not point into it.
    PyString* id = new PyString(key);
    auto result = fn(id);
    PyDecRef(id);
    return result;
}

// The returned record still belongs to the map and is valid until its key is invalidated or stored
// again. The key is filled in even when no record exists, and is empty when the id does not
// collapse.
const CachedObjectMgr::CacheRecord* CachedObjectMgr::_Find(const PyRep* objectID, std::string& key) const
{
    if (!CollapseKey(objectID, key))
        return nullptr;
    auto it = mCachedObjects.find(key);
    return it == mCachedObjects.end() ? nullptr : it->second;
}

bool CachedObjectMgr::IsCached(const PyRep* objectID) const
{
    std::string key;
    return _Find(objectID, key) != nullptr;
}

bool CachedObjectMgr::IsCached(const std::string& key) const
{
    return _WithKey(key, [this](const PyRep* id) { return IsCached(id); });
}

bool CachedObjectMgr::IsCacheUpToDate(const PyRep* objectID, uint32_t version, uint64_t timestamp) const
{
    std::string key;
    const CacheRecord* r = _Find(objectID, key);
    // Both values must match exactly, so a caller holding a later timestamp than the record also
    // counts as out of date.
    return r != nullptr && r->version == version && r->timestamp == timestamp;
}

void CachedObjectMgr::Invalidate(const PyRep* objectID)
{
    std::string key;
    if (!CollapseKey(objectID, key))
        return;
    auto it = mCachedObjects.find(key);
    if (it != mCachedObjects.end()) {
        delete it->second;
        mCachedObjects.erase(it);
    }
}

void CachedObjectMgr::Update(const PyRep* objectID, PyRep** contents)
{
    // Ownership is taken before anything can fail, so the caller's pointer is null on every way
    // out and each path below has to release the value.
    PyRep* value = *contents;
    *contents = nullptr;
    std::string key;
    if (!CollapseKey(objectID, key)) {
        // An ID without a key is never cached: two such objects would share one record.
        PyDecRef(value);
        return;
    }
    Buffer* data = new Buffer();
    uint32_t version = 0;
    const bool ok = Encode(value, *data, version);
    // The encoded bytes stand on their own, so the value can go whether or not the encoding
    // worked.
    PyDecRef(value);
    if (!ok) {
        sLog.Error("Cached Obj Mgr", "Failed to marshal or deflate new cache object.");
        delete data;
        return;
    }
    UpdateEncoded(objectID, &data, version);
}

bool CachedObjectMgr::Encode(const PyRep* contents, Buffer& into, uint32_t& version)
{
    if (!MarshalDeflate(contents, into, kDeflateThreshold))
        return false;
    // The checksum covers the bytes as they will be stored, after marshalling and any deflating,
    // not the value itself.
    version = CRC32Of(into);
    return true;
}

// Stores bytes that are already encoded. The version is recorded as given and is not computed
// again, so it should be the one that Encode returned for these bytes.
void CachedObjectMgr::UpdateEncoded(const PyRep* objectID, Buffer** data, uint32_t version)
{
    PyBuffer* buf = new PyBuffer(data);
    _StoreRecord(objectID, &buf, version);
}

void CachedObjectMgr::Update(const std::string& key, PyRep** contents)
{
    // The lambda returns a dummy 0 because _WithKey keeps the result in a variable, which a void
    // call could not fill.
    _WithKey(key, [&](const PyRep* id) {
        Update(id, contents);
        return 0;
    });
}

// Takes over the caller's reference to the buffer, also on failure, and sets the caller's pointer
// to null. The timestamp is the moment of storing.
void CachedObjectMgr::_StoreRecord(const PyRep* objectID, PyBuffer** buffer, uint32_t version)
{
    std::string key;
    if (!CollapseKey(objectID, key)) {
        PyDecRef(*buffer);
        *buffer = nullptr;
        return;
    }
    CacheRecord* r = new CacheRecord();
    r->timestamp = GetFileTimeNow();
    // The const is cast away only so that the record can count its reference; the id is not
    // changed.
    r->objectID = const_cast<PyRep*>(objectID);
    PyIncRef(r->objectID);
    r->cache = *buffer;
    *buffer = nullptr;
    r->version = version;

    // The new record already has its references at this point, so an objectID or buffer that the
    // old record also holds survives the deletion.
    auto it = mCachedObjects.find(key);
    if (it != mCachedObjects.end()) {
        sLog.Debug("CachedObjMgr", "Destroying old cached object with ID '%s' of length %u with checksum 0x%x",
                   key.c_str(), static_cast<uint32_t>(it->second->cache->size()), it->second->version);
        delete it->second;
        mCachedObjects.erase(it);
    }
    sLog.Debug("CachedObjMgr", "Registering new cached object with ID '%s' of length %u with checksum 0x%x",
               key.c_str(), static_cast<uint32_t>(r->cache->size()), r->version);
    mCachedObjects[key] = r;
}

// Describes the cached object without its contents. The result is a new object for the caller, or
// nullptr when nothing is cached under the id.
PyRep* CachedObjectMgr::GetCacheHint(const PyRep* objectID) const
{
    std::string key;
    const CacheRecord* r = _Find(objectID, key);
    if (r == nullptr)
        return nullptr;
    objectCaching_CachedObject_spec spec;
    spec.objectID = r->objectID;
    // The spec gets a reference of its own, and the one held by the record stays untouched.
    PyIncRef(spec.objectID);
    spec.nodeID = static_cast<int32_t>(kCacheNodeID);
    spec.timestamp = static_cast<int64_t>(r->timestamp);
    // The cast keeps all 32 bits, so a checksum of 0xFFFFFFFF travels as -1. PyCachedObjectDecoder
    // casts it back to unsigned.
    spec.version = static_cast<int32_t>(r->version);
    spec.test = false;
    return spec.Encode();
}

PyRep* CachedObjectMgr::GetCacheHint(const std::string& key) const
{
    return _WithKey(key, [this](const PyRep* id) { return GetCacheHint(id); });
}

PyObject* CachedObjectMgr::BuildCachedObject(const PyRep* objectID) const
{
    std::string key;
    const CacheRecord* r = _Find(objectID, key);
    if (r == nullptr)
        return nullptr;
    sLog.Debug("CachedObjMgr", "Returning cached object '%s' with checksum 0x%x", key.c_str(), r->version);
    PyCachedObject obj;
    obj.timestamp = r->timestamp;
    obj.version = r->version;
    obj.nodeID = kCacheNodeID;
    obj.shared = true;
    obj.cache = r->cache;
    // The destructor of obj drops one reference to the cache and one to the id, so both are added
    // here or the record would lose its own.
    PyIncRef(obj.cache);
    const Buffer& data = r->cache->content();
    // Records carry no compression flag, so it is derived from the first byte. The size test comes
    // first because empty contents have no byte to look at; they count as not compressed.
    obj.compressed = data.size() > 0 && data[0] != kMarshalHeader;
    obj.objectID = r->objectID;
    PyIncRef(obj.objectID);
    return obj.Encode();
}

PyObject* CachedObjectMgr::BuildCachedObject(const std::string& key) const
{
    return _WithKey(key, [this](const PyRep* id) { return BuildCachedObject(id); });
}

// Decides whether a key may become part of a file name. The key "a.b" passes, but the id ("a", "",
// "b") collapses to "a..b" and is refused, so such an object can be cached in memory but not
// saved.
bool CachedObjectMgr::IsSafeFileKey(const std::string& key)
{
    if (key.find("..") != std::string::npos)
        return false;
    // The bytes are read as unsigned because a signed char would make those from 0x80 up negative,
    // and the test against 0x20 would then refuse non-ASCII text.
    for (unsigned char c : key)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

bool CachedObjectMgr::SaveCachedToFile(const std::string& cacheDir, const PyRep* objectID) const
{
    std::string key;
    const CacheRecord* r = _Find(objectID, key);
    if (r == nullptr || !IsSafeFileKey(key))
        return false;
    FILE* f = std::fopen(CacheFilePath(cacheDir, key).c_str(), "wb");
    if (f == nullptr)
        return false;
    const Buffer& data = r->cache->content();
    uint8_t header[kCacheFileHeaderSize];
    // File layout: timestamp at byte 0, version at 8, content length at 12 and magic number at 16,
    // followed by the raw contents from byte 20. LoadCachedFromFile reads the same offsets, so the
    // two must change together.
    PutLE(&header[0], r->timestamp, 8);
    PutLE(&header[8], r->version, 4);
    PutLE(&header[12], data.size(), 4);
    PutLE(&header[16], kCacheFileMagic, 4);
    bool ok = std::fwrite(header, kCacheFileHeaderSize, 1, f) == 1;
    if (ok && data.size() > 0)
        ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // The file is closed first so that this happens even after a failed write. Buffered data may
    // only reach the disk here, so an error from fclose also fails the save.
    return std::fclose(f) == 0 && ok;
}

bool CachedObjectMgr::SaveCachedToFile(const std::string& cacheDir, const std::string& key) const
{
    return _WithKey(key, [&](const PyRep* id) { return SaveCachedToFile(cacheDir, id); });
}

// Replaces the record in memory with the one from the file. The old record is dropped only after
// the contents have been read in full, so a missing, damaged or short file leaves it in place.
bool CachedObjectMgr::LoadCachedFromFile(const std::string& cacheDir, const PyRep* objectID)
{
    std::string key;
    if (!CollapseKey(objectID, key) || !IsSafeFileKey(key))
        return false;
    FILE* f = std::fopen(CacheFilePath(cacheDir, key).c_str(), "rb");
    if (f == nullptr)
        return false;
    uint8_t header[kCacheFileHeaderSize];
    const int64_t fileSize = GetFileSize(f);
    if (std::fread(header, kCacheFileHeaderSize, 1, f) != 1 || GetLE(&header[16], 4) != kCacheFileMagic) {
        std::fclose(f);
        return false;
    }
    // The whole header has been read, so a regular file holds at least 20 bytes and the
    // subtraction below does not wrap. A file of 100 bytes may claim at most 80 bytes of contents.
    const uint32_t length = static_cast<uint32_t>(GetLE(&header[12], 4));
    // A length the file cannot hold marks a damaged file; nothing is allocated for it.
    if (fileSize < 0 || static_cast<uint64_t>(length) > static_cast<uint64_t>(fileSize) - kCacheFileHeaderSize) {
        std::fclose(f);
        return false;
    }
    Buffer* data = new Buffer(length, 0);
    const bool ok = length == 0 || std::fread(data->data(), 1, length, f) == length;
    std::fclose(f);
    if (!ok) {
        delete data;
        return false;
    }
    auto it = mCachedObjects.find(key);
    if (it != mCachedObjects.end()) {
        delete it->second;
        mCachedObjects.erase(it);
    }
    CacheRecord* r = new CacheRecord();
    r->objectID = const_cast<PyRep*>(objectID);
    PyIncRef(r->objectID);
    r->cache = new PyBuffer(&data);
    // Timestamp and version come from the header instead of being made anew, so IsCacheUpToDate
    // answers for the loaded record as it did for the saved one.
    r->timestamp = GetLE(&header[0], 8);
    r->version = static_cast<uint32_t>(GetLE(&header[8], 4));
    mCachedObjects[key] = r;
    return true;
}

bool CachedObjectMgr::LoadCachedFromFile(const std::string& cacheDir, const std::string& key)
{
    return _WithKey(key, [&](const PyRep* id) { return LoadCachedFromFile(cacheDir, id); });
}

/************************************************************************/
/* Shipped cache files                                                  */
/************************************************************************/
void CachedObjectMgr::UpdateFromSubStream(const std::string& key, PySubStream** stream)
{
    // Decode takes the stream over whether it succeeds or fails, so there is nothing to release
    // here.
    PyCachedObjectDecoder decoder;
    if (!decoder.Decode(stream)) {
        sLog.Error("CachedObjMgr", "Failed to decode stream");
        return;
    }
    // The decoded contents may exist only as an object tree. The cache stores bytes, so they are
    // encoded on demand.
    if (decoder.cache->data() == nullptr)
        decoder.cache->EncodeData();
    PyBuffer* data = decoder.cache->data();
    if (data == nullptr) {
        sLog.Error("CachedObjMgr", "Failed to decode stream");
        return;
    }
    // The buffer belongs to the decoder's substream, which goes when this method returns. The
    // added reference is the one that _StoreRecord takes over.
    PyIncRef(data);
    PyString* id = new PyString(key);
    // The version is computed from the bytes and the timestamp is set by _StoreRecord, so the
    // values carried in the stream are not used.
    _StoreRecord(id, &data, CRC32Of(data->content()));
    PyDecRef(id);
}

// Names a shipped file after the marshalled id in Base64, unlike saved records, which are named
// after the collapsed key. Padding is cut off: 4 marshalled bytes encode to 8 characters ending in
// "==", which leaves 6 before ".cache".
void CachedObjectMgr::GetCacheFileName(const PyRep* objectID, std::string& into)
{
    Buffer data;
    Marshal(objectID, data);
    Base64Encode(data, into, false);
    const size_t pad = into.find('=');
    if (pad != std::string::npos)
        into.erase(pad);
    into += ".cache";
}

PySubStream* CachedObjectMgr::LoadCacheFile(const char* key)
{
    // Passing a PyString selects the overload that takes an id. The key then serves twice, as the
    // source of the file name and as text for the log.
    PyString* id = new PyString(key);
    PySubStream* res = LoadCacheFile(id, key);
    PyDecRef(id);
    return res;
}

PySubStream* CachedObjectMgr::LoadCacheFile(const PyRep* objectID, const char* key)
{
    std::string name;
    GetCacheFileName(objectID, name);
    // Base64 names hold no "." runs or backslashes, so the path stays inside the folder.
    const std::string path = std::string(kShippedCacheDir) + name;
    return LoadCacheFile(path.c_str(), key);
}

// Reads a whole file into a substream that the caller owns and that is not decoded yet. Each
// failure is logged with the key and gives nullptr, and an empty file counts as a failure.
PySubStream* CachedObjectMgr::LoadCacheFile(const char* path, const char* key)
{
    char err[256];
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        sLog.Error("CachedObjMgr", "Unable to open cache file '%s' for oname '%s': %s", path, key,
                   Platform::ErrorText(errno, err, sizeof(err)));
        return nullptr;
    }
    const int64_t size = GetFileSize(f);
    if (size == 0) {
        sLog.Error("CachedObjMgr", "Unable to stat cache file '%s' for oname '%s'", path, key);
        std::fclose(f);
        return nullptr;
    }
    // The limit is 2147483647 bytes, half the 32-bit range. A negative size is a failed query,
    // explained by errno; an oversized file sets no errno, so EFBIG supplies the text.
    if (size < 0 || size > static_cast<int64_t>(UINT32_MAX >> 1)) {
        sLog.Error("CachedObjMgr", "Unable to read cache file '%s' for oname '%s': %s", path, key,
                   Platform::ErrorText(size < 0 ? errno : EFBIG, err, sizeof(err)));
        std::fclose(f);
        return nullptr;
    }
    Buffer* data = new Buffer(static_cast<uint32_t>(size), 0);
    if (std::fread(data->data(), 1, data->size(), f) != data->size()) {
        // The error text is made before the cleanup, because fclose may change errno.
        sLog.Error("CachedObjMgr", "Unable to read cache file '%s' for oname '%s': %s", path, key,
                   Platform::ErrorText(errno, err, sizeof(err)));
        delete data;
        std::fclose(f);
        return nullptr;
    }
    std::fclose(f);
    sLog.Debug("CachedObjMgr", "Loaded cache file for '%s': length %u", key, static_cast<uint32_t>(size));
    return new PySubStream(new PyBuffer(&data));
}

PyCachedObjectDecoder* CachedObjectMgr::LoadCachedObject(const char* path, const char* key)
{
    PySubStream* ss = LoadCacheFile(path, key);
    if (ss == nullptr)
        return nullptr;
    PyCachedObjectDecoder* obj = new PyCachedObjectDecoder();
    // Decode has consumed the substream either way, so a failure leaves only the decoder to
    // delete.
    if (!obj->Decode(&ss)) {
        delete obj;
        return nullptr;
    }
    return obj;
}

PyCachedCall* CachedObjectMgr::LoadCachedCall(const char* path, const char* key)
{
    PySubStream* ss = LoadCacheFile(path, key);
    if (ss == nullptr)
        return nullptr;
    PyCachedCall* call = new PyCachedCall();
    // This also fails, without a log line, for a dict that has no "lret" entry.
    if (!call->Decode(&ss)) {
        delete call;
        return nullptr;
    }
    return call;
}

/************************************************************************/
/* PyCachedObject                                                       */
/************************************************************************/
PyCachedObject::PyCachedObject()
    : timestamp(0), version(0), nodeID(0), shared(false), cache(nullptr), compressed(false), objectID(nullptr)
{
}

PyCachedObject::~PyCachedObject()
{
    PyDecRef(cache);
    PyDecRef(objectID);
}

PyObject* PyCachedObject::Encode() const
{
    objectCaching_CachedObject obj;
    obj.timestamp = static_cast<int64_t>(timestamp);
    obj.version = static_cast<int32_t>(version);
    obj.nodeID = static_cast<int32_t>(nodeID);
    obj.shared = shared ? 1 : 0;
    obj.pickle = cache;
    // The encoder's fields receive references of their own, so this object can be encoded
    // repeatedly and still release its own in the destructor.
    PyIncRef(obj.pickle);
    obj.compressed = compressed ? 1 : 0;
    obj.objectID = objectID;
    PyIncRef(obj.objectID);
    return obj.Encode();
}

// Builds (id, node, (timestamp, version)) and leaves the contents out. The tuple takes over a
// reference to the id, hence the increment.
PyObject* PyCachedObject::EncodeHint() const
{
    PyIncRef(objectID);
    PyTuple* args = new PyTuple(3);
    args->SetItem(0, objectID);
    args->SetItem(1, new PyInt(static_cast<int32_t>(nodeID)));
    args->SetItem(2, NewTuple(new PyLong(static_cast<int64_t>(timestamp)), new PyInt(static_cast<int32_t>(version))));
    return new PyObject("util.CachedObject", args);
}

// The copy is shallow: both objects share the same contents and id, each holding its own
// references.
PyCachedObject* PyCachedObject::Clone() const
{
    PyCachedObject* c = new PyCachedObject();
    c->timestamp = timestamp;
    c->version = version;
    c->nodeID = nodeID;
    c->shared = shared;
    c->cache = cache;
    PyIncRef(c->cache);
    c->compressed = compressed;
    c->objectID = objectID;
    PyIncRef(c->objectID);
    return c;
}

void PyCachedObject::Dump(FILE* into, const char* pfx, bool contents) const
{
    DumpCachedFields(into, pfx, objectID, timestamp, version, nodeID, shared, compressed);
    if (contents)
        DumpContents(into, pfx, cache);
}

/************************************************************************/
/* PyCachedObjectDecoder                                                */
/************************************************************************/
PyCachedObjectDecoder::PyCachedObjectDecoder()
    : timestamp(0), version(0), nodeID(0), shared(false), cache(nullptr), compressed(false), objectID(nullptr)
{
}

PyCachedObjectDecoder::~PyCachedObjectDecoder()
{
    PyDecRef(cache);
    PyDecRef(objectID);
}

// Expects an object whose 7 arguments are: 0 the pair (timestamp, version), 2 the node, 3 the
// shared flag, 4 the contents, 5 the compressed flag and 6 the id. Argument 1 is not looked at.
// Takes the stream over in every case, and releases earlier results first so that a decoder can be
// used again. After a failure, cache and objectID are null.
bool PyCachedObjectDecoder::Decode(PySubStream** stream)
{
    PySubStream* ss = *stream;
    *stream = nullptr;
    PyDecRef(cache);
    cache = nullptr;
    PyDecRef(objectID);
    objectID = nullptr;

    const char* src = "PyCachedObjectDecoder";
    // Every failure has logged its line; the substream goes with it.
    auto fail = [&]() {
        PyDecRef(ss);
        return false;
    };

    ss->DecodeData();
    // The decoded tree is borrowed from the substream, so the substream must stay alive until
    // everything needed has been copied or referenced.
    PyRep* decoded = ss->GetDecoded();
    if (decoded == nullptr) {
        sLog.Error(src, "Unable to decode initial stream for PycachedObject");
        return fail();
    }
    if (!decoded->IsObject()) {
        sLog.Error(src, "Cache substream does not contain an object: %s", decoded->TypeName());
        return fail();
    }
    PyRep* argsRep = decoded->AsObject()->GetArgs();
    if (!argsRep->IsTuple()) {
        sLog.Error(src, "Cache object's args is not a tuple: %s", argsRep->TypeName());
        return fail();
    }
    PyTuple* args = argsRep->AsTuple();
    if (args->size() != 7) {
        sLog.Error(
            src, "Cache object's args tuple has %lu elements instead of 7", static_cast<unsigned long>(args->size()));
        return fail();
    }

    // Tuple slots may be null, and the log lines need a type name for those too.
    auto kindOf = [](const PyRep* r) { return r != nullptr ? r->TypeName() : "NULL"; };
    const PyRep* item0 = args->GetItem(0);
    if (item0 == nullptr || !item0->IsTuple()) {
        sLog.Error(src, "Cache object's arg %d is not a Tuple: %s", 0, kindOf(item0));
        return fail();
    }
    for (int i : {2, 3}) {
        const PyRep* it = args->GetItem(i);
        if (it == nullptr || !it->IsInt()) {
            sLog.Error(src, "Cache object's arg %d is not an Integer: %s", i, kindOf(it));
            return fail();
        }
    }
    const PyRep* item5 = args->GetItem(5);
    if (item5 == nullptr || !item5->IsInt()) {
        sLog.Error(src, "Cache object's arg %d is not a : %s", 5, kindOf(item5));
        return fail();
    }
    const PyTuple* vt = item0->AsTuple();
    // Only the first two elements are read, so a longer version tuple is accepted.
    if (vt->size() < 2) {
        sLog.Error(
            src, "Cache object's version tuple has %lu elements instead of 2", static_cast<unsigned long>(vt->size()));
        return fail();
    }
    for (int i : {0, 1}) {
        const PyRep* it = vt->GetItem(i);
        if (it == nullptr || !it->IsInt()) {
            sLog.Error(src, "Cache object's version tuple %d is not an Integer: %s", i, kindOf(it));
            return fail();
        }
    }

    timestamp = static_cast<uint64_t>(static_cast<int64_t>(vt->GetItem(0)->AsInt()->value()));
    version = static_cast<uint32_t>(vt->GetItem(1)->AsInt()->value());
    nodeID = static_cast<uint32_t>(args->GetItem(2)->AsInt()->value());
    shared = args->GetItem(3)->AsInt()->value() != 0;
    compressed = item5->AsInt()->value() != 0;

    // The contents arrive in one of three forms: a substream is used as it is, a buffer is wrapped
    // in a new substream, and a string is first turned into a buffer.
    PyRep* data = args->GetItem(4);
    if (data != nullptr && data->IsSubStream()) {
        // Moved out of the tuple: take a reference, then empty its place.
        PyIncRef(data);
        args->SetItem(4, nullptr);
        cache = data->AsSubStream();
    } else if (data != nullptr && data->IsBuffer()) {
        // The tuple keeps its reference to the buffer, so the new substream needs another.
        PyIncRef(data);
        cache = new PySubStream(data->AsBuffer());
    } else if (data != nullptr && data->IsString()) {
        cache = new PySubStream(new PyBuffer(*data->AsString()));
    } else {
        {
            sLog.Error("PyCachedObjectMgr", "Cache object's arg %d is not a substream or buffer: %s", 4, kindOf(data));
            return fail();
        }
    }
    objectID = args->GetItem(6);
    // The reference must be added before the substream is released, since the tuple that holds the
    // id goes with it.
    PyIncRef(objectID);
    PyDecRef(ss);
    return true;
}

void PyCachedObjectDecoder::Dump(FILE* into, const char* pfx, bool contents) const
{
    DumpCachedFields(into, pfx, objectID, timestamp, version, nodeID, shared, compressed);
    if (contents)
        DumpContents(into, pfx, cache);
}

/************************************************************************/
/* PyCachedCall                                                         */
/************************************************************************/
PyCachedCall::PyCachedCall() : result(nullptr) { }

PyCachedCall::~PyCachedCall() { PyDecRef(result); }

// Takes the stream over and keeps only the value under the string key "lret"; other entries are
// skipped. Any earlier result is released first.
bool PyCachedCall::Decode(PySubStream** stream)
{
    PySubStream* ss = *stream;
    *stream = nullptr;
    PyDecRef(result);
    result = nullptr;

    ss->DecodeData();
    PyRep* decoded = ss->GetDecoded();
    if (decoded == nullptr) {
        sLog.Error("PyCachedCall", "Unable to decode initial stream for PyCachedCall");
        PyDecRef(ss);
        return false;
    }
    if (!decoded->IsDict()) {
        sLog.Error("PyCachedCall", "Cached call substream does not contain a dict: %s", decoded->TypeName());
        PyDecRef(ss);
        return false;
    }
    for (const auto& entry : *decoded->AsDict()) {
        if (entry.first->IsString() && entry.first->AsString()->content() == "lret") {
            // Releases a result found earlier in the loop, so a second match would replace it
            // without leaking the first.
            PyDecRef(result);
            result = entry.second;
            PyIncRef(result);
        }
    }
    PyDecRef(ss);
    // A dict without "lret" is a failure even though the stream decoded well.
    return result != nullptr;
}

void PyCachedCall::Dump(FILE* into, const char* pfx, bool contents) const
{
    std::fprintf(into, "%sCached Call: (empty right now) \n", pfx);
    if (contents)
        DumpContents(into, pfx, result);
}
