// Which file the system holds a file's bytes in, as it tells files apart.
// Made from what the system tells of an open file by system_file.h alone,
// so that two identities compared were made the same way.

#ifndef SYSTEM_FILE_FILE_IDENTITY_H_
#define SYSTEM_FILE_FILE_IDENTITY_H_

#include <cstdint>

namespace system_file {

// The device and the inode number on POSIX systems, the volume serial
// number and the file index on Windows. Two files are the same file when
// their identities are equal.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

}  // namespace system_file

#endif  // SYSTEM_FILE_FILE_IDENTITY_H_
