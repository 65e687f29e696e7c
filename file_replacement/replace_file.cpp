#include "file_replacement/replace_file.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "console/hex_text.h"
#include "file_replacement/platform_output.h"
#include "file_replacement/signal_cleanup.h"

namespace file_replacement {

namespace fs = std::filesystem;

namespace {

// SplitMix64's finishing step: every bit of `value` moves about half the
// bits of the result, so that seeds a step apart give names far apart.
std::uint64_t ScrambleSeed(std::uint64_t value) {
  value += 0x9E3779B97F4A7C15u;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9u;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBu;
  return value ^ (value >> 31);
}

// A unit that goes on a character begun before it: a UTF-8 continuation
// byte, the second half of a UTF-16 pair.
template <typename Unit>
bool ContinuesACharacter(Unit unit) {
  if constexpr (sizeof(Unit) == 1) {
    return (static_cast<unsigned char>(unit) & 0xC0) == 0x80;
  } else {
    return unit >= 0xDC00 && unit <= 0xDFFF;
  }
}

// Where the temporary names of one run start: two runs at once start far
// apart (the clock, and where this run's stack lies).
std::uint64_t TemporarySeed() {
  int local = 0;
  return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
         reinterpret_cast<std::uintptr_t>(&local);
}

// Tries a temporary name so many times, the next one after a name taken.
constexpr int kNameAttempts = 32;

std::filesystem::path TemporaryName(const std::filesystem::path& name, std::uint64_t seed, std::size_t nameMax) {
  std::string ascii = ".";
  std::uint64_t bits = ScrambleSeed(seed);
  for (int i = 0; i < 12; ++i, bits >>= 4) ascii += console::HexDigit(static_cast<unsigned>(bits & 0xF));
  ascii += ".tmp";
  const std::filesystem::path::string_type suffix(ascii.begin(), ascii.end());
  // A name as long as the file system takes leaves no room for the suffix:
  // its end goes, never half a character (a file system that checks its
  // names' encoding would refuse that).
  std::filesystem::path::string_type base = name.native();
  const std::size_t room = nameMax > suffix.size() ? nameMax - suffix.size() : 0;
  if (base.size() > room) {
    std::size_t cut = room;
    for (int unit = 0; unit < 3 && cut > 0 && ContinuesACharacter(base[cut]); ++unit) --cut;
    base.resize(cut);
  }
  return std::filesystem::path(base + suffix);
}

// Gives the temporary file what guards the old one, all before its first
// byte, in the order in which it is never open to more than the old file
// is: the owner first (a change of owner clears the set-user-ID bits),
// then the attributes while the mode is still 0600 (setting the ACL sets
// the permission bits with it, and a mode set before would widen the mask
// of an ACL inherited from the directory's default), then the mode. False
// when the owner, the group, an attribute or a flag cannot be kept; the
// mode is best effort (a file system that keeps none, FAT, still takes the
// file), and a failure leaves 0600.
bool CopyWhatGuardsTheOld(OutputFile& temporary, const OutputFile& old, const FileFacts& facts) {
  FileFacts made;
  if (!temporary.Stat(made)) return false;
  if ((made.owner != facts.owner || made.group != facts.group) && !temporary.SetOwner(facts.owner, facts.group)) {
    return false;
  }
  if (!temporary.CopyAttributesFrom(old)) return false;
  temporary.SetMode(facts.mode);
  return temporary.CopyFlagsFrom(old);
}

// Writes, syncs and closes the temporary file, and renames it over the name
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
bool RenameRefusedWhereAWriteWorks(const std::error_code& error) {
  return error == std::errc::operation_not_permitted || error == std::errc::device_or_resource_busy ||
         error == std::errc::cross_device_link;
}

}  // namespace

bool OutputTarget::Open(std::unique_ptr<OutputDirectory> opened, const std::filesystem::path& file) {
  directory = std::move(opened);
  name = file;
  std::error_code error;
  return directory != nullptr && !name.empty() && directory->Resolve(name, resolved, error);
}

bool OutputTarget::GetIdentity(FileIdentity& identity) const {
  if (!resolved.identity) return false;
  identity = *resolved.identity;
  return true;
}

ReplaceResult OutputTarget::Replace(std::span<const std::uint8_t> bytes) {
  if (directory == nullptr) return ReplaceResult::kCannotCreate;
  // A regular file, old or new, must take every byte under the limit; a
  // device or a FIFO is not held to it.
  const bool regular = !resolved.exists || resolved.regular;
  if (regular && !platform::FitsFileSizeLimit(static_cast<std::int64_t>(bytes.size()))) {
    return ReplaceResult::kCannotWrite;
  }
  switch (directory->KindOf(name)) {
    case EntryKind::kMissing: return CreateOutput(bytes);
    case EntryKind::kRegular: {
      // Whether this user may write the file is the system's to say, not the
      // mode bits': opened without truncation, it is not changed.
      std::error_code error;
      const std::unique_ptr<OutputFile> old = directory->OpenExisting(name, false, error);
      if (old == nullptr) return ReplaceResult::kCannotCreate;
      return ReplaceRegular(*old, bytes);
    }
    case EntryKind::kDirectory:
    case EntryKind::kUnknown:
      // A directory stands there, or the file system failed.
      return ReplaceResult::kCannotCreate;
    case EntryKind::kTerminal: return ReplaceResult::kTerminal;
    case EntryKind::kOther: break;
  }
  return WriteThrough(bytes);
}

// Creates a new file beside the name under a name that did not exist
// before. Two runs in one directory never share one: the create is
// exclusive, and a name taken is tried again with the next seed. The name
// is armed for the signal handlers before the file exists, with the
// signals held, so that no moment passes in which a signal could leave it
// behind, and a name that turned out to be another's is never removed.
std::unique_ptr<OutputFile> OutputTarget::CreateTemporary(std::uint32_t mode, std::filesystem::path& temporary,
                                                          std::error_code& error) {
  const std::uint64_t seed = TemporarySeed();
  const std::size_t nameMax = directory->NameMax();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temporary = TemporaryName(name, seed + static_cast<std::uint64_t>(attempt), nameMax);
    const platform::SignalsHeld held;
    // Best effort: where no handler can be armed, a signal leaves only a
    // stray temporary file, never a damaged "PROG".
    platform::RemoveOnSignal(directory->Descriptor(), temporary);
    if (std::unique_ptr<OutputFile> file = directory->CreateNew(temporary, mode, error)) return file;
    platform::ForgetOnSignal();
    if (error != std::errc::file_exists) return nullptr;
  }
  return nullptr;
}

