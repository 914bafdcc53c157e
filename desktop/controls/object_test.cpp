/*
 * Tests the change notification of TQmxObject through a small descendant with two offsets. The
 * fixture's handler counts the notifications and keeps the last sender, and each test drives
 * setters, update brackets, Assign or a chained event and then reads those two fields. Setup steps
 * that notify also raise the count, so a test that needs a fresh count resets it.
 */
#include "desktop/controls/object.h"

#include <gtest/gtest.h>

#include "platform/forms/class_builder.h"
#include "platform/forms/exceptions.h"

namespace brindle {
namespace {

// A sub-object with a pair of like properties on one indexed setter.
class TTestOffsets : public TQmxObject {
 public:
  KVX_FORMS_CLASS(TTestOffsets, TQmxObject)
  int32_t Offset(int index) const { return offsets_[index]; }
  void SetOffset(int index, int32_t value) { SetAndNotify(offsets_[index], value); }
  void Assign(const TPersistent* source) override {
    if (source == this) return;
    // The cast also yields null for a null source or another class; both go on to the inherited
    // Assign.
    if (const auto* o = dynamic_cast<const TTestOffsets*>(source)) {
      // Copies the fields directly because SetOffset would notify once for each offset that
      // differs.
      offsets_[0] = o->offsets_[0];
      offsets_[1] = o->offsets_[1];
      DoChange();
      return;
    }
    TQmxObject::Assign(source);
  }

 private:
  int32_t offsets_[2] = {0, 0};
};

// Registers both offsets by name, with accessors that go through SetOffset, so a write by property
// name follows the same notification rule.
const platform::forms::ClassInfo& TTestOffsets::StaticClass() {
  static const platform::forms::ClassInfo& info =
      platform::forms::ClassBuilder<TTestOffsets>("TTestOffsets")
          .Property(
              "OffsetX", [](const TTestOffsets& o) { return o.Offset(0); },
              [](TTestOffsets& o, int32_t v) { o.SetOffset(0, v); })
          .Default(0)
          .Property(
              "OffsetY", [](const TTestOffsets& o) { return o.Offset(1); },
              [](TTestOffsets& o, int32_t v) { o.SetOffset(1, v); })
          .Default(0)
          .Build();
  return info;
}

class QmxObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    object_.OnChange = [this](TObject* sender) {
      ++changes_;
      last_sender_ = sender;
    };
  }
  TTestOffsets object_;
  int changes_ = 0;
  TObject* last_sender_ = nullptr;
};

TEST_F(QmxObjectTest, UpdateBracketHoldsNotificationsBack) {
  object_.BeginUpdate();
  object_.SetOffset(0, 5);
  object_.DoChange();
  EXPECT_EQ(changes_, 0);
  // A change made inside the bracket is dropped, not queued: ending with false reports nothing for
  // the offset set above.
  object_.EndUpdate(false);
  EXPECT_EQ(changes_, 0);
  object_.BeginUpdate();
  // Ending with true notifies even though nothing changed inside this bracket.
  object_.EndUpdate(true);
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(last_sender_, &object_);
}

TEST_F(QmxObjectTest, UpdatingIsAFlagNotACounter) {
  object_.BeginUpdate();
  object_.BeginUpdate();
  // One EndUpdate undoes both BeginUpdate calls, so the DoChange below gets through.
  object_.EndUpdate(false);
  EXPECT_FALSE(object_.Updating());
  object_.DoChange();
  EXPECT_EQ(changes_, 1);
}

TEST_F(QmxObjectTest, SettersNotifyOnlyForADifferentValue) {
  object_.SetOffset(1, 3);
  object_.SetOffset(1, 3);
  EXPECT_EQ(changes_, 1);
  platform::forms::SetOrdProp(object_, "OffsetY", 4);
  EXPECT_EQ(changes_, 2);
  EXPECT_EQ(object_.Offset(1), 4);
}

TEST_F(QmxObjectTest, AssignRules) {
  object_.SetOffset(0, 9);
  // Clears the notification that the setter above has just caused.
  changes_ = 0;
  object_.Assign(&object_);
  EXPECT_EQ(changes_, 0);
  TTestOffsets other;
  other.SetOffset(0, 1);
  other.SetOffset(1, 2);
  // Both offsets differ from the target's, yet one notification is expected.
  object_.Assign(&other);
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(object_.Offset(1), 2);
  TQmxObject plain;
  EXPECT_THROW(object_.Assign(&plain), platform::forms::EConvertError);
}

TEST_F(QmxObjectTest, ChangeNotifyIgnoresTheSender) {
  object_.ChangeNotify(nullptr);
  object_.ChangeNotify(&object_);
  EXPECT_EQ(changes_, 2);
  // An owner hands its ChangeNotify to what it owns: a change surfaces as the owner's.
  TTestOffsets inner;
  // The change travels from inner's DoChange to object_.ChangeNotify and on to object_.DoChange,
  // which passes object_ as the sender in place of inner.
  inner.OnChange = TNotifyEvent(&object_, &TQmxObject::ChangeNotify);
  inner.SetOffset(0, 1);
  EXPECT_EQ(changes_, 3);
  EXPECT_EQ(last_sender_, &object_);
  EXPECT_EQ(object_.GetDisplayText(), "");
}

}  // namespace
}  // namespace brindle
