/*
 * Implements a number that is a 64-bit integer, a double or of no kind yet. Arithmetic goes
 * through _Apply, which keeps integers exact where it can, moves to double for division and mixed
 * kinds, and folds small whole results back to integers. Reading a value as the other kind works
 * but logs a warning when something is lost. The Convert methods change the stored kind without
 * any warning.
 */
#include "qax-common/utils/EvilNumber.h"

#include <cmath>
#include <limits>

#include "common/log/LogNew.h"
#include "common/time/Timer.h"
#include "qax-common/python/PyRep.h"

namespace {
const double kTwo63 = 9223372036854775808.0;

// Toward zero, saturating outside int64; NaN gives 0.
int64_t TruncToInt64(double d)
{
    // NaN must go first: it fails both range tests below and would reach a cast with no defined
    // result.
    if (std::isnan(d))
        return 0;
    // The largest int64 has no exact double and rounds up to 2^63, so the limit itself is already
    // too big. At the lower end -2^63 does fit.
    if (d >= kTwo63)
        return std::numeric_limits<int64_t>::max();
    if (d < -kTwo63)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

// The codes must match the order of Op, as _Apply passes its Op straight in. Whatever is not 0, 1
// or 2 subtracts.
double Compute(double a, double b, int op)
{
    switch (op) {
    case 0: return a * b;
    case 1: return a / b;
    case 2: return a + b;
    default: return a - b;
    }
}
}  // namespace

EvilNumber EvilNumber::Now() { return EvilNumber(static_cast<uint64_t>(GetFileTimeNow())); }

// Drops the fraction: 2.5 gives 2 and a warning. A number of no kind gives 0 silently.
int64_t EvilNumber::get_int() const
{
    if (mType == evil_number_int)
        return mValue.iVal;
    if (mType == evil_number_nan)
        return 0;
    const double d = mValue.fVal;
    const int64_t r = TruncToInt64(d);
    // Infinity equals its own trunc, so it takes the range tests to catch it.
    if (std::isnan(d) || d != std::trunc(d) || d >= kTwo63 || d < -kTwo63)
        sLog.Warning("EvilNumber", "Invalid call get_int called on a double");
    return r;
}

double EvilNumber::get_float() const
{
    if (mType == evil_number_float)
        return mValue.fVal;
    const int64_t i = mType == evil_number_int ? mValue.iVal : 0;
    const double d = static_cast<double>(i);
    // Warns when the double does not lead back to the same integer: 9007199254740993 becomes
    // 9007199254740992. The first test is needed for the largest int64, which turns into 2^63 and
    // would saturate back to the same number, looking exact.
    if (d >= kTwo63 || TruncToInt64(d) != i)
        sLog.Warning("EvilNumber", "Invalid call get_float called on a int");
    return d;
}

PyRep* EvilNumber::ToPyRep() const
{
    if (mType == evil_number_float)
        return new PyFloat(mValue.fVal);
    const int64_t i = mType == evil_number_int ? mValue.iVal : 0;
    // Picks the smallest fitting integer type: 2147483647 becomes a PyInt, 2147483648 a PyLong.
    if (i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max())
        return new PyInt(static_cast<int32_t>(i));
    return new PyLong(i);
}

// Drops the fraction, so 7.9 becomes 7. On false the number keeps its kind and value.
bool EvilNumber::ConvertToInt()
{
    if (mType == evil_number_int)
        return true;
    if (mType == evil_number_nan) {
        mValue.iVal = 0;
        mType = evil_number_int;
        return true;
    }
    const double d = mValue.fVal;
    // +2^63 itself does not fit int64 either.
    if (std::isnan(d) || std::fabs(d) > kTwo63 || d == kTwo63)
        return false;
    mValue.iVal = static_cast<int64_t>(d);
    mType = evil_number_int;
    return true;
}

bool EvilNumber::ConvertToFloat()
{
    if (mType != evil_number_float) {
        mValue.fVal = static_cast<double>(mType == evil_number_int ? mValue.iVal : 0);
        mType = evil_number_float;
    }
    return true;
}

void EvilNumber::_Fold()
{
    const double d = mValue.fVal;
    // Written as a negation so that NaN, which fails every comparison, also leaves here.
    if (!(d >= -2147483648.0 && d <= 2147483647.0))
        return;
    const int32_t i = static_cast<int32_t>(d);
    // Whole values alone become integers: 6 / 3 ends as the integer 2, while 7 / 2 stays 3.5.
    if (static_cast<double>(i) == d) {
        mValue.iVal = i;
        mType = evil_number_int;
    }
}

// Two numbers of no kind leave this one as it is. The right side is copied because val is const
// and may be this same object.
void EvilNumber::_Apply(const EvilNumber& val, Op op)
{
    if (mType == evil_number_nan && val.mType == evil_number_nan)
        return;
    // A number of no kind reads as the integer 0.
    EvilNumber rhs(val);
    if (rhs.mType == evil_number_nan)
        rhs = EvilNumber(static_cast<int64_t>(0));
    if (mType == evil_number_nan)
        *this = EvilNumber(static_cast<int64_t>(0));

    // Two doubles return without _Fold, so 1.5 + 1.5 stays the double 3.0.
    if (mType == evil_number_float && rhs.mType == evil_number_float) {
        mValue.fVal = Compute(mValue.fVal, rhs.mValue.fVal, op);
        return;
    }
    if (mType == evil_number_int && rhs.mType == evil_number_int && op != OpDiv) {
        // 64-bit wrap-around, without signed overflow.
        const uint64_t a = static_cast<uint64_t>(mValue.iVal);
        const uint64_t b = static_cast<uint64_t>(rhs.mValue.iVal);
        const uint64_t r = op == OpMul ? a * b : op == OpAdd ? a + b : a - b;
        mValue.iVal = static_cast<int64_t>(r);
        return;
    }
    // Division of integers and every mixed operation run in double.
    const double a = mType == evil_number_int ? static_cast<double>(mValue.iVal) : mValue.fVal;
    const double b = rhs.mType == evil_number_int ? static_cast<double>(rhs.mValue.iVal) : rhs.mValue.fVal;
    mValue.fVal = Compute(a, b, op);
    mType = evil_number_float;
    _Fold();
}

bool EvilNumber::operator==(const EvilNumber& val) const
{
    if (mType == val.mType)
        return mValue.iVal == val.mValue.iVal;
    // An integer never equals a number of no kind, although arithmetic reads the latter as 0.
    if (mType != evil_number_float && val.mType != evil_number_float)
        return false;
    const EvilNumber& real = mType == evil_number_float ? *this : val;
    const EvilNumber& other = mType == evil_number_float ? val : *this;
    if (other.mType != evil_number_int)
        return false;
    const double d = real.mValue.fVal;
    // Only a whole real inside the int64 range can equal an integer.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || d != std::trunc(d))
        return false;
    // Compared as integers, as a double would round the other side: 9007199254740993 differs from
    // the double 9007199254740992.
    return static_cast<int64_t>(d) == other.mValue.iVal;
}

bool EvilNumber::operator<=(const EvilNumber& val) const
{
    if (mType == evil_number_int && val.mType == evil_number_int)
        return mValue.iVal <= val.mValue.iVal;
    // Mixed kinds compare as doubles, so a big integer may be rounded and logged by get_float.
    return get_float() <= val.get_float();
}

bool EvilNumber::operator>(const EvilNumber& val) const
{
    if (mType == evil_number_int && val.mType == evil_number_int)
        return mValue.iVal > val.mValue.iVal;
    return get_float() > val.get_float();
}

bool EvilNumber::operator<(uint32_t val) const
{
    if (mType == evil_number_int)
        return mValue.iVal < static_cast<int64_t>(val);
    return get_float() < static_cast<double>(val);
}

// The cast selects the uint32_t overload; without it this operator would call itself.
bool EvilNumber::operator<(uint8_t val) const { return *this < static_cast<uint32_t>(val); }

bool EvilNumber::operator<(double val) const
{
    // Converts directly instead of through get_float, so a rounded integer logs nothing here.
    if (mType == evil_number_int)
        return static_cast<double>(mValue.iVal) < val;
    return get_float() < val;
}

EvilNumber operator*(const EvilNumber& a, const EvilNumber& b)
{
    EvilNumber r(a);
    return r *= b;
}
