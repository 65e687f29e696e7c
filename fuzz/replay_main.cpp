// Runs a fuzz target over files and directories of inputs, once each, so
// that the seeds and the regression inputs are ordinary tests under any
// compiler. An input that cannot be read fails the run: a test that
// silently replays nothing proves nothing.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool Replay(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad()) {
    std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
    return false;
  }
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  int inputs = 0;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    // Absolute, since a target may change the working directory.
    const std::filesystem::path path = std::filesystem::absolute(argv[i], error);
    if (std::filesystem::is_directory(path, error)) {
      for (std::filesystem::recursive_directory_iterator it(path, error), end; !error && it != end;
           it.increment(error)) {
        if (!it->is_regular_file()) continue;
        ok = Replay(it->path()) && ok;
        ++inputs;
      }
      if (error) {
        std::fprintf(stderr, "cannot list %s: %s\n", path.string().c_str(), error.message().c_str());
        ok = false;
      }
    } else {
      ok = Replay(path) && ok;
      ++inputs;
    }
  }
  std::printf("replayed %d inputs\n", inputs);
  return ok && inputs > 0 ? 0 : 1;
}
