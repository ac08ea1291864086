/*
 * Runs a table of texts through zilodec::attributeNumber and compares the results, which pins down
 * what it does with blanks, signs, trailing text and numbers too large for a jint.
 */
#include "attribute_number.h"

#include <gtest/gtest.h>

namespace {

struct NumberCase {
    const char* text;
    jint value;
};

// Large values wrap instead of stopping at the limit: 4294967297 is 2^32 + 1 and gives 1. This
// holds past 64 bits too: 18446744073709551621 is 2^64 + 5 and gives 5.
TEST(AttributeNumberTest, ReadsAtoiSyntaxAndWrapsModulo2To32) {
    const NumberCase cases[] = {
        {"87", 87},
        {"0", 0},
        {"", 0},
        {"abc", 0},
        {"on", 0},
        {"0x10", 0},
        {"12abc", 12},
        {"150 %", 150},
        {" \t\n\v\f\r42", 42},
        {"+7", 7},
        {"-5", -5},
        {" -3", -3},
        {"- 5", 0},
        {"+-5", 0},
        {"--5", 0},
        {"\r", 0},
        {"00000000000000000042", 42},
        // The edges of 32 bits.
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", -2147483647 - 1},
        {"-2147483649", 2147483647},
        {"4294967295", -1},
        {"4294967296", 0},
        {"4294967297", 1},
        // Beyond the int range, and beyond 64 bits.
        {"1234567890123456", 1015724736},
        {"-1234567890123456", -1015724736},
        {"99999999999999999999", 1661992959},
        {"18446744073709551621", 5},
    };
    for (const NumberCase& c : cases) {
        // Names the failing text, as the loop shares one EXPECT.
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(zilodec::attributeNumber(c.text), c.value);
    }
}

}  // namespace
