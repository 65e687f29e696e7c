// The walk over a D88 file that feeds every form of d88info (listing.h):
// each disk once, its tracks in index order, each track's listing going to
// the form, the checks and the block at once; then the block and
// the warnings, which every form shows after the tracks; then what follows
// the last disk.

#ifndef INFO_COMMAND_LISTING_WALK_H_
#define INFO_COMMAND_LISTING_WALK_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "disk_image/d88_checks.h"
#include "disk_image/d88_image.h"
#include "info_command/listing.h"
#include "prog_block/block_digests.h"
#include "prog_block/prog_block.h"

namespace info_command {

// The warnings of a disk, held until its tracks and its block are
// listed, which come first in every form. Bounded: the buffer is taken
// once, and past it the held warnings are dropped and the checks run
// again on their own when the warnings are due.
class HeldWarnings final : public d88::WarningSink {
 public:
  static constexpr std::size_t kHeld = 1024;
  HeldWarnings() { held.reserve(kHeld); }
  // What the checks report, which never allocates.
  void Report(const d88::Warning& warning) override {
    if (held.size() < kHeld) {
      held.push_back(warning);
    } else {
      overflowed = true;
    }
  }
  void Clear() {
    held.clear();
    overflowed = false;
  }
  // Moves the warnings held from `first` on before the others.
  void MoveToFront(std::size_t first) {
    std::rotate(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(std::min(first, held.size())), held.end());
  }
  std::size_t Count() const { return held.size(); }
  bool Overflowed() const { return overflowed; }
  const std::vector<d88::Warning>& All() const { return held; }

 private:
  std::vector<d88::Warning> held;
  bool overflowed = false;
};

// The warnings of checks that report straight to `form`, for as long as
// no read of `image` has failed.
template <typename Form>
class FormWarnings final : public d88::WarningSink {
 public:
  FormWarnings(const d88::D88Image& reader, Form& to) : image(reader), form(to) {}
  void Report(const d88::Warning& warning) override {
    if (!image.GetFileError()) form.Warning(warning);
  }

