// String16 construction: UTF-8 decoding into UTF-16 code units, byte by
// byte: a lead byte whose full sequence is valid gives one code point (two
// units, a surrogate pair, above U+FFFF); any byte that is not part of a
// valid sequence (overlong forms, encoded surrogates and values above
// U+10FFFF included) gives one U+FFFD and decoding resumes at the next byte.
#include <utils/String16.h>

#include <algorithm>
#include <cstring>

namespace android {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// The length of the valid sequence at s (at most n bytes, s[0] not ASCII)
// and its code point, or 0.
int decodeSequence(const unsigned char* s, size_t n, char32_t* cp) {
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};  // below: overlong
    if (s[0] < 0xC0 || s[0] > 0xF4) return 0;  // a continuation byte, or no lead at all
    const int length = s[0] < 0xE0 ? 2 : s[0] < 0xF0 ? 3 : 4;
    if (n < size_t(length)) return 0;
    char32_t v = s[0] & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (s[i] & 0x3F);
    }
    if (v < kLeast[length] || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return 0;
    *cp = v;
    return length;
}

}  // namespace

String16::String16(const char* utf8) : String16(utf8, utf8 ? strlen(utf8) : 0) {}

String16::String16(const char* utf8, size_t len) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8);
    for (size_t i = 0; i < len;) {
        char32_t cp = s[i];
        int n = cp < 0x80 ? 1 : decodeSequence(s + i, len - i, &cp);
        if (n == 0) {
            cp = kReplacement;
            n = 1;
        }
        if (cp < 0x10000) {
            *extend(1) = char16_t(cp);
        } else {
            char16_t* pair = extend(2);
            pair[0] = char16_t(0xD800 + ((cp - 0x10000) >> 10));
            pair[1] = char16_t(0xDC00 + (cp & 0x3FF));
        }
        i += size_t(n);
    }
}

String16::String16(const char16_t* units, size_t len) {
    std::copy(units, units + len, extend(len));
}

char16_t* String16::extend(size_t len) {
    const size_t at = mSize;
    mSize += len;
    if (mHeap.empty() && mSize <= kRoom) {
        mInline[mSize] = 0;
        return mInline + at;
    }
    if (mHeap.empty()) {
        mHeap.reserve(mSize + 1);  // the move out of place is one allocation
        mHeap.assign(mInline, mInline + at);
    }
    mHeap.resize(mSize + 1);  // the new units and the terminator, 0 until filled
    return mHeap.data() + at;
}

void String16::swap(String16& o) noexcept {
    std::swap(mSize, o.mSize);
    std::swap(mInline, o.mInline);
    mHeap.swap(o.mHeap);
}

}  // namespace android
