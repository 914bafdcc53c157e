/*
 * Reads plotdraw's plot commands from script lines and carries them out on a plot. Command finds
 * the line's row in kCommands, and the member that row names reads the words and returns the work
 * as a closure, so a line can be checked without touching the plot. A malformed word throws while
 * it is read; a failure of the work is printed as an error line. Work that writes a file goes
 * through Writing, which records a missing output. The plot's events print to the same stream as
 * the answers, and dialogs the plot opens are answered from a queue the script fills.
 */
#include "tools/plotdraw/plot_commands.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "desktop/instruments/property_text.h"
#include "desktop/plot/plot.h"
#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_channel.h"
#include "desktop/plot/plot_data_cursor.h"
#include "desktop/plot/plot_label.h"
#include "desktop/plot/plot_limit.h"
#include "desktop/plot/plot_managers.h"
#include "desktop/plot/plot_standard_channel.h"
#include "desktop/plot/plot_table.h"
#include "platform/base/png_io.h"
#include "platform/base/script_words.h"
#include "platform/forms/class_info.h"
#include "platform/forms/controls.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/jpeg_image.h"
#include "platform/forms/metafile.h"
#include "platform/forms/picture.h"
#include "platform/forms/printers.h"
#include "platform/forms/string_list.h"
#include "platform/forms/text_utils.h"
#include "platform/window/backend.h"
#include "platform/window/common_dialogs.h"
#include "platform/window/messages.h"
#include "platform/window/window_system.h"
#include "tools/formdraw/face_swatches.h"
#include "tools/plotdraw/editor_commands.h"

namespace plotdraw {
namespace {

namespace pw = platform::window;
using brindle::TgPlotKind;

// A line the language cannot read: the run stops there (exit 1).
struct Malformed : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// One row ties the word a script uses to the plot's own kind. The rows live as long as the
// program, so work that runs long after its line was read may keep a reference to one.
struct KindName {
  const char* name;
  TgPlotKind kind;
};
// The order does not matter to ObjectReference: what follows a name there must be digits alone, so
// no word fits two rows. Add prints the spelling given here.
constexpr KindName kKinds[] = {
    {"Channel", TgPlotKind::kChannel},       {"XAxis", TgPlotKind::kXAxis},
    {"YAxis", TgPlotKind::kYAxis},           {"ToolBar", TgPlotKind::kToolBar},
    {"Legend", TgPlotKind::kLegend},         {"Table", TgPlotKind::kTable},
    {"Label", TgPlotKind::kLabel},           {"DataView", TgPlotKind::kDataView},
    {"DataCursor", TgPlotKind::kDataCursor}, {"Limit", TgPlotKind::kLimit},
    {"Annotation", TgPlotKind::kAnnotation},
};

// Returns the row itself and not a copy, because Add, Delete and DeleteAll capture it by reference
// in the work they return. Case is ignored, so "xaxis" finds XAxis.
const KindName& KindOf(const std::string& word) {
  for (const KindName& k : kKinds)
    if (pf::SameText(word, k.name)) return k;
  throw Malformed("unknown kind " + word);
}

// For error texts only; a kind without a row gives "?" and does not throw in the middle of
// building a message.
const char* NameOf(TgPlotKind kind) {
  for (const KindName& k : kKinds)
    if (k.kind == kind) return k.name;
  return "?";
}

// Reads a whole word as a number that is not negative. "12" gives 12, while "12a" gives none
// because reading stops before the end of the word, and "-5" gives none because of its sign.
std::optional<int32_t> Digits(std::string_view text) {
  int32_t v = 0;
  // Nine digits at most keep the value below the int32_t limit: 999999999 fits, and a ten-digit
  // word is refused even when its value would fit.
  if (text.empty() || text.size() > 9) return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 0) return std::nullopt;
  return v;
}

// "Channel3" (any case): the kind and 3; none when the word is no such reference.
std::optional<std::pair<TgPlotKind, int32_t>> ObjectReference(std::string_view word) {
  // A word must be longer than the name it starts with: "Channel" alone is no reference.
  // "ChannelX" passes the name test, fails in Digits, and the search goes on to the next kind.
  for (const KindName& k : kKinds) {
    const std::string_view name = k.name;
    if (word.size() <= name.size() || !pf::SameText(word.substr(0, name.size()), name)) continue;
    if (const auto index = Digits(word.substr(name.size()))) return std::pair{k.kind, *index};
  }
  return std::nullopt;
}

// An object of kind given by its index or by its reference ("Channel0" or "0").
int32_t IndexOf(const std::string& word, TgPlotKind kind) {
  if (const auto index = Digits(word)) return *index;
  const auto ref = ObjectReference(word);
  // A reference must be of the kind the command works on, so `point XAxis0 1 2` is malformed and
  // does not fall back to channel 0.
  if (!ref || ref->first != kind)
    throw Malformed(std::string("expected a ") + NameOf(kind) + " index, got " + word);
  return ref->second;
}

// Reads with std::from_chars, which does not depend on the locale: the decimal sign is a point on
// every machine.
double Real(const std::string& word) {
  double v = 0;
  const char* first = word.data();
  // std::from_chars takes a leading minus but no leading plus, so the plus is stepped over here
  // and "+1.5" reads as 1.5.
  if (!word.empty() && word[0] == '+') ++first;
  const auto [end, ec] = std::from_chars(first, word.data() + word.size(), v);
  // The whole word must be used up, so "1.5x" is refused, and so is "1e999", which is out of a
  // double's range.
  if (ec != std::errc() || end != word.data() + word.size() || first == end)
    throw Malformed("bad number " + word);
  return v;
}

// Accepts 0 to most, both included. Digits caps the word at nine digits first, so a larger most,
// such as INT32_MAX, does not let a longer word in.
int32_t Count(const std::string& word, int32_t most) {
  const auto v = Digits(word);
  if (!v || *v > most) throw Malformed("bad count " + word);
  return *v;
}

// A word as it stands, or the text of a JSON string.
std::string Text(const std::string& word) {
  if (!word.empty() && word[0] == '"') return formdraw::ScriptString(word);
  return word;
}

// The count includes the command word itself: `get PATH` needs 2.
void Need(const std::vector<std::string>& w, size_t count, const char* usage) {
  if (w.size() != count) throw Malformed(std::string("usage: ") + usage);
}

// The published property path within target exists: every step but the last is an
// object-typed property holding an object.
bool HasProperty(const pf::TObject& target, std::string_view path) {
  const pf::TObject* object = &target;
  for (;;) {
    const size_t dot = path.find('.');
    // With no dot left, dot is npos and substr takes the whole remaining path, so the last step is
    // looked up in the same way as the others.
    const pf::PropInfo* prop = object->ClassType().FindProperty(path.substr(0, dot));
    if (prop == nullptr) return false;
    if (dot == std::string_view::npos) return true;
    // Only a property that holds an object can be stepped into; for "A.B" the walk ends here with
    // false when A is a number or a text.
    if (prop->Kind() != pf::TypeKind::kClass) return false;
    // The walk follows the objects as they are now, so the same path can exist at one moment and
    // not at another, when a property on the way holds null.
    object = pf::GetObjectProp(*object, *prop);
    if (object == nullptr) return false;
    path = path.substr(dot + 1);
  }
}

// The argument's type picks the branch at compile time. An int32_t 5 followed by a double 0.5 adds
// " 5 0.5", a rectangle adds its four sides as left, top, right, bottom, and another type adds
// nothing.
template <class A>
void AppendArg(std::string& line, const A& value) {
  if constexpr (std::is_same_v<A, int32_t>) {
    line += " " + std::to_string(value);
  } else if constexpr (std::is_same_v<A, double>) {
    line += " " + NumberText(value);
  } else if constexpr (std::is_same_v<A, pf::TRect>) {
    for (int32_t v : {value.left, value.top, value.right, value.bottom})
      line += " " + std::to_string(v);
  }
  // Flags the handler may set (Cancel) are no arguments of the line.
}

// A plot control set up as the published plot sets itself up, for builds whose TgPlot
// is the light plot without plot objects.
}  // namespace

