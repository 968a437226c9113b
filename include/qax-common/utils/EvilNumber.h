#ifndef QAX_QAXCOMMON_UTILS_EVILNUMBER_H
#define QAX_QAXCOMMON_UTILS_EVILNUMBER_H

#include <cstdint>

class PyRep;

enum EVIL_NUMBER_TYPE : int32_t {
    evil_number_nan = 0,
    evil_number_int = 1,
    evil_number_float = 2,
};

// A 64-bit integer or a double. Mixed arithmetic is done in double and folds back to
// an integer when the result is a whole number that fits 32 bits.
class EvilNumber
{
public:
    EvilNumber() : mType(evil_number_nan) { mValue.iVal = 0; }
    EvilNumber(float val) : mType(evil_number_float) { mValue.fVal = val; }
    EvilNumber(double val) : mType(evil_number_float) { mValue.fVal = val; }
    EvilNumber(int32_t val) : mType(evil_number_int) { mValue.iVal = val; }
    EvilNumber(uint32_t val) : mType(evil_number_int) { mValue.iVal = val; }
    EvilNumber(int64_t val) : mType(evil_number_int) { mValue.iVal = val; }
    EvilNumber(uint64_t val) : mType(evil_number_int) { mValue.iVal = static_cast<int64_t>(val); }

    // The current time as a file time.
    static EvilNumber Now();

    EVIL_NUMBER_TYPE get_type() const { return mType; }
    int64_t get_int() const;
    double get_float() const;

    // A new node owned by the caller: Integer, Long or Real.
    PyRep* ToPyRep() const;

    bool ConvertToInt();
    bool ConvertToFloat();

    EvilNumber operator*=(const EvilNumber& val) { _Apply(val, OpMul); return *this; }
    EvilNumber operator/=(const EvilNumber& val) { _Apply(val, OpDiv); return *this; }
    EvilNumber operator+=(const EvilNumber& val) { _Apply(val, OpAdd); return *this; }
    EvilNumber operator-=(const EvilNumber& val) { _Apply(val, OpSub); return *this; }

    // Not const, so a named left operand picks this form over the free one; it still
    // leaves the operand as it was.
    EvilNumber operator*(const EvilNumber& val) { EvilNumber r(*this); return r *= val; }
    EvilNumber operator/(const EvilNumber& val) const { EvilNumber r(*this); return r /= val; }
    EvilNumber operator+(const EvilNumber& val) const { EvilNumber r(*this); return r += val; }
    EvilNumber operator-(const EvilNumber& val) const { EvilNumber r(*this); return r -= val; }

    // Same kind: the payloads bit for bit (so 0.0 and -0.0 differ). Mixed kinds: the
    // integer's exact value against the real's.
    bool operator==(const EvilNumber& val) const;
    bool operator!=(const EvilNumber& val) const { return !(*this == val); }
    bool operator<=(const EvilNumber& val) const;
    bool operator>(const EvilNumber& val) const;
    bool operator<(uint32_t val) const;
    bool operator<(uint8_t val) const;
    bool operator<(double val) const;

private:
    enum Op { OpMul, OpDiv, OpAdd, OpSub };
    void _Apply(const EvilNumber& val, Op op);
    // Back to integer kind when the real is a whole int32.
    void _Fold();

    union {
        int64_t iVal;
        double fVal;
    } mValue;
    EVIL_NUMBER_TYPE mType;
};

EvilNumber operator*(const EvilNumber& a, const EvilNumber& b);

#endif
