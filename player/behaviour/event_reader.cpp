// Reading the event list of an object file: events, their action sets, and the
// conversions applied to what older files store.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_set>

#include "player/behaviour/action.h"
#include "player/behaviour/action_catalogue.h"
#include "player/behaviour/event.h"
#include "player/behaviour/event_manager.h"
#include "player/behaviour/motion_controller.h"
#include "player/behaviour/motion_factory.h"
#include "player/format/chunk_object.h"
#include "player/format/chunk_stream.h"
#include "player/format/chunk_values.h"
#include "player/format/class_registry.h"
#include "player/format/tag.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace {

// Turns the tagged chunks of an event list into events and actions held by an event manager.
// CEventManager::ReadEvents adds an event per known tag and lets CEvent::Read split its chunk into
// settings, action sets and properties; ReadActions then reads a common head and a type-dependent
// body for an action. The chunk loops share one pattern: peek a tag, skip the chunk if it is
// unknown, otherwise take the tag, open a sub-stream and close it before the parent is used again.
// Failure travels up as false, and ReadEvents then removes the event being filled. Once an event
// is complete, AdjustLegacyActions converts its older actions.
constexpr uint32_t kTagEventSettings = MakeTag("7399");
constexpr uint32_t kTagActionSet = MakeTag("72AS");
constexpr uint32_t kTagEventProperties = MakeTag("72PS");
constexpr uint32_t kTagScriptCallback = MakeTag("7415");
constexpr uint32_t kTagDelay = MakeTag("7457");
constexpr uint32_t kTagDelayValue = MakeTag("7458");
constexpr uint32_t kTagTextureName = MakeTag("BGTN");
constexpr uint32_t kTagBackgroundColour = MakeTag("BGBS");

// Event tags "7300" to "7313" and their kinds.
constexpr int32_t kEventKindOfTag[] = {0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21};

// The event kind of a tag; -1 for any other tag.
int32_t EventKindOfTag(uint32_t tag) {
  // The index supplies the last two decimal digits of the tag: i = 12 builds "7312" and gives kind
  // 20. The bound must stay equal to the length of kEventKindOfTag.
  for (int i = 0; i < 14; ++i) {
    const char text[5] = {'7', '3', static_cast<char>('0' + i / 10),
                          static_cast<char>('0' + i % 10), 0};
    if (tag == MakeTag(text)) return kEventKindOfTag[i];
  }
  return -1;
}

// An action tag's type and layout variant.
struct ActionTag {
  // Four characters and the terminator, in the form MakeTag takes.
  const char tag[5];
  // The id by which ReadActions looks up the action type and ReadActionBody picks the fields to
  // read.
  int32_t type;
  // Tells apart tags that share a type but store different fields.
  int variant;
};
// Type ids cannot be computed from the tag digits: "7408" is type 8 but "7409" is type 10. Several
// tags may lead to one type, as "7404", "7432" and "7441" give type 4 with variants 0, 1 and 2.
// ReadActions skips a tag that is not listed.
constexpr ActionTag kActionTags[] = {
    {"7400", 0, 0},  {"7401", 1, 0},  {"7402", 2, 0},  {"7403", 3, 0},  {"7404", 4, 0},
    {"7405", 5, 0},  {"7406", 6, 0},  {"7407", 7, 0},  {"7408", 8, 0},  {"7409", 10, 0},
    {"7410", 11, 0}, {"7411", 12, 0}, {"7412", 13, 0}, {"7413", 14, 0}, {"7414", 15, 0},
    {"7415", 16, 0}, {"7418", 19, 0}, {"7419", 20, 0}, {"7420", 21, 0}, {"7421", 22, 0},
    {"7422", 23, 0}, {"7423", 24, 0}, {"7424", 25, 0}, {"7425", 26, 0}, {"7426", 27, 0},
    {"7427", 28, 0}, {"7428", 29, 0}, {"7429", 30, 0}, {"7430", 31, 0}, {"7431", 32, 0},
    {"7432", 4, 1},  {"7433", 33, 0}, {"7434", 34, 0}, {"7435", 35, 0}, {"7437", 34, 1},
    {"7438", 37, 0}, {"7439", 38, 0}, {"7440", 39, 0}, {"7441", 4, 2},  {"7442", 40, 0},
    {"7445", 41, 0}, {"7446", 42, 0}, {"7447", 43, 0}, {"7448", 44, 0}, {"7449", 45, 0},
    {"7455", 46, 0}, {"7456", 47, 0}, {"7457", 36, 0}, {"7459", 48, 0}, {"7460", 49, 0},
    {"7461", 50, 0}, {"7462", 51, 0}, {"7464", 37, 1}, {"7465", 52, 0}, {"7470", 53, 0},
    {"7471", 54, 0}, {"7473", 55, 0}, {"7474", 56, 0}, {"7482", 57, 0}, {"7483", 58, 0},
    {"7484", 59, 0}, {"7485", 60, 0}, {"7487", 40, 1}, {"7493", 62, 0}, {"7494", 63, 0},
    {"7495", 37, 2}, {"7496", 64, 0},
};

