// The C runtime's number formatting, as the value lines and the ECU ID row
// use it. The expected texts are glibc's; the Windows build must print the
// same, ties and near-ties included, or a value would read differently on
// the two platforms.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

namespace {

// The format travels as a variable, as in the system, so the compiler's own
// format checks do not stand in for the runtime's.
int format_into(char *text, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, size, format, args);
    va_end(args);
    return n;
}

std::string format_double(const char *format, double value)
{
    char text[64];
    format_into(text, sizeof text, format, value);
    return text;
}

struct double_case {
    const char *format;
    double value;
    const char *expected;
};

TEST(NumberFormat, FixedPointRoundsLikeGlibc)
{
    const double_case cases[] = {
        // Exact binary ties go to the even digit.
        {"%0.1f", 0.25, "0.2"},
        {"%0.1f", 0.75, "0.8"},
        {"%0.1f", 12.25, "12.2"},
        {"%0.1f", -0.25, "-0.2"},
        {"%1.2f", 0.125, "0.12"},
        {"%1.2f", 0.375, "0.38"},
        {"%2.1f", 2.25, "2.2"},
        // Decimal "ties" that are not binary ones round by the stored value.
        {"%0.1f", 0.35, "0.3"},
        {"%0.1f", 0.45, "0.5"},
        {"%0.1f", 14.45, "14.4"},
        {"%0.1f", 0.05, "0.1"},
        {"%1.2f", 1.005, "1.00"},
        {"%1.2f", 2.675, "2.67"},
        {"%1.2f", 0.045, "0.04"},
        // A negative value that rounds to zero keeps its sign.
        {"%0.1f", -0.04, "-0.0"},
        {"%1.2f", -0.001, "-0.00"},
        // Width pads on the left only when the text is shorter.
        {"%2.1f", 5.0, "5.0"},
        {"%2.1f", 0.0, "0.0"},
        {"%0.1f", 6375.0, "6375.0"},
        {"%0.1f", 1000000.05, "1000000.1"},
        {"%1.2f", 14.0 * 0.068, "0.95"},
    };
    for (const double_case &c : cases) {
        EXPECT_EQ(format_double(c.format, c.value), c.expected) << c.format << " of " << c.value;
    }
}

TEST(NumberFormat, ByteDumpHasTwoUpperCaseHexDigits)
{
    char text[32];
    format_into(text, sizeof text, "%0.2X-%0.2X-%0.2X", 0x05u, 0x8Au, 0x00u);
    EXPECT_STREQ(text, "05-8A-00");
}

TEST(NumberFormat, TruncatedOutputStillCountsTheWholeText)
{
    char text[4];
    int n = format_into(text, sizeof text, "%0.1f", 123.45);
    EXPECT_EQ(n, 5);
    EXPECT_STREQ(text, "123");
}

}  // namespace
