/*
 * Builds the text that a listing, a summary or a JSON document must hold from D88Model's answers,
 * and picks the matching pieces out of real output so that the two can be compared. The builders
 * go through the disks by index and through tracks 0 to 163. The model keeps one selected disk,
 * and the sector lookups answer for that disk, so a disk is selected before its tracks, its disk
 * line or its block are asked for. BlockOf gathers what can be read of a disk's block into a
 * ModelBlock, which both the full listing and the summary then put into words. Disks that repeat
 * an earlier one are joined into one line for each unbroken run. The functions that take real text
 * listings undo the line wrapping first.
 */
#include "tests/listing_model.h"

#include <algorithm>
#include <cstdio>

#include "console/shell_word.h"
#include "digest/digest.h"
#include "info_command/listing.h"
#include "tests/test_support.h"

namespace d88test {

namespace {

// R is the one ID field not compared, because Runs spells it out. A track without sectors is not
// compact, and testing that first keeps sectors[0] valid.
bool Compact(const std::vector<ModelSector>& sectors) {
  if (sectors.empty()) return false;
  const ModelSector& first = sectors[0];
  for (const ModelSector& s : sectors) {
    // N 1 gives 256 bytes and N 2 gives 512. The shift stops at 24, where the result is 2^31, so a
    // large N can't shift past the width of the 64-bit value; the sum is done in 64 bits because
    // 2^31 doesn't fit a signed 32-bit int.
    const std::int64_t nominal = std::int64_t{128} << std::min<int>(s.n, 24);
    if (s.c != first.c || s.h != first.h || s.n != first.n || s.density != 0 || s.deletedMark != 0 || s.status != 0 ||
        s.dataSize != nominal || s.stored != s.dataSize) {
      return false;
    }
  }
  return true;
}

// "1-6,247,7-16": the R values in stored order, each run of numbers that
// go up by one as its first and last.
std::string Runs(const std::vector<ModelSector>& sectors) {
  std::string runs;
  for (std::size_t i = 0; i < sectors.size(); ++i) {
    // R values 1, 2, 3, 7 give "1-3,7": 1 starts a run, 3 ends it and adds "-3", and 7 both starts
    // and ends one, so it is written once. A repeated or falling R starts a new run.
    const bool starts = i == 0 || sectors[i].r != sectors[i - 1].r + 1;
    const bool ends = i + 1 == sectors.size() || sectors[i + 1].r != sectors[i].r + 1;
    if (starts) runs += (i == 0 ? "" : ",") + std::to_string(sectors[i].r);
    if (ends && !starts) runs += "-" + std::to_string(sectors[i].r);
  }
  return runs;
}

std::string IdText(const ModelSector& s) {
  // Four two-digit bytes and three colons take 11 characters and the closing null.
  char text[16];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X", s.c, s.h, s.r, s.n);
  return text;
}

// Reads sectors[0] at once, so the track must have a sector; the callers skip empty tracks. Flags
// are left out here, which makes the result comparable with what TrackLines keeps of a listing.
std::string TrackLine(std::int32_t track, const std::vector<ModelSector>& sectors, bool ids) {
  const ModelSector& first = sectors[0];
  std::string line = "  track " + std::to_string(track);
  if (ids || !Compact(sectors)) {
    line += " sectors " + std::to_string(sectors.size());
    for (const ModelSector& s : sectors) line += " " + IdText(s);
    return line;
  }
  // A track 2 with R 1 to 16 of 256 bytes reads "  track 2  C 1 H 0 R 1-16 N 1  16 x 256". One
  // size can stand for all sectors because Compact has held each to the same N and its nominal
  // size.
  line += "  C " + std::to_string(first.c) + " H " + std::to_string(first.h) + " R " + Runs(sectors);
  return line + " N " + std::to_string(first.n) + "  " + std::to_string(sectors.size()) + " x " +
         std::to_string(first.dataSize);
}

// The flag words of a sector, in the listing's order: "[crc-data,size=128]".
std::string Flags(const ModelSector& s) {
  std::vector<std::string> words;
  char hex[8];
  // Zero adds no word, the one known value gets its name, and any other is shown in hex so that it
  // isn't lost. The deleted mark below follows the same pattern.
  if (s.density == 0x40) {
    words.emplace_back("single-density");
  } else if (s.density != 0) {
    std::snprintf(hex, sizeof hex, "%02X", s.density);
    words.push_back(std::string("density=0x") + hex);
  }
  if (s.deletedMark == 0x10) {
    words.emplace_back("deleted");
  } else if (s.deletedMark != 0) {
    std::snprintf(hex, sizeof hex, "%02X", s.deletedMark);
    words.push_back(std::string("deleted=0x") + hex);
  }
  const std::pair<int, const char*> statuses[] = {{0x10, "status-deleted"},
                                                  {0xA0, "crc-id"},
                                                  {0xB0, "crc-data"},
                                                  {0xE0, "no-address-mark"},
                                                  {0xF0, "no-data-mark"}};
  if (s.status != 0) {
    std::snprintf(hex, sizeof hex, "%02X", s.status);
    // The hex form is the fallback; a match in the table replaces it, so a status missing from the
    // table still shows up as "status=0x..".
    std::string word = std::string("status=0x") + hex;
    for (const auto& [value, name] : statuses) {
      if (s.status == value) word = name;
    }
    words.push_back(word);
  }
  // The size is named only where it differs from what N promises: N 1 with 128 bytes of data gives
  // "size=128", N 1 with 256 gives nothing.
  if (s.dataSize != (std::int64_t{128} << std::min<int>(s.n, 24)))
    words.push_back("size=" + std::to_string(s.dataSize));
  if (s.stored < s.dataSize) words.push_back("stored=" + std::to_string(s.stored));
  std::string flags;
  // The first word brings the opening bracket and later ones a comma. With no words the result
  // stays empty, so an ordinary sector shows just its ID.
  for (const std::string& word : words) flags += (flags.empty() ? "[" : ",") + word;
  return flags.empty() ? flags : flags + "]";
}

// The track's line with every sector's flags, or its compact line.
std::string FullTrackLine(std::int32_t track, const std::vector<ModelSector>& sectors, bool ids) {
  // Only a compact track goes to TrackLine. The other form is built here with each sector's flags
  // right after its ID, so that taking out the brackets leaves exactly TrackLine's text.
  if (!ids && Compact(sectors)) return TrackLine(track, sectors, false);
  std::string line = "  track " + std::to_string(track) + " sectors " + std::to_string(sectors.size());
  for (const ModelSector& s : sectors) line += " " + IdText(s) + Flags(s);
  return line;
}

// Describes the disk selected in the model; `index` is only printed. The caller must have selected
// that same disk, and Current() must hold one, since it is dereferenced unchecked.
std::string DiskLine(const D88Model& model, std::int32_t index, console::TextForm form) {
  const ModelDisk& disk = *model.Current();
  const std::pair<int, const char*> media[] = {{0x00, "2D"}, {0x10, "2DD"}, {0x20, "2HD"}, {0x30, "1D"}, {0x40, "1DD"}};
  // Stays "-" for a media byte outside the table; the hex value beside it is printed in either
  // case.
  const char* meaning = "-";
  for (const auto& [value, name] : media) {
    if (disk.mediaType == value) meaning = name;
  }
  char head[64];
  std::snprintf(head, sizeof head, "disk %d media 0x%02X %s size %u name \"", index, disk.mediaType, meaning,
                static_cast<std::uint32_t>(disk.diskSize));
  // An empty string marks a value that is neither 0 nor 0x10, and the block below then replaces it
  // with the hex byte.
  std::string protect = disk.writeProtect == 0 ? "off" : disk.writeProtect == 0x10 ? "on" : "";
  if (protect.empty()) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", disk.writeProtect);
    protect = hex;
  }
  // The quote that opens the name is the last character of `head`; this line closes it.
  return head + console::QuotedName(disk.name, form) + "\" protect " + protect;
}

// The lines of the disks that repeat an earlier one, grouped as the
// listing groups them, in the order the listing prints them: each group
// before the disk after it.
std::string RepeatLine(std::int32_t first, std::int32_t last, std::int32_t same) {
  char line[80];
  if (first == last) {
    std::snprintf(line, sizeof line, "disk %d same as disk %d", first, same);
  } else {
    std::snprintf(line, sizeof line, "disks %d-%d same as disk %d (%d disks)", first, last, same, last - first + 1);
  }
  return line;
}

// The slots of `block` 0 to 63 and their flags, as the lookups find them.
void NoteSlots(D88Model& model, ModelBlock& block, std::int32_t stopBytes);

}  // namespace

