#include "desktop/plot/plot_channel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "desktop/instruments/property_text.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/conversions.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/stream.h"
#include "platform/forms/string_list.h"

namespace brindle {

using pf::ClassBuilder;
using pf::ClassInfo;

namespace {

constexpr const char* kFileTypeLine = "File Type = Plot Channel Config";

std::string Trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string PlotChannelFloatText(double value) {
  std::string text;
  for (int digits = 15; digits <= 17; ++digits) {
    text = pf::FloatToStrF(value, pf::ffGeneral, digits, 0);
    double back = 0;
    if (!std::isfinite(value) || (pf::TextToFloat(text, &back) && back == value)) break;
  }
  return text;
}

// The number of a data line. The words the float writer uses for values beyond a double
// (a compact list turns 1e300 into infinity) read back, so a saved file always loads.
double PlotChannelFloatValue(std::string_view text) {
  if (text == "INF") return std::numeric_limits<double>::infinity();
  if (text == "-INF") return -std::numeric_limits<double>::infinity();
  if (text == "NAN") return std::numeric_limits<double>::quiet_NaN();
  return pf::StrToFloat(text);
}

TgPlotChannelCustom::TgPlotChannelCustom(TgPlotObjectOwner* owner, const TgPlotObjectHooks& hooks)
    : TgPlotManagerObject(owner, hooks), list_(CreatePlotDataList(gpdsStandard)) {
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

TgPlotChannelCustom::~TgPlotChannelCustom() = default;

const ClassInfo& TgPlotChannelCustom::StaticClass() {
  using B = TgPlotChannelCustom;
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
          .Property("XAxisName", &B::XAxisName, &B::SetXAxisName)
          .NoDefault()
          .Property("YAxisName", &B::YAxisName, &B::SetYAxisName)
          .NoDefault()
          .Property("XAxisTrackingEnabled", &B::XAxisTrackingEnabled, &B::SetXAxisTrackingEnabled)
          .Default(true)
          .Property("YAxisTrackingEnabled", &B::YAxisTrackingEnabled, &B::SetYAxisTrackingEnabled)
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

// ---- points ----

int32_t TgPlotChannelCustom::AppendPoint(double x, double y) {
  const int32_t index = list_->AddXY(x, y);
  stats_.Add(x, y);
  // Axis tracking joins here once the channel resolves its axes.
  if (logging_active_) {
    ++log_waiting_;
    // With a ring the waiting points must be written before the oldest is overwritten.
    int32_t limit = log_buffer_size_;
    const int32_t ring = list_->GetRingBufferSize();
    if (ring > 0) limit = std::min(limit, ring);
    if (log_waiting_ >= limit || log_buffer_size_ < 2) FlushLog();
  }
  DoChange();
  return index;
}

void TgPlotChannelCustom::Clear() {
  stats_.Reset();
  first_visible_ = -1;
  last_visible_ = -1;
  if (logging_active_) StopLogging();
  list_->Clear();
  DoChange();
}

void TgPlotChannelCustom::SetNull(int32_t index, bool value) {
  list_->SetNull(index, value);
  DoChange();
}

void TgPlotChannelCustom::RecalcStatistics() { stats_ = brindle::RecalcStatistics(*list_); }

void TgPlotChannelCustom::SetRingBufferSize(int32_t size) {
  list_->SetRingBufferSize(size);
  DoChange();
}

void TgPlotChannelCustom::SetDataStyle(TgPlotDataStyle style) {
  if (style == list_->Style()) return;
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
    if (!SameIgnoringCase(file_type, "Plot Channel Config")) {
      throw pf::Exception("Incompatible Plot Channel Configuration File Type");
    }
    ReadPropertiesFromStrings(*this, "Channel", lines);
  } catch (const pf::Exception& e) {
    throw pf::Exception(std::string("Error Loading Properties - ") + e.what());
  }
}

void TgPlotChannelCustom::SaveDataToFile(const std::string& file_name) const {
  pf::TStringList lines;
  for (int32_t i = 0; i < list_->Count(); ++i) {
    const TgPlotDataCustomList::Point p = list_->GetPoint(i);
    if (p.Empty) continue;
    lines.Add(PlotChannelFloatText(p.X) + "\t" + (p.Null ? "Null" : PlotChannelFloatText(p.Y)));
  }
  lines.SaveToFile(file_name);
}

void TgPlotChannelCustom::LoadDataFromFile(const std::string& file_name, bool clear_first) {
  if (logging_active_) StopLogging();
  pf::TStringList lines;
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
  if (name == log_file_name_) return;
  if (logging_active_) {
    throw pf::Exception(Translate("Log File Name can not be changed while logging is active."));
  }
  log_file_name_ = name;
}

void TgPlotChannelCustom::StartLogging(bool append) {
  if (Trimmed(log_file_name_).empty()) throw pf::Exception("Log File Name not Defined");
  if (logging_active_) throw pf::Exception("Logging Already Active");
  { pf::TFileStream file(log_file_name_, append ? pf::fmOpenReadWrite : pf::fmCreate); }
  logging_active_ = true;
  log_waiting_ = 0;
}

void TgPlotChannelCustom::StopLogging() {
  if (!logging_active_) throw pf::Exception("Logging not Active");
  logging_active_ = false;
  if (log_waiting_ > 0) FlushLog();
}

void TgPlotChannelCustom::FlushLog() {
  pf::TFileStream file(log_file_name_, pf::fmOpenReadWrite);
  file.Seek(0, pf::soEnd);
  const int32_t count = list_->Count();
  std::string text;
  for (int32_t i = count - log_waiting_; i < count; ++i) {
    std::string line =
        PlotChannelFloatText(list_->GetX(i)) + "\t" + PlotChannelFloatText(list_->GetY(i));
    if (line.size() > 253) line.resize(253);  // a short string with its CR LF
    text += line + "\r\n";
  }
  file.Write(text.data(), static_cast<int64_t>(text.size()));
  log_waiting_ = 0;
}

}  // namespace brindle
