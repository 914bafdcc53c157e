/*
 * Builds sample forms of sliders, tanks, pipes and displays in memory and returns each as text
 * paired with a file name. Each form function gets an empty form from NewForm, adds controls
 * through Place, changes their properties, and passes the form to ComponentToText before it is
 * destroyed, so only strings leave. The form functions share no state and can run in any order.
 * Positions come from fixed grid steps that the client sizes are worked out to fit, so a change to
 * a step or a control count needs a matching change to the form size.
 */
#include "tools/formdraw/instrument_gallery.h"

#include <memory>

#include "desktop/instruments/analog_display.h"
#include "desktop/instruments/pipe.h"
#include "desktop/instruments/slider.h"
#include "desktop/instruments/tank.h"
#include "platform/forms/filer.h"

namespace formdraw {
namespace {

namespace pf = platform::forms;
using brindle::TgAnalogDisplay;
using brindle::TgPipe;
using brindle::TgPipeJoint;
using brindle::TgSlider;
using brindle::TgTank;

// The form is created with a null constructor argument and belongs to the caller through the
// unique_ptr; the form functions keep it alive until its text has been produced.
std::unique_ptr<pf::TForm> NewForm(const std::string& name, int width, int height) {
  auto form = std::make_unique<pf::TForm>(nullptr);
  form->SetName(name);
  form->SetClientWidth(width);
  form->SetClientHeight(height);
  return form;
}

// The form is both the constructor argument and the parent. The returned pointer is for setting
// further properties while the form exists; callers here never delete it.
template <class T>
T* Place(pf::TForm* form, const std::string& name, int left, int top) {
  auto* c = new T(form);
  c->SetName(name);
  c->SetParent(form);
  // Keeps the size the constructor gave the control and moves only its corner; callers wanting
  // another size call SetBounds again.
  c->SetBounds(left, top, c->Width(), c->Height());
  return c;
}

// Each pointer style on each side; track styles and scale options vary along the row.
void Sliders(pf::TForm* form, brindle::TgOrientation orientation) {
  const brindle::TgSliderTrackStyle kTracks[] = {brindle::gstsBox, brindle::gstsLine,
                                                 brindle::gstsBevelLowered,
                                                 brindle::gstsBevelRasied};
  const bool vertical = orientation == brindle::goVertical;
  int n = 0;
  for (int side = 0; side < 2; ++side) {
    for (int style = 0; style < 5; ++style, ++n) {
      // n runs from 0 to 9 across both sides. Vertical sliders form one row: n = 9 gives left 670,
      // and one more step of 74 reaches the form width of 744. Horizontal ones form two columns of
      // five: n = 7 gives left 208, top 152.
      const int left = vertical ? 4 + n * 74 : 4 + (n / 5) * 204;
      const int top = vertical ? 4 : 4 + (n % 5) * 74;
      auto* s = Place<TgSlider>(form, "Slider" + std::to_string(n + 1), left, top);
      s->SetOrientation(orientation);
      // The casts rely on the side enumerators covering 0 and 1 and the pointer styles 0 to 4;
      // renumbering either enum changes what is drawn.
      s->SetOrientationTickMarks(static_cast<brindle::TgOrientationSide>(side));
      s->SetPointerStyle(static_cast<brindle::TgSliderPointerStyle>(style));
      // Four tracks against five pointer styles shift the pairing on the second side: style 0 gets
      // kTracks[0] at n = 0 and kTracks[1] at n = 5.
      s->SetTrackStyle(kTracks[n % 4]);
      s->SetPosition(n * 11);
      s->SetTabOrder(n);
      if (n == 2) s->SetReverseScale(true);
      if (n == 3) s->SetAutoCenter(true);
      if (n == 5) s->Scale().SetShowTickLabels(false);
      if (n == 6) {
        // Raise the maximum first, so that 2500 lies within the range when the position is set.
        s->SetPositionMax(5000);
        s->SetPosition(2500);
        s->Scale().SetTickMinorAlignment(brindle::gtmnaCenter);
      }
      if (n == 7) s->SetTrackColor(pf::clYellow);
      if (n == 8) s->SetBackGroundColor(pf::clWhite);
      if (n == 9) s->SetBorderStyle(brindle::gbsLowered);
    }
  }
}

std::string VerticalSliders() {
  auto form = NewForm("VerticalSlidersForm", 744, 208);
  Sliders(form.get(), brindle::goVertical);
  return pf::ComponentToText(form.get());
}

std::string HorizontalSliders() {
  auto form = NewForm("HorizontalSlidersForm", 412, 374);
  Sliders(form.get(), brindle::goHorizontal);
  return pf::ComponentToText(form.get());
}

// Both indicator styles empty, half and full; a coloured tank and a narrow one.
std::string Tanks() {
  auto form = NewForm("TanksForm", 756, 208);
  int n = 0;
  for (auto style : {brindle::gtpsCutOut1, brindle::gtpsBar}) {
    for (double position : {0.0, 50.0, 100.0}) {
      auto* t = Place<TgTank>(form.get(), "Tank" + std::to_string(n + 1), 4 + n * 94, 4);
      t->SetPointerStyle(style);
      t->SetPosition(position);
      if (n == 0) t->SetPointerColor(pf::clRed);
      ++n;
    }
  }
  // n is 6 after the loops and is not advanced again, so this tank sits at left 568 and the next
  // uses n + 1 for 662. A further step of 94 gives the form width, 756.
  auto* coloured = Place<TgTank>(form.get(), "Tank7", 4 + n * 94, 4);
  coloured->SetTankColor(0x00E0C080);
  coloured->SetTankShadowColor(0x00403010);
  coloured->SetPosition(70);
  auto* narrow = Place<TgTank>(form.get(), "Tank8", 4 + (n + 1) * 94, 4);
  // Replaces the default size while keeping the left edge Place computed.
  narrow->SetBounds(narrow->Left(), 4, 40, 120);
  narrow->SetPosition(30);
  narrow->SetBackGroundColor(pf::clWhite);
  return pf::ComponentToText(form.get());
}

// Each indicator style on horizontal and vertical pipes, forward and reversed, shown at
// rest; joints between them.
std::string Pipes() {
  auto form = NewForm("PipesForm", 500, 240);
  const brindle::TgPipeFlowIndicatorStyle kStyles[] = {brindle::gpfisCircle, brindle::gpfisBox,
                                                       brindle::gpfisTriangle};
  int n = 0;
  for (bool reverse : {false, true}) {
    for (auto style : kStyles) {
      auto* p = Place<TgPipe>(form.get(), "Pipe" + std::to_string(n + 1), 4, 4 + n * 21);
      p->SetFlowIndicatorStyle(style);
      p->SetFlowReverse(reverse);
      p->SetFlowIndicatorHideWhenOff(false);
      if (n == 1) p->SetFlowIndicatorUseTubeColor(false);
      if (n == 4) p->SetFlowIndicatorSize(7);
      ++n;
    }
  }
  // n carries on from 6, so these become Pipe7 to Pipe12, while k restarts at 0 to set the column,
  // the style (k % 3) and the direction, reversed from k = 3.
  for (int k = 0; k < 6; ++k, ++n) {
    auto* p = Place<TgPipe>(form.get(), "Pipe" + std::to_string(n + 1), 330 + k * 21, 4);
    p->SetBounds(p->Left(), 4, 17, 150);
    p->SetFlowIndicatorStyle(kStyles[k % 3]);
    p->SetFlowReverse(k >= 3);
    p->SetFlowIndicatorHideWhenOff(false);
    if (k == 2) p->SetTubeColor(0x000080FF);
  }
  // The names from here on are written out, so adding a pipe to either loop would make its number
  // collide with Pipe13. Top 130 is the next row of the 21-step grid, 4 + 6 * 21.
  auto* hidden = Place<TgPipe>(form.get(), "Pipe13", 4, 130);
  hidden->SetBounds(4, 130, 200, 17);
  hidden->SetFlowIndicatorHideWhenOff(true);
  // An elbow: a horizontal pipe into a joint, a vertical pipe out of it.
  auto* in = Place<TgPipe>(form.get(), "Pipe14", 4, 180);
  // Ends at x = 204, exactly where the joint begins, and lies 4 below the joint's top edge.
  in->SetBounds(4, 184, 200, 17);
  Place<TgPipeJoint>(form.get(), "PipeJoint1", 204, 180);
  auto* out = Place<TgPipe>(form.get(), "Pipe15", 208, 205);
  // Starts 4 in from the joint's left edge, mirroring the inset of the incoming pipe, and ends at
  // y = 236, leaving 4 to the bottom of the form.
  out->SetBounds(208, 205, 17, 31);
  Place<TgPipeJoint>(form.get(), "PipeJoint2", 460, 180)->SetBackGroundColor(pf::clTeal);
  return pf::ComponentToText(form.get());
}

// Each alignment and border, units, decimals and the error state.
std::string Displays() {
  auto form = NewForm("DisplaysForm", 256, 104);
  struct Entry {
    brindle::TgAlignmentHorizontal alignment;
    brindle::TgBevelStyle border;
    double value;
    int precision;
    const char* units;
    bool error;
  };
  // The position in this table matters: it fixes the grid cell and the display's number, and the n
  // == 6 and n == 3 cases below pick entries by index.
  const Entry kEntries[] = {
      {brindle::gahCenter, brindle::gbsLowered, 2500, 1, "", false},
      {brindle::gahLeft, brindle::gbsLowered, 42.125, 2, " %", false},
      {brindle::gahRight, brindle::gbsLowered, -3.5, 0, " t", false},
      {brindle::gahCenter, brindle::gbsRaised, 0.75, 3, "", false},
      {brindle::gahLeft, brindle::gbsNone, 100, 1, "m3/h", false},
      {brindle::gahRight, brindle::gbsLowered, 1, 1, "", true},
      {brindle::gahCenter, brindle::gbsLowered, 1, 1, "", true},
      {brindle::gahLeft, brindle::gbsLowered, 12.5, 1, "   ", false},
  };
  int n = 0;
  for (const Entry& e : kEntries) {
    // Three columns, filled row by row: n = 7 lands at left 88, top 54.
    auto* d = Place<TgAnalogDisplay>(form.get(), "Display" + std::to_string(n + 1),
                                     4 + (n % 3) * 84, 4 + (n / 3) * 25);
    d->SetAlignment(e.alignment);
    d->SetBorderStyle(e.border);
    d->SetValue(e.value);
    d->SetPrecision(e.precision);
    d->SetUnitsText(e.units);
    d->SetErrorActive(e.error);
    // Only Display7 gets its own error text; Display6 is also in the error state but keeps the
    // control's default text.
    if (n == 6) d->SetErrorText("Bad quality");
    if (n == 3) {
      d->DisplayFont()->SetColor(pf::clLime);
      d->SetBackGroundColor(pf::clNavy);
    }
    ++n;
  }
  auto* wide = Place<TgAnalogDisplay>(form.get(), "Display9", 4, 79);
  // Takes the fourth row, 4 + 3 * 25 = 79, and spans the 256-wide form with a margin of 4 on both
  // sides.
  wide->SetBounds(4, 79, 248, 21);
  wide->SetAlignmentMargin(20);
  wide->SetAlignment(brindle::gahRight);
  wide->SetValue(1234.5678);
  wide->SetPrecision(4);
  return pf::ComponentToText(form.get());
}

}  // namespace

// Every call builds all the forms afresh and returns (file name, form text) pairs in this fixed
// order.
std::vector<std::pair<std::string, std::string>> InstrumentGalleryForms() {
  return {{"sliders_vertical.txt", VerticalSliders()},
          {"sliders_horizontal.txt", HorizontalSliders()},
          {"tanks.txt", Tanks()},
          {"pipes.txt", Pipes()},
          {"displays.txt", Displays()}};
}

}  // namespace formdraw
