// The JSON writer: documents it writes, read back by Python's own parser,
// value by value; and its exact text where the bytes matter (escapes and
// replacements).

#include "console/json_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "console/hex_text.h"
#include "image_builder/image_builder.h"
#include "tests/test_files.h"
#include "tests/test_support.h"

namespace console {
namespace {

// Strings given to the writer, and the text a parser reads from what it
// wrote: well-formed UTF-8 as it is, every byte of an ill-formed sequence
// as U+FFFD.
const struct {
  // The row with a NUL gives its length, as a plain literal would end there. The ill-formed rows
  // hold stray bytes, an overlong form (C0 AF), a surrogate (ED A0 80), a code point past U+10FFFF
  // (F4 90 80 80) and a sequence cut short (E3 82).
  std::string given;
  // ED A0 80 is one bad sequence but reads as three U+FFFD. In 95 5C just the 95 is replaced; the
  // 5C is a backslash of its own and stays.
  std::string read;
} kStrings[] = {
    {"", ""},
    {"plain", "plain"},
    {"\"\\/", "\"\\/"},
    {std::string("\x00\x01\x1f\x20\x7f", 5), std::string("\x00\x01\x1f\x20\x7f", 5)},
    {"\xc2\x80\xc2\x9f\xc2\xa0", "\xc2\x80\xc2\x9f\xc2\xa0"},
    {"\xe8\xa1\xa8\xf0\x9f\x98\x80", "\xe8\xa1\xa8\xf0\x9f\x98\x80"},
    {"\xff\x80", "\xef\xbf\xbd\xef\xbf\xbd"},
    {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
    {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    {"a\xe3\x82", "a\xef\xbf\xbd\xef\xbf\xbd"},
    {"\x95\x5c", "\xef\xbf\xbd\\"},
};

TEST(JsonWriter, PythonReadsWhatItWrites) {
  if (!d88test::CanReadJson()) GTEST_SKIP() << "no Python 3 here";
  std::string text;
  JsonWriter json(text);
  json.BeginObject();
  json.Key("strings");
  json.BeginArray();
  for (const auto& s : kStrings) json.String(s.given);
  json.EndArray();
  json.Key("numbers");
  json.BeginArray();
  for (const std::int64_t n :
       {std::int64_t{0}, std::int64_t{-1}, std::int64_t{255}, std::int64_t{std::numeric_limits<std::int32_t>::min()},
        std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
    json.Number(n);
  }
  json.EndArray();
  json.Key("empty object");
  json.BeginObject();
  json.EndObject();
  json.Key("empty array");
  json.BeginArray();
  json.EndArray();
  json.Key("nested");
  json.BeginArray();
  json.BeginObject();
  json.Key("\xff key");
  json.Bool(true);
  json.Key("b");
  json.Null();
  json.EndObject();
  json.BeginArray();
  json.Bool(false);
  json.EndArray();
  json.EndArray();
  json.EndObject();
  d88test::TempDir dir;
  d88test::WriteFile(dir / "doc.json", image_builder::Bytes(text.begin(), text.end()));

  std::string expected = " {5}\n.strings [" + std::to_string(std::size(kStrings)) + "]\n";
  for (std::size_t i = 0; i < std::size(kStrings); ++i) {
    expected += ".strings." + std::to_string(i) + " = s:" + console::HexBytes(kStrings[i].read) + "\n";
  }
  expected +=
      ".numbers [6]\n.numbers.0 = n:0\n.numbers.1 = n:-1\n.numbers.2 = n:255\n.numbers.3 = n:-2147483648\n"
      ".numbers.4 = n:9223372036854775807\n.numbers.5 = n:-9223372036854775808\n"
      ".empty object {0}\n.empty array [0]\n.nested [2]\n.nested.0 {2}\n"
      ".nested.0.\xef\xbf\xbd key = b:true\n.nested.0.b = null\n.nested.1 [1]\n.nested.1.0 = b:false\n";
  EXPECT_EQ(d88test::FlattenJson({dir / "doc.json"}).at(0), expected);
}

TEST(JsonWriter, EscapesAndCommasByteForByte) {
  std::string text;
  JsonWriter json(text);
  json.BeginArray();
  // The length of 12 carries the string past its NUL. C2 A0 is the first character beyond C1, so
  // it marks where escaping stops and is expected as its raw bytes.
  json.String(std::string("\"\\\x00\x1f\x7f\xc2\x80\xc2\x9f\xc2\xa0\xff", 12));
  json.Number(-7);
  json.BeginObject();
  json.Key("k");
  json.BeginArray();
  json.EndArray();
  // The comma before this key must survive the empty array: closing it returns to an object that
  // already has a member.
  json.Key("l");
  json.Number(1);
  json.EndObject();
  json.EndArray();
  // Controls a terminal would act on, were the document shown on one, are
  // escaped too: DEL and C1 as well as C0.
  EXPECT_EQ(text, "[\"\\\"\\\\\\u0000\\u001f\\u007f\\u0080\\u009f\xc2\xa0\xef\xbf\xbd\",-7,{\"k\":[],\"l\":1}]");
}

TEST(JsonWriter, TheCallerMayDrainTheBufferAtAnyPoint) {
  std::string whole, drained, part;
  JsonWriter one(whole), two(part);
  // Both writers take the same step, but the second one's buffer is emptied after it. A writer
  // that looked at the end of its text to decide on a comma would fail here: after 0 is drained,
  // the next number must still come out as ",1".
  const auto both = [&](auto step) {
    step(one);
    step(two);
    drained += part;
    part.clear();
  };
  both([](JsonWriter& w) { w.BeginObject(); });
  both([](JsonWriter& w) { w.Key("a"); });
  both([](JsonWriter& w) { w.BeginArray(); });
  for (int i = 0; i < 3; ++i) both([i](JsonWriter& w) { w.Number(i); });
  both([](JsonWriter& w) { w.EndArray(); });
  both([](JsonWriter& w) { w.Key("b"); });
  both([](JsonWriter& w) { w.String("x"); });
  both([](JsonWriter& w) { w.EndObject(); });
  // The literal pins the undrained text first, so the comparison after it can't pass on two
  // equally wrong outputs.
  EXPECT_EQ(whole, "{\"a\":[0,1,2],\"b\":\"x\"}");
  EXPECT_EQ(drained, whole);
}

}  // namespace
}  // namespace console
