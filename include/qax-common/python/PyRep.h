#ifndef QAX_QAXCOMMON_PYTHON_PYREP_H
#define QAX_QAXCOMMON_PYTHON_PYREP_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/log/logsys.h"
#include "common/utils/Assert.h"
#include "common/utils/Buffer.h"
#include "common/utils/RefPtr.h"
#include "qax-common/python/PyRepAlloc.h"

// Value tree: reference-counted nodes of 18 kinds.
//
// Ownership: a node starts with one reference owned by its creator. Constructors and
// setters that take a node take over the caller's reference; getters lend. Counts are
// plain, so a tree belongs to one thread at a time.

class PyVisitor;
class DBRowDescriptor;

class PyInt;
class PyLong;
class PyFloat;
class PyBool;
class PyBuffer;
class PyString;
class PyWString;
class PyToken;
class PyTuple;
class PyList;
class PyDict;
class PyNone;
class PySubStruct;
class PySubStream;
class PyChecksumedStream;
class PyObject;
class PyObjectEx;
class PyPackedRow;

enum PyRepType : int32_t {
    PyTypeInt = 0,
    PyTypeLong = 1,
    PyTypeFloat = 2,
    PyTypeBool = 3,
    PyTypeBuffer = 4,
    PyTypeString = 5,
    PyTypeWString = 6,
    PyTypeToken = 7,
    PyTypeTuple = 8,
    PyTypeList = 9,
    PyTypeDict = 10,
    PyTypeNone = 11,
    PyTypeSubStruct = 12,
    PyTypeSubStream = 13,
    PyTypeChecksumedStream = 14,
    PyTypeObject = 15,
    PyTypeObjectEx = 16,
    PyTypePackedRow = 17,
    PyTypeMax = 18
};

class PyRep : public RefObject
{
public:
    PyRepType GetType() const { return mType; }
    static const char* TypeName(int32_t type);
    const char* TypeName() const { return TypeName(mType); }

#define PYREP_KIND(Name, Class, Code)                     \
    bool Is##Name() const { return mType == Code; }       \
    Class* As##Name();                                    \
    const Class* As##Name() const;
    PYREP_KIND(Int, PyInt, PyTypeInt)
    PYREP_KIND(Long, PyLong, PyTypeLong)
    PYREP_KIND(Float, PyFloat, PyTypeFloat)
    PYREP_KIND(Bool, PyBool, PyTypeBool)
    PYREP_KIND(Buffer, PyBuffer, PyTypeBuffer)
    PYREP_KIND(String, PyString, PyTypeString)
    PYREP_KIND(WString, PyWString, PyTypeWString)
    PYREP_KIND(Token, PyToken, PyTypeToken)
    PYREP_KIND(Tuple, PyTuple, PyTypeTuple)
    PYREP_KIND(List, PyList, PyTypeList)
    PYREP_KIND(Dict, PyDict, PyTypeDict)
    PYREP_KIND(None, PyNone, PyTypeNone)
    PYREP_KIND(SubStruct, PySubStruct, PyTypeSubStruct)
    PYREP_KIND(SubStream, PySubStream, PyTypeSubStream)
    PYREP_KIND(ChecksumedStream, PyChecksumedStream, PyTypeChecksumedStream)
    PYREP_KIND(Object, PyObject, PyTypeObject)
    PYREP_KIND(ObjectEx, PyObjectEx, PyTypeObjectEx)
    PYREP_KIND(PackedRow, PyPackedRow, PyTypePackedRow)
#undef PYREP_KIND

    // Prints the tree, nesting cut after 201 entries, long buffers cut.
    void Dump(FILE* file, const char* prefix) const;
    void Dump(LogType type, const char* prefix) const;

    virtual bool visit(PyVisitor& v) const = 0;
    // -1 means unhashable; computed hashes never return -1.
    virtual int32_t Hash() const;

    // Nodes come from the node allocator (PyRepAlloc.h): from the arena of the
    // stream being read, else plain allocations.
    static void* operator new(size_t size) { return NodeArena::Allocate(size); }
    static void operator delete(void* p, size_t) { NodeArena::Free(p); }

protected:
    explicit PyRep(PyRepType type) : RefObject(1), mType(type) {}
    PyRep(const PyRep& oth) : RefObject(oth), mType(oth.mType) {}
    ~PyRep() override {}

