// The progcut command: cuts the 16,384-byte program block out of a disk
// image of a D88 file (the first, or the one -d names) and writes it to
// "PROG" in the current directory, or to the file -o names.

#ifndef EXTRACT_COMMAND_EXTRACT_COMMAND_H_
#define EXTRACT_COMMAND_EXTRACT_COMMAND_H_

#include "disk_image/d88_image.h"

namespace extract_command {

// Runs the whole command on `image`, which must be closed or freshly
// constructed, with the program's argument vector. Prints its texts to
// standard output and standard error and returns the exit status, 0 or 1.
// `progcut --help` and `progcut --version` print to standard output. File
// names are taken from the system's own command line where it has one of
// its own (Windows: command_line::ArgumentPath).
int RunExtractCommand(d88::D88Image& image, int argc, const char* const* argv);

}  // namespace extract_command

#endif  // EXTRACT_COMMAND_EXTRACT_COMMAND_H_
