// A path as one word of a shell's command line, for d88info's "cut with"
// line: a shell given the line as printed passes the program exactly the
// path, and the line holds only what its stream carries. On POSIX systems
// the word is a POSIX shell's, on Windows the Command Prompt's (cmd.exe),
// each rule below; ShellWordFor picks this system's. A path is the file
// system's, never a disk name's Shift_JIS, so none of display_text.h's
// escapes apply: a shell would take \xNN as four characters.

#ifndef CONSOLE_SHELL_WORD_H_
#define CONSOLE_SHELL_WORD_H_

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "console/terminal.h"
#include "console/wrapped_line.h"

namespace console {

// `bytes` as one shell word on a stream read in `charset`
// (GetStreamCharset):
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
std::string ShellWord(std::string_view bytes, TerminalCharset charset);

// `utf8`, a path's UTF-8 form, as one word of a Command Prompt (cmd.exe)
// line typed as printed, which hands the program its command line for
// Windows' own parse of it (CommandLineToArgvW):
// - as it is, when every character is an ASCII letter or digit, or one of
//   _ . \ / : + - (which neither cmd.exe nor PowerShell acts on);
// - otherwise in double quotes, inside which cmd.exe takes spaces and
//   & | < > ^ ( ) ! ' as they are, and PowerShell all but $ ` and the
//   curly double quotes; each % stands outside them, between two quoted
//   parts ("50"%"off.d88"), so that whatever lies between two is no
//   variable's name (a name would not begin with a quote), and the
//   backslashes before a closing quote are doubled, so that they stay
//   backslashes;
// - after ".\" when it would begin with '-', so that it is no option.
// None when it holds what no such line carries: a control (C0, DEL, C1),
// a double quote (no Windows name holds one), or bytes that are no UTF-8.
std::optional<std::string> CommandPromptWord(std::string_view utf8);

// `path` as the word that d88info's lines name it by on `stream`, whose
// character set (GetStreamCharset) is `charset`: ShellWord of
// its bytes on POSIX systems; on Windows CommandPromptWord, in the code
// page of the stream (Utf8ForStream). `whole` is false where the
// stream cannot carry the word: a character its code page lacks stands as
// '?', or the word is the path itself where it has none; a line meant to
// be run is not written then.
struct StreamWord {
  std::string text;
  bool whole = true;
};
StreamWord ShellWordFor(const std::filesystem::path& path, std::FILE* stream, TerminalCharset charset);

// How a command line of this system's shell breaks: after " \" for a
// POSIX shell; on Windows never, since the Command Prompt's line that goes
// on (a ^ at its end) is another line to PowerShell, and PowerShell's (a
// `) is to the Command Prompt.
#ifdef _WIN32
inline constexpr WrappedLine::Kind kShellLine = WrappedLine::Kind::kWhole;
#else
inline constexpr WrappedLine::Kind kShellLine = WrappedLine::Kind::kShell;
#endif

}  // namespace console

#endif  // CONSOLE_SHELL_WORD_H_
