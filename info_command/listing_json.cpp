/*
 * Writes the listing of a D88 file as one JSON document, formed a piece at a time. The shared walk
 * calls the methods in file order: each disk opens an object with a tracks array, the tracks fill
 * it, the block closes it and opens the disk's warnings, and the end of the disk closes what is
 * still open. The JSON writer appends to a text buffer that is sent to the output and emptied as
 * the walk goes on, so the document is never held whole. A few flags and one held sector header
 * record which arrays are open between calls, so calls out of order would break the nesting.
 */
#include <bitset>
#include <optional>

#include "console/hex_text.h"
#include "console/path_text.h"
#include "info_command/listing.h"

namespace info_command {

namespace {

using console::HexBytes;
using console::JsonWriter;
using console::ShiftJisToUtf8;
using prog_block::BlockDigests;
using prog_block::BlockReport;
using prog_block::kSlots;
using prog_block::RunStop;
using prog_block::StopReason;

// The buffered text is written out once it holds this much.
constexpr std::size_t kDrainAt = 1 << 16;

void Member(JsonWriter& json, std::string_view key, std::int64_t value) {
  json.Key(key);
  json.Number(value);
}

void SectorId(JsonWriter& json, const d88::SectorId& id) {
  Member(json, "c", id.c);
  Member(json, "h", id.h);
  Member(json, "r", id.r);
  Member(json, "n", id.n);
}

// A sector, of whose data the file holds `stored` bytes.
void Sector(JsonWriter& json, const d88::SectorHeader& header, std::int64_t stored) {
  json.BeginObject();
  SectorId(json, header.id);
  Member(json, "count", header.sectorCount);
  Member(json, "size", header.dataSize);
  Member(json, "stored", stored);
  Member(json, "density", header.density);
  Member(json, "deleted", header.deletedMark);
  Member(json, "status", header.status);
  json.EndObject();
}

void Slots(JsonWriter& json, std::string_view key, const std::bitset<kSlots>& slots) {
  json.Key(key);
  json.BeginArray();
  for (int slot = 0; slot < kSlots; ++slot) {
    // Writes the numbers of the set slots, not a flag for each: slots 0 and 5 set give [0,5], and
    // none set gives an empty array.
    if (slots.test(static_cast<std::size_t>(slot))) json.Number(slot);
  }
  json.EndArray();
}

const char* StopReasonName(StopReason reason) {
  switch (reason) {
    case StopReason::kMissing: return "missing";
    case StopReason::kTrackAbsent: return "absent";
    case StopReason::kShort: return "short";
    case StopReason::kCutOff: return "cut";
  }
  // Reached only by a value that is none of the enumerators. With no default label above, a
  // compiler that checks switches over enums can point out a reason added without a name.
  return "unknown";
}

void Stop(JsonWriter& json, const std::optional<RunStop>& stop) {
  json.Key("stop");
  // The key is already written, so a run without a stop must still give a value: null.
  if (!stop) {
    json.Null();
    return;
  }
  json.BeginObject();
  Member(json, "track", stop->track);
  SectorId(json, stop->id);
  json.Key("reason");
  json.String(StopReasonName(stop->reason));
  Member(json, "bytes", stop->bytes);
  json.EndObject();
}

const char* WarningKindName(d88::WarningKind kind) {
  using d88::WarningKind;
  switch (kind) {
    case WarningKind::kDiskPastFileEnd: return "disk_past_file_end";
    case WarningKind::kBytesAfterLastDisk: return "bytes_after_last_disk";
    case WarningKind::kDisksNotIndexed: return "disks_not_indexed";
    case WarningKind::kTrackInDiskHeader: return "track_in_disk_header";
    case WarningKind::kTrackSharesOffset: return "track_shares_offset";
    case WarningKind::kSectorCountsDisagree: return "sector_counts_disagree";
    case WarningKind::kSectorCountNotWalked: return "sector_count_not_walked";
    case WarningKind::kDuplicateSectorId: return "duplicate_sector_id";
    case WarningKind::kDataSizeNotNominal: return "data_size_not_nominal";
    case WarningKind::kDiskSizeZero: return "disk_size_zero";
    case WarningKind::kDiskSizeTooLarge: return "disk_size_too_large";
    case WarningKind::kNextHeaderDoubtful: return "next_header_doubtful";
    case WarningKind::kTracksPastDiskSize: return "tracks_past_disk_size";
    case WarningKind::kTrackBeforeDisk: return "track_before_disk";
    case WarningKind::kSectorsAfterCount: return "sectors_after_count";
  }
  return "unknown";
}

// The index of the earlier disk this one repeats, or null.
void SameAs(JsonWriter& json, std::int32_t sameAs) {
  json.Key("same_as");
  if (sameAs >= 0) {
    json.Number(sameAs);
  } else {
    json.Null();
  }
}

}  // namespace

// Both keys are written with or without digests, so a reader finds null rather than a missing
// member.
void DigestMembers(JsonWriter& json, const std::optional<BlockDigests>& digests) {
  json.Key("crc32");
  if (digests) {
    json.String(digests->Crc32Text());
  } else {
    json.Null();
  }
  json.Key("sha256");
  if (digests) {
    json.String(digests->Sha256Text());
  } else {
    json.Null();
  }
}

// Leaves the outer object and the disks array open; the first warning about the whole file, or
// End, closes the array.
JsonListing::JsonListing(Output& output, const std::filesystem::path& file) : out(output), json(text) {
  json.BeginObject();
  const std::string bytes = console::PathAsUtf8(file);
  json.Key("file");
  json.String(bytes);
  json.Key("file_bytes");
  json.String(HexBytes(bytes));
  json.Key("disks");
  json.BeginArray();
}

// May run with objects and arrays still open: only text already formed goes out, and the writer
// goes on appending to the emptied buffer.
void JsonListing::Drain() {
  out.Write(text);
  text.clear();
}

void JsonListing::Disk(const d88::D88Image& image, std::int32_t index, std::int32_t sameAs) {
  const std::string_view name = image.GetDiskName();
  json.BeginObject();
  Member(json, "index", index);
  Member(json, "offset", image.GetDiskOffset());
  SameAs(json, sameAs);
  Member(json, "size", d88::AsStored(image.GetDiskSize()));
  Member(json, "media", image.GetMediaType());
  Member(json, "write_protect", image.GetWriteProtect());
  json.Key("name");
  json.String(ShiftJisToUtf8(name));
  json.Key("name_bytes");
  json.String(HexBytes(name));
  json.Key("tracks");
  json.BeginArray();
  // Tells EndDisk that the tracks array is open; Block closes it and clears this first when it is
  // called.
  inTracks = true;
}

void JsonListing::Unreadable(std::int32_t index, std::int32_t sameAs) {
  json.BeginObject();
  Member(json, "index", index);
  SameAs(json, sameAs);
  json.Key("unreadable");
  json.Bool(true);
  json.Key("tracks");
  // Stays empty, since the walk lists no tracks of a disk it could not select, but Block still
  // expects an open array to close.
  json.BeginArray();
  inTracks = true;
}

// A track's sectors, part by part as the reader lists them; a track with
// none is left out, so the object is opened only once the first part holds
// one.
void JsonListing::TrackPart(d88::D88Image& image, std::int32_t track, const d88::SectorHeader* records,
                            std::int32_t count) {
  // No held sector means that this is the track's first part, as EndTrack empties it after each
  // track.
  if (!held) {
    json.BeginObject();
    Member(json, "index", track);
    Member(json, "offset", d88::AsStored(image.GetTrackOffset(track)));
    json.Key("sectors");
    json.BeginArray();
  } else {
    // Another sector follows the held one, so it was not the track's last and is listed as stored
    // whole.
    Sector(json, *held, held->dataSize);
  }
  // Stops one short of the part's end, because only EndTrack learns how much of the track's last
  // sector the file holds. Parts of 3 and 2 sectors write two, then the held third and the fourth,
  // and leave the fifth to EndTrack.
  for (std::int32_t i = 0; i + 1 < count; ++i) {
    const d88::SectorHeader& header = records[i];
    Sector(json, header, header.dataSize);
  }
  // Needs a count of at least 1. The header is copied, since the walk may refill its buffer before
  // the next part.
  held = records[count - 1];
  if (text.size() >= kDrainAt) Drain();
}

void JsonListing::EndTrack(d88::D88Image&, std::int32_t, Records&, std::int64_t, std::int64_t lastStored) {
  if (held) {
    // The stored count is less than the data size where the file ends inside this sector.
    Sector(json, *held, lastStored);
    json.EndArray();
    json.EndObject();
    held.reset();
  }
  Drain();
}

void JsonListing::Block(std::int32_t, const BlockReport& report, const std::optional<BlockDigests>& digests) {
  json.EndArray();
  inTracks = false;
  json.Key("block");
  json.BeginObject();
  json.Key("complete");
  json.Bool(report.Complete());
  json.Key("nothing_to_cut");
  json.Bool(report.NothingFound());
  json.Key("lead");
  // An absent lead is null, which keeps it apart from a lead of 0 bytes.
  if (report.leadBytes) {
    json.Number(*report.leadBytes);
  } else {
    json.Null();
  }
  Member(json, "run", report.runSectors);
  Stop(json, report.stop);
  std::bitset<kSlots> data;
  for (int slot = 0; slot < kSlots; ++slot) data.set(static_cast<std::size_t>(slot), report.Holds(slot));
  Slots(json, "data", data);
  // The complement covers exactly kSlots bits, so each slot is in one of the two lists: if only
  // slot 3 is not held, this one is [3].
  Slots(json, "zero", ~data);
  Slots(json, "crc", report.crcError);
  Slots(json, "deleted", report.deleted);
  Slots(json, "status", report.otherStatus);
  DigestMembers(json, digests);
  json.EndObject();
  json.Key("warnings");
  json.BeginArray();
  inDiskWarnings = true;
}

void JsonListing::Warning(const d88::Warning& warning) {
  // A negative disk number marks a warning about the whole file. The first one ends the disks
  // array and opens the outer warnings; the flag keeps later ones in that same array.
  if (warning.disk < 0 && !inFileWarnings) {
    json.EndArray();
    json.Key("warnings");
    json.BeginArray();
    inFileWarnings = true;
  }
  json.BeginObject();
  json.Key("kind");
  json.String(WarningKindName(warning.kind));
  Member(json, "track", warning.track);
  SectorId(json, warning.id);
  Member(json, "offset", warning.offset);
  // What these two numbers mean depends on the kind: for duplicate_sector_id the value is how many
  // times the ID is stored, for track_shares_offset it is the other track's number.
  Member(json, "value", warning.value);
  Member(json, "other", warning.other);
  json.Key("text");
  json.String(WarningText(warning));
  json.EndObject();
  Drain();
}

void JsonListing::EndDisk() {
  if (inTracks) {
    json.EndArray();
    inTracks = false;
  }
  if (inDiskWarnings) {
    json.EndArray();
    inDiskWarnings = false;
  }
  json.EndObject();
  Drain();
}

void JsonListing::End() {
  // Without a file warning the disks array is still open, so it is closed here and an empty
  // warnings array begun; the key is there either way.
  if (!inFileWarnings) {
    json.EndArray();
    json.Key("warnings");
    json.BeginArray();
  }
  json.EndArray();
  json.EndObject();
  text += '\n';
  Drain();
}

}  // namespace info_command
