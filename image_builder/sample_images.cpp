#include "image_builder/sample_images.h"

#include <algorithm>
#include <string>
#include <utility>

namespace image_builder {

namespace {

ImageBuilder InterleavedImage(int cylinders) {
  ImageBuilder builder;
  builder.AddDisk("INTERLEAVED");
  for (int track = 0; track < 2 * cylinders; ++track) {
    const std::vector<Sector> ordered = StandardTrack(track);
    std::vector<Sector> sectors;
    for (const int r : kSkew) sectors.push_back(ordered[static_cast<std::size_t>(r - 1)]);
    builder.AddTrack(track, sectors);
  }
  return builder;
}

ImageBuilder HostileImage(int cylinders) {
  // Empty headers that match nothing and whose count never ends the walk,
  // in front of each track's real sectors: every lookup walks them all.
  constexpr int kJunk = 60000;
  constexpr int kCount = 0xFFFF;
  ImageBuilder builder;
  builder.AddDisk("HOSTILE");
  for (int track = 0; track < 2 * cylinders; ++track) {
    const bool hostile = track >= 2 && track <= 6;
    std::vector<Sector> sectors;
    if (hostile) sectors.assign(kJunk, Sector{{0xEE, 0xEE, 0xEE, 0xEE}, 0, kCount});
    for (Sector sector : StandardTrack(track)) {
      if (hostile) sector.sectorCount = kCount;
      sectors.push_back(sector);
    }
    builder.AddTrack(track, sectors);
  }
  return builder;
}

ImageBuilder CrowdedImage(int cylinders) {
  // More sector IDs on a track than a disk holds: in front of the real
  // sectors of tracks 2 and 3, four copies of one ID and 150 IDs of small
  // sectors, so that a reader's directory of a track fills up.
  ImageBuilder builder;
  builder.AddDisk("CROWDED");
  for (int track = 0; track < 2 * cylinders; ++track) {
    std::vector<Sector> sectors;
    if (track == 2 || track == 3) {
      for (int copy = 0; copy < 4; ++copy) sectors.push_back(Sector{{0xEE, 0xEE, 0xEE, 0xEE}, 16, -1, copy});
      for (int i = 0; i < 150; ++i) {
        const d88::SectorId id = StandardId(track, 100 + i);
        sectors.push_back(Sector{{id.c, id.h, id.r, 0}, 16});
      }
    }
    for (const Sector& sector : StandardTrack(track)) sectors.push_back(sector);
    builder.AddTrack(track, sectors);
  }
  return builder;
}

ImageBuilder TwoDisksImage(int cylinders) {
  ImageBuilder builder = StandardImage(cylinders, "FIRST");
  builder.AddDisk("SECOND", 0x20).AddTrack(0, {Sector{{0, 0, 1, 3}, 1024}, Sector{{0, 0, 2, 3}, 1024}});
  return builder;
}

ImageBuilder TruncatedImage(int cylinders) {
  ImageBuilder builder = StandardImage(cylinders);
  builder.Truncate(builder.SectorAt(4, 7) + 100);
  return builder;
}

ImageBuilder ManyDisksImage(int cylinders) {
  ImageBuilder builder;
  for (int disk = 0; disk < 64; ++disk) {
    builder.AddDisk("DISK " + std::to_string(disk));
    for (int track = 0; track < 2 * cylinders; ++track) builder.AddTrack(track, StandardTrack(track));
  }
  return builder;
}

ImageBuilder WornImage(int cylinders) {
  // A disk dumped from worn media: write protected, sectors flagged with
  // each status, a deleted mark and single density, an ID stored twice, a
  // sector shorter than its size code, a track at another's offset, and
  // bytes after the disk.
  ImageBuilder builder = StandardImage(cylinders, "WORN");
  const std::uint8_t statuses[] = {0x10, 0xA0, 0xB0, 0xE0, 0xF0, 0x42};
  for (int i = 0; i < 6; ++i) builder.PatchStatus(2 + i % 4, i + 1, statuses[i]);
  builder.PatchWriteProtect(0x10).PatchDeletedMark(3, 9, 0x10).PatchDensity(0, 0, 0x40).PatchDensity(4, 2, 0x01);
  builder.PatchR(5, 8, 3).PatchDataSize(6, 15, 128);
  builder.PatchTrackOffset(2 * cylinders, static_cast<std::uint32_t>(builder.SectorAt(1, 0)));
  builder.AddDisk("TAIL").Truncate(builder.DiskStart(1) + 100);
  return builder;
}

// Every sector of every track holds `dataSize` bytes (its ID still says
// 256): a track's headers lie further apart than a read of the file
// usually brings in, so every lookup skips far from header to header.
ImageBuilder BigSectorImage(int cylinders, int dataSize) {
  ImageBuilder builder;
  builder.AddDisk("BIG SECTORS");
  for (int track = 0; track < 2 * cylinders; ++track) {
    std::vector<Sector> sectors = StandardTrack(track);
    for (Sector& sector : sectors) sector.dataSize = dataSize;
    builder.AddTrack(track, sectors);
  }
  return builder;
}

// Tracks 2 to 5 each hold `perTrack` sectors of 256 bytes, every ID of the
// disk different: the track's own C and H, and R and N that no sector of
// the block has, then the track's 16 standard sectors (track 2's lead
// sector among them) at its end. A lookup there that walks from the first
// header passes every other one; a memory of a few IDs a track, all of
// them but its first few.
ImageBuilder DistinctIdsImage(int cylinders, int perTrack, int dataSize = 256) {
  ImageBuilder builder;
  builder.AddDisk("DISTINCT IDS");
  for (int track = 0; track < 2 * cylinders; ++track) {
    std::vector<Sector> sectors;
    if (track >= 2 && track <= 5) {
      for (int i = 0; i + 16 < perTrack; ++i) {
        const d88::SectorId id = StandardId(track, i & 0xFF);
        sectors.push_back(Sector{{id.c, id.h, id.r, static_cast<std::uint8_t>(2 + (i >> 8))}, dataSize});
      }
    }
    const std::vector<Sector> standard = StandardTrack(track);
    sectors.insert(sectors.end(), standard.rbegin(), standard.rend());
    builder.AddTrack(track, sectors);
  }
  return builder;
}

// Standard tracks whose sectors hold `dataSize` bytes each, stored in an
// order of their own on every track (the same for every run), the lead
// sector among them.
ImageBuilder ShuffledImage(int cylinders, int dataSize) {
  ImageBuilder builder;
  builder.AddDisk("SHUFFLED");
  std::uint32_t state = 12345;
  for (int track = 0; track < 2 * cylinders; ++track) {
    std::vector<Sector> sectors = StandardTrack(track);
    for (Sector& sector : sectors) sector.dataSize = dataSize;
    for (std::size_t i = sectors.size() - 1; i > 0; --i) {
      state = state * 1103515245u + 12345u;
      std::swap(sectors[i], sectors[(state >> 16) % (i + 1)]);
    }
    builder.AddTrack(track, sectors);
  }
  return builder;
}

// As HostileImage, 30,000 headers a track on tracks 2 to 6, but each
// header's count is what its track holds.
ImageBuilder HeaderHeavyImage(int cylinders) {
  constexpr int kHeaders = 30000;
  ImageBuilder builder;
  builder.AddDisk("HEADER HEAVY");
  for (int track = 0; track < 2 * cylinders; ++track) {
    std::vector<Sector> sectors;
    if (track >= 2 && track <= 6) sectors.assign(kHeaders - 16, Sector{{0xEE, 0xEE, 0xEE, 0xEE}, 0});
    for (const Sector& sector : StandardTrack(track)) sectors.push_back(sector);
    builder.AddTrack(track, sectors);
  }
  return builder;
}

// 64 disks of sectors of 2,480 bytes, 200 MiB in all with 41 cylinders.
ImageBuilder LargeSetImage(int cylinders) {
  ImageBuilder builder;
  for (int disk = 0; disk < 64; ++disk) {
    builder.AddDisk("LARGE " + std::to_string(disk));
    for (int track = 0; track < 2 * cylinders; ++track) {
      std::vector<Sector> sectors = StandardTrack(track);
      for (Sector& sector : sectors) sector.dataSize = 2480;
      builder.AddTrack(track, sectors);
    }
  }
  return builder;
}

ImageBuilder SizeZeroImage(int) { return ImageBuilder().AddDisk("ZERO").PatchDiskSize(0); }

ImageBuilder StandardSample(int cylinders) { return StandardImage(cylinders); }

struct SampleKind {
  std::string_view name;
  ImageBuilder (*make)(int cylinders);
};

// The one list of sample kinds: SampleImage and kSampleImageKinds both come
// from it.
constexpr SampleKind kSamples[] = {
    {"standard", StandardSample},
    {"interleaved", InterleavedImage},
    {"two-disks", TwoDisksImage},
    {"truncated", TruncatedImage},
    {"size-zero", SizeZeroImage},
    {"hostile", HostileImage},
    {"many-disks", ManyDisksImage},
    {"worn", WornImage},
    {"crowded", CrowdedImage},
    {"sectors-24000", [](int cylinders) { return BigSectorImage(cylinders, 24000); }},
    {"sectors-33000", [](int cylinders) { return BigSectorImage(cylinders, 33000); }},
    {"sectors-65535", [](int cylinders) { return BigSectorImage(cylinders, 65535); }},
    {"distinct-ids", [](int cylinders) { return DistinctIdsImage(cylinders, 1100, 16); }},
    {"distinct-1024", [](int cylinders) { return DistinctIdsImage(cylinders, 1024); }},
    {"distinct-16000", [](int cylinders) { return DistinctIdsImage(cylinders, 16000); }},
    {"shuffled-24000", [](int cylinders) { return ShuffledImage(cylinders, 24000); }},
    {"shuffled-33000", [](int cylinders) { return ShuffledImage(cylinders, 33000); }},
    {"shuffled-65535", [](int cylinders) { return ShuffledImage(cylinders, 65535); }},
    {"header-heavy", HeaderHeavyImage},
    {"large-set", LargeSetImage},
};

}  // namespace

const std::vector<std::string_view> kSampleImageKinds = [] {
  std::vector<std::string_view> names;
  for (const SampleKind& kind : kSamples) names.push_back(kind.name);
  return names;
}();

std::optional<ImageBuilder> SampleImage(std::string_view kind, int cylinders) {
  cylinders = std::clamp(cylinders, 4, d88::kTrackCount / 2);
  for (const SampleKind& sample : kSamples) {
    if (sample.name == kind) return sample.make(cylinders);
  }
  return std::nullopt;
}

}  // namespace image_builder
