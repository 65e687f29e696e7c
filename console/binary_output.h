// Raw bytes on a standard stream, which only the system can promise: on
// Windows a stream opened in text mode turns every line feed into CR LF.
// POSIX and Windows side by side in binary_output.cpp.

#ifndef CONSOLE_BINARY_OUTPUT_H_
#define CONSOLE_BINARY_OUTPUT_H_

#include <cstdio>

namespace console::platform {

// Makes `stream` pass bytes unchanged. POSIX: nothing to do, true. Windows:
// _setmode(_O_BINARY); false when it fails.
bool SetBinaryMode(std::FILE* stream);

}  // namespace console::platform

#endif  // CONSOLE_BINARY_OUTPUT_H_
