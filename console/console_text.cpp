#include "console/console_text.h"

#include "console/terminal.h"

namespace console {

bool WriteText(std::FILE* stream, const ConsoleText& text) {
  const std::string_view bytes = IsUtf8Terminal(stream) ? text.utf8 : text.shiftJis;
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

bool WriteAndFlush(std::FILE* stream, std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  return std::fflush(stream) == 0 && written;
}

}  // namespace console
