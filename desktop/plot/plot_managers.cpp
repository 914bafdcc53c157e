/*
 * Keeps the plot's objects in lists and works on them through those lists: naming, colouring,
 * streaming, freeing and passing on events. A process-wide table ties each kind to the class that
 * recognises its objects and the class that makes them. An owned manager copies the latter when it
 * is constructed, so a kind must be registered before its manager exists. Objects read from a form
 * are created here, but enter the lists through their own Insert. The hooks handed to a manager
 * are also handed to the objects it creates.
 */
#include "desktop/plot/plot_managers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>

#include "desktop/plot/plot_channel.h"
#include "desktop/plot/plot_label.h"
#include "desktop/plot/plot_limit.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/format.h"

namespace brindle {

namespace {

// An entry not yet registered has a null recognised, which PlotKindOf passes over, and a null
// created.create, at which CreateObject throws.
struct KindEntry {
  const pf::ClassInfo* recognised = nullptr;
  TgPlotObjectClass created;
};

// Filled at registration, read afterwards; never destroyed, as the class registry.
std::array<KindEntry, kPlotKindCount>& KindTable() {
  // Built on the first call, so registration does not depend on the order in which static objects
  // are initialised.
  static auto& table = *new std::array<KindEntry, kPlotKindCount>();
  return table;
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  // The sizes are compared first because std::equal is given no end for b and would read past a
  // shorter one.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           // The parameters are unsigned char because std::tolower is undefined for negative
           // values, which plain char can give for bytes above 127.
           return std::tolower(x) == std::tolower(y);
         });
}

// The decimal integer that rest holds after optional leading blanks; false when it holds
// anything else or does not fit 32 bits.
bool ParseDecimal(const std::string& rest, long long* value) {
  size_t i = 0;
  while (i < rest.size() && rest[i] == ' ') ++i;
  bool negative = false;
  if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) negative = rest[i++] == '-';
  // No digit follows: the rest is empty, blank or a lone sign, as for an object named just
  // Channel.
  if (i == rest.size()) return false;
  long long v = 0;
  for (; i < rest.size(); ++i) {
    if (rest[i] < '0' || rest[i] > '9') return false;
    v = v * 10 + (rest[i] - '0');
    // Tested after each digit, so v cannot overflow: 99999999999 is refused at its tenth digit,
    // where v is 9999999999. One more than INT_MAX passes here because -2147483648 fits 32 bits;
    // the test after the sign is applied refuses it when positive.
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  v = negative ? -v : v;
  if (v > INT_MAX) return false;
  *value = v;
  return true;
}

[[noreturn]] void ListIndexError(int index) {
  throw pf::EListError(pf::Format(pf::kSListIndexError, {index}));
}

}  // namespace

void SetPlotKindClass(TgPlotKind kind, const pf::ClassInfo& recognised, TgPlotObjectClass created) {
  // A second registration replaces the first, but managers already constructed keep the class they
  // copied.
  KindTable()[static_cast<size_t>(kind)] = {&recognised, created};
}

bool PlotKindOf(const TgPlotObject* object, TgPlotKind* kind) {
  if (object == nullptr) return false;
  // Kinds are tried in the order of the enum and the first match wins, which matters if one kind's
  // class derives from another's. On false, *kind is left as it was.
  for (int k = 0; k < kPlotKindCount; ++k) {
    const pf::ClassInfo* info = KindTable()[static_cast<size_t>(k)].recognised;
    if (info != nullptr && object->InheritsFrom(*info)) {
      *kind = static_cast<TgPlotKind>(k);
      return true;
    }
  }
  return false;
}

bool IsPlotKind(const TgPlotObject* object, TgPlotKind kind) {
  TgPlotKind found;
  // found is set only when PlotKindOf returns true, so the call must stay on the left of the &&.
  return PlotKindOf(object, &found) && found == kind;
}

