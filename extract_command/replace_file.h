// How progcut puts "PROG" in place: as a plain binary write would create or
// replace it, keeping its owner, group, permission bits and links, but so
// that a failure, a full disk, a power cut or a signal loses nothing of an
// old file where that can be done, and no one who could not read the old
// file can read the new bytes.

#ifndef EXTRACT_COMMAND_REPLACE_FILE_H_
#define EXTRACT_COMMAND_REPLACE_FILE_H_

#include <cstdint>
#include <filesystem>
#include <span>

namespace progcut {

enum class ReplaceResult {
  kReplaced,      // every byte written and the file closed
  kCannotCreate,  // nothing could be opened or created for writing
  kCannotWrite,   // a write, the reservation, the sync, the close or the rename failed
};

// Creates or replaces the file `name` with `bytes`. What is there decides how
// (once symbolic links are seen as links, not followed):
// - nothing: the bytes go to a new temporary file beside it, created
//   exclusively, never through a link, with mode 0600, as
//   "NAME.<12 hex digits>.tmp"; it is given 0666 less the umask through its
//   descriptor, written, synced, closed and renamed to `name`;
// - a regular file: opened for writing without truncating it, which shows
//   that this user may write it; then replaced the same way, the temporary
//   file taking the old one's owner, group and permission bits through its
//   descriptor first. Written in place instead (below) when the file has
//   more than one link, when its owner or group cannot be given to the
//   temporary file, when the directory refuses a new file (EACCES, EPERM),
//   or when the rename is refused where a write is not (EPERM, EBUSY,
//   EXDEV);
// - a symbolic link, or a file of another kind (a device, a FIFO): opened
//   for writing through the link, as a plain write would: the link stays, a
//   dangling one gets its target created, a device stays a device; a
//   regular target is written in place.
// Writing in place: the space for the bytes is reserved first where the
// file system can (a full disk then fails before anything changes), the
// bytes written from offset 0, the file cut to their size and synced.
// Nothing is truncated before that. A failure midway can leave the new
// bytes over the start of the old ones.
// A failure to set the mode leaves the new file at 0600. On kCannotCreate
// and kCannotWrite no temporary file is left, and a file replaced through
// a temporary one is exactly as it was. Signals that end the process
// remove the temporary file first, from before it exists until it is gone.
ReplaceResult ReplaceFile(const std::filesystem::path& name, std::span<const std::uint8_t> bytes);

}  // namespace progcut

#endif  // EXTRACT_COMMAND_REPLACE_FILE_H_
