// A buffer for what a read writes, pre-filled with a sentinel byte and
// longer than the read may write, so that "untouched" is checked, not
// assumed: afterwards Holds tells whether the bytes the read should have
// written are the expected ones and every byte after them, the slack past
// the end included, still holds the sentinel.

#ifndef TESTS_SENTINEL_BUFFER_H_
#define TESTS_SENTINEL_BUFFER_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace d88test {

inline constexpr std::uint8_t kSentinel = 0xA5;
// Bytes past the end that no read may write.
inline constexpr std::size_t kSlack = 64;

class SentinelBuffer {
 public:
  // Room for `size` bytes, and the slack after them.
  explicit SentinelBuffer(std::size_t size = 0) { Reset(size); }

  // Makes the buffer `size` bytes again, every one the sentinel. The memory
  // is kept, so that a buffer used for many reads is filled, not made, for
  // each: a vector made and filled for every read costs seconds in a debug
  // build of libc++.
  void Reset(std::size_t size) {
    if (bytes.size() < size + kSlack) bytes.resize(size + kSlack);
    std::memset(bytes.data(), kSentinel, size + kSlack);
    used = size;
  }
  std::uint8_t* data() { return bytes.data(); }
  std::size_t size() const { return used; }

  // The first `length` bytes equal those of `expected`, and every byte
  // after them up to the end of the slack is the sentinel.
  ::testing::AssertionResult Holds(const std::uint8_t* expected, std::size_t length) const {
    if (length > used) return ::testing::AssertionFailure() << length << " bytes expected in a buffer of " << used;
    // memcmp first, since this runs for millions of bytes: a run of bytes
    // is all the sentinel when its first is and it equals itself moved on
    // by one.
    const std::uint8_t* rest = bytes.data() + length;
    const std::size_t restLength = used + kSlack - length;
    if ((length == 0 || std::memcmp(bytes.data(), expected, length) == 0) && rest[0] == kSentinel &&
        std::memcmp(rest, rest + 1, restLength - 1) == 0) {
      return ::testing::AssertionSuccess();
    }
    for (std::size_t i = 0; i < used + kSlack; ++i) {
      const std::uint8_t want = i < length ? expected[i] : kSentinel;
      if (bytes[i] != want) {
        return ::testing::AssertionFailure() << "byte " << i << " is " << int{bytes[i]} << ", expected " << int{want}
                                             << (i < length ? "" : " (past the bytes expected)");
      }
    }
    return ::testing::AssertionSuccess();
  }
  // The first `length` bytes of `expected`, as above.
  ::testing::AssertionResult Holds(const std::vector<std::uint8_t>& expected, std::size_t length) const {
    if (length > expected.size()) {
      return ::testing::AssertionFailure() << length << " bytes expected of " << expected.size() << " given";
    }
    return Holds(expected.data(), length);
  }
  ::testing::AssertionResult Untouched() const { return Holds(nullptr, 0); }

 private:
  std::vector<std::uint8_t> bytes;
  std::size_t used = 0;
};

}  // namespace d88test

#endif  // TESTS_SENTINEL_BUFFER_H_
