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
  EXPECT_STREQ(DecodeDiskHeader(HeaderWithName("0123456789ABCDEFGH", 18)).name.data(), "0123456789ABCDEF");
  EXPECT_STREQ(DecodeDiskHeader(HeaderWithName("", 0)).name.data(), "");
}

TEST(D88FormatDiskHeader, DecodesFieldsAndWrapsLargeValuesToNegative) {
  // Offsets as the layout gives them, written out here rather than taken
  // from the constants under test.
  DiskHeaderBytes bytes{};
  bytes[26] = 0x10;  // write protect
  bytes[27] = 0xFF;  // media type
  bytes[31] = 0x80;  // size: 2^31
  bytes[32] = 0xB0;  // track 0: 0x2B0
  bytes[33] = 0x02;
  bytes[36 + 4 * 4] = 0x11;  // track 5: 0x44332211
  bytes[37 + 4 * 4] = 0x22;
  bytes[38 + 4 * 4] = 0x33;
  bytes[39 + 4 * 4] = 0x44;
  bytes[684] = 0xFF;  // track 163: 0xFFFFFFFF
  bytes[685] = 0xFF;
  bytes[686] = 0xFF;
  bytes[687] = 0xFF;
  const DiskHeader header = DecodeDiskHeader(bytes);
  EXPECT_EQ(header.writeProtect, 0x10);
  EXPECT_EQ(header.mediaType, 255);
  EXPECT_EQ(header.diskSize, INT32_MIN);
  EXPECT_EQ(header.trackOffsets[0], 0x2B0);
  EXPECT_EQ(header.trackOffsets[1], 0);
  EXPECT_EQ(header.trackOffsets[5], 0x44332211);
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

TEST(D88FormatSectorHeader, DecodesEachFlagFromItsOwnByte) {
  // Density at 6, deleted mark at 7, status at 8, each a distinct value so
  // that a flag read from a neighbour's byte fails; bytes 9 to 13 are not
  // interpreted.
  const SectorHeaderBytes bytes{0, 0, 1, 1, 16, 0, 0x40, 0x10, 0xB0, 0x77, 0x66, 0x55, 0x44, 0x33, 0, 1};
  const SectorHeader header = DecodeSectorHeader(bytes);
  EXPECT_EQ(header.density, 0x40);
  EXPECT_EQ(header.deletedMark, 0x10);
  EXPECT_EQ(header.status, 0xB0);
  EXPECT_EQ(header.sectorCount, 16);
  EXPECT_EQ(header.dataSize, 256);
  const SectorHeader plain = DecodeSectorHeader(SectorHeaderBytes{0, 0, 1, 1, 16, 0, 0, 0, 0, 9, 9, 9, 9, 9, 0, 1});
  EXPECT_EQ(plain.density, kDoubleDensity);
  EXPECT_EQ(plain.deletedMark, kNormalMark);
  EXPECT_EQ(plain.status, kStatusNormal);
}

// 128 << n, held at 2^31 from n = 24 on, for every value a header holds.
TEST(D88FormatNominalSectorSize, DoublesPerCodeAndStopsAtTwoToThe31) {
  const struct {
    std::uint8_t n;
    std::int64_t size;
  } cases[] = {{0, 128},
               {1, 256},
               {2, 512},
               {3, 1024},
               {23, std::int64_t{1} << 30},
               {24, std::int64_t{1} << 31},
               {25, std::int64_t{1} << 31},
               {255, std::int64_t{1} << 31}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.n});
    EXPECT_EQ(NominalSectorSize(c.n), c.size);
  }
}

}  // namespace
}  // namespace d88
