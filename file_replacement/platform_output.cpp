#include "file_replacement/platform_output.h"

#include "system_file/system_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/falloc.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif
#endif

namespace file_replacement::platform {

using system_file::AsErrno;
using system_file::LastError;

SystemDirectory::~SystemDirectory() {
#ifndef _WIN32
  if (descriptor >= 0) close(descriptor);
#endif
}

std::filesystem::path SystemDirectory::PathOf(const std::filesystem::path& name) const { return path / name; }

SystemFile::~SystemFile() {
  if (descriptor >= 0) Close();
}

bool SystemFile::IsTerminal() const { return system_file::IsTerminal(descriptor); }

// Without exceptions: a run out of memory fails the call, as the system
// would, before anything exists that the replacement would have to remove.
std::unique_ptr<OutputFile> SystemDirectory::CreateNew(const std::filesystem::path& name, std::uint32_t mode,
                                                       std::error_code& error) const {
  std::unique_ptr<SystemFile> file(new (std::nothrow) SystemFile);
  if (file == nullptr) error = std::make_error_code(std::errc::not_enough_memory);
  return file != nullptr && file->CreateNew(*this, name, mode, error) ? std::move(file) : nullptr;
}

std::unique_ptr<OutputFile> SystemDirectory::CreateUnnamed(std::uint32_t mode, std::error_code& error) const {
  std::unique_ptr<SystemFile> file(new (std::nothrow) SystemFile);
  if (file == nullptr) error = std::make_error_code(std::errc::not_enough_memory);
  return file != nullptr && file->CreateUnnamed(*this, mode, error) ? std::move(file) : nullptr;
}

std::unique_ptr<OutputFile> SystemDirectory::OpenExisting(const std::filesystem::path& name, bool followLink,
                                                          std::error_code& error) const {
  std::unique_ptr<SystemFile> file(new (std::nothrow) SystemFile);
  if (file == nullptr) error = std::make_error_code(std::errc::not_enough_memory);
  return file != nullptr && file->OpenExisting(*this, name, followLink, error) ? std::move(file) : nullptr;
}

std::unique_ptr<SystemDirectory> OpenOutputDirectory(const std::filesystem::path& path, std::error_code& error) {
  std::unique_ptr<SystemDirectory> directory(new (std::nothrow) SystemDirectory);
  if (directory == nullptr) error = std::make_error_code(std::errc::not_enough_memory);
  return directory != nullptr && directory->Open(path, error) ? std::move(directory) : nullptr;
}

#ifdef _WIN32

namespace {

// A folder of the system's device namespace, \\.\ (as the C++ library
// splits \\.\NUL: \\. and NUL): no file, and no folder, stands there.
bool InDeviceNamespace(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  const auto separator = [](wchar_t unit) { return unit == L'\\' || unit == L'/'; };
  return text.size() >= 3 && separator(text[0]) && separator(text[1]) && text[2] == L'.' &&
         (text.size() == 3 || separator(text[3]));
}

// Whether `name` is one the system keeps for a device in every folder: NUL,
// CON, AUX, PRN, COM1 to COM9 and LPT1 to LPT9, in any case, alone or
// before an extension or a colon, spaces after it dropped, as the system
// reads it (NUL.txt and "nul " are the null device too).
// `text` in capitals, as the system compares the names of its devices.
std::wstring Capitals(std::wstring text) {
  for (wchar_t& unit : text) {
    if (unit >= L'a' && unit <= L'z') unit = static_cast<wchar_t>(unit - L'a' + L'A');
  }
  return text;
}

// The part of `name` the system reads as a device's name: up to an
// extension or a colon, spaces after it dropped (NUL.txt and "nul " are
// the null device too), in capitals.
std::wstring DevicePart(const std::filesystem::path& name) {
  std::wstring base = name.native().substr(0, name.native().find_first_of(L".:"));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  return Capitals(base);
}

// Whether `name` is one the system keeps for a device in every folder: NUL,
// CON, AUX, PRN, COM1 to COM9 and LPT1 to LPT9, in any case, alone or
// before an extension.
bool IsDeviceName(const std::filesystem::path& name) {
  const std::wstring base = DevicePart(name);
  if (base == L"NUL" || base == L"CON" || base == L"AUX" || base == L"PRN") return true;
  return base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0) && base[3] >= L'1' &&
         base[3] <= L'9';
}

// The console's names, which reach it whatever the folder: CON as the
// devices' names go, CONIN$ and CONOUT$ as they are.
bool IsConsoleName(const std::filesystem::path& name) {
  const std::wstring whole = Capitals(name.native());
  return DevicePart(name) == L"CON" || whole == L"CONIN$" || whole == L"CONOUT$";
}

}  // namespace

