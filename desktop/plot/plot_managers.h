// The plot's object managers: one list per kind of object (toolbars, legends, tables, X and
// Y axes, channels, data views, data cursors, limits, labels, annotations), which owns its
// objects, names new ones and streams them as one form property, and the object manager,
// the list of every object through which input reaches the selected ones. All managers
// report to the same four hooks as the objects do; the master manager receives them.
//
// Each kind is known by the class its objects derive from and made from the class that
// new objects of the kind are created from; the kinds register both with
// SetPlotKindClass when they are registered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/plot/plot_object.h"
#include "platform/forms/filer.h"

namespace brindle {

enum class TgPlotKind {
  kToolBar,
  kLegend,
  kTable,
  kXAxis,
  kYAxis,
  kChannel,
  kDataView,
  kDataCursor,
  kLimit,
  kLabel,
  kAnnotation
};
inline constexpr int kPlotKindCount = 11;

// A class reference of plot objects: the class (to recognise its objects) and how to make
// one with an owner and hooks.
struct TgPlotObjectClass {
  using Factory = TgPlotObject* (*)(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks);
  const pf::ClassInfo* info = nullptr;
  Factory create = nullptr;
};

template <class T>
TgPlotObjectClass PlotObjectClassOf() {
  return {&T::StaticClass(),
          [](TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks) -> TgPlotObject* {
            return new T(owner, hooks);
          }};
}

// The process-wide table of kinds. recognised is the class every object of the kind
// derives from; created the class its manager makes (the channel manager's can be changed
// per plot). Registration runs on the GUI thread before any plot exists.
void SetPlotKindClass(TgPlotKind kind, const pf::ClassInfo& recognised, TgPlotObjectClass created);
// The kind of object, or false when it belongs to none (placeholders, buttons).
bool PlotKindOf(const TgPlotObject* object, TgPlotKind* kind);
bool IsPlotKind(const TgPlotObject* object, TgPlotKind kind);
// The class new objects of kind are made from; info is null while the kind has none.
TgPlotObjectClass PlotKindCreatedClass(TgPlotKind kind);

// The colour of a new channel, given the colours of every channel, the new one included:
// red while fewer than two, else the first of a fixed table of thirty whose count among
// the channels is the smallest.
pf::TColor NewChannelColor(const std::vector<pf::TColor>& channel_colors);

// The base of every manager: an unowned list of objects in order of insertion, which is
// each object's index within its kind.
class TgPlotObjectManagerCustom : public pf::TObject {
 public:
  // Throws pf::Exception, checked in this order: "Owner must be Assigned",
  // "OnChange event handler can not be null", "OnInsert event handler can not be null",
  // "OnRemove event handler can not be null", "AOnRename event handler can not be null".
  // Ends by announcing the manager through OnInsert.
  TgPlotObjectManagerCustom(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks);
  // Announces the manager's end through OnRemove. Derived managers clear their list first.
  ~TgPlotObjectManagerCustom() override;

  // A new object of the kind with the manager's owner and hooks; the caller calls its
  // Insert.
  virtual TgPlotObject* CreateObject();
  // The stem of generated names.
  virtual std::string BaseName() const = 0;
  // After object left the list.
  virtual void ObjectRemovedHook(TgPlotObject* object) {}
  // Takes object out of the list (the last entry holding it), then ObjectRemovedHook and
  // DoChange; nothing when absent.
  virtual void Remove(TgPlotObject* object);
  // Appends an object the manager accepts, unless present; names it when its name is
  // empty (where the kind wants a name).
  virtual void Add(TgPlotObject* object);
  void BroadcastRenamed(TgPlotObject* object);
  void BroadcastSelected(TgPlotObject* object);
  // Frees the objects where the manager owns them.
  virtual void Clear() {}
  // Drops the entry at index without freeing or notifying.
  void Delete(int index);

  int Count() const { return static_cast<int>(list_.size()); }
  // Throws pf::EListError outside 0 .. Count - 1.
  TgPlotObject* Items(int index) const;
  int IndexOf(const TgPlotObject* object) const;
  // The first object whose name equals name, letter case ignored; null when none.
  TgPlotObject* FindByName(const std::string& name) const;
  bool HasObjects() const { return !list_.empty(); }
  void DoChange();
  // BaseName, a blank and one more than the largest number that follows the stem in the
  // names of the list (case ignored; names whose rest is no decimal number are passed
  // over): Channel 1, then Channel 8 after Channel 1 and channel 7.
  std::string NewName() const;

