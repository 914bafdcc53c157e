/*
 * Keeps the control's page properties and turns them into the start view of a player. Put applies
 * each property's rule as the value arrives and refreshes what is derived from it, so the two
 * colours follow their texts; Get undoes SPEED's negation for reading. ApplyParameters then reads
 * the stored fields and writes the parts of the start view twice, into the proxy's staging copy
 * and into the player's view state, with ResetView as the last call.
 */
#include "player/host/control_properties.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "platform/base/log.h"
#include "platform/com/bstr.h"
#include "player/host/browser_proxy.h"
#include "player/host/view_state.h"
#include "player/scene/matrix4x4.h"

namespace plenar {
namespace {

// The order is the stored format: streams carry no names, so moving, adding or removing an entry
// breaks streams already saved. kDispVersion has no entry, as Put has no case for it.
constexpr PropertyMapEntry kPropertyMap[] = {
    {"SRC", kDispSrc, PropertyType::kText},
    {"INITROTX", kDispInitRotX, PropertyType::kFloat},
    {"INITROTY", kDispInitRotY, PropertyType::kFloat},
    {"INITROTZ", kDispInitRotZ, PropertyType::kFloat},
    {"AXIS", kDispAxis, PropertyType::kText},
    {"RESIZE", kDispResize, PropertyType::kFloat},
    {"SPEED", kDispSpeed, PropertyType::kFloat},
    {"BGCOLOR", kDispBgColor, PropertyType::kText},
    {"TARGET", kDispTarget, PropertyType::kText},
    {"LINK", kDispLink, PropertyType::kText},
    {"ViewFinished", kDispViewFinished, PropertyType::kBool},
    {"AntiAliasing", kDispAntiAliasing, PropertyType::kLong},
    {"DisableHW", kDispDisableHw, PropertyType::kBool},
    {"FrameSkip", kDispFrameSkip, PropertyType::kBool},
    {"AntiAliasingDelay", kDispAntiAliasingDelay, PropertyType::kDouble},
    {"PBCOLOR", kDispPbColor, PropertyType::kText},
    {"DisablePB", kDispDisablePb, PropertyType::kBool},
};

// Degrees to radians as the start rotation has always converted them, in single precision.
constexpr float kDegreesToRadians = 0.017453292f;
// SPEED is per second, the player's spin speed per frame of a 60 Hz clock.
constexpr float kSpeedPerFrame = 0.016666668f;

bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// Reads one float the way "%f" does: blanks, then a number; `text` moves past it.
bool ReadFloat(std::string_view* text, float* value) {
  size_t at = 0;
  while (at < text->size() && IsBlank(static_cast<char16_t>((*text)[at]))) ++at;
  // std::from_chars takes a minus sign but no plus, so a plus is stepped over here.
  if (at < text->size() && (*text)[at] == '+') ++at;
  const char* first = text->data() + at;
  const auto [end, error] = std::from_chars(first, text->data() + text->size(), *value);
  if (error != std::errc() && error != std::errc::result_out_of_range) return false;
  text->remove_prefix(static_cast<size_t>(end - text->data()));
  return true;
}

// The spin axis of an AXIS text of three numbers "x,y,z"; false when it has fewer.
bool ParseAxisNumbers(std::string_view text, float axis[3]) {
  // The comma must come straight after a number, while blanks after it are taken by ReadFloat:
  // "1,2.5, -3" is read, "1 ,2,3" fails at the second round. Text after the third number is
  // ignored.
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (text.empty() || text.front() != ',') return false;
      text.remove_prefix(1);
    }
    if (!ReadFloat(&text, &axis[i])) return false;
  }
  return true;
}

// Fixed-size fields go to both copies through here; writing one alone would leave the staging copy
// and the player's view state different.
void Send(CP3DBrowserProxy& proxy, int32_t offset, int32_t size, const void* bytes) {
  proxy.Staging().Write(offset, size, bytes);
  proxy.WriteViewState(offset, size, bytes);
}

int16_t AsVariantBool(double number) { return number != 0 ? kVariantTrue : kVariantFalse; }

}  // namespace

std::span<const PropertyMapEntry> KorvexPropertyMap() { return kPropertyMap; }

const PropertyMapEntry* FindKorvexProperty(std::string_view name) {
  for (const PropertyMapEntry& entry : kPropertyMap)
    if (SameIgnoringCase(entry.name, name)) return &entry;
  return nullptr;
}

