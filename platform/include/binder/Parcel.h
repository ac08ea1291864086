// A parcel: the flat data of one transaction or reply.
//
// All integers are little-endian and every write is padded with zero bytes
// to a multiple of 4. Reads are bounds-checked: a read past the end gives an
// empty value and marks the parcel's error state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <utils/Errors.h>
#include <utils/String16.h>
#include <utils/StrongPointer.h>

namespace android {

class IBinder;
class TextOutput;

class Parcel {
public:
    Parcel() = default;
    Parcel(const Parcel&) = delete;
    Parcel& operator=(const Parcel&) = delete;

    const uint8_t* data() const { return mData.data(); }
    size_t dataSize() const { return mData.size(); }
    size_t dataPosition() const { return mPos; }
    void setDataPosition(size_t pos) const { mPos = pos; }
    // Replaces the contents with a copy of len bytes and rewinds.
    status_t setData(const uint8_t* buffer, size_t len);
    void freeData();

    // Raw bytes, padded to a multiple of 4.
    status_t write(const void* data, size_t len);
    status_t writeInt32(int32_t value);
    status_t writeString16(const String16& str);
    status_t writeInterfaceToken(const String16& interface);
    // Only a null reference can be flattened on this host; anything else is
    // refused with INVALID_OPERATION.
    status_t writeStrongBinder(const sp<IBinder>& binder);

    status_t readInt32(int32_t* value) const;
    int32_t readInt32() const;
    String16 readString16() const;

    status_t errorCheck() const { return mError; }
    void setError(status_t err) { mError = err; }

    // A text rendering of the parcel, without a final line end.
    void print(TextOutput& to, uint32_t flags = 0) const;

private:
    std::vector<uint8_t> mData;
    mutable size_t mPos = 0;
    mutable status_t mError = OK;
};

}  // namespace android
