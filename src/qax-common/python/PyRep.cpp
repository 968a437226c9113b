/*
 * Builds, compares, hashes and walks a tree of reference-counted Python-like values. Containers
 * hold one reference to each child and drop it when destroyed; visit() hands a value to the
 * matching callback of a PyVisitor, which is how Dump prints it. Two hashes live side by side:
 * Hash() gives the 32-bit answer with -1 for unhashable, while KeyContentHash is a keyed 64-bit
 * hash used to place entries in a dict's index. PyDict keeps its entries in insertion order,
 * searches small dicts entry by entry, and switches to the index above kDictLinearLimit. Both
 * searches let SameKey decide a match, so KeysEqual, KeyContentHash and the Hash() methods have to
 * be changed together.
 */
#include "qax-common/python/PyRep.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "common/log/LogNew.h"
#include "qax-common/python/PyDumpVisitor.h"
#include "qax-common/python/PyVisitor.h"

namespace {

// Indexed directly by the type number, so the order has to follow the PyRepType values.
const char* const kTypeNames[PyTypeMax] = {
    "Integer", "Long", "Real", "Boolean", "Buffer", "String", "WString", "Token", "Tuple",
    "List", "Dict", "None", "SubStruct", "SubStream", "ChecksumedStream", "Object", "ObjectEx", "PackedRow",
};

// Computed hashes never yield the "unhashable" answer.
int32_t NotUnhashable(uint32_t x)
{
    // 0xFFFFFFFF becomes -1 as a signed value and is moved to -2; other values pass through
    // unchanged.
    const int32_t r = static_cast<int32_t>(x);
    return r == -1 ? -2 : r;
}

// Feeds the eight bytes in from the most significant down, rotating left by 15 bits before each
// addition. Leading zero bytes leave x at 0, so 5 hashes to 5, while 258 (bytes 1 and 2) gives 1
// rotated to 32768, plus 2, which is 32770.
int32_t LongHash(int64_t value)
{
    const uint64_t v = static_cast<uint64_t>(value);
    uint32_t x = 0;
    for (int i = 7; i >= 0; --i) {
        const uint32_t b = static_cast<uint32_t>((v >> (8 * i)) & 0xFF);
        x = (x << 15) | (x >> 17);
        x += b;
        // After an unsigned addition x is smaller than b only if the sum wrapped; the lost carry
        // is added back at the bottom.
        if (x < b)
            ++x;
    }
    return NotUnhashable(x);
}

int32_t BytesHash(const uint8_t* data, size_t len, int32_t& cache)
{
    // -1 marks a hash not yet computed, which works because NotUnhashable never returns it.
    // Nothing here resets the cache, so it stands for the bytes as they were at the first call.
    if (cache != -1)
        return cache;
    // Starts from the first byte, multiplies and xors through all of them, then mixes in the
    // length. Empty input gives 0, and the single byte "a" gives -468864544. The arithmetic is
    // unsigned so that overflow wraps.
    uint32_t x = len == 0 ? 0 : static_cast<uint32_t>(data[0]) << 7;
    for (size_t i = 0; i < len; ++i)
        x = (x * 1000003u) ^ data[i];
    x ^= static_cast<uint32_t>(len);
    cache = NotUnhashable(x);
    return cache;
}

int32_t BytesHash(const std::string& s, int32_t& cache)
{
    return BytesHash(reinterpret_cast<const uint8_t*>(s.data()), s.size(), cache);
}

// Bytes of a String, WString or Buffer key, or false for other kinds.
bool KeyBytes(const PyRep* rep, const uint8_t*& data, size_t& len)
{
    if (rep->IsString() || rep->IsWString()) {
        const std::string& s = rep->IsString() ? rep->AsString()->content() : rep->AsWString()->content();
        // The pointer goes into the value's own storage, so it is good only while the value lives
        // and its content is unchanged.
        data = reinterpret_cast<const uint8_t*>(s.data());
        len = s.size();
        return true;
    }
    if (rep->IsBuffer()) {
        data = rep->AsBuffer()->content().data();
        len = rep->AsBuffer()->size();
        return true;
    }
    return false;
}

bool KeyBytes(const PyRep* rep)
{
    const uint8_t* data;
    size_t len;
    return KeyBytes(rep, data, len);
}

// The bytes of two Strings, WStrings or Buffers (in any mix) are the same.
bool SameBytes(const PyRep* a, const PyRep* b)
{
    // The results of KeyBytes are ignored, so callers must pass byte kinds only: for anything else
    // both lengths stay 0 and the two would compare equal.
    const uint8_t* da = nullptr;
    const uint8_t* db = nullptr;
    size_t la = 0, lb = 0;
    KeyBytes(a, da, la);
    KeyBytes(b, db, lb);
    // Empty contents match without calling memcmp, whose pointers must not be null even for length
    // 0.
    return la == lb && (la == 0 || std::memcmp(da, db, la) == 0);
}

// Booleans are left out, so the key true is not the same as the key 1.
bool IsNumber(const PyRep* rep) { return rep->IsInt() || rep->IsLong() || rep->IsFloat(); }

// Exact numeric comparison of an integer with a real.
bool IntEqualsReal(int64_t i, double d)
{
    // Rejects NaN, the infinities and fractions first, as none of them can equal an integer.
    if (!std::isfinite(d) || d != std::trunc(d))
        return false;
    // The upper bound is excluded and the lower one included, because -2^63 fits in int64 and 2^63
    // does not. Casting a value outside that range would be undefined behaviour.
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return false;
    // The real is turned into an integer and not the other way round: 9007199254740993 as a double
    // rounds to 9007199254740992 and would match the wrong number.
    return static_cast<int64_t>(d) == i;
}

// The caller must have ruled out every kind but Integer and Long.
int64_t IntegerOf(const PyRep* rep) { return rep->IsInt() ? rep->AsInt()->value() : rep->AsLong()->value(); }

// Item by item under one equality; a null item equals only a null one.
template <typename Seq, typename Eq>
bool ItemsEqual(const Seq& a, const Seq& b, Eq eq)
{
    // Equal sizes are also what keeps ib inside b, since the loop below checks only the end of a.
    if (a.size() != b.size())
        return false;
    auto ib = b.begin();
    for (const PyRep* ia : a) {
        const PyRep* other = *ib++;
        // eq is called only when both items are present, so the equality functions need no null
        // check for items.
        if (ia == nullptr || other == nullptr ? ia != other : !eq(ia, other))
            return false;
    }
    return true;
}

// Key equality as the client compares values.
bool KeysEqual(const PyRep* a, const PyRep* b)
{
    // Identity comes first so that a NaN key, unequal to itself by value, can still be found
    // through the same object.
    if (a == b)
        return true;
    // The common keys: two Strings, two Integers.
    if (a->GetType() == b->GetType()) {
        if (a->IsString())
            return a->AsString()->content() == b->AsString()->content();
        if (a->IsInt())
            return a->AsInt()->value() == b->AsInt()->value();
    }
    // Numbers compare across kinds: Integer 3, Long 3 and Real 3.0 are equal here. An Integer or
    // Long is compared with a Real exactly, without rounding.
    if (IsNumber(a) && IsNumber(b)) {
        if (a->IsFloat() && b->IsFloat())
            return a->AsFloat()->value() == b->AsFloat()->value();
        if (a->IsFloat())
            return IntEqualsReal(IntegerOf(b), a->AsFloat()->value());
        if (b->IsFloat())
            return IntEqualsReal(IntegerOf(a), b->AsFloat()->value());
        return IntegerOf(a) == IntegerOf(b);
    }
    // String, WString and Buffer keys compare by bytes alone, so a Buffer holding "ab" equals the
    // String "ab".
    if (KeyBytes(a) && KeyBytes(b))
        return SameBytes(a, b);
    if (a->GetType() != b->GetType())
        return false;
    switch (a->GetType()) {
    case PyTypeBool:
        return a->AsBool()->value() == b->AsBool()->value();
    case PyTypeToken:
        return a->AsToken()->GetValue() == b->AsToken()->GetValue();
    case PyTypeTuple:
        // Items follow the same loose rules, so the tuple (1, "a") equals (1.0, "a").
        return ItemsEqual(*a->AsTuple(), *b->AsTuple(), KeysEqual);
    default:
        // None and the kinds without a value comparison are equal only to themselves.
        return false;
    }
}

// True when a and b are surely two keys, for the common keys (Strings, Integers)
// without a call; false tells nothing.
inline bool PlainKeysDiffer(const PyRep* a, const PyRep* b)
{
    const PyRepType ta = a->GetType();
    const PyRepType tb = b->GetType();
    if (ta == PyTypeString && tb == PyTypeString) {
        const std::string& x = a->AsString()->content();
        const std::string& y = b->AsString()->content();
        // The size test comes first, so memcmp never reads past the shorter string.
        return x.size() != y.size() || std::memcmp(x.data(), y.data(), x.size()) != 0;
    }
    if (ta == PyTypeInt && tb == PyTypeInt)
        return a->AsInt()->value() != b->AsInt()->value();
    // A String and an Integer can never be equal. Other pairs, such as Integer and Long, answer
    // false and are left to KeysEqual.
    return (ta == PyTypeString && tb == PyTypeInt) || (ta == PyTypeInt && tb == PyTypeString);
}

// Dicts up to this many entries are searched entry by entry.
const size_t kDictLinearLimit = 8;

/************************************************************************/
/* Content hash of dict keys                                            */
/************************************************************************/
// SipHash-1-3 with a key drawn once per run: what a client cannot predict, it cannot
// make collide.
class KeyHasher
{
public:
    explicit KeyHasher(uint8_t tag)
    {
        // A function-local static is initialised once, on first use, even with several threads.
        // All hashers share it, since hashes made under different keys could not be compared.
        static const Key key = RandomKey();
        v0 = key.k0 ^ 0x736f6d6570736575ULL;
        v1 = key.k1 ^ 0x646f72616e646f6dULL;
        v2 = key.k0 ^ 0x6c7967656e657261ULL;
        v3 = key.k1 ^ 0x7465646279746573ULL;
        // The tag goes in as the first word, which keeps kinds apart: Boolean true and Integer 1
        // both feed the word 1 but under different tags.
        Word(tag);
    }