// The index may be a bare number or a reference of the same kind: "Channel" with "3" or with
// "Channel3" both give channel 3. Throws Malformed for an unknown kind or a reference to another
// one.
std::pair<TgPlotKind, int32_t> ObjectOf(const std::string& kind, const std::string& index) {
  const KindName& k = KindOf(kind);
  return {k.kind, IndexOf(index, k.kind)};
}

// Handles messages until no paint is pending, then lets formdraw settle. The limit of 100 turns
// keeps a control that asks for a new paint in each paint from holding the script for good.
void SettlePaints(bool on_display) {
  for (int turn = 0; turn < 100 && pw::PaintPending(); ++turn) pf::Application().ProcessMessages();
  formdraw::Settle(on_display);
}

// Writes the form's client area as a PNG and throws when the picture or the file cannot be had.
// The wait for the display is bounded too: after 500 turns the picture is taken as it is.
void WriteFormPicture(pf::TCustomForm& form, bool on_display, const std::string& path) {
  // What is written is what the display shows, once it shows the last change.
  for (int turn = 0; on_display && turn < 500 && !pw::IsPresented(form.Handle()); ++turn)
    pw::RunEventsFor(10);
  const std::vector<uint32_t> picture =
      on_display ? pw::ReadBackWindow(form.Handle()) : pw::GetPicture(form.Handle());
  const int width = form.ClientWidth(), height = form.ClientHeight();
  // PngFromPixels gets a bare pointer with a width and a height, so the number of pixels must
  // match before it reads them; a short or empty picture would be read past its end. The cast
  // comes before the multiplication so that the product is formed in size_t.
  if (picture.size() != static_cast<size_t>(width) * height)
    throw std::runtime_error("the picture of " + form.Name() + " is missing");
  std::string error;
  if (!platform::base::WritePng(path, platform::base::PngFromPixels(picture.data(), width, height),
                                &error)) {
    throw std::runtime_error(error);
  }
}

// A new TgPlot in owner, as the published plot constructs itself.
brindle::TgPlotComponent* NewPlot(pf::TComponent* owner) { return new brindle::TgPlot(owner); }

// Without a precision std::to_chars writes the shortest text that reads back as the same double,
// so 0.1 prints as "0.1" and Real gets the exact value again. The point is the decimal sign in any
// locale, which keeps the output comparable between machines.
std::string NumberText(double value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, ec == std::errc() ? end : buffer);
}

// The hooks, the event handlers and the dialog responder capture this, so the object must stay
// where it was built until its destructor has taken the handlers and the responder away.
PlotCommands::PlotCommands(brindle::TgPlotComponent* plot, pf::TCustomForm* form, bool on_display,
                           std::ostream& out, bool axis_events)
    : plot_(plot),
      form_(form),
      on_display_(on_display),
      axis_events_(axis_events),
      out_(out),
      editor_(std::make_unique<EditorCommands>(plot, on_display, out)) {
  hooks_.popup_paths = true;
  // Command's result goes straight back to the caller of the hook: false means that the word is
  // none of the commands in the table.
  hooks_.command = [this](const std::vector<std::string>& w, bool check_only) {
    return Command(w, check_only);
  };
  // Input acts on the editor while it is open.
  hooks_.target = [this] { return editor_->Target(); };
  // Keeps the line number that Command puts in its error lines, and tells the editor commands that
  // checking is over, so that input goes to the real editor from now on.
  hooks_.before = [this](int line, const std::vector<std::string>& w) {
    line_ = line;
    editor_->Running();
    // Hit tests and cursor values see what the last change drew.
    if (IsInputLine(w)) PaintNow();
  };
  HookEvents();
}

// The plot must still exist here, since each unhook clears a member of it.
PlotCommands::~PlotCommands() {
  // The plot may outlive the run; its events must not reach a gone printer.
  for (const auto& unhook : unhooks_) unhook();
  // The responder is shared by the whole process and captures this, so it has to go with this
  // object. It is cleared only when QueueDialogAnswer has set it.
  if (responder_installed_) pw::SetCommonDialogResponder(nullptr);
}

