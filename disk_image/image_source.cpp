#include "disk_image/image_source.h"

#include "disk_image/file_source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "disk_image/platform_file.h"

namespace d88 {

namespace {

class MemorySource final : public ImageSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> contents) : bytes(contents) {}

  std::int32_t Read(std::int64_t position, std::uint8_t* destination, std::int32_t count, std::error_code&) override {
    if (position < 0 || count <= 0 || static_cast<std::uint64_t>(position) >= bytes.size()) return 0;
    const auto at = static_cast<std::size_t>(position);
    const std::size_t length = std::min(static_cast<std::size_t>(count), bytes.size() - at);
    std::memcpy(destination, bytes.data() + at, length);
    return static_cast<std::int32_t>(length);
  }

 private:
  std::span<const std::uint8_t> bytes;
};

class FileSource final : public ImageSource {
 public:
  FileSource(std::FILE* opened, StreamBuffer buffering, const std::optional<FileIdentity>& identity)
      : file(opened), buffer(buffering), fileIdentity(identity) {}
  ~FileSource() override { std::fclose(file); }

  bool GetIdentity(FileIdentity& identity) const override {
    if (!fileIdentity) return false;
    identity = *fileIdentity;
    return true;
  }

  std::int32_t Read(std::int64_t position, std::uint8_t* destination, std::int32_t count,
                    std::error_code& error) override {
    if (position < 0 || count <= 0) return 0;
    const auto wanted = static_cast<std::size_t>(count);
    if (buffer == StreamBuffer::kNone) {
      return static_cast<std::int32_t>(platform::ReadFileAt(file, position, destination, wanted, error));
    }
    // The plain way: a read that goes on where the last one ended is the
    // stream's; any other seeks first.
    if (position != streamPosition) {
      if (platform::SeekFile(file, position, error) != platform::SeekResult::kDone) {
        streamPosition = -1;
        return 0;
      }
      streamPosition = position;
    }
    std::size_t got = 0;
    // Where a failed read leaves the stream is unknown; the next read
    // seeks. The bytes that did arrive are the file's.
    streamPosition =
        platform::ReadStream(file, destination, wanted, got, error) ? position + static_cast<std::int64_t>(got) : -1;
    return static_cast<std::int32_t>(got);
  }

 private:
  std::FILE* file;
  StreamBuffer buffer;
  std::optional<FileIdentity> fileIdentity;
  std::int64_t streamPosition = 0;  // where a buffered stream stands; -1 when unknown
};

std::unique_ptr<ImageSource> MakeFileSource(std::FILE* file, const std::optional<FileIdentity>& identity,
                                            std::error_code& error, StreamBuffer buffer) {
  if (file == nullptr) return nullptr;
  // For the window the stream is unbuffered: a stream buffer under it would
  // copy every byte twice and turn one read into several. Should the
  // library refuse, the stream still reads correctly, only with more calls.
  if (buffer == StreamBuffer::kNone) std::setvbuf(file, nullptr, _IONBF, 0);
  std::unique_ptr<ImageSource> source(new (std::nothrow) FileSource(file, buffer, identity));
  if (source == nullptr) {
    std::fclose(file);
    error = std::make_error_code(std::errc::not_enough_memory);
  }
  return source;
}

}  // namespace

bool ImageSource::GetIdentity(FileIdentity&) const { return false; }

std::unique_ptr<ImageSource> MakeMemorySource(std::span<const std::uint8_t> bytes) {
  return std::unique_ptr<ImageSource>(new (std::nothrow) MemorySource(bytes));
}

std::unique_ptr<ImageSource> OpenFileSource(const platform::FileName& path, std::error_code& error,
                                            StreamBuffer buffer) {
  if (path.IsNull()) {
    error = std::make_error_code(std::errc::invalid_argument);
    return nullptr;
  }
  std::optional<FileIdentity> identity;
  std::FILE* file = platform::OpenRegularFile(path, error, identity);
  return MakeFileSource(file, identity, error, buffer);
}

std::unique_ptr<ImageSource> OpenFileSource(const char* path, std::error_code& error) {
  return OpenFileSource(path, error, StreamBuffer::kNone);
}

#ifdef _WIN32
std::unique_ptr<ImageSource> OpenFileSource(const wchar_t* path, std::error_code& error) {
  return OpenFileSource(path, error, StreamBuffer::kNone);
}
#endif

}  // namespace d88