// The result points into the constant table, so it stays valid and is not to be freed. Null makes
// ReadActions skip the chunk.
const ActionTag* FindActionTag(uint32_t tag) {
  for (const ActionTag& entry : kActionTags) {
    if (MakeTag(entry.tag) == tag) return &entry;
  }
  return nullptr;
}

// A stored string; empty reads as none.
std::optional<std::string> String(CChunkStream& s) {
  // The stream status is not tested here, so nullopt alone does not show that the read succeeded;
  // callers check the status themselves.
  std::string text;
  s.ReadString(&text);
  if (text.empty()) return std::nullopt;
  return text;
}
// Stricter than the kError tests in the chunk loops: a status other than kOk counts as failure
// here.
bool Ok(const CChunkStream& s) { return s.status() == StreamStatus::kOk; }

// A count of items of at least min_size bytes each, or -1 when the bytes left cannot hold
// it (or it is negative): a count is never trusted beyond the data that would carry it.
int32_t Count(CChunkStream& s, size_t min_size) {
  const int32_t count = ReadI32(s);
  // Dividing the bytes left, instead of multiplying the count, cannot overflow. With 10 bytes left
  // and min_size 4, a count of 2 passes and 3 is refused. The negative test must come before the
  // cast, and min_size must not be zero.
  if (!Ok(s) || count < 0 || static_cast<size_t>(count) > s.Remaining() / min_size) return -1;
  return count;
}
// The smallest stored string: its length word, or one terminator in "0100" files.
size_t MinStringSize(const CChunkStream& s) { return s.version() == kVersion0100 ? 1 : 4; }

// Reads count strings, handing each non-empty one to add. False on a bad count.
template <typename Add>
bool ReadStrings(CChunkStream& s, Add add) {
  const int32_t count = Count(s, MinStringSize(s));
  if (count < 0) return false;
  for (int32_t i = 0; i < count && Ok(s); ++i) {
    // An empty string uses up one of the count without reaching add, so fewer items than the
    // stored count may be added. The pointer is valid only during the call, because text ends with
    // the iteration.
    if (std::optional<std::string> text = String(s)) add(text->c_str());
  }
  return Ok(s);
}

// Reads count ids into ids, without repeats when unique is set. False on a bad count.
bool ReadIds(CChunkStream& s, std::vector<int32_t>* ids, bool unique) {
  const int32_t count = Count(s, 4);
  if (count < 0) return false;
  // Repeats are found through a set, so that many ids cost a look-up each, not a scan.
  std::unordered_set<int32_t> seen;
  // Ids already in the vector count as seen, so a repeat of one of them is dropped too.
  if (unique) seen.insert(ids->begin(), ids->end());
  for (int32_t i = 0; i < count && Ok(s); ++i) {
    const int32_t id = ReadI32(s);
    // Leaves before the push, so that the result of a failed read is not stored as an id.
    if (!Ok(s)) break;
    // insert reports false for an id already in the set. The first occurrence keeps its place: 5,
    // 7, 5 is stored as 5, 7.
    if (unique && !seen.insert(id).second) continue;
    ids->push_back(id);
  }
  return Ok(s);
}

