#include "disk_image/d88_image.h"
#include "extract_command/extract_command.h"

namespace {

// Lives for the whole process; its destruction at exit closes the image file.
d88::D88Image image;

}  // namespace

int main(int argc, char* argv[]) { return extract_command::RunExtractCommand(image, argc, argv); }
