// What d88info's listings must hold of a file, drawn from the independent
// model (D88Model) alone: the track lines of the compact and the --ids
// listing, the block and the warnings of each disk, the whole text
// listing, and the sector objects of the JSON document, each as the text
// it must be. Only the wording of a record (the block line, a warning's
// sentence, a name between quotes) is the product's own. Shared by the
// fuzz target and the test of the forms.

#ifndef TESTS_LISTING_MODEL_H_
#define TESTS_LISTING_MODEL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/display_text.h"
#include "console/terminal.h"
#include "prog_block/prog_block.h"
#include "tests/d88_model.h"

namespace d88test {

// The block of disk `index` as the model reads it with the lookups of
// progcut: what d88info must report of it.
struct ModelBlock {
  std::optional<std::int32_t> lead;
  std::int32_t run = 0;
  std::optional<prog_block::RunStop> stop;
  std::vector<int> data, zero, crc, deleted, status;
  bool nothingToCut = false;
  // The 16,384 bytes progcut writes, as the model reads them.
  std::vector<std::uint8_t> bytes;
  bool Complete() const { return lead == 256 && run == 63 && crc.empty() && deleted.empty() && status.empty(); }
  // The same as the product's record, for its wording.
  prog_block::BlockReport Report() const;
  // The digests d88info must give of `bytes`, none where there is nothing
  // to cut: the CRC-32 computed bit by bit (d88test::Crc32Text), the
  // SHA-256 by the system's, whose answers digest_test checks.
  std::optional<prog_block::BlockDigests> Digests() const;
};
ModelBlock BlockOf(D88Model& model, std::int32_t index);

// The track lines disk `index` must list, in order: with `ids` every
// sector's ID (without its flags, which the listing puts in brackets);
// otherwise a compact track (one C, H and N, data of 128 << N bytes,
// ordinary flags, the file holding all of it) as
// "  track T  C c H h R a-b,c,d-e N n  k x size", the R values as runs of
// consecutive numbers in stored order. Selects the disk.
std::vector<std::string> ExpectedTrackLines(D88Model& model, std::int32_t index, bool ids);
// The track lines of every disk the text listing lists in full, disk by
// disk: those that repeat no earlier disk (the others are one line).
std::vector<std::vector<std::string>> ExpectedListedTrackLines(D88Model& model, bool ids);

// The track lines of a listing, its wrapped lines whole again, grouped by
// the disk lines before them, with every bracketed part taken out.
std::vector<std::vector<std::string>> TrackLines(std::string_view listing);

// The lines that stand for disks repeating an earlier one, "disk 5 same as
// disk 0" or "disks 1-63 same as disk 0 (63 disks)": those the model's
// disks must give, and those of a listing.
std::vector<std::string> ExpectedRepeatLines(const D88Model& model);
std::vector<std::string> RepeatLines(std::string_view listing);

// Every sector object the JSON document must hold, disk by disk and track
// by track, as {"c":C,"h":H,...,"status":S}; and those the document holds,
// found by their opening '{"c":'.
std::vector<std::string> ExpectedSectorObjects(D88Model& model);
std::vector<std::string> SectorObjects(std::string_view document);

// The whole text listing d88info must write of the file at `path` (with
// `ids` or not), every line whole (d88test::Unwrapped), its names in
// `form` and the cut-with lines' file in `charset`.
std::string ExpectedListing(D88Model& model, const std::string& path, bool ids, console::TextForm form,
                            console::TerminalCharset charset);

// The summary d88info -s must write of the file at `path` alone, every
// line whole, in `form` and `charset` as above.
std::string ExpectedSummary(D88Model& model, const std::string& path, console::TextForm form,
                            console::TerminalCharset charset);

// Whether `text` is well-formed UTF-8 throughout, checked byte by byte
// here without the product's decoder.
bool IsStrictUtf8(std::string_view text);

}  // namespace d88test

#endif  // TESTS_LISTING_MODEL_H_