    const PyRepType mType;

private:
    PyRep& operator=(const PyRep&) = delete;
};

// Null-safe reference helpers.
inline void PyIncRef(const PyRep* rep)
{
    if (rep != nullptr)
        rep->IncRef();
}
inline void PyDecRef(const PyRep* rep)
{
    if (rep != nullptr)
        rep->DecRef();
}

// Same kind and equal content: numbers and booleans by value, texts, tokens and
// buffers by their bytes, None equals None, tuples and lists item by item, dicts
// entry by entry, objects by type and arguments. Extended objects, packed rows and
// the stream kinds are equal only to themselves; null only to null.
bool PySameValue(const PyRep* a, const PyRep* b);

namespace PyRepDetail {
// Copies a contiguous byte range (pointers, string or Buffer iterators) in one go.
template <typename Iter>
std::string RangeToString(Iter first, Iter last)
{
    const ptrdiff_t n = last - first;
    if (n <= 0)
        return std::string();
    return std::string(reinterpret_cast<const char*>(&*first), static_cast<size_t>(n));
}
template <typename Iter>
using IfIterator = typename std::enable_if<!std::is_integral<Iter>::value>::type;

// Storage of the node allocator, for the arrays inside nodes.
inline void* AllocStorage(size_t bytes) { return NodeArena::Allocate(bytes); }
inline void FreeStorage(void* p) { NodeArena::Free(p); }

// A growable array of plain values whose storage comes from the node allocator, so a
// container read from a stream lies beside its node. Up to Inline values live in the
// array itself.
template <typename T, size_t Inline = 0>
class NodeArray
{
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");

public:
    NodeArray() : mData(_Inline()), mSize(0), mCapacity(Inline) {}
    NodeArray(size_t count, const T& fill) : NodeArray()
    {
        reserve(count);
        for (size_t i = 0; i < count; ++i)
            mData[i] = fill;
        mSize = static_cast<uint32_t>(count);
    }
    NodeArray(const NodeArray& oth) : NodeArray()
    {
        reserve(oth.mSize);
        if (oth.mSize != 0)
            std::memcpy(static_cast<void*>(mData), oth.mData, sizeof(T) * oth.mSize);
        mSize = oth.mSize;
    }
    NodeArray& operator=(const NodeArray&) = delete;
    ~NodeArray()
    {
        if (mData != _Inline())
            FreeStorage(mData);
    }

    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    T* begin() { return mData; }
    T* end() { return mData + mSize; }
    const T* begin() const { return mData; }
    const T* end() const { return mData + mSize; }
    T& operator[](size_t i) { return mData[i]; }
    const T& operator[](size_t i) const { return mData[i]; }
    T& back() { return mData[mSize - 1]; }

    void reserve(size_t count)
    {
        if (count <= mCapacity)
            return;
        T* data = static_cast<T*>(AllocStorage(sizeof(T) * count));
        if (mSize != 0)
            std::memcpy(static_cast<void*>(data), mData, sizeof(T) * mSize);
        if (mData != _Inline())
            FreeStorage(mData);
        mData = data;
        mCapacity = static_cast<uint32_t>(count);
    }
    void push_back(const T& value)
    {
        if (mSize == mCapacity)
            reserve(mCapacity < 4 ? 4 : static_cast<size_t>(mCapacity) * 2);
        mData[mSize++] = value;
    }
    void clear() { mSize = 0; }

private:
    T* _Inline() { return Inline != 0 ? reinterpret_cast<T*>(mInline) : nullptr; }

    T* mData;
    uint32_t mSize;
    uint32_t mCapacity;
    alignas(T) unsigned char mInline[Inline != 0 ? Inline * sizeof(T) : 1];
};
// Puts value into slot index (taken over) and releases what was there.
template <size_t Inline>
void SetSlot(NodeArray<PyRep*, Inline>& items, size_t index, PyRep* value)
{
    QAX_ASSERT(index < items.size());
    PyRep* old = items[index];
    items[index] = value;
    if (old != nullptr)
        old->DecRef();
}
}  // namespace PyRepDetail

