// Host-only: the program's text streams as the transports need them.
//
// What was printed must show before a call that may never answer, and the
// platform's own complaints must go out in order with the program's
// output, also when both streams share one pipe. The streams install these
// hooks; the transports call them and never the streams themselves. With
// no streams in the program, nothing is held to flush and a complaint is
// written to descriptor 2 at once.
#pragma once

#include <cstddef>

namespace android {
namespace streams {

struct Hooks {
    void (*flush)();                              // hand over what is held
    void (*complain)(const char* line, size_t len);  // one whole line, "\n" included
};

void install(const Hooks& hooks);

// Before a transaction to a service object is sent.
void flushBeforeCall();

// One line on standard error: "binder: " and the formatted text.
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace streams
}  // namespace android
