// Numbers as a user types them: the form each base takes, the range, and
// the words that say what is wrong.
#include "platform/number.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The upper limit is 2^32-1 although values are 64 bits wide, so 4294967296 fits the type and must
// be refused by the rule's range.
const number_rule DECIMAL = {NUMBER_DECIMAL, 0, UINT32_MAX, 0, nullptr};
const number_rule EITHER = {NUMBER_DECIMAL_OR_HEX, 0, 255, 0, nullptr};
const number_rule HEX = {NUMBER_HEX, 0, 0xFFFF, 0, nullptr};
const number_rule PASSES = {NUMBER_DECIMAL, 1, UINT32_MAX, 0, nullptr};
const number_rule MS = {NUMBER_DECIMAL_OR_HEX, 0, 4294967, 0, "ms"};
// Both limits count millionths because of the 6 decimals: the minimum 1 is 0.000001 s and the
// maximum is 999999999.999999 s, so "1000000000" is already too large.
const number_rule SECONDS = {NUMBER_DECIMAL, 1, 999999999999999, 6, "s"};

// "=VALUE" when read, else "!WHY".
std::string read(const char *text, const number_rule &rule)
{
    // A value other than 0, so that a refusal that cleared the result would show as well as one
    // that stored a partial number.
    uint64_t value = 12345;
    // A refusal that gave no reason would come back as "!untouched" and fail the comparison with
    // the expected text.
    char why[NUMBER_WHY_SIZE] = "untouched";
    if (number_read(text, strlen(text), rule, &value, why, sizeof why))
        return "=" + std::to_string(value);
    // EXPECT rather than ASSERT: the ASSERT macros return without a value and do not compile in a
    // function that returns a string.
    EXPECT_EQ(value, 12345u) << "a refused number changed the value";
    return std::string("!") + why;
}

// One string holds both outcomes, so a single comparison checks whether the text was taken and
// what came of it.
struct number_case {
    const char *text;
    const number_rule *rule;
    const char *result;
};

TEST(NumberRead, TakesEachBaseItsOwnWay)
{
    // The long run of zeros before the 7 has more digits than 64 bits can need, so size has to be
    // judged by the value and not by the digit count.
    const number_case cases[] = {
        {"0", &DECIMAL, "=0"},
        {"4294967295", &DECIMAL, "=4294967295"},
        // Leading zeros are decimal, never octal.
        {"010", &DECIMAL, "=10"},
        {"000000000000000000000000000007", &DECIMAL, "=7"},
        {"0x1F", &EITHER, "=31"},
        {"0XfF", &EITHER, "=255"},
        {"255", &EITHER, "=255"},
        {"3c", &HEX, "=60"},
        {"0x3C", &HEX, "=60"},
        {"ffff", &HEX, "=65535"},
        {"1", &PASSES, "=1"},
        {"0.5", &SECONDS, "=500000"},
        {"2", &SECONDS, "=2000000"},
        {"0.000001", &SECONDS, "=1"},
        {"1.25", &SECONDS, "=1250000"},
    };
    for (const number_case &c : cases)
        EXPECT_EQ(read(c.text, *c.rule), c.result) << c.text;
}

TEST(NumberRead, SaysWhatIsWrong)
{
    // The reason depends on the rule as well as the text: "1." is text after the number without
    // decimals, but lacks its decimal digits under SECONDS. Limits appear as the user would type
    // them: ffff for HEX, and with decimals and unit for SECONDS.
    const number_case cases[] = {
        {"", &DECIMAL, "!no number"},
        {"-1", &DECIMAL, "!a sign before the number"},
        {"+1", &EITHER, "!a sign before the number"},
        {" 1", &DECIMAL, "!a blank in the number"},
        {"1 ", &DECIMAL, "!a blank in the number"},
        {"1\t0", &DECIMAL, "!a blank in the number"},
        {"12x", &DECIMAL, "!text after the number"},
        {"12ms", &MS, "!text after the number"},
        {"x12", &DECIMAL, "!not a whole number"},
        {"1.5", &DECIMAL, "!not a whole number"},
        {"1.", &DECIMAL, "!text after the number"},
        {"x", &EITHER, "!not a whole number (decimal, or hex after 0x)"},
        {"g", &HEX, "!not a hex number"},
        {"0x", &EITHER, "!no hex digits after 0x"},
        {"0xg", &HEX, "!no hex digits after 0x"},
        {"0x1g", &EITHER, "!text after the number"},
        {"0x10", &DECIMAL, "!decimal digits only, no hex"},
        // Too large is too large, however many digits it takes.
        {"4294967296", &DECIMAL, "!too large (at most 4294967295)"},
        {"99999999999999999999999999999", &DECIMAL, "!too large (at most 4294967295)"},
        {"0x100", &EITHER, "!too large (at most 255)"},
        {"10000", &HEX, "!too large (at most ffff)"},
        {"4294968", &MS, "!too large (at most 4294967 ms)"},
        {"0", &PASSES, "!too small (at least 1)"},
        {"0", &SECONDS, "!too small (at least 0.000001 s)"},
        {"1000000000", &SECONDS, "!too large (at most 999999999.999999 s)"},
        {"0.0000001", &SECONDS, "!more than 6 decimals"},
        {"1.", &SECONDS, "!no digits after the decimal point"},
        {"1e3", &SECONDS, "!text after the number"},
        {"0x10", &SECONDS, "!decimal digits only, no hex"},
    };
    for (const number_case &c : cases)
        EXPECT_EQ(read(c.text, *c.rule), c.result) << c.text;
}

// Only the length given is read: a setting's value ends at its comma.
TEST(NumberRead, ReadsOnlyTheLengthGiven)
{
    uint64_t value = 0;
    char why[NUMBER_WHY_SIZE];
    ASSERT_TRUE(number_read("12,gap=3", 2, DECIMAL, &value, why, sizeof why));
    EXPECT_EQ(value, 12u);
    // Length 3 takes in the comma, which belongs to no number.
    EXPECT_FALSE(number_read("12,gap=3", 3, DECIMAL, &value, why, sizeof why));
    EXPECT_STREQ(why, "text after the number");
    // Length 3 cuts the text to "0.5", which is 500000 millionths; reading on to the last digit
    // would give 550000.
    ASSERT_TRUE(number_read("0.55", 3, SECONDS, &value, why, sizeof why));
    EXPECT_EQ(value, 500000u);
}

}  // namespace
