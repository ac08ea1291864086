// Parcel::print: the text rendering of a parcel, in one write to the stream.
//   error state   Parcel(Error: STATUS "strerror(-STATUS)")
//   no data       Parcel(NULL)
//   1-16 bytes    Parcel(WORD WORD 'chars')
//   more          Parcel(\n  0xOFFSET: WORDS... 'chars'\n ... )
// Words are 32-bit little-endian values in 8 lowercase hex digits. A final
// word of fewer than 4 bytes (only setData can make one) prints the bytes
// present, most significant first; nothing past the data is read.
#include <binder/Parcel.h>

#include <binder/TextOutput.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace android {

namespace {

constexpr size_t kRowBytes = 16;
constexpr size_t kWordsColumnWidth = 4 * 8 + 3;  // four words and three blanks

std::string errorText(status_t status) {
    // Its negation is no int: said as glibc says any number it does not know.
    if (status == INT32_MIN) return "Unknown error 2147483648";
    char buf[128];
    return strerror_r(-status, buf, sizeof buf);
}

// "WORDS 'chars'" of bytes [0, len) of p, the words separated by one blank;
// in a row (pad) both columns take their full width.
std::string wordsAndChars(const uint8_t* p, size_t len, bool pad) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string words;
    for (size_t off = 0; off < len; off += 4) {
        if (off > 0) words += ' ';
        for (size_t i = std::min(len - off, size_t(4)); i > 0; --i) {
            words += kHex[p[off + i - 1] >> 4];
            words += kHex[p[off + i - 1] & 0xF];
        }
    }
    std::string chars;
    for (size_t i = 0; i < len; ++i) chars += (p[i] >= 0x20 && p[i] <= 0x7e) ? char(p[i]) : '.';
    if (pad) {
        words.resize(kWordsColumnWidth, ' ');
        chars.resize(kRowBytes, ' ');
    }
    return words + " '" + chars + "'";
}

}  // namespace

void Parcel::print(TextOutput& to, uint32_t /*flags*/) const {
    std::string text;
    if (mError != OK) {
        text = "Parcel(Error: " + std::to_string(mError) + " \"" + errorText(mError) + "\")";
    } else if (mData.empty()) {
        text = "Parcel(NULL)";
    } else if (mData.size() <= kRowBytes) {
        text = "Parcel(" + wordsAndChars(mData.data(), mData.size(), false) + ")";
    } else {
        text = "Parcel(\n";
        char offset[32];
        for (size_t row = 0; row < mData.size(); row += kRowBytes) {
            if (row > 0) text += '\n';
            snprintf(offset, sizeof offset, "  0x%08zx: ", row);
            const size_t n = std::min(mData.size() - row, kRowBytes);
            text += offset + wordsAndChars(mData.data() + row, n, true);
        }
        text += ")";
    }
    to.print(text.data(), text.size());
}

}  // namespace android
