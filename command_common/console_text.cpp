#include "command_common/console_text.h"

#include "command_common/terminal.h"

namespace progcut {

bool WriteText(std::FILE* stream, const ConsoleText& text) {
  const std::string_view bytes = platform::IsUtf8Terminal(stream) ? text.utf8 : text.shiftJis;
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

}  // namespace progcut
