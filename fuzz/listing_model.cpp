/*
 * Derives from the model the lines and sector objects that a listing must hold, and cuts the same
 * pieces out of real output, so that a caller can compare the two as plain strings. The functions
 * that need sectors select a disk first and then read it track by track, which leaves the model on
 * the last disk selected. The extracting functions scan text alone and need no model.
 */
#include "fuzz/listing_model.h"

#include <algorithm>
#include <cstdio>

namespace d88fuzz {

namespace {

// The first sector sets C, H and N for the whole track, so one odd sector is enough to force the
// long form. The empty case returns before sectors[0] is read.
bool Plain(const std::vector<ModelSector>& sectors) {
  if (sectors.empty()) return false;
  const ModelSector& first = sectors[0];
  for (std::size_t i = 0; i < sectors.size(); ++i) {
    const ModelSector& s = sectors[i];
    // N 1 gives 256 and N 3 gives 1024; the cap keeps the shift within 64 bits for a wild N.
    const std::int64_t nominal = std::int64_t{128} << std::min<int>(s.n, 24);
    // The expected R does not wrap at 256, so FF followed by 00 is not in order.
    if (s.c != first.c || s.h != first.h || s.n != first.n || s.r != first.r + static_cast<std::int64_t>(i) ||
        s.density != 0 || s.deletedMark != 0 || s.status != 0 || s.dataSize != nominal || s.stored != s.dataSize) {
      return false;
    }
  }
  return true;
}

std::string IdText(const ModelSector& s) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X", s.c, s.h, s.r, s.n);
  return text;
}

// Needs at least one sector. On track 4, sixteen plain sectors from R 1 with N 1 give "  track 4
// C 2 H 0 R 1-16 N 1  16 x 256".
std::string TrackLine(std::int32_t track, const std::vector<ModelSector>& sectors, bool ids) {
  const ModelSector& first = sectors[0];
  std::string line = "  track " + std::to_string(track);
  if (ids || !Plain(sectors)) {
    line += " sectors " + std::to_string(sectors.size());
    for (const ModelSector& s : sectors) line += " " + IdText(s);
    return line;
  }
  line += "  C " + std::to_string(first.c) + " H " + std::to_string(first.h) + " R " + std::to_string(first.r);
  // The last R is 1 + 16 - 1 = 16 in that case; a lone sector shows its R without a range.
  if (sectors.size() > 1) line += "-" + std::to_string(first.r + sectors.size() - 1);
  return line + " N " + std::to_string(first.n) + "  " + std::to_string(sectors.size()) + " x " +
         std::to_string(first.dataSize);
}

}  // namespace

std::vector<std::vector<std::string>> ExpectedListedTrackLines(D88Model& model, bool ids) {
  std::vector<std::vector<std::string>> disks;
  for (std::int32_t index = 0; index < model.DiskCount(); ++index) {
    if (model.SameAs(index) < 0) disks.push_back(ExpectedTrackLines(model, index, ids));
  }
  return disks;
}

std::vector<std::string> ExpectedTrackLines(D88Model& model, std::int32_t index, bool ids) {
  model.Select(index);
  std::vector<std::string> lines;
  for (std::int32_t track = 0; track < 164; ++track) {
    const std::vector<ModelSector> sectors = model.ListSectorRecords(track);
    if (!sectors.empty()) lines.push_back(TrackLine(track, sectors, ids));
  }
  return lines;
}

std::vector<std::vector<std::string>> TrackLines(std::string_view listing) {
  std::vector<std::vector<std::string>> disks;
  for (std::size_t at = 0; at < listing.size();) {
    // A last line without a newline makes find return npos, which min turns into the end of the
    // text.
    const std::size_t end = std::min(listing.find('\n', at), listing.size());
    const std::string_view line = listing.substr(at, end - at);
    at = end + 1;
    if (line.substr(0, 5) == "disk ") disks.emplace_back();
    if (line.substr(0, 8) != "  track " || disks.empty()) continue;
    std::string bare;
    int depth = 0;
    // The depth rises before the test and falls after it, so both brackets go along with what they
    // hold: "a[b]c" becomes "ac".
    for (const char ch : line) {
      depth += ch == '[' ? 1 : 0;
      if (depth == 0) bare += ch;
      depth -= ch == ']' ? 1 : 0;
    }
    disks.back().push_back(bare);
  }
  return disks;
}

// Joins neighbouring disks that repeat the same earlier disk. If disks 1 to 63 all repeat disk 0,
// first is 1, last reaches 63 and the count is 63 - 1 + 1. A disk that repeats nothing gives no
// line and ends a run.
std::vector<std::string> ExpectedRepeatLines(const D88Model& model) {
  std::vector<std::string> lines;
  for (std::int32_t first = 0; first < model.DiskCount();) {
    const std::int32_t same = model.SameAs(first);
    std::int32_t last = first;
    while (same >= 0 && last + 1 < model.DiskCount() && model.SameAs(last + 1) == same) ++last;
    if (same >= 0) {
      char line[80];
      if (first == last) {
        std::snprintf(line, sizeof line, "disk %d same as disk %d", first, same);
      } else {
        std::snprintf(line, sizeof line, "disks %d-%d same as disk %d (%d disks)", first, last, same, last - first + 1);
      }
      lines.emplace_back(line);
    }
    first = last + 1;
  }
  return lines;
}

std::vector<std::string> RepeatLines(std::string_view listing) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < listing.size();) {
    const std::size_t end = std::min(listing.find('\n', at), listing.size());
    const std::string_view line = listing.substr(at, end - at);
    at = end + 1;
    // Four letters are compared so that both "disk 5" and "disks 1-63" pass.
    if (line.substr(0, 4) == "disk" && line.find(" same as disk ") != std::string_view::npos) lines.emplace_back(line);
  }
  return lines;
}

// Repeated disks are included here, unlike in the text listing. The comparison is by text, so key
// order and the lack of spaces matter.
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
  for (std::size_t at = document.find("{\"c\":"); at != std::string_view::npos;
       at = document.find("{\"c\":", at + 1)) {
    // The first closing brace ends the object, which works because a sector object nests nothing.
    // An object cut off by the end of the document is dropped.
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
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // After E0 a second byte below A0 would be an overlong form: E0 80 AF would spell U+002F.
      low = lead == 0xE0 ? 0xA0 : 0x80;
      // ED A0 80 would be the surrogate U+D800.
      high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      low = lead == 0xF0 ? 0x90 : 0x80;
      // F4 90 80 80 would be U+110000, past the last code point.
      high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
      return false;
    }
    // Checked before the loop reads the following bytes, so a sequence cut off at the end is
    // rejected without reading past it.
    if (text.size() - at < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return false;
    }
    at += length;
  }
  return true;
}

}  // namespace d88fuzz
