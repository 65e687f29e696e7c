#include "extract_command/signal_cleanup.h"

#include <cstring>

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

namespace progcut::platform {

#ifdef _WIN32

bool RemoveOnSignal(const char*) { return true; }
void ForgetOnSignal() {}

#else

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

// Only what a handler may touch: a flag and a fixed buffer.
volatile sig_atomic_t armed = 0;
char target[4096];

extern "C" void RemoveAndRaise(int signal) {
  // unlink and raise are async-signal-safe. The signal stays blocked while
  // the handler runs, so the raised one is delivered, with its default
  // action, as soon as it returns.
  if (armed != 0) unlink(target);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

bool InstallHandlers() {
  static bool installed = false;
  if (installed) return true;
  for (const int signal : kSignals) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) != 0) return false;
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemoveAndRaise;
    sigemptyset(&action.sa_mask);
    // Every one of these signals is blocked while the handler runs, so that
    // a second one cannot end the process before the file is removed.
    for (const int other : kSignals) sigaddset(&action.sa_mask, other);
    if (sigaction(signal, &action, nullptr) != 0) return false;
  }
  installed = true;
  return true;
}

}  // namespace

bool RemoveOnSignal(const char* path) {
  const std::size_t length = std::strlen(path);
  if (length >= sizeof target || !InstallHandlers()) return false;
  armed = 0;
  std::memcpy(target, path, length + 1);
  armed = 1;
  return true;
}

void ForgetOnSignal() { armed = 0; }

#endif

}  // namespace progcut::platform