// Assigns a printing handler to each event named below, replacing a handler the event already had,
// and stores for each an unhook that the destructor runs.
void PlotCommands::HookEvents() {
  // Every event but the three that customise texts prints one line with its integer and
  // double arguments in order.
  const auto bind = [this]<class... A>(pf::Event<void(pf::TObject*, A...)>& event,
                                       const char* name) {
    // The argument types come from the event's own declaration, so one lambda serves all
    // signatures. The sender is dropped; an event with the arguments 2 and 1.5 prints its name
    // followed by "2 1.5".
    event = [this, name](pf::TObject*, A... args) {
      std::string line = std::string("event ") + name;
      (AppendArg(line, static_cast<const std::remove_cvref_t<A>&>(args)), ...);
      out_ << line << "\n";
    };
    // Holds a reference to the plot's member, not a copy of the event; clearing a copy would leave
    // the handler in place.
    unhooks_.push_back([&event] { event = {}; });
  };
  brindle::TgPlotComponent* p = plot_;
// One name serves as the member and, through #name, as the printed text, so the two cannot drift
// apart.
#define KVX_PRINT_EVENT(name) bind(p->name, #name)
  KVX_PRINT_EVENT(OnClickXAxis);
  KVX_PRINT_EVENT(OnClickYAxis);
  KVX_PRINT_EVENT(OnClickDataView);
  KVX_PRINT_EVENT(OnClickLegend);
  KVX_PRINT_EVENT(OnClickChannel);
  KVX_PRINT_EVENT(OnClickLimit);
  KVX_PRINT_EVENT(OnClickDataCursor);
  KVX_PRINT_EVENT(OnClickAnnotation);
  KVX_PRINT_EVENT(OnDblClickXAxis);
  KVX_PRINT_EVENT(OnDblClickYAxis);
  KVX_PRINT_EVENT(OnDblClickDataView);
  KVX_PRINT_EVENT(OnDblClickLegend);
  KVX_PRINT_EVENT(OnDblClickChannel);
  KVX_PRINT_EVENT(OnDblClickLimit);
  KVX_PRINT_EVENT(OnDblClickDataCursor);
  KVX_PRINT_EVENT(OnDblClickAnnotation);
  KVX_PRINT_EVENT(OnClickDataPoint);
  KVX_PRINT_EVENT(OnDblClickDataPoint);
  KVX_PRINT_EVENT(OnDataCursorChange);
  // When axis events are off these six events are left as they are, neither hooked nor cleared
  // later.
  if (axis_events_) {
    KVX_PRINT_EVENT(OnXAxisMinChange);
    KVX_PRINT_EVENT(OnYAxisMinChange);
    KVX_PRINT_EVENT(OnXAxisSpanChange);
    KVX_PRINT_EVENT(OnYAxisSpanChange);
    KVX_PRINT_EVENT(OnXAxisMinSpanChange);
    KVX_PRINT_EVENT(OnYAxisMinSpanChange);
  }
  KVX_PRINT_EVENT(OnLimitLine1PositionChange);
  KVX_PRINT_EVENT(OnLimitLine2PositionChange);
  KVX_PRINT_EVENT(OnBeforePrint);
  KVX_PRINT_EVENT(OnAfterPrint);
  KVX_PRINT_EVENT(OnGotFocusChannel);
  KVX_PRINT_EVENT(OnGotFocusXAxis);
  KVX_PRINT_EVENT(OnGotFocusYAxis);
  KVX_PRINT_EVENT(OnGotFocusDataCursor);
  KVX_PRINT_EVENT(OnGotFocusDataView);
  KVX_PRINT_EVENT(OnGotFocusLegend);
  KVX_PRINT_EVENT(OnGotFocusAnnotation);
  KVX_PRINT_EVENT(OnLostFocusChannel);
  KVX_PRINT_EVENT(OnLostFocusXAxis);
  KVX_PRINT_EVENT(OnLostFocusYAxis);
  KVX_PRINT_EVENT(OnLostFocusDataCursor);
  KVX_PRINT_EVENT(OnLostFocusDataView);
  KVX_PRINT_EVENT(OnLostFocusLegend);
  KVX_PRINT_EVENT(OnLostFocusAnnotation);
  KVX_PRINT_EVENT(OnPopupMenuChannel);
  KVX_PRINT_EVENT(OnPopupMenuXAxis);
  KVX_PRINT_EVENT(OnPopupMenuYAxis);
  KVX_PRINT_EVENT(OnPopupMenuDataCursor);
  KVX_PRINT_EVENT(OnPopupMenuDataView);
  KVX_PRINT_EVENT(OnPopupMenuLegend);
  KVX_PRINT_EVENT(OnPopupMenuLimit);
  KVX_PRINT_EVENT(OnPopupMenuAnnotation);
  KVX_PRINT_EVENT(OnBeforeLoadProperties);
  KVX_PRINT_EVENT(OnAfterLoadProperties);
  KVX_PRINT_EVENT(OnBeforeZoomBox);
  KVX_PRINT_EVENT(OnAnnotationCoordinatesChange);
  KVX_PRINT_EVENT(OnAnnotationCoordinatesChangeFinished);
#undef KVX_PRINT_EVENT
}

// Tells the lines that act like a user's mouse or keyboard, for which the hook paints first. The
// words must not be empty, and the comparison minds the case. A new input command has to be added
// here too, or its hit test would see the plot as it was last drawn.
bool PlotCommands::IsInputLine(const std::vector<std::string>& w) {
  static const char* const kInput[] = {"click", "down",    "up",    "dblclick", "move", "wheel",
                                       "key",   "keydown", "keyup", "type",     "focus"};
  for (const char* c : kInput)
    if (w[0] == c) return true;
  return false;
}

// Asks for a new paint and waits until it is done. Lines that read values the plot works out while
// drawing call this first, or they would print the values of the previous paint.
void PlotCommands::PaintNow() {
  plot_->InvalidateNow();
  SettlePaints(on_display_);
}

// Takes the picture at once, without the wait for the display that WriteFormPicture makes.
std::vector<uint32_t> PlotCommands::Picture() const {
  return on_display_ ? pw::ReadBackWindow(form_->Handle()) : pw::GetPicture(form_->Handle());
}

void PlotCommands::WritePicture(const std::string& path) const {
  WriteFormPicture(*form_, on_display_, path);
}

// Prints one line for each channel and cursor, then one line of selected objects. It does not
// paint itself; State does that before the call.
void PlotCommands::PrintState() {
  for (int i = 0; i < plot_->ChannelCount(); ++i) {
    auto* c = dynamic_cast<brindle::TgPlotChannelCustom*>(plot_->Object(TgPlotKind::kChannel, i));
    // A channel of another type is skipped but still counts, so the printed numbers stay the ones
    // a script uses in "Channel3". The cursors below follow the same rule.
    if (c == nullptr) continue;
    const brindle::TgPlotDataStatistics& s = c->Statistics();
    // The fields are the index, the number of points, the first and last visible index, then
    // minimum, maximum and mean of X and the same of Y.
    out_ << "channel " << i << " " << c->Count() << " " << c->FirstVisibleIndex() << " "
         << c->LastVisibleIndex();
    for (double v : {s.XMin, s.XMax, s.XMean, s.YMin, s.YMax, s.YMean})
      out_ << " " << NumberText(v);
    out_ << "\n";
  }
  for (int i = 0; i < plot_->DataCursorCount(); ++i) {
    auto* c = dynamic_cast<brindle::TgPlotDataCursor*>(plot_->Object(TgPlotKind::kDataCursor, i));
    if (c == nullptr) continue;
    out_ << "cursor " << i << " " << static_cast<int>(c->CursorStatus()) << " "
         << NumberText(c->CursorX()) << " " << NumberText(c->CursorY()) << " "
         << formdraw::Json(c->HintText()) << "\n";
  }
  std::string names;
  brindle::TgPlotObjectManager* all = plot_->ObjectManager();
  for (int i = 0; i < all->Count(); ++i) {
    const brindle::TgPlotObject* o = all->Items(i);
    if (!o->UserSelected()) continue;
    // The separator goes in front of each name but the first, so nothing has to be cut off the
    // end; with nothing selected the line reads "selected []".
    names += (names.empty() ? "" : ", ") + formdraw::Json(o->Name());
  }
  out_ << "selected [" << names << "]\n";
}

