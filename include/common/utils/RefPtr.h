#ifndef QAX_COMMON_UTILS_REFPTR_H
#define QAX_COMMON_UTILS_REFPTR_H

#include <cstdint>
#include "common/utils/Assert.h"

// Intrusive reference-counted base. Value-tree nodes start at 1 (the creator holds
// the first reference); items start at 0 (their first RefPtr raises it to 1).
class RefObject
{
public:
    explicit RefObject(uint32_t initRefCount) : mRefCount(initRefCount) {}
    // A copy is a new object with one reference held by the caller.
    RefObject(const RefObject&) : mRefCount(1) {}
    RefObject& operator=(const RefObject&) { return *this; }

    virtual ~RefObject() { QAX_ASSERT(0 == mRefCount); }

    void IncRef() const { ++mRefCount; }
    void DecRef() const
    {
        QAX_ASSERT(0 < mRefCount);
        if (--mRefCount == 0)
            delete this;
    }

    uint32_t GetRefCount() const { return mRefCount; }

protected:
    mutable uint32_t mRefCount;
};

// Owning handle: a non-empty handle holds exactly one reference to its object.
template <typename T>
class RefPtr
{
public:
    RefPtr(T* p = nullptr) : mPtr(p)
    {
        if (mPtr != nullptr)
            mPtr->IncRef();
    }
    RefPtr(const RefPtr& oth) : RefPtr(oth.get()) {}
    template <typename Y>
    RefPtr(const RefPtr<Y>& oth) : RefPtr(oth.get()) {}

    ~RefPtr()
    {
        if (mPtr != nullptr)
            mPtr->DecRef();
    }

    // Takes the new reference before dropping the old one, so self-assignment is safe.
    RefPtr& operator=(const RefPtr& oth)
    {
        if (oth.mPtr != nullptr)
            oth.mPtr->IncRef();
        if (mPtr != nullptr)
            mPtr->DecRef();
        mPtr = oth.mPtr;
        return *this;
    }

    explicit operator bool() const { return mPtr != nullptr; }
    T* get() const { return mPtr; }
    T& operator*() const
    {
        QAX_ASSERT(*this);
        return *mPtr;
    }
    T* operator->() const
    {
        QAX_ASSERT(*this);
        return mPtr;
    }

    bool operator==(const RefPtr& oth) const { return mPtr == oth.mPtr; }
    bool operator!=(const RefPtr& oth) const { return mPtr != oth.mPtr; }

private:
    T* mPtr;
};

#endif
