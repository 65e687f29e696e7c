/*
 * Appends JSON to the caller's string, keeping just enough state to place the commas. Values, keys
 * and opening brackets first go through BeforeValue, which reads a stack of one flag per open
 * container. The caller must pair each opening with its closing and follow each key with one
 * value.
 */
#include "console/json_writer.h"

#include "console/hex_text.h"
#include "console/utf8_text.h"

namespace console {

namespace {

void AppendUnicodeEscape(std::string& out, std::uint8_t value) {
  out += "\\u00";
  AppendHexByte(out, value);
}

}  // namespace

void JsonWriter::BeforeValue() {
  // The key has already placed the comma and marked the member, so its value adds none.
  if (afterKey) {
    afterKey = false;
    return;
  }
  if (!hasMember.empty()) {
    if (hasMember.back()) text += ',';
    hasMember.back() = true;
  }
}

void JsonWriter::Open(char bracket) {
  BeforeValue();
  text += bracket;
  hasMember.push_back(false);
}

void JsonWriter::Close(char bracket) {
  // The parent's flag was set when this container opened, so a sibling after it gets its comma.
  if (!hasMember.empty()) hasMember.pop_back();
  text += bracket;
}

void JsonWriter::Key(std::string_view name) {
  BeforeValue();
  Quoted(name);
  text += ':';
  afterKey = true;
}

void JsonWriter::String(std::string_view utf8) {
  BeforeValue();
  Quoted(utf8);
}

void JsonWriter::Number(std::int64_t value) {
  BeforeValue();
  text += std::to_string(value);
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  text += value ? "true" : "false";
}

void JsonWriter::Null() {
  BeforeValue();
  text += "null";
}

void JsonWriter::Quoted(std::string_view utf8) {
  text += '"';
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t length = Utf8CharLength(utf8, at);
    const auto byte = static_cast<unsigned char>(utf8[at]);
    if (length == 0) {
      text += kReplacementCharacter;
      // Skips one byte only, so that a good character right after a bad byte is kept.
      ++at;
      continue;
    }
    if (byte == '"' || byte == '\\') {
      text += '\\';
      text += static_cast<char>(byte);
    } else if (IsAsciiControl(byte)) {
      AppendUnicodeEscape(text, byte);
    } else if (IsUtf8C1(utf8, at)) {
      // A C1 control, which a terminal showing the document would act on.
      AppendUnicodeEscape(text, static_cast<unsigned char>(utf8[at + 1]));
    } else {
      text += utf8.substr(at, length);
    }
    at += length;
  }
  text += '"';
}

}  // namespace console