// ---- the plot's files and its log ----

std::function<void()> PlotCommands::Log(const std::vector<std::string>& w, bool) {
  brindle::TgPlotComponent* p = plot_;
  const std::string& how = w[1];
  if (how == "start" || how == "append") {
    const bool append = how == "append";
    // The log's name is asked for when the work runs, not when the line is read, because an
    // earlier `set` line of the same script may change it.
    return Writing([p] { return p->LogFileName(); }, &platform::base::kTextOutput,
                   [p, append] { p->StartLogging(append); });
  }
  if (how == "stop") return [p] { p->StopLogging(); };
  if (how == "flush") return [p] { p->FlushLog(); };
  throw Malformed("usage: log start|append|stop|flush");
}

// Serves config, data and annotations, told apart by the first word. Only saving goes through
// Writing: a load that fails prints its error but does not count as a missing output.
std::function<void()> PlotCommands::PlotFile(const std::vector<std::string>& w, bool) {
  brindle::TgPlotComponent* p = plot_;
  const std::string& cmd = w[0];
  if (w[1] != "save" && w[1] != "load") throw Malformed("usage: " + cmd + " save|load FILE");
  const bool save = w[1] == "save";
  const std::string file = Text(w[2]);
  const auto saving = [this, file](std::function<void()> work) {
    return Writing([file] { return file; }, &platform::base::kTextOutput, std::move(work));
  };
  if (cmd == "config") {
    if (save) return saving([p, file] { p->SavePropertiesToFile(file); });
    return [p, file] { p->LoadPropertiesFromFile(file); };
  }
  if (cmd == "data") {
    if (save) return saving([p, file] { p->SaveDataToFile(file); });
    return [p, file] { p->LoadDataFromFile(file); };
  }
  // The table sends three commands here and two have returned by now, so this is annotations.
  if (save) return saving([p, file] { p->SaveAnnotationsToFile(file); });
  return [p, file] { p->LoadAnnotationsFromFile(file); };
}

// Wraps work that writes a file. The path is a function so that it can be worked out at run time,
// and a null kind skips the test of the file name. The work is not started when that test refuses
// the name.
std::function<void()> PlotCommands::Writing(std::function<std::string()> path,
                                            const platform::base::OutputKind* kind,
                                            std::function<void()> work) {
  return [this, path = std::move(path), kind, work = std::move(work)] {
    try {
      const std::string file = path();
      // An empty name is the writer's to refuse, in its own words.
      if (kind != nullptr && !file.empty()) {
        if (const std::string refusal = platform::base::OutputRefusal(file, *kind);
            !refusal.empty())
          throw pf::Exception(refusal + ", nothing written");
      }
      work();
    } catch (...) {
      // Covers a failure of the path, of the name test and of the work alike. The exception goes
      // on to Command, which prints it; the flag stays set while the script continues.
      output_missing_ = true;
      throw;
    }
  };
}

// Loads in the fixed order config, data, annotations and skips an empty name. An exception from
// one file passes to the caller and leaves the files after it unread.
void LoadPlotFiles(brindle::TgPlotComponent* plot, const PlotFiles& files) {
  if (!files.config.empty()) plot->LoadPropertiesFromFile(files.config);
  if (!files.data.empty()) plot->LoadDataFromFile(files.data);
  if (!files.annotations.empty()) plot->LoadAnnotationsFromFile(files.annotations);
}

// ---- the commands ----

// A command of the table: its name; its words in full, from which a line's count is
// checked and whose text a wrong count prints (null: the command checks its own words);
// the file it writes, as the program's usage lists it (null for none); and the member
// that reads its words and returns the line's work. Those that write files come first,
// in the usage's order.
struct PlotCommands::CommandRule {
  const char* name;
  const char* usage;
  const char* writes;
  std::function<void()> (PlotCommands::*parse)(const std::vector<std::string>& w,
                                               bool check_only);
};

// The blanks in the usage text are counted to check a line, so its wording is part of the rule: an
// added blank makes the command ask for one more word. Alternatives are therefore joined by "|"
// without blanks. A row without a usage text must have a member that checks its own words.
const PlotCommands::CommandRule PlotCommands::kCommands[] = {
    {"png", "png FILE", "OUT.png", &PlotCommands::Png},
    {"editor", nullptr, "png OUT.png", &PlotCommands::Editor},
    {"printplot", "printplot FILE", "OUT.pdf", &PlotCommands::PrintPlot},
    {"export", "export FILE", "OUT", &PlotCommands::Export},
    {"clipboard", "clipboard 2|14|87 FILE", "2|14|87 OUT", &PlotCommands::Clipboard},
    {"config", "config save|load FILE", "save OUT", &PlotCommands::PlotFile},
    {"data", "data save|load FILE", "save OUT", &PlotCommands::PlotFile},
    {"annotations", "annotations save|load FILE", "save OUT", &PlotCommands::PlotFile},
    {"save", "save C FILE", "C OUT", &PlotCommands::ChannelFile},
    {"log", "log start|append|stop|flush", "start|append (into LogFileName)", &PlotCommands::Log},
    {"add", "add KIND", nullptr, &PlotCommands::Add},
    {"deleteall", "deleteall KIND", nullptr, &PlotCommands::DeleteAll},
    {"delete", "delete KIND I", nullptr, &PlotCommands::Delete},
    {"set", "set PATH VALUE", nullptr, &PlotCommands::Set},
    {"get", "get PATH", nullptr, &PlotCommands::Get},
    {"point", "point C X Y", nullptr, &PlotCommands::Point},
    {"ramp", "ramp C N X0 DX Y0 DY", nullptr, &PlotCommands::Series},
    {"sine", "sine C N X0 DX AMP PERIOD", nullptr, &PlotCommands::Series},
    {"null", "null C I", nullptr, &PlotCommands::Null},
    {"clear", "clear C", nullptr, &PlotCommands::Clear},
    {"load", "load C FILE", nullptr, &PlotCommands::ChannelFile},
    {"band", "band L POS E1 E2", nullptr, &PlotCommands::Band},
    {"column", "column T TITLE", nullptr, &PlotCommands::TableText},
    {"row", "row T \"A|B|C\"", nullptr, &PlotCommands::TableText},
    {"state", "state", nullptr, &PlotCommands::State},
    {"dump", "dump C", nullptr, &PlotCommands::Dump},
    {"repaint", "repaint N", nullptr, &PlotCommands::Repaint},
    {"copy", "copy", nullptr, &PlotCommands::Copy},
    {"answer", nullptr, nullptr, &PlotCommands::Answer},
};

