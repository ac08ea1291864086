// Host-only: ending a daemon on SIGTERM or SIGINT at any moment, starting
// included.
#pragma once

namespace android {

// Blocks SIGTERM and SIGINT in the calling thread (and every thread started
// after it) and waits for them on a thread of its own, which runs cleanUp
// (may be null) and ends the process with exit(0), so that exit handlers run.
// Call it first thing in main, before any other thread is started. Also
// ignores SIGPIPE. False when the thread cannot be started.
bool endOnStopSignals(void (*cleanUp)());

}  // namespace android
