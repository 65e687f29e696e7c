// The reader where memory runs out: the allocations it makes without
// exceptions fail while `failNothrow` is set, as they do when the system
// has no more to give.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "disk_image/d88_image.h"
#include "image_builder/image_builder.h"

namespace {
bool failNothrow = false;
}  // namespace

// Forwarded to the throwing forms, so that what a sanitizer's allocator
// gives is given back to it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (failNothrow) return nullptr;
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (failNothrow) return nullptr;
  try {
    return ::operator new[](size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace {

// The memory of the tracks walked cannot be had when a lookup moves to
// another track (a long track's large table is given back there): each
// lookup walks the track as the plain reader does, and finds what is
// there.
TEST(ScarceMemory, ALookupWithoutMemoryForTheTrackIndexWalksTheTrack) {
  image_builder::ImageBuilder builder;
  builder.AddDisk("LONG");
  std::vector<image_builder::Sector> longTrack;
  for (int r = 1; r <= 100; ++r) longTrack.push_back({{0, 0, static_cast<std::uint8_t>(r), 1}});
  builder.AddTrack(0, longTrack);
  for (int track = 1; track < 4; ++track) builder.AddTrack(track, image_builder::StandardTrack(track));
  const image_builder::Bytes bytes = builder.bytes();
  d88::D88Image image;
  ASSERT_TRUE(image.Open(bytes));
  ASSERT_TRUE(image.Select(0));
  d88::D88Image plain;
  ASSERT_TRUE(plain.Open(bytes));
  ASSERT_TRUE(plain.Select(0));
  std::vector<std::uint8_t> got(256), expected(256);
  ASSERT_EQ(image.ReadSector(0, 0, 0, 100, 1, got.data(), 256), 256);
  for (const std::int32_t r : {1, 16, 9}) {
    failNothrow = true;
    const std::int32_t read = image.ReadSector(3, 1, 1, r, 1, got.data(), 256);
    failNothrow = false;
    EXPECT_EQ(read, plain.ReadSector(3, 1, 1, r, 1, expected.data(), 256)) << "R " << r;
    EXPECT_EQ(read, 256) << "R " << r;
    EXPECT_EQ(got, expected) << "R " << r;
  }
}

}  // namespace