/************************************************************************/
/* Scalars                                                              */
/************************************************************************/
class PyInt : public PyRep
{
public:
    explicit PyInt(int32_t value) : PyRep(PyTypeInt), mValue(value) {}
    PyInt(const PyInt& oth) : PyRep(oth), mValue(oth.mValue) {}

    int32_t value() const { return mValue; }

    bool visit(PyVisitor& v) const override;
    int32_t Hash() const override;

protected:
    ~PyInt() override {}
    const int32_t mValue;
};

class PyLong : public PyRep
{
public:
    explicit PyLong(int64_t value) : PyRep(PyTypeLong), mValue(value) {}
    PyLong(const PyLong& oth) : PyRep(oth), mValue(oth.mValue) {}

    int64_t value() const { return mValue; }

    bool visit(PyVisitor& v) const override;
    int32_t Hash() const override;

protected:
    ~PyLong() override {}
    const int64_t mValue;
};

class PyFloat : public PyRep
{
public:
    explicit PyFloat(double value) : PyRep(PyTypeFloat), mValue(value) {}
    PyFloat(const PyFloat& oth) : PyRep(oth), mValue(oth.mValue) {}

    double value() const { return mValue; }

    bool visit(PyVisitor& v) const override;
    int32_t Hash() const override;

protected:
    ~PyFloat() override {}
    const double mValue;
};

class PyBool : public PyRep
{
public:
    explicit PyBool(bool value) : PyRep(PyTypeBool), mValue(value) {}
    PyBool(const PyBool& oth) : PyRep(oth), mValue(oth.mValue) {}

    bool value() const { return mValue; }

    bool visit(PyVisitor& v) const override;

protected:
    ~PyBool() override {}
    const bool mValue;
};

class PyNone : public PyRep
{
public:
    PyNone() : PyRep(PyTypeNone) {}
    PyNone(const PyNone& oth) : PyRep(oth) {}

    bool visit(PyVisitor& v) const override;
    int32_t Hash() const override;

protected:
    ~PyNone() override {}
};

/************************************************************************/
/* Byte strings                                                         */
/************************************************************************/
class PyBuffer : public PyRep
{
public:
    PyBuffer(size_t length, uint8_t fill);
    explicit PyBuffer(const Buffer& buffer);
    // Adopts *buffer and nulls the caller's pointer.
    explicit PyBuffer(Buffer** buffer);
    template <typename Iter, typename = PyRepDetail::IfIterator<Iter>>
    PyBuffer(Iter first, Iter last) : PyRep(PyTypeBuffer), mValue(new Buffer(first, last)), mHashCache(-1)
    {
    }
    explicit PyBuffer(const PyString& str);
    PyBuffer(const PyBuffer& oth);

    const Buffer& content() const { return *mValue; }
    size_t size() const { return mValue->size(); }

    bool visit(PyVisitor& v) const override;
    int32_t Hash() const override;

protected:
    ~PyBuffer() override;

    Buffer* const mValue;
    mutable int32_t mHashCache;
};

class PyString : public PyRep
{
public:
    explicit PyString(const char* str);
    PyString(const char* str, size_t len);
    explicit PyString(const std::string& str);
    explicit PyString(std::string&& str);
    explicit PyString(const PyBuffer& buf);
    explicit PyString(const PyToken& token);
    template <typename Iter, typename = PyRepDetail::IfIterator<Iter>>
    PyString(Iter first, Iter last)
        : PyRep(PyTypeString), mValue(PyRepDetail::RangeToString(first, last)), mHashCache(-1), mTableIndex(-1)
    {
    }
    PyString(const PyString& oth);

    const std::string& content() const { return mValue; }

    bool visit(PyVisitor& v) const override;
    int32_t Hash() const override;

    // The marshal string table's index of the text (0: none), kept once looked up;
    // -1 while not looked up.
    int TableIndexCache() const { return mTableIndex; }
    void SetTableIndexCache(uint8_t index) const { mTableIndex = index; }

protected:
    ~PyString() override {}

    const std::string mValue;
    mutable int32_t mHashCache;
    mutable int16_t mTableIndex;
};

