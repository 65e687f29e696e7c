#include "disk_image/d88_format.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace d88 {
namespace {

TEST(D88FormatReadLE, AssemblesLittleEndianWithHighBitsSet) {
  constexpr std::array<std::uint8_t, 4> bytes{0x78, 0x56, 0x34, 0x12};
  static_assert(ReadLE32(bytes) == 0x12345678u);
  constexpr std::array<std::uint8_t, 4> high{0xFF, 0xFE, 0xFD, 0xFC};
  EXPECT_EQ(ReadLE32(high), 0xFCFDFEFFu);
  EXPECT_EQ(ReadLE16(std::span<const std::uint8_t, 4>(high).first<2>()), 0xFEFFu);
  EXPECT_EQ(ToInt32(ReadLE32(high)), -0x03020101);
}

DiskHeaderBytes HeaderWithName(const char* name, std::size_t length) {
  DiskHeaderBytes bytes{};
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(name[i]);
  return bytes;
}

TEST(D88FormatDiskHeader, NameStopsAtNulOrSixteenBytes) {
  EXPECT_STREQ(DecodeDiskHeader(HeaderWithName("ABC\0DEF", 7)).name.data(), "ABC");
  // Bytes 16 and 17 are not part of the name even when they are not NUL.
  EXPECT_STREQ(DecodeDiskHeader(HeaderWithName("0123456789ABCDEFGH", 18)).name.data(),
               "0123456789ABCDEF");
  EXPECT_STREQ(DecodeDiskHeader(HeaderWithName("", 0)).name.data(), "");
}

TEST(D88FormatDiskHeader, DecodesFieldsAndWrapsLargeValuesToNegative) {
  DiskHeaderBytes bytes{};
  bytes[kMediaTypeOffset] = 0xFF;
  bytes[kDiskSizeOffset + 3] = 0x80;                   // 2^31
  bytes[kTrackTableOffset] = 0xB0;                     // track 0: 0x2B0
  bytes[kTrackTableOffset + 1] = 0x02;
  bytes[kDiskHeaderSize - 4] = 0xFF;                   // track 163: 0xFFFFFFFF
  bytes[kDiskHeaderSize - 3] = 0xFF;
  bytes[kDiskHeaderSize - 2] = 0xFF;
  bytes[kDiskHeaderSize - 1] = 0xFF;
  const DiskHeader header = DecodeDiskHeader(bytes);
  EXPECT_EQ(header.mediaType, 255);
  EXPECT_EQ(header.diskSize, INT32_MIN);
  EXPECT_EQ(header.trackOffsets[0], 0x2B0);
  EXPECT_EQ(header.trackOffsets[1], 0);
  EXPECT_EQ(header.trackOffsets[163], -1);
}

TEST(D88FormatSectorHeader, DecodesIdCountAndDataSize) {
  const SectorHeaderBytes bytes{1, 2, 0xF7, 3, 0x10, 0x01, 9, 9, 9, 9, 9, 9, 9, 9, 0xFF, 0xFF};
  const SectorHeader header = DecodeSectorHeader(bytes);
  EXPECT_EQ(header.id, (SectorId{1, 2, 0xF7, 3}));
  EXPECT_NE(header.id, (SectorId{1, 2, 0xF7, 2}));
  EXPECT_EQ(header.sectorCount, 0x110);
  EXPECT_EQ(header.dataSize, 0xFFFF);
}

}  // namespace
}  // namespace d88