    void Word(uint64_t m)
    {
        v3 ^= m;
        Round();
        v0 ^= m;
        ++mWords;
    }
    void Bytes(const uint8_t* p, size_t len)
    {
        // Whole groups of eight bytes go in as words. memcpy allows any alignment, and the
        // machine's byte order does not matter because the hashes are compared only within one
        // run.
        for (; len >= 8; p += 8, len -= 8) {
            uint64_t m;
            std::memcpy(&m, p, 8);
            Word(m);
        }
        // The last word carries the 0 to 7 leftover bytes, with their count in the top byte. "abc"
        // gives 0x0300000000636261. It is written even when nothing is left over, so trailing zero
        // bytes still change the hash.
        uint64_t last = static_cast<uint64_t>(len) << 56;
        for (size_t i = 0; i < len; ++i)
            last |= static_cast<uint64_t>(p[i]) << (8 * i);
        Word(last);
    }
    uint64_t Finish()
    {
        // Mixes in the number of words fed so far, tag included; the argument is read before Word
        // raises the counter. Call Finish once, as it changes the state.
        Word(mWords);
        v2 ^= 0xFF;
        Round();
        Round();
        Round();
        return v0 ^ v1 ^ v2 ^ v3;
    }

private:
    struct Key {
        uint64_t k0, k1;
    };
    static Key RandomKey()
    {
        std::random_device rd;
        Key k;
        // Each draw gives 32 bits, so two are joined to fill a 64-bit half of the key.
        k.k0 = (static_cast<uint64_t>(rd()) << 32) ^ rd();
        k.k1 = (static_cast<uint64_t>(rd()) << 32) ^ rd();
        return k;
    }
    // b must lie between 1 and 63, because shifting a 64-bit value by 64 is undefined.
    static uint64_t Rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
    void Round()
    {
        v0 += v1;
        v1 = Rotl(v1, 13);
        v1 ^= v0;
        v0 = Rotl(v0, 32);
        v2 += v3;
        v3 = Rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = Rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = Rotl(v1, 17);
        v1 ^= v2;
        v2 = Rotl(v2, 32);
    }

