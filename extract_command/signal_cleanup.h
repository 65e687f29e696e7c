// Removing a temporary file when a signal ends the process, which only the
// system can arrange: sigaction on POSIX systems. On Windows nothing is
// installed. POSIX and Windows side by side in signal_cleanup.cpp.

#ifndef EXTRACT_COMMAND_SIGNAL_CLEANUP_H_
#define EXTRACT_COMMAND_SIGNAL_CLEANUP_H_

namespace progcut::platform {

// From now until ForgetOnSignal, SIGINT, SIGTERM, SIGHUP, SIGPIPE and
// SIGXFSZ remove the file `path` (copied here; at most 4,095 bytes) and then
// end the process as the signal would have. A signal that was ignored when
// the program started stays ignored. False when `path` is too long or a
// handler could not be installed; nothing is armed then.
bool RemoveOnSignal(const char* path);

// Disarms RemoveOnSignal: a signal from now on removes nothing.
void ForgetOnSignal();

}  // namespace progcut::platform

#endif  // EXTRACT_COMMAND_SIGNAL_CLEANUP_H_