 private:
  const d88::D88Image& image;
  Form& form;
};

// What one walk over a disk feeds besides its form: the checks and the
// block, and the buffer the form lists each track through.
struct DiskWalk {
  DiskWalk(d88::D88Image& image, std::int32_t index, Records& buffer, HeldWarnings& held)
      : records(buffer), warnings(held), checks(image, index, held), block(image) {}
  Records& records;
  HeldWarnings& warnings;
  d88::DiskChecks checks;
  prog_block::ListedBlock block;
};

// Lists `track` into `records` from `cursor` on, growing the buffer up to
// kMostRecordsHeld as the track needs it: the number of records listed,
// the whole track's unless it holds more than that (the cursor is then
// not done).
inline std::int64_t ListWhole(d88::D88Image& image, std::int32_t track, Records& records,
                              d88::D88Image::ListingCursor& cursor) {
  std::size_t held = 0;
  for (;;) {
    if (held == records.size()) {
      if (records.size() >= static_cast<std::size_t>(kMostRecordsHeld)) break;
      records.resize(std::min(2 * records.size(), static_cast<std::size_t>(kMostRecordsHeld)));
    }
    const auto room = static_cast<std::int32_t>(records.size() - held);
    const std::int32_t got = image.ListSectorRecords(track, records.data() + held, room, cursor);
    if (got <= 0) break;
    held += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(held);
}

// One track, listed once: whole in the buffer, as any track whose counts
// say where it ends fits, and given to the block (which reads the data of
// its sectors there) as it is, to the form and the checks in parts of
// kListingPart; a longer one through the buffer, part by part.
template <typename Form>
void WalkTrack(d88::D88Image& image, std::int32_t track, DiskWalk& walk, Form& form) {
  const bool checked = walk.checks.BeginTrack(track);
  Records& records = walk.records;
  d88::D88Image::ListingCursor cursor;
  std::int64_t count = 0;
  d88::SectorHeader last;
  const auto feed = [&](const d88::SectorHeader* part, std::int32_t got) {
    if (checked) walk.checks.Sectors(part, got);
    form.TrackPart(image, track, part, got);
  };
  for (std::int64_t held; (held = ListWhole(image, track, records, cursor)) > 0;) {
    count += held;
    last = records[static_cast<std::size_t>(held - 1)];
    // The block first, while the pages of the headers just listed, and of
    // the data between them, are the ones the reader's cache holds.
    walk.block.Sectors(track, records.data(), static_cast<std::int32_t>(held), cursor.End());
    for (std::int64_t from = 0; from < held; from += kListingPart) {
      feed(records.data() + from, static_cast<std::int32_t>(std::min<std::int64_t>(kListingPart, held - from)));
    }
    if (cursor.Done()) break;
  }
  const std::int64_t lastStored = count > 0 ? LastSectorStored(image, cursor, last) : 0;
  // A count cut short by a read error is not listed: the walk stops.
  if (image.GetFileError()) return;
  if (checked) walk.checks.EndTrack(cursor);
  if (count > 0) form.EndTrack(image, track, records, count, lastStored);
}

// Disk `index`, in one walk: its tracks in index order, each feeding the
// listing, the checks and the block (its report and its bytes) at once;
// then the block, with its digests, and the warnings, which every form
// shows after the tracks.
template <typename Form>
void ListDisk(d88::D88Image& image, std::int32_t index, std::int32_t sameAs, Records& records, HeldWarnings& held,
              Form& form) {
  const bool selected = image.Select(index);
  if (image.GetFileError()) return;
  if (selected) {
    form.Disk(image, index, sameAs);
  } else {
    form.Unreadable(index, sameAs);
  }
  held.Clear();
  DiskWalk walk(image, index, records, held);
  if (selected && !walk.checks.Ready()) throw std::bad_alloc();
  for (std::int32_t track = 0; track < d88::kTrackCount && selected && !image.GetFileError(); ++track) {
    WalkTrack(image, track, walk, form);
  }
  // A block or a warning read through a failed read would tell of damage
  // that is not there.
  if (image.GetFileError()) return;
  // The header's checks read the byte at the disk's end and the header
  // after it, which the walk has just brought in; they come first all the
  // same.
  const std::size_t before = held.Count();
  if (selected) walk.checks.CheckHeader();
  held.MoveToFront(before);
  if (image.GetFileError()) return;
  const prog_block::ProgBlock& block = walk.block.Block();
  form.Block(index, block.report, prog_block::DigestsOf(block));
  if (held.Overflowed()) {
    FormWarnings<Form> warn(image, form);
    d88::CheckDisk(image, index, warn);
  } else {
    for (const d88::Warning& warning : held.All()) form.Warning(warning);
  }
  if (image.GetFileError()) return;
  form.EndDisk();
}

// The walk every form shares: every disk, then what follows the last. A
// disk indexed at the offset of an earlier one (after a size field of 0)
// is the same bytes; a form may say so and no more.
// A form has: Begin(); NoDisk(); Repeats(index, sameAs), true when that is all it
// says of the disk; Disk(image, index, sameAs) or Unreadable(index,
// sameAs); TrackPart and EndTrack for each track that lists a sector;
// Block(index, report, digests); Warning(warning) for each; EndDisk(); End().
template <typename Form>
void ListFile(d88::D88Image& image, Output& out, Form& form) {
  Records records(static_cast<std::size_t>(kListingPart) / 64);
  HeldWarnings held;
  form.Begin();
  if (image.GetDiskCount() == 0 && !image.GetFileError()) form.NoDisk();
  for (std::int32_t index = 0; index < image.GetDiskCount() && out.Ok() && !image.GetFileError(); ++index) {
    const std::int32_t sameAs = d88::SameDiskAs(image, index);
    if (!form.Repeats(index, sameAs)) ListDisk(image, index, sameAs, records, held, form);
  }
  if (!out.Ok() || image.GetFileError()) return;
  FormWarnings<Form> warn(image, form);
  d88::CheckFileEnd(image, warn);
  if (!image.GetFileError()) form.End();
}

}  // namespace info_command

#endif  // INFO_COMMAND_LISTING_WALK_H_
