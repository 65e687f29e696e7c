// Writes one JSON document, piece by piece, into a buffer the caller
// drains as it goes, so that a document of any length takes bounded memory.
// It only writes: what it produces is strict UTF-8 JSON whatever bytes it
// is given, with commas and nesting kept by the writer.

#ifndef CONSOLE_JSON_WRITER_H_
#define CONSOLE_JSON_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace console {

class JsonWriter {
 public:
  // Appends to `out`, which the caller may empty between any two calls.
  explicit JsonWriter(std::string& out) : text(out) {}

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  // The name of the next member of the object that is open.
  void Key(std::string_view name);
  // A string: `utf8` as UTF-8, each byte that is not part of a well-formed
  // character written as U+FFFD; the quote, the backslash and the controls
  // (C0, DEL and C1) escaped.
  void String(std::string_view utf8);
  void Number(std::int64_t value);
  void Bool(bool value);
  void Null();

 private:
  void BeforeValue();
  void Open(char bracket);
  void Close(char bracket);
  void Quoted(std::string_view utf8);

  std::string& text;
  // For each container open, whether it has a member yet.
  std::vector<bool> hasMember;
  bool afterKey = false;
};

}  // namespace console

#endif  // CONSOLE_JSON_WRITER_H_
