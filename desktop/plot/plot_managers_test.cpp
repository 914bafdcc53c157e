// The managers as the switchboard wires them: names, kinds, removal broadcasts, input
// broadcasts, teardown and form storage.
#include "desktop/plot/plot_managers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/plot/plot_master_manager.h"
#include "desktop/plot/plot_test_kinds.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/component.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/filer.h"

namespace brindle {
namespace {

using namespace brindle::testing;

class PlotManagersTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestKinds(); }
  template <class T>
  T* Item(TgPlotKind kind, int index) {
    // The cast is unchecked: T must be the test class registered for kind. Items throws if the
    // index does not exist.
    return static_cast<T*>(master.KindManager(kind)->Items(index));
  }
  // Declared before master, which keeps a pointer to it, so the owner is constructed first and
  // destroyed last.
  TestOwner owner;
  TgPlotMasterManager master{&owner};
};

TEST_F(PlotManagersTest, ConstructorChecksInOrder) {
  TgPlotObjectHooks all{[](pf::TObject*) {}, [](pf::TObject*) {}, [](pf::TObject*) {},
                        [](pf::TObject*) {}};
  struct Case {
    bool owner;
    int unset;  // hook left unset: 0 change, 1 insert, 2 remove, 3 rename, -1 none
    const char* message;
  };
  // The first case lacks both the owner and OnChange, so its message shows that the owner is
  // tested first.
  const Case kCases[] = {
      {false, 0, "Owner must be Assigned"},
      {true, 0, "OnChange event handler can not be null"},
      {true, 1, "OnInsert event handler can not be null"},
      {true, 2, "OnRemove event handler can not be null"},
      {true, 3, "AOnRename event handler can not be null"},
  };
  for (const Case& c : kCases) {
    // A fresh copy for each case, so that only one hook is unset at a time.
    TgPlotObjectHooks hooks = all;
    TgPlotNotifyLink* links[] = {&hooks.on_change, &hooks.on_insert, &hooks.on_remove,
                                 &hooks.on_rename};
    *links[c.unset] = nullptr;
    EXPECT_EQ(MessageOf([&] { TgPlotChannelManager m(c.owner ? &owner : nullptr, hooks); }),
              c.message);
  }
  EXPECT_EQ(MessageOf([&] { master.ObjectManager()->CreateObject(); }),
            "Object Manager does not support creation of objects");
  // No channel has been added, so even index 0 is outside the list.
  EXPECT_EQ(MessageOf([&] { master.Channels()->Items(0); }), "List index out of bounds (0)");
}

