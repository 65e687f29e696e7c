// What only the system can do for standard input read as an image: read
// descriptor 0 raw, in binary mode on Windows, and tell which file it is.
// POSIX and Windows side by side in platform_input.cpp; whether it is a
// terminal is system_file/system_file.h's.

#ifndef STANDARD_INPUT_PLATFORM_INPUT_H_
#define STANDARD_INPUT_PLATFORM_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <system_error>

#include "disk_image/image_source.h"

namespace standard_input::platform {

// Makes standard input give its bytes unchanged. POSIX: nothing to do,
// true. Windows: binary mode (_setmode), without which CR LF would come as
// LF and a byte 0x1A would end the stream; false, with `error`, when it
// cannot be set.
bool SetStandardInputBinary(std::error_code& error);

// One read of standard input (descriptor 0, not the C library's buffered
// stdin): up to `count` bytes (1 or more) to `destination`, `got` set to how
// many, 0 at the end of the stream. A read that a signal interrupts is made
// again; one of a descriptor left non-blocking waits for bytes (POSIX
// poll). False, with `error` set to the system's reason, when the read
// failed.
bool ReadStandardInput(std::uint8_t* destination, std::size_t count, std::size_t& got, std::error_code& error);

// Which file standard input is open on, when it is a regular file (POSIX:
// fstat; Windows: a disk file's volume and index); none for a pipe, a
// device, a terminal, or where the system does not tell.
std::optional<d88::FileIdentity> StandardInputFileIdentity();

}  // namespace standard_input::platform

#endif  // STANDARD_INPUT_PLATFORM_INPUT_H_