TgPlotObjectClass PlotKindCreatedClass(TgPlotKind kind) {
  return KindTable()[static_cast<size_t>(kind)].created;
}

pf::TColor NewChannelColor(const std::vector<pf::TColor>& channel_colors) {
  static constexpr pf::TColor kColors[30] = {
      0x0000FF, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0x00FF00, 0xFFFFFF, 0x000080,
      0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x808080, 0x0000C0, 0x00C000,
      0x00C0C0, 0xC00000, 0xC000C0, 0xC0C000, 0xC0C0C0, 0x0080FF, 0x8000FF, 0x8080FF,
      0xFF0080, 0xFF8000, 0xFF8080, 0x00FF80, 0x80FF00, 0x80FF80};
  // Without this a single red channel would count against red, and the first channel would come
  // out as 0x00FFFF.
  if (channel_colors.size() < 2) return 0x0000FF;
  int counts[30] = {};
  for (pf::TColor color : channel_colors) {
    for (int i = 0; i < 30; ++i) {
      // A colour that is not in the table raises no count, so it does not influence the choice.
      if (kColors[i] == color) ++counts[i];
    }
  }
  // For two red channels the counts are 2, 0, 0 and so on; the smallest is 0, first found at index
  // 1, which gives 0x00FFFF. Once all thirty are used equally often, the choice starts again at
  // red.
  const int smallest = *std::min_element(std::begin(counts), std::end(counts));
  for (int i = 0; i < 30; ++i) {
    if (counts[i] == smallest) return kColors[i];
  }
  return 0x0000FF;
}

// ---- TgPlotObjectManagerCustom ----

TgPlotObjectManagerCustom::TgPlotObjectManagerCustom(TgPlotObjectOwner* owner,
                                                     const TgPlotObjectHooks& hooks)
    : owner_(owner), hooks_(hooks) {
  // The checks come before the announcement. When one throws, the destructor does not run, so a
  // refused manager is announced neither as inserted nor as removed.
  if (owner == nullptr) throw pf::Exception("Owner must be Assigned");
  if (!hooks.on_change) throw pf::Exception("OnChange event handler can not be null");
  if (!hooks.on_insert) throw pf::Exception("OnInsert event handler can not be null");
  if (!hooks.on_remove) throw pf::Exception("OnRemove event handler can not be null");
  if (!hooks.on_rename) throw pf::Exception("AOnRename event handler can not be null");
  // The derived part does not exist yet. A listener may keep the pointer, but must not call
  // BaseName, which is still pure virtual here.
  hooks_.on_insert(this);
}

TgPlotObjectManagerCustom::~TgPlotObjectManagerCustom() {
  // The derived part is already gone at this point, so a listener may use the pointer to find its
  // entry but not as a manager of a kind.
  if (hooks_.on_remove) hooks_.on_remove(this);
}

TgPlotObject* TgPlotObjectManagerCustom::CreateObject() {
  throw pf::Exception("Object Manager does not support creation of objects");
}

bool TgPlotObjectManagerCustom::AppendObject(TgPlotObject* object) {
  // Keeps two rules for every list filled through here: no null entries and no object twice.
  if (object == nullptr || IndexOf(object) >= 0) return false;
  list_.push_back(object);
  return true;
}

void TgPlotObjectManagerCustom::Add(TgPlotObject* object) { AppendObject(object); }

void TgPlotObjectManagerCustom::Remove(TgPlotObject* object) {
  // Walks from the back; i-- > 0 tests before it decrements, so the unsigned index ends properly
  // at 0 and on an empty list.
  for (size_t i = list_.size(); i-- > 0;) {
    if (list_[i] == object) {
      list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(i));
      // The entry is erased first, so the hook and the change listeners see the list without the
      // object.
      ObjectRemovedHook(object);
      DoChange();
      return;
    }
  }
}

