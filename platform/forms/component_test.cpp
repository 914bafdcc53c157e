/*
 * Checks ownership, naming, cross references and state flags of components through small test
 * forms and widgets. Widgets are created with new and given an owner, whose destructor deletes
 * those still registered. The static live counter on TTestWidget shows whether that happened.
 */
#include "platform/forms/component.h"

#include <gtest/gtest.h>

#include "platform/forms/exceptions.h"
#include "platform/forms/test_classes.h"

namespace platform::forms::test {
namespace {

TEST(ComponentTest, OwnersOwnAndFindTheirComponents) {
  const int live = TTestWidget::live;
  {
    TTestForm form(nullptr);
    auto* a = new TTestWidget(&form);
    auto* b = new TTestWidget(&form);
    a->SetName("Alpha");
    b->SetName("Beta");
    EXPECT_EQ(form.ComponentCount(), 2);
    EXPECT_EQ(form.FindComponent("ALPHA"), a);
    // b was created second, after a at index 0, so its index is 1 and index 2 is already out of
    // range.
    EXPECT_EQ(b->ComponentIndex(), 1);
    EXPECT_THROW(form.Components(2), EListError);
    delete a;  // leaves its owner
    EXPECT_EQ(form.ComponentCount(), 1);
    EXPECT_EQ(form.FindComponent("Alpha"), nullptr);
    EXPECT_EQ(TTestWidget::live, live + 1);
  }
  EXPECT_EQ(TTestWidget::live, live);  // the form deleted b
}

TEST(ComponentTest, NamesAreIdentifiersUniqueWithinTheOwner) {
  TTestForm form(nullptr);
  auto* a = new TTestWidget(&form);
  auto* b = new TTestWidget(&form);
  a->SetName("Edit1");
  // Names are compared without regard to case, so edit1 clashes with Edit1. The next two are
  // refused for their spelling: a leading digit and a space.
  EXPECT_THROW(b->SetName("edit1"), EComponentError);
  EXPECT_THROW(b->SetName("1Edit"), EComponentError);
  EXPECT_THROW(b->SetName("Edit 2"), EComponentError);
  EXPECT_NO_THROW(a->SetName("EDIT1"));  // its own name in another case
  EXPECT_NO_THROW(b->SetName(""));
  EXPECT_NO_THROW(b->SetName("_Edit2"));
  TTestForm other(nullptr);
  auto* c = new TTestWidget(&other);
  EXPECT_NO_THROW(c->SetName("Edit1"));  // other owner
  EXPECT_EQ(b->Name(), "_Edit2");
}

TEST(ComponentTest, ReferencesAreClearedWhenTheTargetGoes) {
  // Within one owner the owner's notification clears the reference.
  TTestForm form(nullptr);
  auto* a = new TTestWidget(&form);
  auto* b = new TTestWidget(&form);
  a->SetBuddy(b);
  delete b;
  EXPECT_EQ(a->Buddy(), nullptr);
  // Across owners the free notification does.
  TTestForm other(nullptr);
  auto* far = new TTestWidget(&other);
  a->SetBuddy(far);
  EXPECT_TRUE(a->ComponentState().Contains(csFreeNotification));
  delete far;
  EXPECT_EQ(a->Buddy(), nullptr);
  // The watcher going first leaves nothing dangling at the target.
  auto* target = new TTestWidget(&other);
  // With no owner to free it, the watcher has to be deleted by hand. Deleting target afterwards
  // would reach freed memory if it still listed the watcher.
  auto* watcher = new TTestWidget(nullptr);
  watcher->SetBuddy(target);
  delete watcher;
  delete target;
}

TEST(ComponentTest, StatesAndStyles) {
  TTestForm form(nullptr);
  auto* a = new TTestWidget(&form);
  EXPECT_TRUE(a->ComponentStyle().Contains(csInheritable));
  // The flag reaches a, which the form already owns; b below shows that it is also picked up on
  // joining.
  form.SetDesigning(true);
  EXPECT_TRUE(a->IsDesigning());
  auto* b = new TTestWidget(&form);  // joins a designing owner
  EXPECT_TRUE(b->IsDesigning());
  form.SetDesigning(false);
  EXPECT_FALSE(a->IsDesigning());
  EXPECT_FALSE(a->IsLoading());
}

}  // namespace
}  // namespace platform::forms::test
