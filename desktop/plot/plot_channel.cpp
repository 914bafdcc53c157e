/*
 * Holds one data series of a plot: its points, statistics, drawing attributes, axis bindings, live
 * data source and optional log file. Points added by a caller, by OPC or from a data file all pass
 * through AppendPoint, which stores the point, updates the statistics, lets the axes follow it,
 * writes the log when due and then signals the change. Painting and hit testing work on a shared
 * range of visible indexes and use the same test for which markers count. The log keeps no copy of
 * its rows, only a count of the newest points still to be written, so whatever drops points from
 * the list has to flush first. Number text is written and read by a matching pair of functions
 * that keep every digit a double needs.
 */
#include "desktop/plot/plot_channel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "desktop/instruments/opc_item.h"
#include "desktop/instruments/property_text.h"
#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_data_cursor.h"
#include "desktop/plot/plot_managers.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/controls.h"
#include "platform/forms/conversions.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/format_settings.h"
#include "platform/forms/graphics.h"
#include "platform/forms/menus.h"
#include "platform/forms/stream.h"
#include "platform/forms/string_list.h"
#include "platform/forms/text_utils.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

namespace {

// LoadPropertiesFromFile looks up "File Type" and compares the part after the equals sign,
// ignoring case, so this line and the text compared there must change together.
constexpr const char* kFileTypeLine = "File Type = Plot Channel Config";

// Strips spaces and control characters from both ends. The casts to unsigned char matter: where
// char is signed, bytes of 0x80 and above would be negative, compare below the space and be cut
// off too.
std::string Trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal takes only the start of b and would read past
  // its end if b were shorter. The casts keep negative char values away from std::tolower, for
  // which they are undefined.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Appends to out rather than returning a string, so a caller building a longer line can reuse one
// buffer. The decimal separator comes from the current format settings, and PlotChannelFloatValue
// reads it from the same place.
void AppendPlotChannelFloatText(std::string& out, double value) {
  // Zero has no leading significant digit and infinities and NaN have no digits at all, so the
  // digit work below cannot handle them. The sign is dealt with separately, which is why the rest
  // works on the magnitude.
  if (!std::isfinite(value) || value == 0) {
    out += pf::FloatToStrF(value, pf::ffGeneral, 15, 0);
    return;
  }
  // As the runtime's general format at 15 significant digits, or at 16 or 17 when fewer
  // do not read back: the value's 18 digits rounded half up to that many, laid out as the
  // runtime lays them out. The shortest text that reads back tells how many digits are
  // needed, so the search starts there, and a normal value that needs at most 15 needs no
  // reading back.
  const double magnitude = std::fabs(value);
  // The shortest text that reads back: its digits and the power of ten of the first.
  char text[40];
  const char* end =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific).ptr;
  // A double needs at most 17 significant digits to read back, so 18 places are enough here.
  char shortest[18];
  int needed = 0, shortest_power = 0;
  for (const char* c = text; c != end; ++c) {
    if (*c == 'e') {
      // std::from_chars accepts a minus sign but no plus sign, so a plus is stepped over: "1e+05"
      // is read from "05" and "1e-05" from "-05".
      std::from_chars(c + 1 + (c[1] == '+'), end, shortest_power);
      break;
    }
    if (*c != '.') shortest[needed++] = *c;
  }
  // "d.ddddddddddddddddde±XX": 18 digits and the power of ten of the first.
  end = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 17).ptr;
  // Takes the text apart by fixed positions: the first digit at 0, the point at 1, seventeen
  // digits at 2 to 18, the 'e' at 19 and the sign of the exponent at 20. Changing the precision of
  // 17 in the call above moves all of these.
  char digits18[18];
  digits18[0] = text[0];
  std::copy(text + 2, text + 19, digits18 + 1);
  int power18 = 0;
  std::from_chars(text + 20 + (text[20] == '+'), end, power18);

  char digits[18];
  // For 0.1 the shortest text has one digit, so the search starts at 15, trailing zeros are
  // dropped and the single digit 1 is left. For 0.30000000000000004 all 17 digits are needed, so
  // it starts at 17 and keeps them.
  int count = 0, power = 0, precision = std::max(15, needed);
  for (;; ++precision) {
    std::copy(digits18, digits18 + precision, digits);
    count = precision;
    power = power18;
    // The next digit decides the rounding. precision never exceeds 17, so this index stays inside
    // the 18 digits.
    if (digits18[precision] >= '5') {
      // Carries leftwards through nines. If every digit was a nine, as in 999 rounded up, the
      // digits become 1 followed by zeros and the power of ten goes up by one.
      int i = count - 1;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i < 0) {
        digits[0] = '1';
        ++power;
      } else {
        ++digits[i];
      }
    }
    while (count > 1 && digits[count - 1] == '0') --count;
    // Seventeen digits are enough to identify any double, so the search ends there without a
    // check.
    if (precision == 17 || (precision == 15 && needed <= 15 && std::isnormal(value))) break;
    // The shortest text's digits read back by their making.
    if (count == needed && power == shortest_power && std::equal(digits, digits + count, shortest))
      break;
    // Rebuilds the candidate as text with a plain point, whatever the locale's separator is,
    // because std::from_chars reads only that form.
    char back_text[40];
    char* b = back_text;
    *b++ = digits[0];
    *b++ = '.';
    // At least one digit is copied after the point. When only one digit is left, the copied
    // character is replaced by '0' on the next line, giving for example "1.0e-5".
    b = std::copy(digits + 1, digits + std::max(count, 2), b);
    if (count == 1) b[-1] = '0';
    *b++ = 'e';
    b = std::to_chars(b, back_text + sizeof back_text, power).ptr;
    double back = 0;
    std::from_chars(back_text, b, back);
    if (back == magnitude) break;
  }

  // For 123456 the power is 5 and the exponent 6; for 0.1 they are -1 and 0.
  const int exponent = power + 1;  // the place of the first digit left of the point
  const std::string& separator = pf::DefaultFormatSettings().decimal_separator;
  if (value < 0) out += '-';
  // Chooses the layout by size. With precision 15, 1e15 has exponent 16 and becomes 1E15, while
  // 1e14 is written out in full. On the small side 0.00012 has exponent -3 and stays as it is, but
  // 0.000012 has exponent -4 and becomes 1.2E-5.
  if (exponent > precision || exponent < -3) {
    out += digits[0];
    if (count > 1) out.append(separator).append(digits + 1, count - 1);
    out += 'E';
    if (power < 0) out += '-';
    out += std::to_string(std::abs(power));
  } else if (exponent <= 0) {
    // The zeros after the separator make up the distance to the first digit: 0.00012 has exponent
    // -3, so three zeros come before "12".
    out.append("0").append(separator).append(-exponent, '0').append(digits, count);
  } else if (count <= exponent) {
    // A whole number whose trailing zeros were trimmed gets them back: 1200 is held as "12" with
    // exponent 4, so two zeros are added.
    out.append(digits, count).append(exponent - count, '0');
  } else {
    out.append(digits, exponent).append(separator).append(digits + exponent, count - exponent);
  }
}

