#include "tests/damaged_images.h"

#include <algorithm>
#include <cstddef>
#include <functional>

namespace d88test {
namespace {

using image_builder::Bytes;
using image_builder::ExpectedProg;
using image_builder::ImageBuilder;
using image_builder::Sector;
using image_builder::StandardImage;
using image_builder::StandardTrack;

// `bytes` with everything from byte `from` on set to zero.
Bytes ZeroFrom(Bytes bytes, std::size_t from) {
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), 0);
  return bytes;
}

// `bytes` with slot 0, the lead sector's, set to zero.
Bytes WithoutLead(Bytes bytes) {
  std::fill(bytes.begin(), bytes.begin() + 256, 0);
  return bytes;
}

DamagedImage Damaged(const char* name, const std::function<void(ImageBuilder&)>& damage, std::optional<Bytes> prog,
                     std::string blockLine) {
  ImageBuilder image = StandardImage(4);
  damage(image);
  return DamagedImage{name, std::move(image), std::move(prog), std::move(blockLine)};
}

std::vector<DamagedImage> MakeDamagedImages() {
  const Bytes good = ExpectedProg();
  using B = ImageBuilder;
  return {
      Damaged(
          "complete", [](B&) {}, good, "block complete lead 256 run 63/63 data 0-63 zero -"),
      // Where the run stops, and why.
      Damaged(
          "no lead sector", [](B& b) { b.PatchR(2, 0, 0xF8); }, WithoutLead(good),
          "block lead missing run 63/63 data 1-63 zero 0"),
      Damaged(
          "the lead sector alone", [](B& b) { b.PatchR(2, 1, 0x55); }, ZeroFrom(good, 256),
          "block lead 256 run 0/63 stop 01:00:02:01 track 2 missing data 0 zero 1-63"),
      Damaged(
          "sector 1, 0, 5, 1 missing", [](B& b) { b.PatchR(2, 4, 0x55); }, ZeroFrom(good, 4 * 256),
          "block lead 256 run 3/63 stop 01:00:05:01 track 2 missing data 0-3 zero 4-63"),
      Damaged(
          "no lead sector, sector 1, 0, 5, 1 missing", [](B& b) { b.PatchR(2, 0, 0xF8).PatchR(2, 4, 0x55); },
          WithoutLead(ZeroFrom(good, 4 * 256)),
          "block lead missing run 3/63 stop 01:00:05:01 track 2 missing data 1-3 zero 0,4-63"),
      Damaged(
          "a run sector of 128 bytes", [](B& b) { b.PatchDataSize(2, 4, 128); }, ZeroFrom(good, 4 * 256 + 128),
          "block lead 256 run 3/63 stop 01:00:05:01 track 2 short 128 data 0-4 zero 5-63"),
      Damaged(
          "a sector of 128 bytes at the end of track 3", [](B& b) { b.PatchDataSize(3, 15, 128); },
          ZeroFrom(good, 31 * 256 + 128),
          "block lead 256 run 30/63 stop 01:01:10:01 track 3 short 128 data 0-31 zero 32-63"),
      Damaged(
          "an empty sector", [](B& b) { b.PatchDataSize(3, 15, 0); }, ZeroFrom(good, 31 * 256),
          "block lead 256 run 30/63 stop 01:01:10:01 track 3 short 0 data 0-30 zero 31-63"),
      Damaged(
          "a short last sector", [](B& b) { b.PatchDataSize(5, 15, 100); }, ZeroFrom(good, 63 * 256 + 100),
          "block lead 256 run 62/63 stop 02:01:10:01 track 5 short 100 data 0-63 zero -"),
      // Longer than 256 bytes: the run takes the first 256 and goes on.
      // Track 2 stored again at the disk's end, with R 5 of 300 bytes.
      Damaged(
          "a run sector of 300 bytes",
          [](B& b) {
            std::vector<Sector> track = StandardTrack(2);
            track[4].dataSize = 300;
            b.AddTrack(2, track);
          },
          good, "block complete lead 256 run 63/63 data 0-63 zero -"),
      // Found, though it holds no byte: the block is the disk's, all zero.
      Damaged(
          "no lead sector, R 2 empty", [](B& b) { b.PatchR(2, 0, 0xF8).PatchDataSize(2, 1, 0); }, Bytes(16384, 0),
          "block lead missing run 0/63 stop 01:00:02:01 track 2 short 0 data - zero 0-63"),
      // An empty lead sector is there all the same: a block of zeros to cut.
      Damaged(
          "an empty lead sector alone",
          [](B& b) {
            b.AddTrack(2, {Sector{{1, 0, 0xF7, 1}, 0}});
          },
          Bytes(16384, 0), "block lead 0 run 0/63 stop 01:00:02:01 track 2 missing data - zero 0-63"),
      Damaged(
          "track 3 absent", [](B& b) { b.PatchTrackOffset(3, 0); }, ZeroFrom(good, 16 * 256),
          "block lead 256 run 15/63 stop 01:01:01:01 track 3 absent data 0-15 zero 16-63"),
      Damaged(
          "track 4 absent", [](B& b) { b.PatchTrackOffset(4, 0); }, ZeroFrom(good, 32 * 256),
          "block lead 256 run 31/63 stop 02:00:01:01 track 4 absent data 0-31 zero 32-63"),
      Damaged(
          "the file ends inside a sector of track 3", [](B& b) { b.Truncate(b.DataAt(3, 2) + 10); },
          ZeroFrom(good, 18 * 256 + 10),
          "block lead 256 run 17/63 stop 01:01:03:01 track 3 cut 10 data 0-18 zero 19-63"),
      // R 1 to 5 whole, and the 50 bytes of R 6 that the file still holds.
      Damaged(
          "the file ends in track 4", [](B& b) { b.Truncate(b.DataAt(4, 5) + 50); }, ZeroFrom(good, 37 * 256 + 50),
          "block lead 256 run 36/63 stop 02:00:06:01 track 4 cut 50 data 0-37 zero 38-63"),
      Damaged(
          "the file ends inside track 5", [](B& b) { b.Truncate(b.DataAt(5, 15) + 255); },
          ZeroFrom(good, 63 * 256 + 255), "block lead 256 run 62/63 stop 02:01:10:01 track 5 cut 255 data 0-63 zero -"),
      Damaged(
          "the file ends before track 2", [](B& b) { b.Truncate(b.SectorAt(2, 0)); }, std::nullopt,
          "block lead missing run 0/63 stop 01:00:02:01 track 2 missing data - zero 0-63"),
      // The 64th sector of the run lies outside the block.
      Damaged(
          "the 64th sector of the run missing", [](B& b) { b.PatchR(6, 0, 0x55); }, good,
          "block complete lead 256 run 63/63 data 0-63 zero -"),
      Damaged(
          "track 6 absent", [](B& b) { b.PatchTrackOffset(6, 0); }, good,
          "block complete lead 256 run 63/63 data 0-63 zero -"),
      // The bytes are the image's whatever the flags say; the line names
      // the slots whose sector carried a fault, and only those the block
      // holds.
      Damaged(
          "data CRC error in slot 5", [](B& b) { b.PatchStatus(2, 5, 0xB0); }, good,
          "block lead 256 run 63/63 data 0-63 zero - crc 5"),
      Damaged(
          "ID CRC error in the lead sector", [](B& b) { b.PatchStatus(2, 0, 0xA0); }, good,
          "block lead 256 run 63/63 data 0-63 zero - crc 0"),
      Damaged(
          "deleted marks", [](B& b) { b.PatchDeletedMark(3, 0, 0x10).PatchDeletedMark(3, 4, 0x01); }, good,
          "block lead 256 run 63/63 data 0-63 zero - deleted 16,20"),
      Damaged(
          "the status of deleted data in the last slot", [](B& b) { b.PatchStatus(5, 15, 0x10); }, good,
          "block lead 256 run 63/63 data 0-63 zero - deleted 63"),
      Damaged(
          "no address mark, no data mark, another status",
          [](B& b) { b.PatchStatus(4, 0, 0xE0).PatchStatus(4, 1, 0xF0).PatchStatus(4, 3, 0x01); }, good,
          "block lead 256 run 63/63 data 0-63 zero - status 32-33,35"),
      Damaged(
          "another status in the lead", [](B& b) { b.PatchStatus(2, 0, 0xE0); }, good,
          "block lead 256 run 63/63 data 0-63 zero - status 0"),
      Damaged(
          "a CRC error and a deleted mark on one sector",
          [](B& b) { b.PatchStatus(2, 7, 0xB0).PatchDeletedMark(2, 7, 0x10); }, good,
          "block lead 256 run 63/63 data 0-63 zero - crc 7 deleted 7"),
      Damaged(
          "a CRC error and a deleted mark", [](B& b) { b.PatchStatus(3, 2, 0xB0).PatchDeletedMark(5, 0, 0x10); }, good,
          "block lead 256 run 63/63 data 0-63 zero - crc 18 deleted 48"),
      Damaged(
          "CRC errors, deleted marks, other statuses, density and write protection",
          [](B& b) {
            b.PatchStatus(2, 0, 0xB0).PatchStatus(2, 5, 0xA0).PatchDeletedMark(3, 0, 0x10).PatchStatus(4, 2, 0xF0);
            b.PatchDensity(5, 15, 0x40).PatchWriteProtect(0x10);
          },
          good, "block lead 256 run 63/63 data 0-63 zero - crc 0,5 deleted 16 status 34"),
      Damaged(
          "single density is no fault", [](B& b) { b.PatchDensity(2, 3, 0x40); }, good,
          "block complete lead 256 run 63/63 data 0-63 zero -"),
      Damaged(
          "a fault outside the block", [](B& b) { b.PatchStatus(6, 0, 0xB0).PatchStatus(1, 0, 0xB0); }, good,
          "block complete lead 256 run 63/63 data 0-63 zero -"),
      Damaged(
          "a fault after the run stopped", [](B& b) { b.PatchR(2, 4, 0x55).PatchStatus(2, 8, 0xB0); },
          ZeroFrom(good, 4 * 256), "block lead 256 run 3/63 stop 01:00:05:01 track 2 missing data 0-3 zero 4-63"),
      Damaged(
          "a fault on the short sector the run stopped at",
          [](B& b) { b.PatchDataSize(5, 15, 100).PatchStatus(5, 15, 0xB0); }, ZeroFrom(good, 63 * 256 + 100),
          "block lead 256 run 62/63 stop 02:01:10:01 track 5 short 100 data 0-63 zero - crc 63"),
      Damaged(
          "a fault on a missing lead's slot", [](B& b) { b.PatchR(2, 0, 0xF8).PatchStatus(2, 0, 0xB0); },
          WithoutLead(good), "block lead missing run 63/63 data 1-63 zero 0"),
  };
}

}  // namespace

const std::vector<DamagedImage>& DamagedImages() {
  static const std::vector<DamagedImage> images = MakeDamagedImages();
  return images;
}

}  // namespace d88test
