/*
 * Tests the browser sprite against a fake host and a fake control that writes each request into a
 * log as text. The fixture builds a member and a sprite through the interfaces the host would use,
 * then sends images, events and Lingo calls and compares the log, the returned values and the
 * printed messages. Browser events are raised by calling the window that the control factory last
 * received. A second part checks bitmap drawing on small in-memory canvases.
 */
#include "xtras/netpane/browser_sprite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/dialogs.h"
#include "xtras/common/fake_host.h"
#include "xtras/netpane/browser_asset.h"
#include "xtras/netpane/netpane_classes.h"

namespace netpane {
namespace {

using xtras::testing::FakeAssetCallback;
using xtras::testing::FakeHost;
using xtras::testing::FakeUtils;

// What the fake control was asked, one line per call.
std::vector<std::string>* control_log = nullptr;
// Answer of FakeControl::Busy. Setting it to true makes the sprite send a stop before it destroys
// the window.
bool control_busy = false;
// Set by MakeFakeControl, so it is usable only after an image request has created a window, and
// while that sprite is alive.
CWebBrowser2* last_window = nullptr;

class FakeControl : public BrowserControl {
 public:
  void Call(int32_t id) override { Log("call " + std::to_string(id)); }
  void Navigate(std::string_view url) override { Log("navigate " + std::string(url)); }
  void Refresh2(int32_t level) override { Log("refresh2 " + std::to_string(level)); }
  std::string GetText(int32_t id) override { return "text " + std::to_string(id); }
  bool Busy() override { return control_busy; }
  void Exec(uint32_t command, uint32_t option, bool has_input, int32_t input) override {
    Log("exec " + std::to_string(command) + " " + std::to_string(option) +
        (has_input ? " " + std::to_string(input) : ""));
  }
  void Move(int32_t x, int32_t y, int32_t w, int32_t h) override {
    Log("move " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
        std::to_string(h));
  }
  void Focus(bool parent) override { Log(parent ? "focus stage" : "focus browser"); }
  // Logging the destruction lets the tests check that a stop request comes before the end of the
  // control.
  ~FakeControl() override { Log("destroyed"); }

 private:
  static void Log(std::string line) {
    if (control_log != nullptr) control_log->push_back(std::move(line));
  }
};

// Logs the rectangle as left, top, right, bottom, while MoaRect is written top, left, bottom,
// right. An image of {10, 20, 110, 220} therefore shows up as 20,10,220,110.
std::unique_ptr<BrowserControl> MakeFakeControl(MoaNativeWindow parent, const MoaRect& r,
                                                CWebBrowser2* window) {
  last_window = window;
  control_log->push_back("create " + std::to_string(parent) + " " + std::to_string(r.left) + "," +
                         std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                         std::to_string(r.bottom));
  return std::make_unique<FakeControl>();
}

std::unique_ptr<BrowserControl> MakeNoControl(MoaNativeWindow, const MoaRect&, CWebBrowser2*) {
  return nullptr;
}

class FakeGC : public xtras::testing::Counted<IMoaMmGC> {
 public:
  MoaError GetNativeGCInfo(MoaMmNativeGCInfo* info) override {
    *info = MoaMmNativeGCInfo{};
    info->type = type;
    // An arbitrary handle that turns up again in the log as "create 77".
    info->window = 77;
    return kMoaErr_NoErr;
  }
  MoaError Blit(const MoaRect*, IMoaMmGC*, const MoaRect*) override { return kMoaErr_NoErr; }
  int32_t type = kMoaMmNativeGC_Window;
};

class FakeSpriteCallback : public xtras::testing::Counted<IMoaMmSpriteCallback> {
 public:
  MoaError InvalidateSprite() override {
    ++redraws;
    return kMoaErr_NoErr;
  }
  MoaError SpriteOperation(MoaLong op, void* data) override {
    operations.push_back(op);
    // The sprite has no data to send with its operation, so a pointer here would be a mistake.
    EXPECT_EQ(data, nullptr);
    return kMoaErr_NoErr;
  }
  int redraws = 0;
  std::vector<MoaLong> operations;
};

class SpriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control_log = &log;
    control_busy = false;
    // The factory has to be in place before the first image request, since that is when the
    // control is made.
    SetBrowserControlFactory(MakeFakeControl);
    member = host.NewInstance(CLSID_CBrowserAsset);
    void* out = nullptr;
    xtras::HeaderOf(member)->unknown->QueryInterface(&IID_IMoaMmXAsset, &out);
    asset = static_cast<IMoaMmXAsset*>(out);
    asset->SetCallback(&asset_callback);
    // The tests lean on the defaults of new content: the first one sees the start URL loaded
    // without ever setting load_url.
    asset->PrepareNewContent(1);
    IMoaUnknown* actor = nullptr;
    ASSERT_EQ(asset->NewXActor(&actor), kMoaErr_NoErr);
    sprite = static_cast<IMoaMmXSpriteActor*>(actor);
    sprite->SetCallback(&sprite_callback);
  }
  void TearDown() override {
    // The references go in the order sprite, asset, member. The counts below then have to be zero,
    // so a reference leaked in a test body shows up here as a failure.
    sprite->Release();
    asset->Release();
    xtras::HeaderOf(member)->unknown->Release();
    EXPECT_EQ(host.live_instances, 0);
    EXPECT_EQ(host.calloc.live, 0);
    EXPECT_EQ(xtras::DllgXtraInterfaceCount, 0);
    SetBrowserControlFactory(nullptr);
    // The log vector dies with the fixture, so the global pointer to it must not stay behind.
    control_log = nullptr;
  }

