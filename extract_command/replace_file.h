// How progcut puts "PROG" in place: as a plain binary write would create or
// replace it, but so that a failure, a full disk, a power cut or a signal
// loses nothing of an old file where that can be done.

#ifndef EXTRACT_COMMAND_REPLACE_FILE_H_
#define EXTRACT_COMMAND_REPLACE_FILE_H_

#include <cstdint>
#include <span>

namespace progcut {

enum class ReplaceResult {
  kReplaced,      // every byte written and the file closed
  kCannotCreate,  // nothing could be opened for writing
  kCannotWrite,   // a write, the sync, the close or the rename failed
};

// Creates or replaces the file `name` with `bytes`. What is there decides how
// (once symbolic links are seen as links, not followed):
// - nothing: the bytes go to a new temporary file beside it, created
//   exclusively as "NAME.<12 hex digits>.tmp", which is synced to the disk,
//   closed and then renamed to `name`;
// - a regular file: the same, once opening it for writing (without
//   truncating it) has shown that this user may write it; the new file gets
//   the old one's permission bits (where the file system keeps them). The
//   owner and any hard links are not kept: the name then points at a new
//   file. Where no temporary file can be made beside it (a directory the
//   user may not write), the file is written through instead, as below;
// - a symbolic link, or a file of another kind (a device, a FIFO): written
//   through, opened for writing with truncation through the link, as a plain
//   write would: the link stays, a dangling one gets its target created, a
//   device stays a device. Not atomic.
// On kCannotCreate or kCannotWrite no temporary file is left, and a regular
// file that was replaced through a temporary one is exactly as it was. While
// the temporary file exists, the signals that end a run remove it first.
ReplaceResult ReplaceFile(const char* name, std::span<const std::uint8_t> bytes);

}  // namespace progcut

#endif  // EXTRACT_COMMAND_REPLACE_FILE_H_
