// ImageReading: a D88Image's open file as the reader reads it: the window
// over its source, and what its lookups remember of the track they walked
// last. The library's own; not installed. Its tests and fuzzers open
// readers through it whose every read goes straight to the source, to
// compare them with the window and the track index.

#ifndef DISK_IMAGE_IMAGE_READING_H_
#define DISK_IMAGE_IMAGE_READING_H_

#include <memory>

#include "disk_image/d88_image.h"
#include "disk_image/image_source.h"
#include "disk_image/image_window.h"
#include "disk_image/track_index.h"

namespace d88 {

class ImageReading {
 public:
  // D88Image::Open(source), its reads passed to the source as `policy`
  // says: by ReadPolicy::kDirect each read as asked, and every sector
  // lookup walking its track from the first header, with nothing
  // remembered. A null source fails as it does there (EINVAL); memory
  // that runs out fails the open (ENOMEM).
  static bool Open(D88Image& image, std::unique_ptr<ImageSource> source, ReadPolicy policy);

  ImageWindow window;
  // Made with the first lookup, and none, every lookup walking from the
  // track's start, where memory for it cannot be had.
  std::unique_ptr<TrackIndex> trackIndex;
  bool plainLookups = false;  // every lookup walks from the first header
};

}  // namespace d88

#endif  // DISK_IMAGE_IMAGE_READING_H_
