// The slider's geometry, pixel mapping and input on a shown form, on manual time; its
// property file and stored form.
#include "desktop/instruments/slider.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/instruments/testing/message_pump.h"
#include "platform/base/clock.h"
#include "platform/base/temp_file.h"
#include "platform/forms/filer.h"
#include "platform/forms/format_settings.h"

namespace brindle {
namespace {

using platform::base::ManualClock;
using testing::PumpMessages;

// A 70 x 200 slider (or 200 x 70 horizontal) over 0 … 100 at 50 on a shown form; counts
// its user and finish events.
class SliderTest : public ::testing::Test {
 protected:
  // The position is set before the two handlers are attached, so user_ and finished_ start from 0
  // whatever that change raises. The form is shown and its messages are pumped last, so a test
  // starts with a visible control that can take the focus.
  void SetUp() override {
    form_.SetBounds(0, 0, 300, 300);
    slider_ = new TgSlider(&form_);
    slider_->SetParent(&form_);
    slider_->SetBounds(10, 10, 70, 200);
    slider_->SetPosition(50);
    slider_->OnPositionChangeUser = pf::TNotifyEvent([this](pf::TObject*) { ++user_; });
    slider_->OnPositionChangeFinished = pf::TNotifyEvent([this](pf::TObject*) { ++finished_; });
    form_.Show();
    PumpMessages();
  }
  // The orientation change exchanges the 70 x 200 size for 200 x 70, so the travel stays 176
  // pixels. A failed ASSERT leaves only this helper; the test that called it goes on.
  void Horizontal() {
    slider_->SetOrientation(goHorizontal);
    ASSERT_EQ(slider_->Width(), 200);
  }
  // TrackRect, PointerRect and AutoCenterOffset return what the last layout stored, so tests run
  // this after changing a property instead of waiting for a paint.
  void Layout() { slider_->Layout(*slider_->Canvas()); }
  void Down(int x, int y) { slider_->gMouseDown(pf::mbLeft, {}, x, y); }
  void Up(int x, int y) { slider_->gMouseUp(pf::mbLeft, {}, x, y); }

