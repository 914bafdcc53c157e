// The windowed base's image export.
#include "desktop/instruments/vcl_component.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop/instruments/testing/property_swatch.h"
#include "platform/base/temp_file.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/filer.h"
#include "platform/gdi/testing/emf_check.h"
#include "platform/opc/activation.h"
#include "platform/opc/sim_server.h"
#include "platform/settings/registry.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "platform/window/window_system.h"

namespace brindle {
namespace {

// What ImageMagick's identify says about a file (empty when it fails).
std::string Identify(const std::string& format, const std::string& path) {
  // Single quotes keep the shell from interpreting the brackets, parentheses and asterisks of the
  // format. Error output is dropped, so a failed run shows up as an empty or short result that the
  // callers' comparisons reject.
  const std::string command = "identify -format '" + format + "' '" + path + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  return out;
}

// Goes from the rejected settings to the accepted ones: a bad quality must raise before a file
// appears, then both encodings are written at quality 100 and measured by an outside decoder.
TEST(ImageExportTest, JpegQualityRangeAndProgressiveFiles) {
  testing::TgPropertySpecimen control(nullptr);
  control.SetBounds(0, 0, 80, 40);
  // The colour value holds blue, green and red from high byte to low, so this is red 0x80, green
  // 0x40, blue 0x20.
  control.SetBackGroundColor(0x00204080);
  const std::string dir = platform::base::TempDirectory();
  // The nearest values outside the range on either side, so an off-by-one in either bound is
  // caught.
  for (int bad : {0, 101}) {
    const std::string path = dir + "/bad" + std::to_string(bad) + ".jpg";
    try {
      control.SaveImageToJPEG(path, bad, false);
      // Reached only when no exception came; it records the failure with the quality and lets the
      // loop go on.
      ADD_FAILURE() << bad;
    } catch (const pf::Exception& e) {
      EXPECT_EQ(e.Message(), "Compression must be in the range of 1-100");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  struct Case {
    bool progressive;
    const char* interlace;
  };
  for (const Case c : {Case{false, "None"}, Case{true, "JPEG"}}) {
    // The bool turns into 0 or 1, so the two cases write export0.jpg and export1.jpg and neither
    // overwrites the other.
    const std::string path = dir + "/export" + std::to_string(c.progressive) + ".jpg";
    control.SaveImageToJPEG(path, 100, c.progressive);
    EXPECT_EQ(Identify("%w %h %[interlace]", path), std::string("80 40 ") + c.interlace);
    // Every pixel within one step of the painted colour (0x80, 0x40, 0x20): above 48 dB.
    int r = 0, g = 0, b = 0;
    // Asserted, not just expected: empty output makes sscanf return -1 and leaves r, g and b at 0,
    // which would then be compared as if they were measured. The temporary string lives until the
    // whole expression ends, so its c_str() stays valid.
    ASSERT_EQ(std::sscanf(Identify("%[fx:round(255*minima.r)] %[fx:round(255*minima.g)] "
                                   "%[fx:round(255*minima.b)]",
                                   path)
                              .c_str(),
                          "%d %d %d", &r, &g, &b),
              3);
    // The three channel differences share one allowance: 129, 63, 33 adds up to 3 and passes, 130,
    // 63, 33 adds up to 4 and fails. The minima bound every pixel from below, the maxima further
    // down from above.
    EXPECT_LE(std::abs(r - 0x80) + std::abs(g - 0x40) + std::abs(b - 0x20), 3);
    ASSERT_EQ(std::sscanf(Identify("%[fx:round(255*maxima.r)] %[fx:round(255*maxima.g)] "
                                   "%[fx:round(255*maxima.b)]",
                                   path)
                              .c_str(),
                          "%d %d %d", &r, &g, &b),
              3);
    EXPECT_LE(std::abs(r - 0x80) + std::abs(g - 0x40) + std::abs(b - 0x20), 3);
  }
  auto jpeg = control.GetJPEGImage(90, false);
  EXPECT_EQ(jpeg->Width(), 80);
  EXPECT_EQ(jpeg->CompressionQuality(), 90);
  EXPECT_FALSE(jpeg->Data().empty());
}

// Fills its client with BackGroundColor.
class Filled : public TgCustomComponent {
 public:
  using TgCustomComponent::TgCustomComponent;
  void PaintToCanvas(pf::TCanvas& canvas) override { DrawBackGround(canvas, BackGroundColor()); }
};

TEST(ImageExportTest, MetafileReadsBackAndConverts) {
  Filled control(nullptr);
  control.SetBounds(0, 0, 80, 40);
  control.SetBackGroundColor(0x00204080);
  const std::string path = platform::base::TempDirectory() + "/export.emf";
  control.SaveImageToMetafile(path);
  // Binary mode, since the record check and the fixed offsets below need the bytes exactly as
  // saved.
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  std::map<uint32_t, int> counts;
  std::string error;
  ASSERT_TRUE(platform::gdi::testing::CheckEmfRecords(file, &counts, &error)) << error;
  // Reads four bytes, lowest first. The top byte is made unsigned before the shift, because a
  // value of 0x80 or more would otherwise be shifted into the sign bit of an int.
  auto le32 = [&](size_t at) {
    return file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) |
           (static_cast<uint32_t>(file[at + 3]) << 24);
  };
  // 80 pixels * 2540 / 96 is 2116.67, rounded to 2117; 40 pixels give 1058.33, rounded to 1058.
  // The frame starts at byte 24, with right and bottom as its third and fourth fields.
  EXPECT_EQ(le32(24 + 8), 2117u);  // frame: 80 x 40 pixels in 0.01 mm at 96 dpi
  EXPECT_EQ(le32(24 + 12), 1058u);
  // The count is in characters, not bytes: 6 + 1 + 0 + 2 = 9.
  EXPECT_EQ(le32(60), 9u);  // "Gaugen", NUL, an empty description, NUL, NUL
  // Six two-byte characters make 12 bytes. The length is passed explicitly because a string built
  // from the bare literal would end at the first NUL.
  EXPECT_EQ(std::string(file.begin() + 108, file.begin() + 120),
            std::string("G\0a\0u\0g\0e\0n\0", 12));
  std::string svg, log;
  EXPECT_TRUE(platform::gdi::testing::ConvertEmfToSvg(path, &svg, &log)) << log;
  EXPECT_NE(svg.find("804020"), std::string::npos);  // the background, as red-green-blue
  EXPECT_THROW(control.SaveImageToMetafile("/nonexistent-dir/x.emf"), pf::EFCreateError);
}

}  // namespace
}  // namespace brindle

namespace brindle {
namespace {

// "Sim.Server" in this process, with the item "Tank.Level".
class InProcessServer {
 public:
  InProcessServer() {
    previous_ = platform::settings::SetRegistry(&registry_);
    platform::opc::Timeline timeline;
    std::string error;
    // EXPECT rather than ASSERT, since ASSERT returns from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(platform::opc::ParseTimeline("item Tank.Level r8 0\n", &timeline, &error));
    sim_ = std::make_unique<platform::opc::SimServer>(std::move(timeline),
                                                      platform::opc::SimOptions{});
    platform::opc::CoRegisterClassObject(platform::opc::kSimClsid, sim_->ClassFactory().Get(),
                                         &cookie_);
    platform::opc::RegisterServerClass({"Sim.Server", platform::opc::kSimClsid, "Sim", "", {}});
  }
  // The body runs before the members are destroyed, so the class object is revoked and the
  // previous registry is back in place while sim_ and registry_ still exist. Leaving out the
  // second step would leave a pointer to a dead registry installed.
  ~InProcessServer() {
    platform::opc::CoRevokeClassObject(cookie_);
    platform::settings::SetRegistry(previous_);
  }

