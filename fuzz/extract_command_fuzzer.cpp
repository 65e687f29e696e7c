// Runs progcut's whole flow on an input taken as a D88 file, in a scratch
// directory, for its first disk image and for its last, and checks what any
// image must give, by an independent walk of the input in memory
// (D88Model): where the disk holds a sector of the block, status 0 and a
// "PROG" that holds, byte for byte, the block the model cuts out of it;
// where it holds none, status 1 and the old "PROG" as it was; and no other
// file left behind.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "disk_image/d88_image.h"
#include "extract_command/extract_command.h"
#include "fuzz/fuzz_support.h"
#include "tests/d88_model.h"
#include "tests/test_files.h"

namespace {

void Setup() {
  static const bool done = [] {
    std::filesystem::current_path(d88fuzz::ScratchDirectory());
    // The success text would otherwise be printed once for every input;
    // standard error stays, for the invariants' messages.
#ifdef _WIN32
    FUZZ_CHECK(std::freopen("NUL", "w", stdout) != nullptr);
#else
    FUZZ_CHECK(std::freopen("/dev/null", "w", stdout) != nullptr);
#endif
    return true;
  }();
  (void)done;
}

}  // namespace

namespace {

// One run of progcut on disk `disk` of the input at `path`, with `model`'s
// answer to check it against.
void CheckDisk(const std::string& path, std::int32_t disk, d88test::D88Model& model) {
  const d88test::Bytes old = {'o', 'l', 'd'};
  d88test::WriteFile("PROG", old);
  const std::string number = std::to_string(disk);
  // Disk 0 by default, the others by the option.
  const char* const plain[] = {"progcut", path.c_str(), nullptr};
  const char* const chosen[] = {"progcut", "--disk", number.c_str(), path.c_str(), nullptr};
  d88::D88Image image;
  const int status = disk == 0 ? extract_command::RunExtractCommand(image, 2, plain)
                               : extract_command::RunExtractCommand(image, 4, chosen);
  const auto prog = d88test::ReadFile("PROG");
  FUZZ_CHECK(prog.has_value());
  if (model.HasBlockSector(disk)) {
    FUZZ_CHECK(status == 0);
    FUZZ_CHECK(*prog == model.ProgBlock(disk));
  } else {
    FUZZ_CHECK(status == 1);
    FUZZ_CHECK(*prog == old);
  }
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const auto name = entry.path().filename();
    FUZZ_CHECK(name == "PROG" || name == "input.d88");
    ++entries;
  }
  FUZZ_CHECK(entries == 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Setup();
  const std::string path = d88fuzz::WriteInput(data, size).string();
  d88test::D88Model model({data, size});
  CheckDisk(path, 0, model);
  if (model.DiskCount() > 1) CheckDisk(path, model.DiskCount() - 1, model);
  return 0;
}
