/*
 * Keeps bytes in one heap block and reads or writes them as typed values through iterators that
 * hold a buffer pointer and a byte offset. Holding no address, iterators outlive a move of the
 * block, while references and data() pointers do not. Element access goes through iterator
 * arithmetic and dereference, which check the bounds and stop the process on failure. Size changes
 * go through ResizeAt and _Reallocate, which picks the capacity; the append methods skip that when
 * _FitsWithoutRealloc shows it would not change.
 */
#ifndef QAX_COMMON_UTILS_BUFFER_H
#define QAX_COMMON_UTILS_BUFFER_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <type_traits>

#include "common/utils/Assert.h"

// Growable byte array with typed, unaligned, bounds-checked access.
// Capacity is 0, 256 or a power of two above 256, and follows the size both ways.
class Buffer
{
public:
    template <typename T>
    class const_iterator
    {
    public:
        typedef std::random_access_iterator_tag iterator_category;
        typedef T value_type;
        typedef ptrdiff_t difference_type;
        typedef const T* pointer;
        typedef const T& reference;

        const_iterator(const Buffer* buffer = nullptr, uint32_t index = 0)
            : mIndex(index), mBuffer(buffer) {}
        const_iterator(const const_iterator& oth) = default;
        const_iterator& operator=(const const_iterator& oth) = default;

        // Carries over the byte offset, not the element number: a uint32_t iterator at element 2
        // (byte 8) becomes a uint16_t iterator at element 4.
        template <typename T2>
        operator const_iterator<T2>() const { return const_iterator<T2>(mBuffer, mIndex); }

        const T& operator*() const
        {
            QAX_ASSERT(mBuffer);
            // Asks for a whole element: with size 10 and a uint32_t iterator at byte 8, (10 - 8) /
            // 4 is 0 and the check fails. An iterator left past the end by a shrink fails too.
            QAX_ASSERT(1 <= mBuffer->end< value_type >() - *this);
            return *reinterpret_cast<const T*>(&mBuffer->mBuffer[mIndex]);
        }
        const T* operator->() const { return &**this; }
        const T& operator[](difference_type n) const { return *(*this + n); }

        const_iterator& operator+=(difference_type n)
        {
            // Signed 64-bit, so a step before the start shows as negative instead of wrapping. The
            // end itself is a valid position, anything past it is not.
            const int64_t res = static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(T));
            QAX_ASSERT(mBuffer);
            QAX_ASSERT(0 <= mIndex + res);
            QAX_ASSERT(mIndex + res <= mBuffer->size());
            mIndex = static_cast<uint32_t>(mIndex + res);
            return *this;
        }
        const_iterator& operator-=(difference_type n) { return *this += -n; }
        const_iterator operator+(difference_type n) const { const_iterator r(*this); r += n; return r; }
        const_iterator operator-(difference_type n) const { const_iterator r(*this); r -= n; return r; }
        const_iterator& operator++() { return *this += 1; }
        const_iterator operator++(int) { const_iterator r(*this); ++*this; return r; }
        const_iterator& operator--() { return *this -= 1; }
        const_iterator operator--(int) { const_iterator r(*this); --*this; return r; }

        difference_type operator-(const const_iterator& oth) const
        {
            QAX_ASSERT(oth.mBuffer == mBuffer);
            return (static_cast<int64_t>(mIndex) - static_cast<int64_t>(oth.mIndex)) /
                   static_cast<int64_t>(sizeof(T));
        }

        bool operator==(const const_iterator& oth) const { QAX_ASSERT(oth.mBuffer == mBuffer); return mIndex == oth.mIndex; }
        bool operator!=(const const_iterator& oth) const { return !(*this == oth); }
        bool operator<(const const_iterator& oth) const { QAX_ASSERT(oth.mBuffer == mBuffer); return mIndex < oth.mIndex; }
        bool operator>(const const_iterator& oth) const { QAX_ASSERT(oth.mBuffer == mBuffer); return mIndex > oth.mIndex; }
        bool operator<=(const const_iterator& oth) const { return !(*this > oth); }
        bool operator>=(const const_iterator& oth) const { return !(*this < oth); }

