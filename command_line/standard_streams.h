// The three standard descriptors, which only the system can reopen: open
// on POSIX systems, the C runtime's _open and _dup2 on Windows. POSIX and
// Windows side by side in standard_streams.cpp.

#ifndef COMMAND_LINE_STANDARD_STREAMS_H_
#define COMMAND_LINE_STANDARD_STREAMS_H_

namespace command_line::platform {

// Opens the null device on each of descriptors 0, 1 and 2 that the
// program was started without (`progcut img.d88 >&-`), so that no file the
// tools open takes its number and is read as standard input or written as
// standard output or error. Each is opened the other way round (standard
// input for writing, the others for reading), so that a read or a write
// on it fails as on the closed descriptor. Where the null device cannot be
// opened, the descriptor stays closed.
void OpenClosedStandardStreams();

}  // namespace command_line::platform

#endif  // COMMAND_LINE_STANDARD_STREAMS_H_