    uint64_t v0, v1, v2, v3;
    uint64_t mWords = 0;
};

// Kinds whose hash is always the unhashable answer.
bool AlwaysUnhashable(const PyRep* rep)
{
    // Has to agree with the Hash() overrides: a kind that gains a real hash must be listed here,
    // or SameKey will skip comparing it. Tuples are listed because their answer depends on their
    // items.
    switch (rep->GetType()) {
    case PyTypeInt:
    case PyTypeLong:
    case PyTypeFloat:
    case PyTypeString:
    case PyTypeWString:
    case PyTypeBuffer:
    case PyTypeNone:
    case PyTypeTuple:
        return false;
    default:
        return true;
    }
}

// Two dict keys are one key: equal values and equal hashes. Keys of a kind that is
// never hashable both answer -1, so their hashes are not asked again.
bool SameKey(const PyRep* a, const PyRep* b)
{
    // Values are compared first, so most mismatches cost no hash. Two equal tuples that both hold
    // an unhashable item answer -1 each and so count as one key.
    return KeysEqual(a, b) && (a == b || AlwaysUnhashable(a) || a->Hash() == b->Hash());
}

// A key is hashed at every store and lookup, which reports an unhashable one; the
// hash itself is compared only when the values are equal.
void NoteHash(const PyRep* key)
{
    // Called only for the log line; the answer is dropped and an unhashable key is still stored or
    // looked up. Tuples are asked because an item inside may be unhashable, while the other
    // hashable kinds have nothing to report.
    if (AlwaysUnhashable(key) || key->IsTuple())
        key->Hash();
}

enum KeyTag : uint8_t { kTagNumber = 1, kTagReal, kTagBytes, kTagBool, kTagToken, kTagTuple, kTagIdentity };

// Equal keys (KeysEqual) hash alike; a key that equals only itself hashes by address.
uint64_t KeyContentHash(const PyRep* key)
{
    // Integers and Longs share one tag and are both widened to 64 bits, so the same number lands
    // on the same hash whichever kind holds it.
    if (key->IsInt() || key->IsLong()) {
        KeyHasher h(kTagNumber);
        h.Word(static_cast<uint64_t>(IntegerOf(key)));
        return h.Finish();
    }
    if (key->IsFloat()) {
        const double d = key->AsFloat()->value();
        if (std::isnan(d)) {
            // NaN equals nothing, not even another NaN.
            KeyHasher h(kTagIdentity);
            h.Word(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)));
            return h.Finish();
        }
        // An integral Real is hashed as the integer it equals: 3.0 gives the hash of Integer 3,
        // and -0.0 that of 0. Infinity passes the trunc test but fails the range test.
        if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
            KeyHasher h(kTagNumber);
            h.Word(static_cast<uint64_t>(static_cast<int64_t>(d)));
            return h.Finish();
        }
        // What remains are fractions, infinities and integral values outside int64. Equal doubles
        // among these have the same bits, so hashing the bits is enough.
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof(bits));
        KeyHasher h(kTagReal);
        h.Word(bits);
        return h.Finish();
    }
    const uint8_t* data;
    size_t len;
    if (KeyBytes(key, data, len)) {
        // One tag serves all three byte kinds, because KeysEqual lets them match each other.
        KeyHasher h(kTagBytes);
        h.Bytes(data, len);
        return h.Finish();
    }
    switch (key->GetType()) {
    case PyTypeBool: {
        KeyHasher h(kTagBool);
        h.Word(key->AsBool()->value() ? 1 : 0);
        return h.Finish();
    }
    case PyTypeToken: {
        const std::string& t = key->AsToken()->GetValue();
        KeyHasher h(kTagToken);
        h.Bytes(reinterpret_cast<const uint8_t*>(t.data()), t.size());
        return h.Finish();
    }
    case PyTypeTuple: {
        // The size goes in first, then the content hash of each item, with 0 for a null one. Using
        // content hashes for items keeps (1) and (1.0) alike, as KeysEqual demands.
        KeyHasher h(kTagTuple);
        h.Word(key->AsTuple()->size());
        for (const PyRep* item : *key->AsTuple())
            h.Word(item != nullptr ? KeyContentHash(item) : 0);
        return h.Finish();
    }
    // None ends up here too, so two separate None objects are two different keys.
    default: {
        KeyHasher h(kTagIdentity);
        h.Word(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)));
        return h.Finish();
    }
    }
}

/************************************************************************/
/* The unhashable line                                                  */
/************************************************************************/
// One client frame can hold millions of unhashable keys: the line is written at most
// kUnhashableLinesPerSecond times a second, and the count of the lines left out
// comes with the next one written.
const uint32_t kUnhashableLinesPerSecond = 20;
std::atomic<int64_t> sUnhashableWindow(0);
std::atomic<uint32_t> sUnhashableInWindow(0);
std::atomic<uint32_t> sUnhashableSuppressed(0);

