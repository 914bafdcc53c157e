// The smallest shared pieces of the control library: TQmxObject, the base of every
// persistent sub-object a control owns and publishes (caption effects, layouts, bevels,
// gradients, the caret ...), TQmxCollection, the base of the library's owned
// collections, and TQmxAboutVar, the type of the published About property.
#pragma once

#include <string>
#include <utility>

#include "platform/forms/collection.h"
#include "platform/forms/event.h"
#include "platform/forms/persistent.h"

namespace brindle {

using platform::forms::TNotifyEvent;
using platform::forms::TObject;
using platform::forms::TPersistent;

// Free text that components publish as About; it drives no behaviour.
using TQmxAboutVar = std::string;

// The change notification the library adds to the framework's bases: an OnChange event
// held back by an update flag. TQmxObject puts it on persistent sub-objects,
// TQmxCustomComponent on components.
template <class Base>
class TQmxChangeNotifier : public Base {
 public:
  using Base::Base;

  // Set by the owner: to its own ChangeNotify, its repaint, or its owner's ChangeNotify.
  TNotifyEvent OnChange;

  bool Updating() const { return updating_; }
  // Holds notifications back. A flag, not a counter: one EndUpdate ends any number of
  // BeginUpdate calls.
  void BeginUpdate() { updating_ = true; }
  // Clears the flag, then calls DoChange when notify is true.
  void EndUpdate(bool notify) {
    updating_ = false;
    if (notify) DoChange();
  }

  // Calls OnChange with this object as sender, unless updating or no handler is set.
  virtual void DoChange() {
    if (!updating_ && OnChange) OnChange(this);
  }
  // DoChange, with the signature of a notify event, so that an owner can hand it to the
  // objects it owns as their change event; sender is ignored.
  virtual void ChangeNotify(TObject* sender) { DoChange(); }

 protected:
  // Stores value and calls DoChange when it differs from field.
  template <class T, class U>
  void SetAndNotify(T& field, U&& value) {
    if (field == value) return;
    field = std::forward<U>(value);
    DoChange();
  }

 private:
  bool updating_ = false;
};

// A persistent object that tells its owner when it changes. Rules every descendant
// follows: a setter stores a different value (after its clamping) and calls DoChange
// once, an equal value changes nothing (SetAndNotify does both); pairs of like properties
// share one indexed setter; Assign from the object itself does nothing, from its own
// class copies the fields without notifying and calls DoChange once at the end; defaults
// set in the constructor equal the streaming defaults.
class TQmxObject : public TQmxChangeNotifier<TPersistent> {
 public:
  KVX_FORMS_CLASS(TQmxObject, TPersistent)

  TQmxObject() = default;

  // The short text an object editor shows beside the property; empty here.
  virtual std::string GetDisplayText() const { return ""; }
};

// The base of the library's owned collections; adds nothing to the framework's.
class TQmxCollection : public platform::forms::TOwnedCollection {
 public:
  KVX_FORMS_CLASS(TQmxCollection, platform::forms::TOwnedCollection)
  using TOwnedCollection::TOwnedCollection;
};

}  // namespace brindle
