// The plot's own files: its configuration (the control's settings and every object but
// annotations), its annotations, the points of all channels, and the log a running plot
// appends rows to. Values are property text; numbers carry the locale's decimal separator.
#include <array>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/instruments/property_text.h"
#include "desktop/plot/plot_channel.h"
#include "desktop/plot/plot_component.h"
#include "platform/forms/conversions.h"
#include "platform/forms/stream.h"
#include "platform/forms/string_list.h"
#include "platform/forms/text_utils.h"

namespace brindle {
namespace {

// More objects of one kind than any plot holds; a larger count is a damaged file.
constexpr int32_t kMaxObjectCount = 10000;
// The size of the blocks a data file is written in.
constexpr size_t kWriteBlock = 1 << 16;

struct KindSection {
  TgPlotKind kind;
  const char* prefix;
};

// The order the sections are written in.
constexpr std::array<KindSection, 10> kWriteOrder = {{
    {TgPlotKind::kChannel, "Channel"},
    {TgPlotKind::kXAxis, "XAxis"},
    {TgPlotKind::kYAxis, "YAxis"},
    {TgPlotKind::kToolBar, "ToolBar"},
    {TgPlotKind::kLegend, "Legend"},
    {TgPlotKind::kTable, "Table"},
    {TgPlotKind::kLabel, "Label"},
    {TgPlotKind::kDataView, "DataView"},
    {TgPlotKind::kDataCursor, "DataCursor"},
    {TgPlotKind::kLimit, "Limit"},
}};

// The order they are read in: what others refer to by name comes first.
constexpr std::array<KindSection, 10> kReadOrder = {{
    {TgPlotKind::kToolBar, "ToolBar"},
    {TgPlotKind::kLegend, "Legend"},
    {TgPlotKind::kTable, "Table"},
    {TgPlotKind::kLabel, "Label"},
    {TgPlotKind::kXAxis, "XAxis"},
    {TgPlotKind::kYAxis, "YAxis"},
    {TgPlotKind::kDataView, "DataView"},
    {TgPlotKind::kChannel, "Channel"},
    {TgPlotKind::kDataCursor, "DataCursor"},
    {TgPlotKind::kLimit, "Limit"},
}};

std::string CountName(const char* prefix) { return std::string(prefix) + "Count"; }

// How many objects a file of these lines may make: every object's properties take far
// more than 128 bytes of a file the plot wrote; a hand-written file may ask for a few
// dozen without any. Making objects costs more than reading lines, so a short damaged
// file cannot ask for minutes of work.
int64_t ObjectBudget(const pf::TStrings& lines) {
  int64_t bytes = 0;
  for (int i = 0; i < lines.Count(); ++i)
    bytes += static_cast<int64_t>(lines.Strings(i).size()) + 1;
  return 64 + bytes / 128;
}

// What making an object costs, in ObjectBudget's 128-byte units: a channel holds data
// and paints a trace and a legend entry; the plot writes each in far more than 512 bytes.
int64_t ObjectPrice(TgPlotKind kind) { return kind == TgPlotKind::kChannel ? 4 : 1; }

// A count line's value: a whole number from 0 to kMaxObjectCount.
int32_t CountValue(const std::string& name, const std::string& text) {
  const int32_t count = pf::StrToInt(text);
  if (count < 0 || count > kMaxObjectCount) {
    throw pf::EConvertError("'" + text + "' is not a valid " + name);
  }
  return count;
}

// The whole file as text, read through a file stream.
std::string ReadFileText(const std::string& file_name) {
  pf::TFileStream file(file_name, pf::fmOpenRead);
  const int64_t size = file.Size();
  std::string text(static_cast<size_t>(size), '\0');
  const int64_t read = size > 0 ? file.Read(text.data(), size) : 0;
  text.resize(static_cast<size_t>(read));
  return text;
}

// The next line of text from at, moving at past its end: a line ends at CR, LF or the
// end of the text, and CR LF counts as one end.
std::string_view NextLine(std::string_view text, size_t& at) {
  const size_t start = at;
  while (at < text.size() && text[at] != '\r' && text[at] != '\n') ++at;
  const std::string_view line = text.substr(start, at - start);
  if (at < text.size() && text[at] == '\r') ++at;
  if (at < text.size() && text[at] == '\n') ++at;
  return line;
}

// The first `limit` cells of a line at tabs into cells (the rest is not split); an empty
// line has none and a tab at the end adds none.
void SplitCells(std::string_view line, size_t limit, std::vector<std::string_view>& cells) {
  cells.clear();
  size_t start = 0;
  while (start < line.size() && cells.size() < limit) {
    const size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
      cells.push_back(line.substr(start));
      break;
    }
    cells.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

// A cell without its blanks at either end (as pf::Trim, without a copy).
std::string_view Trimmed(std::string_view cell) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!cell.empty() && blank(cell.front())) cell.remove_prefix(1);
  while (!cell.empty() && blank(cell.back())) cell.remove_suffix(1);
  return cell;
}

// One Y cell for channel at x: "Null" (any case) appends a null point, any other text
// that is not blank a point with its value.
void AppendCell(TgPlotChannelCustom& channel, double x, std::string_view cell) {
  const std::string_view text = Trimmed(cell);
  if (text.empty()) return;
  if (pf::SameText(text, "Null")) {
    channel.SetNull(channel.AppendPoint(x, 0.0), true);
  } else {
    channel.AppendPoint(x, PlotChannelFloatValue(text));
  }
}

// Leaves the update state however the block ends.
class UpdateScope {
 public:
  explicit UpdateScope(TgPlotComponent& plot) : plot_(plot) { plot_.BeginUpdate(); }
  ~UpdateScope() { plot_.EndUpdate(); }
  UpdateScope(const UpdateScope&) = delete;
  UpdateScope& operator=(const UpdateScope&) = delete;