void LogUnhashable(const char* typeName)
{
    // The steady clock is used because it does not jump when the system time is changed.
    const int64_t second = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
    int64_t window = sUnhashableWindow.load(std::memory_order_relaxed);
    // When several threads notice a new second, the exchange lets one of them through to restart
    // the count.
    if (window != second && sUnhashableWindow.compare_exchange_strong(window, second))
        sUnhashableInWindow.store(0, std::memory_order_relaxed);
    // fetch_add returns the count before this call, so 0 to 19 are written and 20 onward are only
    // counted. With 50 reports in one second, 20 lines appear and the next line written later
    // mentions 30.
    if (sUnhashableInWindow.fetch_add(1, std::memory_order_relaxed) >= kUnhashableLinesPerSecond) {
        sUnhashableSuppressed.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Reading and zeroing in one step means that no left-out line is reported twice.
    const uint32_t left = sUnhashableSuppressed.exchange(0, std::memory_order_relaxed);
    if (left != 0)
        sLog.Error("Hash", "Unhashable type: '%s' (%u more such lines left out)", typeName, left);
    else
        sLog.Error("Hash", "Unhashable type: '%s'", typeName);
}

}  // namespace

// A stricter test than KeysEqual: both values must be of the same kind, so Integer 1 and Long 1
// differ. Two nulls are the same, a null and a value are not. Containers are compared in depth.
bool PySameValue(const PyRep* a, const PyRep* b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr || a->GetType() != b->GetType())
        return false;
    switch (a->GetType()) {
    case PyTypeInt:
        return a->AsInt()->value() == b->AsInt()->value();
    case PyTypeLong:
        return a->AsLong()->value() == b->AsLong()->value();
    case PyTypeFloat:
        return a->AsFloat()->value() == b->AsFloat()->value();
    case PyTypeBool:
        return a->AsBool()->value() == b->AsBool()->value();
    case PyTypeNone:
        // Any two None values are the same here, unlike in KeysEqual, where separate None objects
        // differ.
        return true;
    case PyTypeString:
    case PyTypeWString:
    case PyTypeBuffer:
        return SameBytes(a, b);
    case PyTypeToken:
        return a->AsToken()->GetValue() == b->AsToken()->GetValue();
    case PyTypeTuple:
        return ItemsEqual(*a->AsTuple(), *b->AsTuple(), PySameValue);
    case PyTypeList:
        return ItemsEqual(*a->AsList(), *b->AsList(), PySameValue);
    case PyTypeDict: {
        const PyDict* da = a->AsDict();
        const PyDict* db = b->AsDict();
        // With the sizes known to be equal, looking up each entry of one dict in the other is
        // enough, and entry order does not matter.
        if (da->size() != db->size())
            return false;
        for (const PyDict::Entry& entry : *da) {
            // The key is matched by the dict's looser rules, so Integer 1 can find Real 1.0, while
            // the values are held to the strict comparison.
            const PyRep* other = db->GetItem(entry.first);
            if (other == nullptr || !PySameValue(entry.second, other))
                return false;
        }
        return true;
    }
    case PyTypeObject:
        // GetType here gives the object's own type value, not the kind number that PyRep::GetType
        // returns.
        return PySameValue(a->AsObject()->GetType(), b->AsObject()->GetType()) &&
               PySameValue(a->AsObject()->GetArgs(), b->AsObject()->GetArgs());
    // The remaining kinds, such as ObjectEx and the streams, are the same only when they are the
    // same object.
    default:
        return false;
    }
}

/************************************************************************/
/* PyRep                                                                */
/************************************************************************/
const char* PyRep::TypeName(int32_t type)
{
    // Out-of-range numbers are caught before they index kTypeNames, so any int32 may be passed.
    if (type < 0 || type >= PyTypeMax)
        return "UNKNOWN TYPE";
    return kTypeNames[type];
}

// The answer for kinds that do not override Hash(): it logs the kind, within the rate limit, and
// returns -1.
int32_t PyRep::Hash() const
{
    LogUnhashable(TypeName());
    return -1;
}

// Only sets up a visitor; the walk starts in visit(), which calls the callback for this value's
// kind.
void PyRep::Dump(FILE* file, const char* prefix) const
{
    PyFileDumpVisitor v(file, prefix, false, false);
    visit(v);
}

void PyRep::Dump(LogType type, const char* prefix) const
{
    PyLogDumpVisitor v(type, type, prefix, false, false);
    visit(v);
}

/************************************************************************/
/* Scalars                                                              */
/************************************************************************/
bool PyInt::visit(PyVisitor& v) const { return v.VisitInteger(this); }
// The value is its own hash, apart from -1, which would read as unhashable.
int32_t PyInt::Hash() const { return mValue == -1 ? -2 : mValue; }

bool PyLong::visit(PyVisitor& v) const { return v.VisitLong(this); }
int32_t PyLong::Hash() const { return LongHash(mValue); }

bool PyFloat::visit(PyVisitor& v) const { return v.VisitReal(this); }
// Integral values take the integer hash, so 3.0 gives 3, and fractions are hashed from their
// mantissa and exponent. NaN gives 0.
int32_t PyFloat::Hash() const
{
    double v = mValue;
    if (std::isnan(v))
        return 0;
    double intPart;
    const double fracPart = std::modf(v, &intPart);
    if (fracPart != 0.0) {
        int e;
        // frexp yields a mantissa of magnitude 0.5 up to but not including 1. Scaled by 2^31 it
        // fits in int32, and the part cut off is scaled again for a second 31 bits. For 1.5 the
        // mantissa is 0.75 and e is 1, so x is 1610612736 + 32768 = 1610645504.
        double m = std::frexp(v, &e);
        m *= 2147483648.0;
        const int32_t hi = static_cast<int32_t>(m);
        m = (m - hi) * 2147483648.0;
        // The exponent may be negative, so it is made unsigned before the shift, and the sum wraps
        // instead of overflowing.
        const uint32_t x = static_cast<uint32_t>(hi) + static_cast<uint32_t>(static_cast<int32_t>(m)) +
                           (static_cast<uint32_t>(e) << 15);
        return NotUnhashable(x);
    }
    // -2147483648 is outside this range and goes through LongHash below.
    if (intPart >= -2147483647.0 && intPart <= 2147483647.0) {
        const int32_t r = static_cast<int32_t>(intPart);
        return r == -1 ? -2 : r;
    }
    // The infinities have no integer value, so each is swapped for a fixed finite number and
    // hashed as that.
    if (std::isinf(intPart))
        intPart = intPart < 0 ? -271828.0 : 314159.0;
    // Integral values beyond int64 saturate.
    if (intPart >= 9223372036854775808.0)
        return LongHash(std::numeric_limits<int64_t>::max());
    if (intPart < -9223372036854775808.0)
        return LongHash(std::numeric_limits<int64_t>::min());
    return LongHash(static_cast<int64_t>(intPart));
}