// Lists the rows that write a file, in table order, as name and output: the row of `save` gives
// "save C OUT". A new command that writes a file appears here through its writes text alone.
std::string PlotCommands::FileCommandsUsage() {
  std::vector<std::string> items;
  for (const CommandRule& r : kCommands) {
    if (r.writes) items.push_back(std::string(r.name) + " " + r.writes);
  }
  return platform::base::WrapList("script commands that write files:", items, 88, 2);
}

// Returns false for a word outside the table and true for a command, even when its work failed.
// Malformed is thrown from the reading step, outside the try block, and so reaches the caller.
bool PlotCommands::Command(const std::vector<std::string>& w, bool check_only) {
  const CommandRule* rule = platform::base::FindCommandRow(kCommands, w[0]);
  if (rule == nullptr) return false;
  if (rule->usage) {
    const std::string_view usage = rule->usage;
    // "point C X Y" has three blanks, so its line must have four words.
    Need(w, static_cast<size_t>(std::count(usage.begin(), usage.end(), ' ')) + 1, rule->usage);
  }
  // Each command reads its words first (a Malformed line stops the run), then returns
  // the work to do; a failure of the work is reported and the script goes on.
  const std::function<void()> work = (this->*rule->parse)(w, check_only);
  // A check ends here: the words have been read and a malformed one has thrown, but nothing has
  // been done to the plot.
  if (check_only) return true;
  try {
    work();
  } catch (const std::exception& e) {
    out_ << "error " << line_ << " " << formdraw::Json(e.what()) << "\n";
  }
  return true;
}

// Looks the channel up at each call, so that work naming a channel which an earlier line adds
// finds it at run time. The exception is thrown within the work and becomes an error line.
brindle::TgPlotChannelCustom* PlotCommands::Channel(int32_t index) const {
  auto* c =
      dynamic_cast<brindle::TgPlotChannelCustom*>(plot_->Object(TgPlotKind::kChannel, index));
  if (c == nullptr) throw pf::Exception("Channel " + std::to_string(index) + " holds no points");
  return c;
}

// PATH: the plot's own property path, or an object reference, ".", a path within it.
pf::TPersistent* PlotCommands::Target(const std::string& path, std::string* rest) const {
  // "Channel0.Name" gives channel 0 and the rest "Name". If the part before the first dot is no
  // reference, the plot is returned and the rest is the whole path; the same holds for a path
  // without a dot, even "Channel0".
  const size_t dot = path.find('.');
  if (dot != std::string::npos) {
    if (const auto ref = ObjectReference(std::string_view(path).substr(0, dot))) {
      *rest = path.substr(dot + 1);
      return plot_->Object(ref->first, ref->second);
    }
  }
  *rest = path;
  return plot_;
}

namespace {

// Refuses only what no object could have: an empty path, or one that starts or ends with a dot.
// Whether the property exists is decided when the work runs, since the object may not have been
// added yet.
void CheckPath(const std::string& path) {
  const size_t dot = path.find('.');
  if (path.empty() || path.back() == '.' || dot == 0) throw Malformed("bad path " + path);
}

}  // namespace

// The kind is read now and the object is added when the work runs. The switch has no default and
// names all the kinds of the table; a new kind needs a case here, in DeleteAll and in Delete.
std::function<void()> PlotCommands::Add(const std::vector<std::string>& w, bool) {
  brindle::TgPlotComponent* p = plot_;
  const KindName& k = KindOf(w[1]);
  return [this, p, &k] {
    int index = 0;
    switch (k.kind) {
      case TgPlotKind::kToolBar:
        index = p->AddToolBar();
        break;
      case TgPlotKind::kLegend:
        index = p->AddLegend();
        break;
      case TgPlotKind::kTable:
        index = p->AddTable();
        break;
      case TgPlotKind::kXAxis:
        index = p->AddXAxis();
        break;
      case TgPlotKind::kYAxis:
        index = p->AddYAxis();
        break;
      case TgPlotKind::kChannel:
        index = p->AddChannel();
        break;
      case TgPlotKind::kDataView:
        index = p->AddDataView();
        break;
      case TgPlotKind::kDataCursor:
        index = p->AddDataCursor();
        break;
      case TgPlotKind::kLimit:
        index = p->AddLimit();
        break;
      case TgPlotKind::kLabel:
        index = p->AddLabel();
        break;
      case TgPlotKind::kAnnotation:
        index = p->AddAnnotation();
        break;
    }
    // Prints the index the plot gave the new object, with the table's spelling of its kind: after
    // `add channel` the line starts with "Channel".
    out_ << k.name << " " << index << "\n";
  };
}

std::function<void()> PlotCommands::DeleteAll(const std::vector<std::string>& w, bool) {
  brindle::TgPlotComponent* p = plot_;
  const KindName& k = KindOf(w[1]);
  return [p, &k] {
    switch (k.kind) {
      case TgPlotKind::kToolBar:
        p->DeleteAllToolBars();
        break;
      case TgPlotKind::kLegend:
        p->DeleteAllLegends();
        break;
      case TgPlotKind::kTable:
        p->DeleteAllTables();
        break;
      case TgPlotKind::kXAxis:
        p->DeleteAllXAxes();
        break;
      case TgPlotKind::kYAxis:
        p->DeleteAllYAxes();
        break;
      case TgPlotKind::kChannel:
        p->DeleteAllChannels();
        break;
      case TgPlotKind::kDataView:
        p->DeleteAllDataViews();
        break;
      case TgPlotKind::kDataCursor:
        p->DeleteAllDataCursors();
        break;
      case TgPlotKind::kLimit:
        p->DeleteAllLimits();
        break;
      case TgPlotKind::kLabel:
        p->DeleteAllLabels();
        break;
      case TgPlotKind::kAnnotation:
        p->DeleteAllAnnotations();
        break;
    }
  };
}

std::function<void()> PlotCommands::Delete(const std::vector<std::string>& w, bool) {
  brindle::TgPlotComponent* p = plot_;
  const KindName& k = KindOf(w[1]);
  // Takes "2" or, for a channel, "Channel2"; a reference to another kind is malformed. Whether the
  // object exists is left to the plot when the work runs.
  const int32_t i = IndexOf(w[2], k.kind);
  return [p, &k, i] {
    switch (k.kind) {
      case TgPlotKind::kToolBar:
        p->DeleteToolBar(i);
        break;
      case TgPlotKind::kLegend:
        p->DeleteLegend(i);
        break;
      case TgPlotKind::kTable:
        p->DeleteTable(i);
        break;
      case TgPlotKind::kXAxis:
        p->DeleteXAxis(i);
        break;
      case TgPlotKind::kYAxis:
        p->DeleteYAxis(i);
        break;
      case TgPlotKind::kChannel:
        p->DeleteChannel(i);
        break;
      case TgPlotKind::kDataView:
        p->DeleteDataView(i);
        break;
      case TgPlotKind::kDataCursor:
        p->DeleteDataCursor(i);
        break;
      case TgPlotKind::kLimit:
        p->DeleteLimit(i);
        break;
      case TgPlotKind::kLabel:
        p->DeleteLabel(i);
        break;
      case TgPlotKind::kAnnotation:
        p->DeleteAnnotation(i);
        break;
    }
  };
}

