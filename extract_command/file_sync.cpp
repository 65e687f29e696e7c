/*
 * Drains the stdio buffer, then syncs the descriptor beneath it.
 */
#include "extract_command/file_sync.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace progcut::platform {

bool SyncFile(std::FILE* file) {
  // Must come first: fsync cannot reach bytes still buffered in the stream.
  if (std::fflush(file) != 0) return false;
#ifdef _WIN32
  return true;
#else
  return fsync(fileno(file)) == 0;
#endif
}

}  // namespace progcut::platform
