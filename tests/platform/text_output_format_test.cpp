// What the text streams' operators write: a text in one write of its full
// length, numbers in decimal, each in one write.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "StringOutput.h"

namespace {

// Checks the text and the number of writes that the stream operators produce, using StringOutput
// to collect both. The tables pair a value with its decimal form and include the limits of each
// type.
struct Unsigned {
    uint32_t value;
    const char* text;
};

const Unsigned kUnsigned[] = {{0u, "0"}, {7u, "7"}, {10u, "10"}, {1000000u, "1000000"},
                              {4294967295u, "4294967295"}};

TEST(TextOutputFormat, UnsignedNumbersInDecimalInOneWrite) {
    for (const Unsigned& c : kUnsigned) {
        // A new output for each value keeps the write count from adding up across cases.
        StringOutput out;
        out << c.value;
        EXPECT_EQ(out.text, c.text);
        EXPECT_EQ(out.writes, 1) << c.text;
    }
}

struct Signed {
    int32_t value;
    const char* text;
};

// INT32_MIN needs its own case because its magnitude, 2147483648, does not fit in an int32_t.
const Signed kSigned[] = {{0, "0"}, {-1, "-1"}, {42, "42"}, {-10, "-10"},
                          {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};

TEST(TextOutputFormat, SignedNumbersInDecimalInOneWrite) {
    for (const Signed& c : kSigned) {
        StringOutput out;
        out << c.value;
        EXPECT_EQ(out.text, c.text);
        EXPECT_EQ(out.writes, 1) << c.text;
    }
}

TEST(TextOutputFormat, TextInOneWriteOfItsLengthAndNullNotAtAll) {
    StringOutput out;
    // The null adds neither text nor an empty write, so the count stays at 1.
    out << "Found " << static_cast<const char*>(nullptr);
    EXPECT_EQ(out.text, "Found ");
    EXPECT_EQ(out.writes, 1);
}

}  // namespace