std::string PlotChannelFloatText(double value) {
  std::string text;
  AppendPlotChannelFloatText(text, value);
  return text;
}

// The number of a data line. The words the float writer uses for values beyond a double
// (a compact list turns 1e300 into infinity) read back, so a saved file always loads.
double PlotChannelFloatValue(std::string_view text) {
  if (text == "INF") return std::numeric_limits<double>::infinity();
  if (text == "-INF") return -std::numeric_limits<double>::infinity();
  if (text == "NAN") return std::numeric_limits<double>::quiet_NaN();
  // A plain number (digits, signs, exponent letters and the locale's separator) goes
  // straight to from_chars when that reads all of it; whatever else the runtime accepts or
  // refuses takes its full reading. Both read the same digits, so they agree.
  const std::string& separator = pf::DefaultFormatSettings().decimal_separator;
  char plain[64];
  // The quick path replaces the separator one character for one, so it needs a separator of a
  // single character and a text that fits the buffer.
  if (separator.size() == 1 && text.size() <= sizeof plain) {
    size_t n = 0;
    for (const char c : text) {
      if (c == separator[0]) {
        plain[n++] = '.';
      } else if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == 'e' || c == 'E') {
        plain[n++] = c;
      } else {
        // Leaving early makes n smaller than the text, which sends the whole text to StrToFloat
        // below.
        break;
      }
    }
    double value = 0;
    if (n == text.size()) {
      // Empty text, a leading plus sign, two separators or a number out of range either fail here
      // or stop before the end, and so also end up in StrToFloat.
      const auto [end, ec] = std::from_chars(plain, plain + n, value);
      if (ec == std::errc() && end == plain + n) return value;
    }
  }
  return pf::StrToFloat(text);
}