std::vector<std::vector<std::string>> ExpectedListedTrackLines(D88Model& model, bool ids) {
  std::vector<std::vector<std::string>> disks;
  for (std::int32_t index = 0; index < model.DiskCount(); ++index) {
    if (model.SameAs(index) < 0) disks.push_back(ExpectedTrackLines(model, index, ids));
  }
  return disks;
}

// Tracks without sectors give no line, so a line's place in the result is not its track number.
std::vector<std::string> ExpectedTrackLines(D88Model& model, std::int32_t index, bool ids) {
  model.Select(index);
  std::vector<std::string> lines;
  for (std::int32_t track = 0; track < 164; ++track) {
    const std::vector<ModelSector> sectors = model.ListSectorRecords(track);
    if (!sectors.empty()) lines.push_back(TrackLine(track, sectors, ids));
  }
  return lines;
}

namespace {

// "0-47", "1-63", "-": the model's slots as ranges.
std::string SlotRanges(const std::vector<int>& slots) {
  std::string ranges;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    // Slots 0, 1, 2, 5 give "0-2,5", by the same start and end rule as Runs. Here an empty list
    // becomes "-".
    const bool starts = i == 0 || slots[i] != slots[i - 1] + 1;
    const bool ends = i + 1 == slots.size() || slots[i + 1] != slots[i] + 1;
    if (starts) ranges += (i == 0 ? "" : ",") + std::to_string(slots[i]);
    if (ends && !starts) ranges += "-" + std::to_string(slots[i]);
  }
  return ranges.empty() ? "-" : ranges;
}

