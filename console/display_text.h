// The bytes a name or a path becomes on a stream (progcut's own texts are
// console_text.h's): a disk's name is Shift_JIS as the disk stores it, a path or a
// command-line argument is in the system's own encoding, and a stream is a
// file or a pipe, or a terminal that shows UTF-8, Shift_JIS or something
// else. Whatever the form, a byte that a terminal may act on (a C0
// control, DEL, a C1 control raw or in UTF-8) is written as \xNN.

#ifndef CONSOLE_DISPLAY_TEXT_H_
#define CONSOLE_DISPLAY_TEXT_H_

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace console {

// How text is shown on a stream.
enum class TextForm {
  kOwnBytes,  // a file, a pipe, a Shift_JIS terminal: characters as their own bytes
  kUtf8,      // a terminal that shows UTF-8: names converted from Shift_JIS
  kAscii,     // any other terminal: every byte outside ASCII as \xNN
};

// The form for `stream` by what it reaches (GetTerminalCharset):
// a file or a pipe gets the bytes as they are. progcut's messages.
TextForm TextFormFor(std::FILE* stream);

// The form for `stream` by the character set it is read in, whatever it
// reaches (GetStreamCharset): kUtf8 for UTF-8, kOwnBytes for
// Shift_JIS, kAscii for any other, to a terminal, a file or a pipe alike,
// so that all that goes to one stream is in one encoding. d88info's.
TextForm StreamTextForm(std::FILE* stream);

// A disk name, Shift_JIS bytes as stored, in the form it takes between
// double quotes. It reads back to exactly those bytes: \xNN is the byte NN,
// \\ a backslash, \" a quote, and anything else is itself (in kUtf8, the
// Shift_JIS form of each UTF-8 character). A character shows as itself,
// converted to UTF-8 in kUtf8 and as its own bytes in kOwnBytes, only
// where ReadableShiftJisLength finds one; every other byte is \xNN, both
// bytes of a pair alike, so that no character starts on the second byte
// of a pair. In kOwnBytes a pair whose second byte is 0x5C, which would
// read as an escape, is \xNN\x5c, and one whose second byte begins a
// UTF-8 C1 control is no pair.
std::string QuotedName(std::string_view shiftJis, TextForm form);

// Text the system gave (a path, a command-line argument) in `form`,
// unquoted: backslashes stay, as Windows paths hold them. In kUtf8 each
// byte that is not part of a UTF-8 character is \xNN; in kOwnBytes each
// byte that is not part of a character ReadableShiftJisLength finds.
std::string SystemText(std::string_view bytes, TextForm form);

// `path` as a message on `stream` shows it: PathForDisplay, then
// SystemText in `form`, TextFormFor(stream) unless given.
std::string PathText(const std::filesystem::path& path, std::FILE* stream);
std::string PathText(const std::filesystem::path& path, std::FILE* stream, TextForm form);

// A disk name as UTF-8 text, for a reader that wants characters (JSON):
// each Shift_JIS character converted by the system, U+FFFD for each byte
// that is not part of one, and for each of the two bytes of a pair that
// the system does not convert, or converts to a character of private use
// (the user-defined rows F0 40 to F9 FC). Controls pass as they are.
std::string ShiftJisToUtf8(std::string_view shiftJis);

// The length of the Shift_JIS character that may start at `at` in `text`,
// by the shape of its bytes alone: 2 for a lead byte and a second byte of
// a pair, 1 for a byte of ASCII or a half-width katakana; 0 where none
// starts (a lead byte at the end or before a byte no pair ends with, a
// byte no character uses, or `at` past the end).
std::size_t ShiftJisCharLength(std::string_view text, std::size_t at);

// The length of the character of code page 932 at `at` in `text` that a
// reader gets back as those bytes, by the system's own table (iconv's
// CP932; code page 932 on Windows): 1 for printable ASCII, 1 or 2 for a
// character the table converts to one character that is neither a
// control nor of private use (not the user-defined rows F0 40 to F9 FC)
// and back to the same bytes (not the NEC and IBM rows that read back as
// another pair); 0 for anything else: a control, a byte of no character
// (80, A0, FD to FF), a lead byte that begins no pair, a pair the table
// does not hold (85 40, EB 40), or no table at hand. What a Shift_JIS
// stream carries as its own bytes, in every text.
std::size_t ReadableShiftJisLength(std::string_view text, std::size_t at);

// The columns of a terminal that `text` takes, as written in `form`. In
// kUtf8, the sum of its characters' widths: 2 for a wide or full-width
// character (the CJK scripts, kana, Hangul, full-width forms, most
// emoji), 0 for a combining mark or a zero-width character, 1 for any
// other and for each byte of no character. In kOwnBytes its bytes, since
// a Shift_JIS pair is a full-width character and a byte alone a half-width
// one; in kAscii its bytes.
std::size_t DisplayColumns(std::string_view text, TextForm form);

}  // namespace console

#endif  // CONSOLE_DISPLAY_TEXT_H_