// Creates the single OPC item that all the OPC properties refer to, then sets the starting
// attributes. The callbacks capture this, so the item manager must not outlive the channel's other
// members.
TgPlotChannelCustom::TgPlotChannelCustom(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
    : TgPlotManagerObject(owner, hooks),
      list_(CreatePlotDataList(gpdsStandard)),
      markers_font_(new pf::TFont()),
      opc_(std::make_unique<TgOPCItemManager>()) {
  TgOPCItem* item = opc_->Add();
  item->SetPropertyName("Data");
  item->SetComputerName("");
  opc_->IsDesigning = [this] {
    TgPlotComponent* plot = Plot();
    return plot != nullptr && plot->IsDesigning();
  };
  opc_->OnNewData = [this](TgOPCItem* changed) { OPCNewData(changed); };
  // Colour and style are set before OnChange is attached, so building the font does not call
  // DoChange on a channel that is still being constructed.
  markers_font_->SetColor(pf::clWhite);
  markers_font_->SetStyle(pf::TFontStyles{pf::fsBold});
  markers_font_->OnChange = pf::TNotifyEvent([this](pf::TObject*) { DoChange(); });
  // These starting values repeat the defaults registered in StaticClass for the same properties,
  // for example a marker size of 3 and a trace width of 1. A change to one needs the same change
  // in the other.
  TgPlotDataAttributes& d = list_->Defaults();
  d.Color = 255;
  d.TraceLineStyle = gplsSolid;
  d.TraceLineWidth = 1;
  d.MarkersVisible = false;
  d.MarkersSize = 3;
  d.MarkersStyle = gpmsCircle;
  d.MarkersPenColor = 255;
  d.MarkersPenStyle = pf::psSolid;
  d.MarkersPenWidth = 0;
  d.MarkersBrushColor = 255;
  d.MarkersBrushStyle = pf::bsSolid;
}

// The OPC manager goes first because its callback leads into AppendPoint, which uses the point
// list and the other members. The font is a raw pointer owned by the channel, so it is deleted by
// hand.
TgPlotChannelCustom::~TgPlotChannelCustom() {
  opc_.reset();
  delete markers_font_;
}

const ClassInfo& TgPlotChannelCustom::StaticClass() {
  using B = TgPlotChannelCustom;
  // Built once, on the first call, and shared by all channels afterwards. Each Default, NoDefault
  // or As applies to the Property just before it, so the order of the chain matters.
  static const ClassInfo& info =
      ClassBuilder<B>("TgPlotChannelCustom")
          .Property("TitleText", &B::TitleText, &B::SetTitleText)
          .NoDefault()
          .Property("VisibleInLegend", &B::VisibleInLegend, &B::SetVisibleInLegend)
          .Default(true)
          .Property("RingBufferSize", &B::RingBufferSize, &B::SetRingBufferSize)
          .Default(0)
          .Property("TraceVisible", &B::TraceVisible, &B::SetTraceVisible)
          .Default(true)
          .Property("Color", &B::Color, &B::SetColor)
          .As(pf::ColorTypeInfo())
          .NoDefault()
          .Property("TraceLineStyle", &B::TraceLineStyle, &B::SetTraceLineStyle)
          .Default(gplsSolid)
          .Property("TraceLineWidth", &B::TraceLineWidth, &B::SetTraceLineWidth)
          .Default(1)
          .Property("MarkersAllowIndividual", &B::MarkersAllowIndividual,
                    &B::SetMarkersAllowIndividual)
          .Default(false)
          .Property("MarkersPenUseChannelColor", &B::MarkersPenUseChannelColor,
                    &B::SetMarkersPenUseChannelColor)
          .Default(true)
          .Property("MarkersBrushUseChannelColor", &B::MarkersBrushUseChannelColor,
                    &B::SetMarkersBrushUseChannelColor)
          .Default(true)
          .Property("MarkersTurnOffLimit", &B::MarkersTurnOffLimit, &B::SetMarkersTurnOffLimit)
          .Default(0)
          .Property("MarkersVisible", &B::MarkersVisible, &B::SetMarkersVisible)
          .Default(false)
          .Property("MarkersSize", &B::MarkersSize, &B::SetMarkersSize)
          .Default(3)
          .Property("MarkersStyle", &B::MarkersStyle, &B::SetMarkersStyle)
          .Default(gpmsCircle)
          .Property("MarkersPenColor", &B::MarkersPenColor, &B::SetMarkersPenColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::TColor{255})
          .Property("MarkersPenStyle", &B::MarkersPenStyle, &B::SetMarkersPenStyle)
          .Default(pf::psSolid)
          .Property("MarkersPenWidth", &B::MarkersPenWidth, &B::SetMarkersPenWidth)
          .Default(0)
          .Property("MarkersBrushColor", &B::MarkersBrushColor, &B::SetMarkersBrushColor)
          .As(pf::ColorTypeInfo())
          .Default(pf::TColor{255})
          .Property("MarkersBrushStyle", &B::MarkersBrushStyle, &B::SetMarkersBrushStyle)
          .Default(pf::bsSolid)
          .Property("MarkersFont", &B::MarkersFont, &B::SetMarkersFont)
          .Property("XAxisName", &B::XAxisName, &B::SetXAxisName)
          .NoDefault()
          .Property("YAxisName", &B::YAxisName, &B::SetYAxisName)
          .NoDefault()
          .Property("XAxisTrackingEnabled", &B::XAxisTrackingEnabled, &B::SetXAxisTrackingEnabled)
          .Default(true)
          .Property("YAxisTrackingEnabled", &B::YAxisTrackingEnabled, &B::SetYAxisTrackingEnabled)
          .Default(true)
          .Property("OPCComputerName", &B::OPCComputerName, &B::SetOPCComputerName)
          .Default(std::string())
          .Property("OPCServerName", &B::OPCServerName, &B::SetOPCServerName)
          .Default(std::string())
          .Property("OPCItemName", &B::OPCItemName, &B::SetOPCItemName)
          .Default(std::string())
          .Property("OPCUpdateRate", &B::OPCUpdateRate, &B::SetOPCUpdateRate)
          .Default(500)
          .Property("OPCAutoConnect", &B::OPCAutoConnect, &B::SetOPCAutoConnect)
          .Default(true)
          .Property("LogFileName", &B::LogFileName, &B::SetLogFileName)
          .Default(std::string())
          .Property("LogBufferSize", &B::LogBufferSize, &B::SetLogBufferSize)
          .Default(0)
          .ReadOnly("LoggingActive", &B::LoggingActive)
          .Property("DataStyle", &B::DataStyle, &B::SetDataStyle)
          .Default(gpdsStandard)
          .Build();
  return info;
}

// ---- axes ----

TgPlotComponent* TgPlotChannelCustom::Plot() const {
  // Gives null when there is no owner or the owner is some other kind of object, so callers have
  // to check the result.
  return dynamic_cast<TgPlotComponent*>(Owner());
}

void TgPlotChannelCustom::SetXAxisName(const std::string& v) {
  if (axes_.SetName(true, v)) DoChange();
}

void TgPlotChannelCustom::SetYAxisName(const std::string& v) {
  if (axes_.SetName(false, v)) DoChange();
}

// The axis is looked up through the plot at each call instead of being held here, and it can be
// null, as the checks in the callers show.
TgPlotAxis* TgPlotChannelCustom::XAxis() { return axes_.Axis(Plot(), true); }
TgPlotAxis* TgPlotChannelCustom::YAxis() { return axes_.Axis(Plot(), false); }

void TgPlotChannelCustom::ObjectRemoved(TgPlotObject* object) { axes_.ObjectRemoved(object); }
void TgPlotChannelCustom::ObjectRenamed(TgPlotObject* object) { axes_.ObjectRenamed(object); }

std::string TgPlotChannelCustom::FormatXValue(double x) {
  if (TgPlotAxis* axis = XAxis()) return axis->CursorText(x);
  return Translate("No X-Axis");
}

std::string TgPlotChannelCustom::FormatYValue(double y) {
  if (TgPlotAxis* axis = YAxis()) return axis->CursorText(y);
  return Translate("No Y-Axis");
}

// Returns the point's coordinate moved by half the marker's width, up for a sign of 1 and down for
// -1. The width is measured on the axis as the distance between pixel 0 and pixel 2 * size. With
// size 3 and 0.5 units per pixel that is 3 units, so a point at 10 reaches from 8.5 to 11.5. The
// absolute value keeps this right on axes whose values fall as pixels rise. Null points throw, and
// so does a missing axis when markers are visible.
double TgPlotChannelCustom::MarkerExtent(bool x_kind, int32_t index, int sign) {
  if (list_->GetNull(index)) throw pf::Exception("Data Point Null");
  const double value = x_kind ? list_->GetX(index) : list_->GetY(index);
  if (!MarkersVisible()) return value;
  TgPlotAxis* axis = x_kind ? XAxis() : YAxis();
  if (axis == nullptr) {
    throw pf::Exception(x_kind ? "X-Axis not assigned" : "Y-Axis not assigned");
  }
  const double half =
      std::fabs(axis->PixelToValue(2.0 * MarkersSize()) - axis->PixelToValue(0)) / 2;
  return value + sign * half;
}

TgPlotCursorTrace TgPlotChannelCustom::CursorTrace() const {
  // Only the first two points are compared, and equal X values count as ascending. With fewer than
  // three points the default of the struct stays.
  TgPlotCursorTrace trace;
  // Decided as a paint decides it: two points do not yet make a direction.
  if (Count() >= 3) trace.Ascending = GetX(1) >= GetX(0);
  return trace;
}

void TgPlotChannelCustom::UpdateDataCursor(TgPlotDataCursor& cursor) {
  SetCursorResult(UpdateChannelDataCursor(*this, XAxis(), YAxis(), CursorTrace(), cursor));
}

// ---- OPC ----

TgOPCItem* TgPlotChannelCustom::OPCItem() const { return opc_->Items(0); }
const std::string& TgPlotChannelCustom::OPCComputerName() const { return OPCItem()->ComputerName(); }
void TgPlotChannelCustom::SetOPCComputerName(const std::string& v) { OPCItem()->SetComputerName(v); }
const std::string& TgPlotChannelCustom::OPCServerName() const { return OPCItem()->ServerName(); }
void TgPlotChannelCustom::SetOPCServerName(const std::string& v) { OPCItem()->SetServerName(v); }
const std::string& TgPlotChannelCustom::OPCItemName() const { return OPCItem()->ItemName(); }
void TgPlotChannelCustom::SetOPCItemName(const std::string& v) { OPCItem()->SetItemName(v); }
int32_t TgPlotChannelCustom::OPCUpdateRate() const { return OPCItem()->UpdateRate(); }
void TgPlotChannelCustom::SetOPCUpdateRate(int32_t v) { OPCItem()->SetUpdateRate(v); }
bool TgPlotChannelCustom::OPCAutoConnect() const { return OPCItem()->AutoConnect(); }
void TgPlotChannelCustom::SetOPCAutoConnect(bool v) { OPCItem()->SetAutoConnect(v); }

int32_t TgPlotChannelCustom::OPCNewData(TgOPCItem* item) {
  // The item's time stamp becomes X, so a channel fed by OPC is plotted against time.
  return AppendPoint(item->TimeStamp(), item->Value().AsDouble());
}

// Connecting waits until the base class has finished inserting the channel.
void TgPlotChannelCustom::Insert() {
  TgPlotManagerObject::Insert();
  if (OPCAutoConnect()) OPCItem()->StartAutoConnect();
}

// ---- input ----

bool TgPlotChannelCustom::HitTest(const TgPlotMouseRecord& mouse) {
  // Tries the cheap areas first, then the markers, and those only while the plot is in select
  // mode. A marker hit is kept in marker_hit_index_ and marker_hit_rect_ for the MouseDown that
  // follows.
  if (TgPlotManagerObject::HitTest(mouse)) return true;
  if (visible_in_legend_ && pf::PtInRect(legend_rect_, pf::Point(mouse.x, mouse.y))) return true;
  TgPlotComponent* plot = Plot();
  if (plot == nullptr || !plot->SelectModeActive()) return false;
  marker_hit_index_ = -1;
  TgPlotAxis* x_axis = XAxis();
  TgPlotAxis* y_axis = YAxis();
  if (!MarkersVisible() || Count() == 0 || x_axis == nullptr || y_axis == nullptr) return false;
  // Brings the visible range up to date before it is used; a negative index means that nothing is
  // in view.
  CalcFirstVisibleIndex();
  CalcLastVisibleIndex();
  if (first_visible_ < 0 || last_visible_ < 0) return false;
  // Marker pixels are in the plot's orientation, as is the mouse's oriented position.
  const pf::TPoint at = pf::Point(mouse.oriented_x, mouse.oriented_y);
  // The first match ends the search, so of overlapping markers the one with the lowest index is
  // taken.
  for (int32_t i = first_visible_; i <= last_visible_; ++i) {
    if (!MarkerShown(*x_axis, *y_axis, i)) continue;
    const int32_t px = x_axis->ValueToPixel(list_->GetX(i));
    const int32_t py = y_axis->ValueToPixel(list_->GetY(i));
    const int32_t s = MarkersSize();
    const pf::TRect r{px - s, py - s, px + s, py + s};
    if (pf::PtInRect(r, at)) {
      marker_hit_index_ = i;
      marker_hit_rect_ = r;
      return true;
    }
  }
  return false;
}

void TgPlotChannelCustom::MouseDown(const TgPlotMouseRecord& mouse) {
  // Tests the position again because HitTest can return before it resets the index, which then
  // still belongs to an earlier hit.
  if (marker_hit_index_ >= 0 &&
      pf::PtInRect(marker_hit_rect_, pf::Point(mouse.oriented_x, mouse.oriented_y))) {
    click_pending_ = true;
    click_rect_ = marker_hit_rect_;
    click_index_ = marker_hit_index_;
  }
}

void TgPlotChannelCustom::MouseUp(const TgPlotMouseRecord& mouse) {
  TgPlotComponent* plot = Plot();
  // A click on a data point counts only if the button is released inside the marker where it was
  // pressed. The pending state ends either way, and the legend is not considered for that release.
  if (click_pending_) {
    click_pending_ = false;
    if (plot != nullptr &&
        pf::PtInRect(click_rect_, pf::Point(mouse.oriented_x, mouse.oriented_y))) {
      plot->DoClickDataPointEvent(this, click_index_);
    }
    return;
  }
  if (plot != nullptr && mouse_down_ && pf::PtInRect(legend_rect_, pf::Point(mouse.x, mouse.y))) {
    plot->DoClickEvent(this);
  }
}

// Drops this channel's selection when the user selects something else. The legend and a data
// cursor bound to this channel are exceptions, so both can be selected together with it.
void TgPlotChannelCustom::ObjectSelected(TgPlotObject* object) {
  if (object == nullptr || object == this || !object->UserSelected()) return;
  if (IsPlotKind(object, TgPlotKind::kLegend)) return;
  if (auto* cursor = dynamic_cast<TgPlotDataCursor*>(object)) {
    if (cursor->BoundChannel() == this) return;
  }
  SetUserSelected(false);
}

pf::TCursor TgPlotChannelCustom::GetMouseCursor(pf::TPoint) { return pf::crHandPoint; }

void TgPlotChannelCustom::BuildPopupMenu(pf::TPopupMenu* popup_menu) {
  TgPlotManagerObject::BuildPopupMenu(popup_menu);
  AddEditMenuItem(popup_menu);
}

// ---- drawing primitives ----

std::optional<TgPlotSegment> ClipPlotSegment(TgPlotSegment s, double xmin, double xmax,
                                             double ymin, double ymax) {
  // Puts the ends in order of X, so that below only the first can lie left of xmin and only the
  // second right of xmax.
  if (s.x2 < s.x1) s = {s.x2, s.y2, s.x1, s.y1};
  auto inside = [](double v, double lo, double hi) { return v >= lo && v <= hi; };
  const bool touches_x = inside(s.x1, xmin, xmax) || inside(s.x2, xmin, xmax) ||
                         (s.x1 < xmin && s.x2 > xmax);
  const bool touches_y = inside(s.y1, ymin, ymax) || inside(s.y2, ymin, ymax) ||
                         (s.y1 < ymin && s.y2 > ymax) || (s.y2 < ymin && s.y1 > ymax);
  // A quick rejection that looks at X and Y separately. A segment passing a corner can get through
  // it and still miss the rectangle.
  if (!touches_x || !touches_y) return std::nullopt;

  // A vertical segment gets slope 0 to avoid dividing by zero; x_at then returns its X unchanged.
  const double slope = s.x1 == s.x2 ? 0 : (s.y2 - s.y1) / (s.x2 - s.x1);
  const double offset = s.y1 - s.x1 * slope;
  // Cuts at the sides first, then at top and bottom. For (0,0) to (10,10) with X from 2 to 8 and Y
  // from 0 to 5, this step gives (2,2) to (8,8), and clip_y then moves the second end to (5,5).
  if (s.x1 < xmin) s.x1 = xmin, s.y1 = slope * xmin + offset;
  if (s.x2 > xmax) s.x2 = xmax, s.y2 = slope * xmax + offset;

  auto x_at = [&](double y) { return slope == 0 ? s.x1 : (y - offset) / slope; };
  auto clip_y = [&](double& x, double& y) {
    if (y < ymin) {
      x = x_at(ymin);
      y = ymin;
    } else if (y > ymax) {
      x = x_at(ymax);
      y = ymax;
    }
  };
  clip_y(s.x1, s.y1);
  clip_y(s.x2, s.y2);
  return s;
}

// Turns a point in axis values into canvas pixels. With reversed set, the X axis runs along the
// vertical side, so the two pixel coordinates change places.
platform::gdi::Point TgPlotChannelCustom::PixelOf(const TgPlotAxis& x_axis, const TgPlotAxis& y_axis,
                                        bool reversed, double x, double y) {
  const int32_t px = x_axis.ValueToPixel(x);
  const int32_t py = y_axis.ValueToPixel(y);
  return reversed ? platform::gdi::Point{py, px} : platform::gdi::Point{px, py};
}

void TgPlotChannelCustom::DrawClippedLine(pf::TCanvas& canvas, bool reversed, double x1,
                                          double y1, double x2, double y2) {
  TgPlotAxis* x_axis = XAxis();
  TgPlotAxis* y_axis = YAxis();
  if (x_axis == nullptr || y_axis == nullptr) return;
  const std::optional<TgPlotSegment> s = ClipPlotSegment(
      {x1, y1, x2, y2}, x_axis->Min(), x_axis->Max(), y_axis->Min(), y_axis->Max());
  if (!s) return;
  // Catches the corner case that clipping lets through. With both axes from 0 to 10, the segment
  // (-6,5) to (5,16) is clipped to the point (-1,10), which lies outside in X.
  if (!x_axis->IsValueVisible(s->x1) || !x_axis->IsValueVisible(s->x2) ||
      !y_axis->IsValueVisible(s->y1) || !y_axis->IsValueVisible(s->y2)) {
    return;
  }
  canvas.Polyline({PixelOf(*x_axis, *y_axis, reversed, s->x1, s->y1),
                   PixelOf(*x_axis, *y_axis, reversed, s->x2, s->y2)});
}

void TgPlotChannelCustom::FillQuad(pf::TCanvas& canvas, bool reversed,
                                   const std::array<TgPlotWorldPoint, 4>& points) {
  TgPlotAxis* x_axis = XAxis();
  TgPlotAxis* y_axis = YAxis();
  if (x_axis == nullptr || y_axis == nullptr) return;
  // Unlike DrawClippedLine, this does not clip the corners to the axis ranges.
  std::vector<platform::gdi::Point> pixels;
  for (const TgPlotWorldPoint& p : points) {
    pixels.push_back(PixelOf(*x_axis, *y_axis, reversed, p.x, p.y));
  }
  canvas.Polygon(pixels);
}

void TgPlotChannelCustom::SetTracePen(pf::TCanvas& canvas, pf::TColor color,
                                      TgPlotLineStyle style, int32_t width) {
  pf::TPen& pen = *canvas.Pen();
  pen.SetColor(color);
  // The cast relies on TgPlotLineStyle having the same numeric values as pf::TPenStyle.
  pen.SetStyle(static_cast<pf::TPenStyle>(style));
  // In GDI a pen of width 0 is drawn one pixel wide whatever the scaling.
  pen.SetWidth(width == 1 ? 0 : width);
}

// Joins the points of the visible range as it stands; the range is not recalculated here. Each
// segment takes its pen from the attributes of the point it ends at, so the attributes of the
// first point drawn are not used.
void TgPlotChannelCustom::DrawTrace(pf::TCanvas& canvas, bool reversed) {
  if (!trace_visible_) return;
  SetTracePen(canvas, Color(), TraceLineStyle(), TraceLineWidth());
  canvas.Brush()->SetStyle(pf::bsClear);
  // Covers a single visible point, which has nothing to join to, and the -1 in both indexes that
  // Clear leaves behind.
  if (last_visible_ <= first_visible_) return;
  bool have_previous = false;
  double px = 0;
  double py = 0;
  for (int32_t i = first_visible_; i <= last_visible_; ++i) {
    // An empty entry is passed over and the line continues across it, while a null breaks the
    // line. So A, empty, B draws A to B, but A, null, B draws nothing between them.
    if (list_->GetEmpty(i)) continue;
    if (list_->GetNull(i)) {
      have_previous = false;
      continue;
    }
    const double x = list_->GetX(i);
    const double y = list_->GetY(i);
    if (have_previous) {
      const TgPlotDataAttributes& a = list_->GetAttributes(i);
      SetTracePen(canvas, a.Color, static_cast<TgPlotLineStyle>(a.TraceLineStyle),
                  a.TraceLineWidth);
      DrawClippedLine(canvas, reversed, px, py, x, y);
    }
    have_previous = true;
    px = x;
    py = y;
  }
}

void TgPlotChannelCustom::DrawMarkers(pf::TCanvas& canvas, bool reversed) {
  if (!MarkersVisible()) return;
  canvas.SetFont(markers_font_);
  // Compares the distance between the indexes, not the number of points: with a limit of 100,
  // indexes 0 to 100 still show their markers and 0 to 101 do not. A limit of 0 turns the check
  // off.
  if (markers_turn_off_limit_ > 0 &&
      std::abs(last_visible_ - first_visible_) > markers_turn_off_limit_) {
    return;
  }
  TgPlotAxis* x_axis = XAxis();
  TgPlotAxis* y_axis = YAxis();
  if (x_axis == nullptr || y_axis == nullptr || first_visible_ < 0) return;
  for (int32_t i = first_visible_; i <= last_visible_; ++i) {
    if (!MarkerShown(*x_axis, *y_axis, i)) continue;
    DrawMarker(canvas, i, PixelOf(*x_axis, *y_axis, reversed, list_->GetX(i), list_->GetY(i)));
  }
}

// Shared by DrawMarkers and HitTest, so both skip the same points. It does not look at the
// channel's own MarkersVisible, which both callers check beforehand.
bool TgPlotChannelCustom::MarkerShown(const TgPlotAxis& x_axis, const TgPlotAxis& y_axis,
                                      int32_t index) const {
  if (list_->GetNull(index) || list_->GetEmpty(index)) return false;
  if (markers_allow_individual_ && !list_->GetAttributes(index).MarkersVisible) return false;
  return x_axis.IsValueVisible(list_->GetX(index)) && y_axis.IsValueVisible(list_->GetY(index));
}

// Draws one marker centred on point, already in canvas pixels. A negative index stands for no
// particular point: the channel's default attributes are used and the size is held to 6 at most.
void TgPlotChannelCustom::DrawMarker(pf::TCanvas& canvas, int32_t index, pf::TPoint point) {
  const TgPlotDataAttributes& d = list_->Defaults();
  const bool own = index >= 0 && markers_allow_individual_;
  const TgPlotDataAttributes& a = own ? list_->GetAttributes(index) : d;
  int32_t s = a.MarkersSize;
  if (index < 0) s = std::min(s, 6);
  const TgPlotMarkerStyle style = static_cast<TgPlotMarkerStyle>(a.MarkersStyle);
  // The channel's colour wins over the marker's own when asked to.
  pf::TPen& pen = *canvas.Pen();
  pen.SetColor(markers_pen_use_channel_color_ ? d.Color : a.MarkersPenColor);
  pen.SetWidth(a.MarkersPenWidth);
  pen.SetStyle(static_cast<pf::TPenStyle>(a.MarkersPenStyle));
  pf::TBrush& brush = *canvas.Brush();
  brush.SetColor(markers_brush_use_channel_color_ ? d.Color : a.MarkersBrushColor);
  brush.SetStyle(static_cast<pf::TBrushStyle>(a.MarkersBrushStyle));

  const int32_t x = point.x;
  const int32_t y = point.y;
  auto line = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    canvas.MoveTo(x1, y1);
    canvas.LineTo(x2, y2);
  };
  switch (style) {
    case gpmsCircle:
      canvas.Ellipse(x - s, y - s, x + s, y + s);
      break;
    case gpmsSquare:
      canvas.Rectangle(x - s, y - s, x + s, y + s);
      break;
    case gpmsDiamond:
      canvas.Polygon({{x + s, y}, {x, y + s}, {x - s, y}, {x, y - s}});
      break;
    case gpmsCross:
      line(x + s, y + s, x - s, y - s);
      line(x + s, y - s, x - s, y + s);
      break;
    case gpmsPlus:
      line(x, y + s, x, y - s);
      line(x + s, y, x - s, y);
      break;
    // The triangles have their apex on the point.
    case gpmsTriangleUp:
      canvas.Polygon({{x - s, y + s}, {x, y}, {x + s, y + s}});
      break;
    case gpmsTriangleDown:
      canvas.Polygon({{x - s, y - s}, {x, y}, {x + s, y - s}});
      break;
    case gpmsTriangleLeft:
      canvas.Polygon({{x + s, y - s}, {x, y}, {x + s, y + s}});
      break;
    case gpmsTriangleRight:
      canvas.Polygon({{x - s, y - s}, {x, y}, {x - s, y + s}});
      break;
    case gpmsVerticalLine:
      line(x, y - s, x, y + s);
      break;
    case gpmsHorizontalLine:
      line(x - s, y, x + s, y);
      break;
    case gpmsCharacter: {
      const char c = index >= 0 ? list_->GetAttributes(index).MarkersCharacter : d.MarkersCharacter;
      if (c == 0) break;
      const std::string text(1, c);
      // The text is drawn without a filled background, so what lies behind the character stays
      // visible.
      brush.SetStyle(pf::bsClear);
      const pf::TSize size = canvas.TextExtent(text);
      // Centres the character: text 8 wide and 14 high at (100,50) is drawn from (96,43).
      canvas.TextOut(x - size.cx / 2, y - size.cy / 2, text);
      break;
    }
  }
}

