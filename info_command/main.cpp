// d88info [--ids|--json] FILE: lists what a D88 file holds, read-only.

#include "info_command/info_command.h"

int main(int argc, char* argv[]) { return progcut::RunInfoCommand(argc, argv); }