void TgPlotObjectManagerCustom::BroadcastRenamed(TgPlotObject* object) {
  // Goes by index and reads the size on every turn, because a listener that changes the list would
  // invalidate an iterator. The renamed object hears of itself too.
  for (size_t i = 0; i < list_.size(); ++i) list_[i]->ObjectRenamed(object);
}

void TgPlotObjectManagerCustom::BroadcastSelected(TgPlotObject* object) {
  for (size_t i = 0; i < list_.size(); ++i) list_[i]->ObjectSelected(object);
}

void TgPlotObjectManagerCustom::Delete(int index) {
  if (index < 0 || index >= Count()) ListIndexError(index);
  list_.erase(list_.begin() + index);
}

TgPlotObject* TgPlotObjectManagerCustom::Items(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return list_[static_cast<size_t>(index)];
}

int TgPlotObjectManagerCustom::IndexOf(const TgPlotObject* object) const {
  // Compares pointers only and never looks into the object, which Clear relies on after it has
  // deleted one.
  auto it = std::find(list_.begin(), list_.end(), object);
  return it == list_.end() ? -1 : static_cast<int>(it - list_.begin());
}

TgPlotObject* TgPlotObjectManagerCustom::FindByName(const std::string& name) const {
  for (TgPlotObject* object : list_) {
    if (SameTextIgnoringCase(object->Name(), name)) return object;
  }
  return nullptr;
}

void TgPlotObjectManagerCustom::DoChange() {
  if (hooks_.on_change) hooks_.on_change(this);
}

std::string TgPlotObjectManagerCustom::NewName() const {
  const std::string stem = BaseName();
  long long largest = 0;
  for (const TgPlotObject* object : list_) {
    const std::string& name = object->Name();
    // Names shorter than the stem are skipped, among them the empty name of an object that Add has
    // just appended and is about to name.
    if (name.size() < stem.size() || !SameTextIgnoringCase(name.substr(0, stem.size()), stem)) {
      continue;
    }
    long long number = 0;
    // The stem has no trailing blank, so Channel5 counts as 5. Since largest starts at 0, negative
    // numbers have no effect.
    if (ParseDecimal(name.substr(stem.size()), &number)) largest = std::max(largest, number);
  }
  // The parsed number is at most INT_MAX, so adding one cannot overflow. A number is used again
  // once its object is gone: after Channel 2 is removed from 1 and 2, the next is Channel 2.
  return stem + " " + std::to_string(largest + 1);
}

void TgPlotObjectManagerCustom::WriteCollection(pf::TWriter& writer) const {
  writer.WriteObjectCollection(
      Count(), [this](int i) -> const pf::TPersistent* { return list_[static_cast<size_t>(i)]; });
}

void TgPlotObjectManagerCustom::ReadCollection(pf::TReader& reader) {
  // Done before the value is looked at, so an owned manager ends up empty even when the value is
  // then passed over.
  Clear();
  if (reader.NextValue() != pf::vaCollection) {
    reader.SkipValue();  // not ours: passed over, so that the rest of the form still reads
    return;
  }
  reader.ReadObjectCollection(
      [this]() -> pf::TPersistent* { return CreateObject(); },
      [](pf::TPersistent* item) { static_cast<TgPlotObject*>(item)->Insert(); },
      [](pf::TPersistent* item) { delete item; });
}

// ---- TgPlotObjectOwnedManager ----

TgPlotObjectOwnedManager::TgPlotObjectOwnedManager(TgPlotKind kind, TgPlotObjectOwner* owner,
                                                   const TgPlotObjectHooks& hooks)
    : TgPlotObjectManagerCustom(owner, hooks),
      created_class_(PlotKindCreatedClass(kind)),
      kind_(kind) {}

// Clears while this part of the manager still exists, because each deleted object may call back
// into Remove. The base destructor announces the end only afterwards.
TgPlotObjectOwnedManager::~TgPlotObjectOwnedManager() { TgPlotObjectOwnedManager::Clear(); }

