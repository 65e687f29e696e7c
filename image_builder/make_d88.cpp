// make_d88 KIND FILE [CYLINDERS]: writes the sample image KIND (one of
// sample_images.h's, which the usage line names) to FILE, with CYLINDERS
// cylinders: 4 or more, 41 (a 2D disk) when not given.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "image_builder/sample_images.h"

int main(int argc, char* argv[]) {
  std::string kinds;
  for (const auto kind : image_builder::kSampleImageKinds) kinds.append(kinds.empty() ? "" : "|").append(kind);
  const int cylinders = argc == 4 ? std::atoi(argv[3]) : 41;
  const auto image = (argc == 3 || argc == 4) ? image_builder::SampleImage(argv[1], cylinders) : std::nullopt;
  if (!image) {
    std::fprintf(stderr, "usage: make_d88 %s FILE [CYLINDERS]\n", kinds.c_str());
    return 2;
  }
  const image_builder::Bytes& bytes = image->bytes();
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_d88: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