bool TgPlotChannelCustom::LegendFacts(TgPlotLegendFacts& facts) {
  facts.listed = visible_in_legend_;
  facts.title = title_text_;
  facts.color = Color();
  facts.line_style = static_cast<int32_t>(TraceLineStyle());
  facts.count = Count();
  // Without points the newest values in facts are left as the caller passed them, so count has to
  // be checked before they are used.
  if (facts.count > 0) {
    facts.newest_x = GetX(facts.count - 1);
    facts.newest_y = GetY(facts.count - 1);
  }
  facts.y_max = stats_.YMax;
  facts.y_min = stats_.YMin;
  facts.y_mean = stats_.YMean;
  facts.x_axis = XAxis();
  facts.y_axis = YAxis();
  return true;
}

void TgPlotChannelCustom::SetMarkersFont(pf::TFont* value) {
  // The same font again changes nothing, so it repaints nothing.
  const pf::TFont& f = *markers_font_;
  if (value != nullptr && value->Name() == f.Name() && value->Height() == f.Height() &&
      value->Style() == f.Style() && value->Color() == f.Color() &&
      value->Charset() == f.Charset() && value->Pitch() == f.Pitch()) {
    return;
  }
  // There is no DoChange here because the font's OnChange, attached in the constructor, calls it.
  markers_font_->Assign(value);
}

