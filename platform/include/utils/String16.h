// UTF-16 text, as binder carries names and descriptors.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace android {

class String16 {
public:
    String16() = default;
    // Decodes UTF-8; every byte that is not part of a valid sequence becomes U+FFFD.
    explicit String16(const char* utf8);
    String16(const char* utf8, size_t len);
    String16(const char16_t* units, size_t len);
    String16(const String16&) = default;
    String16& operator=(const String16&) = default;
    // A moved-from text is empty.
    String16(String16&& o) noexcept { swap(o); }
    String16& operator=(String16&& o) noexcept {
        String16(std::move(o)).swap(*this);
        return *this;
    }

    // Length in UTF-16 code units, without the terminating 0x0000.
    size_t size() const { return mSize; }
    // The units, followed by a terminating 0x0000.
    const char16_t* c_str() const { return mHeap.empty() ? mInline : mHeap.data(); }

    bool operator==(const String16& o) const {
        return mSize == o.mSize && std::equal(c_str(), c_str() + mSize, o.c_str());
    }
    bool operator!=(const String16& o) const { return !(*this == o); }
    // Order of the code units, as the service manager sorts names.
    bool operator<(const String16& o) const {
        return std::lexicographical_compare(c_str(), c_str() + mSize, o.c_str(),
                                            o.c_str() + o.mSize);
    }

private:
    friend class Parcel;  // reads a string's units straight into one

    // Room for len more units at the end, for the caller to fill.
    char16_t* extend(size_t len);
    void swap(String16& o) noexcept;

    // Up to kRoom units are kept in place and only a longer text goes to the
    // heap: the names and descriptors that binder carries are short, and a
    // listing holds thousands of them, each copied on its way to the screen.
    static constexpr size_t kRoom = 47;
    size_t mSize = 0;
    char16_t mInline[kRoom + 1] = {};
    std::vector<char16_t> mHeap;  // the units and their 0, once they outgrow mInline
};

}  // namespace android