// A line of the summary, its file in `width` columns, or before the rest
// where it is wider, as the line reads once whole again.
std::string SummaryRow(const std::string& file, std::size_t width, console::TextForm form, const std::string& rest) {
  // Padding is counted in display columns, not bytes, since a character may take more bytes than
  // columns.
  const std::size_t columns = console::DisplayColumns(file, form);
  // A name too wide for its column is followed by one space and the rest without its leading
  // blanks. `rest` must therefore hold something other than spaces, or substr would be given npos
  // and throw.
  if (columns > width) return file + " " + rest.substr(rest.find_first_not_of(' ')) + "\n";
  return file + std::string(width - columns, ' ') + " " + rest + "\n";
}

std::string DiskFields(D88Model& model, std::int32_t index, console::TextForm form) {
  model.Select(index);
  // Copied, not referred to, so the values stay as they are while BlockOf and CheckDisk put the
  // model to further use.
  const ModelDisk disk = *model.Current();
  std::int64_t tracks = 0, sectors = 0;
  for (std::int32_t track = 0; track < 164; ++track) {
    const auto listed = static_cast<std::int64_t>(model.ListSectorRecords(track).size());
    tracks += listed > 0 ? 1 : 0;
    sectors += listed;
  }
  const ModelBlock block = BlockOf(model, index);
  // The order of the tests matters: "none" is reached only for a block that isn't complete, and
  // whatever is left is partial. The data slots form one unbroken range, so the longest text, such
  // as "partial 1-63", is 12 characters, the width of the column.
  const std::string state = block.Complete()     ? "complete"
                            : block.nothingToCut ? "none"
                                                 : "partial " + SlotRanges(block.data);
  const std::pair<int, const char*> media[] = {{0x00, "2D"}, {0x10, "2DD"}, {0x20, "2HD"}, {0x30, "1D"}, {0x40, "1DD"}};
  // Starts as the hex byte and is overwritten by the media name where the table has one.
  char meaning[8];
  std::snprintf(meaning, sizeof meaning, "0x%02X", disk.mediaType);
  for (const auto& [value, name] : media) {
    if (disk.mediaType == value) std::snprintf(meaning, sizeof meaning, "%s", name);
  }
  const std::optional<prog_block::BlockDigests> digests = block.Digests();
  const std::string crc = digests ? d88test::Crc32Text(block.bytes) : "-";
  char fields[112];
  // The widths 4, 5, 6, 7, 8, 12 and 4 match the headings in ExpectedSummary; change one and the
  // other must follow.
  std::snprintf(fields, sizeof fields, "%4d %-5s %6lld %7lld %-8s %-12s %4zu ", index, meaning,
                static_cast<long long>(tracks), static_cast<long long>(sectors), crc.c_str(), state.c_str(),
                model.CheckDisk(index).size());
  return fields + ("\"" + console::QuotedName(disk.name, form) + "\"");
}

}  // namespace