bool SystemDirectory::IsDevice(const std::filesystem::path& name) const {
  return devices || IsDeviceName(name) || IsConsoleName(name);
}

bool SystemDirectory::Open(const std::filesystem::path& directory, std::error_code& error) {
  path = directory;
  devices = InDeviceNamespace(directory);
  if (devices) return true;
  std::error_code failure;
  if (std::filesystem::is_directory(directory.empty() ? std::filesystem::path(L".") : directory, failure)) return true;
  error = failure ? AsErrno(failure) : std::make_error_code(std::errc::not_a_directory);
  return false;
}

EntryKind SystemDirectory::KindOf(const std::filesystem::path& name) const {
  // A device is written as it is, through its own name: a file beside it
  // could never take that name. The console is known by its name, also to
  // a process that has none to open.
  if (IsConsoleName(name)) return EntryKind::kTerminal;
  if (IsDevice(name)) return EntryKind::kOther;
  std::error_code failure;
  switch (std::filesystem::symlink_status(PathOf(name), failure).type()) {
    case std::filesystem::file_type::not_found: return EntryKind::kMissing;
    case std::filesystem::file_type::regular: return EntryKind::kRegular;
    case std::filesystem::file_type::directory: return EntryKind::kDirectory;
    case std::filesystem::file_type::none: return EntryKind::kUnknown;
    default: return EntryKind::kOther;
  }
}

