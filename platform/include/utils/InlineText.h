// Host-only: the storage of String8 and String16.
//
// Up to Room units are kept in place and only a longer text goes to the
// heap: the names and descriptors that binder carries are short, a listing
// holds thousands of them, and each is copied and narrowed on its way to
// the screen. The units are always followed by a terminating 0.
#pragma once

#include <algorithm>
#include <cstddef>

namespace android {

template <typename Char, size_t Room>
class InlineText {
public:
    InlineText() = default;
    InlineText(const InlineText& o) { append(o.c_str(), o.size()); }
    InlineText(InlineText&& o) noexcept { take(o); }
    ~InlineText() { delete[] mHeap; }

    // By value: a copy or a move is made first, and then taken over.
    InlineText& operator=(InlineText o) noexcept {
        delete[] mHeap;
        take(o);
        return *this;
    }

    size_t size() const { return mSize; }
    const Char* c_str() const { return mHeap ? mHeap : mInline; }

    // Room for len more units at the end, for the caller to fill.
    Char* extend(size_t len) {
        if (len > mCapacity - mSize) reallocate(std::max(2 * mCapacity, mSize + len));
        Char* at = data() + mSize;
        mSize += len;
        data()[mSize] = 0;
        return at;
    }
    void append(const Char* units, size_t len) { std::copy(units, units + len, extend(len)); }
    void push_back(Char unit) { *extend(1) = unit; }

    bool operator==(const InlineText& o) const {
        return mSize == o.mSize && std::equal(c_str(), c_str() + mSize, o.c_str());
    }
    bool operator<(const InlineText& o) const {
        return std::lexicographical_compare(c_str(), c_str() + mSize, o.c_str(),
                                            o.c_str() + o.mSize);
    }

private:
    Char* data() { return mHeap ? mHeap : mInline; }

    void reallocate(size_t capacity) {
        Char* heap = new Char[capacity + 1];
        std::copy(c_str(), c_str() + mSize + 1, heap);
        delete[] mHeap;
        mHeap = heap;
        mCapacity = capacity;
    }

    // Leaves o empty, in its own room.
    void take(InlineText& o) {
        mSize = o.mSize;
        mCapacity = o.mCapacity;
        mHeap = o.mHeap;
        if (mHeap == nullptr) std::copy(o.mInline, o.mInline + mSize + 1, mInline);
        o.mHeap = nullptr;
        o.mSize = 0;
        o.mCapacity = Room;
        o.mInline[0] = 0;
    }

    Char* mHeap = nullptr;
    size_t mSize = 0;
    size_t mCapacity = Room;
    Char mInline[Room + 1] = {};
};

}  // namespace android
