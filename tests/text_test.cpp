// Outside text as messages and JSON show it: one line, nothing a terminal takes
// for a command, valid UTF-8 in JSON whatever the bytes; and the near-name
// suggestions of the command line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "panel/core/files/json.h"
#include "panel/core/formats/text.h"

namespace {

using zavran::panel::escaped;
using zavran::panel::json_string;
using zavran::panel::nearest_name;
using zavran::panel::shown_text;

TEST(Text, MessagesShowControlCharactersEscaped) {
  const struct {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain text", "Tachometer 1", "Tachometer 1"},
      {"a newline", "61\n=1", "61\\n=1"},
      {"a tab and a carriage return", "a\tb\rc", "a\\tb\\rc"},
      {"a terminal escape", "\x1b[2Jclear", "\\x1b[2Jclear"},
      {"a bell and a NUL",
       std::string("a\x07"
                   "b\0c",
                   5),
       "a\\x07b\\x00c"},
      {"DEL", "a\x7f", "a\\x7f"},
      {"Cyrillic passes", "\xd0\x90\xd0\xb2\xd0\xb8\xd0\xb0", "\xd0\x90\xd0\xb2\xd0\xb8\xd0\xb0"},
      {"a C1 control (CSI) in UTF-8",
       "a\xc2\x9b"
       "2J",
       "a\\xc2\\x9b2J"},
      {"a byte that is no UTF-8", "fly\xff", "fly\\xff"},
      {"a raw C1 byte",
       "a\x9b"
       "2J",
       "a\\x9b2J"},
      {"a cut-off sequence", "a\xd0", "a\\xd0"},
      {"an overlong form", "\xc0\xaf", "\\xc0\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"a four-byte character", "\xf0\x9f\x9b\xa9", "\xf0\x9f\x9b\xa9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escaped(c.text), c.shown) << c.name;
    EXPECT_EQ(shown_text(c.text), c.shown) << c.name << ": short text is not cut";
  }
}

TEST(Text, ShownTextIsCutShortOnACharacterBoundary) {
  EXPECT_EQ(shown_text(std::string(61, 'a')), std::string(60, 'a') + "...");
  EXPECT_EQ(shown_text(std::string(60, 'a')), std::string(60, 'a'));
  // 59 bytes and a two-byte letter that would end at byte 61: the letter is left out whole.
  EXPECT_EQ(shown_text(std::string(59, 'a') + "\xd0\x90"), std::string(59, 'a') + "...");
  // Escapes count by the bytes they stand for.
  EXPECT_EQ(shown_text(std::string(70, '\n')), [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "\\n";
    return s + "...";
  }());
}

TEST(Text, JsonStringsAreValidUtf8WhateverTheBytes) {
  const struct {
    const char* name;
    std::string text;
    std::string reads_back;
  } cases[] = {
      {"plain", "Tachometer 1", "Tachometer 1"},
      {"quotes and backslashes", "a\"b\\c", "a\"b\\c"},
      {"control characters", std::string("a\n\x1b\0", 4), std::string("a\n\x1b\0", 4)},
      {"Cyrillic", "\xd0\x90\xd0\xb2", "\xd0\x90\xd0\xb2"},
      {"a Windows-1251 letter", "\xc0\xe2\xe8\xe0", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"a lone continuation byte", "a\x80z", "a\xef\xbf\xbdz"},
      {"a cut-off sequence at the end", "a\xe2\x82", "a\xef\xbf\xbd\xef\xbf\xbd"},
      {"a surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    const std::string literal = json_string(c.text);
    // nlohmann refuses invalid UTF-8 in what it parses and in what it dumps.
    nlohmann::json parsed;
    ASSERT_NO_THROW(parsed = nlohmann::json::parse(literal)) << c.name << ": " << literal;
    EXPECT_EQ(parsed.get<std::string>(), c.reads_back) << c.name;
    EXPECT_NO_THROW((void)parsed.dump()) << c.name;
  }
}

TEST(Text, NearestNameIsSuggestedOnlyWhenNear) {
  const std::vector<std::string> options{"json", "gauge", "panel", "module", "help"};
  const struct {
    const char* word;
    const char* suggests;
  } cases[] = {
      {"jsn", "json"}, {"gauges", "gauge"}, {"PANEL", "panel"}, {"modul", "module"},
      {"x", ""},       {"xml", ""},         {"", ""},           {"completely-else", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(nearest_name(c.word, options), c.suggests) << c.word;
}

}  // namespace
