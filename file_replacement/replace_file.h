// How progcut puts "PROG" in place: as a plain binary write would create or
// replace it, keeping its owner, group, permission bits, ACL, extended
// attributes, inode flags and links, but so that a failure, a full disk, a
// power cut or a signal loses nothing of an old file where that can be
// done, and no one who could not read the old file can read the new bytes.

#ifndef FILE_REPLACEMENT_REPLACE_FILE_H_
#define FILE_REPLACEMENT_REPLACE_FILE_H_

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "file_replacement/output_writer.h"

namespace file_replacement {

enum class ReplaceResult {
  kReplaced,      // every byte written and the file closed
  kCannotCreate,  // nothing could be opened or created for writing
  kCannotWrite,   // a write, the reservation, the sync, the close or the rename
                  // failed, or the bytes would pass the file-size limit
  kTerminal,      // the name reaches a terminal: nothing was written
  kIsInput,       // the file to be written, or the one the rename would
                  // replace, is the one NeverWrite names: nothing was written
};

// One output file, reached through its directory, which is opened once:
// every name in it is taken relative to that directory (openat, renameat,
// unlinkat), so that any name a plain write accepts is accepted, whatever
// the length of the directory's path. The directory is the system's
// (platform_output.h) or a test's.
class OutputTarget {
 public:
  // Opens the directory of `name` and takes the file `name` names in it,
  // as the Open below does; false too when the directory cannot be opened,
  // or `name` names no file in it (empty, or ending in a separator).
  bool Open(const std::filesystem::path& name);

  // Takes `directory`, already open, for the file `name` within it, and
  // looks at what the name reaches (see GetIdentity): false when `name` is
  // empty, `directory` null or what `name` reaches cannot be looked at;
  // nothing can be written then (kCannotCreate).
  bool Open(std::unique_ptr<OutputDirectory> directory, const std::filesystem::path& name);

  // Which file the name reached when Open looked, symbolic links followed
  // as a write follows them; false where it reached none (nothing there, a
  // dangling link) or the system does not tell.
  bool GetIdentity(FileIdentity& identity) const;

  // Names the one file that Replace must never write nor take the name of:
  // the program's input. Besides what GetIdentity tells before, Replace
  // looks at the file itself where it is about to write it (the descriptor
  // opened to write in place) and at what the name reaches just before the
  // rename, so that a link to the input put in the name's place after
  // Open looked is refused as well (kIsInput), with nothing changed.
  void NeverWrite(const FileIdentity& input) { protectedFile = input; }

