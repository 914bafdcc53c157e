/*
 * Turns the text of a script into items and time-ordered events, and renders values for log lines.
 * ParseTimeline cuts the text into lines, SplitWords cuts a line into words, and small parsers
 * convert single words, answering false for bad input; ParseTimeline alone words the error
 * message. An event's value is read with the type of the item it names, so an item has to be
 * declared above the events that use it. No state is kept between calls.
 */
#include "platform/opc/timeline.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <unordered_map>

#include "platform/com/bstr.h"

namespace platform::opc {
namespace {

constexpr size_t kMaxLines = 100000;

// Splits a line into words; false for an unterminated quote.
bool SplitWords(std::string_view line, std::vector<std::string>* words) {
  words->clear();
  size_t i = 0;
  while (i < line.size()) {
    // A carriage return counts as a blank, so scripts with CRLF line ends parse the same.
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    std::string word;
    // A quote opens a quoted word only at the word's start; inside a bare word it is an ordinary
    // character. The closing quote ends the word even with no blank after it: "a"b gives a and b.
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash that ends the line has nothing to escape; it is kept, and the quote then
        // counts as unterminated.
        if (c == '\\' && i < line.size()) {
          word += line[i++];
        } else {
          word += c;
        }
      }
      if (!closed) return false;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
        word += line[i++];
    }
    words->push_back(std::move(word));
  }
  return true;
}

bool ParseU32(std::string_view text, uint32_t* out) {
  int base = 10;
  // from_chars does not take the 0x prefix itself, so it is cut off here: 0xC0 becomes C0 in base
  // 16, 192. A bare "0x" stays decimal and fails at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out, base);
  // Requiring the whole text to be used rejects "12ms", which from_chars alone would read as 12.
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParseQuality(std::string_view text, uint16_t* out) {
  uint32_t q = 0;
  // Checked before narrowing: 0x100C0 would otherwise pass as 0xC0.
  if (!ParseU32(text, &q) || q > 0xFFFF) return false;
  *out = static_cast<uint16_t>(q);
  return true;
}

bool ParseOnOff(std::string_view text, bool* on) {
  // The comma assigns first and then returns true: the result says the word was recognised, *on
  // which one it was.
  if (text == "on") return *on = true, true;
  if (text == "off") return *on = false, true;
  return false;
}


}  // namespace

bool ParseTimelineValue(com::VARTYPE type, std::string_view text, com::Variant* out) {
  com::Variant v;
  switch (type) {
    case com::VT_R8: {
      double d = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
      if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
      v = com::Variant::Double(d);
      break;
    }
    case com::VT_I4: {
      int32_t n = 0;
      // Decimal only, unlike ParseU32: "0x10" stops at the x and is refused.
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
      if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
      v = com::Variant::Int(n);
      break;
    }
    case com::VT_BOOL:
      if (text == "true" || text == "1") {
        v = com::Variant::Bool(true);
      } else if (text == "false" || text == "0") {
        v = com::Variant::Bool(false);
      } else {
        return false;
      }
      break;
    case com::VT_BSTR:
      v = com::Variant::Text(text);
      break;
    default:
      return false;
  }
  *out = v;
  return true;
}