  // The objects as a collection value: per object its stored properties.
  void WriteCollection(pf::TWriter& writer) const;
  // Clears the manager, then reads a collection value, creating and inserting one object
  // per item; any other value is passed over.
  void ReadCollection(pf::TReader& reader);

  TgPlotObjectOwner* Owner() const { return owner_; }
  const TgPlotObjectHooks& Hooks() const { return hooks_; }

 protected:
  // Appends object unless present; true when it was appended.
  bool AppendObject(TgPlotObject* object);
  const std::vector<TgPlotObject*>& List() const { return list_; }

 private:
  std::vector<TgPlotObject*> list_;
  TgPlotObjectOwner* owner_;
  TgPlotObjectHooks hooks_;
};

// A manager of one kind, which owns its objects.
class TgPlotObjectOwnedManager : public TgPlotObjectManagerCustom {
 public:
  TgPlotObjectOwnedManager(TgPlotKind kind, TgPlotObjectOwner* owner,
                           const TgPlotObjectHooks& hooks);
  // Frees every object.
  ~TgPlotObjectOwnedManager() override;

  TgPlotKind Kind() const { return kind_; }
  // Throws pf::Exception when the kind has no class yet.
  TgPlotObject* CreateObject() override;
  // Every other object of the list hears ObjectRemoved first; asked to remove the
  // manager itself, nothing happens.
  void Remove(TgPlotObject* object) override;
  // Objects of the kind only; a new unnamed one gets NewName.
  void Add(TgPlotObject* object) override;
  // Frees the objects front first; each leaves every manager through its OnRemove.
  void Clear() override;

 protected:
  // The class CreateObject makes.
  TgPlotObjectClass created_class_;

 private:
  TgPlotKind kind_;
};

class TgPlotToolBarManager : public TgPlotObjectOwnedManager {
 public:
  TgPlotToolBarManager(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
      : TgPlotObjectOwnedManager(TgPlotKind::kToolBar, owner, hooks) {}
  std::string BaseName() const override { return "Toolbar"; }
};

class TgPlotLegendManager : public TgPlotObjectOwnedManager {
 public:
  TgPlotLegendManager(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
      : TgPlotObjectOwnedManager(TgPlotKind::kLegend, owner, hooks) {}
  std::string BaseName() const override { return "Legend"; }
};

class TgPlotTableManager : public TgPlotObjectOwnedManager {
 public:
  TgPlotTableManager(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
      : TgPlotObjectOwnedManager(TgPlotKind::kTable, owner, hooks) {}
  std::string BaseName() const override { return "Table"; }
};

class TgPlotXAxisManager : public TgPlotObjectOwnedManager {
 public:
  TgPlotXAxisManager(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
      : TgPlotObjectOwnedManager(TgPlotKind::kXAxis, owner, hooks) {}
  std::string BaseName() const override { return "X-Axis"; }
  // A new, unnamed axis takes its generated name as its title too.
  void Add(TgPlotObject* object) override;
};

class TgPlotYAxisManager : public TgPlotObjectOwnedManager {
 public:
  TgPlotYAxisManager(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
      : TgPlotObjectOwnedManager(TgPlotKind::kYAxis, owner, hooks) {}
  std::string BaseName() const override { return "Y-Axis"; }
  // A new, unnamed axis takes its generated name as its title too.
  void Add(TgPlotObject* object) override;
};

// The X-axis and Y-axis managers, for kinds whose new objects name the first axes.
class TgPlotAxisReferences {
 public:
  void SetAxisManagers(TgPlotObjectOwnedManager* x_axes, TgPlotObjectOwnedManager* y_axes) {
    x_axes_ = x_axes;
    y_axes_ = y_axes;
  }
  TgPlotObjectOwnedManager* XAxes() const { return x_axes_; }
  TgPlotObjectOwnedManager* YAxes() const { return y_axes_; }

