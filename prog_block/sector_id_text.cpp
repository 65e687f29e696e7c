/*
 * Builds a sector ID's text by one appending routine, which the string-returning form calls on an
 * empty string, so both give the same text.
 */
#include "prog_block/sector_id_text.h"

#include "console/hex_text.h"

namespace prog_block {

using console::AppendHexByte;
using console::HexCase;

std::string FormatSectorId(const d88::SectorId& id) {
  std::string text;
  AppendSectorId(text, id);
  return text;
}

// Adds 11 characters after what `out` already holds, clearing nothing.
void AppendSectorId(std::string& out, const d88::SectorId& id) {
  AppendHexByte(out, id.c, HexCase::kUpper);
  out += ':';
  AppendHexByte(out, id.h, HexCase::kUpper);
  out += ':';
  AppendHexByte(out, id.r, HexCase::kUpper);
  out += ':';
  AppendHexByte(out, id.n, HexCase::kUpper);
}

}  // namespace prog_block
