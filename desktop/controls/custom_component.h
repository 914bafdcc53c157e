// The control library's base for components without a window or a face
// (TQmxCustomComponent), the controller that tells subscribed users about its changes
// (TQmxBaseController), and the subscription itself (TQmxChangeLink). Image and glyph
// lists are controllers; edits, speed buttons and the alpha-blend object hold a link to
// the list they show.
#pragma once

#include <memory>

#include "desktop/controls/object.h"
#include "platform/forms/component.h"
#include "platform/forms/lists.h"

namespace brindle {

using platform::forms::TComponent;

// A component with a change event held back by an update flag, like TQmxObject's.
class TQmxCustomComponent : public TQmxChangeNotifier<TComponent> {
 public:
  KVX_FORMS_CLASS(TQmxCustomComponent, TComponent)

  explicit TQmxCustomComponent(TComponent* owner) : TQmxChangeNotifier<TComponent>(owner) {}
};

class TQmxChangeLink;

class TQmxBaseController : public TQmxCustomComponent {
 public:
  KVX_FORMS_CLASS(TQmxBaseController, TQmxCustomComponent)

  // The component style loses csInheritable.
  explicit TQmxBaseController(TComponent* owner);
  // Unregisters the links from the last to the first (they stay alive with their users,
  // with no sender) before the component goes.
  ~TQmxBaseController() override;

  TQmxAboutVar About;

  // Appends the link (null is ignored) and makes this controller its sender; a link
  // registered twice is told twice. A link registered with another controller leaves it.
  void RegisterChanges(TQmxChangeLink* link);
  // Removes the first registration of the link, and clears its sender when that was the
  // last one; a link that is not registered, or a controller being destroyed, is left
  // alone.
  void UnregisterChanges(TQmxChangeLink* link);

  // Nothing while updating or while the form holding the controller loads; otherwise
  // this controller's OnChange, then every link in registration order. Links
  // unregistered by a handler during the round are not called; links registered during
  // it are called from the next change on.
  void DoChange() override;

  // The registered links, or null once destruction began.
  const platform::forms::TList<TQmxChangeLink>* Clients() const { return clients_.get(); }

 private:
  friend class TQmxChangeLink;
  // Removes every registration of the link and clears its sender.
  void ForgetLink(TQmxChangeLink* link);

  std::unique_ptr<platform::forms::TList<TQmxChangeLink>> clients_;
  // Cleared as the controller goes, so that a round of notifications notices a handler
  // that freed it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A subscription to a controller's changes, created and owned by the controller's user.
class TQmxChangeLink : public TObject {
 public:
  KVX_FORMS_CLASS(TQmxChangeLink, TObject)

  TQmxChangeLink() = default;
  // Removes every registration of itself from its sender first.
  ~TQmxChangeLink() override;

  // The controller the link is registered with, or null.
  TQmxBaseController* Sender() const { return sender_; }
  TNotifyEvent OnChange;

  // Calls OnChange, when set, with the controller (not the link) as sender.
  virtual void DoChange();

 private:
  friend class TQmxBaseController;
  TQmxBaseController* sender_ = nullptr;
};

}  // namespace brindle