bool PyBool::visit(PyVisitor& v) const { return v.VisitBoolean(this); }

bool PyNone::visit(PyVisitor& v) const { return v.VisitNone(this); }
int32_t PyNone::Hash() const
{
    // Hashes by address, so separate None objects normally hash differently and the value changes
    // from run to run.
    return NotUnhashable(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)));
}

/************************************************************************/
/* Byte strings                                                         */
/************************************************************************/
PyBuffer::PyBuffer(size_t length, uint8_t fill)
    : PyRep(PyTypeBuffer), mValue(new Buffer(static_cast<uint32_t>(length), fill)), mHashCache(-1)
{
}

PyBuffer::PyBuffer(const Buffer& buffer) : PyRep(PyTypeBuffer), mValue(new Buffer(buffer)), mHashCache(-1) {}

// Takes over the caller's buffer and sets the caller's pointer to null, so that it is not deleted
// twice. It must have been made with new, as the destructor uses delete.
PyBuffer::PyBuffer(Buffer** buffer) : PyRep(PyTypeBuffer), mValue(*buffer), mHashCache(-1)
{
    QAX_ASSERT(mValue != nullptr);
    *buffer = nullptr;
}

PyBuffer::PyBuffer(const PyString& str)
    : PyRep(PyTypeBuffer), mValue(new Buffer(str.content().begin(), str.content().end())), mHashCache(-1)
{
}

// The bytes are copied, so each object deletes its own buffer. The cached hash stays right because
// the content is equal.
PyBuffer::PyBuffer(const PyBuffer& oth) : PyRep(oth), mValue(new Buffer(*oth.mValue)), mHashCache(oth.mHashCache) {}

PyBuffer::~PyBuffer() { delete mValue; }

bool PyBuffer::visit(PyVisitor& v) const { return v.VisitBuffer(this); }
int32_t PyBuffer::Hash() const { return BytesHash(mValue->data(), mValue->size(), mHashCache); }

// Reads up to the first zero byte; the form taking a length keeps zero bytes inside the string.
PyString::PyString(const char* str) : PyRep(PyTypeString), mValue(str), mHashCache(-1), mTableIndex(-1) {}
PyString::PyString(const char* str, size_t len)
    : PyRep(PyTypeString), mValue(str, len), mHashCache(-1), mTableIndex(-1)
{
}
PyString::PyString(const std::string& str) : PyRep(PyTypeString), mValue(str), mHashCache(-1), mTableIndex(-1) {}
PyString::PyString(std::string&& str)
    : PyRep(PyTypeString), mValue(std::move(str)), mHashCache(-1), mTableIndex(-1)
{
}
PyString::PyString(const PyBuffer& buf)
    : PyRep(PyTypeString), mValue(PyRepDetail::RangeToString(buf.content().data(), buf.content().data() + buf.size())),
      mHashCache(-1), mTableIndex(-1)
{
}
PyString::PyString(const PyToken& token)
    : PyRep(PyTypeString), mValue(token.GetValue()), mHashCache(-1), mTableIndex(-1)
{
}
// The hash cache and table index are carried over, as both copies hold the same text.
PyString::PyString(const PyString& oth)
    : PyRep(oth), mValue(oth.mValue), mHashCache(oth.mHashCache), mTableIndex(oth.mTableIndex)
{
}

bool PyString::visit(PyVisitor& v) const { return v.VisitString(this); }
int32_t PyString::Hash() const { return BytesHash(mValue, mHashCache); }

PyWString::PyWString(const char* str, size_t len) : PyRep(PyTypeWString), mValue(str, len), mHashCache(-1) {}
PyWString::PyWString(const std::string& str) : PyRep(PyTypeWString), mValue(str), mHashCache(-1) {}
PyWString::PyWString(std::string&& str) : PyRep(PyTypeWString), mValue(std::move(str)), mHashCache(-1) {}
PyWString::PyWString(const PyString& str) : PyRep(PyTypeWString), mValue(str.content()), mHashCache(-1) {}
PyWString::PyWString(const PyWString& oth) : PyRep(oth), mValue(oth.mValue), mHashCache(oth.mHashCache) {}