 private:
  TgPlotObjectOwnedManager* x_axes_ = nullptr;
  TgPlotObjectOwnedManager* y_axes_ = nullptr;
};

class TgPlotChannelManager : public TgPlotObjectOwnedManager, public TgPlotAxisReferences {
 public:
  TgPlotChannelManager(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
      : TgPlotObjectOwnedManager(TgPlotKind::kChannel, owner, hooks) {}
  std::string BaseName() const override { return "Channel"; }
  // A new channel is titled by its name, takes the palette's next colour and binds to
  // the first X and Y axes.
  void Add(TgPlotObject* object) override;
  // The class new channels are made from.
  void SetChannelClass(TgPlotObjectClass channel_class) { created_class_ = channel_class; }
  const TgPlotObjectClass& ChannelClass() const { return created_class_; }
};

class TgPlotDataViewManager : public TgPlotObjectOwnedManager, public TgPlotAxisReferences {
 public:
  TgPlotDataViewManager(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
      : TgPlotObjectOwnedManager(TgPlotKind::kDataView, owner, hooks) {}
  std::string BaseName() const override { return "Data View"; }
  // A new, unnamed data view draws the grids of the first X and Y axes.
  void Add(TgPlotObject* object) override;
};

class TgPlotDataCursorManager : public TgPlotObjectOwnedManager {
 public:
  TgPlotDataCursorManager(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
      : TgPlotObjectOwnedManager(TgPlotKind::kDataCursor, owner, hooks) {}
  std::string BaseName() const override { return "Cursor"; }
  void SetChannelAndDataViewManagers(TgPlotObjectOwnedManager* channels,
                                     TgPlotObjectOwnedManager* data_views) {
    channels_ = channels;
    data_views_ = data_views;
  }
  TgPlotObjectOwnedManager* Channels() const { return channels_; }
  TgPlotObjectOwnedManager* DataViews() const { return data_views_; }

 private:
  TgPlotObjectOwnedManager* channels_ = nullptr;
  TgPlotObjectOwnedManager* data_views_ = nullptr;
};

class TgPlotLimitManager : public TgPlotObjectOwnedManager, public TgPlotAxisReferences {
 public:
  TgPlotLimitManager(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
      : TgPlotObjectOwnedManager(TgPlotKind::kLimit, owner, hooks) {}
  std::string BaseName() const override { return "Limit"; }
  // A new limit binds to the first X and Y axes.
  void Add(TgPlotObject* object) override;
};

class TgPlotLabelManager : public TgPlotObjectOwnedManager {
 public:
  TgPlotLabelManager(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
      : TgPlotObjectOwnedManager(TgPlotKind::kLabel, owner, hooks) {}
  std::string BaseName() const override { return "Label"; }
  // A new, unnamed label also takes its name as its caption.
  void Add(TgPlotObject* object) override;
};

// Annotations are added without a name.
class TgPlotAnnotationManager : public TgPlotObjectOwnedManager {
 public:
  TgPlotAnnotationManager(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
      : TgPlotObjectOwnedManager(TgPlotKind::kAnnotation, owner, hooks) {}
  std::string BaseName() const override { return "Annotation"; }
  void Add(TgPlotObject* object) override;
};

// Every object of the plot, unowned and never named; input reaches the selected ones
// through it. "Selected" is tested on each object as the loop reaches it.
class TgPlotObjectManager : public TgPlotObjectManagerCustom {
 public:
  using TgPlotObjectManagerCustom::TgPlotObjectManagerCustom;
  // Throws pf::Exception "Object Manager does not support creation of objects".
  TgPlotObject* CreateObject() override;
  std::string BaseName() const override { return "n/a"; }
  void Add(TgPlotObject* object) override;

  void ClearSelection();
  void SetShiftState(pf::TShiftState shift);
  void BroadcastMouseDown(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y,
                          int32_t screen_x, int32_t screen_y, pf::TPopupMenu* popup_menu);
  // The selected objects share one copy of hint; the caller's record stays unchanged.
  void BroadcastMouseMove(const TgPlotHintRecord& hint, pf::TShiftState shift, int32_t x, int32_t y,
                          int32_t screen_x, int32_t screen_y, bool double_click);
  void BroadcastMouseUp(pf::TMouseButton button, pf::TShiftState shift, int32_t x, int32_t y,
                        int32_t screen_x, int32_t screen_y, bool double_click);
  void BroadcastKeyDown(uint16_t& key, pf::TShiftState shift);
  // True when any selected object took the turn.
  bool BroadcastMouseWheel(pf::TShiftState shift, int32_t wheel_delta, pf::TPoint mouse_pos);
  // Unsets OnRemove, OnLayoutChange and OnChange of every object, so that a plot being
  // destroyed hears nothing from its objects.
  void DetachAll();
};

}  // namespace brindle
