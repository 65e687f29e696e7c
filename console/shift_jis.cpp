#include "console/shift_jis.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <cstddef>

namespace console::platform {

namespace {

// Far more than one character needs in either direction; the functions
// refuse longer input rather than grow.
constexpr std::size_t kMaxInput = 64;
constexpr std::size_t kMaxOutput = 4 * kMaxInput;

}  // namespace

#ifdef _WIN32

namespace {

constexpr UINT kShiftJisCodePage = 932;

// `text` from code page `from` to code page `to` through UTF-16, every
// character or nothing.
bool Convert(std::string_view text, UINT from, UINT to, std::string& out) {
  if (text.empty() || text.size() > kMaxInput) return false;
  wchar_t wide[kMaxInput];
  const int wideLength = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                             wide, static_cast<int>(kMaxInput));
  if (wideLength <= 0) return false;
  char bytes[kMaxOutput];
  BOOL defaulted = FALSE;
  // Code page 932 takes neither flag's pointer argument as UTF-8 does: no
  // best fit there, and a default character is a failure.
  const bool toUtf8 = to == CP_UTF8;
  const int length = WideCharToMultiByte(to, toUtf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, wide, wideLength,
                                         bytes, static_cast<int>(kMaxOutput), nullptr, toUtf8 ? nullptr : &defaulted);
  if (length <= 0 || defaulted) return false;
  out.append(bytes, static_cast<std::size_t>(length));
  return true;
}

}  // namespace

bool AppendShiftJisAsUtf8(std::string_view character, std::string& utf8) {
  return Convert(character, kShiftJisCodePage, CP_UTF8, utf8);
}

bool AppendUtf8AsShiftJis(std::string_view utf8, std::string& shiftJis) {
  return Convert(utf8, CP_UTF8, kShiftJisCodePage, shiftJis);
}

#else

namespace {

// `text` from `from` to `to` by iconv, every byte or nothing. A converter
// is opened for each call: the names it serves are short, and nothing then
// outlives the call.
bool Convert(std::string_view text, const char* from, const char* to, std::string& out) {
  if (text.empty() || text.size() > kMaxInput) return false;
  const iconv_t converter = iconv_open(to, from);
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  char in[kMaxInput];
  char bytes[kMaxOutput];
  text.copy(in, text.size());
  char* inAt = in;
  char* outAt = bytes;
  std::size_t inLeft = text.size();
  std::size_t outLeft = sizeof bytes;
  const bool converted = iconv(converter, &inAt, &inLeft, &outAt, &outLeft) != static_cast<std::size_t>(-1) &&
                         inLeft == 0 &&
                         // The converter's final state, for a table that
                         // holds back a character.
                         iconv(converter, nullptr, nullptr, &outAt, &outLeft) != static_cast<std::size_t>(-1);
  iconv_close(converter);
  if (!converted || outLeft == sizeof bytes) return false;
  out.append(bytes, sizeof bytes - outLeft);
  return true;
}

}  // namespace

bool AppendShiftJisAsUtf8(std::string_view character, std::string& utf8) {
  return Convert(character, "CP932", "UTF-8", utf8);
}

bool AppendUtf8AsShiftJis(std::string_view utf8, std::string& shiftJis) {
  return Convert(utf8, "UTF-8", "CP932", shiftJis);
}

#endif

}  // namespace console::platform