std::string ExpectedSummary(D88Model& model, const std::string& path, console::TextForm form,
                            console::TerminalCharset charset) {
  const std::string file = console::ShellWordFor(std::filesystem::path(path), stdout, charset).text;
  // At least 4 columns, for the heading "FILE", and at most 17. A 5-column name gives 5; a
  // 30-column name gives 17, and SummaryRow then drops the alignment for its rows.
  const std::size_t width = std::max<std::size_t>(4, std::min<std::size_t>(console::DisplayColumns(file, form), 17));
  std::string summary = SummaryRow("FILE", width, form, "DISK MEDIA TRACKS SECTORS CRC32    BLOCK        WARN NAME");
  if (model.DiskCount() == 0) summary += SummaryRow(file, width, form, "   - no complete disk image");
  // The loop header has no step, because a run of repeats moves `index` by more than one.
  for (std::int32_t index = 0; index < model.DiskCount();) {
    const std::int32_t same = model.SameAs(index);
    if (same < 0) {
      summary += SummaryRow(file, width, form, DiskFields(model, index, form));
      ++index;
      continue;
    }
    // With disks 1 to 3 all repeating disk 0, `last` ends at 3 and the loop goes on at 4. A
    // neighbour that repeats another disk begins a row of its own.
    std::int32_t last = index;
    while (last + 1 < model.DiskCount() && model.SameAs(last + 1) == same) ++last;
    char disks[16];
    // For a single disk the format uses just `index`; printf ignores the spare argument.
    std::snprintf(disks, sizeof disks, last > index ? "%d-%d" : "%d", index, last);
    char rest[48];
    std::snprintf(rest, sizeof rest, "%4s same as disk %d", disks, same);
    summary += SummaryRow(file, width, form, rest);
    index = last + 1;
  }
  // These warnings belong to no disk, so they get a row of their own and are not in any disk's
  // WARN count.
  const std::size_t warnings = model.CheckFileEnd().size();
  if (warnings > 0) {
    summary += SummaryRow(
        file, width, form,
        "   - after the last disk: " + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings"));
  }
  return summary;
}

std::vector<std::vector<std::string>> TrackLines(std::string_view wrapped) {
  // Kept in a named string because `listing` and every `line` are views into it.
  const std::string whole = d88test::Unwrapped(wrapped);
  const std::string_view listing = whole;
  std::vector<std::vector<std::string>> disks;
  for (std::size_t at = 0; at < listing.size();) {
    // A last line without a newline runs to the end of the text; `at` then passes the size and the
    // loop ends.
    const std::size_t end = std::min(listing.find('\n', at), listing.size());
    const std::string_view line = listing.substr(at, end - at);
    at = end + 1;
    if (line.substr(0, 5) == "disk ") disks.emplace_back();
    // A track line ahead of the first disk line has no group to go into and is dropped; back() on
    // an empty vector would be undefined.
    if (line.substr(0, 8) != "  track " || disks.empty()) continue;
    std::string bare;
    int depth = 0;
    for (const char ch : line) {
      // The depth goes up before the test and down after it, so both brackets vanish with what
      // they enclose: "01:00:02:01[crc-data]" becomes "01:00:02:01".
      depth += ch == '[' ? 1 : 0;
      if (depth == 0) bare += ch;
      depth -= ch == ']' ? 1 : 0;
    }
    disks.back().push_back(bare);
  }
  return disks;
}

// Asks the model only for SameAs and leaves its selected disk alone. A disk that repeats none
// keeps `last` at `first`, so it is stepped over without a line.
std::vector<std::string> ExpectedRepeatLines(const D88Model& model) {
  std::vector<std::string> lines;
  for (std::int32_t first = 0; first < model.DiskCount();) {
    const std::int32_t same = model.SameAs(first);
    std::int32_t last = first;
    while (same >= 0 && last + 1 < model.DiskCount() && model.SameAs(last + 1) == same) ++last;
    if (same >= 0) lines.push_back(RepeatLine(first, last, same));
    first = last + 1;
  }
  return lines;
}

// The result is also empty when the SHA-256 can't be computed, so a caller can't tell that from a
// block with nothing to cut.
std::optional<prog_block::BlockDigests> ModelBlock::Digests() const {
  if (nothingToCut) return std::nullopt;
  prog_block::BlockDigests digests;
  digests.crc32 = static_cast<std::uint32_t>(std::stoul(d88test::Crc32Text(bytes), nullptr, 16));
  if (!digest::Sha256(bytes, digests.sha256)) return std::nullopt;
  return digests;
}

// Turns the slot lists into the report's bit sets. `data` and `zero` are not passed on; the report
// carries the lead, the run length and the stop instead.
prog_block::BlockReport ModelBlock::Report() const {
  prog_block::BlockReport report;
  report.leadBytes = lead;
  report.runSectors = run;
  report.stop = stop;
  for (const int slot : crc) report.crcError.set(static_cast<std::size_t>(slot));
  for (const int slot : deleted) report.deleted.set(static_cast<std::size_t>(slot));
  for (const int slot : status) report.otherStatus.set(static_cast<std::size_t>(slot));
  return report;
}

namespace {

// The track and ID of slot `slot` of the block: slot 0 the lead sector,
// slot k the run's (k - 1)-th sector, R 2 to 16 of track 2 and then R 1 to
// 16 of each track after it.
void SlotSector(int slot, std::int32_t& track, d88::SectorId& id) {
  if (slot == 0) {
    track = 2;
    id = {1, 0, 0xF7, 1};
    return;
  }
  // The lead takes the place of R 1 on track 2, so slot 1 is R 2 there and slot 15 is R 16. Slot
  // 16 is R 1 of track 3 (C 1, H 1), and slot 63 is R 16 of track 5.
  track = 2 + slot / 16;
  id = {static_cast<std::uint8_t>(track / 2), static_cast<std::uint8_t>(track % 2),
        static_cast<std::uint8_t>(1 + slot % 16), 1};
}

// Needs `lead` and `run` filled in and the block's disk selected, as BlockOf leaves them.
void NoteSlots(D88Model& model, ModelBlock& block, std::int32_t stopBytes) {
  for (int slot = 0; slot < 64; ++slot) {
    // The sector after the run counts as data if even part of it was read. With a run of 47 and
    // 128 bytes from the stop, slots 1 to 48 hold data and 49 to 63 are zero.
    const bool holds =
        slot == 0 ? block.lead.value_or(0) > 0 : slot <= block.run || (slot == block.run + 1 && stopBytes > 0);
    (holds ? block.data : block.zero).push_back(slot);
    if (!holds) continue;
    std::int32_t track = 0;
    d88::SectorId id;
    SlotSector(slot, track, id);
    const auto header = model.FindSector(track, id.c, id.h, id.r, id.n);
    if (!header) continue;
    // A CRC error of the ID or of the data; a deleted mark, or the status
    // that tells of one; any other status.
    if (header->status == 0xA0 || header->status == 0xB0) {
      block.crc.push_back(slot);
    } else if (header->status != 0x00 && header->status != 0x10) {
      block.status.push_back(slot);
    }
    // Any mark but the normal one is taken as deleted.
    if (header->deletedMark != 0x00 || header->status == 0x10) block.deleted.push_back(slot);
  }
}

}  // namespace

ModelBlock BlockOf(D88Model& model, std::int32_t index) {
  ModelBlock block;
  model.Select(index);
  // R 1 to 16 is the range SlotSector counts by when it passes from R 16 to R 1 of the next track.
  model.SetSectorRange(1, 16);
  // The lead sector, then the run right after it: the first 16,384 bytes
  // are the block.
  std::vector<std::uint8_t> work(256 + 256 * 64);
  std::vector<std::uint8_t> buffer(256);
  const auto lead = model.FindSector(2, 1, 0, 0xF7, 1);
  // `lead` stays empty when the sector isn't found, which is kept apart from one that is found but
  // gives 0 bytes.
  if (lead) block.lead = model.ReadSector(2, 1, 0, 0xF7, 1, work.data(), 256);
  // The buffer has room for 64 sectors after the lead, but the block takes 63, so a longer run is
  // cut to 63 here.
  block.run = std::min(model.ReadSectors(2, 1, 0, 2, 1, work.data() + 256, 256 * 64) / 256, 63);
  // `work` starts zeroed and the run is read at offset 256 whatever became of the lead, so bytes
  // that weren't read stay zero and nothing moves forward to fill a gap.
  block.bytes.assign(work.begin(), work.begin() + 256 * 64);
  std::int32_t stopBytes = 0;
  if (block.run < 63) {
    prog_block::RunStop stop;
    // Slot run + 1 is the first sector the run didn't take in: after a run of 15 that is slot 16,
    // R 1 of track 3.
    SlotSector(block.run + 1, stop.track, stop.id);
    const auto header = model.FindSector(stop.track, stop.id.c, stop.id.h, stop.id.r, stop.id.n);
    // Tested before the header, because a sector on an absent track isn't found either and would
    // otherwise be reported as missing.
    if (!model.HasTrack(stop.track)) {
      stop.reason = prog_block::StopReason::kTrackAbsent;
    } else if (!header) {
      stop.reason = prog_block::StopReason::kMissing;
    } else {
      stop.bytes = model.ReadSector(stop.track, stop.id.c, stop.id.h, stop.id.r, stop.id.n, buffer.data(), 256);
      // A 256-byte sector that gives 100 bytes is cut off; a 128-byte sector that gives all 128 is
      // merely short.
      stop.reason = stop.bytes < std::min(header->dataSize, 256) ? prog_block::StopReason::kCutOff
                                                                 : prog_block::StopReason::kShort;
    }
    stopBytes = stop.bytes;
    block.stop = stop;
  }
  block.nothingToCut = !model.HasBlockSector(index);
  // NoteSlots looks sectors up on the selected disk, so the selection is renewed after the call
  // that took an index of its own.
  model.Select(index);
  NoteSlots(model, block, stopBytes);
  return block;
}

// The order of the pieces is part of what is checked: disk line, tracks, block, cut line, then
// that disk's warnings, and after all disks the unindented warnings of the file's end. A repeating
// disk gives only its share of a repeat line.
std::string ExpectedListing(D88Model& model, const std::string& path, bool ids, console::TextForm form,
                            console::TerminalCharset charset) {
  std::string listing;
  if (model.DiskCount() == 0) listing += "no complete disk image\n";
  for (std::int32_t index = 0; index < model.DiskCount();) {
    const std::int32_t same = model.SameAs(index);
    if (same >= 0) {
      std::int32_t last = index;
      while (last + 1 < model.DiskCount() && model.SameAs(last + 1) == same) ++last;
      listing += RepeatLine(index, last, same) + "\n";
      index = last + 1;
      continue;
    }
    model.Select(index);
    listing += DiskLine(model, index, form) + "\n";
    for (std::int32_t track = 0; track < 164; ++track) {
      const std::vector<ModelSector> sectors = model.ListSectorRecords(track);
      if (!sectors.empty()) listing += FullTrackLine(track, sectors, ids) + "\n";
    }
    const ModelBlock block = BlockOf(model, index);
    listing += "  " + prog_block::DescribeBlock(block.Report(), block.Digests()) + "\n";
    // The command is offered for a partial block too; only a disk with nothing to cut goes without
    // it.
    if (!block.nothingToCut) {
      listing += "  cut with progcut --disk " + std::to_string(index) + " " +
                 console::ShellWordFor(std::filesystem::path(path), stdout, charset).text + "\n";
    }
    for (const d88::Warning& warning : model.CheckDisk(index)) {
      listing += "  warning " + info_command::WarningText(warning) + "\n";
    }
    ++index;
  }
  for (const d88::Warning& warning : model.CheckFileEnd()) {
    listing += "warning " + info_command::WarningText(warning) + "\n";
  }
  return listing;
}

std::vector<std::string> RepeatLines(std::string_view wrapped) {
  const std::string whole = d88test::Unwrapped(wrapped);
  const std::string_view listing = whole;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < listing.size();) {
    const std::size_t end = std::min(listing.find('\n', at), listing.size());
    const std::string_view line = listing.substr(at, end - at);
    at = end + 1;
    // Four letters are compared, not five, so that both "disk 5 same as" and "disks 1-63 same as"
    // pass.
    if (line.substr(0, 4) == "disk" && line.find(" same as disk ") != std::string_view::npos) lines.emplace_back(line);
  }
  return lines;
}