// ---- points ----

int32_t TgPlotChannelCustom::AppendPoint(double x, double y) {
  const int32_t index = list_->AddXY(x, y);
  stats_.Add(x, y);
  if (x_tracking_ || y_tracking_) {
    // With markers the axes make room for the whole marker of the newest point.
    const bool markers = MarkersVisible();
    // Takes the last position in the list for the marker extents, which read the point back from
    // there; the point must therefore be added before the axes are tracked.
    const int32_t newest = list_->Count() - 1;
    if (x_tracking_) {
      if (TgPlotAxis* axis = XAxis()) {
        if (markers) {
          axis->TrackValue(MarkerExtentXMax(newest));
          axis->TrackValue(MarkerExtentXMin(newest));
        } else {
          axis->TrackValue(x);
        }
      }
    }
    if (y_tracking_) {
      if (TgPlotAxis* axis = YAxis()) {
        if (markers) {
          axis->TrackValue(MarkerExtentYMax(newest));
          axis->TrackValue(MarkerExtentYMin(newest));
        } else {
          axis->TrackValue(y);
        }
      }
    }
  }
  if (logging_active_) {
    ++log_waiting_;
    // With a ring the waiting points must be written before the oldest is overwritten.
    int32_t limit = log_buffer_size_;
    const int32_t ring = list_->GetRingBufferSize();
    // With a log buffer of 100 and a ring of 40 the log is written every 40 points, since the 41st
    // would overwrite a row not yet written.
    if (ring > 0) limit = std::min(limit, ring);
    // A buffer size below 2 means no buffering, so each point is written as it arrives.
    if (log_waiting_ >= limit || log_buffer_size_ < 2) FlushLog();
  }
  if (TgPlotComponent* plot = Plot()) plot->ChannelPointAppended(this);
  DoChange();
  return index;
}

