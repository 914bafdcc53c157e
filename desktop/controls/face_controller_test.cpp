/*
 * Checks the path from a control's condition to the settings it gets, and how that data survives
 * copying, form text and the deletion of linked objects. The first tests cover the parts, namely
 * the state kinds, the settings container and the resolving of names; the next put them together
 * in a controller and ask it about a small test control. The last ones build form text by hand,
 * including compressed image strips, to see how much a reader agrees to decode. Tests that read
 * forms register the classes first, as the reader looks them up by name.
 */
#include "desktop/controls/face_controller.h"

#include <gtest/gtest.h>

#include "desktop/controls/bevel.h"
#include "desktop/controls/bitmap_effects.h"
#include "desktop/controls/caption_effects.h"
#include "desktop/controls/fill.h"
#include "desktop/controls/image_list.h"
#include "desktop/controls/lzrw.h"
#include "desktop/controls/panels.h"
#include "desktop/controls/stream_utils.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/filer.h"

namespace brindle {

using platform::forms::ClassBuilder;

// A control that answers the condition interfaces from its fields.
class TFaceTestControl : public TControl, public IQmxFaceClient, public IQmxEditState {
 public:
  KVX_FORMS_CLASS(TFaceTestControl, TControl)
  explicit TFaceTestControl(TComponent* owner) : TControl(owner) {}
  // Tests flip these to move the control from one state to another; as they stand, the control
  // classifies as Normal.
  bool focused = false, above = false, modified = false, read_only = false, wrong = false,
       enabled = true;
  bool IsFocused() override { return focused; }
  bool IsMouseAbove() override { return above; }
  // The fixed answers differ from what the tests put in the settings, so a result shows which
  // source it came from. GetCtlXP and GetSettingsCtlXP differ as well, which tells their two
  // getters apart.
  bool IsTransparent() override { return true; }
  bool GetCtlXP() override { return true; }
  bool GetSettingsCtlXP() override { return false; }
  bool GetCtl3D() override { return true; }
  bool IsEnabled() override { return enabled; }
  platform::forms::TColor GetColor() override { return 0x00ABCDEF; }
  bool GetModified() override { return modified; }
  bool GetReadOnly() override { return read_only; }
  bool GetExtraState() override { return wrong; }
};

const ClassInfo& TFaceTestControl::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TFaceTestControl>("TFaceTestControl").Build();
  return info;
}

// A bare component that serves as the root of form text and as an owner. It is no TCustomForm, so
// the background functions would not treat it as a form.
class TFaceForm : public TComponent {
 public:
  KVX_FORMS_CLASS(TFaceForm, TComponent)
  explicit TFaceForm(TComponent* owner) : TComponent(owner) {}
};

const ClassInfo& TFaceForm::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TFaceForm>("TFaceForm").Build();
  return info;
}

