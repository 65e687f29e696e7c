// One Shift_JIS character in UTF-8 and back, which only the system's own
// tables can answer as the user's other programs do: iconv's CP932 on
// POSIX (the Windows code page, in which 0x5C is the backslash and not the
// yen sign), MultiByteToWideChar and WideCharToMultiByte with code page 932
// on Windows. POSIX and Windows side by side in shift_jis.cpp.

#ifndef CONSOLE_SHIFT_JIS_H_
#define CONSOLE_SHIFT_JIS_H_

#include <string>
#include <string_view>

namespace console::platform {

// Converts `character`, the bytes of one Shift_JIS character (one or two),
// to UTF-8 and appends it to `utf8`. False, with `utf8` unchanged, when the
// system's table has no character for those bytes, when it does not use
// them all, or when no table is at hand.
bool AppendShiftJisAsUtf8(std::string_view character, std::string& utf8);

// The other way: `utf8`, one or more whole characters, as Shift_JIS bytes
// appended to `shiftJis`. False, with `shiftJis` unchanged, when one of
// them has no Shift_JIS form or the bytes are not UTF-8.
bool AppendUtf8AsShiftJis(std::string_view utf8, std::string& shiftJis);

}  // namespace console::platform

#endif  // CONSOLE_SHIFT_JIS_H_