 private:
  TgPlotComponent& plot_;
};

}  // namespace

// ---- configuration ----

void TgPlotComponent::SavePropertiesToFile(const std::string& file_name) {
  try {
    pf::TStringList lines;
    lines.Add("File Type = Plot Config");
    pf::TStringList exclude;
    exclude.Add("Name");
    if (!OptionSaveAllProperties()) {
      for (const char* name : {"Left", "Top", "Width", "Height", "Align", "Cursor", "ShowHint",
                               "Tag", "Visible", "Enabled", "Hint", "HelpContext"}) {
        exclude.Add(name);
      }
    }
    WritePropertiesToStrings(*this, "", lines, &exclude);
    for (const KindSection& section : kWriteOrder) {
      lines.Add(CountName(section.prefix) + " = " + std::to_string(Count(section.kind)));
    }
    lines.Add("DataViewZHorz = " + std::to_string(DataViewZHorz()));
    lines.Add("DataViewZVert = " + std::to_string(DataViewZVert()));
    for (const KindSection& section : kWriteOrder) {
      for (int i = 0; i < Count(section.kind); ++i) {
        WritePropertiesToStrings(*Object(section.kind, i),
                                 std::string(section.prefix) + std::to_string(i), lines);
      }
    }
    lines.SaveToFile(file_name);
  } catch (const pf::Exception& e) {
    throw pf::Exception("Error Saving Properties - " + e.Message());
  }
}

void TgPlotComponent::LoadPropertiesFromFile(const std::string& file_name) {
  try {
    if (OnBeforeLoadProperties) OnBeforeLoadProperties(this);
    pf::TStringList lines;
    lines.LoadFromFile(file_name);
    std::string file_type;
    if (!ExtractNameValue("File Type", file_type, lines) ||
        !pf::SameText(file_type, "Plot Config")) {
      throw pf::Exception("Incompatible Plot Configuration File Type");
    }
    TPropertyLines indexed(lines);
    // Everything that decides what gets built is checked before anything is deleted, so
    // a damaged file leaves the plot as it was.
    std::map<TgPlotKind, int32_t> counts;
    const int64_t budget = ObjectBudget(lines);
    int64_t objects = 0;
    for (const KindSection& section : kReadOrder) {
      std::string text;
      if (indexed.Extract(CountName(section.prefix), text)) {
        const int32_t count = CountValue(CountName(section.prefix), text);
        objects += count * ObjectPrice(section.kind);
        if (objects > budget) {
          throw pf::EConvertError("'" + text + "' is not a valid " + CountName(section.prefix));
        }
        counts[section.kind] = count;
      }
    }
    std::string horz_text, vert_text;
    const bool has_horz = indexed.Extract("DataViewZHorz", horz_text);
    const bool has_vert = indexed.Extract("DataViewZVert", vert_text);
    const int32_t horz = has_horz ? pf::StrToInt(horz_text) : DataViewZHorz();
    const int32_t vert = has_vert ? pf::StrToInt(vert_text) : DataViewZVert();

    LayoutOff();
    BeginUpdate();
    try {
      SetDataViewZHorz(horz);
      SetDataViewZVert(vert);
      DeleteAllToolBars();
      DeleteAllLegends();
      DeleteAllTables();
      DeleteAllLabels();
      DeleteAllXAxes();
      DeleteAllYAxes();
      DeleteAllDataViews();
      DeleteAllChannels();
      DeleteAllAnnotations();
      DeleteAllDataCursors();
      DeleteAllLimits();
      ReadPropertiesFromStrings(*this, "", indexed);
      for (const KindSection& section : kReadOrder) {
        const auto found = counts.find(section.kind);
        if (found == counts.end()) continue;
        for (int32_t i = 0; i < found->second; ++i) {
          int index = i;
          // The title stays through the load and is read as label 0.
          if (section.kind != TgPlotKind::kLabel || i > 0 || Count(TgPlotKind::kLabel) == 0) {
            index = AddObject(section.kind);
          }
          ReadPropertiesFromStrings(*Object(section.kind, index),
                                    std::string(section.prefix) + std::to_string(i), indexed);
        }
      }
    } catch (...) {
      LayoutOn();
      EndUpdate();
      throw;
    }
    LayoutOn();
    EndUpdate();
    if (OnAfterLoadProperties) OnAfterLoadProperties(this);
  } catch (const pf::Exception& e) {
    throw pf::Exception("Error Loading Properties - " + e.Message());
  } catch (const std::bad_alloc&) {
    // A file asking for more than can be had is a bad file, not the program's end.
    throw pf::Exception("Error Loading Properties - Out of memory");
  }
}