namespace {

TEST(StateKindsTest, EveryConditionSetMatchesARow) {
  // Seven conditions give 2^7 = 128 sets. Bit i stands for condition i in the argument order of
  // ClassifyState: bits = 5 sets c[0] and c[2], a control that is focused and down.
  for (int bits = 0; bits < 128; ++bits) {
    bool c[7];
    for (int i = 0; i < 7; ++i) c[i] = (bits >> i) & 1;
    const TQmxStatePattern& kind = ClassifyState(c[0], c[1], c[2], c[3], c[4], c[5], c[6]);
    const int index = KindIndexOf(kind);
    ASSERT_GE(index, 0) << bits;
    // The row matches, and no earlier row does.
    for (int i = 0; i < 7; ++i)
      EXPECT_TRUE(kind[i] == 0 || kind[i] == (c[i] ? 1 : 2)) << bits << " " << i;
    // In a row 0 accepts either value, 1 wants the condition true and 2 wants it false. No row
    // before the chosen one may fit, which proves that the table is searched from the top and that
    // its order is the priority.
    for (int k = 0; k < index; ++k) {
      bool earlier = true;
      for (int i = 0; i < 7; ++i)
        earlier = earlier && (GetKind(k)[i] == 0 || GetKind(k)[i] == (c[i] ? 1 : 2));
      EXPECT_FALSE(earlier) << bits << " " << k;
    }
    if (c[6]) {
      EXPECT_EQ(KindName(index), "Disabled");
    }
  }
  // The parameters are focused, mouse above, down, modified, read-only, wrong data and disabled,
  // so the calls below show which condition wins when several hold.
  auto name = [](bool f, bool m, bool d, bool mod, bool ro, bool w, bool dis) {
    return KindName(KindIndexOf(ClassifyState(f, m, d, mod, ro, w, dis)));
  };
  EXPECT_EQ(name(true, false, false, false, false, false, true), "Disabled");
  // Wrong data outranks the focus, as disabled does in the line above.
  EXPECT_EQ(name(true, false, false, false, false, true, false), "Error");
  EXPECT_EQ(name(false, true, false, false, true, false, false), "ReadOnly");
  // Modified alone has no say here: the mouse being above still decides.
  EXPECT_EQ(name(false, true, false, true, false, false, false), "Hot");
  EXPECT_EQ(name(false, false, false, false, false, false, false), "Normal");
  // A pattern that asks for all seven conditions is no row of the table and is turned into row 7,
  // the Normal one.
  EXPECT_EQ(NormalizeKind(TQmxStatePattern{1, 1, 1, 1, 1, 1, 1}), GetKind(7));
}

TEST(FaceSettingsTest, ContainerNamesAndAssign) {
  TQmxCFCSettingObjects settings(nullptr);
  // An empty name asks for a generated one, the class name with the first free number from 0. The
  // return value is the index of the new setting.
  EXPECT_EQ(settings.AddSetting(std::make_unique<TQmxBevel>(), ""), 0);
  EXPECT_EQ(settings.AddSetting(std::make_unique<TQmxBevel>(), ""), 1);
  EXPECT_EQ(settings.List()->Strings(0), "TQmxBevel0");
  EXPECT_EQ(settings.List()->Strings(1), "TQmxBevel1");
  // Nothing is added for a null setting, so the count further down is not affected.
  EXPECT_EQ(settings.AddSetting(nullptr, "x"), -1);
  EXPECT_EQ(settings.UniqueSettingName("tqmxbevel"), "tqmxbevel2");  // case ignored
  // The class is a real one but not among the settings classes, and so the container refuses to
  // create it.
  EXPECT_EQ(settings.CreateSettingObject(TQmxGlyphTextLayout::StaticClass()), nullptr);
  for (const ClassInfo* info : TQmxCFCSettingObjects::SettingClasses())
    EXPECT_NE(settings.CreateSettingObject(*info), nullptr) << info->Name();
  EXPECT_EQ(TQmxCtlSettings().GetDisplayText(), "Transp.: False, CtlXP: True");

  auto colour = std::make_unique<TQmxColorObject>();
  colour->SetColor(0x123456);
  settings.AddSetting(std::move(colour), "Back");
  TQmxCFCSettingObjects copy(nullptr);
  copy.Assign(&settings);
  // Two bevels and the colour: neither the null setting nor the objects made by
  // CreateSettingObject went into the list.
  ASSERT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy.List()->Strings(2), "Back");
  EXPECT_EQ(static_cast<TQmxColorObject*>(copy.Setting(2))->Color(), 0x123456);
  // Assign must clone. Two containers sharing one object would both hold it as their own.
  EXPECT_NE(copy.Setting(2), settings.Setting(2));
  EXPECT_EQ(settings.RemoveSetting(settings.Setting(0)), 0);
  EXPECT_EQ(settings.Count(), 2);
}