  // Reaches into the member's own record, so a test can change a property without going through
  // Lingo.
  PropsBlock& block() { return static_cast<CBrowserAsset*>(member)->block; }

  void Image(MoaRect rect, int32_t playing = 1) {
    const MoaMmSpriteInfo info{rect, 0, 0, 0};
    const MoaMmPlayerState state{playing};
    ASSERT_EQ(sprite->Image(&info, &state, &gc), kMoaErr_NoErr);
  }
  MoaBool Event(int32_t code) {
    const MoaMmEventInfo event{code, 0, 0, 0};
    const MoaMmPlayerState state{1};
    // Starts at -1, a value the sprite does not write, so a missing answer cannot pass for 0 or 1.
    MoaBool handled = -1;
    EXPECT_EQ(sprite->Event(&event, &state, &handled), kMoaErr_NoErr);
    return handled;
  }
  // Calls a method and gives its result as text ("" for none).
  std::string Call(const char* name, FakeUtils::Value arg = MoaLong{0}) {
    // The first argument stands for the instance, which the sprite does not read; the value under
    // test goes second.
    const MoaMmValue args[2] = {kMoaMmVoid, host.utils.Add(std::move(arg))};
    MoaMmValue result = kMoaMmVoid;
    EXPECT_EQ(sprite->CallFunction(host.utils.Symbol(name), 2, args, &result), kMoaErr_NoErr);
    const FakeUtils::Value* v = host.utils.Find(result);
    // Methods that set no result leave it void, which has no entry in the fake utils and becomes
    // an empty string.
    if (v == nullptr) return "";
    if (const auto* text = std::get_if<std::string>(v)) return *text;
    return std::to_string(std::get<MoaLong>(*v));
  }
  std::string Prop(const char* name) {
    MoaMmValue value = kMoaMmVoid;
    EXPECT_EQ(sprite->GetProp(host.utils.Symbol(name), &value), kMoaErr_NoErr);
    const FakeUtils::Value* v = host.utils.Find(value);
    if (const auto* text = std::get_if<std::string>(v)) return *text;
    return std::to_string(std::get<MoaLong>(*v));
  }

  FakeHost host{NetpaneClasses()};
  FakeAssetCallback asset_callback;
  FakeSpriteCallback sprite_callback;
  FakeGC gc;
  std::vector<std::string> log;
  void* member = nullptr;
  IMoaMmXAsset* asset = nullptr;
  IMoaMmXSpriteActor* sprite = nullptr;
};

