// Parcel: the flat wire layout, as Parcel.h says, with
//   int32            4 bytes
//   String16         int32 unit count, the units, a 0x0000 unit, padding;
//                    a count of -1 is a null string and reads as empty
//   interface token  int32 0 (no strict-mode policy), then the String16
//   null binder      24 bytes: type word 0x73622a85, flags 0, 16 zero bytes
// A failed read also leaves the position where it was.
#include <binder/Parcel.h>

#include <binder/IBinder.h>

#include "Le32.h"

#include <algorithm>
#include <cstring>

namespace android {

namespace {

constexpr uint32_t kBinderTypeWord = 0x73622a85;  // '*', 'b', 's' + 0x85
constexpr size_t kFlatBinderSize = 24;

size_t padded(size_t len) { return (len + 3) & ~size_t(3); }

// The wire's units are little-endian, as every target's are: a copy.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the wire is little-endian");

// Room for more bytes: a small parcel is built in one allocation, not in
// the vector's doublings from 4 bytes.
void makeRoom(std::vector<uint8_t>& out, size_t more) {
    constexpr size_t kFirstRoom = 256;
    if (out.capacity() - out.size() >= more) return;
    out.reserve(std::max({kFirstRoom, out.size() + more, 2 * out.capacity()}));
}

}  // namespace

status_t Parcel::setData(const uint8_t* buffer, size_t len) {
    mData.assign(buffer, buffer + len);
    mPos = 0;
    mError = OK;
    return OK;
}

void Parcel::freeData() {
    mData.clear();
    mData.shrink_to_fit();
    mPos = 0;
    mError = OK;
}

status_t Parcel::write(const void* data, size_t len) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    makeRoom(mData, padded(len));
    mData.insert(mData.end(), p, p + len);
    mData.resize(padded(mData.size()), 0);
    return OK;
}

status_t Parcel::writeInt32(int32_t value) {
    makeRoom(mData, 4);
    appendLe32(mData, uint32_t(value));
    return OK;
}

status_t Parcel::writeString16(const String16& str) {
    const size_t bytes = padded(2 * (str.size() + 1));
    makeRoom(mData, 4 + bytes);
    appendLe32(mData, uint32_t(str.size()));
    const size_t at = mData.size();
    mData.resize(at + bytes, 0);  // the terminating unit and the padding stay 0
    memcpy(mData.data() + at, str.c_str(), 2 * str.size());
    return OK;
}

status_t Parcel::writeInterfaceToken(const String16& interface) {
    writeInt32(0);
    return writeString16(interface);
}

status_t Parcel::writeStrongBinder(const sp<IBinder>& binder) {
    if (binder != nullptr) return INVALID_OPERATION;
    appendLe32(mData, kBinderTypeWord);
    appendLe32(mData, 0);
    mData.resize(mData.size() + kFlatBinderSize - 8, 0);
    return OK;
}

status_t Parcel::readInt32(int32_t* value) const {
    if (mPos > mData.size() || mData.size() - mPos < 4) {
        *value = 0;
        mError = NOT_ENOUGH_DATA;
        return NOT_ENOUGH_DATA;
    }
    *value = int32_t(loadLe32(mData.data() + mPos));
    mPos += 4;
    return OK;
}

int32_t Parcel::readInt32() const {
    int32_t v = 0;
    readInt32(&v);
    return v;
}

String16 Parcel::readString16() const {
    const size_t start = mPos;
    int32_t len = 0;
    if (readInt32(&len) != OK || len == -1) return String16();
    const auto fail = [&](status_t error) {
        mPos = start;
        mError = error;
        return String16();
    };
    if (len < 0) return fail(BAD_VALUE);
    // The units, the terminating unit and the padding must all be present.
    // Counted in 64 bits: twice a length near 2^31 wraps a 32-bit size_t.
    const uint64_t bytes = (uint64_t(len) + 1) * 2;
    if (((bytes + 3) & ~uint64_t(3)) > mData.size() - mPos) return fail(NOT_ENOUGH_DATA);
    const uint8_t* p = mData.data() + mPos;
    if (p[2 * size_t(len)] != 0 || p[2 * size_t(len) + 1] != 0) return fail(BAD_VALUE);
    String16 text;
    memcpy(text.extend(size_t(len)), p, 2 * size_t(len));
    mPos += padded(size_t(bytes));
    return text;
}

}  // namespace android
