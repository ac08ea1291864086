// Host-only: one connection's incoming bytes, as they arrive in pieces of any
// size, cut into frames (a uint32 little-endian length, then that many
// bytes). No sockets and no clock: the serving loop feeds it what recv gave.
#pragma once

#include "Le32.h"
#include "Wire.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace android {

class FrameReader {
public:
    enum class Next { kNone, kFrame, kBroken };

    explicit FrameReader(size_t maxFrame) : mMaxFrame(maxFrame) {}

    // Keeps the bytes after any not yet taken; false when there is no memory.
    bool append(const uint8_t* data, size_t len) {
        try {
            mBytes.erase(mBytes.begin(), mBytes.begin() + ptrdiff_t(mStart));
            mStart = 0;
            mBytes.insert(mBytes.end(), data, data + len);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }

    // The first complete frame's body into body; kBroken for a length over
    // the limit (known as soon as the header is in) or no memory for the copy.
    Next take(std::vector<uint8_t>* body) {
        const size_t have = mBytes.size() - mStart;
        if (have < wire::kHeaderSize) return Next::kNone;
        const uint8_t* frame = mBytes.data() + mStart;
        const size_t len = loadLe32(frame);
        if (len > mMaxFrame) return Next::kBroken;
        if (have - wire::kHeaderSize < len) return Next::kNone;
        try {
            body->assign(frame + wire::kHeaderSize, frame + wire::kHeaderSize + len);
        } catch (const std::bad_alloc&) {
            return Next::kBroken;
        }
        mStart += wire::kHeaderSize + len;
        if (mStart == mBytes.size()) {
            mStart = 0;
            mBytes.clear();
            wire::trimBuffer(&mBytes);
        }
        return Next::kFrame;
    }

    // Bytes of a frame not yet complete are waiting (after take gave kNone).
    bool partial() const { return mStart < mBytes.size(); }
    // The bytes not yet taken.
    size_t buffered() const { return mBytes.size() - mStart; }

private:
    const size_t mMaxFrame;
    std::vector<uint8_t> mBytes;
    size_t mStart = 0;  // where the first frame not taken begins
};

}  // namespace android
