// stream_reads FILE OFFSET:COUNT...: reads FILE as the plain reader does
// (a file source on the C library's buffered stream, each read passed to it
// as asked), at each OFFSET for COUNT bytes (1 to 4096), into a buffer
// pre-filled with 0xA5, and prints a line for each read as soon as it is
// done:
//   GOT ERRORS HEX ERROR
// GOT the bytes the read gave, ERRORS the failed reads so far, HEX the
// whole buffer afterwards and ERROR the first error kept ("-" for none). For
// the fault tests, which make the stream's system calls fail under it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "console/hex_text.h"
#include "disk_image/file_source.h"
#include "disk_image/image_window.h"
#include "tests/test_support.h"

namespace {

bool ParseRead(const char* text, long long& offset, int& count) {
  char* end = nullptr;
  offset = std::strtoll(text, &end, 10);
  if (*end != ':') return false;
  count = static_cast<int>(std::strtol(end + 1, &end, 10));
  return *end == '\0' && offset >= 0 && count >= 1 && count <= 4096;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: stream_reads FILE OFFSET:COUNT...\n");
    return 2;
  }
  std::error_code error;
  d88::ImageWindow file;
  file.Open(d88::OpenFileSource(argv[1], error, d88::StreamBuffer::kLibrary), d88::ReadPolicy::kDirect);
  if (!file.IsOpen()) {
    std::fprintf(stderr, "stream_reads: cannot open %s: %s\n", argv[1], error.message().c_str());
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    long long offset = 0;
    int count = 0;
    if (!ParseRead(argv[i], offset, count)) {
      std::fprintf(stderr, "stream_reads: not OFFSET:COUNT: %s\n", argv[i]);
      return 2;
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count), 0xA5);
    const std::int32_t got = file.ReadAt(offset, buffer.data(), count);
    const std::string hex =
        console::HexBytes(std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size()));
    const std::string kept = file.Error() ? file.Error().message() : "-";
    std::printf("%d %u %s %s\n", static_cast<int>(got), static_cast<unsigned>(file.ErrorCount()), hex.c_str(),
                kept.c_str());
    std::fflush(stdout);
  }
  return 0;
}