// Quotes and backslashes in a text get a backslash, the form SplitWords undoes: a"b is shown as
// "a\"b".
std::string FormatLogValue(const com::VARIANT& value) {
  if (value.vt == com::VT_BSTR) {
    std::string text = "\"";
    for (char c : com::BstrToUtf8(value.bstrVal)) {
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    return text + "\"";
  }
  return com::VariantToDisplayText(value);
}

// Everything is built in a local Timeline and moved to *out at the end, so a failed parse leaves
// *out untouched.
bool ParseTimeline(std::string_view text, Timeline* out, std::string* error) {
  Timeline t;
  // The items by name: a script may declare and name many.
  std::unordered_map<std::string, size_t> items;
  // The map holds indexes because t.items may reallocate as it grows; a returned pointer is good
  // only until the next item is added.
  auto find_item = [&](const std::string& name) -> const TimelineItem* {
    const auto it = items.find(name);
    return it == items.end() ? nullptr : &t.items[it->second];
  };
  std::vector<std::string> w;
  size_t line_no = 0;
  size_t start = 0;
  // With <=, the empty rest after a final newline counts as a line too: "a\n" is two.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_no;
    if (line_no > kMaxLines) {
      *error = "line " + std::to_string(line_no) + ": too many lines";
      return false;
    }
    auto fail = [&](const std::string& what) {
      *error = "line " + std::to_string(line_no) + ": " + what;
      return false;
    };
    if (!SplitWords(line, &w)) return fail("unterminated quote");
    // A first word written as "" is empty; its [0] is then the terminating null, so the line goes
    // on and fails as a time.
    if (w.empty() || w[0][0] == '#') continue;
    if (w[0] == "item") {
      if (w.size() < 4 || w.size() > 5) return fail("expected: item NAME TYPE INITIAL [ro]");
      TimelineItem item;
      item.name = w[1];
      if (w[2] == "r8") item.type = com::VT_R8;
      else if (w[2] == "i4") item.type = com::VT_I4;
      else if (w[2] == "bool") item.type = com::VT_BOOL;
      else if (w[2] == "bstr") item.type = com::VT_BSTR;
      else return fail("unknown type \"" + w[2] + "\"");
      if (!ParseTimelineValue(item.type, w[3], &item.initial)) return fail("bad initial value");
      if (w.size() == 5) {
        if (w[4] != "ro") return fail("expected \"ro\"");
        item.read_only = true;
      }
      // The size before push_back is the index this item will get, so the order of the two
      // matters.
      if (!items.emplace(item.name, t.items.size()).second)
        return fail("item \"" + item.name + "\" declared twice");
      t.items.push_back(std::move(item));
      continue;
    }
    TimelineEvent e;
    if (!ParseU32(w[0], &e.time_ms)) return fail("expected a time or \"item\"");
    if (w.size() < 2) return fail("missing event");
    const std::string& verb = w[1];
    // The subtraction is unsigned: the size check above keeps it from wrapping.
    const size_t args = w.size() - 2;
    // Checks the index itself, so it may be called before the argument count is tested.
    auto need_item = [&](size_t index) -> const TimelineItem* {
      return index < w.size() ? find_item(w[index]) : nullptr;
    };
    if (verb == "value") {
      const TimelineItem* item = need_item(2);
      if (args < 2 || args > 3 || !item) return fail("expected: value ITEM V [Q]");
      e.kind = TimelineEvent::Kind::kValue;
      e.name = w[2];
      if (!ParseTimelineValue(item->type, w[3], &e.value)) return fail("bad value");
      if (args == 3) {
        if (!ParseQuality(w[4], &e.quality)) return fail("bad quality");
        e.has_quality = true;
      }
    } else if (verb == "quality") {
      if (args != 2 || !need_item(2)) return fail("expected: quality ITEM Q");
      e.kind = TimelineEvent::Kind::kQuality;
      e.name = w[2];
      if (!ParseQuality(w[3], &e.quality)) return fail("bad quality");
      e.has_quality = true;
    } else if (verb == "delay" || verb == "slow") {
      if (args != 1 || !ParseU32(w[2], &e.ms)) return fail("expected: " + verb + " MS");
      e.kind = verb == "delay" ? TimelineEvent::Kind::kDelay : TimelineEvent::Kind::kSlow;
    } else if (verb == "fail-writes" || verb == "refuse") {
      if (args != 2 || !need_item(2) || !ParseOnOff(w[3], &e.on))
        return fail("expected: " + verb + " ITEM on|off");
      e.kind = verb == "refuse" ? TimelineEvent::Kind::kRefuse : TimelineEvent::Kind::kFailWrites;
      e.name = w[2];
    } else if (verb == "shutdown") {
      if (args > 1) return fail("expected: shutdown \"REASON\"");
      e.kind = TimelineEvent::Kind::kShutdown;
      if (args == 1) e.name = w[2];
    } else if (verb == "disconnect" || verb == "restart") {
      if (args != 0) return fail("unexpected words after " + verb);
      e.kind = verb == "disconnect" ? TimelineEvent::Kind::kDisconnect
                                    : TimelineEvent::Kind::kRestart;
    } else {
      return fail("unknown event \"" + verb + "\"");
    }
    t.events.push_back(std::move(e));
  }
  // Script lines may come in any time order. Stability keeps events of equal time as written: 100,
  // 50, 100 becomes 50, then the first 100, then the second.
  std::stable_sort(t.events.begin(), t.events.end(),
                   [](const TimelineEvent& a, const TimelineEvent& b) {
                     return a.time_ms < b.time_ms;
                   });
  *out = std::move(t);
  return true;
}

}  // namespace platform::opc