// Says whether an action body opens with a counted list of strings. A wrong answer for a type
// shifts each later read in its chunk, since the count would be taken for a parameter or the other
// way round.
bool HasTextArguments(int32_t type) {
  if (type >= 2 && type <= 5) return true;
  if (type == 7 || type == 8) return true;
  if (type >= 10 && type <= 15) return true;
  if (type >= 20 && type <= 22) return true;
  if (type >= 26 && type <= 29) return true;
  if (type >= 32 && type <= 34) return true;
  if (type == 37 || type == 38) return true;
  if (type >= 40 && type <= 60) return true;
  return type >= 62 && type <= 64;
}

// The types whose settings are their controller's.
bool HasControllerSettings(int32_t type) {
  // ReadActionBody casts the action to CMotionAction on the strength of this answer, so a type may
  // be listed only if its action is of that class. The listed types also have text arguments,
  // which are read before the controller gets the stream.
  switch (type) {
    case 41:
    case 42:
    case 43:
    case 44:
    case 45:
    case 47:
    case 50:
    case 51:
    case 53:
    case 60:
    case 63:
    case 64:
      return true;
    default:
      return false;
  }
}

// Maps one byte of a packed colour to 0 to 1; the factor is 1/255, so 0xFF gives about 1.0 and
// 0x80 about 0.502. The cast to unsigned keeps sign bits out of the shift when the stored colour
// is negative.
float ColourByte(int32_t colour, int shift) {
  return static_cast<float>((static_cast<uint32_t>(colour) >> shift) & 0xFF) * 0.003921569f;
}

// Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, and the top byte is ignored.
// 0x00FF8000 gives red 1.0, green 0.502 and blue 0.
void SetColour(CSetBackgroundAction& action, int32_t colour) {
  action.params.red = ColourByte(colour, 16);
  action.params.green = ColourByte(colour, 8);
  action.params.blue = ColourByte(colour, 0);
}

// The "Set background" sub-chunks of files from version 930 on.
bool ReadBackground(CEventManager& manager, CSetBackgroundAction& action, CChunkStream& s) {
  // The sub-chunks may come in any order, and a repeated one overwrites the values of the one
  // before.
  for (uint32_t tag = s.PeekTag(); tag != kTagEnd; tag = s.PeekTag()) {
    if (tag != kTagTextureName && tag != kTagPicture && tag != kTagBackgroundColour) {
      // SkipChunk is called with the tag still pending, whereas InitOverChunk below needs it taken
      // first.
      s.SkipChunk();
      if (s.status() == StreamStatus::kError) return false;
      continue;
    }
    s.TakeTag();
    std::unique_ptr<CChunkStream> sub = CChunkStream::InitOverChunk(s);
    if (!sub) return false;
    if (tag == kTagTextureName) {
      action.texture_name = String(*sub);
    } else if (tag == kTagPicture) {
      std::unique_ptr<CChunkObject> picture = manager.ReadPicture(*sub);
      if (!picture) return false;
      action.params.picture = std::shared_ptr<CChunkObject>(std::move(picture));
    } else {
      SetColour(action, ReadI32(*sub));
      action.params.mode = ReadI32(*sub);
    }
    if (sub->status() == StreamStatus::kError) return false;
    // The parent may go on only once the sub-stream is closed, and its status is tested after that
    // so that a failed close is noticed too.
    sub.reset();
    if (s.status() == StreamStatus::kError) return false;
  }
  return true;
}