int TgPlotComponent::AddObject(TgPlotKind kind) {
  switch (kind) {
    case TgPlotKind::kChannel: return AddChannel();
    case TgPlotKind::kXAxis: return AddXAxis();
    case TgPlotKind::kYAxis: return AddYAxis();
    case TgPlotKind::kToolBar: return AddToolBar();
    case TgPlotKind::kLegend: return AddLegend();
    case TgPlotKind::kTable: return AddTable();
    case TgPlotKind::kLabel: return AddLabel();
    case TgPlotKind::kDataView: return AddDataView();
    case TgPlotKind::kDataCursor: return AddDataCursor();
    case TgPlotKind::kLimit: return AddLimit();
    case TgPlotKind::kAnnotation: return AddAnnotation();
  }
  return -1;
}

// ---- annotations ----

void TgPlotComponent::SaveAnnotationsToFile(const std::string& file_name) const {
  try {
    pf::TStringList lines;
    lines.Add("AnnotationCount = " + std::to_string(AnnotationCount()));
    for (int i = 0; i < AnnotationCount(); ++i) {
      WritePropertiesToStrings(*Object(TgPlotKind::kAnnotation, i),
                               "Annotation" + std::to_string(i), lines);
    }
    lines.SaveToFile(file_name);
  } catch (const pf::Exception& e) {
    throw pf::Exception("Error Saving Annotations - " + e.Message());
  }
}

void TgPlotComponent::LoadAnnotationsFromFile(const std::string& file_name) {
  try {
    pf::TStringList lines;
    lines.LoadFromFile(file_name);
    UpdateScope update(*this);
    DeleteAllAnnotations();
    TPropertyLines indexed(lines);
    std::string text;
    if (!indexed.Extract("AnnotationCount", text)) return;
    const int32_t count = CountValue("AnnotationCount", text);
    if (count > ObjectBudget(lines))
      throw pf::EConvertError("'" + text + "' is not a valid AnnotationCount");
    for (int32_t i = 0; i < count; ++i) {
      const int index = AddAnnotation();
      ReadPropertiesFromStrings(*Object(TgPlotKind::kAnnotation, index),
                                "Annotation" + std::to_string(i), indexed);
    }
  } catch (const pf::Exception& e) {
    throw pf::Exception("Error Loading Annotations - " + e.Message());
  } catch (const std::bad_alloc&) {
    throw pf::Exception("Error Loading Annotations - Out of memory");
  }
}

// ---- data ----

void TgPlotComponent::SaveDataToFile(const std::string& file_name) const {
  try {
    const int channels = ChannelCount();
    pf::TFileStream file(file_name, pf::fmCreate);
    // Written in blocks: a file of millions of rows never sits whole in memory.
    std::string text;
    const auto write = [&] {
      file.Write(text.data(), static_cast<int64_t>(text.size()));
      text.clear();
    };
    int32_t rows = 0;
    for (int c = 0; c < channels; ++c) {
      const TgPlotChannelCustom* channel = Channel(c);
      if (c > 0) text += '\t';
      text.append(channel->TitleText()).append("(X)\t");
      text.append(channel->TitleText()).append("(Y)");
      rows = std::max(rows, channel->Count());
    }
    text += "\r\n";
    for (int32_t i = 0; i < rows; ++i) {
      for (int c = 0; c < channels; ++c) {
        const TgPlotChannelCustom* channel = Channel(c);
        if (c > 0) text += '\t';
        if (i >= channel->Count()) {
          text += '\t';
          continue;
        }
        const TgPlotDataCustomList::Point p = channel->GetPoint(i);
        AppendPlotChannelFloatText(text, p.X);
        text += '\t';
        if (p.Null) {
          text += "Null";
        } else {
          AppendPlotChannelFloatText(text, p.Y);
        }
      }
      text += "\r\n";
      if (text.size() >= kWriteBlock) write();
    }
    write();
  } catch (const pf::Exception& e) {
    throw pf::Exception("Error Saving Data - " + e.Message());
  }
}

