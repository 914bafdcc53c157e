/*
 * Checks what the action catalogue lists, what record MakeActionRecord builds for each type id,
 * and how records copy, time themselves and sit in an event. The catalogue tests fill a
 * CActionCatalogue through RegisterActionTypes and read its categories back. The factory tests run
 * on a table of FactoryCase rows: one loop makes a record, checks its defaults, changes it, clones
 * it and checks the clone, in that order. The last test goes through a CEvent of a CTestEngine,
 * where descriptors from the catalogue become numbered actions that can be found and removed.
 */
#include "player/behaviour/action.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "player/behaviour/action_catalogue.h"
#include "player/behaviour/event.h"
#include "player/behaviour/test_engine.h"
#include "player/behaviour/transform_controller.h"
#include "player/format/chunk_object.h"

namespace plenar {
namespace {

// Walks the categories as registered and compares the flattened result with fixed lists, so
// inserting, dropping or moving a type or category shows up here. A new type needs its id in the
// expected list, and in the unlisted set as well if it is not offered.
TEST(ActionCatalogueTest, CategoriesAndTypesInPresentationOrder) {
  CActionCatalogue catalogue;
  RegisterActionTypes(&catalogue);
  std::vector<std::string> categories;
  std::vector<int32_t> ids;
  // Names and ids are kept in vectors because their order is part of the expectation; the unlisted
  // ids are a set because only membership counts.
  std::set<int32_t> unlisted;
  for (const auto& category : catalogue.GetCategories()) {
    categories.push_back(category->GetName());
    for (const auto& type : category->GetTypes()) {
      ids.push_back(type->GetTypeId());
      if (!type->IsListed()) unlisted.insert(type->GetTypeId());
      // The first descriptor of every id is the one in its own category.
      EXPECT_EQ(catalogue.FindActionType(type->GetTypeId()), type.get());
      // RegisterActionTypes was called without a lookup, so each descriptor is left with a null
      // handler. Code that uses such a catalogue must not call a handler unchecked.
      EXPECT_EQ(type->GetHandler(), nullptr);
      EXPECT_EQ(type->GetScriptText1(), nullptr);
    }
  }
  EXPECT_EQ(categories, (std::vector<std::string>{
                            "Object motion", "Interactivity", "Vertex-level animation", "Camera",
                            "Sound", "World", "Connection", "Event", "Render", "Textures",
                            "Expressions", "Cursors/Sprites", "Particle systems"}));
  // The ids are gathered across category boundaries: the outer order is that of the categories
  // above, the inner order that of the types within each, which is not numeric.
  EXPECT_EQ(ids, (std::vector<int32_t>{34, 2,  32, 3,  26, 28, 27, 29, 30, 31, 4,  41, 42,
                                       43, 53, 60, 44, 47, 46, 45, 63, 64, 50, 51, 5,  37,
                                       6,  7,  8,  54, 55, 56, 10, 20, 40, 11, 12, 13, 14,
                                       15, 38, 19, 21, 22, 23, 58, 35, 25, 39, 48, 49}));
  // Unlisted types remain registered: all of these ids also occur in the list above, and
  // FindActionType returned their descriptors in the loop. Being unlisted is a flag on the
  // descriptor, not an absence.
  EXPECT_EQ(unlisted, (std::set<int32_t>{2, 32, 3, 26, 28, 27, 29, 4, 60, 15, 38}));

  EXPECT_STREQ(catalogue.FindActionType(30)->GetName(), "Sequence actions");
  EXPECT_STREQ(catalogue.FindActionType(46)->GetName(), "Stop...");
  EXPECT_STREQ(catalogue.FindActionType(32)->GetName(), "OLD Animation 'jump to'");
  // These are the gaps between 0 and 64 plus one id on either side of that range. Having no
  // descriptor does not mean having no record: the factory still builds a CNonCloneableAction for
  // 33 and a CMotionAction for 62.
  for (int32_t missing : {0, 1, 9, 16, 17, 18, 24, 33, 36, 52, 57, 59, 61, 62, 65, -1}) {
    EXPECT_EQ(catalogue.FindActionType(missing), nullptr) << missing;
  }
}

void Beep(CEvent*, CEventManager*, const void*, void*) {}
// A lookup passed to RegisterActionTypes is asked by type id. Returning null is a valid answer and
// leaves that descriptor without a handler, as type 7 shows below.
ActionHandler BeepForSix(int32_t type_id) { return type_id == 6 ? &Beep : nullptr; }

TEST(ActionCatalogueTest, HandlersComeFromTheLookupAndTextsAreCopies) {
  CActionCatalogue catalogue;
  RegisterActionTypes(&catalogue, &BeepForSix);
  EXPECT_EQ(catalogue.FindActionType(6)->GetHandler(), &Beep);
  EXPECT_EQ(catalogue.FindActionType(7)->GetHandler(), nullptr);

  std::string text = "first";
  CActionType callback(kActionJavaCallback, "Java callback");
  callback.SetScriptText1(text.c_str());
  // Overwriting the source after the call tells a copy from a kept pointer: had the descriptor
  // stored only the address, it could not still read "first".
  text = "changed";
  EXPECT_STREQ(callback.GetScriptText1(), "first");
  callback.SetScriptText1(nullptr);
  EXPECT_EQ(callback.GetScriptText1(), nullptr);
}

// One argument object is reused for every kind of value, so each Set also has to replace whatever
// the previous one left, including an owned copy.
TEST(ActionArgumentTest, CopiesOwnedValuesAndKeepsPointers) {
  CActionArgument argument;
  std::string text = "Box";
  argument.Set(text.c_str(), kArgumentText, true);
  text = "Ball";
  EXPECT_STREQ(argument.GetText(), "Box");
  EXPECT_TRUE(argument.IsCopied());
  // GetIf answers only for the type that is stored; asking a text argument for an int gives null
  // instead of reinterpreting the text's bytes. GetText follows the same rule once an int is
  // stored.
  EXPECT_EQ(argument.GetIf(kArgumentInt), nullptr);

  const int32_t value = -7;
  argument.Set(&value, kArgumentInt, true);
  EXPECT_EQ(argument.GetText(), nullptr);
  // With the copy flag set, the value sits at an address of the argument's own, so the caller's
  // variable may go out of scope afterwards. The next check makes sure the value came along.
  EXPECT_NE(argument.GetIf(kArgumentInt), &value);
  EXPECT_EQ(*static_cast<const int32_t*>(argument.GetIf(kArgumentInt)), -7);

  const uint8_t byte = 1;
  // Without the copy flag the argument keeps the caller's address, and the caller must keep the
  // byte alive for as long as the argument may be read. Here the local lasts to the end of the
  // test.
  argument.Set(&byte, kArgumentByte, false);
  EXPECT_EQ(argument.GetIf(kArgumentByte), &byte);
  EXPECT_FALSE(argument.IsCopied());

  // Engine objects are held by handle only: a bare one is refused, a held one reads null
  // once it has gone.
  int expression = 0;
  argument.Set(&expression, kArgumentPointer, false);
  EXPECT_EQ(argument.GetIf(kArgumentPointer), nullptr);
  {
    // The slot, not the int, decides how long the handle is valid: when the block ends the slot is
    // destroyed and the argument reads null, although expression itself still exists.
    CHandleSlot slot;
    argument.Hold(slot.HandleOf(&expression, nullptr).Untyped());
    EXPECT_EQ(argument.GetIf(kArgumentPointer), &expression);
  }
  EXPECT_EQ(argument.GetIf(kArgumentPointer), nullptr);
  // A null text is accepted even with the copy flag set, and reads back as null rather than as an
  // empty string.
  argument.Set(nullptr, kArgumentText, true);
  EXPECT_EQ(argument.GetText(), nullptr);
  argument.Clear();
  // The argument held a text type just before, so this shows that Clear resets the type as well as
  // the value, back to a null pointer argument.
  EXPECT_EQ(argument.GetType(), kArgumentPointer);
  EXPECT_EQ(argument.GetValue(), nullptr);
}

// Starts from an action that belongs to no event and has no descriptor, which is why both its id
// and its type id read -1.
TEST(ActionTest, BaseFieldsAndDelays) {
  CAction action;
  EXPECT_EQ(action.GetId(), -1);
  EXPECT_TRUE(action.IsTopLevel());
  EXPECT_EQ(action.GetTypeId(), -1);
  // Naming a parent is enough to make the action a branch member; no action with id 3 has to exist
  // for IsTopLevel to turn false.
  action.SetElseParentId(3);
  EXPECT_FALSE(action.IsTopLevel());

  // A negative delay would defer the action without ever arming its clock: it runs at
  // once instead.
  const double kDelays[][2] = {
      {500.0, 500.0}, {0.0, 0.0}, {-250.0, 0.0}, {std::numeric_limits<double>::quiet_NaN(), 0.0}};
  // NaN is among the inputs because it compares false with everything: a plain test for "less than
  // zero" would let it through, whereas the setter must store 0 for it as for -250.
  for (const auto& delay : kDelays) {
    action.SetDelay(delay[0]);
    EXPECT_EQ(action.GetDelay(), delay[1]) << delay[0];
  }

  // Both outputs start at 5, a value the base never reports, so the checks prove that Evaluate
  // writes them. Either pointer may also be null, as the last call shows.
  int32_t status = 5;
  int32_t frames = 5;
  EXPECT_EQ(action.Evaluate(&status, &frames), 0.0f);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(action.Evaluate(nullptr, nullptr), 0.0f);

  auto callback = std::make_unique<CActionType>(kActionJavaCallback, "Java callback");
  // The raw pointer is taken before ownership moves into the action and stays valid because the
  // descriptor itself does not move. Afterwards the action answers GetTypeId from its private type
  // instead of -1.
  const CActionType* private_type = callback.get();
  action.SetPrivateType(std::move(callback));
  EXPECT_EQ(action.GetType(), private_type);
  EXPECT_EQ(action.GetTypeId(), kActionJavaCallback);
}

// What the factory makes for a type id and what its clone keeps.
enum class CloneKind { kNone, kDefault, kCopy };
// One row of the factory table. With kNone, Clone returns null; with kDefault it returns a plain
// CAction with nothing carried over; with kCopy it returns a record of the same class that keeps
// the parameters.
struct FactoryCase {
  // Ids that share a record class and clone behaviour. Each one is made and cloned, but defaults
  // and check_copy run only for the first, so an id with different defaults needs a row of its
  // own, as 21 and 22 have.
  std::vector<int32_t> types;
  // Holding a reference is fine here because type_info objects live until the program ends.
  const std::type_info& record_class;
  CloneKind clone;
  // Checks the defaults of a new record (of the first type in types when they differ).
  std::function<void(const CAction&)> defaults;
  // Sets parameters on the original and checks them on its clone.
  std::function<void(CAction&)> mutate;
  // Called with the clone after mutate has changed the original, so it should look at the values
  // mutate set. It is not called for kNone rows, which have no clone.
  std::function<void(const CAction&)> check_copy;
};

// The cast to a reference throws std::bad_cast when the record has another class, so a wrong
// factory result fails the test instead of being read through the wrong layout. The overload below
// does the same for records that are to be changed.
template <typename T>
const T& As(const CAction& action) {
  return dynamic_cast<const T&>(action);
}
template <typename T>
T& As(CAction& action) {
  return dynamic_cast<T&>(action);
}

std::vector<FactoryCase> FactoryCases() {
  const auto none = [](const CAction&) {};
  const auto no_mutate = [](CAction&) {};
  std::vector<FactoryCase> cases;
  // Ids that need no parameters of their own get a plain CAction. That includes ids outside the
  // known range, such as 65 and -1: the factory falls back to the base record and does not return
  // null.
  cases.push_back({{1,  3,  5,  6,  8,  10, 11, 12, 13, 14, 15, 16, 20,
                    23, 24, 28, 29, 35, 36, 38, 9,  17, 18, 65, -1},
                   typeid(CAction),
                   CloneKind::kDefault,
                   [](const CAction& a) { EXPECT_TRUE(a.GetArguments().IsEmpty()); },
                   no_mutate,
                   none});
  // Type 39 is the one plain record that starts with an argument, an owned int of 0. Arguments
  // belong to the base part, so the clone comes back with none, losing both this one and the "Box"
  // added by the test loop.
  cases.push_back({{39},
                   typeid(CAction),
                   CloneKind::kDefault,
                   [](const CAction& a) {
                     ASSERT_EQ(a.GetArguments().GetCount(), 1);
                     const auto* arg =
                         static_cast<const CActionArgument*>(a.GetArguments().GetHead());
                     EXPECT_TRUE(arg->IsCopied());
                     EXPECT_EQ(*static_cast<const int32_t*>(arg->GetIf(kArgumentInt)), 0);
                   },
                   no_mutate,
                   [](const CAction& c) { EXPECT_TRUE(c.GetArguments().IsEmpty()); }});
  cases.push_back({{0, 2},
                   typeid(COldAnimationAction),
                   CloneKind::kCopy,
                   [](const CAction& a) {
                     const auto& p = As<COldAnimationAction>(a).params;
                     EXPECT_EQ(p.include_children, 1);
                     EXPECT_EQ(p.repeat_count, 1);
                     EXPECT_EQ(p.last_frame, -1);
                     EXPECT_EQ(p.playing_time_s, 0.0);
                   },
                   [](CAction& a) {
                     auto& p = As<COldAnimationAction>(a).params;
                     p.last_frame = 90;
                     p.lead_in_s = 1.5;
                   },
                   [](const CAction& c) {
                     EXPECT_EQ(As<COldAnimationAction>(c).params.last_frame, 90);
                     EXPECT_EQ(As<COldAnimationAction>(c).params.lead_in_s, 1.5);
                   }});
  cases.push_back(
      {{4},
       typeid(CBindArcballAction),
       CloneKind::kCopy,
       [](const CAction& a) {
         const auto& p = As<CBindArcballAction>(a).params;
         EXPECT_EQ(p.buttons[0], 3);
         EXPECT_EQ(p.buttons[1], 6);
         EXPECT_EQ(p.buttons[2], 7);
         // All values share one default, so mutate changes just index 5; finding 2.5 at that index
         // in the clone shows that the array is copied element by element and not set up afresh.
         for (float v : p.values) EXPECT_EQ(v, 100.0f);
       },
       [](CAction& a) { As<CBindArcballAction>(a).params.values[5] = 2.5f; },
       [](const CAction& c) { EXPECT_EQ(As<CBindArcballAction>(c).params.values[5], 2.5f); }});
  cases.push_back({{7},
                   typeid(CPlaySoundAction),
                   CloneKind::kCopy,
                   [](const CAction& a) {
                     const auto& p = As<CPlaySoundAction>(a).params;
                     EXPECT_EQ(p.loop, 0);
                     EXPECT_EQ(p.repeat_count, 1);
                     EXPECT_EQ(p.start_ms, 0);
                     EXPECT_EQ(p.end_ms, 0);
                   },
                   [](CAction& a) {
                     // The braces fill the members in declaration order, so the four checks on the
                     // clone also pin that order: loop 1, repeat_count 3, start_ms 100, end_ms
                     // 900.
                     As<CPlaySoundAction>(a).params = {1, 3, 100, 900};
                   },
                   [](const CAction& c) {
                     const auto& p = As<CPlaySoundAction>(c).params;
                     EXPECT_EQ(p.loop, 1);
                     EXPECT_EQ(p.repeat_count, 3);
                     EXPECT_EQ(p.start_ms, 100);
                     EXPECT_EQ(p.end_ms, 900);
                   }});
  cases.push_back({{19},
                   typeid(CSetBackgroundAction),
                   CloneKind::kCopy,
                   [](const CAction& a) {
                     const auto& r = As<CSetBackgroundAction>(a);
                     EXPECT_FALSE(r.texture_name);
                     EXPECT_EQ(r.params.picture, nullptr);
                     EXPECT_EQ(r.params.blue, 1.0f);
                     EXPECT_EQ(r.params.mode, 1);
                   },
                   [](CAction& a) {
                     auto& r = As<CSetBackgroundAction>(a);
                     r.texture_name = "sky";
                     r.params.picture = std::make_shared<CChunkObject>();
                     r.params.red = 0.5f;
                   },
                   [](const CAction& c) {
                     const auto& r = As<CSetBackgroundAction>(c);
                     // The name is looked up at each run, so the clone needs it too.
                     EXPECT_EQ(r.texture_name, std::optional<std::string>("sky"));
                     ASSERT_NE(r.params.picture, nullptr);
                     // The original is still alive when the clone is checked, so a count of 2
                     // means that both hold the same picture object. The clone shares it and does
                     // not duplicate it; changing the picture through one record changes it for
                     // the other.
                     EXPECT_EQ(r.params.picture.use_count(), 2);
                     EXPECT_EQ(r.params.red, 0.5f);
                   }});
  cases.push_back(
      {{21},
       typeid(CHideObjectAction),
       CloneKind::kCopy,
       [](const CAction& a) {
         EXPECT_EQ(As<CHideObjectAction>(a).params.hide, 1);
         EXPECT_EQ(As<CHideObjectAction>(a).params.include_children, 0);
       },
       [](CAction& a) { As<CHideObjectAction>(a).params.include_children = 1; },
       [](const CAction& c) { EXPECT_EQ(As<CHideObjectAction>(c).params.include_children, 1); }});
  // Shares its class with type 21 and differs only in the hide flag. The clone check matters even
  // without a mutation: a clone built from the class's usual default of 1 would hide the object
  // instead of showing it.
  cases.push_back({{22},
                   typeid(CHideObjectAction),
                   CloneKind::kCopy,
                   [](const CAction& a) { EXPECT_EQ(As<CHideObjectAction>(a).params.hide, 0); },
                   no_mutate,
                   [](const CAction& c) { EXPECT_EQ(As<CHideObjectAction>(c).params.hide, 0); }});
  // Conditionals and sequences cannot be cloned, and neither can the motion records below. Callers
  // of Clone have to expect null for them.
  cases.push_back({{25},
                   typeid(CConditionalAction),
                   CloneKind::kNone,
                   [](const CAction& a) {
                     const auto& r = As<CConditionalAction>(a);
                     EXPECT_EQ(r.outcome_mask, 1);
                     EXPECT_FALSE(r.constant);
                     EXPECT_EQ(r.first_operand_id, 0);
                     EXPECT_EQ(r.result, 0);
                   },
                   no_mutate,
                   none});
  cases.push_back(
      {{26},
       typeid(COldTranslationAction),
       CloneKind::kCopy,
       [](const CAction& a) { EXPECT_EQ(As<COldTranslationAction>(a).params.time_ms, 1000); },
       [](CAction& a) { As<COldTranslationAction>(a).params.y = -2.0f; },
       [](const CAction& c) { EXPECT_EQ(As<COldTranslationAction>(c).params.y, -2.0f); }});
  cases.push_back(
      {{27},
       typeid(COldRotationAction),
       CloneKind::kCopy,
       [](const CAction& a) {
         const auto& p = As<COldRotationAction>(a).params;
         EXPECT_EQ(p.rotation.w, 1.0f);
         EXPECT_EQ(p.time_ms, 1000);
       },
       [](CAction& a) { As<COldRotationAction>(a).params.rotation.z = 0.5f; },
       [](const CAction& c) { EXPECT_EQ(As<COldRotationAction>(c).params.rotation.z, 0.5f); }});
  cases.push_back({{30},
                   typeid(CSequenceAction),
                   CloneKind::kNone,
                   [](const CAction& a) { EXPECT_EQ(As<CSequenceAction>(a).loop, 0); },
                   no_mutate,
                   none});
  cases.push_back(
      {{31},
       typeid(CStopSequenceAction),
       CloneKind::kCopy,
       [](const CAction& a) { EXPECT_TRUE(As<CStopSequenceAction>(a).params.ids.empty()); },
       [](CAction& a) {
         As<CStopSequenceAction>(a).params.ids = {4, 9};
       },
       [](const CAction& c) {
         EXPECT_EQ(As<CStopSequenceAction>(c).params.ids, (std::vector<int32_t>{4, 9}));
       }});
  cases.push_back({{32},
                   typeid(COldAnimationJumpAction),
                   CloneKind::kCopy,
                   [](const CAction& a) {
                     const auto& p = As<COldAnimationJumpAction>(a).params;
                     EXPECT_EQ(p.include_children, 1);
                     EXPECT_EQ(p.transition_time, 0.0);
                   },
                   [](CAction& a) { As<COldAnimationJumpAction>(a).params.target_frame = 12; },
                   [](const CAction& c) {
                     EXPECT_EQ(As<COldAnimationJumpAction>(c).params.target_frame, 12);
                   }});
  // Type 33 needs a class of its own only because its Clone returns null; with a plain CAction,
  // its clone would be a default record.
  cases.push_back({{33}, typeid(CNonCloneableAction), CloneKind::kNone, none, no_mutate, none});
  cases.push_back({{34},
                   typeid(CResetAction),
                   CloneKind::kCopy,
                   [](const CAction& a) {
                     const auto& p = As<CResetAction>(a).params;
                     // Three flags of 1 add up to 3, so one check covers all of them; if it fails,
                     // look at each flag separately.
                     EXPECT_EQ(p.reset_rotation + p.reset_position + p.include_children, 3);
                     EXPECT_EQ(p.full_reset, 0);
                   },
                   [](CAction& a) { As<CResetAction>(a).params.full_reset = 1; },
                   [](const CAction& c) { EXPECT_EQ(As<CResetAction>(c).params.full_reset, 1); }});
  cases.push_back({{37},
                   typeid(CStereoAction),
                   CloneKind::kCopy,
                   [](const CAction& a) {
                     const auto& p = As<CStereoAction>(a).params;
                     EXPECT_EQ(p.camera_slot, 2);
                     // The comparison is exact, so the default must be the very float that
                     // 0.16666667f denotes; a more precise double in its place would not match.
                     EXPECT_EQ(p.a, 0.16666667f);
                     EXPECT_EQ(p.f, 0.53333336f);
                     EXPECT_EQ(p.l, 0.015f);
                     EXPECT_EQ(p.n, 1);
                   },
                   [](CAction& a) { As<CStereoAction>(a).params.k = 0.25f; },
                   [](const CAction& c) { EXPECT_EQ(As<CStereoAction>(c).params.k, 0.25f); }});
  cases.push_back(
      {{40},
       typeid(CSendMessageAction),
       CloneKind::kCopy,
       [](const CAction& a) { EXPECT_EQ(As<CSendMessageAction>(a).params.send_property_value, 0); },
       [](CAction& a) { As<CSendMessageAction>(a).params.send_property_value = 1; },
       [](const CAction& c) {
         EXPECT_EQ(As<CSendMessageAction>(c).params.send_property_value, 1);
       }});
  // These motion types get their record without a controller, so code that runs them must cope
  // with a null one. Once the factory supplies a controller for one of these ids, it belongs in
  // the next row instead.
  cases.push_back({{52, 59, 61},
                   typeid(CMotionAction),
                   CloneKind::kNone,
                   [](const CAction& a) { EXPECT_EQ(As<CMotionAction>(a).controller, nullptr); },
                   no_mutate,
                   none});
  // The controllers built so far come with their records as prototypes.
  cases.push_back({{41, 42, 43, 44, 45, 47, 50, 51, 53, 60, 62, 63, 64},
                   typeid(CMotionAction),
                   CloneKind::kNone,
                   [](const CAction& a) {
                     const CMotionController* c = As<CMotionAction>(a).controller.get();
                     // The assertion leaves the lambda on a null controller, which keeps the next
                     // line from dereferencing it. It ends only the lambda; the test loop carries
                     // on with the same record.
                     ASSERT_NE(c, nullptr);
                     EXPECT_NE(c->GetKind(), 0);
                   },
                   no_mutate,
                   none});
  // Type 46 lies between motion types by number but is not one: it has its own record class, and
  // IsMotionActionType answers false for it.
  cases.push_back({{46},
                   typeid(CStopMotionAction),
                   CloneKind::kNone,
                   [](const CAction& a) {
                     const auto& r = As<CStopMotionAction>(a);
                     EXPECT_EQ(r.all_matches, 0);
                     EXPECT_EQ(r.include_children, 1);
                   },
                   no_mutate,
                   none});
  cases.push_back(
      {{48},
       typeid(CParticleEmissionAction),
       CloneKind::kCopy,
       [](const CAction& a) { EXPECT_EQ(As<CParticleEmissionAction>(a).params.start, 1); },
       [](CAction& a) { As<CParticleEmissionAction>(a).params.value = 3.0; },
       [](const CAction& c) { EXPECT_EQ(As<CParticleEmissionAction>(c).params.value, 3.0); }});
  // The same class as type 48 with start at 0, so the clone has to take the flag from the record
  // and not from a default of 1.
  cases.push_back(
      {{49},
       typeid(CParticleEmissionAction),
       CloneKind::kCopy,
       [](const CAction& a) { EXPECT_EQ(As<CParticleEmissionAction>(a).params.start, 0); },
       no_mutate,
       [](const CAction& c) { EXPECT_EQ(As<CParticleEmissionAction>(c).params.start, 0); }});
  cases.push_back({{54},
                   typeid(CLoadWorldAction),
                   CloneKind::kCopy,
                   [](const CAction& a) {
                     const auto& r = As<CLoadWorldAction>(a);
                     EXPECT_FALSE(r.params.world_file_name);
                     EXPECT_FALSE(r.completion_event_name);
                     EXPECT_EQ(r.params.a, -1);
                     EXPECT_EQ(r.params.b + r.params.c, 2);
                     // Samples the first and last entries of the matrix, 1 each on the diagonal of
                     // an identity, rather than comparing all sixteen.
                     EXPECT_EQ(r.params.transform.m[0] + r.params.transform.m[15], 2.0f);
                     EXPECT_EQ(r.params.has_transform, 0);
                   },
                   [](CAction& a) {
                     auto& r = As<CLoadWorldAction>(a);
                     r.params.world_file_name = "room.kvx";
                     r.params.transform.m[3] = 4.0f;
                     r.params.has_transform = 1;
                     // Set on the original so that the clone can be seen to lack it. The name lies
                     // outside params, and this record's Clone copies params alone, unlike the
                     // background record, which also carries its texture name across.
                     r.completion_event_name = "Loaded";
                   },
                   [](const CAction& c) {
                     const auto& r = As<CLoadWorldAction>(c);
                     EXPECT_EQ(r.params.world_file_name, "room.kvx");
                     EXPECT_EQ(r.params.transform.m[3], 4.0f);
                     EXPECT_EQ(r.params.has_transform, 1);
                     EXPECT_FALSE(r.completion_event_name);
                   }});
  cases.push_back({{55},
                   typeid(CUnloadWorldAction),
                   CloneKind::kCopy,
                   [](const CAction& a) {
                     EXPECT_EQ(As<CUnloadWorldAction>(a).params.a, 0);
                     EXPECT_EQ(As<CUnloadWorldAction>(a).params.b, 1);
                   },
                   [](CAction& a) { As<CUnloadWorldAction>(a).params.a = 1; },
                   [](const CAction& c) { EXPECT_EQ(As<CUnloadWorldAction>(c).params.a, 1); }});
  cases.push_back(
      {{56},
       typeid(CWorldVisibilityAction),
       CloneKind::kCopy,
       [](const CAction& a) {
         const auto& p = As<CWorldVisibilityAction>(a).params;
         EXPECT_EQ(p.show, 1);
         EXPECT_EQ(p.all_instances, 0);
         EXPECT_EQ(p.from_newest, 1);
       },
       [](CAction& a) { As<CWorldVisibilityAction>(a).params.show = 0; },
       [](const CAction& c) { EXPECT_EQ(As<CWorldVisibilityAction>(c).params.show, 0); }});
  cases.push_back({{57},
                   typeid(CHotspotAction),
                   CloneKind::kCopy,
                   [](const CAction& a) { EXPECT_EQ(As<CHotspotAction>(a).params.mode, 1); },
                   no_mutate,
                   [](const CAction& c) { EXPECT_EQ(As<CHotspotAction>(c).params.mode, 1); }});
  cases.push_back({{58},
                   typeid(CHotspotAction),
                   CloneKind::kCopy,
                   [](const CAction& a) { EXPECT_EQ(As<CHotspotAction>(a).params.mode, 2); },
                   [](CAction& a) { As<CHotspotAction>(a).params.mode = 0; },
                   [](const CAction& c) { EXPECT_EQ(As<CHotspotAction>(c).params.mode, 0); }});
  return cases;
}

// Runs the whole table. The defaults are checked before anything is changed, and the clone is
// taken after all changes, so swapping these steps would make the checks meaningless.
TEST(ActionFactoryTest, EveryTypeGetsItsRecordAndClone) {
  std::set<int32_t> covered;
  for (const FactoryCase& c : FactoryCases()) {
    for (int32_t type : c.types) {
      SCOPED_TRACE("type " + std::to_string(type));
      covered.insert(type);
      std::unique_ptr<CAction> record = MakeActionRecord(type);
      // typeid applied to a reference to a polymorphic object gives its dynamic class, and it must
      // match exactly; a class derived from the expected one would fail.
      const CAction& made = *record;
      ASSERT_EQ(typeid(made), c.record_class);
      if (type == c.types.front()) c.defaults(*record);
      // The base part of a clone starts over, whatever the original's.
      record->SetId(7);
      // The base fields are given values that differ from a new action's, since otherwise the
      // checks for -1 and 0 on the clone could not tell a fresh base part from a copied one.
      record->SetDelay(100.0);
      record->SetWait(1);
      record->AddArgument("Box", kArgumentText, true);
      c.mutate(*record);
      std::unique_ptr<CAction> clone = record->Clone();
      if (c.clone == CloneKind::kNone) {
        EXPECT_EQ(clone, nullptr);
        // There is no clone to inspect, so the rest of the body, which dereferences it, has to be
        // skipped.
        continue;
      }
      ASSERT_NE(clone, nullptr);
      const CAction& copy = *clone;
      EXPECT_EQ(typeid(copy), c.clone == CloneKind::kDefault ? typeid(CAction) : c.record_class);
      EXPECT_EQ(clone->GetId(), -1);
      EXPECT_EQ(clone->GetDelay(), 0.0);
      EXPECT_EQ(clone->GetWait(), 0);
      EXPECT_EQ(clone->GetType(), nullptr);
      EXPECT_TRUE(clone->GetArguments().IsEmpty());
      if (type == c.types.front()) c.check_copy(*clone);
    }
  }
  // Each id from 0 to 64 must appear in some row, so a type cannot be forgotten. Ids added above
  // 64 are checked only if this bound is raised with them.
  for (int32_t type = 0; type <= 64; ++type) EXPECT_TRUE(covered.count(type)) << type;
}

TEST(ActionFactoryTest, TheMotionTypesAndTheirControllers) {
  std::vector<int32_t> motion_types;
  // The scan goes beyond both ends of the known ids, so a range test in IsMotionActionType that
  // reaches too far is noticed. The result has gaps, at 46, 48, 49 and 54 to 58.
  for (int32_t type = -1; type <= 70; ++type) {
    if (IsMotionActionType(type)) motion_types.push_back(type);
  }
  EXPECT_EQ(motion_types,
            (std::vector<int32_t>{41, 42, 43, 44, 45, 47, 50, 51, 52, 53, 59, 60, 61, 62, 63, 64}));
  // A motion record owns its controller, which carries the record's action id.
  CMotionAction record;
  record.controller = std::make_unique<CMotionController>();
  record.controller->SetActionId(12);
  EXPECT_EQ(record.controller->GetActionId(), 12);
  EXPECT_EQ(record.Clone(), nullptr);
}

// A motion record's timing is its controller's: loops report status 0, frames run at 30
// a second and saturate; rescaling reaches the controller's tracks.
TEST(ActionTest, MotionRecordsTimeByTheirController) {
  CMotionAction record;
  // Starting at -5 makes an output that was never written visible, as no case expects that value.
  int32_t status = -5, frames = -5;
  EXPECT_EQ(record.Evaluate(&status, &frames), 0.0f);  // no controller: the base
  EXPECT_EQ(status, 1);
  EXPECT_EQ(frames, 0);

  struct Case {
    float duration;
    uint8_t looping;
    int32_t repeat;
    int32_t status, frames;
  };
  // At 30 frames a second, 99.9 ms is 2.997 frames and is cut to 2, not rounded to 3. 1e12 ms
  // would be about 3e10 frames, more than an int32_t holds, so the count stops at its maximum. NaN
  // gives 0 frames. The last two must be caught before the conversion, because converting such a
  // value to an integer is undefined in C++.
  for (const Case& c :
       {Case{1000, 0, 3, 3, 30}, Case{1000, 1, 3, 0, 30}, Case{99.9f, 0, 1, 1, 2},
        Case{1e12f, 0, 2, 2, std::numeric_limits<int32_t>::max()}, Case{NAN, 0, 1, 1, 0}}) {
    SCOPED_TRACE(c.duration);
    // A new controller for each case keeps a looping flag or repeat count from leaking into the
    // next one.
    record.controller = std::make_unique<CMotionController>();
    record.controller->SetDuration(c.duration);
    record.controller->SetLooping(c.looping);
    record.controller->SetRepeatCount(c.repeat);
    const float duration = record.Evaluate(&status, &frames);
    // NaN is not equal to itself, so EXPECT_EQ would fail even when the duration is passed through
    // correctly.
    if (std::isnan(c.duration))
      EXPECT_TRUE(std::isnan(duration));
    else
      EXPECT_EQ(duration, c.duration);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(frames, c.frames);
  }

  auto turn = std::make_unique<CTransformController>();
  turn->SetDuration(2000);
  record.controller = std::move(turn);
  // The argument is the new total duration, not a factor: 2000 becomes 500. The controller's own
  // duration and those of its channels must change together, which is why channel 2 is checked as
  // well.
  record.Apply(500);
  EXPECT_EQ(record.Evaluate(nullptr, nullptr), 500.0f);
  EXPECT_EQ(static_cast<CTransformController&>(*record.controller).GetChannel(2)->GetDuration(),
            500.0f);
}

// Follows the numbering of three actions from 100: the first gets 100, the sequence 101 and the
// pointer 102, which leaves 103 as the next id.
TEST(ActionFactoryTest, EventsMakeAndRemoveTheirRecords) {
  CTestEngine engine;
  CActionCatalogue catalogue;
  RegisterActionTypes(&catalogue);
  CEvent* event = engine.AddEvent(kEventManual);
  engine.SetNextActionId(100);
  // A null descriptor yields no action and uses up no id, since the action added next still
  // receives 100.
  EXPECT_EQ(event->AddAction(nullptr), nullptr);
  CAction* hide = event->AddAction(catalogue.FindActionType(kActionUnhideObject));
  CAction* sequence = event->AddAction(catalogue.FindActionType(kActionSequence));
  CAction* pointer = event->AddAction(catalogue.FindActionType(kActionSetMousePointer));
  EXPECT_EQ(As<CHideObjectAction>(*hide).params.hide, 0);
  EXPECT_EQ(sequence->GetEvent(), event);
  EXPECT_EQ(sequence->GetManager(), &engine);
  EXPECT_EQ(pointer->GetArguments().GetCount(), 1);
  EXPECT_EQ(hide->GetId(), 100);
  EXPECT_EQ(pointer->GetId(), 102);
  EXPECT_EQ(engine.GetNextActionId(), 103);
  EXPECT_EQ(event->GetActions().GetTail(), pointer);
  EXPECT_STREQ(pointer->GetType()->GetName(), "Set mouse pointer");

  // Makes the event point at the action that is about to be destroyed; RemoveAction must clear
  // that reference, or the event would keep a dangling pointer.
  event->SetLastActionRead(sequence);
  event->RemoveAction(sequence);
  // Removing null is allowed and changes nothing: the count below drops by one only, for the
  // sequence.
  event->RemoveAction(nullptr);
  EXPECT_EQ(event->GetActions().GetCount(), 2);
  EXPECT_EQ(event->GetLastActionRead(), nullptr);
  // Ids are not reassigned on removal: 101 is gone, while the pointer action behind it is still
  // found under 102.
  EXPECT_EQ(event->FindActionById(101), nullptr);
  EXPECT_EQ(event->FindActionById(102), pointer);

  // A load request can also be built directly, without a descriptor or an event; this constructor
  // fills the file name inside params and the completion event's name beside it.
  CLoadWorldAction script_request("room.kvx", "Loaded");
  EXPECT_EQ(script_request.params.world_file_name, "room.kvx");
  EXPECT_EQ(script_request.completion_event_name, "Loaded");
}

}  // namespace
}  // namespace plenar
