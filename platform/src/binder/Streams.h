// Host-only: what the transports ask of the program's text streams
// (TextOutput.cpp).
#pragma once

#include <utils/Errors.h>

namespace android {
namespace streams {

// Before a transaction to a service object is sent: OK, or the failure of
// the hand-over made now. The caller then does not send the transaction, as
// the text that must come before it could not be written.
status_t flushBeforeCall();

// One line on standard error, at once: "binder: " and the formatted text.
void complain(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace streams
}  // namespace android
