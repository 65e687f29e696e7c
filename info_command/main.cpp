// d88info FILE: lists what a D88 file holds, read-only. For every disk image
// one line with its index, media type, size field and name; under it, one
// line for every track that holds sectors, with their IDs in stored order.
//
//   disk 0 media 0x00 2D size 348848 name "SAMPLE"
//     track 0 sectors 16 00:00:01:01 00:00:02:01 ...

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "disk_image/d88_image.h"

namespace {

constexpr const char* kProgramName = "d88info";

// The usual meaning of the media type byte; "-" where it has none.
const char* MediaMeaning(std::int32_t mediaType) {
  switch (mediaType) {
    case 0x00: return "2D";
    case 0x10: return "2DD";
    case 0x20: return "2HD";
    case 0x30: return "1D";
    case 0x40: return "1DD";
    default: return "-";
  }
}

// Text from the file or the command line, made safe for a terminal: control
// bytes become \xNN. In a quoted text the backslash and the quote are escaped
// too, so that it reads back unambiguously; a path keeps its backslashes,
// as Windows paths have them. Other bytes (a Shift_JIS name, say) pass as
// they are.
std::string Escape(std::string_view text, bool quoted) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else if (quoted && (ch == '\\' || ch == '"')) {
      out += '\\';
      out += ch;
    } else {
      out += ch;
    }
  }
  return out;
}

std::string Hex2(std::uint8_t byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return {kHex[byte >> 4], kHex[byte & 0xF]};
}

// Lists a track into `ids`, growing it until the whole listing fits. Every
// entry stands for at least 16 bytes of the file, so `limit` bytes (a
// quarter of the file) always suffice.
std::int32_t ListTrack(d88::D88Image& image, std::int32_t track, std::vector<std::uint8_t>& ids,
                       std::size_t limit) {
  for (;;) {
    const auto size = static_cast<std::int32_t>(ids.size());
    const std::int32_t listed = image.ListSectorIds(track, ids.data(), size);
    if (listed < size || ids.size() >= limit) return listed;
    ids.resize(std::min(ids.size() * 2, limit));
  }
}

void PrintDisk(d88::D88Image& image, std::int32_t index, std::vector<std::uint8_t>& ids,
               std::size_t limit, std::string& out) {
  if (!image.Select(index)) {
    out += "disk " + std::to_string(index) + " unreadable\n";
    return;
  }
  out += "disk " + std::to_string(index) + " media 0x" +
         Hex2(static_cast<std::uint8_t>(image.GetMediaType())) + " " +
         MediaMeaning(image.GetMediaType()) + " size " + std::to_string(image.GetDiskSize()) +
         " name \"" + Escape(image.GetDiskName(), true) + "\"\n";
  for (std::int32_t track = 0; track < d88::kTrackCount; ++track) {
    const std::int32_t listed = ListTrack(image, track, ids, limit);
    if (listed == 0) continue;
    out += "  track " + std::to_string(track) + " sectors " +
           std::to_string(listed / d88::kSectorIdSize);
    for (std::int32_t i = 0; i < listed; i += d88::kSectorIdSize) {
      const auto at = static_cast<std::size_t>(i);
      out += " " + Hex2(ids[at]) + ":" + Hex2(ids[at + 1]) + ":" + Hex2(ids[at + 2]) + ":" +
             Hex2(ids[at + 3]);
    }
    out += '\n';
  }
}

bool Print(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    const char* name = (argc >= 1 && argv[0] != nullptr) ? argv[0] : kProgramName;
    std::fprintf(stderr, "Usage: %s FILE\n", name);
    return 1;
  }
  d88::D88Image image;
  if (!image.Open(argv[1])) {
    std::fprintf(stderr, "%s: cannot open %s: %s\n", kProgramName, Escape(argv[1], false).c_str(),
                 image.GetFileError().message().c_str());
    return 1;
  }

  std::error_code sizeError;
  const std::uintmax_t fileSize = std::filesystem::file_size(argv[1], sizeError);
  constexpr std::size_t kMaxListing = std::size_t{1} << 30;  // below INT32_MAX
  const std::size_t limit =
      sizeError ? kMaxListing : static_cast<std::size_t>(std::min<std::uintmax_t>(fileSize / 4 + 4, kMaxListing));
  std::vector<std::uint8_t> ids(std::min<std::size_t>(4096, limit));

  bool printed = true;
  if (image.GetDiskCount() == 0 && !image.GetFileError()) printed = Print("no complete disk image\n");
  for (std::int32_t index = 0; index < image.GetDiskCount() && printed && !image.GetFileError(); ++index) {
    std::string out;
    PrintDisk(image, index, ids, limit, out);
    // A listing cut short by a read error would read as a damaged disk.
    if (!image.GetFileError()) printed = Print(out);
  }
  if (const std::error_code error = image.GetFileError()) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: cannot read %s: %s\n", kProgramName, Escape(argv[1], false).c_str(),
                 error.message().c_str());
    return 1;
  }
  if (!printed || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "%s: cannot write the listing\n", kProgramName);
    return 1;
  }
  return 0;
}
