// Removing a temporary file when a signal ends the process, which only the
// system can arrange: sigaction and sigprocmask on POSIX systems. On
// Windows nothing is installed. POSIX and Windows side by side in
// signal_cleanup.cpp.

#ifndef FILE_REPLACEMENT_SIGNAL_CLEANUP_H_
#define FILE_REPLACEMENT_SIGNAL_CLEANUP_H_

#include <filesystem>

namespace file_replacement::platform {

// While an object of this class lives, every signal whose default action
// ends the process (terminates it or dumps core) is blocked, so that a file
// can be written and cut, or named and renamed, or the name of a file
// armed, the file created, renamed or removed, and the name disarmed, with
// no signal in between. A signal that arrives meanwhile is delivered when
// the object goes. Objects may nest.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  bool held = false;
  unsigned char saved[256];  // the mask before, as the system keeps it
};

// From now until ForgetOnSignal, those signals remove the file `name`
// (copied here; at most 4,095 bytes) in the directory open on the
// descriptor `directory` (unlinkat), and then end the process as the
// signal would have. The descriptor must stay open until then. Call it
// while SignalsHeld. The first call installs the handlers, for every one
// of those signals; one that was ignored, or had a handler of its own,
// when the program started keeps it. False when `name` is too long or the
// handlers could not be installed; nothing is armed then.
bool RemoveOnSignal(int directory, const std::filesystem::path& name);

// Disarms RemoveOnSignal: a signal from now on removes nothing.
void ForgetOnSignal();

}  // namespace file_replacement::platform

#endif  // FILE_REPLACEMENT_SIGNAL_CLEANUP_H_