std::function<void()> PlotCommands::Set(const std::vector<std::string>& w, bool) {
  CheckPath(w[1]);
  // The value may be a JSON string, which lets it hold blanks; a word without a leading quote is
  // taken as it stands.
  const std::string path = w[1], value = Text(w[2]);
  return [this, path, value] {
    std::string rest;
    pf::TPersistent* t = Target(path, &rest);
    // Tested before the assignment so that a mistyped path is reported with the words of the
    // script, including the object's part that Target has cut off.
    if (!HasProperty(*t, rest)) throw pf::Exception("no property " + path);
    brindle::SetPropertyByName(*t, "", pf::Variant(value), rest);
  };
}

// Writes all the properties of the object into a list and picks the one asked for, so the value
// appears in the text form that the property writer uses.
std::function<void()> PlotCommands::Get(const std::vector<std::string>& w, bool) {
  CheckPath(w[1]);
  const std::string path = w[1];
  return [this, path] {
    // The paint comes before the property is read, so a value that drawing changes is the current
    // one.
    PaintNow();
    std::string rest;
    pf::TPersistent* t = Target(path, &rest);
    pf::TStringList lines;
    brindle::WritePropertiesToStrings(*t, "", lines);
    std::string value;
    if (!brindle::ExtractNameValue(rest, value, lines)) throw pf::Exception("no property " + path);
    out_ << "get " << path << " = " << value << "\n";
  };
}

// The numbers are read with the line, the channel is looked up when the work runs: a bad number
// stops the run, a missing channel only prints an error.
std::function<void()> PlotCommands::Point(const std::vector<std::string>& w, bool) {
  const int32_t c = IndexOf(w[1], TgPlotKind::kChannel);
  const double x = Real(w[2]), y = Real(w[3]);
  return [this, c, x, y] { Channel(c)->AppendPoint(x, y); };
}

// ramp and sine.
std::function<void()> PlotCommands::Series(const std::vector<std::string>& w, bool) {
  const int32_t c = IndexOf(w[1], TgPlotKind::kChannel);
  // Ten million points at most; a larger count is malformed before a single point is added.
  const int32_t n = Count(w[2], 10'000'000);
  const double x0 = Real(w[3]), dx = Real(w[4]), a = Real(w[5]), b = Real(w[6]);
  const bool ramp = w[0] == "ramp";
  // Everything is captured by value, because the words of the line may be gone when the work runs.
  return [=, this] {
    brindle::TgPlotChannelCustom* ch = Channel(c);
    for (int32_t k = 0; k < n; ++k) {
      // For ramp the last two words are the start and the step of Y: `ramp 0 3 10 2 5 1` adds
      // (10,5), (12,6) and (14,7). For sine they are the amplitude and the period, counted in
      // points and not in units of X: with amplitude 2 and period 4, the point k = 1 has Y = 2.
      const double y = ramp ? a + k * b : a * std::sin(2 * std::numbers::pi * k / b);
      // X is worked out from k each time and not summed up, so rounding errors do not pile up over
      // a long series.
      ch->AppendPoint(x0 + k * dx, y);
    }
  };
}

std::function<void()> PlotCommands::Null(const std::vector<std::string>& w, bool) {
  const int32_t c = IndexOf(w[1], TgPlotKind::kChannel);
  // The point's index is not compared with the channel's number of points here.
  const int32_t i = Count(w[2], INT32_MAX);
  return [this, c, i] { Channel(c)->SetNull(i, true); };
}

std::function<void()> PlotCommands::Clear(const std::vector<std::string>& w, bool) {
  const int32_t c = IndexOf(w[1], TgPlotKind::kChannel);
  return [this, c] { Channel(c)->Clear(); };
}

// load and save.
std::function<void()> PlotCommands::ChannelFile(const std::vector<std::string>& w, bool) {
  const int32_t c = IndexOf(w[1], TgPlotKind::kChannel);
  const std::string file = Text(w[2]);
  // Loading writes nothing and so stays outside Writing; saving below gets the name test and the
  // record of a missing output.
  if (w[0] == "load") return [this, c, file] { Channel(c)->LoadDataFromFile(file, true); };
  return Writing([file] { return file; }, &platform::base::kTextOutput,
                 [this, c, file] { Channel(c)->SaveDataToFile(file); });
}

std::function<void()> PlotCommands::Band(const std::vector<std::string>& w, bool) {
  brindle::TgPlotComponent* p = plot_;
  const int32_t l = IndexOf(w[1], TgPlotKind::kLimit);
  const double position = Real(w[2]), edge1 = Real(w[3]), edge2 = Real(w[4]);
  return [p, l, position, edge1, edge2] {
    // Tested by type, since a limit object of another class has no list of band points.
    auto* limit = dynamic_cast<brindle::TgPlotLimit*>(p->Object(TgPlotKind::kLimit, l));
    if (!limit) throw pf::Exception("Limit" + std::to_string(l) + " takes no band points");
    limit->Data().Append(position, edge1, edge2);
    // The point goes straight into the limit's data, so the change is announced by hand, and only
    // after the point is in place.
    limit->DoChange();
  };
}

// column and row.
std::function<void()> PlotCommands::TableText(const std::vector<std::string>& w, bool) {
  brindle::TgPlotComponent* p = plot_;
  const int32_t t = IndexOf(w[1], TgPlotKind::kTable);
  std::string text = Text(w[2]);
  const bool column = w[0] == "column";
  // A row's cells are the lines of its text.
  if (!column)
    for (char& ch : text)
      if (ch == '|') ch = '\n';
  return [p, t, text, column] {
    auto* table = dynamic_cast<brindle::TgPlotTable*>(p->Object(TgPlotKind::kTable, t));
    if (table == nullptr) throw pf::Exception("Table " + std::to_string(t) + " holds no cells");
    if (column) {
      table->AddColumn(text);
    } else {
      table->AddRow(text);
    }
  };
}

std::function<void()> PlotCommands::State(const std::vector<std::string>&, bool) {
  return [this] {
    PaintNow();
    PrintState();
  };
}

