// Host-only: the little-endian 32-bit words every frame and parcel is made of.
#pragma once

#include <cstdint>
#include <vector>

namespace android {

inline uint32_t loadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
           (uint32_t(p[3]) << 24);
}

inline void storeLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

inline void appendLe32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t word[4];
    storeLe32(word, v);
    out.insert(out.end(), word, word + 4);
}

}  // namespace android
