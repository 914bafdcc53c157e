// Drawing, text, geometry and time helpers that the instruments, the editor controls and
// the plot share. Text goes through the library's own 16 text-flag bits, mapped onto the
// window system's DrawText flags.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/instruments/instrument_types.h"
#include "platform/forms/controls.h"
#include "platform/forms/date_time.h"
#include "platform/forms/filer.h"
#include "platform/forms/graphics.h"
#include "platform/forms/page_control.h"

namespace brindle {

namespace pf = platform::forms;

// Text-flag bits.
inline constexpr uint16_t kTextLeft = 1 << 0;
inline constexpr uint16_t kTextCenter = 1 << 1;
inline constexpr uint16_t kTextRight = 1 << 2;
inline constexpr uint16_t kTextTop = 1 << 3;
inline constexpr uint16_t kTextVCenter = 1 << 4;
inline constexpr uint16_t kTextBottom = 1 << 5;
inline constexpr uint16_t kTextWordBreak = 1 << 6;
inline constexpr uint16_t kTextSingleLine = 1 << 7;
inline constexpr uint16_t kTextExpandTabs = 1 << 8;
inline constexpr uint16_t kTextNoClip = 1 << 9;
inline constexpr uint16_t kTextPrefix = 1 << 10;  // clear: "&" is drawn as it is
inline constexpr uint16_t kTextCalcRect = 1 << 11;
inline constexpr uint16_t kTextEndEllipsis = 1 << 12;
inline constexpr uint16_t kTextPathEllipsis = 1 << 13;
inline constexpr uint16_t kTextWordEllipsis = 1 << 14;
inline constexpr uint16_t kTextModifyString = 1 << 15;
// The combinations the libraries use.
inline constexpr uint16_t kTextLeftTopSingle = 649;
inline constexpr uint16_t kTextCentredSingle = 658;
inline constexpr uint16_t kTextMeasure = 2560;
inline constexpr uint16_t kTextLeftTopWrapped = 73;

// The system's DrawText flags for the text-flag bits.
uint32_t TextFlagsToDrawText(uint16_t flags);
// DrawText on the canvas's device with the mapped flags; returns the height DrawText
// reports (with kTextCalcRect the rectangle is updated).
int CanvasDrawText(pf::TCanvas& canvas, std::string_view text, pf::TRect& rect, uint16_t flags);

// Text turned by angle about the centre of rect; bounds receives the box it covers. 0°:
// centred with kTextCentredSingle. 90°, 180°, 270°: a font of the canvas's font turned by
// that escapement draws from the corner that puts the turned text's box on the centre.
void DrawRotatedText(pf::TCanvas& canvas, std::string_view text, const pf::TRect& rect,
                     pf::TRect& bounds, TgRotationAngle angle);
// Where DrawRotatedText starts a turned text of width w and height h on centre c, and the
// box it covers.
pf::TPoint RotatedTextStart(pf::TPoint c, int32_t w, int32_t h, TgRotationAngle angle);
pf::TRect RotatedTextBounds(pf::TPoint c, int32_t w, int32_t h, TgRotationAngle angle);

// The text from cursor up to the next CR, LF or the end; a CR LF pair, a single CR or a
// single LF ends the line and is skipped. False (and an empty line) at the end.
bool SplitNextLine(std::string_view text, size_t& cursor, std::string& line);
// The widest line's text width; 0 for an empty text.
int32_t MaxLineTextWidth(pf::TCanvas& canvas, std::string_view text);
// The height of text measured with kTextMeasure.
int32_t MultiLineTextHeight(pf::TCanvas& canvas, std::string_view text);
// The height of text wrapped at width (drawn outside the visible area).
int32_t WordWrapTextHeight(pf::TCanvas& canvas, std::string_view text, int32_t width);

// Style 0 a sunken edge, 1 a raised edge (the system's 3-D edge on all four sides); 2 the
// rectangle's outline in a solid clBtnShadow pen, filled with the canvas's brush, its
// right and bottom lines one pixel inside. Other styles draw nothing.
void DrawBevelFrame(pf::TCanvas& canvas, const pf::TRect& rect, int style);

// A colour gradient over rect from start to stop. The diagonal, rectangle and circle
// directions assume a rectangle at the origin. A single step draws the start colour.
void DrawGradient(pf::TCanvas& canvas, const pf::TRect& rect, TgFillDirection direction,
                  pf::TColor start, pf::TColor stop);
// A tick line between two points (put in increasing order first). Style 0: one line in the
// current pen. Style 1 (raised) and 2 (sunken): white and black lines beside each other.
// Other styles draw nothing.
void DrawTickLine(pf::TCanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int style);
// A two-point polyline: the end pixel is not drawn.
void DrawLine(pf::TCanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// A filled triangle in rect pointing up (0), down (1), right (2) or left (3).
void DrawArrowTriangle(pf::TCanvas& canvas, const pf::TRect& rect, int kind);
void DrawFocusRectangle(pf::TCanvas& canvas, const pf::TRect& rect);
void DrawColoredFocusRect(pf::TCanvas& canvas, const pf::TRect& rect, pf::TColor color);

// Geometry; reverse is the plot's exchanged-axes flag.
pf::TPoint OrientedPoint(bool reverse, int32_t a, int32_t b);
inline pf::TPoint OrientedPoint2(bool reverse, int32_t a, int32_t b) {
  return OrientedPoint(reverse, a, b);
}
pf::TRect OrderedRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
pf::TRect OrientedRect(bool reverse, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
inline std::pair<double, double> DoublePoint(double x, double y) { return {x, y}; }
inline void SwapIntegers(int32_t& a, int32_t& b) { std::swap(a, b); }

// Whole time units of a date-time, in 32-bit arithmetic; MaxInt when the result is
// negative (10000 for minutes).
int32_t DateTimeToMilliseconds(pf::TDateTime value);
int32_t DateTimeToSeconds(pf::TDateTime value);
int32_t DateTimeToMinutes(pf::TDateTime value);
int32_t DateTimeToHours(pf::TDateTime value);

// Label decimals for a range: fixed-point styles use precision as it is; significant
// digits take the range's digits before the point off precision (an empty range counts
// none), add one for a range below 1 and never go below 0. Other styles give 0.
int CalcDecimalPlaces(int precision, TgPrecisionStyle style, double min, double max);

// Whether Shift (Ctrl) is held now.
bool ShiftKeyDown();
bool CtrlKeyDown();

// Marks the control and each of its parents WS_EX_CONTROLPARENT.
void AddControlParentStyle(pf::TWinControl* control);
// Sets or clears WS_EX_CONTROLPARENT on one window.
void SetControlParentStyle(pf::HWND window, bool on);

// The stored published properties of instance in registration order, then its defined
// ones, with the form writer.
void WriteStoredProperties(pf::TWriter& writer, const pf::TPersistent& instance);

// The first owner up the chain that is a form; without one, the outermost windowed control
// met on the way; else null.
pf::TWinControl* FindOwnerForm(pf::TComponent* component);

// Activates page index when the control has that many pages (else nothing).
void SetPageControlPageIndex(pf::TPageControl* page_control, int32_t index);
// The active page's index; -1 when none.
int32_t GetPageControlPageIndex(const pf::TPageControl* page_control);

}  // namespace brindle