TEST_F(SpriteTest, MakesTheBrowserOnTheFirstImageWhilePlayingAndThenOnlyMovesIt) {
  // Before a window exists even a valid method just prints the message and succeeds.
  EXPECT_EQ(Call("GoBack"), "");
  EXPECT_EQ(host.utils.messages, std::vector<std::string>{"browser not loaded"});
  Image({10, 20, 110, 220}, /*playing=*/0);
  EXPECT_TRUE(log.empty());

  CopyEntryText("http://start/", block().start_url);
  Image({10, 20, 110, 220});
  Image({10, 20, 110, 220});  // unchanged: no window call
  // Moving the sprite down by one pixel gives one move: x 20, y 11, width 220 - 20 = 200, height
  // 111 - 11 = 100.
  Image({11, 20, 111, 220});
  EXPECT_EQ(log, (std::vector<std::string>{"create 77 20,10,220,110", "navigate http://start/",
                                           "move 20 11 200 100"}));
  EXPECT_EQ(host.resource_depth, 0);

  // The stop events end the window; the next image makes a new one, which with loadURL 0
  // does not navigate.
  log.clear();
  // A busy control has to be stopped first, which is the "call 106" ahead of "destroyed" in the
  // log.
  control_busy = true;
  EXPECT_EQ(Event(kMoaMmEvent_Stop), 1);
  block().load_url = 0;
  // The new window is created on this rectangle, which is recorded at once, so no move follows it
  // in the log.
  Image({11, 20, 111, 220});
  EXPECT_EQ(log, (std::vector<std::string>{"call 106", "destroyed", "create 77 20,11,220,111"}));
  EXPECT_EQ(Event(kMoaMmEvent_Exposed), 1);
  EXPECT_EQ(sprite_callback.redraws, 1);
  // The first-frame event is passed on as operation 1 but reported as not handled.
  EXPECT_EQ(Event(kMoaMmEvent_FirstFrame), 0);
  EXPECT_EQ(sprite_callback.operations, std::vector<MoaLong>{1});
  EXPECT_EQ(Event(kMoaMmEvent_MouseDown), 0);
}