bool ParseColourText(const std::u16string* text, int32_t* value) {
  *value = 0;
  if (!text) return true;
  const std::u16string& s = *text;
  size_t at = 0;
  while (at < s.size() && IsBlank(s[at])) ++at;
  bool negative = false;
  if (at < s.size() && (s[at] == u'+' || s[at] == u'-')) negative = s[at++] == u'-';
  // The prefix is taken only when a digit follows it. In "0x" alone the 0 is then read as a digit
  // and the x ends the number, giving 0.
  if (at + 2 < s.size() && s[at] == u'0' && (s[at + 1] == u'x' || s[at + 1] == u'X') &&
      HexDigit(s[at + 2]) >= 0)
    at += 2;
  // Magnitudes are counted in 64 bits and clamped once past the 32-bit range.
  const uint64_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
  uint64_t magnitude = 0;
  bool overflow = false;
  for (; at < s.size() && HexDigit(s[at]) >= 0; ++at) {
    magnitude = magnitude * 16 + static_cast<uint64_t>(HexDigit(s[at]));
    // Pinned at one past the limit, the magnitude stays over it with further digits and cannot
    // wrap, however long the text. The negative limit is one larger, so "-80000000" fits exactly
    // while "80000000" is a range error.
    if (magnitude > limit) {
      overflow = true;
      magnitude = limit + 1;
    }
  }
  if (overflow) {
    *value = negative ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    return false;
  }
  *value = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                         : static_cast<int64_t>(magnitude));
  return true;
}

uint32_t BackgroundColourOf(const std::u16string* text) {
  int32_t value = 0;
  if (!text || !ParseColourText(text, &value)) return 0;
  // "1FF8000" parses to 0x1FF8000 and the mask leaves 0xFF8000; "-1" gives 0xFFFFFF.
  return static_cast<uint32_t>(value) & 0xFFFFFFu;
}

uint32_t ProgressBarColourOf(const std::u16string* text) {
  int32_t value = 0;
  if (!text || !ParseColourText(text, &value)) return 0xFFFFFFu;
  return static_cast<uint32_t>(value);
}

void CKorvexProperties::Reset() { *this = CKorvexProperties(); }

bool CKorvexProperties::Get(int32_t dispid, PropertyValue* value) const {
  const auto text = [value](const std::optional<std::u16string>& t) {
    value->type = PropertyType::kText;
    value->text = t;
  };
  // The text is dropped so that a value object reused from an earlier Get of a text does not carry
  // it along.
  const auto number = [value](PropertyType type, double n) {
    value->type = type;
    value->number = n;
    value->text.reset();
  };
  switch (dispid) {
    case kDispSrc:
      text(src);
      break;
    case kDispAxis:
      text(axis);
      break;
    case kDispBgColor:
      text(bgcolor);
      break;
    case kDispPbColor:
      text(pbcolor);
      break;
    case kDispTarget:
      text(target);
      break;
    case kDispLink:
      text(link);
      break;
    case kDispVersion:
      text(std::u16string(kKorvexVersion));
      break;
    case kDispInitRotX:
    case kDispInitRotY:
    case kDispInitRotZ:
      // The three ids are consecutive (2, 3, 4), so the difference is the axis index 0, 1 or 2.
      number(PropertyType::kFloat, init_rot[dispid - kDispInitRotX]);
      break;
    case kDispResize:
      number(PropertyType::kFloat, resize);
      break;
    case kDispSpeed:
      number(PropertyType::kFloat, -speed);
      break;
    case kDispViewFinished:
      number(PropertyType::kBool, view_finished);
      break;
    case kDispDisableHw:
      number(PropertyType::kBool, disable_hw);
      break;
    case kDispFrameSkip:
      number(PropertyType::kBool, frame_skip);
      break;
    case kDispDisablePb:
      number(PropertyType::kBool, disable_pb);
      break;
    case kDispAntiAliasing:
      number(PropertyType::kLong, anti_aliasing);
      break;
    case kDispAntiAliasingDelay:
      number(PropertyType::kDouble, anti_aliasing_delay_ms);
      break;
    default:
      return false;
  }
  return true;
}