// The argument part and the parameters of an action of the type.
bool ReadActionBody(CEventManager& manager, CAction& action, int32_t type, int variant,
                    CChunkStream& s) {
  // The file version decides, next to the tag's variant, which fields the chunk holds.
  const int32_t version = manager.GetFileVersion();
  if (HasTextArguments(type)) {
    if (!ReadStrings(s, [&](const char* text) { action.AddArgument(text, kArgumentText, true); })) {
      return false;
    }
  } else if (type == kActionSetMousePointer) {
    // Read before the argument is looked up, so the stream moves on even when the action has no
    // argument to set.
    const int32_t cursor = ReadI32(s);
    // The value goes into an argument the action already has; none is added here.
    auto* first = static_cast<CActionArgument*>(action.GetArguments().GetHead());
    if (first) first->Set(&cursor, kArgumentInt, true);
  } else if (type == kActionSetBackground) {
    auto& background = static_cast<CSetBackgroundAction&>(action);
    if (version >= 930) {
      if (!ReadBackground(manager, background, s)) return false;
    } else {
      // Files before version 930 hold one packed colour here and no sub-chunks.
      SetColour(background, ReadI32(s));
    }
  } else if (type == kActionBilinearFilter) {
    const uint8_t on = ReadU8(s);
    action.AddArgument(&on, kArgumentByte, true);
  } else if (type == kActionExecuteExpression) {
    std::vector<int32_t> ids;
    if (!ReadIds(s, &ids, false)) return false;
    for (const int32_t id : ids) {
      // An id without a binding is dropped, and the others keep their stored order.
      if (THandle<void> binding = manager.FindExpressionBinding(id); binding.IsSet())
        action.AddHeldArgument(std::move(binding));
    }
  }
  // The parameters follow directly on the arguments, so a failure above has to stop the read here.
  if (!Ok(s)) return false;

  // Each cast relies on AddAction having made the class that belongs to the type id. Fields are
  // read in the order they are stored, so these reads must not be reordered.
  switch (type) {
    case 0:
    case kActionOldAnimationPlay: {
      auto& p = static_cast<COldAnimationAction&>(action).params;
      p.loop = ReadU8(s);
      p.ping_pong = ReadU8(s);
      p.e = ReadU8(s);
      p.repeat_count = ReadI32(s);
      p.f = ReadU8(s);
      p.from_current_frame = ReadU8(s);
      p.include_children = ReadU8(s);
      p.animation_id = ReadI32(s);
      p.first_frame = ReadI32(s);
      p.last_frame = ReadI32(s);
      p.a = ReadU8(s);
      p.time_based = ReadU8(s);
      p.playing_time_s = ReadF64(s);
      p.lead_in_s = ReadF64(s);
      break;
    }
    case kActionOldBindArcball: {
      auto& p = static_cast<CBindArcballAction&>(action).params;
      // The layouts build on each other: variant 0 stores nothing, variant 1 the buttons, variant
      // 2 the buttons and then the values.
      if (variant >= 1) {
        for (uint8_t& button : p.buttons) button = ReadU8(s);
      }
      if (variant == 2) {
        for (float& value : p.values) value = ReadF32(s);
      }
      break;
    }
    case kActionPlaySound: {
      auto& p = static_cast<CPlaySoundAction&>(action).params;
      p.loop = ReadU8(s);
      p.repeat_count = ReadI32(s);
      p.start_ms = ReadI32(s);
      p.end_ms = ReadI32(s);
      break;
    }
    case kActionHideObject:
    case kActionUnhideObject:
      // Older files do not store this byte; reading it there would run into data that is not a
      // flag, so the parameter keeps its initial value.
      if (version >= 900) {
        static_cast<CHideObjectAction&>(action).params.include_children = ReadU8(s);
      }
      break;
    case kActionConditionalTest: {
      auto& c = static_cast<CConditionalAction&>(action);
      c.first_operand_id = ReadI32(s);
      c.second_operand_id = ReadI32(s);
      // The constant is stored only when there is no second operand. With a second id of 12, the
      // next byte is already the outcome mask.
      if (c.second_operand_id == 0) c.constant = ReadI32(s);
      c.outcome_mask = ReadU8(s);
      c.require_defined = ReadU8(s);
      break;
    }
    case kActionOldTranslation: {
      auto& p = static_cast<COldTranslationAction&>(action).params;
      p.x = ReadF32(s);
      p.y = ReadF32(s);
      p.z = ReadF32(s);
      p.time_ms = ReadI32(s);
      p.loop = ReadU8(s);
      break;
    }
    case kActionOldRotation: {
      auto& p = static_cast<COldRotationAction&>(action).params;
      p.rotation.Read(&s);
      p.time_ms = ReadI32(s);
      p.loop = ReadU8(s);
      break;
    }
    case kActionSequence:
      static_cast<CSequenceAction&>(action).loop = ReadU8(s);
      break;
    case kActionStopSequence:
      // Before version 900 no id list is stored, and ids stays as it was constructed.
      if (version >= 900 &&
          !ReadIds(s, &static_cast<CStopSequenceAction&>(action).params.ids, false)) {
        return false;
      }
      break;
    case kActionOldAnimationJump: {
      auto& p = static_cast<COldAnimationJumpAction&>(action).params;
      p.include_children = ReadU8(s);
      p.d = ReadI32(s);
      p.target_frame = ReadI32(s);
      p.a = ReadU8(s);
      p.transition_time = ReadF64(s);
      break;
    }
    case kActionReset: {
      auto& p = static_cast<CResetAction&>(action).params;
      p.include_children = ReadU8(s);
      // Variant 0 has no separate rotation and position flags and means a full reset; otherwise
      // full_reset keeps its initial value.
      if (variant == 0) {
        p.full_reset = 1;
      } else {
        p.reset_rotation = ReadU8(s);
        p.reset_position = ReadU8(s);
      }
      break;
    }
    case kActionStereo: {
      auto& p = static_cast<CStereoAction&>(action).params;
      p.camera_slot = ReadU8(s);
      p.active = ReadU8(s);
      // Variant 0 stores nothing beyond the two bytes above, so three members get fixed values.
      // Variant 1 adds two floats, and the remaining variant has the long layout.
      if (variant == 0) {
        p.c = 0;
        p.m = 0;
        p.n = 1;
      } else if (variant == 1) {
        p.a = ReadF32(s);
        p.b = ReadF32(s);
      } else {
        p.c = ReadU8(s);
        p.d = ReadF32(s);
        p.g = ReadF32(s);
        p.h = ReadF32(s);
        p.e = ReadU8(s);
        p.f = ReadF32(s);
        p.i = ReadF32(s);
        p.j = ReadF32(s);
        p.k = ReadF32(s);
        p.l = ReadF32(s);
        p.m = ReadU8(s);
        p.n = ReadU8(s);
      }
      break;
    }
    case kActionSendMessage:
      if (variant == 1)
        static_cast<CSendMessageAction&>(action).params.send_property_value = ReadU8(s);
      break;
    case kActionStopMotion: {
      auto& stop = static_cast<CStopMotionAction&>(action);
      stop.all_matches = ReadU8(s);
      if (!ReadIds(s, &stop.ids, true)) return false;
      // The flag is stored from version 951 on and reduced to 0 or 1; for older files it is 0 and
      // nothing is read.
      stop.include_children = version >= 951 ? (ReadU8(s) != 0 ? 1 : 0) : 0;
      break;
    }
    case kActionStartParticles: {
      auto& p = static_cast<CParticleEmissionAction&>(action).params;
      p.start = ReadU8(s);
      p.value = ReadF64(s);
      break;
    }
    case kActionLoadWorld: {
      auto& p = static_cast<CLoadWorldAction&>(action).params;
      p.world_file_name = String(s);
      p.a = ReadI32(s);
      p.b = ReadU8(s);
      p.c = ReadU8(s);
      p.transform.Read(&s);
      // Element (4, 4) of the stored matrix doubles as a flag: exactly 1.0 means a transform is
      // present. For another value the element is set to 1.0 and the transform is marked absent.
      if (p.transform.Get(4, 4) == 1.0f) {
        p.has_transform = 1;
      } else {
        p.transform.Set(4, 4, 1.0f);
        p.has_transform = 0;
      }
      break;
    }
    case kActionUnloadWorld: {
      auto& p = static_cast<CUnloadWorldAction&>(action).params;
      p.a = ReadU8(s);
      p.b = ReadU8(s);
      break;
    }
    case kActionWorldVisibility: {
      auto& p = static_cast<CWorldVisibilityAction&>(action).params;
      p.show = ReadU8(s);
      p.all_instances = ReadU8(s);
      p.from_newest = ReadU8(s);
      break;
    }
    case 57:
    case kActionHotspotAlterEgo:
      static_cast<CHotspotAction&>(action).params.mode = ReadU8(s);
      break;
    default:
      // The rest of the chunk is the controller's settings; types without a controller
      // yet pass it over when the chunk closes.
      if (HasControllerSettings(type)) {
        auto& motion = static_cast<CMotionAction&>(action);
        if (motion.controller) {
          // The controller gets its engine and action id before it reads. The id is the stored one
          // only because ReadActionHead has already run.
          motion.controller->SetEngine(&manager);
          motion.controller->SetActionId(action.GetId());
          motion.controller->Read(s);
        }
      }
      break;
  }
  // Most cases above read without testing the stream, so this check is what reports their
  // failures.
  return Ok(s);
}

