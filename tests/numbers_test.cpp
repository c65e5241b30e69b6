// The one number grammar every reader of a number uses: scenarios, --set and
// the other options, panel files.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "panel/core/formats/numbers.h"

namespace zavran::panel {
namespace {

// Runs parse_integer and parse_real over tables of texts, each row giving the value expected or
// nullopt for a refusal. The whole text has to be a number: blanks around it or letters after it
// refuse it. Whole numbers are also held to a range the caller passes, while a real number comes
// back as a RealRead with either a value or a fault text.
TEST(Numbers, WholeNumbers) {
  // The table is read with the full range of the type, so its refusals come from the grammar or
  // from overflow: 0xFFFFFFFFFFFFFFFF is refused, not wrapped to -1.
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
  const struct {
    const char* text;
    std::optional<std::int64_t> value;  // within [least, most]
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"-42", -42},
      {"+42", 42},
      {"0x3E8", 1000},
      {"0X3e8", 1000},
      {"-0x10", -16},
      {"007", 7},
      {"9223372036854775807", most},
      {"-9223372036854775808", least},
      {"9223372036854775808", std::nullopt},
      {"0xFFFFFFFFFFFFFFFF", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"0x", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"--1", std::nullopt},
      {"0x1g", std::nullopt},
      {"12abc", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_integer(c.text, least, most), c.value) << '"' << c.text << '"';
  // The range asked for.
  EXPECT_EQ(parse_integer("100", 0, 99), std::nullopt);
  EXPECT_EQ(parse_integer("-1", 0, 99), std::nullopt);
  // The upper bound belongs to the range: 99 is read, 100 is not.
  EXPECT_EQ(parse_integer("99", 0, 99), 99);
}

TEST(Numbers, RealNumbers) {
  // The smallest double above zero. 4.9e-324 rounds to it, while 1e-400 is less than half of it
  // and rounds to 0.
  const double subnormal = std::numeric_limits<double>::denorm_min();
  const struct {
    const char* text;
    std::optional<double> value;
    const char* fault;
  } cases[] = {
      {"2400", 2400, nullptr},
      {"-12.5", -12.5, nullptr},
      {"+.5", 0.5, nullptr},
      {"5.", 5, nullptr},
      {"1e3", 1000, nullptr},
      {"1.5E-2", 0.015, nullptr},
      {"0x3E8", 1000, nullptr},
      {"-0x10", -16, nullptr},
      // Subnormals and numbers below them are read as the nearest double.
      {"4.9e-324", subnormal, nullptr},
      {"1e-310", 1e-310, nullptr},
      {"1e-400", 0, nullptr},
      {"1.7976931348623157e308", std::numeric_limits<double>::max(), nullptr},
      {"1e309", std::nullopt, "not a finite number"},
      {"-1e309", std::nullopt, "not a finite number"},
      // Hex fractions and exponents are not of the grammar, signed or not.
      {"0x1p3", std::nullopt, "not a number"},
      {"-0x1p3", std::nullopt, "not a number"},
      {"0x1.8", std::nullopt, "not a number"},
      {"inf", std::nullopt, "not a number"},
      {"-infinity", std::nullopt, "not a number"},
      {"nan", std::nullopt, "not a number"},
      {"", std::nullopt, "not a number"},
      {".", std::nullopt, "not a number"},
      {"e5", std::nullopt, "not a number"},
      {"1e", std::nullopt, "not a number"},
      {"1e+", std::nullopt, "not a number"},
      {" 1", std::nullopt, "not a number"},
      {"1,5", std::nullopt, "not a number"},
      {"fast", std::nullopt, "not a number"},
  };
  for (const auto& c : cases) {
    const RealRead r = parse_real(c.text);
    // Compared exactly, with no tolerance: 1.5E-2 must give the very double that the literal 0.015
    // gives.
    EXPECT_EQ(r.value, c.value) << '"' << c.text << '"';
    if (c.fault) {
      // The two fault texts keep apart a well-formed number too large for a double, such as 1e309,
      // and a text outside the grammar.
      ASSERT_NE(r.fault, nullptr) << c.text;
      EXPECT_STREQ(r.fault, c.fault) << c.text;
    } else {
      // A value never comes with a fault, even when it was rounded to 0.
      EXPECT_EQ(r.fault, nullptr) << c.text;
    }
  }
}

}  // namespace
}  // namespace zavran::panel
