// Ending a daemon on SIGTERM or SIGINT at any moment, starting included, and
// its report of the heap on SIGUSR1.
#pragma once

namespace android {

// Call it first thing in main, before any other thread is started: blocks
// SIGTERM, SIGINT and SIGUSR1 in every thread and waits for them on a thread
// of its own, and ignores SIGPIPE. SIGUSR1 prints "heap N", the bytes malloc
// has handed out and not had back (under a sanitizer, its allocator's count),
// for the tests that watch a daemon for leaks. A stop signal runs cleanUp (may
// be null) and ends the process with status 0 as endDaemon does. False when
// the thread cannot be started.
bool endOnStopSignals(void (*cleanUp)());

// Ends the process with status through exit(), so that exit handlers run; of
// a stop signal and the daemon's own end, whichever comes first is the one
// that runs, and the other waits for the process to go.
[[noreturn]] void endDaemon(int status);

}  // namespace android
