// Ways to make a child's standard output hard to write to, as hooks run in
// the child just before exec, and a reader that drains it slowly.
#pragma once

#include <string>

namespace testcommon {

// Standard output stays a pipe, made non-blocking.
void stdoutNonBlocking();
// Standard output on /dev/full: every write fails with ENOSPC.
void stdoutOnDevFull();
// Standard output on a pipe nobody reads, SIGPIPE ignored: every write
// fails with EPIPE.
void stdoutOnPipeWithoutReader();
// The same pipe with SIGPIPE at its default: the first write ends the process.
void stdoutOnPipeWithoutReaderSigpipeDefault();
// A done() for runProgram that never says enough and waits a little after
// every read, so the child keeps finding its pipe full.
bool readSlowly(const std::string& out);

}  // namespace testcommon