TgPlotObject* TgPlotObjectOwnedManager::CreateObject() {
  // The class was copied at construction, so registering the kind later does not help a manager
  // that already exists.
  if (created_class_.create == nullptr) {
    throw pf::Exception("No class for " + BaseName() + " objects");
  }
  return created_class_.create(Owner(), Hooks());
}

void TgPlotObjectOwnedManager::Remove(TgPlotObject* object) {
  // By index: a listener may take objects out of the list while it hears of this one.
  for (size_t i = 0; i < List().size(); ++i) {
    TgPlotObject* other = List()[i];
    // The others are told before the object leaves the list, so they can still find it there. They
    // are told even when it was never in this list.
    if (other != object) other->ObjectRemoved(object);
  }
  TgPlotObjectManagerCustom::Remove(object);
}

void TgPlotObjectOwnedManager::Add(TgPlotObject* object) {
  // Also stops a null object, since IsPlotKind is false for null, before its name is read.
  if (!IsPlotKind(object, kind_)) return;
  AppendObject(object);
  // The object is already in the list here, but its empty name does not affect NewName.
  if (object->Name().empty()) object->SetName(NewName());
}

void TgPlotChannelManager::Add(TgPlotObject* object) {
  // Add reports no result, so an unchanged count is the sign that the object was of the wrong kind
  // or already present.
  const int before = Count();
  // A named channel (one read from a form) keeps its own title, colour and axes.
  const bool unnamed = object->Name().empty();
  TgPlotObjectOwnedManager::Add(object);
  auto* channel = dynamic_cast<TgPlotChannelCustom*>(object);
  if (channel == nullptr || Count() == before || !unnamed) return;
  channel->SetTitleText(channel->Name());
  std::vector<pf::TColor> colors;
  for (TgPlotObject* o : List()) {
    // The list already holds the new channel, so the colour it came with is counted as well.
    if (auto* c = dynamic_cast<TgPlotChannelCustom*>(o)) colors.push_back(c->Color());
  }
  channel->SetColor(NewChannelColor(colors));
  // Axes are referred to by name. The count is tested because Items throws on an empty list, and
  // the manager pointer is null until SetAxisManagers is called.
  if (XAxes() != nullptr && XAxes()->Count() > 0) channel->SetXAxisName(XAxes()->Items(0)->Name());
  if (YAxes() != nullptr && YAxes()->Count() > 0) channel->SetYAxisName(YAxes()->Items(0)->Name());
}

void TgPlotLimitManager::Add(TgPlotObject* object) {
  const int before = Count();
  TgPlotObjectOwnedManager::Add(object);
  auto* limit = dynamic_cast<TgPlotLimit*>(object);
  // Axes are assigned only if the limit was really appended, so adding a present one again leaves
  // its axes alone.
  if (limit == nullptr || Count() == before) return;
  if (XAxes() != nullptr && XAxes()->Count() > 0) limit->SetXAxisName(XAxes()->Items(0)->Name());
  if (YAxes() != nullptr && YAxes()->Count() > 0) limit->SetYAxisName(YAxes()->Items(0)->Name());
}

void TgPlotObjectOwnedManager::Clear() {
  // A copy is walked because each delete normally takes the object out of List() through its
  // OnRemove.
  const std::vector<TgPlotObject*> objects = List();
  for (TgPlotObject* object : objects) {
    delete object;
    // Normally the object's OnRemove took it out; a detached one is taken out here, so
    // that the list never holds a freed object.
    const int index = IndexOf(object);
    if (index >= 0) Delete(index);
  }
}

void TgPlotLabelManager::Add(TgPlotObject* object) {
  const bool unnamed = object->Name().empty();
  TgPlotObjectOwnedManager::Add(object);
  auto* label = dynamic_cast<TgPlotLabel*>(object);
  // The name must be sampled before the inherited Add, which fills it in. IndexOf confirms that
  // the label was accepted.
  if (unnamed && label != nullptr && IndexOf(object) >= 0) label->SetCaption(label->Name());
}