void TgPlotChannelCustom::Clear() {
  stats_.Reset();
  first_visible_ = -1;
  last_visible_ = -1;
  // Logging ends before the list is emptied because StopLogging writes the waiting rows from that
  // list. Clearing a channel therefore also ends its log.
  if (logging_active_) StopLogging();
  list_->Clear();
  DoChange();
}

void TgPlotChannelCustom::SetNull(int32_t index, bool value) {
  list_->SetNull(index, value);
  DoChange();
}

// Replaces the running statistics with ones worked out from the points now in the list. The
// namespace is spelled out because the member of the same name hides the free function.
void TgPlotChannelCustom::RecalcStatistics() { stats_ = brindle::RecalcStatistics(*list_); }

void TgPlotChannelCustom::SetRingBufferSize(int32_t size) {
  // An unchanged size is ignored, except for 0 while the list is still in ring mode, which has to
  // be passed on.
  if (size == RingBufferSize() && (size > 0 || !list_->RingMode())) return;
  // A smaller ring drops its oldest points: the rows waiting for the log are written first.
  if (logging_active_ && log_waiting_ > 0) FlushLog();
  list_->SetRingBufferSize(size);
  DoChange();
}

void TgPlotChannelCustom::SetDataStyle(TgPlotDataStyle style) {
  if (style == list_->Style()) return;
  // The new list starts empty: the rows waiting for the log are written from the old one.
  if (logging_active_ && log_waiting_ > 0) FlushLog();
  // This must be a copy, not a reference, because the reset below destroys the list that holds the
  // original.
  const TgPlotDataAttributes defaults = list_->Defaults();
  list_.reset(CreatePlotDataList(style));
  list_->Defaults() = defaults;
  DoChange();
}

