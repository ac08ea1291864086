// Decimal numbers in kernel attribute texts.
#pragma once

#include <jni.h>

namespace zilodec {

// atoi's syntax: leading white space, an optional sign, then decimal digits
// up to the first other character; no digits give 0. Unlike atoi the result
// is defined for any number of digits: it wraps modulo 2^32, so 4294967297
// reads as 1 and 2147483648 as -2147483648, on every target.
jint attributeNumber(const char* text);

}  // namespace zilodec