// Generated names stay the first free ones whatever changed the list: names taken by
// hand, lines removed, lines changed through the list itself; many unnamed settings of
// one class are named in order.
TEST(FaceSettingsTest, GeneratedNamesAreTheFirstFreeOnes) {
  TQmxCFCSettingObjects settings(nullptr);
  // Takes number 1 in another case. The 3000 unnamed bevels then get 0, 2, 3 and so on to 3000, so
  // from index 2 on the number in the name equals the index.
  settings.AddSetting(std::make_unique<TQmxBevel>(), "tqmxbevel1");
  for (int i = 0; i < 3000; ++i) settings.AddSetting(std::make_unique<TQmxBevel>(), "");
  EXPECT_EQ(settings.List()->Strings(1), "TQmxBevel0");
  EXPECT_EQ(settings.List()->Strings(2), "TQmxBevel2");
  EXPECT_EQ(settings.List()->Strings(3000), "TQmxBevel3000");
  EXPECT_EQ(settings.IndexOfSetting("TQMXBEVEL2"), 2);
  // Number 2 becomes free again and the later lines move up by one, which is why TQmxBevel3 is now
  // found at index 2.
  settings.RemoveSetting(settings.Setting(2));
  EXPECT_EQ(settings.UniqueSettingName("TQmxBevel"), "TQmxBevel2");
  EXPECT_EQ(settings.IndexOfSetting("TQmxBevel2"), -1);
  EXPECT_EQ(settings.IndexOfSetting("TQmxBevel3"), 2);
  // The object is freed by hand, as the next line changes the list behind the container's back.
  // The line keeps its name tqmxbevel1, so number 1 stays taken.
  delete settings.Setting(0);
  settings.List()->PutObject(0, nullptr);  // a change through the list itself
  delete settings.Setting(1);
  settings.List()->Delete(1);  // TQmxBevel0 goes
  EXPECT_EQ(settings.UniqueSettingName("TQmxBevel"), "TQmxBevel0");
  // Zero is taken again by a line without any object. Number 1 is still held by the first line and
  // 2 was removed above, so 2 is the first free one.
  settings.List()->Add("TQmxBevel0");
  EXPECT_EQ(settings.UniqueSettingName("TQmxBevel"), "TQmxBevel2");
}

TEST(FaceSettingsTest, KindListsAndResolving) {
  platform::forms::RegisterClasses({&TFaceForm::StaticClass()});
  RegisterFaceClasses();
  struct Case {
    std::string list;
    int kind;
  };
  // The numbers follow the order of ClassifyState. The first list asks for mouse above, leaves
  // down and modified open, and rules out focus, read-only, wrong data and disabled.
  const std::vector<Case> cases = {
      {"(2 1 0 0 2 2 2)", 4},
      {"(0 0 0 0 0 0 1 5 6)", 0},  // the first seven count
      {"(0 0 1)", 7},              // too short: Normal
      {"(1 1 1 1 1 1 1)", 7},      // not in the table: Normal
  };
  for (const Case& c : cases) {
    TFaceForm form(nullptr);
    // Going through form text tests the reading of Kind as a list, which setting the field
    // directly would bypass.
    platform::forms::TextToComponent(
        "object TFaceForm\n  object Faces: TQmxFaceController\n    States = <\n      item\n"
        "        Kind = " + c.list + "\n      end>\n  end\nend\n",
        &form);
    auto* faces = dynamic_cast<TQmxFaceController*>(form.FindComponent("Faces"));
    ASSERT_NE(faces, nullptr);
    ASSERT_EQ(faces->States()->Count(), 1);
    EXPECT_EQ(faces->States()->Items(0)->Kind, GetKind(c.kind)) << c.list;
  }

  // ResolveSettings drops names the container lost.
  TQmxFaceController faces(nullptr);
  // B gets index 0 and F index 1, while the state below names them the other way round. That shows
  // that objects are found by name and that the state keeps its own order.
  faces.SettingObjects()->AddSetting(std::make_unique<TQmxBevel>(), "B");
  faces.SettingObjects()->AddSetting(std::make_unique<platform::forms::TFont>(), "F");
  auto* state = static_cast<TQmxCFCStateObject*>(faces.States()->Add());
  state->Settings()->Add("F");
  state->Settings()->Add("gone");
  state->Settings()->Add("B");
  state->ResolveSettings();
  ASSERT_EQ(state->Settings()->Count(), 2);
  EXPECT_EQ(state->Settings()->Objects(0), faces.SettingObjects()->Setting(1));
  // Taking F out of the container leaves its name in the state until the names are resolved again,
  // hence the second call.
  faces.SettingObjects()->RemoveSetting(faces.SettingObjects()->Setting(1));
  state->ResolveSettings();
  ASSERT_EQ(state->Settings()->Count(), 1);
  EXPECT_EQ(state->Settings()->Strings(0), "B");
}