// The common head of an action chunk.
bool ReadActionHead(CAction& action, CChunkStream& s) {
  // These fields open the chunk of each action, the Java callback included, and must be read
  // before the body. The parent links are kept as plain ids; they are not looked up here.
  action.SetUseSubject(ReadU8(s));
  action.SetId(ReadI32(s));
  action.SetThenParentId(ReadI32(s));
  action.SetElseParentId(ReadI32(s));
  action.SetSequenceParentId(ReadI32(s));
  action.SetWait(ReadU8(s));
  return Ok(s);
}

// A "7457" body: the delays ("7458") of the action read last.
bool ReadDelay(CEvent& event, CChunkStream& s) {
  // Reading delays does not change which action was read last, so several values in one body go to
  // the same action and the last one is set last.
  for (uint32_t tag = s.PeekTag(); tag != kTagEnd; tag = s.PeekTag()) {
    if (tag != kTagDelayValue) {
      s.SkipChunk();
      if (s.status() == StreamStatus::kError) return false;
      continue;
    }
    s.TakeTag();
    std::unique_ptr<CChunkStream> sub = CChunkStream::InitOverChunk(s);
    if (!sub) return false;
    const double delay = ReadF64(*sub);
    if (!Ok(*sub)) return false;
    // A delay before any action of the set has nothing to apply to.
    if (CAction* last = event.GetLastActionRead()) last->SetDelay(delay);
    sub.reset();
    if (s.status() == StreamStatus::kError) return false;
  }
  return true;
}

