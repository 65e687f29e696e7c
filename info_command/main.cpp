// d88info [-s] [--ids|--json] FILE...: lists what D88 files hold, read-only.

#include "info_command/info_command.h"

int main(int argc, char* argv[]) { return info_command::RunInfoCommand(argc, argv); }