TEST(FaceControllerTest, ChoosesTheFirstStateAndSetting) {
  TQmxFaceController faces(nullptr);
  TQmxCFCSettingObjects* s = faces.SettingObjects();
  auto fill1 = std::make_unique<TQmxFillObject>();
  // Gives the first fill a style of its own; the choice between the two fills is checked by
  // pointer, not by this value.
  fill1->SetStyle(sfBrush);
  s->AddSetting(std::move(fill1), "Fill1");
  s->AddSetting(std::make_unique<TQmxFillObject>(), "Fill2");
  auto fx = std::make_unique<TQmxFxCaption>();
  fx->SetStyle(tdRaised);
  s->AddSetting(std::move(fx), "Fx");
  auto colour = std::make_unique<TQmxColorObject>();
  colour->SetColor(0x00FF00);
  s->AddSetting(std::move(colour), "Green");
  auto ctl = std::make_unique<TQmxCtlSettings>();
  // Value 0 is Transparent and value 1 is CtlXP. Both are the opposite of what the test control
  // answers, true and false, so the checks below can tell an override from a fallback.
  ctl->SetValue(0, false);
  ctl->SetValue(1, true);
  s->AddSetting(std::move(ctl), "Ctl");

  // Adds a state that holds only names; ResolveSettings then ties them to the objects in the
  // container, without which the getters would find nothing.
  auto add_state = [&](int kind, std::vector<std::string> names) {
    auto* state = static_cast<TQmxCFCStateObject*>(faces.States()->Add());
    state->Kind = GetKind(kind);
    for (const auto& n : names) state->Settings()->Add(n);
    state->ResolveSettings();
  };
  add_state(2, {"Fx", "Fill1", "Fill2", "Green", "Ctl"});  // Focused
  add_state(2, {"Fill2"});                                  // a second Focused: unused
  add_state(7, {});                                         // Normal: nothing set

  TFaceTestControl control(nullptr);
  control.focused = true;
  EXPECT_EQ(faces.FindState(&control), faces.States()->Items(0));
  // Fill1 and Fill2 are both listed, and the earlier one in the state's list is taken.
  EXPECT_EQ(faces.GetStateFill(&control), s->Setting(0));
  EXPECT_EQ(faces.GetState3DCaption(&control), s->Setting(2));  // the Fx caption qualifies
  EXPECT_EQ(faces.GetStateColor(&control), 0x00FF00);
  EXPECT_FALSE(faces.GetStateTransparent(&control));
  EXPECT_TRUE(faces.GetStateThemed(&control));
  // A class that the state doesn't list gives null; for a font there is no fallback to the
  // control.
  EXPECT_EQ(faces.GetStateFont(&control), nullptr);

  control.focused = false;  // Normal: the control's own values
  EXPECT_EQ(faces.FindState(&control), faces.States()->Items(2));
  EXPECT_EQ(faces.GetStateColor(&control), 0x00ABCDEF);
  EXPECT_TRUE(faces.GetStateTransparent(&control));
  EXPECT_FALSE(faces.GetStateThemed(&control));
  control.enabled = false;  // Disabled: no item
  // There is no state item for Disabled, and the controller does not turn to the Normal item in
  // its place.
  EXPECT_EQ(faces.FindState(&control), nullptr);

  // A plain control is Normal, with clBackground as its colour.
  TControl plain(nullptr);
  EXPECT_EQ(faces.FindState(&plain), faces.States()->Items(2));
  EXPECT_EQ(faces.GetStateColor(&plain), platform::forms::clBackground);
  // Lacking the interface must read as enabled, or plain controls would be classified as Disabled.
  EXPECT_FALSE(TQmxFaceController::IsDisabled(&plain));
}

