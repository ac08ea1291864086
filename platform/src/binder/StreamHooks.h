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

#include <utils/Errors.h>

namespace android {
namespace streams {

struct Hooks {
    status_t (*flush)();                          // hand over what is held
    void (*complain)(const char* line, size_t len);  // one whole line, "\n" included
};

void install(const Hooks& hooks);

// Before a transaction to a service object is sent: OK, or the failure of
// the hand-over made now. The caller then does not send the transaction, as
// the text that must come before it could not be written.
status_t flushBeforeCall();

// One line on standard error: "binder: " and the formatted text.
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace streams
}  // namespace android
