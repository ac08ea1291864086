// String16 construction: UTF-8 decoding into UTF-16 code units.
//
// Decoding goes byte by byte: a lead byte whose full sequence is valid gives
// one code point (two units, a surrogate pair, above U+FFFF); any byte that is
// not part of a valid sequence gives one U+FFFD and decoding resumes at the
// next byte. Overlong forms, UTF-8-encoded surrogates and values above
// U+10FFFF are invalid, so each of their bytes becomes U+FFFD.
#include <utils/String16.h>

#include <cstring>

namespace android {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

struct LeadRule {
    unsigned char first, last;      // lead byte range
    int length;                     // bytes in the sequence
    unsigned char secondLo, secondHi;  // allowed range of the second byte
};

// The well-formed sequences, by lead byte; the second-byte ranges exclude
// overlongs (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
constexpr LeadRule kLeadRules[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF},
    {0xE0, 0xE0, 3, 0xA0, 0xBF},
    {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F},
    {0xEE, 0xEF, 3, 0x80, 0xBF},
    {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF},
    {0xF4, 0xF4, 4, 0x80, 0x8F},
};

// Length of the valid sequence at s (at most n bytes), or 0 if invalid.
int validSequenceLength(const unsigned char* s, size_t n) {
    for (const LeadRule& r : kLeadRules) {
        if (s[0] < r.first || s[0] > r.last) continue;
        if (n < size_t(r.length) || s[1] < r.secondLo || s[1] > r.secondHi) return 0;
        for (int i = 2; i < r.length; ++i) {
            if ((s[i] & 0xC0) != 0x80) return 0;
        }
        return r.length;
    }
    return 0;
}

template <typename Units>
void appendCodePoint(Units& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(char16_t(cp));
        return;
    }
    cp -= 0x10000;
    out.push_back(char16_t(0xD800 + (cp >> 10)));
    out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
}

template <typename Units>
void decodeUtf8(const char* text, size_t len, Units& out) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < len) {
        if (s[i] < 0x80) {
            out.push_back(char16_t(s[i]));
            ++i;
            continue;
        }
        int n = validSequenceLength(s + i, len - i);
        if (n == 0) {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        char32_t cp = s[i] & (0x7F >> n);
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        appendCodePoint(out, cp);
        i += size_t(n);
    }
}

}  // namespace

String16::String16(const char* utf8) : String16(utf8, utf8 ? strlen(utf8) : 0) {}

String16::String16(const char* utf8, size_t len) {
    if (utf8) decodeUtf8(utf8, len, mUnits);
}

String16::String16(const char16_t* units, size_t len) {
    if (units) mUnits.append(units, len);
}

}  // namespace android
