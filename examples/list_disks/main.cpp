// list_disks FILE: prints the index, name and media type of every disk image
// in a D88 file, using the installed d88image library.
#include <cstdio>

#include <disk_image/d88_image.h>

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: list_disks FILE\n");
    return 1;
  }
  d88::D88Image image;
  if (!image.Open(argv[1])) {
    std::fprintf(stderr, "list_disks: cannot open the file\n");
    return 1;
  }
  for (int index = 0; index < image.GetDiskCount(); ++index) {
    if (image.Select(index)) {
      std::printf("%d\t%s\t0x%02x\n", index, image.GetDiskName(), static_cast<unsigned>(image.GetMediaType()));
    }
  }
  return 0;
}