// Gives the unnamed temporary file a name beside the name, as
// CreateTemporary chooses one. Called with the ending signals held: no
// handler is armed for the name, for none can run while it exists.
bool OutputTarget::NameUnnamed(OutputFile& file, std::filesystem::path& temporary) {
  const std::uint64_t seed = TemporarySeed();
  const std::size_t nameMax = directory->NameMax();
  std::error_code error;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temporary = TemporaryName(name, seed + static_cast<std::uint64_t>(attempt), nameMax);
    if (directory->Name(file, temporary, error)) return true;
    if (error != std::errc::file_exists) return false;
  }
  return false;
}

void OutputTarget::RemoveTemporary(const std::filesystem::path& temporary) {
  const platform::SignalsHeld held;
  if (!directory->Remove(temporary)) leftBehind = directory->PathOf(temporary);
  platform::ForgetOnSignal();
}

// Writes `file`, open on an existing file at offset 0, in place, unless it
// is the input. A regular file is never cut before the new bytes are sure
// to fit: the space is secured first, so that a full disk fails while the
// old bytes are whole; and the ending signals are held from the first byte
// to the cut, so that a signal leaves the old bytes or the new ones, never
// the new over the start of the old. A device or a FIFO is not held: its
// write may wait on a reader for as long as the user cares to.
ReplaceResult OutputTarget::WriteInPlace(OutputFile& file, std::span<const std::uint8_t> bytes) {
  FileFacts facts;
  if (!file.Stat(facts)) return ReplaceResult::kCannotWrite;
  if (IsProtected(facts.identity)) return ReplaceResult::kIsInput;
  const auto size = static_cast<std::int64_t>(bytes.size());
  bool written = false;
  if (!facts.regular) {
    written = file.WriteAll(bytes);
  } else if (file.ReserveSpace(size) != Reserve::kFailed) {
    {
      const platform::SignalsHeld held;
      written = file.WriteAll(bytes) && file.Truncate(size);
    }
    written = written && file.Sync();
  }
  const bool closed = file.Close();
  return written && closed ? ReplaceResult::kReplaced : ReplaceResult::kCannotWrite;
}