// ---- files ----

void TgPlotChannelCustom::SavePropertiesToFile(const std::string& file_name) const {
  try {
    pf::TStringList lines;
    lines.Add(kFileTypeLine);
    pf::TStringList exclude;
    // The name is left out so that loading the file into another channel does not rename it.
    exclude.Add("Channel.Name");
    WritePropertiesToStrings(*this, "Channel", lines, &exclude);
    lines.SaveToFile(file_name);
  } catch (const pf::Exception& e) {
    throw pf::Exception(std::string("Error Saving Properties - ") + e.what());
  }
}

void TgPlotChannelCustom::LoadPropertiesFromFile(const std::string& file_name) {
  try {
    pf::TStringList lines;
    lines.LoadFromFile(file_name);
    std::string file_type;
    ExtractNameValue("File Type", file_type, lines);
    // A wrong type throws inside the try, so its message also gets the "Error Loading Properties -
    // " prefix from the handler below.
    if (!SameIgnoringCase(file_type, "Plot Channel Config")) {
      throw pf::Exception("Incompatible Plot Channel Configuration File Type");
    }
    ReadPropertiesFromStrings(*this, "Channel", lines);
  } catch (const pf::Exception& e) {
    throw pf::Exception(std::string("Error Loading Properties - ") + e.what());
  } catch (const std::bad_alloc&) {
    // A file asking for more than can be had is a bad file, not the program's end.
    throw pf::Exception("Error Loading Properties - Out of memory");
  }
}

