// The simulation server's script: its items, and what happens to them when.
//
//   item NAME r8|i4|bool|bstr INITIAL [ro]
//   T value NAME V [Q]          T quality NAME Q
//   T delay MS                  T slow MS
//   T fail-writes NAME on|off   T refuse NAME on|off
//   T shutdown "REASON"         T disconnect        T restart
//
// T is in milliseconds. A word may be written in double quotes to hold blanks; inside,
// a backslash takes the next character as it is. Qualities are numbers (0xC0 or 192). Blank lines and lines starting with '#'
// are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/variant.h"

namespace platform::opc {

struct TimelineItem {
  std::string name;
  com::VARTYPE type = com::VT_R8;
  com::Variant initial;
  bool read_only = false;
};

struct TimelineEvent {
  enum class Kind {
    kValue, kQuality, kDelay, kSlow, kFailWrites, kRefuse, kShutdown, kDisconnect, kRestart
  };
  uint32_t time_ms = 0;
  Kind kind = Kind::kValue;
  std::string name;  // the item, or the shutdown's reason
  com::Variant value;
  bool has_quality = false;
  uint16_t quality = 0xC0;
  uint32_t ms = 0;
  bool on = false;
};

struct Timeline {
  std::vector<TimelineItem> items;
  std::vector<TimelineEvent> events;  // in time order (stable for equal times)
};

// Reads a script; false with "line N: what" in *error for the first bad line. Events name
// declared items only; at most 100 000 lines.
bool ParseTimeline(std::string_view text, Timeline* out, std::string* error);

// A value text for the item type; false when it does not convert.
bool ParseTimelineValue(com::VARTYPE type, std::string_view text, com::Variant* out);

// The value as log lines show it: numbers in their shortest form, "true"/"false", texts
// in double quotes.
std::string FormatLogValue(const com::VARIANT& value);

}  // namespace platform::opc