// A symbolic link, a device, a FIFO: the plain write, through the link, but
// never the block to a terminal.
ReplaceResult OutputTarget::WriteThrough(std::span<const std::uint8_t> bytes) {
  std::error_code error;
  const std::unique_ptr<OutputFile> file = directory->OpenExisting(name, true, error);
  if (file == nullptr) return ReplaceResult::kCannotCreate;
  FileFacts facts;
  if (!file->Stat(facts)) return ReplaceResult::kCannotWrite;
  if (!facts.regular && file->IsTerminal()) return ReplaceResult::kTerminal;
  return WriteInPlace(*file, bytes);
}

// Renames the temporary file, whole on the disk and closed, to the name:
// over the old file that `old` is open on (Windows' ReplaceFileW gives it
// the old one's ACL and attributes), or to a name that had none. Where the
// rename over an old file is refused but a plain write is not, writes the
// name in place instead. The temporary file is renamed or removed (or left
// behind: LeftBehind). Called with the ending signals held, so that the
// handlers never remove a name once it is no longer this run's.
ReplaceResult OutputTarget::PutInPlace(const std::filesystem::path& temporary, OutputFile* old,
                                       std::span<const std::uint8_t> bytes) {
  // Windows will not rename over a file that is open. Nothing was written
  // through this descriptor, so its close has nothing to report.
  if (old != nullptr) old->Close();
  std::error_code error;
  // What the rename would take the name from, as it stands now: a link to
  // the input put there since Open looked loses the input none of its
  // bytes, but one of its names, which is no less the input's.
  if (protectedFile) {
    ResolvedName now;
    const bool looked = directory->Resolve(name, now, error);
    if (!looked || IsProtected(now.identity)) {
      RemoveTemporary(temporary);
      return looked ? ReplaceResult::kIsInput : ReplaceResult::kCannotWrite;
    }
  }
  const bool renamed =
      old != nullptr ? directory->Replace(temporary, name, error) : directory->Rename(temporary, name, error);
  if (renamed) {
    platform::ForgetOnSignal();
    return ReplaceResult::kReplaced;
  }
  RemoveTemporary(temporary);
  if (old == nullptr || !RenameRefusedWhereAWriteWorks(error)) return ReplaceResult::kCannotWrite;
  const std::unique_ptr<OutputFile> again = directory->OpenExisting(name, false, error);
  return again != nullptr ? WriteInPlace(*again, bytes) : ReplaceResult::kCannotWrite;
}

// The temporary file without a name: made, given what guards `old` (where
// there is an old file), written and synced, then named and renamed with
// the ending signals held from before it has a name to after, so that only
// SIGKILL or a power cut in that moment can leave it behind. None where no
// such file can be made or named here (a system or a file system without
// them, no /proc to name one by): nothing has changed, and the named file
// is to be made instead.
std::optional<ReplaceResult> OutputTarget::ThroughUnnamed(OutputFile* old, const FileFacts& facts,
                                                          std::span<const std::uint8_t> bytes) {
  std::error_code error;
  const std::unique_ptr<OutputFile> file = directory->CreateUnnamed(old != nullptr ? 0600 : 0666, error);
  if (file == nullptr) return std::nullopt;
  if (old != nullptr && !CopyWhatGuardsTheOld(*file, *old, facts)) return WriteInPlace(*old, bytes);
  // A failed write leaves nothing to remove: the file goes with its
  // descriptor.
  if (!file->WriteAll(bytes) || !file->Sync()) return ReplaceResult::kCannotWrite;
  const platform::SignalsHeld held;
  std::filesystem::path temporary;
  if (!NameUnnamed(*file, temporary)) return std::nullopt;
  if (!file->Close()) {
    RemoveTemporary(temporary);
    return ReplaceResult::kCannotWrite;
  }
  return PutInPlace(temporary, old, bytes);
}