bool CKorvexProperties::Put(int32_t dispid, const PropertyValue& value) {
  // The value's type tag is not looked at: the caller must already have converted to the
  // property's type, and a text id given a plain number would store a null text.
  const auto as_float = static_cast<float>(value.number);
  switch (dispid) {
    case kDispSrc:
      src = value.text;
      break;
    case kDispAxis:
      axis = value.text;
      break;
    case kDispTarget:
      target = value.text;
      break;
    case kDispLink:
      link = value.text;
      break;
    case kDispBgColor:
      bgcolor = value.text;
      // The parsed colour is refreshed with the text, and a null text takes it back to its
      // default, 0 here and 0xFFFFFF for PBCOLOR.
      background_colour = BackgroundColourOf(bgcolor ? &*bgcolor : nullptr);
      break;
    case kDispPbColor:
      pbcolor = value.text;
      progress_bar_colour = ProgressBarColourOf(pbcolor ? &*pbcolor : nullptr);
      break;
    case kDispInitRotX:
    case kDispInitRotY:
    case kDispInitRotZ:
      init_rot[dispid - kDispInitRotX] = as_float;
      break;
    case kDispResize:
      resize = as_float;
      break;
    case kDispSpeed:
      speed = -as_float;
      break;
    case kDispViewFinished:
      view_finished = AsVariantBool(value.number);
      break;
    case kDispDisableHw:
      disable_hw = AsVariantBool(value.number);
      break;
    case kDispFrameSkip:
      frame_skip = AsVariantBool(value.number);
      break;
    case kDispDisablePb:
      disable_pb = AsVariantBool(value.number);
      break;
    case kDispAntiAliasing:
      // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
      // A fraction passes and is cut: 1.5 is kept as 1.
      if (!(value.number >= 0 && value.number <= 2)) return false;
      anti_aliasing = static_cast<int32_t>(value.number);
      break;
    case kDispAntiAliasingDelay:
      if (!(value.number >= 0)) return false;
      anti_aliasing_delay_ms = value.number;
      break;
    default:
      return false;
  }
  return true;
}

void CKorvexProperties::ApplyParameters(CP3DBrowserProxy& proxy) const {
  // The background: the colour unmasked, and whether the text converted without a range
  // error.
  int32_t colour = 0;
  uint8_t colour_set = 0;
  // A range error sends the clamped bound with a flag of 0; no BGCOLOR sends 0 for both, so these
  // two fields are written on each call.
  if (bgcolor) colour_set = ParseColourText(&*bgcolor, &colour) ? 1 : 0;
  Send(proxy, kViewBackgroundColour, 4, &colour);
  Send(proxy, kViewBackgroundFlag, 1, &colour_set);

  if (axis) {
    const std::string text = platform::com::Utf16ToUtf8(*axis);
    const float one = 1.0f;
    // A letter writes its own component only, and the other two keep what the player has; they are
    // not cleared first.
    if (SameIgnoringCase(text, "X")) {
      Send(proxy, kViewStartAxis, 4, &one);
    } else if (SameIgnoringCase(text, "Y")) {
      Send(proxy, kViewStartAxis + 4, 4, &one);
    } else if (SameIgnoringCase(text, "Z")) {
      Send(proxy, kViewStartAxis + 8, 4, &one);
    } else if (float numbers[3]; ParseAxisNumbers(text, numbers)) {
      for (int i = 0; i < 3; ++i) Send(proxy, kViewStartAxis + 4 * i, 4, &numbers[i]);
    } else {
      // Fewer than three numbers: the player keeps the axis it has.
      platform::base::Log(platform::base::LogLevel::kWarning,
                          "AXIS \"" + text + "\" is neither X, Y, Z nor three numbers");
    }
  }

  // SPEED 30 is held as -30 and sent as -0.5 per frame.
  const float spin_speed = speed * kSpeedPerFrame;
  Send(proxy, kViewStartSpeed, 4, &spin_speed);
  const int32_t word = 0;
  Send(proxy, kViewWord, 4, &word);
  // Zero stands for not set: the zoom the player has is left in place.
  if (resize != 0) Send(proxy, kViewStartZoom, 4, &resize);
  if (link) {
    const std::string text = platform::com::Utf16ToUtf8(*link);
    proxy.Staging().SetString(kViewLinkUrl, text.c_str());
    proxy.SetViewStateString(kViewLinkUrl, text.c_str());
  }
  if (target) {
    const std::string text = platform::com::Utf16ToUtf8(*target);
    proxy.Staging().SetString(kViewLinkTarget, text.c_str());
    proxy.SetViewStateString(kViewLinkTarget, text.c_str());
  }

  // Each start angle turns the start rotation on the left, x first, then y, then z.
  for (int i = 0; i < 3; ++i) {
    if (init_rot[i] == 0) continue;
    const int32_t angle_offset = kViewStartAngles + 4 * i;
    Send(proxy, angle_offset, 4, &init_rot[i]);
    CMatrix4x4 start;
    float angle = 0;
    // The rotation is read back from the player each round, so each turn builds on the one before,
    // and on whatever start rotation the player held at the call. With X and Z set, the result is
    // Rz · Rx · start.
    proxy.ReadViewState(kViewStartRotation, 64, start.m);
    proxy.ReadViewState(angle_offset, 4, &angle);
    const CVector3 unit_axis{i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f};
    CMatrix4x4 rotation;
    rotation.SetRotation(unit_axis, angle * kDegreesToRadians);
    CMatrix4x4 turned;
    rotation.Multiply(&turned, start);
    Send(proxy, kViewStartRotation, 64, turned.m);
  }
  // Last, because the player takes the start view at this call; fields sent after it would miss
  // it.
  proxy.ResetView();
}

}  // namespace plenar