class PyWString : public PyRep
{
public:
    PyWString(const char* str, size_t len);
    explicit PyWString(const std::string& str);
    explicit PyWString(std::string&& str);
    explicit PyWString(const PyString& str);
    template <typename Iter, typename = PyRepDetail::IfIterator<Iter>>
    PyWString(Iter first, Iter last)
        : PyRep(PyTypeWString), mValue(PyRepDetail::RangeToString(first, last)), mHashCache(-1)
    {
    }
    PyWString(const PyWString& oth);

    // UTF-8 bytes.
    const std::string& content() const { return mValue; }
    // Code points (bytes that do not continue a UTF-8 sequence).
    size_t size() const;

    bool visit(PyVisitor& v) const override;
    int32_t Hash() const override;

protected:
    ~PyWString() override {}

    const std::string mValue;
    mutable int32_t mHashCache;
};

class PyToken : public PyRep
{
public:
    explicit PyToken(const char* token);
    PyToken(const char* token, size_t len);
    explicit PyToken(const std::string& token);
    explicit PyToken(const PyString& token);
    template <typename Iter, typename = PyRepDetail::IfIterator<Iter>>
    PyToken(Iter first, Iter last) : PyRep(PyTypeToken), mValue(PyRepDetail::RangeToString(first, last))
    {
    }
    PyToken(const PyToken& oth);

    const std::string& GetValue() const { return mValue; }

    bool visit(PyVisitor& v) const override;

protected:
    ~PyToken() override {}

    const std::string mValue;
};

/************************************************************************/
/* Containers                                                           */
/************************************************************************/
class PyTuple : public PyRep
{
public:
    typedef PyRep* const* const_iterator;

    // count null slots; the creator fills all of them before the tuple is used.
    explicit PyTuple(size_t count);
    PyTuple(const PyTuple& oth);

    PyRep* GetItem(size_t index) const
    {
        QAX_ASSERT(index < mItems.size());
        return mItems[index];
    }
    void SetItem(size_t index, PyRep* value) { PyRepDetail::SetSlot(mItems, index, value); }

    size_t size() const { return mItems.size(); }
    bool empty() const { return mItems.empty(); }
    const_iterator begin() const { return mItems.begin(); }
    const_iterator end() const { return mItems.end(); }

    bool visit(PyVisitor& v) const override;
    int32_t Hash() const override;

protected:
    ~PyTuple() override;

    friend class PyObjectEx_Type1;
    friend class DBRowDescriptor;
    // Only a type-1 ObjectEx header (keywords appended once) and a descriptor's
    // column list grow.
    void _Append(PyRep* value) { mItems.push_back(value); }

    // Most tuples are pairs.
    PyRepDetail::NodeArray<PyRep*, 2> mItems;
};

// Tuples built from their arguments in order; node arguments are taken over.
PyTuple* NewTuple(int64_t arg1);
PyTuple* NewTuple(int64_t arg1, int64_t arg2);
PyTuple* NewTuple(const char* arg1);
PyTuple* NewTuple(const char* arg1, const char* arg2);
PyTuple* NewTuple(const char* arg1, const char* arg2, const char* arg3);
PyTuple* NewTuple(const char* arg1, const char* arg2, PyTuple* arg3);
PyTuple* NewTuple(const char* arg1, PyRep* arg2, PyRep* arg3);
PyTuple* NewTuple(PyRep* arg1, PyRep* arg2);
PyTuple* NewTuple(PyRep* arg1);

class PyList : public PyRep
{
public:
    typedef PyRep* const* const_iterator;

    explicit PyList(size_t count = 0);
    PyList(const PyList& oth);

    PyRep* GetItem(size_t index) const
    {
        QAX_ASSERT(index < mItems.size());
        return mItems[index];
    }
    void SetItem(size_t index, PyRep* value) { PyRepDetail::SetSlot(mItems, index, value); }
    void SetItemString(size_t index, const char* str);
    void AddItem(PyRep* value) { mItems.push_back(value); }
    void AddItemInt(int32_t value);
    void AddItemString(const char* str);
    // Releases every item.
    void clear();

    size_t size() const { return mItems.size(); }
    bool empty() const { return mItems.empty(); }
    const_iterator begin() const { return mItems.begin(); }
    const_iterator end() const { return mItems.end(); }

    bool visit(PyVisitor& v) const override;

protected:
    ~PyList() override;

    PyRepDetail::NodeArray<PyRep*> mItems;
};

