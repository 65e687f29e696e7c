// A source of bytes held in memory that fails the reads a test chooses, as
// a failing disk does: the read-th read of the source, or every read that
// reaches a range of bad bytes. A failed read delivers the bytes before the
// failure (those before the bad range, or `partial` of them) and the chosen
// error, so the window's handling of errors is tried on every platform, with
// no system call made to fail.

#ifndef TESTS_FAILING_SOURCE_H_
#define TESTS_FAILING_SOURCE_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "disk_image/image_source.h"

namespace d88test {

struct Fault {
  // The read that fails, counting from 1; 0 for none.
  int read = 0;
  // The bytes that read delivers before it fails.
  std::int32_t partial = 0;
  // Every read that reaches [badFrom, badTo) fails there.
  std::int64_t badFrom = -1;
  std::int64_t badTo = -1;
  std::error_code error = std::make_error_code(std::errc::io_error);
};

class FailingSource final : public d88::ImageSource {
 public:
  // `readCount` counts the reads, and `log` gets each one's offset and the
  // bytes it gave, where given.
  FailingSource(std::span<const std::uint8_t> contents, const Fault& chosen, int* readCount = nullptr,
                std::vector<std::pair<std::int64_t, std::int32_t>>* log = nullptr)
      : bytes(contents), fault(chosen), reads(readCount != nullptr ? readCount : &ownReads), readLog(log) {}

  std::int32_t Read(std::int64_t position, std::uint8_t* destination, std::int32_t count,
                    std::error_code& error) override {
    ++*reads;
    const auto size = static_cast<std::int64_t>(bytes.size());
    std::int64_t end = std::min(position + count, size);
    bool failed = false;
    if (*reads == fault.read) {
      end = std::min(end, position + fault.partial);
      failed = true;
    }
    if (fault.badFrom >= 0 && position < fault.badTo && end > fault.badFrom) {
      end = std::max(position, fault.badFrom);
      failed = true;
    }
    const std::int64_t length = std::max<std::int64_t>(0, end - position);
    if (length > 0) std::memcpy(destination, bytes.data() + position, static_cast<std::size_t>(length));
    if (failed) error = fault.error;
    if (readLog != nullptr) readLog->emplace_back(position, static_cast<std::int32_t>(length));
    return static_cast<std::int32_t>(length);
  }

 private:
  std::span<const std::uint8_t> bytes;
  Fault fault;
  int ownReads = 0;
  int* reads;
  std::vector<std::pair<std::int64_t, std::int32_t>>* readLog;
};

inline std::unique_ptr<d88::ImageSource> MakeFailingSource(
    std::span<const std::uint8_t> bytes, const Fault& fault, int* readCount = nullptr,
    std::vector<std::pair<std::int64_t, std::int32_t>>* log = nullptr) {
  return std::make_unique<FailingSource>(bytes, fault, readCount, log);
}

}  // namespace d88test

#endif  // TESTS_FAILING_SOURCE_H_
