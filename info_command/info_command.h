// d88info's whole run, as a library so that tests and fuzzers can drive it
// in process: the options, the walk over the file and the listing in the
// form asked for, on standard output, and its errors on standard error.

#ifndef INFO_COMMAND_INFO_COMMAND_H_
#define INFO_COMMAND_INFO_COMMAND_H_

namespace info_command {

// Runs d88info with the command line argv[0] to argv[argc - 1]. Returns the
// exit status: 0 when every file was listed (warnings included), 1 when one
// cannot be opened or read (the others are listed), the listing cannot be
// written, or the command line is wrong.
int RunInfoCommand(int argc, const char* const* argv);

}  // namespace info_command

#endif  // INFO_COMMAND_INFO_COMMAND_H_