// Repeating disks are written out in full here, unlike in the text listing. The objects are
// compared as text, so key order and the lack of spaces matter.
std::vector<std::string> ExpectedSectorObjects(D88Model& model) {
  std::vector<std::string> objects;
  for (std::int32_t index = 0; index < model.DiskCount(); ++index) {
    model.Select(index);
    for (std::int32_t track = 0; track < 164; ++track) {
      for (const ModelSector& s : model.ListSectorRecords(track)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "{\"c\":%d,\"h\":%d,\"r\":%d,\"n\":%d,\"count\":%d,\"size\":%d,\"stored\":%lld,"
                      "\"density\":%d,\"deleted\":%d,\"status\":%d}",
                      s.c, s.h, s.r, s.n, static_cast<int>(s.sectorCount), static_cast<int>(s.dataSize),
                      static_cast<long long>(s.stored), s.density, s.deletedMark, s.status);
        objects.emplace_back(text);
      }
    }
  }
  return objects;
}

std::vector<std::string> SectorObjects(std::string_view document) {
  std::vector<std::string> objects;
  // Finds objects by their first key and ends each at the next closing brace, which works because
  // a sector object has no braces inside. One that is never closed ends the search and isn't
  // returned.
  for (std::size_t at = document.find("{\"c\":"); at != std::string_view::npos; at = document.find("{\"c\":", at + 1)) {
    const std::size_t end = document.find('}', at);
    if (end == std::string_view::npos) break;
    objects.emplace_back(document.substr(at, end + 1 - at));
  }
  return objects;
}

bool IsStrictUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead < 0x80) {
      ++at;
      continue;
    }
    // 0xC0 and 0xC1 are refused as lead bytes, since they could only encode values that fit in one
    // byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // After 0xE0 a second byte below 0xA0 would be an overlong form, so E0 80 80 fails; after
      // 0xED one above 0x9F would be a surrogate, U+D800 to U+DFFF.
      low = lead == 0xE0 ? 0xA0 : 0x80;
      high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      // After 0xF0 the lower bound again shuts out overlong forms; after 0xF4 the upper bound
      // stops at U+10FFFF.
      low = lead == 0xF0 ? 0x90 : 0x80;
      high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
      return false;
    }
    // A sequence cut short by the end of the text is malformed, and this test also keeps the reads
    // below inside the text.
    if (text.size() - at < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      // Only the second byte has the narrowed range; the third and fourth may be anything from
      // 0x80 to 0xBF.
      if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return false;
    }
    at += length;
  }
  return true;
}

}  // namespace d88test
