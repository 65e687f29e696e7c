/*
 * Instantiates the replacement policy over the system's directory calls, and splits a path into a
 * parent directory to open and a file name looked up within it.
 */
#include "file_replacement/replace_file.h"

#include "file_replacement/platform_output.h"
#include "file_replacement/replace_file_policy.h"

namespace file_replacement {

namespace fs = std::filesystem;

template class BasicOutputTarget<platform::SystemDirectory>;

bool OutputTarget::Open(const fs::path& path) {
  if (path.filename().empty()) return false;
  std::error_code error;
  // A bare "PROG" passes an empty parent path; a null directory makes the two-argument Open return
  // false, so error is not read here.
  return Open(platform::OpenOutputDirectory(path.parent_path(), error), path.filename());
}

ReplaceResult ReplaceFile(const fs::path& name, std::span<const std::uint8_t> bytes) {
  OutputTarget target;
  return target.Open(name) ? target.Replace(bytes) : ReplaceResult::kCannotCreate;
}

}  // namespace file_replacement