// Hash table from key to value. Two keys are one key when their hashes are equal and
// their values compare equal (Integer 1 equals Real 1.0; a String, a WString and a
// Buffer of the same bytes are equal); keys whose hashes merely collide stay apart.
// Iteration yields the pairs in the order their keys were first stored.
//
// Past a few entries the keys are indexed by a hash of their contents seeded afresh
// for every run, so keys a client chose to share one hash cost no scan.
class PyDict : public PyRep
{
public:
    // A key and its value (null for none).
    struct Entry {
        PyRep* first;
        PyRep* second;
    };

    typedef const Entry* const_iterator;

    PyDict();
    PyDict(const PyDict& oth);
    // Room for count entries without growing.
    void reserve(size_t count) { mEntries.reserve(count); }

    // Takes over key (not null) and value (may be null). An equal stored key stays
    // and the new key is released; the old value is released.
    void SetItem(PyRep* key, PyRep* value);
    void SetItemString(const char* key, PyRep* value);
    void SetItemString(const char* key, const char* value);
    PyRep* GetItem(const PyRep* key) const;
    PyRep* GetItemString(const char* key) const;

    size_t size() const { return mEntries.size(); }
    bool empty() const { return mEntries.empty(); }
    const_iterator begin() const { return mEntries.begin(); }
    const_iterator end() const { return mEntries.end(); }

    bool visit(PyVisitor& v) const override;

protected:
    ~PyDict() override;

    // Index of the entry whose key equals key, or -1; keyHash is filled when the
    // index is in use.
    ptrdiff_t _Find(const PyRep* key, uint64_t& keyHash) const;
    // SetItem without the index: false, having done nothing, unless the key and every
    // stored key is a String or an Integer.
    bool _StorePlain(PyRep* key, PyRep* value);
    void _Store(PyRep* key, PyRep* value);
    void _Index(uint32_t entry, uint64_t keyHash);
    void _BuildIndex();

    // Entries in the order their keys were first stored.
    PyRepDetail::NodeArray<Entry> mEntries;
    // Only past a linear scan's worth of entries: the content hash of each entry's
    // key, and an open-addressing table (a power of two, at most half full) of
    // entry index + 1 by content hash; 0 marks an empty place.
    struct Index {
        std::vector<uint64_t> keyHashes;
        std::vector<uint32_t> table;
    };
    Index* mIndex;
};

/************************************************************************/
/* Objects                                                              */
/************************************************************************/
class PyObject : public PyRep
{
public:
    PyObject(PyString* type, PyRep* args);
    PyObject(const char* type, PyRep* args);

    PyString* GetType() const { return mType; }
    PyRep* GetArgs() const { return mArgs; }

    bool visit(PyVisitor& v) const override;

protected:
    ~PyObject() override;

    PyString* const mType;
    PyRep* const mArgs;
};

class PyObjectEx : public PyRep
{
public:
    PyObjectEx(bool isType2, PyRep* header);
    // Shares the header and both parts with the source.
    PyObjectEx(const PyObjectEx& oth);

    PyRep* header() const { return mHeader; }
    bool isType2() const { return mIsType2; }
    PyList& list() const { return *mList; }
    PyDict& dict() const { return *mDict; }

    bool visit(PyVisitor& v) const override;

protected:
    ~PyObjectEx() override;

    PyRep* const mHeader;
    const bool mIsType2;
    PyList* const mList;
    PyDict* const mDict;
};

class PyObjectEx_Type1 : public PyObjectEx
{
public:
    // Header (type, args) or (type, args, keywords); a null args becomes an empty tuple.
    PyObjectEx_Type1(PyToken* type, PyTuple* args, PyDict* keywords);

    PyToken* GetType() const;
    PyTuple* GetArgs() const;
    // Appends an empty keywords dict to a two-item header first.
    PyDict* GetKeywords() const;
    PyRep* FindKeyword(const char* keyword) const;

protected:
    // Shares the parts of an ObjectEx whose header has the type-1 shape.
    explicit PyObjectEx_Type1(const PyObjectEx& oth) : PyObjectEx(oth) {}
    ~PyObjectEx_Type1() override {}
};

class PyObjectEx_Type2 : public PyObjectEx
{
public:
    // Header (args, keywords); args must not be null, a null keywords becomes empty.
    PyObjectEx_Type2(PyTuple* args, PyDict* keywords);
    PyObjectEx_Type2(const PyObjectEx_Type2& oth) : PyObjectEx(oth) {}

