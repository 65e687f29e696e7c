// Files for the tests: written whole, read back, or written sparse.

#ifndef TESTS_TEST_FILES_H_
#define TESTS_TEST_FILES_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace d88test {

using Bytes = std::vector<std::uint8_t>;

// Writes `bytes` as the whole of `path`; throws where it cannot.
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);
// Writes each piece at its offset and leaves the gaps as holes. False (and
// no file) when the file system cannot, or stores the holes in full.
bool WriteSparseFile(const std::filesystem::path& path, const std::vector<std::pair<std::uint64_t, Bytes>>& pieces);
// The bytes of `path`; none when it cannot be opened.
std::optional<Bytes> ReadFile(const std::filesystem::path& path);
// Every extended attribute of `path` (its ACL among them) with its value,
// sorted by name, then its inode flags, as one text; empty where the
// system keeps neither (elsewhere than Linux).
std::string AttributesOf(const std::filesystem::path& path);

}  // namespace d88test

#endif  // TESTS_TEST_FILES_H_
