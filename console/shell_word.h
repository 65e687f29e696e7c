// A path as one word of a POSIX shell's command line, for d88info's "cut
// with" line: a shell given the line as printed passes the program exactly
// the path's bytes, and the line holds only bytes its stream carries. A
// path is the file system's bytes, never a disk name's Shift_JIS, so none
// of display_text.h's escapes apply: a shell would take \xNN as four
// characters.

#ifndef CONSOLE_SHELL_WORD_H_
#define CONSOLE_SHELL_WORD_H_

#include <string>
#include <string_view>

#include "console/terminal.h"

namespace console {

// `bytes` as one shell word on a stream read in `charset`
// (platform::GetStreamCharset):
// - as they are, when every byte is one no shell acts on: an ASCII letter
//   or digit, or one of _ . / + , : = @ % -;
// - otherwise in single quotes, a quote as \' between them, where every
//   byte may stand in them as it is: a character of `charset` other than a
//   control (UTF-8 in kUtf8, a character of code page 932 that reads back,
//   ReadableShiftJisLength, in kShiftJis, printable ASCII in any other);
// - and each run of the bytes that may not (C0 controls, DEL, C1 controls
//   in UTF-8, bytes that are no character of `charset`) as $'\xNN...', the
//   POSIX.1-2024 quoting that bash, ksh, zsh and busybox sh read (dash
//   0.5.12 does not).
// After "-- " when the word would begin with '-', so that it is no option.
std::string ShellWord(std::string_view bytes, platform::TerminalCharset charset);

}  // namespace console

#endif  // CONSOLE_SHELL_WORD_H_