TEST(FaceControllerTest, SettingsRoundTripThroughForms) {
  platform::forms::RegisterClasses({&TFaceForm::StaticClass()});
  RegisterFaceClasses();
  TFaceForm form(nullptr);
  auto* faces = new TQmxFaceController(&form);
  faces->SetName("Faces");
  auto bevel = std::make_unique<TQmxBevel>();
  bevel->SetStyleOuter(bvRaised);
  // The empty name is there to see the generated TQmxBevel0 written out and read back like a given
  // one.
  faces->SettingObjects()->AddSetting(std::move(bevel), "");
  auto font = std::make_unique<platform::forms::TFont>();
  font->SetSize(14);
  faces->SettingObjects()->AddSetting(std::move(font), "Big");
  auto fx = std::make_unique<TQmxBitmapEffectObject>();
  fx->SetFlag(TQmxBitmapEffectObject::kInvert, true);
  // 0.25 is exact in binary, so the strength can be compared for equality after its way through
  // text.
  fx->AlphaBlend()->SetStrength(0.25f);
  faces->SettingObjects()->AddSetting(std::move(fx), "Fx");
  auto* state = static_cast<TQmxCFCStateObject*>(faces->States()->Add());
  state->Kind = GetKind(4);
  state->Settings()->Add("Big");
  state->Settings()->Add("Fx");

  const std::string text = platform::forms::ComponentToText(&form);
  TFaceForm back(nullptr);
  platform::forms::TextToComponent(text, &back);
  // Writing the read form again must give the same text. That alone would miss a value that is
  // left out both times, so the values are also checked one by one.
  EXPECT_EQ(platform::forms::ComponentToText(&back), text);
  auto* faces2 = dynamic_cast<TQmxFaceController*>(back.FindComponent("Faces"));
  ASSERT_NE(faces2, nullptr);
  ASSERT_EQ(faces2->SettingObjects()->Count(), 3);
  EXPECT_EQ(faces2->SettingObjects()->List()->Strings(0), "TQmxBevel0");
  EXPECT_EQ(static_cast<TQmxBevel*>(faces2->SettingObjects()->Setting(0))->StyleOuter(), bvRaised);
  EXPECT_EQ(static_cast<platform::forms::TFont*>(faces2->SettingObjects()->Setting(1))->Size(), 14);
  auto* fx2 = static_cast<TQmxBitmapEffectObject*>(faces2->SettingObjects()->Setting(2));
  EXPECT_TRUE(fx2->GetFlag(TQmxBitmapEffectObject::kInvert));
  EXPECT_EQ(fx2->AlphaBlend()->Strength(), 0.25f);
  // The state's names resolve to the read objects once the form is loaded.
  ASSERT_EQ(faces2->States()->Count(), 1);
  // Index 1 of the state is Fx, which sits at index 2 of the container. The pointer has to be the
  // one in the form just read, set when loading ended.
  EXPECT_EQ(faces2->States()->Items(0)->Settings()->Objects(1), fx2);

  TQmxFaceController copy(nullptr);
  copy.Assign(faces2);
  // The copy's state must point at the copy's own font, not at the one in faces2.
  EXPECT_EQ(copy.States()->Items(0)->Settings()->Objects(0), copy.SettingObjects()->Setting(1));
}

TEST(FaceSettingsTest, UnknownSettingsClassesAreSkipped) {
  RegisterFaceClasses();
  // Registered on purpose: the layout class is then known to the reader and is left out because it
  // is no settings class, whereas TNoSuchClass is left out as unknown.
  platform::forms::RegisterClasses({&TQmxGlyphTextLayout::StaticClass()});
  TQmxCFCSettingObjects settings(nullptr);
  platform::forms::TextToComponent(
      "object TQmxCFCSettingObjects\n  Settings = (\n"
      "    ('TQmxGlyphTextLayout' 'L') ('Spacing' 5 'Alignment' agCenter)\n"
      "    ('TQmxColorObject' 'C') ('Color' 255 'Unknown' 3)\n"
      "    ('TNoSuchClass' 'X') ('A' 'b'))\nend\n",
      &settings);
  // Only the colour is kept. Its unknown property is passed over without losing the Color value
  // before it, and the skipped entries on both sides don't disturb the reading.
  ASSERT_EQ(settings.Count(), 1);
  EXPECT_EQ(settings.List()->Strings(0), "C");
  EXPECT_EQ(static_cast<TQmxColorObject*>(settings.Setting(0))->Color(), 255);
}