TEST_F(PlotManagersTest, NewNames) {
  struct Case {
    const char* name;
    std::vector<std::string> existing;
    std::string next;
  };
  // Each name is split after the stem Channel and the rest is parsed. "   12" gives 12 once its
  // blanks are skipped, while "4 " fails at the trailing blank and leaves the largest number at 0.
  // -9 parses but does not exceed 0, and 99999999999 does not fit 32 bits. "Chan 3" is shorter
  // than the stem, and "Cursor 4" differs from it.
  const Case kCases[] = {
      {"none", {}, "Channel 1"},
      {"case ignored", {"Channel 1", "channel 7"}, "Channel 8"},
      {"rest not a number", {"Channel 2", "Channelx"}, "Channel 3"},
      {"leading blanks", {"Channel   12"}, "Channel 13"},
      {"trailing blank", {"Channel 4 "}, "Channel 1"},
      {"glued number", {"Channel5"}, "Channel 6"},
      {"negative", {"Channel -9"}, "Channel 1"},
      {"too large", {"Channel 99999999999"}, "Channel 1"},
      {"other stem", {"Chan 3", "Cursor 4"}, "Channel 1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Frees the channels of the previous case, whose numbers would otherwise raise the next name.
    master.Channels()->Clear();
    for (const std::string& name : c.existing) {
      auto* channel = new TestChannel(&owner, master.ObjectManager()->Hooks());
      // Named before Insert, so that Add keeps the name instead of generating one. After Insert
      // the channel manager owns the object, so the test does not free it.
      channel->SetName(name);
      channel->Insert();
    }
    EXPECT_EQ(master.Channels()->NewName(), c.next);
  }
}

TEST_F(PlotManagersTest, AddNamesByKindAndIndexes) {
  struct Case {
    TgPlotKind kind;
    const char* first;
  };
  const Case kCases[] = {
      {TgPlotKind::kToolBar, "Toolbar 1"},    {TgPlotKind::kLegend, "Legend 1"},
      {TgPlotKind::kTable, "Table 1"},        {TgPlotKind::kXAxis, "X-Axis 1"},
      {TgPlotKind::kYAxis, "Y-Axis 1"},       {TgPlotKind::kChannel, "Channel 1"},
      {TgPlotKind::kDataView, "Data View 1"}, {TgPlotKind::kDataCursor, "Cursor 1"},
      {TgPlotKind::kLimit, "Limit 1"},        {TgPlotKind::kLabel, "Label 1"},
      {TgPlotKind::kAnnotation, ""},
  };
  for (const Case& c : kCases) {
    // AddObject returns the index within the kind, so each kind counts from 0 whatever was added
    // before.
    EXPECT_EQ(master.AddObject(c.kind), 0);
    EXPECT_EQ(master.AddObject(c.kind), 1);
    // Annotations are in the table with an empty name because their manager generates none.
    EXPECT_EQ(master.KindManager(c.kind)->Items(0)->Name(), c.first);
  }
  // The loop has already made two channels, so these two get the indexes 2 and 3 and the last is
  // Channel 4.
  EXPECT_EQ(master.AddChannel(), 2);
  EXPECT_EQ(master.AddChannel(), 3);
  EXPECT_EQ(master.Channels()->Items(3)->Name(), "Channel 4");
  // Every object once in the object manager (plus the two placeholders), layout kinds in
  // the layout manager.
  EXPECT_EQ(master.ObjectManager()->Count(), 2 + 11 * 2 + 2);
  // Seven of the eleven kinds are layout kinds, which gives 2 + 14 = 16. The two extra channels do
  // not count here.
  EXPECT_EQ(master.LayoutManager()->Count(), 2 + 7 * 2);

  // Adding again, or to the wrong kind, changes nothing.
  TgPlotObject* channel = master.Channels()->Items(0);
  // The three calls are refused in different places: the first and the last because the object is
  // already in the list, the middle one because a channel is not of the X-axis kind.
  master.Channels()->Add(channel);
  master.XAxes()->Add(channel);
  master.ObjectManager()->Add(channel);
  EXPECT_EQ(master.Channels()->Count(), 4);
  EXPECT_EQ(master.XAxes()->Count(), 2);
  // After the placeholders and two each of toolbars, legends, tables, X and Y axes.
  EXPECT_EQ(master.ObjectManager()->IndexOf(channel), 12);

  // Found in spite of the lower-case c, as letter case is ignored.
  EXPECT_EQ(master.Channels()->FindByName("channel 2"), master.Channels()->Items(1));
  EXPECT_EQ(master.Channels()->FindByName("Channel 9"), nullptr);
}

TEST_F(PlotManagersTest, NewChannelColours) {
  struct Case {
    const char* name;
    std::vector<pf::TColor> colours;
    pf::TColor next;
  };
  // The new channel's own colour is part of each list. For red, yellow, red the counts are 2, 1,
  // 0, so the third colour of the table is next. 0x123456 matches no entry but still makes the
  // list two long, so red with count 1 gives way to the second colour.
  const Case kCases[] = {
      {"first", {0x0000FF}, 0x0000FF},
      {"two red", {0x0000FF, 0x0000FF}, 0x00FFFF},
      {"red yellow red", {0x0000FF, 0x00FFFF, 0x0000FF}, 0xFF0000},
      {"colour outside the table", {0x123456, 0x0000FF}, 0x00FFFF},
      {"all once but the last",
       [] {
         // These are the first 29 colours of the table, each once, so only the last one still has
         // a count of 0.
         std::vector<pf::TColor> c = {0x0000FF, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0x00FF00,
                                      0xFFFFFF, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                      0x808000, 0x808080, 0x0000C0, 0x00C000, 0x00C0C0, 0xC00000,
                                      0xC000C0, 0xC0C000, 0xC0C0C0, 0x0080FF, 0x8000FF, 0x8080FF,
                                      0xFF0080, 0xFF8000, 0xFF8080, 0x00FF80, 0x80FF00};
         return c;
       }(),
       0x80FF80},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(NewChannelColor(c.colours), c.next) << c.name;
  }
}

TEST_F(PlotManagersTest, RemovalIsHeardByEveryObjectOfEveryKind) {
  master.AddXAxis();
  master.AddChannel();
  master.AddChannel();
  master.AddLimit();
  auto* axis = Item<TestXAxis>(TgPlotKind::kXAxis, 0);
  auto* c0 = Item<TestChannel>(TgPlotKind::kChannel, 0);
  auto* c1 = Item<TestChannel>(TgPlotKind::kChannel, 1);
  auto* limit = Item<TestLimit>(TgPlotKind::kLimit, 0);

  // Deleting the object is enough: its OnRemove takes it out of its kind's list, the object
  // manager and the layout manager.
  delete axis;
  EXPECT_EQ(master.XAxes()->Count(), 0);
  // axis is dangling from here on and is used only as a value to compare, never followed.
  EXPECT_EQ(master.ObjectManager()->IndexOf(axis), -1);
  EXPECT_EQ(master.LayoutManager()->IndexOf(axis), -1);
  // Compares the whole vector, so it also shows that each object heard of the removal exactly
  // once.
  EXPECT_EQ(c0->removed, std::vector<TgPlotObject*>{axis});
  EXPECT_EQ(c1->removed, std::vector<TgPlotObject*>{axis});
  EXPECT_EQ(limit->removed, std::vector<TgPlotObject*>{axis});

  // An object in no list: the lists stay, every kind's objects still hear of it.
  TestChannel stranger(&owner, master.ObjectManager()->Hooks());
  // The stranger was never inserted, so the broadcast runs but no entry is erased.
  master.Channels()->Remove(&stranger);
  EXPECT_EQ(master.Channels()->Count(), 2);
  EXPECT_EQ(c0->removed.back(), &stranger);
  // The limit still knows only of the axis, because a manager asked directly tells only the
  // objects of its own list.
  EXPECT_EQ(limit->removed.size(), 1u);

  // The channel does not hear of itself.
  delete c1;
  // c0 has now heard of the axis, the stranger and c1, in that order.
  EXPECT_EQ(c0->removed.back(), c1);
  EXPECT_EQ(master.Channels()->Count(), 1);
}

TEST_F(PlotManagersTest, RenameAndSelectionAreBroadcast) {
  master.AddXAxis();
  master.AddChannel();
  master.AddLabel();
  auto* axis = Item<TestXAxis>(TgPlotKind::kXAxis, 0);
  auto* channel = Item<TestChannel>(TgPlotKind::kChannel, 0);
  auto* label = Item<TestLabel>(TgPlotKind::kLabel, 0);
  // Drops the renames heard while the objects were being added and named, so that only the next
  // one is compared.
  channel->renamed.clear();
  axis->SetName("Time");
  EXPECT_EQ(channel->renamed, std::vector<std::string>{"Time"});
  EXPECT_EQ(axis->PreviousName(), "X-Axis 1");
  // Layout objects hear twice: once from their kind manager, once from the layout manager.
  EXPECT_EQ(label->renamed.back(), "Time");

  channel->SetUserSelected(true);
  // An axis is a layout object, so it hears of the selection from its kind's manager and again
  // from the layout manager.
  EXPECT_EQ(axis->selected, std::vector<TgPlotObject*>({channel, channel}));
  // The owner, in contrast, is told only once.
  EXPECT_EQ(owner.log, std::vector<std::string>{"got Channel 1"});
  master.ClearSelection();
  EXPECT_FALSE(channel->UserSelected());
}

// Records the input it receives.
class InputKind : public TestKind<TgPlotLayoutObject, TgPlotKind::kLegend> {
 public:
  using TestKind::TestKind;
  void MouseDown(const TgPlotMouseRecord&) override { input.push_back("down"); }
  void MouseHover(const TgPlotMouseRecord&, TgPlotHintRecord& hint) override {
    // Writes into the hint it is given, so the text shows how many objects have already handled
    // the same record.
    hint.text += "x";
    input.push_back("hover " + hint.text);
  }
  void KeyDown(uint16_t& key, pf::TShiftState) override { input.push_back("key"); }
  bool DoMouseWheel(pf::TShiftState, int32_t, pf::TPoint) override {
    // Recorded before the answer is given, so a declined turn is visible in input as well.
    input.push_back("wheel");
    return takes_wheel;
  }
  bool takes_wheel = false;
  std::vector<std::string> input;
};

TEST_F(PlotManagersTest, InputReachesSelectedObjectsOnly) {
  // Not of the registered legend class, so no kind manager owns them.
  auto a_owned = std::make_unique<InputKind>(&owner, master.ObjectManager()->Hooks());
  // The test owns these objects, since no kind manager will free them. They go at the end of the
  // test body, before the fixture's master, so their removal still finds its receivers.
  auto b_owned = std::make_unique<InputKind>(&owner, master.ObjectManager()->Hooks());
  auto c_owned = std::make_unique<InputKind>(&owner, master.ObjectManager()->Hooks());
  InputKind* a = a_owned.get();
  InputKind* b = b_owned.get();
  InputKind* c = c_owned.get();
  // Insert puts them into the object manager in the order a, b, c, which is also the order in
  // which input arrives.
  for (auto* o : {a, b, c}) o->Insert();
  a->SetUserSelected(true);
  c->SetUserSelected(true);
  // a comes first and declines while c accepts, so the wheel result must combine the answers and
  // not just repeat the first.
  c->takes_wheel = true;
  TgPlotObjectManager& objects = *master.ObjectManager();
  objects.SetShiftState(pf::TShiftState{pf::ssCtrl});
  // b is not selected: the shift state goes to every object, unlike the input below.
  EXPECT_TRUE(b->ShiftState().Contains(pf::ssCtrl));

  objects.BroadcastMouseDown(pf::mbLeft, {}, 1, 1, 1, 1, nullptr);
  objects.BroadcastMouseUp(pf::mbLeft, {}, 1, 1, 1, 1, false);
  TgPlotHintRecord hint;
  hint.text = "h";
  objects.BroadcastMouseMove(hint, {}, 1, 1, 1, 1, false);
  // The objects changed the broadcast's own copy, not this record.
  EXPECT_EQ(hint.text, "h");
  // A variable is needed because KeyDown takes the key by reference.
  uint16_t key = 13;
  objects.BroadcastKeyDown(key, {});
  EXPECT_EQ(a->input, (std::vector<std::string>{
                          "down",
                          "hover hx",
                          "key",
                      }));
  EXPECT_TRUE(b->input.empty());
  // The second selected object shares the first one's copy of the hint.
  EXPECT_EQ(c->input, (std::vector<std::string>{"down", "hover hxx", "key"}));

  EXPECT_TRUE(objects.BroadcastMouseWheel({}, 120, {0, 0}));
  c->takes_wheel = false;
  // Both selected objects now decline, so the turn counts as not handled.
  EXPECT_FALSE(objects.BroadcastMouseWheel({}, 120, {0, 0}));
}

TEST_F(PlotManagersTest, DetachedObjectsAreFreedSilently) {
  int changes = 0;
  master.Changed = [&](pf::TObject*) { ++changes; };
  master.AddChannel();
  master.AddXAxis();
  master.ObjectManager()->DetachAll();
  // Adding the objects may already have reported changes; only those caused by Clear are to be
  // counted.
  changes = 0;
  master.Channels()->Clear();
  EXPECT_EQ(changes, 0);
  // OnRemove is unset, so the entry was dropped by Clear's own call to Delete, which notifies
  // nobody.
  EXPECT_EQ(master.Channels()->Count(), 0);
}

// A component holding a switchboard whose channel and X-axis managers are its form data.
class TManagersHolder : public pf::TComponent {
 public:
  KVX_FORMS_CLASS(TManagersHolder, pf::TComponent)
  TManagersHolder() : TComponent(nullptr) {}
  // As the plot does: stored levels stay as stored while reading.
  void DefineProperties(pf::TFiler& filer) override {
    TComponent::DefineProperties(filer);
    // The same method serves reading and writing; the cast tells them apart, so the layout manager
    // is switched off only for reading.
    if (dynamic_cast<pf::TReader*>(&filer) != nullptr) master.LayoutManager()->SetActive(false);
    // The X axes come before the channels, so they are written first and already exist when the
    // channels are read from such text.
    for (auto [name, kind] : {std::pair{"XAxisManager", TgPlotKind::kXAxis},
                              std::pair{"ChannelManager", TgPlotKind::kChannel},
                              std::pair{"AnnotationManager", TgPlotKind::kAnnotation}}) {
      TgPlotObjectOwnedManager* m = master.KindManager(kind);
      // The last argument says whether there is something to store, so an empty manager is left
      // out of the written text. The lambdas capture the pointer m by value because it is local to
      // the loop.
      filer.DefineProperty(
          name, [m](pf::TReader& r) { m->ReadCollection(r); },
          [m](pf::TWriter& w) { m->WriteCollection(w); }, m->HasObjects());
    }
  }
  void Loaded() override {
    TComponent::Loaded();
    // Switched on again only after the whole component has been read, when all the stored levels
    // are in place.
    master.LayoutManager()->SetActive(true);
  }
  TestOwner owner;
  TgPlotMasterManager master{&owner};
};

const pf::ClassInfo& TManagersHolder::StaticClass() {
  // Built once, on the first call; later calls return the same class information.
  static const pf::ClassInfo& info = pf::ClassBuilder<TManagersHolder>("TManagersHolder").Build();
  return info;
}

TEST_F(PlotManagersTest, CollectionsRoundTrip) {
  TManagersHolder source;
  source.master.AddXAxis();
  source.master.AddXAxis();
  source.master.AddChannel();
  source.master.AddAnnotation();
  auto* axis = static_cast<TgPlotLayoutObject*>(source.master.XAxes()->Items(1));
  // Changes a name, a number and a flag, so that the comparison below covers three types of
  // property.
  axis->SetName("Time");
  axis->SetStartPercent(20);
  axis->SetVisible(false);
  const std::string text = pf::ComponentToText(&source);
  EXPECT_NE(text.find("Name = 'Time'"), std::string::npos) << text;

  TManagersHolder copy;
  copy.master.AddChannel();  // replaced by the stored ones
  copy.master.AddChannel();
  pf::TextToComponent(text, &copy);
  // ASSERT rather than EXPECT, because the lines below fetch items by index and would throw on a
  // shorter list.
  ASSERT_EQ(copy.master.XAxes()->Count(), 2);
  ASSERT_EQ(copy.master.Channels()->Count(), 1);
  ASSERT_EQ(copy.master.Annotations()->Count(), 1);
  EXPECT_EQ(copy.master.Annotations()->Items(0)->Name(), "");
  EXPECT_EQ(copy.master.Channels()->Items(0)->Name(), "Channel 1");
  auto* read_axis = static_cast<TgPlotLayoutObject*>(copy.master.XAxes()->Items(1));
  EXPECT_EQ(read_axis->Name(), "Time");
  EXPECT_EQ(read_axis->StartPercent(), 20);
  EXPECT_FALSE(read_axis->Visible());
  // The levels come from the stored text: the second axis has 0 and the first has 1.
  EXPECT_EQ(read_axis->ZOrder(), 0);
  EXPECT_EQ(static_cast<TgPlotLayoutObject*>(copy.master.XAxes()->Items(0))->ZOrder(), 1);
  // Writing the copy again gives the same text, so inserting the objects altered nothing that is
  // stored.
  EXPECT_EQ(pf::ComponentToText(&copy), text);

  // An empty stored collection clears the manager and adds nothing.
  const std::string empty = "object TManagersHolder\n  ChannelManager = <>\nend\n";
  // The property is present though empty, so ReadCollection runs and clears the channels. The text
  // does not mention XAxisManager, so that manager is not read and keeps its two axes.
  pf::TextToComponent(empty, &copy);
  EXPECT_EQ(copy.master.Channels()->Count(), 0);
  EXPECT_EQ(copy.master.XAxes()->Count(), 2);
}

}  // namespace
}  // namespace brindle
