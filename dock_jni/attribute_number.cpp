#include "attribute_number.h"

#include <cstdint>

namespace zilodec {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The two's complement reading of 32 bits, without an implementation-defined
// conversion.
jint toSigned(uint32_t bits) {
    if (bits <= uint32_t(INT32_MAX)) return jint(bits);
    return -jint(~bits) - 1;
}

}  // namespace

jint attributeNumber(const char* text) {
    const char* p = text;
    while (isBlank(*p)) ++p;

    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }

    // Unsigned arithmetic wraps by definition.
    uint32_t magnitude = 0;
    for (; isDigit(*p); ++p) magnitude = magnitude * 10u + uint32_t(*p - '0');

    return toSigned(negative ? 0u - magnitude : magnitude);
}

}  // namespace zilodec