// Prints one line per point: channel, index, X, Y and a mark. Null is tested before empty, so a
// point that is both prints "null".
std::function<void()> PlotCommands::Dump(const std::vector<std::string>& w, bool) {
  const int32_t c = IndexOf(w[1], TgPlotKind::kChannel);
  return [this, c] {
    PaintNow();
    brindle::TgPlotChannelCustom* ch = Channel(c);
    for (int32_t i = 0; i < ch->Count(); ++i) {
      out_ << "point " << c << " " << i << " " << NumberText(ch->GetX(i)) << " "
           << NumberText(ch->GetY(i)) << " "
           << (ch->GetNull(i)    ? "null"
               : ch->GetEmpty(i) ? "empty"
                                 : "-")
           << "\n";
    }
  };
}

std::function<void()> PlotCommands::Png(const std::vector<std::string>& w, bool) {
  const std::string file = Text(w[1]);
  // The paint is part of the guarded work, so a failure to draw counts as a missing output just as
  // a failure to write does.
  return Writing([file] { return file; }, nullptr, [this, file] {
    PaintNow();
    WritePicture(file);
  });
}

std::function<void()> PlotCommands::Repaint(const std::vector<std::string>& w, bool) {
  const int32_t n = Count(w[1], 100000);
  // The time is divided by the count below, so zero is refused while the line is read.
  if (n == 0) throw Malformed("repaint needs at least one paint");
  return [this, n] {
    // One paint outside the measurement takes up the changes of earlier lines, which would
    // otherwise be charged to the first timed paint.
    PaintNow();
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < n; ++i) PaintNow();
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    // The mean time of one paint in milliseconds, including the handling of messages that PaintNow
    // waits for.
    out_ << "repaint " << n << " " << NumberText(spent.count() / n) << "\n";
  };
}

std::function<void()> PlotCommands::Editor(const std::vector<std::string>& w, bool check_only) {
  // The editor commands get check_only as well, because names of controls are looked up while a
  // line is read.
  std::function<void()> work = editor_->Parse(w, check_only);
  // `editor png FILE` writes its picture as `png` does.
  if (w.size() == 3 && w[1] == "png")
    work = Writing([file = Text(w[2])] { return file; }, nullptr, std::move(work));
  return work;
}

// ---- Clipboard, printing, image export and dialog answers ----

namespace {

struct DialogKindName {
  const char* name;
  pw::CommonDialogKind kind;
};
// "file" stands for the save dialog here; the responder lets the same answer serve an open dialog.
// The names are also the first word of the answer line.
constexpr DialogKindName kDialogKinds[] = {{"file", pw::CommonDialogKind::kSave},
                                           {"font", pw::CommonDialogKind::kFont},
                                           {"color", pw::CommonDialogKind::kColor},
                                           {"print", pw::CommonDialogKind::kPrint}};

// A word as an answer line's word: quoted when it holds a blank.
std::string AnswerWord(const std::string& word) {
  // An empty word is quoted too, or it would vanish between the blanks of the line. A quote inside
  // the word is refused only when the word needs quoting.
  const std::string text = Text(word);
  if (text.find_first_of(" \t") == std::string::npos && !text.empty()) return text;
  if (text.find('"') != std::string::npos) throw Malformed("an answer cannot hold '\"'");
  return '"' + text + '"';
}

// The filter a user picks for the file they type: the first whose patterns hold "*.EXT"
// of its extension, case ignored; 0 (the one asked for) when none does. The save dialog
// would otherwise add its filter's extension to a name of another type.
uint32_t FilterOf(const pw::CommonDialogRequest& request, const std::string& file) {
  // Looks for the last dot or slash, whichever comes later. For "out.d/plot" that is the slash, so
  // the dot in the folder's name is not taken for an extension.
  const size_t dot = file.find_last_of("./");
  if (dot == std::string::npos || file[dot] != '.') return 0;
  const std::string wanted = "*" + file.substr(dot);
  for (size_t i = 0; i < request.filters.size(); ++i) {
    std::string_view patterns = request.filters[i].second;
    while (!patterns.empty()) {
      // The last pattern has no ";" after it; find then gives npos, and the minimum turns that
      // into the end of the text.
      const size_t end = std::min(patterns.find(';'), patterns.size());
      // Filters are counted from 1, as 0 means the one asked for. With "*.bmp" first and
      // "*.jpg;*.jpeg" second, "a.JPEG" gives 2.
      if (pf::SameText(patterns.substr(0, end), wanted)) return static_cast<uint32_t>(i + 1);
      patterns.remove_prefix(std::min(end + 1, patterns.size()));
    }
  }
  return 0;
}

// Writes the clipboard's graphic of format as its file: a bitmap as BMP, a metafile as
// EMF, a JPEG image as JPEG.
void SaveClipboardFormat(uint32_t format, const std::string& file) {
  // Clipboard lets only three formats through, so the last branch is the JPEG one. Each graphic is
  // assigned from the clipboard and writes its own file type.
  if (format == pf::CF_BITMAP) {
    pf::TBitmap bitmap;
    bitmap.Assign(&pf::Clipboard());
    bitmap.SaveToFile(file);
  } else if (format == pf::CF_ENHMETAFILE) {
    pf::TMetafile metafile;
    metafile.Assign(&pf::Clipboard());
    metafile.SaveToFile(file);
  } else {
    pf::TJPEGImage jpeg;
    jpeg.Assign(&pf::Clipboard());
    jpeg.SaveToFile(file);
  }
}

// The kind an exported picture takes from its name's extension; null for another
// extension, to which the save dialog adds its filter's.
const platform::base::OutputKind* ExportKind(const std::string& file) {
  std::string extension = std::filesystem::path(file).extension().string();
  // The cast to unsigned char is needed: std::tolower is undefined for a negative char, which a
  // letter outside ASCII can be. It makes "Plot.JPG" match ".jpg".
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".bmp") return &platform::base::kBmpOutput;
  if (extension == ".emf") return &platform::base::kEmfOutput;
  if (extension == ".jpg" || extension == ".jpeg") return &platform::base::kJpegOutput;
  return nullptr;
}

}  // namespace

