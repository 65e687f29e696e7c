// The sample images: whole disks of the kinds real images come in, and
// damaged ones as worn media and careless tools leave them, each by a name,
// for make_d88 to write to files (the fuzz targets' seeds, the benchmark's
// inputs, the README's jobs) and for the tests to build in memory.

#ifndef IMAGE_BUILDER_SAMPLE_IMAGES_H_
#define IMAGE_BUILDER_SAMPLE_IMAGES_H_

#include <optional>
#include <string_view>
#include <vector>

#include "image_builder/image_builder.h"

namespace image_builder {

// The images make_d88 writes, by name: "standard", "interleaved" (sectors
// stored in a skewed order), "two-disks", "truncated" (cut inside track 4),
// "size-zero" (one header whose size field is 0), "hostile" (tracks 2 to 6
// each hold 60,000 empty headers before their real sectors) and
// "many-disks" (64 standard disks back to back), "worn" (flags, a
// repeated ID, a short sector, a shared track offset and 100 bytes after
// the disk, as a damaged dump shows them), "crowded" (tracks 2 and 3 each
// hold 4 copies of one ID and 150 small sectors before their real ones),
// "sectors-24000", "sectors-33000" and "sectors-65535" (standard tracks
// whose every sector holds that many data bytes), "shuffled-24000",
// "shuffled-33000" and "shuffled-65535" (the same, each track's sectors
// stored in an order of their own), "distinct-1024" and "distinct-16000"
// (tracks 2 to 5 each hold that many sectors of 256 bytes, every ID of
// the disk different, the block's sectors last), "distinct-ids" (the same
// with 1,100 sectors of 16 bytes), "header-heavy" (tracks 2 to 6 each
// hold 30,000 headers, their counts what the track holds) and "large-set"
// (64 disks of sectors of 2,480 bytes: 200 MiB). Empty when the
// name is none of them. Every disk but the second of "two-disks" has
// `cylinders` cylinders (at least 4, which hold the whole block).
std::optional<ImageBuilder> SampleImage(std::string_view kind, int cylinders = 41);
extern const std::vector<std::string_view> kSampleImageKinds;

}  // namespace image_builder

#endif  // IMAGE_BUILDER_SAMPLE_IMAGES_H_
