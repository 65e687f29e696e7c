#include "extract_command/replace_file.h"

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

#include "extract_command/output_file.h"
#include "extract_command/signal_cleanup.h"

namespace progcut {

namespace {

namespace fs = std::filesystem;
using platform::FileFacts;
using platform::OutputFile;

// SplitMix64's finishing step: every bit of `value` moves about half the
// bits of the result, so that seeds a step apart give names far apart.
std::uint64_t ScrambleSeed(std::uint64_t value) {
  value += 0x9E3779B97F4A7C15u;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9u;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBu;
  return value ^ (value >> 31);
}

fs::path TemporaryName(const fs::path& name, std::uint64_t seed) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string suffix = ".";
  std::uint64_t bits = ScrambleSeed(seed);
  for (int i = 0; i < 12; ++i, bits >>= 4) suffix += kHex[bits & 0xF];
  fs::path temporary = name;
  temporary += suffix + ".tmp";
  return temporary;
}

bool ErrorIs(int error, std::errc code) { return error == static_cast<int>(code); }

// Creates a new file beside `name` under a name that did not exist before.
// Two runs in one directory never share one: the create is exclusive, and
// a name taken is tried again with the next seed. The name is armed for the
// signal handlers before the file exists, with the signals held, so that
// no moment passes in which a signal could leave it behind, and a name
// that turned out to be another's is never removed.
bool CreateTemporary(const fs::path& name, OutputFile& file, fs::path& temporary, int& error) {
  int local = 0;
  const auto seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    reinterpret_cast<std::uintptr_t>(&local);
  constexpr int kAttempts = 32;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    temporary = TemporaryName(name, seed + static_cast<std::uint64_t>(attempt));
    const platform::SignalsHeld held;
    // Best effort: where no handler can be armed, a signal leaves only a
    // stray temporary file, never a damaged "PROG".
    platform::RemoveOnSignal(temporary);
    if (file.CreateNew(temporary, error)) return true;
    platform::ForgetOnSignal();
    if (!ErrorIs(error, std::errc::file_exists)) return false;
  }
  return false;
}

void RemoveTemporary(const fs::path& temporary) {
  const platform::SignalsHeld held;
  platform::RemoveFile(temporary);
  platform::ForgetOnSignal();
}

bool RenameTemporary(const fs::path& temporary, const fs::path& name, int& error) {
  const platform::SignalsHeld held;
  const bool renamed = platform::RenameFile(temporary, name, error);
  if (renamed) platform::ForgetOnSignal();
  return renamed;
}

// Writes `file`, open on the existing file at offset 0, in place. A regular
// file is never cut before the new bytes are sure to fit: the space is
// secured first, so that a full disk fails while the old bytes are whole.
ReplaceResult WriteInPlace(OutputFile& file, std::span<const std::uint8_t> bytes) {
  FileFacts facts;
  if (!file.Stat(facts)) return ReplaceResult::kCannotWrite;
  const auto size = static_cast<std::int64_t>(bytes.size());
  bool written = false;
  if (!facts.regular) {
    written = file.WriteAll(bytes);
  } else {
    written = file.ReserveSpace(size) != OutputFile::Reserve::kFailed && file.WriteAll(bytes) &&
              file.Truncate(size) && file.Sync();
  }
  const bool closed = file.Close();
  return written && closed ? ReplaceResult::kReplaced : ReplaceResult::kCannotWrite;
}

// A symbolic link, a device, a FIFO: the plain write, through the link.
ReplaceResult WriteThrough(const fs::path& name, std::span<const std::uint8_t> bytes) {
  OutputFile file;
  int error = 0;
  if (!file.OpenExisting(name, true, error)) return ReplaceResult::kCannotCreate;
  return WriteInPlace(file, bytes);
}

// Gives the temporary file what the old one had. False when the owner or
// group cannot be kept; the mode is best effort (a file system that keeps
// none, FAT, still takes the file), and a failure leaves 0600.
bool TakeOver(OutputFile& temporary, const FileFacts& old) {
  FileFacts made;
  if (!temporary.Stat(made)) return false;
  if ((made.owner != old.owner || made.group != old.group) && !temporary.SetOwner(old.owner, old.group)) {
    return false;
  }
  // After the owner: a change of owner clears the set-user-ID bits.
  temporary.SetMode(old.mode);
  return true;
}

