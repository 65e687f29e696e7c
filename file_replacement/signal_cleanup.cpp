#include "file_replacement/signal_cleanup.h"

#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace file_replacement::platform {

#ifdef _WIN32

SignalsHeld::SignalsHeld() = default;
SignalsHeld::~SignalsHeld() = default;
bool RemoveOnSignal(int, const std::filesystem::path&) { return true; }
void ForgetOnSignal() {}

#else

namespace {

static_assert(sizeof(sigset_t) <= 256, "SignalsHeld keeps the saved mask in 256 bytes");

// Only what a handler may touch: a flag and a fixed buffer.
volatile sig_atomic_t armed = 0;
int targetDirectory = -1;
char target[4096];
bool installed = false;
bool installFailed = false;

// The signals whose default action does not end the process: they stop
// it, continue it or are ignored. SIGKILL and SIGSTOP cannot be caught.
// Every other signal the system knows, the real-time ones included, ends
// it, so the set is every signal but these.
bool EndsTheProcess(int signal) {
  switch (signal) {
    case SIGKILL:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCONT:
    case SIGCHLD:
    case SIGURG:
#ifdef SIGWINCH
    case SIGWINCH:
#endif
#ifdef SIGINFO
    case SIGINFO:
#endif
#ifdef SIGTHR
    case SIGTHR:
#endif
      return false;
    default: return true;
  }
}

// The highest signal number to try: the system refuses the numbers it
// does not have (and those its C library keeps for itself).
int LastSignal() {
#ifdef SIGRTMAX
  return SIGRTMAX;
#else
  return 64;
#endif
}

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal = 1; signal <= LastSignal(); ++signal) {
    if (EndsTheProcess(signal)) sigaddset(&set, signal);
  }
  return set;
}

extern "C" void RemoveAndRaise(int signal) {
  // unlinkat, sigaction and raise are async-signal-safe. Every ending signal
  // stays blocked while the handler runs, so the raised one is delivered,
  // with its default action, as soon as it returns.
  if (armed != 0) unlinkat(targetDirectory, target, 0);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

void InstallHandlers() {
  installed = true;
  struct sigaction action {};
  action.sa_handler = RemoveAndRaise;
  action.sa_mask = EndingSignals();
  for (int signal = 1; signal <= LastSignal(); ++signal) {
    struct sigaction old {};
    // A number the system does not have, or keeps for its C library.
    if (!EndsTheProcess(signal) || sigaction(signal, nullptr, &old) != 0) continue;
    // Ignored, or handled by someone else (a sanitizer): left so.
    if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
    if (sigaction(signal, &action, nullptr) != 0) installFailed = true;
  }
}

}  // namespace

SignalsHeld::SignalsHeld() {
  const sigset_t ending = EndingSignals();
  sigset_t old;
  held = sigprocmask(SIG_BLOCK, &ending, &old) == 0;
  if (held) std::memcpy(saved, &old, sizeof old);
}

SignalsHeld::~SignalsHeld() {
  if (!held) return;
  sigset_t old;
  std::memcpy(&old, saved, sizeof old);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool RemoveOnSignal(int directory, const std::filesystem::path& name) {
  const std::size_t length = std::strlen(name.c_str());
  if (length >= sizeof target) return false;
  if (!installed) InstallHandlers();
  if (installFailed) return false;
  armed = 0;
  std::memcpy(target, name.c_str(), length + 1);
  targetDirectory = directory;
  armed = 1;
  return true;
}

void ForgetOnSignal() { armed = 0; }

#endif

}  // namespace file_replacement::platform