 private:
  platform::settings::MemoryRegistry registry_;
  platform::settings::Registry* previous_;
  std::unique_ptr<platform::opc::SimServer> sim_;
  platform::com::DWORD cookie_ = 0;
};

TEST(OpcDataTest, NewDataSetsThePropertyOnGoodQualityAndGuardsTheEcho) {
  // Declared before the control, so it is destroyed after the control and its items.
  InProcessServer server;
  testing::TgPropertySpecimen control(nullptr);
  TgOPCItem* item = control.OPCItems().Add();
  item->SetPropertyName("IntegerValue");
  item->SetServerName("Sim.Server");
  item->SetItemName("Tank.Level");
  item->SetAutoError(true);
  item->Connect();
  ASSERT_TRUE(item->Connected());
  std::vector<int> events;
  // Starts as true so that the later check for false also proves that the handler ran.
  bool echoed = true;
  // Entries are 10 + index before the value is set and 20 + index after it, so one list shows both
  // the order and the item. Only strings are replaced; the integers pass through unchanged.
  control.OnBeforeNewOPCData =
      TBeforeOPCNewDataEvent([&](pf::TObject*, int index, pf::Variant& data) {
        events.push_back(10 + index);
        if (data.Type() == pf::varString) data = pf::Variant("77");
      });
  control.OnNewOPCData = TIndexObjectEvent([&](pf::TObject*, int index) {
    events.push_back(20 + index);
    // The item is bound as "IntegerValue" and the lookup ignores case, so on the first receive the
    // refusal comes from the echo guard and not from a name that fails to match.
    echoed = control.OPCOutputData("integervalue", pf::Variant(int32_t{1}));
  });

  item->Receive(pf::Variant(int32_t{42}), 0xC0, 1.0);
  EXPECT_EQ(control.IntegerValue, 42);
  EXPECT_FALSE(echoed);  // the change came from OPC
  EXPECT_FALSE(control.OPCEchoGuard());
  EXPECT_FALSE(control.ErrorActive());
  // The same call succeeds once the guard is down. It only writes outward: the property itself
  // still holds 42 in the check after the next receive.
  EXPECT_TRUE(control.OPCOutputData("IntegerValue", pf::Variant(int32_t{5})));  // local
  // Refused for another reason: no item is bound to DoubleValue.
  EXPECT_FALSE(control.OPCOutputData("DoubleValue", pf::Variant(1.0)));

  item->Receive(pf::Variant(int32_t{43}), 0x40, 2.0);  // uncertain: events, no value
  EXPECT_EQ(control.IntegerValue, 42);
  EXPECT_TRUE(control.ErrorActive());
  item->Receive(pf::Variant("text"), 0xC0, 3.0);  // changed by the before-event
  // The replacement is still a string, "77"; setting the property by name converts it to the
  // integer.
  EXPECT_EQ(control.IntegerValue, 77);
  // Three receives give three pairs, the one of uncertain quality included, all with index 0.
  EXPECT_EQ(events, (std::vector<int>{10, 20, 10, 20, 10, 20}));

  item->Disconnect();
  item->Receive(pf::Variant(int32_t{1}), 0xC0, 4.0);  // not connected: ignored
  EXPECT_EQ(control.IntegerValue, 77);
  TgOPCItem* unbound = control.OPCItems().Add();
  EXPECT_EQ(control.OPCItems().IndexOf(unbound), 1);
  unbound->SetServerName("S");
  unbound->SetItemName("I");
  unbound->Connect();
  EXPECT_FALSE(unbound->Connected());  // no property
}

TEST(OpcDataTest, ItemsRoundTripThroughTheForm) {
  testing::RegisterPropertySpecimen();
  pf::TForm form(nullptr);
  form.SetName("Form1");
  // Owned by the form, which frees it; the test must not delete it.
  auto* control = new testing::TgPropertySpecimen(&form);
  control->SetName("Specimen1");
  control->SetParent(&form);
  TgOPCItem* a = control->OPCItems().Add();
  a->SetPropertyName("Position");
  a->SetServerName("Sim.Server");
  a->SetItemName("Tank.Level");
  a->SetUpdateRate(250);
  // This item leaves its property, server and item names unset, while the first leaves its
  // computer name unset, so the defaults make the round trip too.
  TgOPCItem* b = control->OPCItems().Add();
  b->SetComputerName("plant-1");
  b->SetAutoConnect(false);
  b->SetAutoError(true);
  const std::string text = pf::ComponentToText(control);
  EXPECT_NE(text.find("OPCItems = <"), std::string::npos) << text;

  testing::TgPropertySpecimen read(nullptr);
  pf::TextToComponent(text, &read);
  // Asserted because the items at 0 and 1 are dereferenced next.
  ASSERT_EQ(read.OPCItems().Count(), 2);
  const TgOPCItem* ra = read.OPCItems().Items(0);
  const TgOPCItem* rb = read.OPCItems().Items(1);
  EXPECT_EQ(ra->PropertyName(), "Position");
  EXPECT_EQ(ra->ServerName(), "Sim.Server");
  EXPECT_EQ(ra->ItemName(), "Tank.Level");
  EXPECT_EQ(ra->UpdateRate(), 250);
  EXPECT_EQ(ra->ComputerName(), "Local");
  EXPECT_EQ(rb->ComputerName(), "plant-1");
  EXPECT_FALSE(rb->AutoConnect());
  EXPECT_TRUE(rb->AutoError());
  // Writing the copy out again catches a difference in any streamed property that the checks above
  // do not name.
  EXPECT_EQ(pf::ComponentToText(&read), text);

  // A control without items must leave the collection out of its text altogether, not write an
  // empty one.
  testing::TgPropertySpecimen none(nullptr);
  EXPECT_EQ(pf::ComponentToText(&none).find("OPCItems"), std::string::npos);
}

}  // namespace
}  // namespace brindle

namespace brindle {
namespace {

// A control that draws only its background.
class BackGroundOnly : public TgCustomComponent {
 public:
  KVX_FORMS_CLASS(BackGroundOnly, TgCustomComponent)
  explicit BackGroundOnly(pf::TComponent* owner) : TgCustomComponent(owner) {}
  void PaintToCanvas(pf::TCanvas& canvas) override { DrawBackGround(canvas, BackGroundColor()); }
};

const pf::ClassInfo& BackGroundOnly::StaticClass() {
  // Built on the first call; later calls return the same class information.
  static const pf::ClassInfo& info = pf::ClassBuilder<BackGroundOnly>("BackGroundOnly").Build();
  return info;
}

// The picture is stored row by row with the form's width as the stride: (15, 15) on a form 80 wide
// is element 15 * 80 + 15 = 1215. Its pixels read red-green-blue, so clBlue comes back as 0x0000FF
// and clRed as 0xFF0000.
uint32_t PictureAt(pf::TCustomForm& form, int x, int y) {
  const std::vector<uint32_t> picture = platform::window::GetPicture(form.Handle());
  return picture[static_cast<size_t>(y) * form.Width() + x];
}

TEST(TransparencyTest, HalfCoveredShowsItsColourUntilUncovered) {
  pf::TForm form(nullptr);
  form.SetBounds(0, 0, 80, 40);
  form.SetColor(pf::clLime);
  auto* glass = new BackGroundOnly(&form);
  glass->SetParent(&form);
  // Spans x 10 to 49 and y 10 to 29. The cover starts at x 30, so a probe at x 15 sees the glass
  // and one at x 35 sees the cover.
  glass->SetBounds(10, 10, 40, 20);
  glass->SetBackGroundColor(pf::clBlue);
  auto* cover = new testing::TgPropertySpecimen(&form);  // above the glass, over its right half
  cover->SetParent(&form);
  cover->SetBounds(30, 0, 50, 40);
  cover->SetBackGroundColor(pf::clRed);
  form.Show();
  glass->SetTransparent(true);
  EXPECT_NE(pf::GetWindowLong(glass->Handle(), pf::GWL_EXSTYLE) & pf::WS_EX_TRANSPARENT, 0);
  ASSERT_NE(glass->TransparencyBitmap(), nullptr);
  EXPECT_EQ(glass->TransparencyBitmap()->Width(), 40);
  pf::Application().ProcessMessages();
  // The capture needs four visible points 5 pixels inside the corners. The two on the left, at x
  // 15, are free, but the two on the right, near x 45, lie under the cover, so the copy is put
  // off.
  EXPECT_TRUE(glass->CapturePending());
  EXPECT_EQ(PictureAt(form, 15, 15), 0x0000FFu);  // its own colour on the visible half
  EXPECT_EQ(PictureAt(form, 35, 15), 0xFF0000u);

  cover->SetVisible(false);
  // Repaints the whole form, which gives the glass a new paint in which the pending capture can
  // succeed.
  platform::window::InvalidateRect(form.Handle(), nullptr, true);
  pf::Application().ProcessMessages();
  EXPECT_FALSE(glass->CapturePending());
  EXPECT_EQ(PictureAt(form, 15, 15), 0x00FF00u);  // the form's drawing through it
  // This point lay under the cover before, so it shows that the copy was taken again over the full
  // width.
  EXPECT_EQ(PictureAt(form, 45, 25), 0x00FF00u);

  // A move asks for a new copy; switched off, the control draws its colour again.
  glass->SetBounds(12, 10, 40, 20);
  // The move only marks the copy as stale; the next paint, run by ProcessMessages, takes the new
  // one.
  EXPECT_TRUE(glass->CapturePending());
  pf::Application().ProcessMessages();
  EXPECT_FALSE(glass->CapturePending());
  EXPECT_EQ(PictureAt(form, 20, 15), 0x00FF00u);
  glass->SetTransparent(false);
  // The bitmap and the window style change at once, while the colour on screen needs the repaint
  // that follows.
  EXPECT_EQ(glass->TransparencyBitmap(), nullptr);
  EXPECT_EQ(pf::GetWindowLong(glass->Handle(), pf::GWL_EXSTYLE) & pf::WS_EX_TRANSPARENT, 0);
  pf::Application().ProcessMessages();
  EXPECT_EQ(PictureAt(form, 20, 15), 0x0000FFu);
}

}  // namespace
}  // namespace brindle

namespace brindle {
namespace {

// A control that claims the arrow keys and logs its key hooks.
class KeyInstrument : public TgCustomComponent {
 public:
  KVX_FORMS_CLASS(KeyInstrument, TgCustomComponent)
  explicit KeyInstrument(pf::TComponent* owner) : TgCustomComponent(owner) { SetTabStop(true); }
  void PaintToCanvas(pf::TCanvas&) override {}
  void gWantSpecialKey(uint16_t& char_code, int64_t& result) override {
    // Codes 37 to 40 are left, up, right and down. A result of 1 claims the key for the control,
    // so it arrives as an ordinary key press.
    if (char_code >= 37 && char_code <= 40) result = 1;
  }
  void gKeyDown(uint16_t& key, pf::TShiftState) override {
    log.push_back("down " + std::to_string(key));
  }
  void gKeyUp(uint16_t& key, pf::TShiftState) override {
    log.push_back("up " + std::to_string(key));
    // The entry is logged before the raise, so the log shows the call even though the hook failed.
    if (key == 'E') throw pf::Exception("faulty handler");
  }
  std::vector<std::string> log;
};

const pf::ClassInfo& KeyInstrument::StaticClass() {
  static const pf::ClassInfo& info = pf::ClassBuilder<KeyInstrument>("KeyInstrument").Build();
  return info;
}

TEST(KeyRoutingTest, ArrowsClaimedAndKeyUpReflected) {
  namespace win = platform::window;
  pf::TForm form(nullptr);
  form.SetBounds(0, 0, 100, 60);
  auto* first = new KeyInstrument(&form);
  first->SetParent(&form);
  first->SetBounds(0, 0, 40, 40);
  form.Show();
  // Keyboard input goes to the focused control, so without this the log would stay empty.
  first->SetFocus();
  const auto key = [&](uint32_t vk) {
    win::InputKey(form.Handle(), vk, true);
    win::InputKey(form.Handle(), vk, false);
    pf::Application().ProcessMessages();
  };
  key(win::kVkLeft);
  key('E');  // a raising key-up hook is swallowed on the reflected notice
  // Each release is logged twice, once from the key message and once from the reflected notice.
  // 'E' (69) has both entries too, although its hook raises on each call.
  EXPECT_EQ(first->log,
            (std::vector<std::string>{"down 37", "up 37", "up 37", "down 69", "up 69", "up 69"}));
}

}  // namespace
}  // namespace brindle