// Writes, syncs and closes the temporary file, and renames it over `name`
// only once every byte is on the disk, so that neither a failure nor a
// power cut ever leaves a truncated file where the old one was.
bool WriteTemporary(OutputFile& file, std::span<const std::uint8_t> bytes) {
  const bool written = file.WriteAll(bytes) && file.Sync();
  const bool closed = file.Close();
  return written && closed;
}

// The renames a plain write needs no permission for: another's file in a
// sticky directory, a mount point (a file bind-mounted into a container),
// a name on another file system than the directory's.
bool RenameRefusedWhereAWriteWorks(int error) {
  return ErrorIs(error, std::errc::operation_not_permitted) || ErrorIs(error, std::errc::device_or_resource_busy) ||
         ErrorIs(error, std::errc::cross_device_link);
}

// Renames the written temporary file over `name`, which `old` is open on;
// where the rename is refused but a plain write is not, writes `name` in
// place instead.
ReplaceResult RenameOver(const fs::path& temporary, const fs::path& name, OutputFile& old,
                         std::span<const std::uint8_t> bytes) {
  // Windows will not rename over a file that is open. Nothing was written
  // through this descriptor, so its close has nothing to report.
  old.Close();
  int error = 0;
  if (RenameTemporary(temporary, name, error)) return ReplaceResult::kReplaced;
  RemoveTemporary(temporary);
  if (!RenameRefusedWhereAWriteWorks(error)) return ReplaceResult::kCannotWrite;
  OutputFile again;
  return again.OpenExisting(name, false, error) ? WriteInPlace(again, bytes) : ReplaceResult::kCannotWrite;
}

// Replaces the regular file that `old` is open on.
ReplaceResult ReplaceRegular(const fs::path& name, OutputFile& old, std::span<const std::uint8_t> bytes) {
  FileFacts facts;
  if (!old.Stat(facts)) return ReplaceResult::kCannotWrite;
  // Every name of a file with several links is to see the new bytes.
  if (facts.links > 1) return WriteInPlace(old, bytes);
  OutputFile file;
  fs::path temporary;
  int error = 0;
  if (!CreateTemporary(name, file, temporary, error)) {
    // Only a directory that refuses new files is a reason to write in place;
    // a full disk or a read-only one fails as a plain write would, before
    // the old file is touched.
    const bool refused =
        ErrorIs(error, std::errc::permission_denied) || ErrorIs(error, std::errc::operation_not_permitted);
    return refused ? WriteInPlace(old, bytes) : ReplaceResult::kCannotCreate;
  }
  if (!TakeOver(file, facts)) {
    file.Close();
    RemoveTemporary(temporary);
    return WriteInPlace(old, bytes);
  }
  if (!WriteTemporary(file, bytes)) {
    RemoveTemporary(temporary);
    return ReplaceResult::kCannotWrite;
  }
  return RenameOver(temporary, name, old, bytes);
}

ReplaceResult CreateFile(const fs::path& name, std::span<const std::uint8_t> bytes) {
  const std::uint32_t mode = platform::NewFileMode();
  OutputFile file;
  fs::path temporary;
  int error = 0;
  if (!CreateTemporary(name, file, temporary, error)) return ReplaceResult::kCannotCreate;
  file.SetMode(mode);
  if (WriteTemporary(file, bytes) && RenameTemporary(temporary, name, error)) return ReplaceResult::kReplaced;
  RemoveTemporary(temporary);
  return ReplaceResult::kCannotWrite;
}

}  // namespace

ReplaceResult ReplaceFile(const fs::path& name, std::span<const std::uint8_t> bytes) {
  std::error_code failure;
  const fs::file_status status = fs::symlink_status(name, failure);
  int error = 0;
  switch (status.type()) {
    case fs::file_type::not_found:
      return CreateFile(name, bytes);
    case fs::file_type::regular: {
      // Whether this user may write the file is the system's to say, not the
      // mode bits': opened without truncation, it is not changed.
      OutputFile old;
      if (!old.OpenExisting(name, false, error)) return ReplaceResult::kCannotCreate;
      return ReplaceRegular(name, old, bytes);
    }
    case fs::file_type::none:
    case fs::file_type::directory:
      // The directory cannot be searched, the file system failed, or a
      // directory stands there.
      return ReplaceResult::kCannotCreate;
    default:
      return WriteThrough(name, bytes);
  }
}

}  // namespace progcut