        uint32_t index() const { return mIndex; }
        const Buffer* buffer() const { return mBuffer; }

    protected:
        uint32_t mIndex;
        const Buffer* mBuffer;
    };

    // Writable form of const_iterator. It is built from a non-const Buffer, which the const_casts
    // rely on; the arithmetic is repeated so that results keep this type.
    template <typename T>
    class iterator : public const_iterator<T>
    {
        typedef const_iterator<T> _Base;

    public:
        typedef T* pointer;
        typedef T& reference;
        typedef typename _Base::difference_type difference_type;

        iterator(Buffer* buffer = nullptr, uint32_t index = 0) : _Base(buffer, index) {}

        template <typename T2>
        operator iterator<T2>() const { return iterator<T2>(const_cast<Buffer*>(this->mBuffer), this->mIndex); }

        T& operator*() const { return const_cast<T&>(_Base::operator*()); }
        T* operator->() const { return &**this; }
        T& operator[](difference_type n) const { return *(*this + n); }

        iterator& operator+=(difference_type n) { _Base::operator+=(n); return *this; }
        iterator& operator-=(difference_type n) { _Base::operator-=(n); return *this; }
        iterator operator+(difference_type n) const { iterator r(*this); r += n; return r; }
        iterator operator-(difference_type n) const { iterator r(*this); r -= n; return r; }
        difference_type operator-(const _Base& oth) const { return _Base::operator-(oth); }
        iterator& operator++() { return *this += 1; }
        iterator operator++(int) { iterator r(*this); ++*this; return r; }
        iterator& operator--() { return *this -= 1; }
        iterator operator--(int) { iterator r(*this); --*this; return r; }
    };

    Buffer(uint32_t len = 0, uint8_t fill = 0) : mBuffer(nullptr), mSize(0), mCapacity(0)
    {
        Resize<uint8_t>(len, fill);
    }
    // Left out for integer arguments: Buffer(16, 0) with two ints would otherwise match this
    // template better than the length and fill constructor.
    template <typename Iter, typename = typename std::enable_if<!std::is_integral<Iter>::value>::type>
    Buffer(Iter first, Iter last) : mBuffer(nullptr), mSize(0), mCapacity(0)
    {
        AssignSeq(first, last);
    }
    // The members start out empty because the assignment reads mSize and may pass mBuffer to
    // realloc. No move operations are declared, so moving a Buffer copies its bytes.
    Buffer(const Buffer& oth) : mBuffer(nullptr), mSize(0), mCapacity(0) { *this = oth; }
    ~Buffer()
    {
        std::free(mBuffer);
        mBuffer = nullptr;
    }

    Buffer& operator=(const Buffer& oth)
    {
        if (this != &oth)
            AssignSeq(oth.begin<uint8_t>(), oth.end<uint8_t>());
        return *this;
    }

    uint32_t size() const { return mSize; }
    uint32_t capacity() const { return mCapacity; }
    bool empty() const { return mSize == 0; }
    // Raw access for system calls and libraries; valid until the next size change.
    uint8_t* data() { return mBuffer; }
    const uint8_t* data() const { return mBuffer; }

    template <typename T> iterator<T> begin() { return iterator<T>(this, 0); }
    template <typename T> const_iterator<T> begin() const { return const_iterator<T>(this, 0); }
    template <typename T> iterator<T> end() { return iterator<T>(this, mSize); }
    template <typename T> const_iterator<T> end() const { return const_iterator<T>(this, mSize); }

    uint8_t& operator[](uint32_t index) { return Get<uint8_t>(index); }
    const uint8_t& operator[](uint32_t index) const { return Get<uint8_t>(index); }

    template <typename T> T& Get(uint32_t index) { return *(begin<T>() + index); }
    template <typename T> const T& Get(uint32_t index) const { return *(begin<T>() + index); }

    // Makes the buffer end count elements after index: old bytes past that point are dropped, and
    // added ones are left unset.
    template <typename T>
    void ResizeAt(const_iterator<T> index, uint32_t count)
    {
        QAX_ASSERT(index <= end< T >());
        // 64-bit, so a large count cannot wrap to a small size: 0x40000000 elements of uint32_t
        // give 0x100000000, which _Reallocate refuses.
        const uint64_t newSize = static_cast<uint64_t>(index.index()) + static_cast<uint64_t>(count) * sizeof(T);
        _Reallocate(newSize);
        // Set only after _Reallocate returns; if that throws, size and contents stay as they were.
        mSize = static_cast<uint32_t>(newSize);
    }
    template <typename T>
    void ResizeAt(const_iterator<T> index, uint32_t count, const T& fill)
    {
        QAX_ASSERT(index <= end< T >());
        const uint32_t oldSize = mSize;
        ResizeAt<T>(index, count);
        if (mSize > oldSize)
            std::memset(&mBuffer[oldSize], *reinterpret_cast<const uint8_t*>(&fill), mSize - oldSize);
    }
    template <typename T> void Resize(uint32_t count) { ResizeAt<T>(begin<T>(), count); }
    template <typename T> void Resize(uint32_t count, const T& fill) { ResizeAt<T>(begin<T>(), count, fill); }

    template <typename T>
    void ReserveAt(const_iterator<T> index, uint32_t count)
    {
        QAX_ASSERT(index <= end< T >());
        const uint64_t need = static_cast<uint64_t>(index.index()) + static_cast<uint64_t>(count) * sizeof(T);
        // Raises the capacity but never lowers it. The next size change applies the capacity rule
        // again: an empty buffer with 1000 bytes reserved has capacity 1024, and resizing it to 10
        // brings that down to 256.
        if (mCapacity < need)
            _Reallocate(need);
    }
    template <typename T> void Reserve(uint32_t count) { ReserveAt<T>(begin<T>(), count); }

    template <typename T>
    void AssignAt(const_iterator<T> index, const T& value)
    {
        QAX_ASSERT(1 <= end< T >() - index);
        std::memcpy(&mBuffer[index.index()], &value, sizeof(T));
    }

    template <typename T>
    void Append(const T& value)
    {
        if (__builtin_expect(_FitsWithoutRealloc(sizeof(T)), 1)) {
            std::memcpy(&mBuffer[mSize], &value, sizeof(T));
            mSize += static_cast<uint32_t>(sizeof(T));
            return;
        }
        _AppendGrowing(value);
    }

    // Appends the low count bytes (1 to 8) of word, lowest first: small typed values
    // made in a register go in with one store.
    void AppendWord(uint64_t word, uint32_t count)
    {
        // Tests for 8 bytes whatever count is, because the store writes all 8; those past count
        // lie beyond mSize and the next append overwrites them. With capacity 256, size 250 and
        // count 2, 258 > 256 leads to the exact copy below.
        if (__builtin_expect(_FitsWithoutRealloc(8), 1)) {
            // Copies the word as it lies in memory, so lowest byte first holds on little-endian
            // machines.
            std::memcpy(&mBuffer[mSize], &word, 8);
            mSize += count;
            return;
        }
        const uint32_t at = mSize;
        ResizeAt<uint8_t>(end<uint8_t>(), count);
        std::memcpy(&mBuffer[at], &word, count);
    }

    template <typename Iter>
    void AssignSeqAt(const_iterator<typename std::iterator_traits<Iter>::value_type> index, Iter first, Iter last)
    {
        typedef typename std::iterator_traits<Iter>::value_type V;
        static_assert(sizeof(V) == 1, "byte ranges only");
        QAX_ASSERT(last - first <= end< typename std::iterator_traits< Iter >::value_type >() - index);
        // An empty range is skipped because its first must not be dereferenced. Otherwise the
        // elements must lie next to each other in memory; memmove lets them overlap the target.
        if (first != last)
            std::memmove(&mBuffer[index.index()], &*first, static_cast<size_t>(last - first));
    }

    template <typename Iter>
    void AssignSeq(Iter first, Iter last)
    {
        typedef typename std::iterator_traits<Iter>::value_type V;
        const uint32_t len = static_cast<uint32_t>(last - first);
        if (mSize < len) {
            ResizeAt<V>(begin<V>(), len);
            AssignSeqAt<Iter>(begin<V>(), first, last);
        } else {
            // Copies before shrinking, so the source may be part of this buffer: assigning a
            // 10-byte buffer its own bytes 4 to 7 moves them to the front, then cuts the size to
            // 4. Shrinking first would leave the source past the end.
            AssignSeqAt<Iter>(begin<V>(), first, last);
            ResizeAt<V>(begin<V>(), len);
        }
    }

    template <typename Iter>
    void AppendSeq(Iter first, Iter last)
    {
        typedef typename std::iterator_traits<Iter>::value_type V;
        if (std::is_pointer<Iter>::value && last - first >= 0 && _FitsWithoutRealloc(static_cast<uint64_t>(last - first))) {
            if (first != last)
                std::memmove(&mBuffer[mSize], &*first, static_cast<size_t>(last - first));
            mSize += static_cast<uint32_t>(last - first);
            return;
        }
        // An offset rather than an address, so it still marks the old end after the resize has
        // moved the block.
        const_iterator<V> e = end<V>();
        ResizeAt<V>(e, static_cast<uint32_t>(last - first));
        AssignSeqAt<Iter>(e, first, last);
    }

    void clear() { Resize<uint8_t>(0); }

