// A sector ID as both tools show it, in the block's report and in the
// listings: C:H:R:N, each byte as two upper-case hex digits
// ("01:00:F7:01").

#ifndef PROG_BLOCK_SECTOR_ID_TEXT_H_
#define PROG_BLOCK_SECTOR_ID_TEXT_H_

#include <string>

#include "disk_image/d88_format.h"

namespace prog_block {

std::string FormatSectorId(const d88::SectorId& id);
// FormatSectorId's text appended to `out`.
void AppendSectorId(std::string& out, const d88::SectorId& id);

}  // namespace prog_block

#endif  // PROG_BLOCK_SECTOR_ID_TEXT_H_