// Answers are used in the order they were queued, apart from those put in front, which are for a
// dialog the caller is about to open itself.
void PlotCommands::QueueDialogAnswer(pw::CommonDialogKind kind, std::string line, bool front) {
  if (front) {
    dialog_answers_.push_front({kind, std::move(line)});
  } else {
    dialog_answers_.push_back({kind, std::move(line)});
  }
  // One responder serves the whole queue and reads it anew for each dialog, so it is set once,
  // with the first answer, and stays until the destructor.
  if (responder_installed_) return;
  responder_installed_ = true;
  pw::SetCommonDialogResponder([this](const pw::CommonDialogRequest& request) {
    // A file answer serves the open and the save dialogs alike.
    const auto family = [](pw::CommonDialogKind k) {
      return k == pw::CommonDialogKind::kOpen ? pw::CommonDialogKind::kSave : k;
    };
    // Takes the first answer of the dialog's family and leaves the others in place: a font answer
    // queued ahead of a file answer does not block a save dialog.
    const auto fits =
        std::find_if(dialog_answers_.begin(), dialog_answers_.end(),
                     [&](const DialogAnswer& a) { return family(a.kind) == family(request.kind); });
    // A dialog nobody queued an answer for gets an empty answer at once, so a script does not hang
    // on it.
    if (fits == dialog_answers_.end()) return pw::CommonDialogAnswer{};
    // The text is moved out before the entry is erased, since erasing ends the life of what fits
    // points to.
    std::string line = std::move(fits->line);
    dialog_answers_.erase(fits);
    // PrintPlot reads this to tell a cancel the script asked for from a dialog that had no answer.
    cancel_answered_ = line == "cancel";
    pw::CommonDialogAnswer answer = pw::ScriptedCommonDialogResponder({std::move(line)})(request);
    // Only a single chosen file sets the filter; with several files, or after a cancel, the answer
    // stays as the scripted responder made it.
    if (answer.ok && answer.files.size() == 1)
      answer.filter_index = FilterOf(request, answer.files[0]);
    return answer;
  });
}

std::function<void()> PlotCommands::Copy(const std::vector<std::string>&, bool) {
  brindle::TgPlotComponent* p = plot_;
  return [p] { p->CopyToClipboard(); };
}

std::function<void()> PlotCommands::Clipboard(const std::vector<std::string>& w, bool) {
  const auto format = Digits(w[1]);
  // These are the formats SaveClipboardFormat can write; any other number stops the run while the
  // line is read.
  if (!format || (*format != 2 && *format != 14 && *format != 87))
    throw Malformed("clipboard takes format 2, 14 or 87, not " + w[1]);
  const std::string file = Text(w[2]);
  // The kind must agree with the branch SaveClipboardFormat takes for the format, as it decides
  // which names Writing refuses.
  const platform::base::OutputKind* kind = *format == pf::CF_BITMAP ? &platform::base::kBmpOutput
                                           : *format == pf::CF_ENHMETAFILE
                                               ? &platform::base::kEmfOutput
                                               : &platform::base::kJpegOutput;
  return Writing(
      [file] { return file; }, kind,
      [format = static_cast<uint32_t>(*format), file] { SaveClipboardFormat(format, file); });
}

std::function<void()> PlotCommands::Export(const std::vector<std::string>& w, bool) {
  brindle::TgPlotComponent* p = plot_;
  // Built while the line is read, so that a name which cannot be quoted stops the run before the
  // script starts its work.
  const std::string line = "file " + AnswerWord(w[1]);
  const std::string file = Text(w[1]);
  // A name with another extension has no kind and skips the name test, because the dialog may
  // still add an extension to it.
  return Writing([file] { return file; }, ExportKind(file),
                 [this, p, line, file] {
                   // The save dialog refuses a folder that does not exist, which would end the
                   // export without a word.
                   const std::filesystem::path folder = std::filesystem::path(file).parent_path();
                   // A name without a folder part has an empty parent path and means the current
                   // folder, which needs no test.
                   if (!folder.empty() && !std::filesystem::is_directory(folder)) {
                     throw pf::Exception("export " + file + ": no folder " + folder.string() +
                                         ", nothing written");
                   }
                   // Put in front of the queue, so this export gets its own file name even when
                   // `answer file` lines are still waiting for later dialogs. It must be queued
                   // before the dialog opens, which happens in the next call.
                   QueueDialogAnswer(pw::CommonDialogKind::kSave, line, true);
                   p->SaveImageDialog();
                 });
}

// Prints into a file and judges by that file whether anything was printed, because PrintPlot gives
// no result back to look at.
std::function<void()> PlotCommands::PrintPlot(const std::vector<std::string>& w, bool) {
  brindle::TgPlotComponent* p = plot_;
  const std::string file = Text(w[1]);
  return Writing([file] { return file; }, &platform::base::kPdfOutput,
                 [this, p, file] {
                   pf::TPrinter* printer = pf::Printer();
                   printer->SetOutputFile(file);
                   // Sets the printer's output file again on every way out, a throw included; the
                   // printer is shared, and a later print would otherwise go to this script line's
                   // file.
                   struct Reset {
                     pf::TPrinter* printer;
                     ~Reset() { printer->SetOutputFile(""); }
                   } reset{printer};
                   std::error_code error;
                   // The overload with an error code does not throw for a missing file, so a set
                   // error here means that there was no file to compare with.
                   const auto before = std::filesystem::last_write_time(file, error);
                   const bool existed = !error;
                   // Cleared first, since an earlier dialog may have left it set and would hide a
                   // print that did not happen.
                   cancel_answered_ = false;
                   p->PrintPlot();
                   // The print dialog is cancelled when no `answer print` line waits for it, and
                   // then nothing is printed in silence; a cancel the script asked for is no
                   // failure.
                   const auto after = std::filesystem::last_write_time(file, error);
                   // Nothing was printed if the file is still missing, or if it was there before
                   // and its time has not changed. A new file, or an old one with another time,
                   // counts as printed.
                   if ((error || (existed && after == before)) && !cancel_answered_) {
                     throw pf::Exception("printplot " + file +
                                         ": nothing printed (the print dialog was cancelled; an "
                                         "`answer print PRINTER` line answers it)");
                   }
                 });
}

std::function<void()> PlotCommands::Answer(const std::vector<std::string>& w, bool) {
  // The table gives no usage text for this command, because the number of words depends on the
  // dialog; so the count is checked here.
  if (w.size() < 2) throw Malformed("usage: answer file|font|color|print ...|cancel");
  const DialogKindName* kind = nullptr;
  for (const DialogKindName& k : kDialogKinds)
    if (w[1] == k.name) kind = &k;
  if (kind == nullptr) throw Malformed("answer file, font, color or print, not " + w[1]);
  std::string line;
  // Only the bare word cancels. A quoted "cancel" still has its quotes here, so it goes to the
  // other branch and becomes an answer of that text.
  if (w.size() == 3 && w[2] == "cancel") {
    line = "cancel";
  } else {
    line = kind->name;
    for (size_t i = 2; i < w.size(); ++i) line += " " + AnswerWord(w[i]);
    // The line is parsed once now just to find mistakes while the script is read; the responder
    // parses it again when the dialog opens.
    if (!pw::ParseCommonDialogAnswer(kind->kind, line)) throw Malformed("bad answer: " + line);
  }
  // Goes to the back of the queue, so several answers for one kind of dialog are used in the order
  // of their lines.
  return [this, kind = kind->kind, line] { QueueDialogAnswer(kind, line, false); };
}

}  // namespace plotdraw