private:
    // Kept out of line so that the code inlined at each Append stays small.
    template <typename T>
    __attribute__((noinline)) void _AppendGrowing(const T& value)
    {
        const_iterator<T> e = end<T>();
        ResizeAt<T>(e, 1);
        AssignAt<T>(e, value);
    }

    // True when growing by n bytes leaves the capacity as the rule has it, so no
    // reallocation happens: the new size stays in the block's own size class.
    bool _FitsWithoutRealloc(uint64_t n) const
    {
        const uint64_t r = static_cast<uint64_t>(mSize) + n;
        // Size 0 is ruled out because it calls for capacity 0. With capacity 1024 only new sizes
        // 513 to 1024 pass, as 512 calls for a smaller block; 256 is the smallest block and needs
        // no lower bound.
        return r != 0 && r <= mCapacity && (r > mCapacity / 2 || mCapacity == 0x100);
    }

    // Capacity rule, applied on every size change (growing or shrinking).
    void _Reallocate(uint64_t requiredSize)
    {
        uint64_t newCapacity = _CalcCapacity(requiredSize);
        if (mCapacity >= requiredSize && mCapacity < newCapacity)
            newCapacity = mCapacity;
        // A request above 0x80000000 gets 0 from _CalcCapacity and stops the process here, before
        // the block is touched.
        QAX_ASSERT(requiredSize <= newCapacity);
        if (newCapacity == mCapacity)
            return;
        if (newCapacity == 0) {
            std::free(mBuffer);
            mBuffer = nullptr;
        } else {
            void* p = std::realloc(mBuffer, static_cast<size_t>(newCapacity));
            if (p == nullptr)
                throw std::bad_alloc();  // the old block stays ours
            mBuffer = static_cast<uint8_t*>(p);
        }
        mCapacity = static_cast<uint32_t>(newCapacity);
        // A smaller block has lost the bytes past its end, so the size is cut to match until
        // ResizeAt sets the new one.
        if (mSize > mCapacity)
            mSize = mCapacity;
    }
    static uint64_t _CalcCapacity(uint64_t r)
    {
        if (r == 0)
            return 0;
        if (r <= 0x100)
            return 0x100;
        if (r > 0x80000000ULL)
            return 0;  // no 32-bit power of two holds it: fails the check
        // Doubles until r fits: 600 gives 1024, while 512 stays 512. The limit above ends the loop
        // at 0x80000000 at the latest.
        uint64_t n = 0x200;
        while (n < r)
            n <<= 1;
        return n;
    }

    // Owned block, null exactly while mCapacity is 0.
    uint8_t* mBuffer;
    uint32_t mSize;
    uint32_t mCapacity;
};

#endif
