/*
 * Builds JSON text by appending to strings. show_json writes one show, handing gauges, elements
 * and clicks to json_list with a function that writes a single item, and those functions pass
 * names and fractional values through json_string and json_number. Fixed keys and integers are
 * appended directly. No writer adds a line break, and json_string escapes those inside names, so a
 * show stays on one line.
 */
#include "panel/core/files/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "panel/core/formats/text.h"

namespace zavran::panel {

std::string json_number(double value) {
  if (!std::isfinite(value)) return "null";
  // Negative zero compares equal to 0, so the assignment turns it into positive zero too.
  if (value == 0) value = 0;  // no "-0"
  // The shortest form of a double takes at most 24 characters, so 32 bytes are enough and ec is
  // not looked at.
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, end);
  // 3 is printed as "3" and becomes "3.0", while "0.5" and "1e+20" stay as they are.
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text;
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    // A length of 0 marks a byte that starts no valid sequence. Stepping over that one byte lets
    // the next be tried afresh, so the loop always advances.
    const std::size_t length = utf8_sequence_length(std::string_view(text).substr(i));
    if (length == 0) {
      out += "\\ufffd";  // a byte that is no UTF-8: the replacement character
      ++i;
      continue;
    }
    if (length > 1) {
      out.append(text, i, length);
      i += length;
      continue;
    }
    const char c = text[i++];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        // Only single-byte characters get here. 0x7F is escaped as well, though JSON would allow
        // it bare.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

namespace {

const char* bool_text(bool b) { return b ? "true" : "false"; }

std::string element_json(const DisplayElement& e) {
  std::string out = "{\"kind\": ";
  switch (e.kind) {
    case ElementKind::static_image: out += "\"static\", \"bitmap\": " + std::to_string(e.bitmap); break;
    case ElementKind::needle:
      out += "\"needle\", \"bitmap\": " + std::to_string(e.bitmap) + ", \"token\": " + std::to_string(e.token) +
             ", \"value\": " + json_number(e.value) + ", \"direction\": " + json_number(e.direction) +
             ", \"turned\": " + json_number(e.turned);
      break;
    case ElementKind::icon:
      out += "\"icon\", \"bitmap\": " + std::to_string(e.bitmap) + ", \"token\": " + std::to_string(e.token) +
             ", \"value\": " + json_number(e.value) + ", \"state\": " + std::to_string(e.state);
      break;
  }
  return out + ", \"hidden\": " + bool_text(e.hidden()) + "}";
}

std::string click_json(const ClickRecord& c) {
  return "{\"x\": " + std::to_string(c.x) + ", \"y\": " + std::to_string(c.y) +
         ", \"flags\": " + std::to_string(c.flags) + ", \"hit\": " + bool_text(c.hit) +
         ", \"result\": " + std::to_string(c.result) + "}";
}

}  // namespace

std::string show_json(std::uint64_t tick, const std::vector<KeyEventRecord>& events,
                      const std::vector<ShownGauge>& gauges) {
  std::string out = "{\"tick\": " + std::to_string(tick) + ", \"events\": ";
  out += json_list(events, [](const KeyEventRecord& e) {
    return "{\"event\": " + std::to_string(e.event) + ", \"value\": " + std::to_string(e.value) + "}";
  });
  out += ", \"gauges\": ";
  out += json_list(gauges, [](const ShownGauge& s) {
    const DisplayGauge& g = *s.gauge;
    return "{\"name\": " + json_string(g.name) + ", \"alias\": " + json_string(g.alias) +
           ", \"help_id\": " + std::to_string(g.help_id) + ", \"elements\": " + json_list(g.elements, element_json) +
           ", \"clicks\": " + json_list(s.clicks, click_json) + "}";
  });
  return out + "}";
}

}  // namespace zavran::panel
