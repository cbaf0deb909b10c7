/*
 * Checks number helpers against inputs with known results: rounding, lenient parsing of text, and
 * narrowing to 16 bits.
 */
#include "platform/basic.h"

#include <gtest/gtest.h>

using namespace melvora;

TEST(Basic, RoundsHalfToEven)
{
    // Only exact ties go to the even neighbour: 2.5 gives 2, while 2.5001 gives 3.
    struct { double in; double out; } cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {62.5, 62}, {2.4999, 2}, {2.5001, 3},
    };
    for (auto c : cases) EXPECT_EQ(roundHalfEven(c.in), c.out) << c.in;
}

TEST(Basic, ValParsesPermissively)
{
    // An exponent without digits is dropped, so "1e" reads as 1.
    struct { const char* in; double out; bool has; } cases[] = {
        {"  42abc", 42, true}, {"-1", -1, true}, {"3.5e2,", 350, true}, {"", 0, false},
        {"abc", 0, false}, {" 70 ", 70, true}, {".5", 0.5, true}, {"&H10", 16, true}, {"1e", 1, true},
    };
    for (auto c : cases) {
        const auto p = parseNumber(QString::fromLatin1(c.in));
        EXPECT_EQ(p.value, c.out) << c.in;
        EXPECT_EQ(p.hasNumber, c.has) << c.in;
    }
}

TEST(Basic, Int16ConversionRefusesOverflow)
{
    EXPECT_EQ(toInt16(32767.4).value(), 32767);
    // Rounded half to even this would be 32768, one past the int16 range.
    EXPECT_FALSE(toInt16(32767.5).has_value());
    EXPECT_FALSE(toInt16(1e300).has_value());
    EXPECT_EQ(toInt16(-32768).value(), -32768);
}
