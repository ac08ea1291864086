// A growable array of values.
#pragma once

#include <cstddef>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace android {

template <typename T>
class Vector {
public:
    size_t size() const { return mItems.size(); }
    bool isEmpty() const { return mItems.empty(); }
    const T& operator[](size_t index) const { return mItems[index]; }
    ssize_t add(T item) { mItems.push_back(std::move(item)); return ssize_t(mItems.size() - 1); }
    void clear() { mItems.clear(); }
    // Room for size items in all, so that adding up to that many moves none.
    ssize_t setCapacity(size_t size) {
        mItems.reserve(size);
        return ssize_t(mItems.capacity());
    }

private:
    std::vector<T> mItems;
};

}  // namespace android
