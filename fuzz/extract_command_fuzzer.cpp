// Runs progcut's whole flow on an input taken as a D88 file, in a scratch
// directory, and checks what any image must give: status 0, a "PROG" that
// holds, byte for byte, the block an independent walk of the input in
// memory (D88Model) cuts out of it, and no other file left behind.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "disk_image/d88_image.h"
#include "extract_command/extract_command.h"
#include "fuzz/d88_model.h"
#include "fuzz/fuzz_support.h"
#include "tests/d88_builder.h"

namespace {

void Setup() {
  static const bool done = [] {
    std::filesystem::current_path(d88fuzz::ScratchDirectory());
    // The success text would otherwise be printed once for every input.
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Setup();
  const std::string path = d88fuzz::WriteInput(data, size).string();
  const char* const argv[] = {"progcut", path.c_str(), nullptr};
  d88::D88Image image;
  FUZZ_CHECK(progcut::RunExtractCommand(image, 2, argv) == 0);

  const auto prog = d88test::ReadFile("PROG");
  FUZZ_CHECK(prog.has_value());
  FUZZ_CHECK(*prog == d88fuzz::D88Model({data, size}).ProgBlock());
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const auto name = entry.path().filename();
    FUZZ_CHECK(name == "PROG" || name == "input.d88");
    ++entries;
  }
  FUZZ_CHECK(entries == 2);
  return 0;
}
