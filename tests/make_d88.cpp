// make_d88 KIND FILE: writes one of the builder's images to FILE.
//   standard     a 2D disk: 41 cylinders, 16 sectors of 256 bytes a track,
//                the lead sector 0xF7 on track 2
#include <cstdio>
#include <cstring>
#include <exception>

#include "tests/d88_builder.h"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s standard FILE\n", argc > 0 ? argv[0] : "make_d88");
    return 2;
  }
  d88test::ImageBuilder image;
  if (std::strcmp(argv[1], "standard") == 0) {
    image = d88test::StandardImage();
  } else {
    std::fprintf(stderr, "make_d88: unknown kind %s\n", argv[1]);
    return 2;
  }
  try {
    d88test::WriteFile(argv[2], image.bytes());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_d88: %s\n", error.what());
    return 1;
  }
  return 0;
}
