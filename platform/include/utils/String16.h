// UTF-16 text, as binder carries names and descriptors.
#pragma once

#include <cstddef>

#include <utils/InlineText.h>

namespace android {

class String16 {
public:
    String16() = default;
    // Decodes UTF-8; every byte that is not part of a valid sequence becomes U+FFFD.
    explicit String16(const char* utf8);
    String16(const char* utf8, size_t len);
    String16(const char16_t* units, size_t len);

    // Length in UTF-16 code units, without the terminating 0x0000.
    size_t size() const { return mUnits.size(); }
    // The units, followed by a terminating 0x0000.
    const char16_t* c_str() const { return mUnits.c_str(); }

    bool operator==(const String16& o) const { return mUnits == o.mUnits; }
    bool operator!=(const String16& o) const { return !(mUnits == o.mUnits); }
    // Order of the code units, as the service manager sorts names.
    bool operator<(const String16& o) const { return mUnits < o.mUnits; }

private:
    friend class Parcel;  // reads a string's units straight into one

    InlineText<char16_t, 47> mUnits;
};

}  // namespace android