// The temporary file under its own name, beside the name: created
// exclusively (the signal handlers armed for it first), given what guards
// `old`, written, synced, closed and renamed.
ReplaceResult OutputTarget::ThroughNamed(OutputFile* old, const FileFacts& facts, std::span<const std::uint8_t> bytes) {
  std::filesystem::path temporary;
  std::error_code error;
  // 0666 for a new file: the system narrows it as for any new file, so that
  // the temporary file is never open to more than the finished one.
  const std::unique_ptr<OutputFile> file = CreateTemporary(old != nullptr ? 0600 : 0666, temporary, error);
  if (file == nullptr) {
    // Only a directory that refuses new files is a reason to write in place;
    // a full disk or a read-only one fails as a plain write would, before
    // the old file is touched.
    const bool refused = error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
    return old != nullptr && refused ? WriteInPlace(*old, bytes) : ReplaceResult::kCannotCreate;
  }
  if (old != nullptr && !CopyWhatGuardsTheOld(*file, *old, facts)) {
    file->Close();
    RemoveTemporary(temporary);
    return WriteInPlace(*old, bytes);
  }
  if (!WriteTemporary(*file, bytes)) {
    RemoveTemporary(temporary);
    return ReplaceResult::kCannotWrite;
  }
  const platform::SignalsHeld held;
  return PutInPlace(temporary, old, bytes);
}

// Any failure of the file without a name (a file system that has none, or
// one that refuses it for a reason of its own) leaves the named way to try:
// where the directory refuses new files, or the disk is full, that fails
// as well, and decides.
ReplaceResult OutputTarget::ThroughTemporary(OutputFile* old, const FileFacts& facts,
                                             std::span<const std::uint8_t> bytes) {
  const std::optional<ReplaceResult> unnamed = ThroughUnnamed(old, facts, bytes);
  return unnamed ? *unnamed : ThroughNamed(old, facts, bytes);
}

// Replaces the regular file that `old` is open on.
ReplaceResult OutputTarget::ReplaceRegular(OutputFile& old, std::span<const std::uint8_t> bytes) {
  FileFacts facts;
  if (!old.Stat(facts)) return ReplaceResult::kCannotWrite;
  if (IsProtected(facts.identity)) return ReplaceResult::kIsInput;
  // Every name of a file with several links is to see the new bytes; a
  // directory that keeps its entries would keep the temporary file too.
  if (facts.links > 1 || directory->KeepsItsEntries()) return WriteInPlace(old, bytes);
  return ThroughTemporary(&old, facts, bytes);
}

ReplaceResult OutputTarget::CreateOutput(std::span<const std::uint8_t> bytes) {
  if (directory->KeepsItsEntries()) return CreateInPlace(bytes);
  return ThroughTemporary(nullptr, FileFacts{}, bytes);
}

// A new file where no temporary one could be removed again: made under its
// own name, as a plain write makes it.
ReplaceResult OutputTarget::CreateInPlace(std::span<const std::uint8_t> bytes) {
  std::error_code error;
  const std::unique_ptr<OutputFile> file = directory->CreateNew(name, 0666, error);
  if (file == nullptr) return ReplaceResult::kCannotCreate;
  const ReplaceResult result = WriteInPlace(*file, bytes);
  if (result != ReplaceResult::kReplaced && !directory->Remove(name)) leftBehind = directory->PathOf(name);
  return result;
}

bool OutputTarget::Open(const fs::path& path) {
  if (path.filename().empty()) return false;
  std::error_code error;
  // A bare "PROG" passes an empty parent path; a null directory makes the two-argument Open return
  // false, so error is not read here.
  return Open(platform::OpenOutputDirectory(path.parent_path(), error), path.filename());
}

ReplaceResult ReplaceFile(const fs::path& name, std::span<const std::uint8_t> bytes) {
  OutputTarget target;
  return target.Open(name) ? target.Replace(bytes) : ReplaceResult::kCannotCreate;
}

}  // namespace file_replacement