// Counts characters, not bytes, by skipping UTF-8 continuation bytes (those of the form 10xxxxxx).
// The bytes C3 A9 count as 1, since A9 is skipped. Each call scans the whole text; use
// content().size() for the byte length.
size_t PyWString::size() const
{
    size_t n = 0;
    for (char c : mValue)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

bool PyWString::visit(PyVisitor& v) const { return v.VisitWString(this); }
int32_t PyWString::Hash() const { return BytesHash(mValue, mHashCache); }

PyToken::PyToken(const char* token) : PyRep(PyTypeToken), mValue(token) {}
PyToken::PyToken(const char* token, size_t len) : PyRep(PyTypeToken), mValue(token, len) {}
PyToken::PyToken(const std::string& token) : PyRep(PyTypeToken), mValue(token) {}
PyToken::PyToken(const PyString& token) : PyRep(PyTypeToken), mValue(token.content()) {}
PyToken::PyToken(const PyToken& oth) : PyRep(oth), mValue(oth.mValue) {}

bool PyToken::visit(PyVisitor& v) const { return v.VisitToken(this); }

/************************************************************************/
/* PyTuple                                                              */
/************************************************************************/
PyTuple::PyTuple(size_t count) : PyRep(PyTypeTuple), mItems(count, nullptr) {}

// A shallow copy: both tuples point to the same items, and each holds its own reference, which its
// destructor later drops.
PyTuple::PyTuple(const PyTuple& oth) : PyRep(oth), mItems(oth.mItems)
{
    for (PyRep* item : mItems)
        PyIncRef(item);
}

PyTuple::~PyTuple()
{
    for (PyRep* item : mItems)
        PyDecRef(item);
}

bool PyTuple::visit(PyVisitor& v) const { return v.VisitTuple(this); }

// Works through the items in order and gives -1 as soon as one is null or unhashable. The empty
// tuple gives 0x345678 + 97531 = 3527539. Nothing is cached, so nested tuples are walked again at
// each call.
int32_t PyTuple::Hash() const
{
    uint32_t x = 0x345678;
    uint32_t mult = 1000003;
    const size_t n = mItems.size();
    for (size_t i = 0; i < n; ++i) {
        const int32_t y = mItems[i] != nullptr ? mItems[i]->Hash() : -1;
        if (y == -1)
            return -1;
        x = (x ^ static_cast<uint32_t>(y)) * mult;
        // The multiplier grows by an amount that depends on how many items are left, which makes
        // the order count. For a pair it grows by 82522 and then by 82520.
        mult += static_cast<uint32_t>(82520 + 2 * (n - 1 - i));
    }
    x += 97531;
    return NotUnhashable(x);
}

// Numbers are stored as Long, even small ones, whereas PyList::AddItemInt makes an Integer.
PyTuple* NewTuple(int64_t arg1)
{
    PyTuple* t = new PyTuple(1);
    t->SetItem(0, new PyLong(arg1));
    return t;
}

PyTuple* NewTuple(int64_t arg1, int64_t arg2)
{
    return NewTuple(new PyLong(arg1), new PyLong(arg2));
}

PyTuple* NewTuple(const char* arg1) { return NewTuple(new PyString(arg1)); }

PyTuple* NewTuple(const char* arg1, const char* arg2) { return NewTuple(new PyString(arg1), new PyString(arg2)); }

PyTuple* NewTuple(const char* arg1, const char* arg2, const char* arg3)
{
    return NewTuple(arg1, new PyString(arg2), new PyString(arg3));
}

PyTuple* NewTuple(const char* arg1, const char* arg2, PyTuple* arg3)
{
    // The given tuple becomes the third item as a whole; its items are not spread out.
    return NewTuple(arg1, new PyString(arg2), static_cast<PyRep*>(arg3));
}

// The new tuple takes over the caller's references to arg2 and arg3. A caller that wants to go on
// using them after the tuple is gone must add its own reference first.
PyTuple* NewTuple(const char* arg1, PyRep* arg2, PyRep* arg3)
{
    PyTuple* t = new PyTuple(3);
    t->SetItem(0, new PyString(arg1));
    t->SetItem(1, arg2);
    t->SetItem(2, arg3);
    return t;
}

PyTuple* NewTuple(PyRep* arg1, PyRep* arg2)
{
    PyTuple* t = new PyTuple(2);
    t->SetItem(0, arg1);
    t->SetItem(1, arg2);
    return t;
}

// Wraps any value, so passing a tuple gives a tuple inside a tuple, not a copy.
PyTuple* NewTuple(PyRep* arg1)
{
    PyTuple* t = new PyTuple(1);
    t->SetItem(0, arg1);
    return t;
}

/************************************************************************/
/* PyList                                                               */
/************************************************************************/
PyList::PyList(size_t count) : PyRep(PyTypeList), mItems(count, nullptr) {}

// Shares the items with the other list and adds a reference for each; later additions to one list
// do not show in the other.
PyList::PyList(const PyList& oth) : PyRep(oth), mItems(oth.mItems)
{
    for (PyRep* item : mItems)
        PyIncRef(item);
}

PyList::~PyList() { clear(); }

void PyList::SetItemString(size_t index, const char* str) { SetItem(index, new PyString(str)); }
void PyList::AddItemInt(int32_t value) { AddItem(new PyInt(value)); }
void PyList::AddItemString(const char* str) { AddItem(new PyString(str)); }

void PyList::clear()
{
    for (PyRep* item : mItems)
        PyDecRef(item);
    mItems.clear();
}

bool PyList::visit(PyVisitor& v) const { return v.VisitList(this); }

/************************************************************************/
/* PyDict                                                               */
/************************************************************************/
PyDict::PyDict() : PyRep(PyTypeDict), mIndex(nullptr) {}

// Keys and values are shared, with a reference added for each. The index can be copied as it is
// because it stores entry positions, not pointers.
PyDict::PyDict(const PyDict& oth)
    : PyRep(oth), mEntries(oth.mEntries), mIndex(oth.mIndex != nullptr ? new Index(*oth.mIndex) : nullptr)
{
    for (const Entry& e : mEntries) {
        e.first->IncRef();
        PyIncRef(e.second);
    }
}

PyDict::~PyDict()
{
    for (const Entry& e : mEntries) {
        e.first->DecRef();
        PyDecRef(e.second);
    }
    delete mIndex;
}

// Returns the entry's position, or -1. keyHash is filled in only when an index exists, and _Store
// then reuses it for a new entry.
ptrdiff_t PyDict::_Find(const PyRep* key, uint64_t& keyHash) const
{
    if (mIndex == nullptr) {
        for (size_t i = 0; i < mEntries.size(); ++i) {
            const PyRep* k = mEntries[i].first;
            // The cheap test rules out most String and Integer keys before SameKey is called.
            if (!PlainKeysDiffer(k, key) && SameKey(k, key))
                return static_cast<ptrdiff_t>(i);
        }
        return -1;
    }
    keyHash = KeyContentHash(key);
    const std::vector<uint32_t>& table = mIndex->table;
    // The mask picks a valid place only because the table size is a power of two.
    const size_t mask = table.size() - 1;
    // Steps to the next place on a collision and wraps at the end. The loop is sure to stop, as
    // the table is at most half full and so has a free place.
    for (size_t at = static_cast<size_t>(keyHash) & mask;; at = (at + 1) & mask) {
        const uint32_t e = table[at];
        if (e == 0)
            return -1;
        // Places hold the entry position plus 1, leaving 0 for a free one. The stored hash is
        // checked first, so the full comparison is seldom needed for a different key.
        if (mIndex->keyHashes[e - 1] == keyHash && SameKey(mEntries[e - 1].first, key))
            return static_cast<ptrdiff_t>(e - 1);
    }
}

// Puts an entry in the first free place from its hash onward. It does not look for duplicates, so
// the caller must know the key is new, and the table must have room.
void PyDict::_Index(uint32_t entry, uint64_t keyHash)
{
    std::vector<uint32_t>& table = mIndex->table;
    const size_t mask = table.size() - 1;
    size_t at = static_cast<size_t>(keyHash) & mask;
    while (table[at] != 0)
        at = (at + 1) & mask;
    table[at] = entry + 1;
}

void PyDict::_BuildIndex()
{
    if (mIndex == nullptr)
        mIndex = new Index();
    size_t places = 16;
    // Keeps at least two places per entry. The first build, at 9 entries, gives 32 places; these
    // last up to 16 entries, and the 17th moves to 64.
    while (places < mEntries.size() * 2)
        places *= 2;
    mIndex->table.assign(places, 0);
    std::vector<uint64_t>& hashes = mIndex->keyHashes;
    // Hashes do not depend on the table size, so only those not yet stored are computed. That is
    // all of them on the first build and none when the table merely grows.
    if (hashes.size() < mEntries.size()) {
        hashes.reserve(places / 2);
        for (size_t i = hashes.size(); i < mEntries.size(); ++i)
            hashes.push_back(KeyContentHash(mEntries[i].first));
    }
    // Every entry is placed anew, because a different mask sends the same hash to a different
    // place.
    for (size_t i = 0; i < mEntries.size(); ++i)
        _Index(static_cast<uint32_t>(i), hashes[i]);
}

// Takes over the caller's references to both key and value, whether the entry is new or replaced.
void PyDict::SetItem(PyRep* key, PyRep* value)
{
    QAX_ASSERT(key);
    // The short path runs only below the limit, so it adds at most the eighth entry and never
    // needs to build the index.
    if (mIndex == nullptr && mEntries.size() < kDictLinearLimit && _StorePlain(key, value))
        return;
    _Store(key, value);
}

// Returns false before changing anything, so _Store can start afresh with the same key and value.
bool PyDict::_StorePlain(PyRep* key, PyRep* value)
{
    // A String or Integer key among Strings and Integers is compared here: a String
    // never equals an Integer, and equal values hash alike.
    const PyRepType kt = key->GetType();
    if (kt != PyTypeString && kt != PyTypeInt)
        return false;
    for (Entry& e : mEntries) {
        const PyRepType et = e.first->GetType();
        // Another kind of key could equal this one, as Real 1.0 equals Integer 1, so the full
        // comparison is needed.
        if (et != PyTypeString && et != PyTypeInt)
            return false;
        // Between two such keys PlainKeysDiffer decides.
        if (!PlainKeysDiffer(e.first, key)) {
            // The key already stored stays and the new one is released. The entry therefore keeps
            // its position, and only its value changes.
            key->DecRef();
            PyDecRef(e.second);
            e.second = value;
            return true;
        }
    }
    mEntries.push_back(Entry{key, value});
    return true;
}

void PyDict::_Store(PyRep* key, PyRep* value)
{
    NoteHash(key);
    uint64_t keyHash = 0;
    // The search comes before the append, so each key is held once.
    const ptrdiff_t found = _Find(key, keyHash);
    if (found >= 0) {
        Entry& e = mEntries[static_cast<size_t>(found)];
        key->DecRef();
        PyDecRef(e.second);
        e.second = value;
        return;
    }
    mEntries.push_back(Entry{key, value});
    if (mIndex == nullptr) {
        // The ninth entry brings in the index; _BuildIndex then hashes all entries, including the
        // one just added.
        if (mEntries.size() > kDictLinearLimit)
            _BuildIndex();
        return;
    }
    // keyHashes runs parallel to mEntries, so the new hash goes in right after the entry and
    // before any rebuild that reads it.
    mIndex->keyHashes.push_back(keyHash);
    if (mEntries.size() * 2 > mIndex->table.size())
        _BuildIndex();
    else
        _Index(static_cast<uint32_t>(mEntries.size() - 1), keyHash);
}

void PyDict::SetItemString(const char* key, PyRep* value)
{
    QAX_ASSERT(key);
    SetItem(new PyString(key), value);
}

void PyDict::SetItemString(const char* key, const char* value) { SetItemString(key, new PyString(value)); }

// The returned value still belongs to the dict, so no reference is added for the caller. Null
// means the key is missing or its value is null.
PyRep* PyDict::GetItem(const PyRep* key) const
{
    QAX_ASSERT(key);
    NoteHash(key);
    uint64_t keyHash = 0;
    const ptrdiff_t found = _Find(key, keyHash);
    return found >= 0 ? mEntries[static_cast<size_t>(found)].second : nullptr;
}

PyRep* PyDict::GetItemString(const char* key) const
{
    QAX_ASSERT(key);
    PyString* str = new PyString(key);
    PyRep* r = GetItem(str);
    // Only the temporary key is released; the result belongs to the dict and stays valid.
    str->DecRef();
    return r;
}

bool PyDict::visit(PyVisitor& v) const { return v.VisitDict(this); }

/************************************************************************/
/* Objects                                                              */
/************************************************************************/
PyObject::PyObject(PyString* type, PyRep* args) : PyRep(PyTypeObject), mType(type), mArgs(args) {}
PyObject::PyObject(const char* type, PyRep* args) : PyRep(PyTypeObject), mType(new PyString(type)), mArgs(args) {}

PyObject::~PyObject()
{
    PyDecRef(mType);
    PyDecRef(mArgs);
}

bool PyObject::visit(PyVisitor& v) const { return v.VisitObject(this); }

PyObjectEx::PyObjectEx(bool isType2, PyRep* header)
    : PyRep(PyTypeObjectEx), mHeader(header), mIsType2(isType2), mList(new PyList()), mDict(new PyDict())
{
}

// The copy shares header, list and dict with the other object, so an item added to the list of one
// is seen through both.
PyObjectEx::PyObjectEx(const PyObjectEx& oth)
    : PyRep(oth), mHeader(oth.mHeader), mIsType2(oth.mIsType2), mList(oth.mList), mDict(oth.mDict)
{
    PyIncRef(mHeader);
    mList->IncRef();
    mDict->IncRef();
}

PyObjectEx::~PyObjectEx()
{
    PyDecRef(mHeader);
    mList->DecRef();
    mDict->DecRef();
}

bool PyObjectEx::visit(PyVisitor& v) const { return v.VisitObjectEx(this); }

namespace {
// Lays the header out as (type, args) or (type, args, keywords). Missing args become an empty
// tuple, but missing keywords leave the third place out. The arguments' references pass to the
// header.
PyTuple* Type1Header(PyToken* type, PyTuple* args, PyDict* keywords)
{
    QAX_ASSERT(type);
    PyTuple* header = new PyTuple(keywords == nullptr ? 2 : 3);
    header->SetItem(0, type);
    header->SetItem(1, args != nullptr ? args : new PyTuple(0));
    if (keywords != nullptr)
        header->SetItem(2, keywords);
    return header;
}

PyTuple* Type2Header(PyTuple* args, PyDict* keywords)
{
    QAX_ASSERT(args);
    // Always two items, unlike the Type1 header: missing keywords are stored as an empty dict, so
    // GetKeywords has nothing to add.
    return NewTuple(args, keywords != nullptr ? keywords : new PyDict());
}

// Scans the entries directly, without making a temporary key or hashing. Only String keys count,
// so a WString or Buffer key with the same bytes is passed over, though GetItemString would find
// it.
PyRep* FindStringKey(const PyDict* dict, const char* keyword)
{
    const size_t len = std::strlen(keyword);
    for (const PyDict::Entry& e : *dict) {
        if (!e.first->IsString())
            continue;
        const std::string& k = e.first->AsString()->content();
        if (k.size() == len && std::memcmp(k.data(), keyword, len) == 0)
            return e.second;
    }
    return nullptr;
}
}  // namespace

PyObjectEx_Type1::PyObjectEx_Type1(PyToken* type, PyTuple* args, PyDict* keywords)
    : PyObjectEx(false, Type1Header(type, args, keywords))
{
}

// Returns the type token from the header, not the kind number of PyRep::GetType.
PyToken* PyObjectEx_Type1::GetType() const
{
    QAX_ASSERT(header());
    return header()->AsTuple()->GetItem(0)->AsToken();
}

PyTuple* PyObjectEx_Type1::GetArgs() const
{
    QAX_ASSERT(header());
    return header()->AsTuple()->GetItem(1)->AsTuple();
}

PyDict* PyObjectEx_Type1::GetKeywords() const
{
    QAX_ASSERT(header());
    PyTuple* t = header()->AsTuple();
    // Adds an empty dict when the header was built without keywords, so callers always get one
    // they can fill. Although the method is const, the call can therefore lengthen the header from
    // two items to three.
    if (t->size() < 3)
        t->_Append(new PyDict());
    return t->GetItem(2)->AsDict();
}

PyRep* PyObjectEx_Type1::FindKeyword(const char* keyword) const { return FindStringKey(GetKeywords(), keyword); }

PyObjectEx_Type2::PyObjectEx_Type2(PyTuple* args, PyDict* keywords) : PyObjectEx(true, Type2Header(args, keywords)) {}

// The header starts with args here, since there is no type token before it; args and keywords sit
// one place earlier than in Type1.
PyTuple* PyObjectEx_Type2::GetArgs() const
{
    QAX_ASSERT(header());
    return header()->AsTuple()->GetItem(0)->AsTuple();
}

PyDict* PyObjectEx_Type2::GetKeywords() const
{
    QAX_ASSERT(header());
    return header()->AsTuple()->GetItem(1)->AsDict();
}

PyRep* PyObjectEx_Type2::FindKeyword(const char* keyword) const { return FindStringKey(GetKeywords(), keyword); }

/************************************************************************/
/* Wire-only kinds                                                      */
/************************************************************************/
bool PyPackedRow::visit(PyVisitor& v) const { return v.VisitPackedRow(this); }

// Takes over the reference to the wrapped value and drops it in the destructor.
PySubStruct::PySubStruct(PyRep* sub) : PyRep(PyTypeSubStruct), mSub(sub) {}
PySubStruct::~PySubStruct() { PyDecRef(mSub); }
bool PySubStruct::visit(PyVisitor& v) const { return v.VisitSubStruct(this); }

// A stream starts out either from a decoded value, as here, or from raw bytes, as in the next
// constructor; the other pointer is null.
PySubStream::PySubStream(PyRep* decoded) : PyRep(PyTypeSubStream), mData(nullptr), mDecoded(decoded), mUndecodable(false), mBudget(nullptr)
{
}
PySubStream::PySubStream(PyBuffer* data) : PyRep(PyTypeSubStream), mData(data), mDecoded(nullptr), mUndecodable(false), mBudget(nullptr) {}

bool PySubStream::visit(PyVisitor& v) const { return v.VisitSubStream(this); }

// Takes over the stream's reference and keeps the checksum exactly as given.
PyChecksumedStream::PyChecksumedStream(PyRep* stream, uint32_t checksum)
    : PyRep(PyTypeChecksumedStream), mStream(stream), mChecksum(checksum)
{
}
PyChecksumedStream::~PyChecksumedStream() { PyDecRef(mStream); }
bool PyChecksumedStream::visit(PyVisitor& v) const { return v.VisitChecksumedStream(this); }