// The "7399" body.
bool ReadSettings(CEvent& event, CEventManager& manager, CChunkStream& s) {
  // The id comes first, then fields that depend on the event kind, then a tail common to all
  // kinds. The kind was fixed by the event's own tag when it was added.
  event.SetId(ReadI32(s));
  if (!Ok(s)) return false;
  const auto add_object = [&](const char* name) { event.AddObjectName(name); };
  switch (event.GetKind()) {
    case kEventTimer: {
      uint32_t interval = 0;
      s.ReadInt(&interval);
      event.SetTimerInterval(static_cast<float>(interval));
      break;
    }
    case kEventLeftClickOnObject:
    case kEventRightClickOnObject:
    case kEventMiddleClickOnObject:
    case kEventMotionCompletion:
      event.SetSequence(ReadU8(s));
      if (!ReadStrings(s, add_object)) return false;
      break;
    case kEventSoundCompletion:
      if (!ReadStrings(s, [&](const char* name) { event.AddSoundName(name); })) return false;
      break;
    case kEventPropertyChange: {
      std::optional<std::string> object = String(s);
      std::optional<std::string> property = String(s);
      event.SetWatchedObjectName(object ? object->c_str() : nullptr);
      event.SetWatchedPropertyName(property ? property->c_str() : nullptr);
      // A property id is stored only when the property name is empty; after a name, the next byte
      // is the first flag.
      if (!property) event.SetWatchedPropertyId(ReadI32(s));
      // Read into a local first, because the order in which two calls within one argument list run
      // is not specified and the flags could be swapped.
      const uint8_t first = ReadU8(s);
      event.SetWatchFlags(first, ReadU8(s));
      break;
    }
    case kEventKeyPress:
    case kEventKeyRelease: {
      event.SetSuppress(ReadU8(s));
      const int32_t count = Count(s, 4);
      if (count < 0) return false;
      for (int32_t i = 0; i < count && Ok(s); ++i) {
        const int32_t code = ReadI32(s);
        // A code that the table does not know adds an entry that matches no key.
        if (Ok(s)) event.AddKey(manager.FindKeyByCode(code));
      }
      break;
    }
    case kEventLoadCompletion: {
      event.SetLoadTypeTag(static_cast<uint32_t>(ReadI32(s)));
      // Read and dropped, to bring the stream to the count of names.
      ReadI32(s);
      if (!ReadStrings(s, [&](const char* name) { event.AddLoadName(name); })) return false;
      break;
    }
    default:
      break;
  }
  // Kinds without a case above come straight to these fields.
  event.SetInitiallyActive(ReadU8(s));
  event.SetResettable(ReadU8(s));
  std::optional<std::string> name = String(s);
  if (!Ok(s)) return false;
  event.SetName(name ? name->c_str() : nullptr);
  return true;
}

}  // namespace