void TgPlotComponent::LoadDataFromFile(const std::string& file_name) {
  try {
    UpdateScope update(*this);
    const std::string text = ReadFileText(file_name);
    size_t at = 0;
    // The first line picks the layout and holds no data.
    const bool shared_x = pf::SameText(NextLine(text, at).substr(0, 3), "(X)");
    const size_t channels = static_cast<size_t>(ChannelCount());
    // Only the cells a channel takes are split off: the rest of a line is never looked at.
    const size_t used = shared_x ? channels + 1 : 2 * channels;
    std::vector<std::string_view> cells;
    while (at < text.size()) {
      SplitCells(NextLine(text, at), std::max<size_t>(used, 1), cells);
      if (shared_x) {
        if (cells.empty() || Trimmed(cells[0]).empty()) continue;
        const double x = PlotChannelFloatValue(Trimmed(cells[0]));
        for (size_t c = 0; c + 1 < cells.size() && c < channels; ++c) {
          AppendCell(*Channel(static_cast<int>(c)), x, cells[c + 1]);
        }
        continue;
      }
      for (size_t c = 0; 2 * c + 1 < cells.size() && c < channels; ++c) {
        // A pair without X is left out with its Y: there is no X to give it.
        const std::string_view x_text = Trimmed(cells[2 * c]);
        if (x_text.empty()) continue;
        AppendCell(*Channel(static_cast<int>(c)), PlotChannelFloatValue(x_text),
                   cells[2 * c + 1]);
      }
    }
  } catch (const pf::Exception& e) {
    throw pf::Exception("Error Loading Data - " + e.Message());
  } catch (const std::bad_alloc&) {
    throw pf::Exception("Error Loading Data - Out of memory");
  }
}

// ---- log ----

std::string TgPlotComponent::LogRow(int32_t index) const {
  const TgPlotChannelCustom* first = Channel(0);
  std::string row = index < first->Count() ? PlotChannelFloatText(first->GetX(index)) : "";
  for (int c = 0; c < ChannelCount(); ++c) {
    const TgPlotChannelCustom* channel = Channel(c);
    row += '\t';
    if (index >= channel->Count()) continue;
    const TgPlotDataCustomList::Point p = channel->GetPoint(index);
    if (p.Empty) continue;
    row += p.Null ? "Null" : PlotChannelFloatText(p.Y);
  }
  return row;
}

void TgPlotComponent::StartLogging(bool append) {
  if (pf::Trim(log_file_name_).empty()) throw pf::Exception("Log File Name not Defined");
  if (logging_active_) throw pf::Exception("Logging Already Active");
  if (append) {
    pf::TFileStream file(log_file_name_, pf::fmOpenReadWrite);
  } else {
    try {
      std::string header = "(X)";
      for (int c = 0; c < ChannelCount(); ++c) header += "\t" + Channel(c)->TitleText() + "(Y)";
      header += "\r\n";
      pf::TFileStream file(log_file_name_, pf::fmCreate);
      file.Write(header.data(), static_cast<int64_t>(header.size()));
    } catch (const pf::Exception& e) {
      throw pf::Exception("Error Saving Data - " + e.Message());
    }
  }
  logging_active_ = true;
  log_waiting_ = 0;
}

void TgPlotComponent::StopLogging() {
  if (!logging_active_) throw pf::Exception("Logging not Active");
  logging_active_ = false;
  if (log_waiting_ > 0) FlushLog();
}

void TgPlotComponent::FlushLog() {
  pf::TFileStream file(log_file_name_, pf::fmOpenReadWrite);
  file.Seek(0, pf::soEnd);
  const int32_t count = ChannelCount() > 0 ? Channel(0)->Count() : 0;
  std::string text;
  for (int32_t i = std::max(0, count - log_waiting_); i < count; ++i) text += LogRow(i) + "\r\n";
  file.Write(text.data(), static_cast<int64_t>(text.size()));
  log_waiting_ = 0;
}

void TgPlotComponent::ChannelPointAppended(const TgPlotObject* channel) {
  if (!logging_active_ || ChannelCount() == 0 || Object(TgPlotKind::kChannel, 0) != channel) {
    return;
  }
  ++log_waiting_;
  // A full ring overwrites its oldest point with each new one: rows waiting longer than
  // the ring is long would be lost.
  int32_t limit = log_buffer_size_;
  const int32_t ring = Channel(0)->RingBufferSize();
  if (ring > 0) limit = std::min(limit, ring);
  if (log_waiting_ >= limit || log_buffer_size_ < 2) FlushLog();
}

}  // namespace brindle