// When either end of a link between two objects goes, the other end forgets it: a face
// controller freed before its controls (with the same owner or another), an image list
// freed before the overlay that shows it.
TEST(FaceControllerTest, LinksAreForgottenWhicheverEndGoesFirst) {
  // With a shared owner, the panels and the controller also know each other through the form;
  // without one, the link between them is all there is. Both ways must end with null pointers.
  for (bool same_owner : {true, false}) {
    SCOPED_TRACE(same_owner ? "same owner" : "no owner");
    TFaceForm form(nullptr);
    auto* controller = new TQmxFaceController(same_owner ? &form : nullptr);
    auto* first = new TQmxCustomPanel(&form);
    // Two users of one controller, because each one leaves the list while the controller's
    // destructor is still going through it.
    auto* second = new TQmxCustomPanel(&form);
    first->SetFaceController(controller);
    second->SetFaceController(controller);
    ASSERT_EQ(controller->Edits().Count(), 2);
    delete controller;
    EXPECT_EQ(first->FaceController(), nullptr);
    EXPECT_EQ(second->FaceController(), nullptr);
    // And the other way: a control freed first leaves the controller's list.
    auto* kept = new TQmxFaceController(nullptr);
    first->SetFaceController(kept);
    delete first;
    EXPECT_EQ(kept->Edits().Count(), 0);
    // The controller made for this part has no owner, so nobody else would free it. The second
    // panel goes with the form.
    delete kept;
  }

  // A list freed by the owner it shares with its control: the control hears of it while
  // the list is half destroyed, and must not call into it.
  for (bool same_owner : {true, false}) {
    SCOPED_TRACE(same_owner ? "list of the same owner" : "list of no owner");
    TFaceForm form(nullptr);
    auto* list = new TQmxImageList(same_owner ? &form : nullptr);
    auto* panel = new TQmxCustomPanel(&form);
    panel->SetImageList(list);
    ASSERT_EQ(list->Clients()->Count(), 1);
    delete list;
    EXPECT_EQ(panel->ImageList(), nullptr);
  }

  // The overlay holds a link to a list and, unlike the panel above, is created without an owner.
  TQmxAlphaObject alpha;
  auto* images = new TQmxImageList(nullptr);
  alpha.SetImageList(images);
  ASSERT_EQ(alpha.ImageList(), images);
  delete images;
  EXPECT_EQ(alpha.ImageList(), nullptr);
  // Sets an index while no list is linked; the copy made next must come out without a list as
  // well.
  alpha.SetIndex(1, 0);
  TQmxAlphaObject copy;
  copy.Assign(&alpha);
  EXPECT_EQ(copy.ImageList(), nullptr);
  // Declared after alpha and so destroyed before it: at the end of the test the list goes first
  // while the overlay is still linked to it.
  TQmxImageList other(nullptr);
  alpha.SetImageList(&other);
  EXPECT_EQ(alpha.ImageList(), &other);
}

TEST(FaceControllerTest, BorderHitTestCodes) {
  const TRect r{0, 0, 100, 50};
  struct Case {
    TPoint p;
    int code;
  };
  // A margin of 4 leaves (4, 4, 96, 46) as the inner area. The points (4, 4) and (96, 46) lie
  // exactly on its corners and must still give 0, while (2, 48) is past both the left and the
  // bottom edge and gives 16.
  const std::vector<Case> cases = {{{99, 49}, 17}, {{2, 20}, 10}, {{4, 4}, 0},  {{2, 48}, 16},
                                   {{50, 49}, 15}, {{99, 1}, 14}, {{1, 1}, 13}, {{50, 3}, 12},
                                   {{97, 20}, 11}, {{96, 46}, 0}};
  for (const Case& c : cases) EXPECT_EQ(BorderHitTest(c.p, r, 4), c.code) << c.p.x << "," << c.p.y;
}

// A binary property's text: its bytes in hexadecimal, in lines.
std::string BinaryValue(std::string_view bytes, const std::string& indent) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "{";
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Each line holds 32 bytes, that is 64 digits; the break also comes before the first byte,
    // right after the brace.
    if (i % 32 == 0) out += "\n" + indent;
    // The cast is needed where char is signed: a byte such as 0xEF would be negative, and so would
    // the index into kHex.
    out += kHex[static_cast<uint8_t>(bytes[i]) >> 4];
    out += kHex[static_cast<uint8_t>(bytes[i]) & 15];
  }
  return out + "}";
}

