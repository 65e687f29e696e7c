// Making a written file's contents durable, which only the system can do:
// fsync on POSIX systems. POSIX and Windows side by side in file_sync.cpp.

#ifndef EXTRACT_COMMAND_FILE_SYNC_H_
#define EXTRACT_COMMAND_FILE_SYNC_H_

#include <cstdio>

namespace progcut::platform {

// Flushes `file`'s stream and asks the system to put its contents on the
// disk. True when both succeeded. On Windows only the flush is done, as the
// command always has there.
bool SyncFile(std::FILE* file);

}  // namespace progcut::platform

#endif  // EXTRACT_COMMAND_FILE_SYNC_H_
