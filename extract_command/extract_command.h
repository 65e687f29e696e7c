// The progcut command: cuts the 16,384-byte program block out of the first
// disk image of a D88 file and writes it to "PROG" in the current directory.

#ifndef EXTRACT_COMMAND_EXTRACT_COMMAND_H_
#define EXTRACT_COMMAND_EXTRACT_COMMAND_H_

#include "command_common/prog_block.h"
#include "disk_image/d88_image.h"

#include <filesystem>

namespace progcut {

// Runs the whole command on `image`, which must be closed or freshly
// constructed, with the program's argument vector. Prints its texts to
// standard output and standard error and returns the exit status, 0 or 1.
// `progcut --help` and `progcut --version` print to standard output.
int RunExtractCommand(d88::D88Image& image, int argc, const char* const* argv);
// The same, opening `imagePath` for argv[1]: the name as the system gave it
// (on Windows the wide one, platform::ArgumentPath).
int RunExtractCommand(d88::D88Image& image, int argc, const char* const* argv,
                      const std::filesystem::path& imagePath);

}  // namespace progcut

#endif  // EXTRACT_COMMAND_EXTRACT_COMMAND_H_
