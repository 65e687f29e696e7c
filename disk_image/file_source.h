// The file source of image_source.h, as the library and its tests open it:
// by the name in the system's own form, and with a choice of how its stream
// is read, for comparing the window with a plain buffered reader. Not
// installed.

#ifndef DISK_IMAGE_FILE_SOURCE_H_
#define DISK_IMAGE_FILE_SOURCE_H_

#include <system_error>

#include "disk_image/image_source.h"
#include "disk_image/platform_file.h"

namespace d88 {

// How a file source reads its stream.
enum class StreamBuffer {
  // Unbuffered: each Read is one positional read of the file (pread; a
  // seek and a read on Windows), wherever the last one ended. For the
  // window, which is the buffer.
  kNone,
  // The C library's own buffer, as a plain reader built on fseek and fread
  // has it: a seek for every Read that does not go on where the last ended.
  kLibrary,
};

// OpenFileSource of image_source.h, by `path` in either form, its stream
// read as `buffer` says.
std::unique_ptr<ImageSource> OpenFileSource(const platform::FileName& path, std::error_code& error,
                                            StreamBuffer buffer);

}  // namespace d88

#endif  // DISK_IMAGE_FILE_SOURCE_H_