// Creates the object through the class registry and lets it read itself from body. The caller owns
// the result; null stands for an unknown class, a failed read or a stream in error.
std::unique_ptr<CChunkObject> CEventManager::ReadPicture(CChunkStream& body) {
  std::unique_ptr<CChunkObject> picture = CClassRegistry::Instance().Create(kTagPicture);
  if (!picture || !picture->Read(body) || body.status() == StreamStatus::kError) return nullptr;
  return picture;
}

bool CEventManager::ReadEvents(CChunkStream& stream) {
  int32_t next_id = 0;
  stream.ReadInt(&next_id);
  if (stream.status() != StreamStatus::kOk) return false;
  // Set before the loop, so it is in place when the first action is added.
  SetNextActionId(next_id);
  for (uint32_t tag = stream.PeekTag(); tag != kTagEnd; tag = stream.PeekTag()) {
    const int32_t kind = EventKindOfTag(tag);
    if (kind < 0) {
      stream.SkipChunk();
      if (stream.status() == StreamStatus::kError) return false;
      continue;
    }
    stream.TakeTag();
    // The event is in the manager from here on, before its contents are known, which is why a
    // failure below has to remove it.
    CEvent* event = AddEvent(kind);
    std::unique_ptr<CChunkStream> body = CChunkStream::InitOverChunk(stream);
    const bool ok = body && event->Read(*body);
    // Closed before the status of the parent is tested; the result of the read is already held in
    // ok.
    body.reset();
    if (!ok || stream.status() == StreamStatus::kError) {
      // Only the event that failed is removed; events read before it stay in the manager.
      RemoveEvent(event);
      return false;
    }
    // Waits until the whole event is read, as its actions may be spread over several action sets.
    event->AdjustLegacyActions();
  }
  return true;
}

// Reads the parts in the order they are stored. On false the event may be partly filled, and
// ReadEvents discards it.
bool CEvent::Read(CChunkStream& stream) {
  for (uint32_t tag = stream.PeekTag(); tag != kTagEnd; tag = stream.PeekTag()) {
    if (tag != kTagEventSettings && tag != kTagActionSet && tag != kTagEventProperties) {
      stream.SkipChunk();
      if (stream.status() == StreamStatus::kError) return false;
      continue;
    }
    stream.TakeTag();
    std::unique_ptr<CChunkStream> body = CChunkStream::InitOverChunk(stream);
    if (!body) return false;
    bool ok = false;
    if (tag == kTagEventSettings) {
      // Settings need the manager for its key table, so an event without one fails here.
      ok = manager_ && ReadSettings(*this, *manager_, *body);
    } else if (tag == kTagActionSet) {
      ok = ReadActions(*body);
    } else {
      ok = ReadPropertySet(*body);
    }
    if (!ok || body->status() == StreamStatus::kError) return false;
    body.reset();
    if (stream.status() == StreamStatus::kError) return false;
  }
  return true;
}