TEST_F(SpriteTest, MethodsDriveTheControl) {
  Image({0, 0, 100, 100});
  // Drops the creation and start navigation, so the cases see just their own calls.
  log.clear();
  struct Case {
    const char* method;
    const char* call;
    const char* result;
  };
  // Methods that send something to the control name the expected log line; those that only read
  // have a null call and must leave the log empty. The lower-case "gosearch" works because the
  // fake utils match symbols without regard to case.
  const Case kCases[] = {
      {"GoHome", "call 102", ""},
      {"gosearch", "call 103", ""},
      {"Refresh", "call -550", ""},
      {"Refresh2", "refresh2 2", ""},
      {"Stop", "call 106", ""},
      {"BrowserPrint", "exec 6 0", ""},
      {"BrowserPrintNoPrompt", "exec 6 2", ""},
      {"BrowserSaveAs", "exec 4 0", ""},
      {"BrowserPrintPreview", "exec 7 0", ""},
      {"BrowserPageSetup", "exec 8 0", ""},
      {"BrowserCopy", "exec 12 0", ""},
      {"BrowserPaste", "exec 13 0", ""},
      {"BrowserUndo", "exec 15 0", ""},
      {"BrowserRedo", "exec 16 0", ""},
      {"BrowserClearSelection", "exec 18 0", ""},
      {"ChangeFontSize", "exec 19 2 5", ""},  // the Lingo argument is not used
      {"setfocusonstage", "focus stage", ""},
      {"setfocusonbrowser", "focus browser", ""},
      {"GetLocationURL", nullptr, "text 211"},
      {"GetLocationName", nullptr, "text 210"},
      {"GetType", nullptr, "text 205"},
      {"GetBusy", nullptr, "0"},
      {"GoBack", nullptr, "disabled"},
      {"GoForward", nullptr, "disabled"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.method);
    log.clear();
    // The argument 9 goes to methods that take none as well, which shows that they ignore it.
    // ChangeFontSize still sends 5.
    EXPECT_EQ(Call(c.method, MoaLong{9}), c.result);
    EXPECT_EQ(log, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
  }
  log.clear();
  // Tested apart from the table because it makes two control calls and their order matters.
  Call("BrowserSelectAll");
  EXPECT_EQ(log, (std::vector<std::string>{"focus browser", "exec 17 0"}));
  log.clear();
  // The URL buffer has a fixed size, so 300 characters arrive as 254 and a terminating zero.
  Call("Navigate", std::string(300, 'n'));
  EXPECT_EQ(log, std::vector<std::string>{"navigate " + std::string(254, 'n')});

  // Back and forward follow CommandStateChange alone.
  last_window->OnCommandStateChange(2, true);
  EXPECT_EQ(Prop("gobackenabled"), "1");
  log.clear();
  EXPECT_EQ(Call("GoBack"), "");
  EXPECT_EQ(log, std::vector<std::string>{"call 100"});
  last_window->OnCommandStateChange(2, false);
  EXPECT_EQ(Call("GoBack"), "disabled");

  MoaMmValue value = kMoaMmVoid;
  // Properties can be neither set nor called as methods; an unknown name gets the same answer as a
  // property called as a method.
  EXPECT_EQ(sprite->SetProp(host.utils.Symbol("lastevent"), value), kMoaErr_UnknownProp);
  EXPECT_EQ(sprite->CallFunction(host.utils.Symbol("lastevent"), 0, nullptr, &value),
            kMoaErr_UnknownMethod);
  EXPECT_EQ(sprite->CallFunction(host.utils.Symbol("nosuch"), 0, nullptr, &value),
            kMoaErr_UnknownMethod);
}

TEST_F(SpriteTest, EventsFillTheBuffersAndTheFilterCancels) {
  Image({0, 0, 100, 100});
  CWebBrowser2& w = *last_window;
  w.OnStatusTextChange("Loading");
  // An empty status clears statustext, while laststatustext keeps the last text that was not
  // empty.
  w.OnStatusTextChange("");
  EXPECT_EQ(Prop("statustext"), "");
  EXPECT_EQ(Prop("laststatustext"), "Loading");
  // Long texts are cut to their buffers: a status of 2000 characters keeps 1023, a title of 400
  // keeps 254.
  w.OnStatusTextChange(std::string(2000, 's'));
  EXPECT_EQ(Prop("statustext").size(), 1023u);
  w.OnTitleChange(std::string(400, 't'));
  EXPECT_EQ(Call("getlasttitle").size(), 254u);
  w.OnDownloadBegin();
  EXPECT_EQ(Prop("lastdownloadevent"), "DownloadBegin");
  w.OnDocumentComplete();
  EXPECT_EQ(Call("getlastevent"), "DocumentComplete");

  // Lists added later reach the window only through message 3.
  asset->CallFunction(host.utils.Symbol("addblockedentry"), 2,
                      std::vector<MoaMmValue>{0, host.utils.Add(std::string("ADS"))}.data(),
                      nullptr);
  // Blocking is switched on before the first attempt, so that attempt gets through only because
  // the window has not reloaded its lists.
  block().block_enabled = 1;
  bool cancel = false;
  w.OnBeforeNavigate2("http://x/ads.html", &cancel);
  EXPECT_FALSE(cancel);
  EXPECT_EQ(sprite->Notify(kSpriteMsgUrlLists, nullptr), kMoaErr_MessageNotHandled);
  // %61 is the escape for "a", so the address has to be unescaped before it can match, and the
  // entry "ADS" matches "ads" whatever the case.
  w.OnBeforeNavigate2("http://x/%61ds.html", &cancel);
  EXPECT_TRUE(cancel);
  EXPECT_EQ(Prop("lastevent"), "NavigationBlocked");

  // New windows follow opennewwindow: 0 cancels, 1 and 2 allow, others leave cancel.
  const struct {
    int32_t policy;
    bool before, after;
  } kWindows[] = {{0, false, true}, {1, true, false}, {2, true, false}, {5, true, true}};
  // For policies 0, 1 and 2 cancel starts as the opposite of the expected value, so the handler
  // must really write it. Policy 5 starts and stays true, which shows that it is left alone.
  for (const auto& c : kWindows) {
    block().open_new_window = c.policy;
    cancel = c.before;
    w.OnNewWindow2(&cancel);
    EXPECT_EQ(cancel, c.after) << c.policy;
    EXPECT_EQ(Prop("lastevent"), "NewWindow");
  }
}

TEST_F(SpriteTest, AFailedCreationShowsTheNoticeOnce) {
  SetBrowserControlFactory(MakeNoControl);
  std::vector<std::string> captions;
  auto old = platform::window::SetDialogResponder([&](const platform::window::DialogTemplate& d) {
    captions.push_back(d.caption);
    return platform::window::DialogResult{1, {}};
  });
  Image({0, 0, 100, 100});
  // The first request put the sprite into kSpriteCreateFailed, so this one must neither try again
  // nor add a second caption.
  Image({0, 0, 100, 100});
  // The responder captures the local captions vector by reference, so it has to be taken out
  // before the test returns.
  platform::window::SetDialogResponder(old);
  EXPECT_EQ(captions, std::vector<std::string>{"Browser not found!"});
  EXPECT_EQ(Call("GetBusy"), "");
  EXPECT_EQ(host.utils.messages, std::vector<std::string>{"browser not loaded"});
}

TEST_F(SpriteTest, ReportsCapsPointsAndChanges) {
  MoaMmSpriteCaps caps{};
  ASSERT_EQ(sprite->GetCaps(&caps), kMoaErr_NoErr);
  EXPECT_EQ(caps.fields[0], 240);
  EXPECT_EQ(caps.fields[3], 2);
  MoaBool hit = 0;
  // Lies far outside any likely sprite and still counts as a hit, since the sprite answers yes
  // without looking at the point.
  const MoaPoint point{-5, 9999};
  EXPECT_EQ(sprite->ContainsPoint(nullptr, &point, &hit), kMoaErr_NoErr);
  EXPECT_EQ(hit, 1);
  EXPECT_EQ(sprite->Notify(99, nullptr), kMoaErr_MessageNotHandled);
}

}  // namespace
}  // namespace netpane