    PyTuple* GetArgs() const;
    PyDict* GetKeywords() const;
    PyRep* FindKeyword(const char* keyword) const;

protected:
    explicit PyObjectEx_Type2(const PyObjectEx& oth) : PyObjectEx(oth) {}
    ~PyObjectEx_Type2() override {}
};

/************************************************************************/
/* Wire-only kinds                                                      */
/************************************************************************/
class PyPackedRow : public PyRep
{
public:
    // Takes over the descriptor; one empty field per column.
    explicit PyPackedRow(DBRowDescriptor* header);

    DBRowDescriptor* header() const { return mHeader; }
    PyList& fields() const { return *mFields; }
    PyRep* GetField(size_t index) const { return mFields->GetItem(index); }

    // Takes over value; released when the descriptor refuses it.
    bool SetField(uint32_t index, PyRep* value);
    bool SetField(const char* colName, PyRep* value);

    bool visit(PyVisitor& v) const override;

protected:
    ~PyPackedRow() override;

    DBRowDescriptor* const mHeader;
    PyList* const mFields;
};

class PySubStruct : public PyRep
{
public:
    explicit PySubStruct(PyRep* sub);

    PyRep* sub() const { return mSub; }

    bool visit(PyVisitor& v) const override;

protected:
    ~PySubStruct() override;

    PyRep* const mSub;
};

class UnmarshalBudget;

class PySubStream : public PyRep
{
public:
    explicit PySubStream(PyRep* decoded);
    explicit PySubStream(PyBuffer* data);
    // Bytes read from a stream: decoding them later counts against what reading that
    // stream may cost (the budget gains a reference; null: the server's own bytes).
    PySubStream(PyBuffer* data, UnmarshalBudget* budget);

    PyBuffer* data() const { return mData; }
    PyRep* GetDecoded() const { return mDecoded; }

    // Fill the bytes from the decoded value / the decoded value from the bytes, once
    // (bytes that do not decode are not read again). Both live with the marshal code.
    void EncodeData() const;
    void DecodeData() const;

    bool visit(PyVisitor& v) const override;

protected:
    ~PySubStream() override;

    mutable PyBuffer* mData;
    mutable PyRep* mDecoded;
    mutable bool mUndecodable;
    UnmarshalBudget* const mBudget;
};

class PyChecksumedStream : public PyRep
{
public:
    PyChecksumedStream(PyRep* stream, uint32_t checksum);

    PyRep* stream() const { return mStream; }
    uint32_t checksum() const { return mChecksum; }

    bool visit(PyVisitor& v) const override;

protected:
    ~PyChecksumedStream() override;

    PyRep* const mStream;
    const uint32_t mChecksum;
};

/************************************************************************/
/* Asserting casts                                                      */
/************************************************************************/
#define PYREP_CAST(Name, Class)                                                                     \
    inline Class* PyRep::As##Name() { QAX_ASSERT(Is##Name()); return static_cast<Class*>(this); } \
    inline const Class* PyRep::As##Name() const                                                     \
    {                                                                                               \
        QAX_ASSERT(Is##Name());                                                                     \
        return static_cast<const Class*>(this);                                                     \
    }
PYREP_CAST(Int, PyInt)
PYREP_CAST(Long, PyLong)
PYREP_CAST(Float, PyFloat)
PYREP_CAST(Bool, PyBool)
PYREP_CAST(Buffer, PyBuffer)
PYREP_CAST(String, PyString)
PYREP_CAST(WString, PyWString)
PYREP_CAST(Token, PyToken)
PYREP_CAST(Tuple, PyTuple)
PYREP_CAST(List, PyList)
PYREP_CAST(Dict, PyDict)
PYREP_CAST(None, PyNone)
PYREP_CAST(SubStruct, PySubStruct)
PYREP_CAST(SubStream, PySubStream)
PYREP_CAST(ChecksumedStream, PyChecksumedStream)
PYREP_CAST(Object, PyObject)
PYREP_CAST(ObjectEx, PyObjectEx)
PYREP_CAST(PackedRow, PyPackedRow)
#undef PYREP_CAST

#endif
