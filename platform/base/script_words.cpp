/*
 * Turns a script line into words and words into integers or virtual key codes, and lays out a list
 * for a usage text. SplitWords makes one forward pass over the bytes. ParseKey tries the single
 * character, the decimal code and the function keys in turn, and leaves the rest to NamedKey. The
 * functions keep no state between calls; the readers report failure as false or 0.
 */
#include "platform/base/script_words.h"

#include <cctype>
#include <charconv>
#include <utility>

namespace platform::base {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string Upper(std::string_view text) {
  std::string out;
  // toupper takes only unsigned char values and EOF, so a byte above 0x7F must not reach it as a
  // negative char.
  for (const char c : text) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool ReadInteger(std::string_view text, int64_t low, int64_t high, int64_t* out) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so end must reach the end of text:
  // "12x" reads 12 and is still refused. *out changes only on success.
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return false;
  *out = value;
  return true;
}

bool SplitWords(std::string_view line, std::vector<std::string>* words, std::string* message,
                std::vector<bool>* quoted) {
  words->clear();
  if (quoted) quoted->clear();
  size_t i = 0;
  while (true) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) return true;
    std::string word;
    const bool in_quotes = line[i] == '"';
    if (in_quotes) {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\') {
          // i is already past the backslash here, so a backslash that ends the line is refused
          // before line[i] is read.
          if (i == line.size() || (line[i] != '"' && line[i] != '\\')) {
            *message = "bad escape in quotes";
            return false;
          }
          word += line[i++];
          continue;
        }
        word += c;
      }
      if (!closed) {
        *message = "unterminated quote";
        return false;
      }
      // After the closing quote only a blank or the line's end may follow: "a"b is refused.
      if (i < line.size() && !IsBlank(line[i])) {
        *message = "quote inside a word";
        return false;
      }
    } else {
      while (i < line.size() && !IsBlank(line[i])) {
        if (line[i] == '"') {
          *message = "quote inside a word";
          return false;
        }
        word += line[i++];
      }
    }
    // Quotes with nothing inside still push an empty word. On a failure, words keeps those split
    // before the fault.
    words->push_back(std::move(word));
    if (quoted) quoted->push_back(in_quotes);
  }
}

uint32_t NamedKey(std::string_view name) {
  // Each script language grew its own spelling (RETURN beside Enter, PRIOR beside PageUp);
  // every parser takes all of them so that a script's keys read alike everywhere.
  static const std::pair<const char*, uint32_t> kNamed[] = {
      {"LEFT", 0x25},   {"UP", 0x26},   {"RIGHT", 0x27},     {"DOWN", 0x28},     {"PRIOR", 0x21},
      {"PAGEUP", 0x21}, {"PGUP", 0x21}, {"NEXT", 0x22},      {"PAGEDOWN", 0x22}, {"PGDN", 0x22},
      {"HOME", 0x24},   {"END", 0x23},  {"TAB", 0x09},       {"RETURN", 0x0D},   {"ENTER", 0x0D},
      {"ESCAPE", 0x1B}, {"ESC", 0x1B},  {"SPACE", 0x20},     {"INSERT", 0x2D},   {"INS", 0x2D},
      {"DELETE", 0x2E}, {"DEL", 0x2E},  {"BACKSPACE", 0x08}, {"BACK", 0x08},
  };
  const std::string k = Upper(name);
  for (const auto& [n, vk] : kNamed) {
    if (k == n) return vk;
  }
  return 0;
}

uint32_t ParseKey(std::string_view key) {
  const std::string k = Upper(key);
  // A lone digit is the key itself ("7" gives 0x37), which is why decimal codes need two digits.
  if (k.size() == 1 && ((k[0] >= 'A' && k[0] <= 'Z') || (k[0] >= '0' && k[0] <= '9')))
    return static_cast<uint8_t>(k[0]);
  int64_t code = 0;
  if (k.size() >= 2 && std::isdigit(static_cast<unsigned char>(k[0]))) {
    return ReadInteger(k, 1, 255, &code) ? static_cast<uint32_t>(code) : 0;
  }
  // F5 gives 0x70 + 5 - 1 = 0x74. F0 and F13 fail the range and end as 0 in NamedKey.
  if (k.size() >= 2 && k[0] == 'F' && ReadInteger(std::string_view(k).substr(1), 1, 12, &code))
    return static_cast<uint32_t>(0x70 + code - 1);
  return NamedKey(k);
  return 0;
}

std::string WrapList(std::string_view lead, const std::vector<std::string>& items, size_t width,
                     size_t indent) {
  std::string text(lead);
  size_t line_start = 0;
  bool first = true;
  for (const std::string& item : items) {
    if (!first) text += ",";
    // Counts the line so far with its comma, a blank, the item and the comma that may follow it:
    // after "lead: aaaa," (11) a five-letter item makes 18 and fits a width of 18, a six-letter
    // one makes 19 and wraps.
    if (!first && text.size() - line_start + 1 + item.size() + 1 > width) {
      text += "\n";
      line_start = text.size();
      text += std::string(indent, ' ');
    } else {
      text += " ";
    }
    text += item;
    first = false;
  }
  return text;
}

}  // namespace platform::base
