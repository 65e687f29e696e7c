// The benchmark's comparison reader: the same interface as the project's
// ImageFile, built the plain way, over a C stream with the library's own
// buffer. A read where the stream does not stand seeks there first with
// fseeko, so a walk seeks past every sector's data; glibc answers each
// such seek with an lseek of the descriptor.
// bench/run.sh builds D88Image and progcut against this header instead of
// disk_image/image_file.h.

#ifndef DISK_IMAGE_IMAGE_FILE_H_
#define DISK_IMAGE_IMAGE_FILE_H_

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include "disk_image/platform_file.h"

namespace d88 {

class ImageFile {
 public:
  ImageFile() = default;
  ~ImageFile() { Close(); }
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  bool Open(const char* path) {
    Close();
    file = platform::OpenRegularFile(path, error);
    at = 0;
    return file != nullptr;
  }
  void Close() {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
    error.clear();
  }
  bool IsOpen() const { return file != nullptr; }
  std::int32_t ReadAt(std::int64_t position, std::uint8_t* destination, std::int32_t count) {
    if (count <= 0 || position < 0) return 0;
    if (position != at && !Check(fseeko(file, static_cast<off_t>(position), SEEK_SET) == 0)) {
      at = -1;
      return 0;
    }
    const auto got = static_cast<std::int32_t>(std::fread(destination, 1, static_cast<std::size_t>(count), file));
    at = Check(!std::ferror(file)) ? position + got : -1;
    return got;
  }
  const std::uint8_t* ViewAt(std::int64_t position, std::uint8_t* scratch, std::int32_t count) {
    return ReadAt(position, scratch, count) == count ? scratch : nullptr;
  }
  const std::error_code& Error() const { return error; }

 private:
  bool Check(bool ok) {
    if (!ok && !error) error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
    return ok;
  }

  std::FILE* file = nullptr;
  std::int64_t at = 0;  // where the stream stands; -1 when unknown
  std::error_code error;
};

}  // namespace d88

#endif  // DISK_IMAGE_IMAGE_FILE_H_
