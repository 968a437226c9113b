/*
 * Checks a number type that holds either a 64-bit integer or a double: its arithmetic, its getters
 * and conversions, its handover to PyRep and its comparisons. The arithmetic and PyRep checks run
 * from tables, so a new case there is usually a new row. The kind of a result matters as much as
 * its value, because a whole result may fold from double to integer. Messages on stdout are part
 * of the tested behaviour and are captured around the call that prints them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qax-common/python/PyRep.h"
#include "qax-common/utils/EvilNumber.h"

namespace {

enum Op { Add, Sub, Mul, Div };

// Lets a table row name its operator as data. Division is the default branch, so an enumerator
// added to Op without its own case would divide.
EvilNumber Apply(EvilNumber a, Op op, const EvilNumber& b)
{
    switch (op) {
    case Add: return a + b;
    case Sub: return a - b;
    case Mul: return a * b;
    default: return a / b;
    }
}

TEST(EvilNumberTest, ArithmeticFolding)
{
    // Keeps a whole result out of the fold: 2^40 * 1.0 is expected as a float, while the much
    // smaller 2.5 * 2 becomes the integer 5.
    const int64_t two40 = int64_t(1) << 40;
    struct Case {
        EvilNumber a;
        Op op;
        EvilNumber b;
        EVIL_NUMBER_TYPE type;
        // Holds integer results too and is cast back for them, so an integer row must stay within
        // 2^53 to be exact.
        double value;
    } cases[] = {
        {EvilNumber(5), Add, EvilNumber(0.5), evil_number_float, 5.5},
        {EvilNumber(5), Add, EvilNumber(0.0), evil_number_int, 5},
        {EvilNumber(5.0), Add, EvilNumber(0.0), evil_number_float, 5.0},  // two reals never fold
        {EvilNumber(two40), Mul, EvilNumber(1.0), evil_number_float, 1099511627776.0},
        {EvilNumber(1), Sub, EvilNumber(1.0), evil_number_int, 0},
        {EvilNumber(7), Div, EvilNumber(2), evil_number_float, 3.5},
        {EvilNumber(-7), Div, EvilNumber(7), evil_number_int, -1},
        {EvilNumber(6), Div, EvilNumber(3), evil_number_int, 2},
        {EvilNumber(2.5), Mul, EvilNumber(2), evil_number_int, 5},
        {EvilNumber(3), Mul, EvilNumber(0.5), evil_number_float, 1.5},
        {EvilNumber(3), Mul, EvilNumber(4), evil_number_int, 12},
        // No pass through single precision, in either order.
        {EvilNumber(16777217), Add, EvilNumber(0.5), evil_number_float, 16777217.5},
        {EvilNumber(0.5), Add, EvilNumber(16777217), evil_number_float, 16777217.5},
        {EvilNumber(1), Div, EvilNumber(0), evil_number_float, std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) {
        const EvilNumber r = Apply(c.a, c.op, c.b);
        EXPECT_EQ(c.type, r.get_type()) << c.value;
        if (c.type == evil_number_int)
            EXPECT_EQ(static_cast<int64_t>(c.value), r.get_int());
        else
            EXPECT_EQ(c.value, r.get_float());
    }

    // 64-bit integer arithmetic wraps.
    EvilNumber big(std::numeric_limits<int64_t>::max());
    big += EvilNumber(1);
    EXPECT_EQ(std::numeric_limits<int64_t>::min(), big.get_int());

    EvilNumber a(4);
    // 4 * 2.5 folds to the integer 10 and leaves a at 4; only the compound operators change their
    // left side.
    const EvilNumber p = a * EvilNumber(2.5);
    EXPECT_EQ(4, a.get_int());
    EXPECT_EQ(10, p.get_int());
    const EvilNumber ca(3);
    EXPECT_EQ(9, (ca * EvilNumber(3)).get_int());
    a -= EvilNumber(1);
    EXPECT_EQ(3, a.get_int());
}

TEST(EvilNumberTest, ReadingAndConverting)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(2, EvilNumber(2.0).get_int());
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    testing::internal::CaptureStdout();
    // A fraction is cut off and reported, while the whole double 2.0 above reads silently.
    EXPECT_EQ(2, EvilNumber(2.5).get_int());
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Invalid call get_int called on a double"));
    testing::internal::CaptureStdout();
    // 2^53 + 1 has no double of its own and rounds to the even neighbour, 9007199254740992.
    EXPECT_EQ(9007199254740992.0, EvilNumber((int64_t(1) << 53) + 1).get_float());
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Invalid call get_float called on a int"));

    EvilNumber m(-9223372036854775808.0);
    EXPECT_TRUE(m.ConvertToInt());
    EXPECT_EQ(std::numeric_limits<int64_t>::min(), m.get_int());
    EvilNumber huge(1e19);
    EXPECT_FALSE(huge.ConvertToInt());
    EXPECT_EQ(evil_number_float, huge.get_type());
    // 2^63 is one past the largest int64_t. That maximum itself rounds up to 2^63 as a double, so
    // a range check using <= against it would wrongly accept this value.
    EvilNumber two63(9223372036854775808.0);
    EXPECT_FALSE(two63.ConvertToInt());
    EvilNumber i(7);
    EXPECT_TRUE(i.ConvertToFloat());
    EXPECT_EQ(evil_number_float, i.get_type());
    EXPECT_EQ(7.0, i.get_float());

    EXPECT_EQ(evil_number_nan, EvilNumber().get_type());
    EXPECT_EQ(0, EvilNumber().get_int());
    EXPECT_EQ(evil_number_int, EvilNumber(uint64_t(5)).get_type());
    EXPECT_EQ(evil_number_float, EvilNumber(1.5f).get_type());
    EXPECT_GT(EvilNumber::Now().get_int(), 130000000000000000LL);
}

TEST(EvilNumberTest, ToPyRepAndComparisons)
{
    struct Case {
        EvilNumber n;
        PyRepType type;
    } cases[] = {
        {EvilNumber(int64_t(2147483647)), PyTypeInt},  {EvilNumber(int64_t(-2147483648LL)), PyTypeInt},
        {EvilNumber(int64_t(2147483648LL)), PyTypeLong}, {EvilNumber(int64_t(-2147483649LL)), PyTypeLong},
        {EvilNumber(1.0), PyTypeFloat},
    };
    for (const Case& c : cases) {
        PyRep* r = c.n.ToPyRep();
        EXPECT_EQ(c.type, r->GetType());
        // The caller owns the reference ToPyRep returns.
        r->DecRef();
    }

    EXPECT_TRUE(EvilNumber(3) <= EvilNumber(3));
    EXPECT_TRUE(EvilNumber(3.5) > EvilNumber(3));
    // As doubles both sides would round to 2^60 and compare equal, so integers have to be compared
    // as integers.
    EXPECT_FALSE(EvilNumber(int64_t(1) << 60) <= EvilNumber((int64_t(1) << 60) - 1));
    // Converted to unsigned, -1 would become 4294967295 and the comparison would fail.
    EXPECT_TRUE(EvilNumber(-1) < uint32_t(0));
    EXPECT_TRUE(EvilNumber(2.5) < uint8_t(3));
    // Truncating the right side to 2 would make this false.
    EXPECT_TRUE(EvilNumber(2) < 2.5);
}

}  // namespace
