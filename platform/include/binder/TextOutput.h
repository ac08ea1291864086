// Unbuffered text streams: every write reaches its file descriptor before the
// call returns, so output written on two streams to one file keeps its order
// and a partial line is visible before a call that blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include <utils/Errors.h>

namespace android {

class TextOutput {
public:
    virtual ~TextOutput() = default;
    // Writes len bytes of txt.
    virtual status_t print(const char* txt, size_t len) = 0;
};

// A NUL-terminated text, in one write of its full length.
TextOutput& operator<<(TextOutput& to, const char* str);
// Decimal numbers, in one write each.
TextOutput& operator<<(TextOutput& to, uint32_t value);
TextOutput& operator<<(TextOutput& to, int32_t value);

// Standard output and standard error (descriptors 1 and 2).
extern TextOutput& aout;
extern TextOutput& aerr;

}  // namespace android
