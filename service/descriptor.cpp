// The two operations the list and call commands share: asking an object for
// its interface descriptor, and making UTF-16 text printable.
#include "commands.h"

using namespace android;

String16 queryInterfaceDescriptor(sp<IBinder> binder) {
    String16 descriptor;
    if (binder == nullptr) return descriptor;

    // The query carries nothing, not even an interface token.
    Parcel sendParcel;
    Parcel replyParcel;
    const status_t status =
        binder->transact(IBinder::INTERFACE_TRANSACTION, sendParcel, &replyParcel, 0);
    if (status == OK) descriptor = replyParcel.readString16();
    return descriptor;
}

static const char32_t kReplacementCharacter = 0xFFFD;

static bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
static bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The UTF-8 bytes of one character; returns their count.
static size_t encodeUtf8(char32_t c, char bytes[4]) {
    if (c < 0x80) {
        bytes[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        bytes[0] = char(0xC0 | (c >> 6));
        bytes[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        bytes[0] = char(0xE0 | (c >> 12));
        bytes[1] = char(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    bytes[0] = char(0xF0 | (c >> 18));
    bytes[1] = char(0x80 | ((c >> 12) & 0x3F));
    bytes[2] = char(0x80 | ((c >> 6) & 0x3F));
    bytes[3] = char(0x80 | (c & 0x3F));
    return 4;
}

// The character that starts at units[i]; advances i past its units. A
// surrogate that is not half of a pair stands for U+FFFD.
static char32_t nextCharacter(const char16_t* units, size_t length, size_t& i) {
    const char16_t unit = units[i++];
    if (isHighSurrogate(unit) && i < length && isLowSurrogate(units[i])) {
        const char16_t low = units[i++];
        return 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
    }
    if (isHighSurrogate(unit) || isLowSurrogate(unit)) return kReplacementCharacter;
    return unit;
}

// Hands the UTF-8 of text to emit in NUL-terminated pieces of up to 63 bytes.
static void narrowInPieces(const String16& text, void (*emit)(void* to, const char* piece, size_t len),
                           void* to) {
    const char16_t* units = text.c_str();
    const size_t length = text.size();
    // The bytes are gathered in a small piece, handed on whenever it is full.
    char piece[64];
    size_t used = 0;
    size_t i = 0;
    while (i < length) {
        // 7-bit text, the common case, passes as it stands. A unit 0x0000
        // would end the text early; it is dropped and the rest still comes
        // through.
        while (i < length && units[i] < 0x80 && used < sizeof piece - 1) {
            piece[used] = char(units[i]);
            used += units[i] != 0;
            i++;
        }
        if (used + 4 >= sizeof piece) {
            piece[used] = '\0';
            emit(to, piece, used);
            used = 0;
        }
        if (i < length && units[i] >= 0x80) {
            used += encodeUtf8(nextCharacter(units, length, i), piece + used);
        }
    }
    piece[used] = '\0';
    emit(to, piece, used);
}

String8 narrowString16(const String16& text) {
    String8 narrowed;
    narrowInPieces(
        text, [](void* to, const char* piece, size_t) { static_cast<String8*>(to)->append(piece); },
        &narrowed);
    return narrowed;
}

// The same bytes, each piece printed as it is made: no text in between.
void printNarrowed(TextOutput& to, const String16& text) {
    narrowInPieces(
        text,
        [](void* stream, const char* piece, size_t len) { static_cast<TextOutput*>(stream)->print(piece, len); },
        &to);
}