namespace netpane {
namespace {

// A 32-bit top-down context of w x h pixels, filled with fill.
struct Canvas {
  // The negative height marks the rows as stored top first, so At can index from the top left
  // corner. The info structure points at this object's own header and pixels, so a copy of a
  // Canvas would still draw into the original.
  Canvas(int32_t w, int32_t h, uint32_t fill) : pixels(static_cast<size_t>(w * h), fill) {
    header.biSize = 40;
    header.biWidth = w;
    header.biHeight = -h;
    header.biPlanes = 1;
    header.biBitCount = 32;
    info.type = kMoaMmNativeGC_Dib;
    info.header = &header;
    info.bits = pixels.data();
  }
  uint32_t At(int32_t x, int32_t y) const { return pixels[y * header.biWidth + x]; }
  MoaBitmapInfoHeader header{};
  MoaMmNativeGCInfo info{};
  std::vector<uint32_t> pixels;
};

TEST(ResourceBitmapTest, StretchesPackedBitmapsIntoTheContext) {
  // 2 x 2, 24 bits, bottom-up: rows are stored bottom first and padded to 4 bytes.
  std::vector<uint8_t> dib(40 + 2 * 8, 0);
  // Header size, width and height fill the first 12 bytes; the plane count at offset 12 and the
  // bit count at offset 14 follow as single low bytes. This relies on a little-endian machine.
  const uint32_t fields[] = {40, 2, 2};
  std::memcpy(dib.data(), fields, sizeof(fields));
  dib[12] = 1;
  dib[14] = 24;
  // A row of two pixels takes 2 x 3 = 6 bytes and is padded to 8, so the two rows make up the 16
  // bytes after the header.
  const uint8_t pixels[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0, 0,   // bottom: A B
                            0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0, 0};  // top: C D
  std::memcpy(dib.data() + 40, pixels, sizeof(pixels));

  Canvas canvas(5, 5, 0xFFFFFFFF);
  // Over (1, 1) to (5, 5), running off the right and bottom edges: clipped.
  ASSERT_TRUE(DrawPackedBitmap(dib.data(), dib.size(), canvas.info, MoaRect{1, 1, 5, 5}));
  EXPECT_EQ(canvas.At(0, 0), 0xFFFFFFFFu);
  // The target is 4 x 4 pixels, so each source pixel covers a 2 x 2 square: C fills columns 1 and
  // 2 of rows 1 and 2, D the columns 3 and 4 beside it. The bytes are stored blue, green, red, so
  // 11 12 13 reads back as 0x131211.
  EXPECT_EQ(canvas.At(1, 1), 0x131211u);  // top left is C
  EXPECT_EQ(canvas.At(4, 2), 0x161514u);  // D
  EXPECT_EQ(canvas.At(1, 4), 0x030201u);  // A
  EXPECT_EQ(canvas.At(4, 4), 0x060504u);  // B

  // Bitmaps that claim more than they hold, and unusable targets, draw nothing.
  Canvas untouched(5, 5, 0xFFFFFFFF);
  // With one byte missing the last row is incomplete, and the whole bitmap is refused rather than
  // drawn in part.
  EXPECT_FALSE(DrawPackedBitmap(dib.data(), dib.size() - 1, untouched.info, {0, 0, 5, 5}));
  std::vector<uint8_t> huge = dib;
  // Byte 5 is the second byte of the width, which turns 2 into 0x4002, or 16386, far more than the
  // 16 bytes of pixels can supply.
  huge[5] = 0x40;  // width 16386
  EXPECT_FALSE(DrawPackedBitmap(huge.data(), huge.size(), untouched.info, {0, 0, 5, 5}));
  untouched.header.biBitCount = 8;
  EXPECT_FALSE(DrawPackedBitmap(dib.data(), dib.size(), untouched.info, {0, 0, 5, 5}));
  // Covers the three refused calls at once: none of them may have changed a pixel.
  EXPECT_EQ(untouched.pixels, std::vector<uint32_t>(25, 0xFFFFFFFF));
}

TEST_F(SpriteTest, DrawsThePlaceholderWhileStopped) {
  Canvas canvas(200, 100, 0x00ABCDEF);
  // Hands out the canvas's own header and pixel pointers, so whatever the sprite draws lands
  // directly in the canvas.
  class CanvasGC : public xtras::testing::Counted<IMoaMmGC> {
   public:
    explicit CanvasGC(Canvas* c) : canvas(c) {}
    MoaError GetNativeGCInfo(MoaMmNativeGCInfo* info) override {
      *info = canvas->info;
      return kMoaErr_NoErr;
    }
    MoaError Blit(const MoaRect*, IMoaMmGC*, const MoaRect*) override { return kMoaErr_NoErr; }
    Canvas* canvas;
  } canvas_gc(&canvas);
  // The sprite covers columns 20 to 180 and rows 10 to 90 of the 200 x 100 canvas, so (5, 5) must
  // keep its fill while (100, 50), the middle, must change.
  const MoaMmSpriteInfo info{{10, 20, 90, 180}, 0, 0, 0};
  const MoaMmPlayerState stopped{0};
  ASSERT_EQ(sprite->Image(&info, &stopped, &canvas_gc), kMoaErr_NoErr);
  EXPECT_EQ(canvas.At(5, 5), 0x00ABCDEFu);     // outside the sprite
  EXPECT_NE(canvas.At(100, 50), 0x00ABCDEFu);  // the picture
  // Drawing the placeholder must not create a control.
  EXPECT_TRUE(log.empty());

  // The member's thumbnail likewise.
  Canvas thumb(64, 48, 0x00ABCDEF);
  CanvasGC thumb_gc(&thumb);
  // Top, left, bottom, right: 48 high and 64 wide, the whole thumbnail canvas.
  const MoaRect all{0, 0, 48, 64};
  ASSERT_EQ(asset->ImageStaticThumb(&thumb_gc, &all), kMoaErr_NoErr);
  EXPECT_NE(thumb.At(32, 24), 0x00ABCDEFu);
}

}  // namespace
}  // namespace netpane