  // Declared before form_, so manual time is in place before the slider exists and lasts until the
  // form is gone.
  ManualClock clock_{0};
  pf::TForm form_{nullptr};
  // Created with form_ as its owner, so the fixture does not delete it.
  TgSlider* slider_;
  int user_ = 0;
  int finished_ = 0;
};

// For the vertical LED at 50, the track runs from 5 to 200 - 5 = 195 and is 15 + 2 * 2 = 19 wide.
// The travel is 190 - 2 * 2 - 10 = 176, so the pointer's lower edge is 195 - 2 - 88 = 105 and its
// upper edge 95. With ticks on the other side the track is mirrored to the opposite edge: 70 - 2 =
// 68, back to 49.
TEST_F(SliderTest, LayoutsForOrientationsSidesAndStyles) {
  struct Case {
    const char* name;
    TgOrientation orientation;
    TgOrientationSide side;
    TgSliderPointerStyle style;
    bool reverse;
    double position;
    pf::TRect track, pointer;
  };
  // LED: inset 2, travel 176; the other styles: track 5 further in, travel 180, pointer
  // 4 over the track on each side.
  const Case kCases[] = {
      {"led right", goVertical, gosBottomRight, gspsLed, false, 50, {2, 5, 21, 195}, {4, 95, 19, 105}},
      {"led left", goVertical, gosTopLeft, gspsLed, false, 50, {49, 5, 68, 195}, {51, 95, 66, 105}},
      {"led bottom", goVertical, gosBottomRight, gspsLed, false, 0, {2, 5, 21, 195}, {4, 183, 19, 193}},
      {"led reversed", goVertical, gosBottomRight, gspsLed, true, 25, {2, 5, 21, 195}, {4, 51, 19, 61}},
      {"pointer right", goVertical, gosBottomRight, gspsPointer, false, 50, {7, 5, 22, 195}, {3, 95, 26, 105}},
      {"bar left", goVertical, gosTopLeft, gspsBar, false, 100, {48, 5, 63, 195}, {44, 5, 67, 15}},
      {"led below", goHorizontal, gosBottomRight, gspsLed, false, 50, {5, 2, 195, 21}, {95, 4, 105, 19}},
      {"led above", goHorizontal, gosTopLeft, gspsLed, false, 50, {5, 49, 195, 68}, {95, 51, 105, 66}},
      {"light bar above", goHorizontal, gosTopLeft, gspsLightBar, true, 0, {5, 48, 195, 63}, {185, 44, 195, 67}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    slider_->SetOrientation(c.orientation);
    slider_->SetOrientationTickMarks(c.side);
    slider_->SetPointerStyle(c.style);
    slider_->SetReverseScale(c.reverse);
    slider_->SetPosition(c.position);
    Layout();
    EXPECT_EQ(slider_->TrackRect(), c.track);
    EXPECT_EQ(slider_->PointerRect(), c.pointer);
    // Exchanges the size back, so each case starts from the 70 x 200 vertical control.
    slider_->SetOrientation(goVertical);
  }
}

TEST_F(SliderTest, OffsetsAndAutoCentreShiftAcrossTheTravel) {
  // The offset counts inward from the edge the track stands at: 2 + 3 = 5 on the left here, and 68
  // - 3 = 65 for the right edge once the ticks change sides.
  slider_->SetOffsetX(3);
  Layout();
  EXPECT_EQ(slider_->TrackRect(), (pf::TRect{5, 5, 24, 195}));
  slider_->SetOrientationTickMarks(gosTopLeft);
  Layout();
  EXPECT_EQ(slider_->TrackRect(), (pf::TRect{46, 5, 65, 195}));  // away from the ticks
  slider_->SetOffsetX(0);
  slider_->SetOrientationTickMarks(gosBottomRight);
  slider_->SetAutoCenter(true);
  // Without labels the scale's depth does not depend on a font, so the centring can be checked to
  // the pixel.
  slider_->Scale().SetShowTickLabels(false);
  Layout();
  // Scale depth 5 + 7: (70 + 2 - 12 - 21) div 2.
  EXPECT_EQ(slider_->AutoCenterOffset(), 19);
  // The centring offset adds to the ordinary place of the track: 2 + 19 = 21 and 21 + 19 = 40. The
  // coordinates along the travel stay at 5 and 195.
  EXPECT_EQ(slider_->TrackRect(), (pf::TRect{21, 5, 40, 195}));
  // With the major ticks gone too, the scale takes no room in the sum: (70 + 2 - 0 - 21) div 2 =
  // 25, with 51 halved and rounded down.
  slider_->Scale().SetShowTicksMajor(false);
  Layout();
  EXPECT_EQ(slider_->AutoCenterOffset(), 25);
  // A label makes the scale deeper, so the track moves less far.
  slider_->Scale().SetShowTickLabels(true);
  Layout();
  // Label width depends on the font, so only bounds are checked. Less than 19 means that the
  // labels alone take more depth than the 12 pixels of the ticks did.
  EXPECT_LT(slider_->AutoCenterOffset(), 19);
  EXPECT_GT(slider_->AutoCenterOffset(), 0);
}

// Vertical and not reversed, the minimum is at the bottom, at 200 - 12 = 188, so pixel 100 gives
// (188 - 100) / 176 = half the range. Reversed, it counts from the top: (56 - 12) / 176 is a
// quarter. Pixels beyond either end, such as 0, 199 and 500, are clamped.
TEST_F(SliderTest, PixelToPositionFromEitherEnd) {
  struct Case {
    TgOrientation orientation;
    bool reverse;
    int pixel;
    double position;
  };
  // The zero pixel is 5 + 2 + 10 / 2 = 12 from the minimum end; the travel is 176.
  const Case kCases[] = {
      {goVertical, false, 188, 0},  {goVertical, false, 100, 50}, {goVertical, false, 0, 100},
      {goVertical, false, 199, 0},  {goVertical, true, 12, 0},    {goVertical, true, 56, 25},
      {goHorizontal, false, 12, 0}, {goHorizontal, false, 100, 50}, {goHorizontal, false, 500, 100},
      {goHorizontal, true, 188, 0}, {goHorizontal, true, 144, 25},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.orientation << " " << c.reverse << " " << c.pixel);
    slider_->SetOrientation(c.orientation);
    slider_->SetReverseScale(c.reverse);
    EXPECT_DOUBLE_EQ(slider_->PixelToPosition(c.pixel), c.position);
    slider_->SetOrientation(goVertical);
  }
  // Too small to travel: the minimum, not a division by zero.
  slider_->SetBounds(10, 10, 70, 20);
  // The travel is 20 - 2 * 5 - 2 * 2 - 10 = -4 here, so a test for zero alone would not be enough.
  EXPECT_LE(slider_->TravelLength(), 0);
  EXPECT_EQ(slider_->PixelToPosition(5), 0);
}

TEST_F(SliderTest, SlideOnlyDragsRelativelyAndFinishesOnce) {
  Down(3, 150);  // anywhere
  EXPECT_TRUE(slider_->Dragging());
  EXPECT_TRUE(slider_->Focused());
  // 44 of the 176 pixels are a quarter of the range, added to the 50 held at the press: 75. Where
  // on the control the press fell plays no part.
  slider_->gMouseMove({}, 3, 150 - 44);
  EXPECT_DOUBLE_EQ(slider_->GetPosition(), 75);
  EXPECT_EQ(user_, 1);
  slider_->gMouseMove({}, 3, -400);  // beyond the end: clamped
  EXPECT_EQ(slider_->GetPosition(), 100);
  // The user-changing mark is down again after each move, although the drag is still on;
  // Dragging() is what spans press to release.
  EXPECT_FALSE(slider_->UserChanging());
  Up(3, -400);
  EXPECT_FALSE(slider_->Dragging());
  // Two moves changed the position, but only the release finishes the change, so the count is 1.
  EXPECT_EQ(finished_, 1);
  slider_->gMouseMove({}, 3, 150);  // not dragging: nothing
  EXPECT_EQ(slider_->GetPosition(), 100);

  // Reversed and horizontal drags.
  slider_->SetReverseScale(true);
  slider_->SetPosition(50);
  Down(3, 100);
  slider_->gMouseMove({}, 3, 100 - 44);
  EXPECT_DOUBLE_EQ(slider_->GetPosition(), 25);
  Up(3, 56);
  // The scale is still reversed, so the minimum is at the right and a drag of 44 pixels to the
  // right lowers the position to 25.
  Horizontal();
  slider_->SetPosition(50);
  Down(100, 3);
  slider_->gMouseMove({}, 144, 3);
  EXPECT_DOUBLE_EQ(slider_->GetPosition(), 25);
  slider_->SetReverseScale(false);
  // The same pixel now gives 75, because a move is worked out afresh from the press point and the
  // position held then, using the current direction. Were it added to the last position, 25, the
  // result would differ.
  slider_->gMouseMove({}, 144, 3);
  EXPECT_DOUBLE_EQ(slider_->GetPosition(), 75);
  Up(144, 3);

  // Other buttons start nothing.
  slider_->gMouseDown(pf::mbRight, {}, 100, 3);
  EXPECT_FALSE(slider_->Dragging());
}

// A press on the pointer starts a drag. A press on the track beside it moves one page step, 10 by
// default, towards the click and starts none. Below the pointer that means 50 to 40, or 50 to 60
// when the scale is reversed.
TEST_F(SliderTest, SlidePageStepsBesideThePointerOnly) {
  slider_->SetMouseControlStyle(gsmcsSlidePage);
  // The pointer is (4, 95, 19, 105) either way.
  struct Case {
    bool reverse;
    int x, y;
    double position;
    bool dragging;
  };
  const Case kCases[] = {
      {false, 10, 150, 40, false}, {false, 10, 50, 60, false}, {false, 10, 100, 50, true},
      {false, 30, 150, 50, false},  // beside the track: nothing
      {true, 10, 150, 60, false},   {true, 10, 50, 40, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.reverse << " " << c.x << "," << c.y);
    slider_->SetReverseScale(c.reverse);
    slider_->SetPosition(50);  // the pointer is where it was: 176 - 88 = 88
    Down(c.x, c.y);
    EXPECT_DOUBLE_EQ(slider_->GetPosition(), c.position);
    EXPECT_EQ(slider_->Dragging(), c.dragging);
    Up(c.x, c.y);
  }
}

// The press at x = 60 is well beside the track, yet it jumps: only the travel axis counts, and
// (188 - 144) / 176 is a quarter. The press and the move each raise one user event, while the
// finish waits for the release.
TEST_F(SliderTest, GotoJumpsAndFollowsTheMouse) {
  slider_->SetMouseControlStyle(gsmcsGoto);
  Down(60, 144);
  EXPECT_DOUBLE_EQ(slider_->GetPosition(), 25);
  EXPECT_TRUE(slider_->Dragging());
  slider_->gMouseMove({}, 60, -20);
  EXPECT_EQ(slider_->GetPosition(), 100);
  EXPECT_EQ(user_, 2);
  EXPECT_EQ(finished_, 0);
  Up(60, -20);
  EXPECT_EQ(finished_, 1);
}

// Right, Up and Page Up raise the position and Left, Down and Page Down lower it; Home goes to the
// minimum and End to the maximum. ReverseScale turns the mouse's direction round but not the
// keys'.
TEST_F(SliderTest, KeysStepTheSameWayWhateverTheScaleDirection) {
  struct Case {
    uint16_t key;
    double position;
  };
  const Case kCases[] = {{37, 49}, {40, 49}, {39, 51}, {38, 51}, {33, 60},
                         {34, 40}, {36, 0},  {35, 100}};
  for (bool reverse : {false, true}) {
    slider_->SetReverseScale(reverse);
    for (const Case& c : kCases) {
      SCOPED_TRACE(::testing::Message() << reverse << " " << c.key);
      slider_->SetPosition(50);
      finished_ = 0;
      // A copy, because gKeyDown takes the code by reference and sets it to 0 when it uses the
      // key.
      uint16_t key = c.key;
      slider_->gKeyDown(key, {});
      EXPECT_EQ(key, 0);  // consumed
      EXPECT_TRUE(slider_->KeyHeld());
      EXPECT_EQ(slider_->GetPosition(), c.position);
      // The code passed here is already 0, so the release must end the hold and finish the change
      // without relying on which key it was.
      slider_->gKeyUp(key, {});
      EXPECT_FALSE(slider_->KeyHeld());
      EXPECT_EQ(finished_, 1);
    }
  }
  // Other keys are held but not consumed; a key-up without a change finishes nothing.
  finished_ = 0;
  uint16_t key = 'A';
  slider_->gKeyDown(key, {});
  EXPECT_EQ(key, 'A');
  EXPECT_TRUE(slider_->KeyHeld());
  slider_->gKeyUp(key, {});
  EXPECT_EQ(finished_, 0);
  // The arrows are claimed before the dialog manager takes them; page keys are not.
  for (uint16_t code : {37, 38, 39, 40, 33, 9}) {
    int64_t result = 0;
    slider_->gWantSpecialKey(code, result);
    EXPECT_EQ(result, code >= 37 && code <= 40 ? 1 : 0) << code;
  }
}

// Both a drag and a key hold are open when the focus goes, and neither the button nor the key
// release follows. Without this clearing, a later mouse move would still drag.
TEST_F(SliderTest, FocusLossEndsDragAndKeyHold) {
  Down(3, 150);
  uint16_t key = 38;
  slider_->gKeyDown(key, {});
  slider_->FocusLost();
  EXPECT_FALSE(slider_->Dragging());
  EXPECT_FALSE(slider_->KeyHeld());
}

TEST_F(SliderTest, WheelStepsAtMostOnceIn30Ms) {
  slider_->SetMouseWheelStepSize(2.5);
  const auto wheel = [&](int delta) {
    // The message carries the delta in the high word of wparam. Narrowing to 16 bits first keeps a
    // negative delta from filling the bits above: -360 becomes 65176 before the shift.
    const uint64_t wparam = static_cast<uint64_t>(static_cast<uint16_t>(delta)) << 16;
    slider_->Perform(pf::WM_MOUSEWHEEL, wparam, 0);
  };
  struct Step {
    uint32_t advance_ms;
    int delta;
    double position;
  };
  // The wait runs from the last wheel turn taken, not the last received. Turns come at 0, 10, 29
  // and 30 ms, and the one at 30 counts although another was dropped 1 ms before.
  const Step kSteps[] = {
      {0, 120, 52.5},   // the first is taken
      {10, 120, 52.5},  // 10 ms later: dropped
      {19, 120, 52.5},  // 29 ms after the taken one: dropped
      {1, -360, 50},    // 30 ms: taken, one step whatever the delta
      {30, 40, 52.5},   {100, 0, 52.5},  // no direction: taken, no move
  };
  int taken = 0;
  for (const Step& s : kSteps) {
    clock_.Advance(s.advance_ms);
    const double before = slider_->GetPosition();
    wheel(s.delta);
    EXPECT_DOUBLE_EQ(slider_->GetPosition(), s.position) << s.advance_ms << " " << s.delta;
    if (slider_->GetPosition() != before) ++taken;
  }
  // Each wheel step is a whole user change, with one user event and one finish event. Dropped
  // turns and the one with delta 0 raise neither.
  EXPECT_EQ(finished_, taken);
  EXPECT_EQ(user_, taken);
}

TEST_F(SliderTest, OrientationSwapsTheSizeUnlessLoading) {
  slider_->SetOrientation(goHorizontal);
  EXPECT_EQ(slider_->Width(), 200);
  EXPECT_EQ(slider_->Height(), 70);
  // Setting the orientation it already has must not exchange the size a second time.
  slider_->SetOrientation(goHorizontal);
  EXPECT_EQ(slider_->Width(), 200);
  pf::RegisterClass(TgSlider::StaticClass());
  TgSlider read(nullptr);
  pf::TextToComponent(
      "object TgSlider1: TgSlider\n"
      "  Width = 70\n"
      "  Height = 200\n"
      "  Orientation = goHorizontal\n"
      "end\n",
      &read);
  EXPECT_EQ(read.Orientation(), goHorizontal);
  // The stored Width and Height already belong to the stored orientation; exchanging them on
  // loading would turn 70 x 200 into 200 x 70.
  EXPECT_EQ(read.Width(), 70);
  EXPECT_EQ(read.Height(), 200);
}

TEST_F(SliderTest, ZeroStepSizesSurviveTheStoredForm) {
  pf::RegisterClass(TgSlider::StaticClass());
  slider_->SetName("Slider1");
  slider_->SetKeyArrowStepSize(0);
  slider_->SetKeyPageStepSize(0);
  const std::string text = pf::ComponentToText(slider_);
  // A zero has to be written out, since a slider read without it would keep the defaults of 1 and
  // 10. It goes under the name with _2, and the plain name must be absent.
  EXPECT_NE(text.find("KeyArrowStepSize_2 = 0"), std::string::npos) << text;
  EXPECT_EQ(text.find("KeyArrowStepSize = "), std::string::npos) << text;
  TgSlider read(nullptr);
  pf::TextToComponent(text, &read);
  EXPECT_EQ(read.KeyArrowStepSize(), 0);
  EXPECT_EQ(read.KeyPageStepSize(), 0);
}

// Records what the slider sends out to OPC instead of sending it.
class OpcSlider : public TgSlider {
 public:
  using TgSlider::TgSlider;
  bool OPCOutputData(const std::string& name, const pf::Variant& value) override {
    // The cast drops any fraction, so the expected strings suit whole positions.
    sent.push_back(name + "=" + std::to_string(static_cast<int>(value.AsDouble())));
    return true;
  }
  std::vector<std::string> sent;
};

TEST(SliderOpcTest, ProgramChangesGoOutAtOnceUserChangesWhenFinished) {
  ManualClock clock(0);
  OpcSlider s(nullptr);
  s.SetPosition(30);
  EXPECT_EQ(s.sent, std::vector<std::string>{"Position=30"});
  s.sent.clear();
  s.gMouseDown(pf::mbLeft, {}, 3, 150);
  s.gMouseMove({}, 3, 150 - 44);
  // 88 pixels up from the press add half the range to 30, which gives the 80 sent at the release.
  // The 55 passed on the way is never sent.
  s.gMouseMove({}, 3, 150 - 88);
  EXPECT_TRUE(s.sent.empty());
  s.gMouseUp(pf::mbLeft, {}, 3, 62);
  EXPECT_EQ(s.sent, std::vector<std::string>{"Position=80"});
  s.sent.clear();
  uint16_t key = 40;
  s.gKeyDown(key, {});
  // The first gKeyDown set the code to 0, so it is put back to stand for the key repeating while
  // held. Two steps down from 80 go out as a single 78.
  key = 40;
  s.gKeyDown(key, {});
  EXPECT_TRUE(s.sent.empty());
  s.gKeyUp(key, {});
  EXPECT_EQ(s.sent, std::vector<std::string>{"Position=78"});
  s.sent.clear();
  // A wheel turn has no release to wait for, so its step goes out within the call.
  s.gMouseWheel(120, {}, {});
  EXPECT_EQ(s.sent, std::vector<std::string>{"Position=79"});
}

std::string ReadFile(const std::string& path) {
  // Binary mode keeps the \r\n line ends that the tests look for. A file that cannot be opened
  // gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SliderFileTest, NewSliderFileAndRoundTrip) {
  // A copy of the process-wide settings, put back at the end. The point is set as decimal
  // separator so the file's text does not depend on the machine's locale.
  const pf::TFormatSettings saved_settings = pf::DefaultFormatSettings();
  pf::DefaultFormatSettings().decimal_separator = ".";
  const std::string path = platform::base::CreateTempFile("slider");
  TgSlider fresh(nullptr);
  fresh.SavePropertiesToFile(path);
  const std::string text = ReadFile(path);
  // Searching backwards from position 0 can match only at the very start, so this checks the first
  // line. The leading \r\n in the next two searches ties each name to the start of a line.
  EXPECT_EQ(text.rfind("File Type = TgSlider\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("\r\nTickLabelFont.Color = -16777208\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nPosition = 0\r\n"), std::string::npos);

  TgSlider changed(nullptr);
  changed.SetOrientation(goHorizontal);
  changed.SetPointerStyle(gspsBarColor);
  changed.SetTrackStyle(gstsBevelRasied);
  // The maximum is raised first, so that 2500 lies within the range when the position is set.
  changed.SetPositionMax(5000);
  changed.SetPosition(2500);
  changed.SetKeyPageStepSize(250);
  changed.Scale().SetTickMajorCount(6);
  changed.Scale().TickLabelFont()->SetColor(pf::clNavy);
  changed.SetAutoCenter(true);
  changed.SavePropertiesToFile(path);
  const std::string first = ReadFile(path);
  TgSlider loaded(nullptr);
  loaded.LoadPropertiesFromFile(path);
  EXPECT_EQ(loaded.Orientation(), goHorizontal);
  EXPECT_EQ(loaded.PointerStyle(), gspsBarColor);
  // Position and CurrentMax come before PositionMax in the file: not clamped to 100.
  EXPECT_EQ(loaded.GetPosition(), 2500);
  EXPECT_EQ(loaded.CurrentMax(), 2500);
  EXPECT_EQ(loaded.Scale().TickMajorCount(), 6);
  EXPECT_EQ(loaded.Scale().TickLabelFont()->Color(), pf::clNavy);
  loaded.SavePropertiesToFile(path);
  // Saving the loaded slider must reproduce the file byte for byte, which also covers the
  // properties not compared one by one above.
  EXPECT_EQ(ReadFile(path), first);
  pf::DefaultFormatSettings() = saved_settings;
}

// A few lines of a property file asking for what cannot be shown: a tick search over two
// thousand million counts, a pointer and ticks that long. The slider loads and paints as
// if they were as large as can be shown.
TEST(SliderFileTest, HostileSizesLoadAndPaint) {
  const std::string path = platform::base::CreateTempFile("slider");
  for (const char* style : {"0", "1"}) {
    SCOPED_TRACE(style);
    // The unnamed stream closes at the end of this statement, so the whole file is written before
    // it is loaded.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << "File Type = TgSlider\r\nAutoScaleEnabled = 1\r\nAutoScaleStyle = " << style
        << "\r\nAutoScaleMaxTicks = 2000000000\r\nPointerWidth = 2000000000\r\n"
           "PointerHeight = 2000000000\r\nEndsMargin = -2000000000\r\n"
           "TickMajorLength = 2000000000\r\nTickMinorLength = -2000000000\r\n";
    TgSlider slider(nullptr);
    slider.SetBounds(0, 0, 70, 200);
    slider.LoadPropertiesFromFile(path);
    // Loading keeps the huge length as given; limits apply where values are used. The next check
    // shows one: at most 101 major ticks, although the file allows two thousand million.
    EXPECT_EQ(slider.Scale().TickMajorLength(), 2000000000);
    EXPECT_LE(slider.Scale().TickMajorCount(), 101);
    pf::TBitmap bitmap;
    bitmap.SetSize(70, 200);
    // Nothing is compared after this: the test passes when painting returns in reasonable time
    // without failing.
    slider.PaintToCanvas(*bitmap.Canvas());
  }
}

}  // namespace
}  // namespace brindle
