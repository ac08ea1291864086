// The serving loop's frame assembly (FrameReader): a byte stream that arrives
// in pieces of any size must give the frames that one pass over the whole
// stream finds, the same refusal of a length over the limit, and a partial
// frame exactly when bytes are left over. Each piece lies in an allocation of
// its own size, so a read past what arrived is seen.
//
// Input: one byte for the limit (255: the requests' limit, else 4 times it),
// one byte N, N bytes that cut the stream (each a piece of 1 + its low 7
// bits; bit 7: the next piece arrives before the frames are taken, as when
// the loop reads ahead while a request is answered), then the stream. The
// cuts repeat until the stream is used up.
#include "FrameReader.h"

#include "Le32.h"
#include "Wire.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using Frames = std::vector<std::vector<uint8_t>>;

struct Assembly {
    Frames frames;
    bool broken = false;
    bool partial = false;
};

// The stream taken whole.
Assembly inOnePass(const uint8_t* data, size_t size, size_t maxFrame) {
    Assembly a;
    size_t at = 0;
    while (size - at >= android::wire::kHeaderSize) {
        const size_t len = android::loadLe32(data + at);
        if (len > maxFrame) {
            a.broken = true;
            return a;
        }
        if (size - at - android::wire::kHeaderSize < len) break;
        const uint8_t* body = data + at + android::wire::kHeaderSize;
        a.frames.emplace_back(body, body + len);
        at += android::wire::kHeaderSize + len;
    }
    a.partial = at < size;
    return a;
}

// Takes frames until none is complete; false once the stream is refused.
bool drain(android::FrameReader* reader, Assembly* a) {
    for (;;) {
        std::vector<uint8_t> body;
        switch (reader->take(&body)) {
            case android::FrameReader::Next::kFrame:
                a->frames.push_back(std::move(body));
                break;
            case android::FrameReader::Next::kNone:
                return true;
            case android::FrameReader::Next::kBroken:
                a->broken = true;
                return false;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size - 2 < data[1]) return 0;
    const size_t maxFrame = data[0] == 255 ? android::wire::kMaxRequest : size_t(data[0]) * 4;
    const uint8_t* cuts = data + 2;
    const size_t cutCount = data[1];
    const uint8_t* stream = cuts + cutCount;
    const size_t streamSize = size - 2 - cutCount;

    android::FrameReader reader(maxFrame);
    Assembly pieces;
    size_t at = 0;
    for (size_t i = 0; at < streamSize; ++i) {
        const uint8_t cut = cutCount > 0 ? cuts[i % cutCount] : 0x7f;
        const size_t len = std::min<size_t>(size_t(cut & 0x7f) + 1, streamSize - at);
        const std::vector<uint8_t> piece(stream + at, stream + at + len);
        at += len;
        if (!reader.append(piece.data(), piece.size())) __builtin_trap();
        if (!(cut & 0x80) && !drain(&reader, &pieces)) break;
    }
    if (!pieces.broken && drain(&reader, &pieces)) pieces.partial = reader.partial();

    const Assembly whole = inOnePass(stream, streamSize, maxFrame);
    if (pieces.frames != whole.frames || pieces.broken != whole.broken ||
        pieces.partial != whole.partial) {
        __builtin_trap();
    }
    return 0;
}