// An image list of `items` items whose Bitmap holds one image compressed into `blocks`
// dense blocks (each decodes to about 32 KB), or with no blocks a true 16 x 16 image; each
// item marked compressed by its Internal.
std::string ImageListText(int items, int blocks) {
  platform::forms::TMemoryStream header;
  WriteByte(header, kItemCompressed);
  for (int32_t v : {16, 16, 4}) WriteInteger(header, v);  // height, width, alloc by
  WriteByte(header, 0);                                   // not masked
  WriteInteger(header, 0);                                // no images yet
  // One block is 3 + 8 * 4 = 35 bytes long.
  std::vector<uint8_t> block = {0x40, 0xFF, 0x00};
  for (int i = 0; i < 8; ++i) block.insert(block.end(), {0, 0x0F, 0xEF, 0x55});
  platform::forms::TMemoryStream images;
  WriteInteger(images, 1);
  if (blocks == 0) {
    platform::forms::TBitmap image;
    image.SetSize(16, 16);
    WriteBitmap(images, image, true, -1);
  } else {
    // The size in bytes of all that follows: each block takes 4 bytes for its length plus its 35,
    // so 1000 blocks make 39000 bytes that decode to about 32 MB.
    WriteInteger(images, blocks * static_cast<int32_t>(4 + block.size()));
  }
  for (int i = 0; i < blocks; ++i) {
    WriteInteger(images, static_cast<int32_t>(block.size()));
    images.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
  }
  std::string text = "  object Images: TQmxImageList\n";
  // All items carry the same header and image data, so the amount to decode grows with items while
  // the text stays small beside it.
  for (int i = 0; i < items; ++i) {
    text += "    object TQmxImageListItem\n      Internal = " +
            BinaryValue(header.AsString(), "        ") +
            "\n      Bitmap = " + BinaryValue(images.AsString(), "        ") + "\n    end\n";
  }
  return text + "  end\n";
}

// A form's readers draw from one allowance of decoded bytes, made when the form is opened:
// an image item's Bitmap, and what a face controller's Settings holds (read by a reader of
// its own), decode no more than it in all; such a form is refused. Small strips load.
TEST(FaceControllerTest, ReadersInsideAFormShareItsAllowance) {
  platform::forms::RegisterClasses({&TFaceForm::StaticClass()});
  RegisterFaceClasses();
  RegisterContainerClasses();
  const auto settings = [](const std::string& inside) {
    // The container is written as an object of its own with the lists inside it, the shape in
    // which a controller's Settings block holds it.
    const std::string nested = "object S: TQmxCFCSettingObjects\n" + inside + "end\n";
    return "  object Faces: TQmxFaceController\n    Settings = " + BinaryValue(nested, "      ") +
           "\n  end\n";
  };
  struct Case {
    std::string name, body;
    bool loads;
  };
  // The three refused forms hold the same eight strips: directly in the form, in one Settings
  // block, and spread over four controllers. In the last, a limit counted anew for each reader
  // would only see two strips at a time.
  const std::vector<Case> cases = {
      {"strips", ImageListText(8, 1000), false},
      {"settings", settings(ImageListText(8, 1000)), false},
      {"settings each",
       settings(ImageListText(2, 1000)) + settings(ImageListText(2, 1000)) +
           settings(ImageListText(2, 1000)) + settings(ImageListText(2, 1000)),
       false},
      {"small strips", ImageListText(3, 0), true},
      {"small settings", settings(ImageListText(2, 0)), true},
  };
  for (const Case& c : cases) {
    const std::string text = "object Form: TFaceForm\n" + c.body + "end\n";
    // Worked out from the length of the same text that the reader gets, so the limit scales with
    // the size of the form.
    const auto allowance = platform::base::DecodeBudget::ForBytes(text.size());
    // The counter is global and keeps growing from test to test, so only the difference counts.
    const uint64_t before = internal::lzrw_bytes_decoded.load();
    TFaceForm back(nullptr);
    bool loaded = true;
    // A form that goes over the allowance is refused with EReadError; any other exception would
    // fail the test.
    try {
      platform::forms::TextToComponent(text, &back);
    } catch (const platform::forms::EReadError&) {
      loaded = false;
    }
    const uint64_t decoded = internal::lzrw_bytes_decoded.load() - before;
    EXPECT_EQ(loaded, c.loads) << c.name;
    // Holds for the refused forms too: reading must stop before going over, not notice it
    // afterwards.
    EXPECT_LE(decoded, allowance.Allowance()) << c.name;
    if (c.loads) {
      // Makes sure that the small strips were really decompressed; otherwise the limit above would
      // be kept without testing anything.
      EXPECT_GT(decoded, 0u) << c.name;
    }
    // No load is left in force after the form.
    EXPECT_EQ(platform::forms::TDecodeScope::Current(), nullptr) << c.name;
  }
}

}  // namespace
}  // namespace brindle
