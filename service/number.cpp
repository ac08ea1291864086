// Decimal numbers from the command line.
//
// The syntax is atoi's: leading white space, an optional sign, then decimal
// digits up to the first other character; no digits give 0. Unlike atoi the
// result is defined for any number of digits: it wraps modulo 2^32, so
// 4294967295 and -1 both give the transaction code 0xFFFFFFFF.
#include "commands.h"

static bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The two's complement reading of 32 bits, without an implementation-defined cast.
static int32_t toSigned(uint32_t bits) {
    if (bits <= uint32_t(INT32_MAX)) return int32_t(bits);
    return -int32_t(~bits) - 1;
}

int32_t decimalToInt32(const char* text) {
    const char* p = text;
    while (isBlank(*p)) p++;

    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }

    uint32_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; p++) magnitude = magnitude * 10u + uint32_t(*p - '0');

    return toSigned(negative ? 0u - magnitude : magnitude);
}
