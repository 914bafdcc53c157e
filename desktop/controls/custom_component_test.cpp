/*
 * Exercises how a controller tells its own OnChange handler and its registered links about a
 * change, and what happens to the list of links when either side is destroyed. A small controller
 * whose setter reports changes drives the rounds, and handlers record who was told, in which order
 * and with which sender. A form class gives the streaming test a published method to bind. The
 * later tests let handlers unregister links, free links and free the controller itself in the
 * middle of a round.
 */
#include "desktop/controls/custom_component.h"

#include <gtest/gtest.h>

#include "platform/forms/class_builder.h"
#include "platform/forms/filer.h"

namespace brindle {
namespace {

using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;

// A controller with one property whose setter reports a change.
class TTestController : public TQmxBaseController {
 public:
  KVX_FORMS_CLASS(TTestController, TQmxBaseController)
  explicit TTestController(TComponent* owner) : TQmxBaseController(owner) {}
  int32_t Value() const { return value_; }
  // A change made here between BeginUpdate and EndUpdate, or while loading, is stored but raises
  // no event, which the tests below rely on.
  void SetValue(int32_t value) { SetAndNotify(value_, value); }
  void StartLoading() { Loading(); }

 private:
  int32_t value_ = 0;
};

const ClassInfo& TTestController::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<TTestController>("TTestController")
          .Property("Value", &TTestController::Value, &TTestController::SetValue)
          .Default(0)
          .Build();
  return info;
}

class TControllerForm : public TComponent {
 public:
  KVX_FORMS_CLASS(TControllerForm, TComponent)
  explicit TControllerForm(TComponent* owner) : TComponent(owner) {}
  void ControllerChange(TObject* sender) { ++changes; }
  int changes = 0;
};

const ClassInfo& TControllerForm::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TControllerForm>("TControllerForm")
                                     .Method("ControllerChange", &TControllerForm::ControllerChange)
                                     .Build();
  return info;
}

struct Counter {
  int count = 0;
  TObject* sender = nullptr;
  // The returned handler points back at this counter, which must stay in place for as long as the
  // handler can be called.
  TNotifyEvent Handler() {
    return [this](TObject* s) {
      ++count;
      sender = s;
    };
  }
};

TEST(CustomComponentTest, UpdateFlagAndChangeEvent) {
  TTestController c(nullptr);
  Counter own;
  c.OnChange = own.Handler();
  c.BeginUpdate();
  c.BeginUpdate();
  c.SetValue(1);
  // The value did change from 0 to 1, but ending with false drops the event rather than delaying
  // it.
  c.EndUpdate(false);
  EXPECT_EQ(own.count, 0);
  EXPECT_FALSE(c.Updating());  // a flag: one EndUpdate ends both
  c.BeginUpdate();
  // Ending with true reports a change even though nothing was set in between.
  c.EndUpdate(true);
  EXPECT_EQ(own.count, 1);
  // The argument is not passed on: the handler still receives the controller as sender.
  c.ChangeNotify(nullptr);
  EXPECT_EQ(own.count, 2);
  EXPECT_EQ(own.sender, &c);
  EXPECT_FALSE(c.ComponentStyle().Contains(platform::forms::csInheritable));
}

TEST(CustomComponentTest, LinksHearTheControllerInRegistrationOrder) {
  TTestController c(nullptr);
  std::vector<int> order;
  std::vector<TObject*> senders;
  TQmxChangeLink a, b, silent;
  a.OnChange = [&](TObject* sender) {
    order.push_back(1);
    senders.push_back(sender);
  };
  b.OnChange = [&](TObject*) { order.push_back(2); };
  c.RegisterChanges(&a);
  c.RegisterChanges(&b);
  c.RegisterChanges(&a);       // twice: told twice
  c.RegisterChanges(&silent);  // no handler: skipped
  c.RegisterChanges(nullptr);
  EXPECT_EQ(a.Sender(), &c);
  c.SetValue(7);
  // The list is a, b, a, silent, so the handlers give 1, 2, 1 and the link without a handler adds
  // nothing.
  EXPECT_EQ(order, (std::vector<int>{1, 2, 1}));
  EXPECT_EQ(senders, (std::vector<TObject*>{&c, &c}));  // the controller, not the link
  c.UnregisterChanges(&a);                              // the first registration only
  order.clear();
  c.DoChange();
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  EXPECT_EQ(a.Sender(), &c);  // still registered once
  EXPECT_EQ(senders.back(), &c);
  c.UnregisterChanges(&a);
  EXPECT_EQ(a.Sender(), nullptr);
  TQmxChangeLink stranger;
  c.UnregisterChanges(&stranger);  // not registered: ignored
}

TEST(CustomComponentTest, DestroyedLinksLeaveNothingBehind) {
  // A link registered twice, or moved to another controller, is gone from every list
  // once it is destroyed; the controllers then run and end without touching it.
  TTestController first(nullptr), second(nullptr);
  Counter told;
  {
    TQmxChangeLink twice;
    twice.OnChange = told.Handler();
    first.RegisterChanges(&twice);
    first.RegisterChanges(&twice);
    TQmxChangeLink moved;
    moved.OnChange = told.Handler();
    first.RegisterChanges(&moved);
    second.RegisterChanges(&moved);
    EXPECT_EQ(moved.Sender(), &second);
    // Both entries belong to the link registered twice; the other one left this list when it
    // registered with the second controller.
    EXPECT_EQ(first.Clients()->Count(), 2);
  }
  EXPECT_EQ(first.Clients()->Count(), 0);
  EXPECT_EQ(second.Clients()->Count(), 0);
  first.DoChange();
  second.DoChange();
  EXPECT_EQ(told.count, 0);
}

