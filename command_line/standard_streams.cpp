#include "command_line/standard_streams.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace command_line::platform {

#ifdef _WIN32

void OpenClosedStandardStreams() {
  for (int number = 0; number <= 2; ++number) {
    // -1: no such descriptor; -2: one the runtime keeps for a stream the
    // process was started without.
    if (_get_osfhandle(number) >= 0) continue;
    const int opened = _open("NUL", number == 0 ? _O_WRONLY : _O_RDONLY);
    if (opened < 0 || opened == number) continue;
    _dup2(opened, number);
    _close(opened);
  }
}

#else

void OpenClosedStandardStreams() {
  // In order: the open takes the lowest number free, which is this one
  // once those below it are open.
  for (int number = 0; number <= 2; ++number) {
    if (fcntl(number, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = open("/dev/null", (number == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    if (opened >= 0 && opened != number) {
      dup2(opened, number);
      close(opened);
    }
  }
}

#endif

}  // namespace command_line::platform
