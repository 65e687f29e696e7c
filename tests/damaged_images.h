// Damaged copies of the standard disk, each with the "PROG" it still gives
// and the block line d88info shows for it. The block's reader, progcut and
// d88info each run the one table, so that what d88info says of a disk is
// what progcut writes from it.

#ifndef TESTS_DAMAGED_IMAGES_H_
#define TESTS_DAMAGED_IMAGES_H_

#include <optional>
#include <string>
#include <vector>

#include "image_builder/image_builder.h"

namespace d88test {

struct DamagedImage {
  const char* name;
  image_builder::ImageBuilder image;
  // The 16,384 bytes of "PROG"; none where not one byte of the block is on
  // the disk, so that progcut writes nothing and d88info names no command.
  std::optional<image_builder::Bytes> prog;
  // The block line, flags included, without its indent or line end.
  std::string blockLine;
};

// StandardImage(4) with one kind of damage each. Track 2 stores the lead
// sector first, then R 2 to 16, so that R is also the stored position.
const std::vector<DamagedImage>& DamagedImages();

}  // namespace d88test

#endif  // TESTS_DAMAGED_IMAGES_H_