TEST(CustomComponentTest, NothingIsToldWhileLoading) {
  TTestController c(nullptr);
  Counter own, link_count;
  TQmxChangeLink link;
  link.OnChange = link_count.Handler();
  c.OnChange = own.Handler();
  c.RegisterChanges(&link);
  c.StartLoading();
  c.SetValue(3);
  EXPECT_EQ(own.count + link_count.count, 0);
  c.Loaded();
  c.SetValue(4);
  // The count is 1 and not 2: the change to 3 made during loading is not reported afterwards.
  EXPECT_EQ(own.count, 1);
  EXPECT_EQ(link_count.count, 1);

  // The same for a controller read from a form: its setter runs while it loads.
  platform::forms::RegisterClasses(
      {&TTestController::StaticClass(), &TControllerForm::StaticClass()});
  // The text sets Value to 5 through the setter and binds the form's method by name. The form owns
  // the controller read with it, so both pointers below are valid while form lives.
  std::unique_ptr<TComponent> form(platform::forms::TextToComponent(
      "object F: TControllerForm\n"
      "  object C: TTestController\n    Value = 5\n    OnChange = ControllerChange\n  end\n"
      "end\n"));
  auto* f = dynamic_cast<TControllerForm*>(form.get());
  auto* read = dynamic_cast<TTestController*>(f->FindComponent("C"));
  EXPECT_EQ(read->Value(), 5);
  EXPECT_EQ(f->changes, 0);
  read->SetValue(6);
  EXPECT_EQ(f->changes, 1);
}

TEST(CustomComponentTest, LinksAndControllersOutliveEachOther) {
  auto link = std::make_unique<TQmxChangeLink>();
  auto never = std::make_unique<TQmxChangeLink>();
  never.reset();  // never registered: touches no controller
  {
    TTestController c(nullptr);
    c.RegisterChanges(link.get());
    auto gone = std::make_unique<TQmxChangeLink>();
    c.RegisterChanges(gone.get());
    gone.reset();  // unregisters itself
    EXPECT_EQ(c.Clients()->Count(), 1);
  }
  // The cleared sender also matters at the end of the test, when the link is destroyed and must
  // not reach for the controller that is gone.
  EXPECT_EQ(link->Sender(), nullptr);  // the controller went first
}

TEST(CustomComponentTest, HandlersMayChangeTheClientsDuringARound) {
  TTestController c(nullptr);
  std::vector<std::string> told;
  auto first = std::make_unique<TQmxChangeLink>();
  auto second = std::make_unique<TQmxChangeLink>();
  auto third = std::make_unique<TQmxChangeLink>();
  TQmxChangeLink late;
  late.OnChange = [&](TObject*) { told.push_back("late"); };
  // The list starts as first, second, third. This handler leaves third, late behind, so the
  // running round still tells third, but not the freed second or the new late, and the next round
  // tells third and then late.
  first->OnChange = [&](TObject*) {
    told.push_back("first");
    c.UnregisterChanges(first.get());  // itself
    second.reset();                    // a later link, freed
    c.RegisterChanges(&late);          // a new one
  };
  second->OnChange = [&](TObject*) { told.push_back("second"); };
  third->OnChange = [&](TObject*) { told.push_back("third"); };
  c.RegisterChanges(first.get());
  c.RegisterChanges(second.get());
  c.RegisterChanges(third.get());
  c.DoChange();
  EXPECT_EQ(told, (std::vector<std::string>{"first", "third"}));
  told.clear();
  c.DoChange();
  EXPECT_EQ(told, (std::vector<std::string>{"third", "late"}));
}

// A handler that frees the controller (closing what owns it, say) ends the round: the
// later links are not told, and nothing of the controller is read again.
TEST(CustomComponentTest, AHandlerThatFreesTheControllerEndsTheRound) {
  for (bool from_on_change : {false, true}) {
    SCOPED_TRACE(from_on_change ? "from OnChange" : "from a link");
    // A raw pointer, because the handler deletes the controller; an owning pointer would delete it
    // a second time.
    auto* c = new TTestController(nullptr);
    std::vector<std::string> told;
    TQmxChangeLink first, second;
    const auto free_it = [&](TObject*) {
      told.push_back("frees");
      delete c;
    };
    // With from_on_change set, the controller's own event runs before the links, so neither link
    // is told; otherwise the first link frees it and the second stays silent.
    if (from_on_change) c->OnChange = free_it;
    first.OnChange = from_on_change ? TNotifyEvent([&](TObject*) { told.push_back("first"); })
                                    : TNotifyEvent(free_it);
    second.OnChange = [&](TObject*) { told.push_back("second"); };
    c->RegisterChanges(&first);
    c->RegisterChanges(&second);
    c->DoChange();
    EXPECT_EQ(told, std::vector<std::string>{"frees"});
    // Both senders must be null before the links leave scope, or their destructors would turn to a
    // freed controller.
    EXPECT_EQ(first.Sender(), nullptr);
    EXPECT_EQ(second.Sender(), nullptr);
  }
}

TEST(CustomComponentTest, PublishesAboutAndOnChange) {
  std::vector<std::string> names;
  for (const auto* p : TQmxBaseController::StaticClass().Properties()) names.push_back(p->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Tag", "About", "OnChange"}));
  TTestController c(nullptr);
  const auto* about = c.ClassType().FindProperty("About");
  EXPECT_TRUE(about->IsDefault(c));  // an empty About is not written
  c.About = "x";
  EXPECT_FALSE(about->IsDefault(c));
}

}  // namespace
}  // namespace brindle