bool CEvent::ReadActions(CChunkStream& stream) {
  if (!manager_) return false;
  for (uint32_t tag = stream.PeekTag(); tag != kTagEnd; tag = stream.PeekTag()) {
    const ActionTag* entry = FindActionTag(tag);
    const CActionType* type = nullptr;
    // These two types are not looked up: a Java callback gets a descriptor of its own below, and a
    // delay creates no action.
    if (entry && entry->type != kActionJavaCallback && entry->type != kActionDelay) {
      type = manager_->FindActionType(entry->type);
    }
    // A listed tag whose type the manager does not know is passed over like an unknown tag and is
    // no error.
    if (!entry || (!type && entry->type != kActionJavaCallback && entry->type != kActionDelay)) {
      stream.SkipChunk();
      if (stream.status() == StreamStatus::kError) return false;
      continue;
    }
    stream.TakeTag();
    std::unique_ptr<CChunkStream> body = CChunkStream::InitOverChunk(stream);
    if (!body) return false;
    bool ok = false;
    // A delay chunk has no action head and belongs to the action before it, so the order of chunks
    // within a set matters.
    if (tag == kTagDelay) {
      ok = ReadDelay(*this, *body);
    } else if (tag == kTagScriptCallback) {
      auto own = std::make_unique<CActionType>(kActionJavaCallback, "Java callback");
      // Kept because own is moved into the action below. Moving a unique_ptr leaves the object at
      // its address, so the texts can still be set through this pointer.
      CActionType* descriptor = own.get();
      CAction* action = AddAction(descriptor);
      action->SetPrivateType(std::move(own));
      ok = ReadActionHead(*action, *body);
      if (ok) {
        std::optional<std::string> first = String(*body);
        std::optional<std::string> second = String(*body);
        descriptor->SetScriptText1(first ? first->c_str() : nullptr);
        descriptor->SetScriptText2(second ? second->c_str() : nullptr);
        ok = Ok(*body);
      }
      if (ok) last_action_read_ = action;
    } else {
      CAction* action = AddAction(type);
      // The parts run strictly in turn: without an action nothing is read, and a failed head keeps
      // the body from being read at the wrong place.
      ok = action && ReadActionHead(*action, *body) &&
           ReadActionBody(*manager_, *action, entry->type, entry->variant, *body);
      // Recorded only after a complete read, so that a following "7457" chunk applies its delay to
      // this action.
      if (ok) last_action_read_ = action;
    }
    if (!ok || body->status() == StreamStatus::kError) return false;
    body.reset();
    if (stream.status() == StreamStatus::kError) return false;
  }
  return true;
}

// Must run once per event: a looping translation keeps time_ms at 0, so a second run would scale
// it again.
void CEvent::AdjustLegacyActions() {
  for (CAction* action : actions_.Items<CAction>()) {
    switch (action->GetTypeId()) {
      case kActionOldTranslation: {
        auto& p = static_cast<COldTranslationAction*>(action)->params;
        if (p.time_ms != 0) break;
        // With no time stored, a single move gets 33 ms. A looping one keeps time 0 and has its
        // distances divided by about 33.3, so x = 100 becomes about 3.003.
        if (p.loop == 0) {
          p.time_ms = 33;
        } else {
          p.x *= 0.03003003f;
          p.y *= 0.03003003f;
          p.z *= 0.03003003f;
        }
        break;
      }
      case kActionOldRotation: {
        auto& p = static_cast<COldRotationAction*>(action)->params;
        // A looping rotation without a time is left as it is, unlike the translation above, which
        // is scaled.
        if (p.time_ms == 0 && p.loop == 0) p.time_ms = 33;
        break;
      }
      default:
        if (IsMotionActionType(action->GetTypeId())) {
          // The conversion depends on the build and version of the file; an event without a
          // manager is treated as build 4000, version 951. The action keeps ownership of the
          // controller.
          ConvertLegacyMotion(action->GetTypeId(),
                              static_cast<CMotionAction*>(action)->controller.get(),
                              manager_ ? manager_->GetHeaderBuildNumber() : 4000,
                              manager_ ? manager_->GetFileVersion() : 951);
        }
        break;
    }
  }
}

}  // namespace plenar