void TgPlotChannelCustom::SaveDataToFile(const std::string& file_name) const {
  pf::TStringList lines;
  for (int32_t i = 0; i < list_->Count(); ++i) {
    const TgPlotDataCustomList::Point p = list_->GetPoint(i);
    // Empty entries leave no row, so the file can have fewer rows than the list has entries. A
    // null keeps its X and has the word Null in place of Y.
    if (p.Empty) continue;
    lines.Add(PlotChannelFloatText(p.X) + "\t" + (p.Null ? "Null" : PlotChannelFloatText(p.Y)));
  }
  lines.SaveToFile(file_name);
}

void TgPlotChannelCustom::LoadDataFromFile(const std::string& file_name, bool clear_first) {
  // Logging stops first, so the rows loaded below do not go into the log.
  if (logging_active_) StopLogging();
  pf::TStringList lines;
  // The file is read before Clear, so if reading throws, the existing points are still there.
  lines.LoadFromFile(file_name);
  if (clear_first) Clear();
  for (int i = 0; i < lines.Count(); ++i) {
    std::string x_text, y_text;
    SplitAtSeparator(lines.Strings(i), "\t", x_text, y_text);
    if (x_text.empty()) continue;
    if (SameIgnoringCase(y_text, "Null")) {
      const int32_t index = AppendPoint(PlotChannelFloatValue(x_text), 0.0);
      SetNull(index, true);
    } else {
      AppendPoint(PlotChannelFloatValue(x_text), PlotChannelFloatValue(y_text));
    }
  }
}

// ---- log ----

void TgPlotChannelCustom::SetLogFileName(const std::string& name) {
  // Setting the same name again is accepted even while logging, because this test comes before the
  // one that throws.
  if (name == log_file_name_) return;
  if (logging_active_) {
    throw pf::Exception(Translate("Log File Name can not be changed while logging is active."));
  }
  log_file_name_ = name;
}

void TgPlotChannelCustom::StartLogging(bool append) {
  // Only the check uses the trimmed name; the file is opened with the name as given.
  if (Trimmed(log_file_name_).empty()) throw pf::Exception("Log File Name not Defined");
  if (logging_active_) throw pf::Exception("Logging Already Active");
  { pf::TFileStream file(log_file_name_, append ? pf::fmOpenReadWrite : pf::fmCreate); }
  // Set only after the file has been opened and closed once, so a name that cannot be opened
  // throws and leaves logging off.
  logging_active_ = true;
  // Points already in the list are not logged, only those appended from now on.
  log_waiting_ = 0;
}

void TgPlotChannelCustom::StopLogging() {
  if (!logging_active_) throw pf::Exception("Logging not Active");
  // Cleared before the last write, so logging is off even if that write throws.
  logging_active_ = false;
  if (log_waiting_ > 0) FlushLog();
}

// Appends the newest log_waiting_ points to the file. The file is opened for each flush and closed
// on return, so it is not held open between writes.
void TgPlotChannelCustom::FlushLog() {
  pf::TFileStream file(log_file_name_, pf::fmOpenReadWrite);
  file.Seek(0, pf::soEnd);
  const int32_t count = list_->Count();
  std::string text;
  // With 50 points and 8 waiting, indexes 42 to 49 are written. The lower bound of 0 guards
  // against a list shorter than the count.
  for (int32_t i = std::max(0, count - log_waiting_); i < count; ++i) {
    std::string line =
        PlotChannelFloatText(list_->GetX(i)) + "\t" + PlotChannelFloatText(list_->GetY(i));
    if (line.size() > 253) line.resize(253);  // a short string with its CR LF
    text += line + "\r\n";
  }
  file.Write(text.data(), static_cast<int64_t>(text.size()));
  // Reset only after the write, so if opening or writing throws, the rows still count as waiting.
  log_waiting_ = 0;
}

}  // namespace brindle
