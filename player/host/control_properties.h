// The control's page properties: their values, the rules of their puts (SPEED kept negated,
// colour texts parsed into colours), the persisted property map, and the start view they
// give a player of the first object generation. Nothing here needs COM: the automation
// interface and the property bag convert their VARIANTs to PropertyValue and back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plenar {

class CP3DBrowserProxy;

// The automation ids of the control's members; these, not table positions, are what
// scripts and stored pages rely on.
enum KorvexDispId : int32_t {
  kDispSrc = 1,
  kDispInitRotX = 2,
  kDispInitRotY = 3,
  kDispInitRotZ = 4,
  kDispAxis = 5,
  kDispSpeed = 6,
  kDispBgColor = 7,
  kDispResize = 8,
  kDispTarget = 9,
  kDispLink = 10,
  kDispVersion = 11,
  kDispViewFinished = 12,
  kDispAntiAliasing = 13,
  kDispDisableHw = 14,
  kDispFrameSkip = 15,
  kDispAntiAliasingDelay = 16,
  kDispFrame = 17,
  kDispLastMessage = 18,
  kDispTriggerEvent = 20,
  kDispLoadKorvex = 21,
  kDispGetActionStatus = 22,
  kDispTriggerAction = 23,
  kDispPbColor = 31,
  kDispDisablePb = 32,
  kDispPostSnapshotPng = 33,
};

// Event ids of the control's event interface.
enum KorvexEventId : int32_t {
  kEventOnLoadFinished = 1,
  kEventOnLoadAborted = 2,
  kEventOnSceneLoaded = 3,
  kEventOnSendMessage = 4,
};

// Value types as VARTYPE numbers, which is how the persisted map stores them.
enum class PropertyType : uint16_t { kLong = 3, kFloat = 4, kDouble = 5, kText = 8, kBool = 11 };

inline constexpr int16_t kVariantTrue = -1;
inline constexpr int16_t kVariantFalse = 0;
inline constexpr const char16_t* kKorvexVersion = u"5.3.0.228";

// One property value: `number` for the numeric types (a bool is 0 or -1), `text` for kText
// (absent for a null text).
struct PropertyValue {
  PropertyType type = PropertyType::kLong;
  double number = 0;
  std::optional<std::u16string> text;
};

struct PropertyMapEntry {
  const char* name;
  int32_t dispid;
  PropertyType type;
};

// The persisted properties in stored order (after the extent "_cx", "_cy").
std::span<const PropertyMapEntry> KorvexPropertyMap();
// The entry whose name matches `name` ignoring case, or null.
const PropertyMapEntry* FindKorvexProperty(std::string_view name);

// A colour text read as a base-16 32-bit signed long, the way the page's colours have always
// been read: leading blanks, a sign and "0x" allowed, digits up to the first other
// character. False for a range error (the value then holds the clamped bound).
bool ParseColourText(const std::u16string* text, int32_t* value);
// The background colour of a BGCOLOR text: its low 24 bits; 0 for null or a range error.
uint32_t BackgroundColourOf(const std::u16string* text);
// The progress-bar colour of a PBCOLOR text: unmasked; 0xFFFFFF for null or a range error.
uint32_t ProgressBarColourOf(const std::u16string* text);

class CKorvexProperties {
 public:
  // Every property and both colours back to their initial values (the embedded object is
  // the control's, not reset here).
  void Reset();

  // Reads the property `dispid` as its own type; false for an id that is not a property.
  bool Get(int32_t dispid, PropertyValue* value) const;
  // Stores a value already of the property's type with the put's rules. E_INVALIDARG cases
  // (AntiAliasing outside 0 to 2, a negative delay) answer false and keep the old value;
  // so does an id that is not a settable property.
  bool Put(int32_t dispid, const PropertyValue& value);

  // Hands the start view (background, spin axis and speed, start zoom, link, start
  // rotation) to the player through its view state, then makes it take it.
  void ApplyParameters(CP3DBrowserProxy& proxy) const;

  std::optional<std::u16string> src, axis, bgcolor, pbcolor, target, link;
  float init_rot[3] = {0, 0, 0};
  float resize = 0;
  // The negation of SPEED.
  float speed = 0;
  uint32_t background_colour = 0;
  uint32_t progress_bar_colour = 0xFFFFFF;
  int16_t view_finished = kVariantFalse;
  int16_t disable_hw = kVariantFalse;
  int16_t frame_skip = kVariantTrue;
  int16_t disable_pb = kVariantFalse;
  // 0 automatic, 1 off, 2 on.
  int32_t anti_aliasing = 0;
  double anti_aliasing_delay_ms = 1000.0;
};

}  // namespace plenar