  // Creates or replaces the file with `bytes`. A regular file is refused
  // (kCannotWrite, nothing changed) when `bytes` would pass the file-size
  // limit (RLIMIT_FSIZE). Otherwise what is there decides how (symbolic
  // links seen as links, not followed):
  // - nothing: the bytes go to a new temporary file, written, synced and
  //   only then given the name. Where the system makes files without a
  //   name (Linux's O_TMPFILE), the temporary file has none until it is
  //   whole: it is then linked as "NAME.<12 hex digits>.tmp" and renamed to
  //   the name, the ending signals held from before the link to after the
  //   rename, so that no signal but SIGKILL leaves it behind. Elsewhere,
  //   or where the file system refuses one (or it cannot be named), it is
  //   created under that temporary name beside the name, exclusively,
  //   never through a link, and closed before it is renamed. Either way
  //   with mode 0666 for the umask or the directory's default ACL to
  //   narrow as for any new file; NAME cut short where the whole would be
  //   longer than the file system takes;
  // - a regular file: opened for writing without truncating it, which shows
  //   that this user may write it; then replaced the same way, the
  //   temporary file created with mode 0600 and given, through its
  //   descriptor, before its first byte, the old one's owner and group, then
  //   its extended attributes (the access ACL among them: the one it
  //   inherited from the directory is removed where the old file had
  //   none), then its permission bits, the inode flags its owner may set,
  //   its project ID and extent size hints; on Windows the old file's ACL,
  //   attributes and creation time go with the replacement (ReplaceFileW).
  //   Written in place instead (below) when the file has more than one
  //   link, when its owner, group, attributes, flags or project ID cannot
  //   be given to the temporary file, when the directory refuses a new file
  //   (EACCES, EPERM), when it keeps its entries (append-only or
  //   immutable), or when the rename is refused where a write is not
  //   (EPERM, EBUSY, EXDEV);
  // - a symbolic link, or a file of another kind (a device, a FIFO; on
  //   Windows a name the system keeps for a device, NUL or CON, and any
  //   path through \\.\): opened for writing through the link, as a plain
  //   write would: the link stays, a dangling one gets its target created,
  //   a device stays a device, a terminal is refused (kTerminal); a regular
  //   target is written in place.
  // In a directory that keeps its entries, a new file is created under its
  // own name (exclusively, mode 0666 as above) and written in place.
  // Writing in place: the space for the bytes is reserved first where the
  // file system can (a full disk then fails before anything changes), the
  // bytes written from offset 0 and the file cut to their size with the
  // ending signals held, then synced. Nothing is truncated before that. A
  // failure midway can leave the new bytes over the start of the old ones;
  // a signal cannot.
  // A failure to set the mode leaves the new file at 0600 (or at the
  // permissions of the old file's ACL, where it had one). On kCannotCreate,
  // kCannotWrite and kIsInput no temporary file is left (unless it cannot
  // be removed: LeftBehind), and a file replaced through a temporary one is
  // exactly as it was. A named temporary file is removed by the signals
  // that end the process, from before it exists until it is gone.
  // Before an Open that succeeded, kCannotCreate.
  ReplaceResult Replace(std::span<const std::uint8_t> bytes);

  // The unfinished file that Replace made and could not remove afterwards
  // (a temporary one; in a directory that keeps its entries, the new file
  // itself), as a path from where the program runs; empty when none.
  const std::filesystem::path& LeftBehind() const { return leftBehind; }

 private:
  ReplaceResult CreateOutput(std::span<const std::uint8_t> bytes);
  ReplaceResult CreateInPlace(std::span<const std::uint8_t> bytes);
  ReplaceResult ReplaceRegular(OutputFile& old, std::span<const std::uint8_t> bytes);
  ReplaceResult WriteThrough(std::span<const std::uint8_t> bytes);
  ReplaceResult WriteInPlace(OutputFile& file, std::span<const std::uint8_t> bytes);
  ReplaceResult ThroughTemporary(OutputFile* old, const FileFacts& facts, std::span<const std::uint8_t> bytes);
  std::optional<ReplaceResult> ThroughUnnamed(OutputFile* old, const FileFacts& facts,
                                              std::span<const std::uint8_t> bytes);
  ReplaceResult ThroughNamed(OutputFile* old, const FileFacts& facts, std::span<const std::uint8_t> bytes);
  bool NameUnnamed(OutputFile& file, std::filesystem::path& temporary);
  ReplaceResult PutInPlace(const std::filesystem::path& temporary, OutputFile* old,
                           std::span<const std::uint8_t> bytes);
  std::unique_ptr<OutputFile> CreateTemporary(std::uint32_t mode, std::filesystem::path& temporary,
                                              std::error_code& error);
  void RemoveTemporary(const std::filesystem::path& temporary);
  bool IsProtected(const std::optional<FileIdentity>& identity) const {
    return protectedFile && identity && *identity == *protectedFile;
  }

  std::unique_ptr<OutputDirectory> directory;  // null until Open
  std::filesystem::path name;                  // the file's name in the directory
  ResolvedName resolved;                       // what the name reached when Open looked
  std::optional<FileIdentity> protectedFile;
  std::filesystem::path leftBehind;
};

// Open, then Replace: kCannotCreate when Open fails.
ReplaceResult ReplaceFile(const std::filesystem::path& name, std::span<const std::uint8_t> bytes);

}  // namespace file_replacement

#endif  // FILE_REPLACEMENT_REPLACE_FILE_H_