bool SystemDirectory::Resolve(const std::filesystem::path& name, ResolvedName& resolved, std::error_code& error) const {
  // A device is none of the files the input could be, and the console
  // cannot be opened without asking for access.
  if (IsDevice(name)) {
    resolved = ResolvedName{};
    resolved.exists = true;
    return true;
  }
  // No access asked: a file this user may not read still tells which it is.
  const HANDLE handle = CreateFileW(PathOf(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    resolved = ResolvedName{};
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
    error = system_file::WindowsErrorAsErrno(code);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = GetFileInformationByHandle(handle, &information) != 0;
  resolved.exists = true;
  resolved.regular =
      known && GetFileType(handle) == FILE_TYPE_DISK && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  resolved.identity = system_file::HandleIdentity(handle);
  CloseHandle(handle);
  return true;
}

bool SystemDirectory::KeepsItsEntries() const { return false; }

std::size_t SystemDirectory::NameMax() const { return 255; }

bool SystemDirectory::Rename(const std::filesystem::path& from, const std::filesystem::path& to,
                             std::error_code& error) const {
  // Replaces an existing `to`, where the C runtime's rename refuses.
  std::error_code failure;
  std::filesystem::rename(PathOf(from), PathOf(to), failure);
  if (failure) error = AsErrno(failure);
  return !failure;
}

bool SystemDirectory::Replace(const std::filesystem::path& from, const std::filesystem::path& to,
                              std::error_code& error) const {
  // Whole paths: some implementations (Wine's) find no directory for a bare
  // name, where they make a file of their own beside it.
  std::error_code failure;
  const std::filesystem::path replaced = std::filesystem::absolute(PathOf(to), failure);
  if (failure) {
    error = AsErrno(failure);
    return false;
  }
  const std::filesystem::path replacement = std::filesystem::absolute(PathOf(from), failure);
  if (failure) {
    error = AsErrno(failure);
    return false;
  }
  if (ReplaceFileW(replaced.c_str(), replacement.c_str(), nullptr, 0, nullptr, nullptr) != 0) return true;
  const DWORD code = GetLastError();
  // File systems and shares that have no such call: the plain rename.
  if (code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_PARAMETER) {
    return Rename(from, to, error);
  }
  // Both files keep their names: the old one may be written, not removed.
  error = code == ERROR_UNABLE_TO_REMOVE_REPLACED ? std::make_error_code(std::errc::operation_not_permitted)
                                                  : system_file::WindowsErrorAsErrno(code);
  return false;
}

bool SystemDirectory::Remove(const std::filesystem::path& name) const {
  return _wunlink(PathOf(name).c_str()) == 0 || errno == ENOENT;
}

bool SystemFile::CreateNew(const SystemDirectory& directory, const std::filesystem::path& name, std::uint32_t,
                           std::error_code& error) {
  descriptor = _wopen(directory.PathOf(name).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (descriptor < 0) error = LastError();
  return descriptor >= 0;
}

bool SystemFile::OpenExisting(const SystemDirectory& directory, const std::filesystem::path& name, bool followLink,
                              std::error_code& error) {
  descriptor =
      _wopen(directory.PathOf(name).c_str(), _O_WRONLY | _O_BINARY | (followLink ? _O_CREAT : 0), _S_IREAD | _S_IWRITE);
  if (descriptor < 0) error = LastError();
  return descriptor >= 0;
}

bool SystemFile::Stat(FileFacts& facts) const {
  struct _stat64 status {};
  if (_fstat64(descriptor, &status) != 0) return false;
  facts.regular = (status.st_mode & _S_IFMT) == _S_IFREG;
  facts.mode = 0666;
  facts.owner = 0;
  facts.group = 0;
  facts.links = 1;
  facts.identity = system_file::DescriptorIdentity(descriptor);
  return true;
}

bool SystemFile::SetOwner(std::uint32_t, std::uint32_t) { return true; }
bool SystemFile::SetMode(std::uint32_t) { return true; }
bool SystemFile::CopyAttributesFrom(const OutputFile& old) {
  // ReplaceFileW gives these too where the system merges them; Wine's does
  // not. The archive bit is the new file's own: a write sets it.
  constexpr DWORD kCopied = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  BY_HANDLE_FILE_INFORMATION from{};
  BY_HANDLE_FILE_INFORMATION to{};
  if (GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(old.Descriptor())), &from) == 0 ||
      GetFileInformationByHandle(handle, &to) == 0) {
    return false;
  }
  FILE_BASIC_INFO basic{};  // times of 0: left as they are
  basic.FileAttributes = (to.dwFileAttributes & ~kCopied) | (from.dwFileAttributes & kCopied);
  if (basic.FileAttributes == to.dwFileAttributes) return true;
  // Attributes of 0 would leave them as they are: none is said so.
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool SystemFile::CopyFlagsFrom(const OutputFile&) { return true; }
Reserve SystemFile::ReserveSpace(std::int64_t) { return Reserve::kUnsupported; }

bool SystemFile::WriteAll(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const unsigned chunk = bytes.size() > 0x10000000u ? 0x10000000u : static_cast<unsigned>(bytes.size());
    const int written = _write(descriptor, bytes.data(), chunk);
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

bool SystemFile::Truncate(std::int64_t size) { return _chsize_s(descriptor, size) == 0; }
bool SystemFile::Sync() { return true; }

bool SystemFile::Close() {
  const int closing = descriptor;
  descriptor = -1;
  return _close(closing) == 0;
}

bool FitsFileSizeLimit(std::int64_t) { return true; }

#else

namespace {

// O_PATH reaches a directory that this user may search but not read, as a
// plain write does; where there is none, reading it must do.
#ifdef O_PATH
constexpr int kDirectoryAccess = O_PATH;
#else
constexpr int kDirectoryAccess = O_RDONLY;
#endif

}  // namespace

bool SystemDirectory::Open(const std::filesystem::path& directory, std::error_code& error) {
  path = directory;
  descriptor = open(directory.empty() ? "." : directory.c_str(), kDirectoryAccess | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) error = LastError();
  return descriptor >= 0;
}

EntryKind SystemDirectory::KindOf(const std::filesystem::path& name) const {
  struct stat status {};
  if (fstatat(descriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? EntryKind::kMissing : EntryKind::kUnknown;
  }
  if (S_ISREG(status.st_mode)) return EntryKind::kRegular;
  return S_ISDIR(status.st_mode) ? EntryKind::kDirectory : EntryKind::kOther;
}

bool SystemDirectory::Resolve(const std::filesystem::path& name, ResolvedName& resolved, std::error_code& error) const {
  struct stat status {};
  resolved = ResolvedName{};
  if (fstatat(descriptor, name.c_str(), &status, 0) != 0) {
    if (errno == ENOENT) return true;
    error = LastError();
    return false;
  }
  resolved.exists = true;
  resolved.regular = S_ISREG(status.st_mode);
  resolved.identity = system_file::StatusIdentity(status);
  return true;
}

bool SystemDirectory::KeepsItsEntries() const {
#if defined(__linux__) && defined(STATX_ATTR_APPEND)
  // statx of the descriptor itself: an O_PATH one cannot be asked for the
  // flags by ioctl, and this needs no permission to read the directory.
  struct statx status {};
  if (statx(descriptor, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &status) != 0) return false;
  const std::uint64_t kept = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  return (status.stx_attributes & status.stx_attributes_mask & kept) != 0;
#else
  return false;
#endif
}

std::size_t SystemDirectory::NameMax() const {
  const long longest = fpathconf(descriptor, _PC_NAME_MAX);
  return longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
}

bool SystemDirectory::Rename(const std::filesystem::path& from, const std::filesystem::path& to,
                             std::error_code& error) const {
  if (renameat(descriptor, from.c_str(), descriptor, to.c_str()) == 0) return true;
  error = LastError();
  return false;
}

bool SystemDirectory::Replace(const std::filesystem::path& from, const std::filesystem::path& to,
                              std::error_code& error) const {
  return Rename(from, to, error);
}

bool SystemDirectory::Remove(const std::filesystem::path& name) const {
  return unlinkat(descriptor, name.c_str(), 0) == 0 || errno == ENOENT;
}

bool SystemFile::CreateNew(const SystemDirectory& directory, const std::filesystem::path& name, std::uint32_t mode,
                           std::error_code& error) {
  // Exclusive and never through a link: whatever stands at the name, even a
  // link planted there, is left alone.
  descriptor = openat(directory.Descriptor(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      static_cast<mode_t>(mode & 0777));
  if (descriptor < 0) error = LastError();
  return descriptor >= 0;
}

#ifdef O_TMPFILE

bool SystemFile::CreateUnnamed(const SystemDirectory& directory, std::uint32_t mode, std::error_code& error) {
  // The directory's descriptor reaches no file to open with O_PATH alone;
  // "." from it is the directory itself, which O_TMPFILE makes the file in.
  descriptor = openat(directory.Descriptor(), ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, static_cast<mode_t>(mode & 0777));
  if (descriptor < 0) error = LastError();
  return descriptor >= 0;
}

bool SystemDirectory::Name(OutputFile& unnamed, const std::filesystem::path& name, std::error_code& error) const {
  const int file = unnamed.Descriptor();
  // Through /proc, which any user may: the descriptor itself (AT_EMPTY_PATH)
  // needs CAP_DAC_READ_SEARCH on most kernels, and is the way left where
  // /proc is not mounted (a chroot).
  char procPath[32];
  std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", file);
  if (linkat(AT_FDCWD, procPath, descriptor, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno == ENOENT && linkat(file, "", descriptor, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  error = LastError();
  return false;
}

#endif

bool SystemFile::OpenExisting(const SystemDirectory& directory, const std::filesystem::path& name, bool followLink,
                              std::error_code& error) {
  const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (followLink ? O_CREAT : O_NOFOLLOW);
  descriptor = openat(directory.Descriptor(), name.c_str(), flags, 0666);
  if (descriptor < 0) error = LastError();
  return descriptor >= 0;
}

bool SystemFile::Stat(FileFacts& facts) const {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return false;
  facts.regular = S_ISREG(status.st_mode);
  facts.mode = static_cast<std::uint32_t>(status.st_mode & 07777);
  facts.owner = static_cast<std::uint32_t>(status.st_uid);
  facts.group = static_cast<std::uint32_t>(status.st_gid);
  facts.links = static_cast<std::uint64_t>(status.st_nlink);
  facts.identity = system_file::StatusIdentity(status);
  return true;
}

bool SystemFile::SetOwner(std::uint32_t owner, std::uint32_t group) {
  return fchown(descriptor, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0;
}

bool SystemFile::SetMode(std::uint32_t mode) { return fchmod(descriptor, static_cast<mode_t>(mode & 07777)) == 0; }

#ifdef __linux__

namespace {

// Linux's largest list of names and largest value (XATTR_LIST_MAX,
// XATTR_SIZE_MAX). Kept here rather than allocated: a copy that runs out
// of memory would otherwise end the run with the temporary file in place.
constexpr std::size_t kAttributeBytes = 65536;
char oldNames[kAttributeBytes];
char newNames[kAttributeBytes];
char oldValue[kAttributeBytes];
char newValue[kAttributeBytes];

// A file system that keeps no extended attributes, or no inode flags.
bool KeepsNone(int error) { return error == ENOTSUP || error == ENOTTY || error == ENOSYS || error == EINVAL; }

// The names of the attributes of `descriptor`, each ending in NUL, in
// `names`; their length in bytes, 0 where the file system keeps none, or
// -1 when they cannot be listed.
ssize_t ListAttributes(int descriptor, char* names) {
  const ssize_t length = flistxattr(descriptor, names, kAttributeBytes);
  if (length < 0 && KeepsNone(errno)) return 0;
  // Every name ends in NUL, so that no walk of the list leaves it.
  if (length > 0 && names[length - 1] != '\0') return -1;
  return length;
}

bool Lists(const char* names, ssize_t length, const char* name) {
  for (const char* at = names; at < names + length; at += std::strlen(at) + 1) {
    if (std::strcmp(at, name) == 0) return true;
  }
  return false;
}

// Gives `to` the attribute `name` of `from`, unless it holds that value.
bool CopyAttribute(int from, int to, const char* name) {
  const ssize_t size = fgetxattr(from, name, oldValue, kAttributeBytes);
  if (size < 0) return false;
  const ssize_t held = fgetxattr(to, name, newValue, kAttributeBytes);
  if (held == size && std::memcmp(oldValue, newValue, static_cast<std::size_t>(size)) == 0) return true;
  return fsetxattr(to, name, oldValue, static_cast<std::size_t>(size), 0) == 0;
}

// The flags chattr lets a file's owner set: secure deletion, undeletion,
// compression, synchronous updates, no dump, no atime, no copy on write, no
// compression. The others need a capability (append-only, immutable, data
// journalling) or are the file system's own (extents, inline data).
constexpr int kOwnersFlags =
    FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL | FS_NOCOW_FL | FS_NOCOMP_FL;

// The flags as the kernel reads and writes them, an int, though the
// requests are declared for a long: the int is followed by defined bytes
// up to a long's size, for the tools that check what the declaration says.
struct Flags {
  int value = 0;
  int rest = 0;
};
static_assert(sizeof(Flags) >= sizeof(long), "a long's room for the flags");

// The extent size hints XFS keeps beside the flags: each is its flag and
// its size together.
constexpr std::uint32_t kHintFlags = FS_XFLAG_EXTSIZE | FS_XFLAG_COWEXTSIZE;

// Gives `to` the project ID (chattr -p; XFS's project quotas, ext4's too)
// and the extent size hints of `from`, as `cat > PROG` keeps them. A hint
// can be set only on a file that holds no data yet, as the temporary file
// does here.
bool CopyProject(int from, int to) {
  struct fsxattr old {};
  if (ioctl(from, FS_IOC_FSGETXATTR, &old) != 0) return KeepsNone(errno);
  struct fsxattr made {};
  if (ioctl(to, FS_IOC_FSGETXATTR, &made) != 0) {
    return KeepsNone(errno) && old.fsx_projid == 0 && (old.fsx_xflags & kHintFlags) == 0;
  }
  struct fsxattr wanted = made;
  wanted.fsx_projid = old.fsx_projid;
  wanted.fsx_xflags = (made.fsx_xflags & ~kHintFlags) | (old.fsx_xflags & kHintFlags);
  wanted.fsx_extsize = (old.fsx_xflags & FS_XFLAG_EXTSIZE) != 0 ? old.fsx_extsize : 0;
  wanted.fsx_cowextsize = (old.fsx_xflags & FS_XFLAG_COWEXTSIZE) != 0 ? old.fsx_cowextsize : 0;
  const bool same = wanted.fsx_projid == made.fsx_projid && wanted.fsx_xflags == made.fsx_xflags &&
                    wanted.fsx_extsize == made.fsx_extsize && wanted.fsx_cowextsize == made.fsx_cowextsize;
  return same || ioctl(to, FS_IOC_FSSETXATTR, &wanted) == 0;
}

}  // namespace

bool SystemFile::CopyAttributesFrom(const OutputFile& old) {
  const ssize_t oldLength = ListAttributes(old.Descriptor(), oldNames);
  const ssize_t newLength = ListAttributes(descriptor, newNames);
  if (oldLength < 0 || newLength < 0) return false;
  for (const char* name = oldNames; name < oldNames + oldLength; name += std::strlen(name) + 1) {
    // File capabilities (setcap) are granted to the old bytes: a write
    // drops them, and new bytes never get them.
    if (std::strcmp(name, "security.capability") == 0) continue;
    if (!CopyAttribute(old.Descriptor(), descriptor, name)) return false;
  }
  for (const char* name = newNames; name < newNames + newLength; name += std::strlen(name) + 1) {
    if (!Lists(oldNames, oldLength, name) && fremovexattr(descriptor, name) != 0 && errno != ENODATA) return false;
  }
  return true;
}

bool SystemFile::CopyFlagsFrom(const OutputFile& old) {
  Flags oldFlags;
  if (ioctl(old.Descriptor(), FS_IOC_GETFLAGS, &oldFlags.value) != 0) {
    return KeepsNone(errno) && CopyProject(old.Descriptor(), descriptor);
  }
  Flags flags;
  if (ioctl(descriptor, FS_IOC_GETFLAGS, &flags.value) != 0) {
    return KeepsNone(errno) && (oldFlags.value & kOwnersFlags) == 0 && CopyProject(old.Descriptor(), descriptor);
  }
  Flags wanted;
  wanted.value = (flags.value & ~kOwnersFlags) | (oldFlags.value & kOwnersFlags);
  if (wanted.value != flags.value && ioctl(descriptor, FS_IOC_SETFLAGS, &wanted.value) != 0) return false;
  return CopyProject(old.Descriptor(), descriptor);
}

#else

bool SystemFile::CopyAttributesFrom(const OutputFile&) { return true; }
bool SystemFile::CopyFlagsFrom(const OutputFile&) { return true; }

#endif

Reserve SystemFile::ReserveSpace(std::int64_t size) {
#if defined(__linux__)
  // The blocks only, not the size: should the write fail after this, the
  // file is still exactly the old one, not the old one padded with zeros.
  if (fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return Reserve::kReserved;
  // File systems that keep no such reservation (some network ones).
  if (errno == EOPNOTSUPP || errno == ENOSYS) return Reserve::kUnsupported;
  return Reserve::kFailed;
#else
  // posix_fallocate would grow a shorter file before a byte is written, and
  // its fallback reads the file, which a write-only descriptor cannot: it
  // is asked only where the size stays.
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return Reserve::kFailed;
  if (status.st_size < size) return Reserve::kUnsupported;
#ifdef __APPLE__
  return Reserve::kUnsupported;
#else
  const int result = posix_fallocate(descriptor, 0, static_cast<off_t>(size));
  if (result == 0) return Reserve::kReserved;
  if (result == EOPNOTSUPP || result == EINVAL || result == ENOSYS) return Reserve::kUnsupported;
  return Reserve::kFailed;
#endif
#endif
}

bool SystemFile::WriteAll(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

bool SystemFile::Truncate(std::int64_t size) { return ftruncate(descriptor, static_cast<off_t>(size)) == 0; }

bool SystemFile::Sync() { return fsync(descriptor) == 0; }

bool SystemFile::Close() {
  const int closing = descriptor;
  descriptor = -1;
  // Not retried on EINTR: on Linux the descriptor is gone either way.
  return close(closing) == 0;
}

bool FitsFileSizeLimit(std::int64_t size) {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  return size >= 0 && static_cast<std::uint64_t>(size) <= static_cast<std::uint64_t>(limit.rlim_cur);
}

#endif

#ifndef O_TMPFILE

// Windows, and POSIX systems without files without a name.
bool SystemFile::CreateUnnamed(const SystemDirectory&, std::uint32_t, std::error_code& error) {
  error = std::make_error_code(std::errc::operation_not_supported);
  return false;
}

bool SystemDirectory::Name(OutputFile&, const std::filesystem::path&, std::error_code& error) const {
  error = std::make_error_code(std::errc::operation_not_supported);
  return false;
}

#endif

}  // namespace file_replacement::platform
