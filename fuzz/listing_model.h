// What d88info's listings must hold of a file, drawn from the independent
// model (D88Model) alone: the track lines of the compact and the --ids
// listing, and the sector objects of the JSON document, each as the text it
// must be. Shared by the fuzz target and the test of the three forms.

#ifndef FUZZ_LISTING_MODEL_H_
#define FUZZ_LISTING_MODEL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/d88_model.h"

namespace d88fuzz {

// The track lines disk `index` must list, in order: with `ids` every
// sector's ID (without its flags, which the listing puts in brackets);
// otherwise a plain track (R in order, one C, H and N, data of 128 << N
// bytes, ordinary flags, the file holding all of it) as
// "  track T  C c H h R a-b N n  k x size". Selects the disk.
std::vector<std::string> ExpectedTrackLines(D88Model& model, std::int32_t index, bool ids);
// The track lines of every disk the text listing lists in full, disk by
// disk: those that repeat no earlier disk (the others are one line).
std::vector<std::vector<std::string>> ExpectedListedTrackLines(D88Model& model, bool ids);

// The track lines of a listing, grouped by the disk lines before them,
// with every bracketed part taken out.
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

// Whether `text` is well-formed UTF-8 throughout, checked byte by byte
// here without the product's decoder.
bool IsStrictUtf8(std::string_view text);

}  // namespace d88fuzz

#endif  // FUZZ_LISTING_MODEL_H_