void TgPlotAnnotationManager::Add(TgPlotObject* object) {
  // Goes straight to AppendObject, past the inherited Add, so no name is generated.
  if (IsPlotKind(object, TgPlotKind::kAnnotation)) AppendObject(object);
}

// ---- TgPlotObjectManager ----

TgPlotObject* TgPlotObjectManager::CreateObject() {
  throw pf::Exception("Object Manager does not support creation of objects");
}

// No kind is tested, so objects that belong to no kind, such as placeholders, are accepted as
// well.
void TgPlotObjectManager::Add(TgPlotObject* object) { AppendObject(object); }

void TgPlotObjectManager::ClearSelection() {
  for (size_t i = 0; i < List().size(); ++i) List()[i]->SetUserSelected(false);
}

void TgPlotObjectManager::SetShiftState(pf::TShiftState shift) {
  // Reaches every object, selected or not.
  for (TgPlotObject* object : List()) object->SetShiftState(shift);
}

void TgPlotObjectManager::BroadcastMouseDown(pf::TMouseButton button, pf::TShiftState shift,
                                             int32_t x, int32_t y, int32_t screen_x,
                                             int32_t screen_y, pf::TPopupMenu* popup_menu) {
  for (size_t i = 0; i < List().size(); ++i) {
    TgPlotObject* object = List()[i];
    if (object->UserSelected()) {
      object->DoMouseDown(button, shift, x, y, screen_x, screen_y, popup_menu);
    }
  }
}

void TgPlotObjectManager::BroadcastMouseMove(const TgPlotHintRecord& hint, pf::TShiftState shift,
                                             int32_t x, int32_t y, int32_t screen_x,
                                             int32_t screen_y, bool double_click) {
  // One copy serves the whole loop, so what one object writes into the hint is seen by the next
  // selected one.
  TgPlotHintRecord copy = hint;
  for (size_t i = 0; i < List().size(); ++i) {
    TgPlotObject* object = List()[i];
    if (object->UserSelected()) {
      object->DoMouseMove(copy, shift, x, y, screen_x, screen_y, double_click);
    }
  }
}

void TgPlotObjectManager::BroadcastMouseUp(pf::TMouseButton button, pf::TShiftState shift,
                                           int32_t x, int32_t y, int32_t screen_x, int32_t screen_y,
                                           bool double_click) {
  for (size_t i = 0; i < List().size(); ++i) {
    TgPlotObject* object = List()[i];
    if (object->UserSelected()) {
      object->DoMouseUp(button, shift, x, y, screen_x, screen_y, double_click);
    }
  }
}

void TgPlotObjectManager::BroadcastKeyDown(uint16_t& key, pf::TShiftState shift) {
  for (size_t i = 0; i < List().size(); ++i) {
    TgPlotObject* object = List()[i];
    // key is passed by reference: a change by one object reaches the next and, in the end, the
    // caller.
    if (object->UserSelected()) object->KeyDown(key, shift);
  }
}

bool TgPlotObjectManager::BroadcastMouseWheel(pf::TShiftState shift, int32_t wheel_delta,
                                              pf::TPoint mouse_pos) {
  bool handled = false;
  for (size_t i = 0; i < List().size(); ++i) {
    TgPlotObject* object = List()[i];
    // The loop does not stop at the first object that takes the turn; later selected ones still
    // receive it.
    if (object->UserSelected() && object->DoMouseWheel(shift, wheel_delta, mouse_pos)) {
      handled = true;
    }
  }
  return handled;
}

void TgPlotObjectManager::DetachAll() {
  for (TgPlotObject* object : List()) {
    // With OnRemove unset, a deleted object no longer takes itself out of the lists, so Clear has
    // to drop the entry itself.
    object->OnRemove = nullptr;
    object->OnLayoutChange = nullptr;
    object->OnChange = nullptr;
  }
}

}  // namespace brindle
