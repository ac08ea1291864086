// The text streams aout and aerr on descriptors 1 and 2. A stream may gather
// several writes and hand them to its descriptor in one call, but what it
// holds reaches its file before anything is written to the other stream,
// before a transaction to a binder object other than the service manager is
// sent, and before the process ends; so output on both streams keeps its
// order in one file, and a partial line is visible before a call that blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include <utils/Errors.h>

namespace android {

class TextOutput {
public:
    virtual ~TextOutput() = default;
    // Writes len bytes of txt. OK, or, once a write to the stream's
    // descriptor has failed for good, that failure (-errno) for every later
    // print, an empty one included.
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

// Hands what aout and aerr hold to their descriptors now, as the binder
// client does before a transaction to a service object; code that points
// descriptor 1 or 2 elsewhere calls it first.
void flushTextOutput();

}  // namespace android
