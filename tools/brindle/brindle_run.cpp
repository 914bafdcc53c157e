/*
 * Runs the demo form for a set time or until it closes, and writes what happens as lines of text
 * and PNG pictures. RunBrindle parses the arguments and hands them to Program, whose Run reads the
 * input files, starts the servers, creates and binds the form, checks the script and only then
 * shows it. From there time moves through Advance alone, called by the script's waits and then for
 * the remaining time. now_ is the run's time in milliseconds, and it stamps the output lines
 * between start and end. Headless runs step a manual clock, while windowed runs follow the real
 * one.
 */
#include "tools/brindle/brindle_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <typeinfo>

#include "desktop/app/program.h"
#include "desktop/instruments/property_text.h"
#include "desktop/instruments/vcl_component.h"
#include "platform/base/clock.h"
#include "platform/base/json_text.h"
#include "platform/base/file_bytes.h"
#include "platform/base/output_file.h"
#include "platform/base/png_io.h"
#include "platform/forms/controls.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/string_list.h"
#include "platform/forms/text_utils.h"
#include "platform/opc/timeline.h"
#include "platform/window/backend.h"
#include "platform/window/messages.h"
#include "platform/window/window_system.h"
#include "tools/brindle/run_servers.h"
#include "tools/common/command_line.h"
#include "tools/formdraw/script.h"

namespace brindle::tool {
namespace {

namespace pw = platform::window;
namespace opc = platform::opc;
using platform::base::JsonString;
using platform::base::ShortestFloat;

constexpr uint32_t kWaitMs = 60 * 1000;  // a bound for hangs only
// One day, or 86,400,000 ms, so any accepted time fits in 32 bits.
constexpr double kMaxSeconds = 24 * 3600;

struct Options {
  bool headless = false;
  // Headless runs default to 10 s; a window runs until its form is closed.
  std::optional<double> seconds;
  std::vector<uint32_t> png_at_ms;
  std::string out_dir = ".";
  std::string script_path;
  uint32_t trace_ms = 0;
  std::string bindings_path;
  std::string timeline_path;
  std::string opc_server = "inproc";
  std::string opc_log_path;
};

// One line of the bindings file: which property of which component follows which server item. The
// defaults hold when the line stops after the item name.
struct Binding {
  std::string component, property, computer, server, item;
  int32_t rate = 500;
  bool auto_error = false;
};

// All of text as a finite number, under any locale.
std::optional<double> Number(const std::string& text) {
  double v = 0;
  if (!plenar::tools::ParseDouble(text, -HUGE_VAL, HUGE_VAL, &v)) return std::nullopt;
  return v;
}

// False with *why for arguments that cannot be used.
bool ParseOptions(const std::vector<std::string>& args, Options* o, std::string* why) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument and moves i onto it, so the loop's own increment then steps past the
    // value. Empty when the option was the last argument.
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (a == "--headless") {
      o->headless = true;
      continue;
    }
    static const char* const kWithValue[] = {"--seconds", "--png-at",     "--out",
                                             "--script",  "--trace",      "--opc",
                                             "--opc-sim", "--opc-server", "--opc-log"};
    // The name is checked before a value is taken, so a mistyped option is reported as unknown and
    // not as lacking a value.
    if (std::find(std::begin(kWithValue), std::end(kWithValue), a) == std::end(kWithValue)) {
      *why = "unknown option " + a;
      return false;
    }
    const std::optional<std::string> v = value();
    if (!v) {
      *why = a.rfind("--", 0) == 0 ? a + " needs a value" : "unexpected " + a;
      return false;
    }
    if (a == "--seconds") {
      const auto s = Number(*v);
      if (!s || *s < 0 || *s > kMaxSeconds) {
        *why = "bad --seconds " + *v;
        return false;
      }
      o->seconds = *s;
    } else if (a == "--png-at") {
      std::stringstream list(*v);
      std::string item;
      // Times are in seconds and kept as rounded milliseconds: "0,1.5" gives 0 and 1500. Repeating
      // the option adds to the list.
      while (std::getline(list, item, ',')) {
        const auto s = Number(item);
        if (!s || *s < 0 || *s > kMaxSeconds) {
          *why = "bad --png-at time " + item;
          return false;
        }
        o->png_at_ms.push_back(static_cast<uint32_t>(std::llround(*s * 1000)));
      }
    } else if (a == "--out") {
      o->out_dir = *v;
    } else if (a == "--script") {
      o->script_path = *v;
    } else if (a == "--trace") {
      const auto ms = Number(*v);
      // Zero is refused here because trace_ms uses 0 for no trace, and fractions are refused
      // because the run counts whole milliseconds.
      if (!ms || *ms < 1 || *ms > kMaxSeconds * 1000 || *ms != std::floor(*ms)) {
        *why = "bad --trace " + *v;
        return false;
      }
      o->trace_ms = static_cast<uint32_t>(*ms);
    } else if (a == "--opc") {
      o->bindings_path = *v;
    } else if (a == "--opc-sim") {
      o->timeline_path = *v;
    } else if (a == "--opc-server") {
      if (*v != "inproc" && *v != "process") {
        *why = "bad --opc-server " + *v + " (inproc or process)";
        return false;
      }
      o->opc_server = *v;
    } else if (a == "--opc-log") {
      o->opc_log_path = *v;
    } else {
      *why = "unknown option " + a;
      return false;
    }
  }
  // Checked after the loop, so the two options may come in either order.
  if (!o->opc_log_path.empty() && o->timeline_path.empty()) {
    *why = "--opc-log needs --opc-sim";
    return false;
  }
  return true;
}

// Scripts, bindings and timelines are read as every program's scripts are.
bool ReadFile(const std::string& path, std::string* text) {
  // The detailed reason is dropped; callers report the path with their own words.
  std::string why;
  return platform::base::ReadInputText(path, text, &why, platform::base::kMaxScriptBytes);
}

// One binding a line; blank lines and '#' comments are skipped.
bool ParseBindings(const std::string& text, std::vector<Binding>* out, std::string* why) {
  // Stops at the first bad line and names its number, counted from 1 with blank and comment lines
  // included. Bindings read before that line remain in out.
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // Only a line whose first word starts with '#' is a comment; a '#' further on is an ordinary
    // word.
    if (w.empty() || w[0][0] == '#') continue;
    const auto fail = [&](const std::string& what) {
      *why = "line " + std::to_string(number) + ": " + what;
      return false;
    };
    if (w.size() < 5 || w.size() > 7)
      return fail("expected NAME PROPERTY COMPUTER SERVER ITEM [RATE] [autoerror]");
    Binding b{w[0], w[1], w[2], w[3], w[4]};
    // The rate may stand only in the sixth place and autoerror only at the end. "250 autoerror" is
    // accepted after the five names, while "autoerror 250" fails on its first word.
    for (size_t k = 5; k < w.size(); ++k) {
      if (w[k] == "autoerror" && k + 1 == w.size()) {
        b.auto_error = true;
      } else if (const auto rate = Number(w[k]);
                 k == 5 && rate && *rate >= 0 && *rate <= 3600000 && *rate == std::floor(*rate)) {
        b.rate = static_cast<int32_t>(*rate);
      } else {
        return fail("unexpected " + w[k]);
      }
    }
    // Words are split at white space and so cannot be empty; a pair of quotes stands for an empty
    // computer name.
    if (b.computer == "\"\"") b.computer.clear();
    out->push_back(std::move(b));
  }
  return true;
}

// Tries the types in order and returns the first that matches, so a derived class has to come
// before its base. The general Exception is therefore last of the form classes, and anything else
// is reported as std::exception.
std::string ExceptionClass(const std::exception& e) {
  namespace pf = platform::forms;
  if (dynamic_cast<const pf::EConvertError*>(&e)) return "EConvertError";
  if (dynamic_cast<const pf::EZeroDivide*>(&e)) return "EZeroDivide";
  if (dynamic_cast<const pf::EInvalidOp*>(&e)) return "EInvalidOp";
  if (dynamic_cast<const pf::EListError*>(&e)) return "EListError";
  if (dynamic_cast<const pf::EPropertyError*>(&e)) return "EPropertyError";
  if (dynamic_cast<const pf::EVariantError*>(&e)) return "EVariantError";
  if (dynamic_cast<const pf::EComponentError*>(&e)) return "EComponentError";
  if (dynamic_cast<const pf::EReadError*>(&e)) return "EReadError";
  if (dynamic_cast<const pf::EStreamError*>(&e)) return "EStreamError";
  if (dynamic_cast<const pf::Exception*>(&e)) return "Exception";
  return "std::exception";
}

// A variant's value as the output lines write it.
std::string VariantText(const platform::forms::Variant& v) {
  namespace pf = platform::forms;
  switch (v.Type()) {
    case pf::varDouble:
    case pf::varSingle:
    case pf::varCurrency:
    case pf::varDate:
      return ShortestFloat(v.AsDouble());
    case pf::varString:
      return JsonString(pf::VarToStr(v));
    case pf::varEmpty:
    case pf::varNull:
      return "null";
    default:
      return pf::VarToStr(v);
  }
}

// One run of the form, from reading the inputs to the closing summary. It keeps a reference to the
// options, which must outlive it. The form's, the application's and the script's callbacks capture
// this, so the object has to stay in place while they are set.
class Program {
 public:
  Program(const Options& options, std::ostream& out, std::ostream& err)
      : o_(options),
        out_(out),
        err_(err),
        end_ms_(options.seconds || options.headless
                    ? static_cast<uint32_t>(std::llround(options.seconds.value_or(10) * 1000))
                    : UINT32_MAX) {}
  // Covers the early returns of Run as well, where the form or the servers may already exist.
  ~Program() { Close(); }

  // Returns 0 on success, 1 for a bad input or a failed script, 2 when there is no display and 4
  // when a picture could not be written; 4 wins over a failed script. The input files are read
  // first, so a mistake in them is reported before any server or window starts.
  int Run() {
    std::string script;
    if (!o_.script_path.empty() && !ReadFile(o_.script_path, &script))
      return Fail(o_.script_path + ": cannot be read");
    std::vector<Binding> bindings;
    if (!o_.bindings_path.empty()) {
      std::string text, why;
      if (!ReadFile(o_.bindings_path, &text)) return Fail(o_.bindings_path + ": cannot be read");
      if (!ParseBindings(text, &bindings, &why)) return Fail(o_.bindings_path + ": " + why);
    }
    opc::Timeline timeline;
    if (!o_.timeline_path.empty()) {
      std::string text, why;
      if (!ReadFile(o_.timeline_path, &text)) return Fail(o_.timeline_path + ": cannot be read");
      if (!opc::ParseTimeline(text, &timeline, &why)) return Fail(o_.timeline_path + ": " + why);
    }
    if (!o_.opc_log_path.empty()) {
      // Asked before the open below, which empties an existing file at once.
      if (std::string refusal =
              platform::base::OutputRefusal(o_.opc_log_path, platform::base::kTextOutput);
          !refusal.empty())
        return Fail(refusal);
      log_.open(o_.opc_log_path, std::ios::binary | std::ios::trunc);
      if (!log_) return Fail(o_.opc_log_path + ": cannot be written");
      // The programs append to the emptied file themselves.
      if (Paced()) log_.close();
    }
    if (!o_.headless && !pw::SelectBackend(pw::Backend::kGtk)) {
      err_ << "brindle: no display\n";
      return 2;
    }
    // Besides keeping time, clock_ marks a headless run: Dispatch, Advance and WritePng test it to
    // choose their way of working.
    if (o_.headless) clock_ = std::make_unique<platform::base::ManualClock>(0);
    if (!o_.timeline_path.empty()) {
      std::string why;
      if (!StartServers(timeline, &why)) return Fail(why);
    }

    namespace pf = platform::forms;
    TForm1* form = nullptr;
    try {
      form = StartDemo();
    } catch (const std::exception& e) {
      return Fail(std::string("the demo form cannot be read: ") + e.what());
    }
    // The application owns the form; the run frees it first, as closing the form does.
    form_.reset(form);
    // Closing the form (its close box, or the script's `close`) ends the run.
    form_->OnClose = [this, previous = form_->OnClose](pf::TObject* sender,
                                                        pf::TCloseAction& action) {
      if (previous) previous(sender, action);
      if (action != pf::caNone) closed_ = true;
    };
    for (size_t i = 0; i < bindings.size(); ++i) {
      std::string why;
      if (!Bind(bindings[i], &why)) return Fail(o_.bindings_path + ": " + why);
    }
    // An exception raised while handling messages becomes an output line and a count, and the run
    // continues.
    pf::Application().OnException = [this](pf::TObject*, const std::exception& e) {
      ++exceptions_;
      out_ << "exception " << now_ << " " << ExceptionClass(e) << " " << JsonString(e.what())
           << "\n";
    };

    formdraw::ScriptHooks hooks;
    // A script's wait drives the same loop as the rest of the run, so traces, timed pictures and
    // server changes go on during it.
    hooks.wait = [this](uint32_t ms) { Advance(ms); };
    hooks.stop = [this] { return closed_ || now_ >= end_ms_; };
    hooks.command = [this](const std::vector<std::string>& w, bool check_only) {
      return Command(w, check_only);
    };
    if (!script.empty()) {
      std::string why;
      // The whole script is checked before the form is shown, so a bad line ends the run before
      // the start line is written. The hooks have to be filled in by now, as they know the
      // commands added here.
      if (!formdraw::CheckScript(script, form_.get(), &why, &hooks))
        return Fail(o_.script_path + ":" + why);
    }

    form_->Show();
    Dispatch(true);
    if (clock_) {
      // Waits until as many threads sleep on the manual clock as there are enabled timers.
      // Stepping the clock sooner could let the first milliseconds pass before a worker had begun
      // to wait.
      int enabled = 0;
      for (int n = 1; n <= TgThreadTimers::kSlots; ++n)
        enabled += form_->gThreadTimers1->Enabled(n);
      clock_->WaitForSleepers(static_cast<size_t>(enabled), kWaitMs);
    }
    started_ = std::chrono::steady_clock::now();
    out_ << "start " << JsonString(form_->Caption()) << " " << form_->ClientWidth() << "x"
         << form_->ClientHeight() << "\n";
    // The bound items start as stored ones do, once their values can be told after `start`.
    // A server program started on demand counts its time from the first item's
    // subscription, and the paced clock from here, just after.
    for (TgOPCItem* item : bound_) item->StartAutoConnect();
    if (Paced()) started_ = std::chrono::steady_clock::now();
    // Advance looks for due pictures only after counting a millisecond, so time 0 needs its own
    // check.
    if (std::count(o_.png_at_ms.begin(), o_.png_at_ms.end(), 0u) > 0) WriteTimedPng();

    if (!script.empty()) {
      std::string why;
      if (!formdraw::RunScript(script, form_.get(), clock_.get(), out_, &why, &hooks)) {
        err_ << "brindle: " << o_.script_path << ":" << why << "\n";
        // A script that fails midway does not cut the run short: the remaining time still passes
        // and the summary is still written, and the exit code tells of the failure.
        script_failed_ = true;
      }
    }
    // Uses up what the script left. With a 10 s run and a script that waited 4 s, this advances
    // the other 6000 ms.
    if (!closed_ && now_ < end_ms_) Advance(end_ms_ - now_);
    Finish();
    if (png_failed_) return 4;
    return script_failed_ ? 1 : 0;
  }

 private:
  int Fail(const std::string& why) {
    err_ << "brindle: " << why << "\n";
    return 1;
  }

  // The servers as programs pace the run to the wall clock, as their time is the real one.
  bool Paced() const { return o_.opc_server == "process"; }

  bool StartServers(const opc::Timeline& timeline, std::string* why) {
    if (Paced()) {
      // Absolute paths keep their meaning whatever directory a server program runs in. An empty
      // path stays empty, so that it still says no file was given.
      const auto absolute = [](const std::string& path) {
        return path.empty() ? path : std::filesystem::absolute(path).string();
      };
      return servers_.StartPrograms(absolute(o_.timeline_path), absolute(o_.opc_log_path), why);
    }
    // One log for both: each line says what happened on either server.
    servers_.StartInProcess(timeline, [this](const std::string& line) {
      // Flushed line by line, so the log is current while the run goes on.
      if (log_) log_ << line << "\n" << std::flush;
    });
    return true;
  }

  // Adds an item to the instrument's list and fills it in. It is not started here: Run does that
  // after the start line, through bound_.
  bool Bind(const Binding& b, std::string* why) {
    auto* component = dynamic_cast<TgVCLComponent*>(form_->FindComponent(b.component));
    if (component == nullptr) {
      *why = b.component + " is not an instrument of the form";
      return false;
    }
    TgOPCItem* item = component->OPCItems().Add();
    item->SetPropertyName(b.property);
    item->SetComputerName(b.computer);
    item->SetServerName(b.server);
    item->SetItemName(b.item);
    item->SetUpdateRate(b.rate);
    item->SetAutoError(b.auto_error);
    // The handler belongs to the component and not to the item. Several bindings on one instrument
    // set the same handler again, and the index tells which item has changed.
    component->OnNewOPCData = [this](pf::TObject* sender, int index) {
      auto* c = static_cast<TgVCLComponent*>(sender);
      TgOPCItem* it = c->OPCItems().Items(index);
      out_ << "opc " << now_ << " " << c->Name() << " " << index << " " << VariantText(it->Value())
           << " " << it->Quality() << "\n";
    };
    bound_.push_back(item);
    return true;
  }

  // Runs every message waiting, painting only when paint is set: the headless loop
  // paints for its pictures alone.
  void Dispatch(bool paint) {
    // With a real window the system's events are pumped first, so that the messages they produce
    // are handled in this same call.
    if (!clock_) {
      while (pw::PumpEvents(false)) {
      }
    }
    pf::TApplication& app = pf::Application();
    if (paint) {
      app.ProcessMessages();
      return;
    }
    pw::Message m;
    for (;;) {
      // Two ranges, one on each side of the paint message, leave paint requests in the queue for
      // WritePng. The upper range is tried only when the lower one is empty.
      if (!pw::PeekMessage(&m, 0, 0, pw::kWmPaint - 1, pw::kPmRemove) &&
          !pw::PeekMessage(&m, 0, pw::kWmPaint + 1, 0xFFFFFFFFu, pw::kPmRemove))
        return;
      // Marks the run as closed but keeps draining, so messages already queued are still handled.
      if (m.message == pw::kWmQuit) {
        closed_ = true;
        continue;
      }
      try {
        pw::DispatchMessage(m);
      } catch (const std::exception& e) {
        // Sent to the application's handler, which reports it through OnException, so one failing
        // message does not stop the others.
        app.HandleException(&app, e);
      }
    }
  }

  // Runs ms milliseconds of the loop (fewer when the run ends first).
  void Advance(uint32_t ms) {
    // The sum is taken in 64 bits so that a long wait cannot wrap, then cut to the end of the run.
    // At 9000 ms of a 10000 ms run, a wait of 5000 stops at 10000.
    const uint32_t until = std::min<uint64_t>(static_cast<uint64_t>(now_) + ms, end_ms_);
    while (!closed_ && now_ < until) {
      if (clock_) {
        // The order fixes what a millisecond means: time is counted first so that output lines
        // carry it, the servers change their values, the clock wakes the timers, and the messages
        // are handled last. AfterMillisecond then sees the result of all of it.
        ++now_;
        // Sleeps to a point counted from the start and not for a length of time, so small delays
        // do not add up.
        if (Paced()) std::this_thread::sleep_until(started_ + std::chrono::milliseconds(now_));
        servers_.AdvanceTo(now_);
        clock_->Step(1);
        Dispatch(false);
      } else {
        // Real time: the loop runs until the next millisecond of the run has come.
        pw::RunEventsFor(1);
        Dispatch(true);
        const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - started_)
                              .count();
        const uint32_t target = static_cast<uint32_t>(std::min<int64_t>(real, until));
        // Less than a whole new millisecond has passed, so there is nothing to account for yet.
        if (target <= now_) continue;
        // Every millisecond passed is accounted for, so traces and pictures are not skipped.
        while (now_ < target) {
          ++now_;
          servers_.AdvanceTo(now_);
          AfterMillisecond();
        }
        // The inner loop has already called AfterMillisecond for each step; falling through would
        // repeat the last one.
        continue;
      }
      AfterMillisecond();
    }
  }

  // A trace of 250 writes at 250, 500 and so on. A time listed twice still gives one picture, as
  // the count is only compared with zero.
  void AfterMillisecond() {
    if (o_.trace_ms != 0 && now_ % o_.trace_ms == 0) State();
    if (std::count(o_.png_at_ms.begin(), o_.png_at_ms.end(), now_) > 0) WriteTimedPng();
  }

  void State() {
    TForm1& f = *form_;
    out_ << "state " << now_
         << " level=" << ShortestFloat(TForm1::DisplayValue(f.gAnalogDisplayTank))
         << " setpoint=" << ShortestFloat(f.gSliderTank->GetPosition())
         << " in=" << ShortestFloat(f.gSliderIn->GetPosition())
         << " out=" << ShortestFloat(f.gSliderOut->GetPosition())
         << " tank=" << ShortestFloat(f.gTank1->GetPosition())
         << " u=" << ShortestFloat(f.ControllerOutput) << " sum=" << ShortestFloat(f.ErrorSum)
         << " error=" << JsonString(f.EditError->Text()) << "\n";
  }

  void WriteTimedPng() {
    char name[32];
    // Eight digits hold the longest time an option accepts, 86400000, so the names sort by time.
    // 1.5 seconds gives brindle-00001500.png.
    std::snprintf(name, sizeof name, "brindle-%08u.png", now_);
    WritePng((std::filesystem::path(o_.out_dir) / name).string());
  }

  // Paints what is invalid and writes the client area, caret off.
  void WritePng(const std::string& path) {
    const pw::WindowId window = form_->Handle();
    std::vector<uint32_t> picture;
    if (clock_) {
      // Painting can ask for more painting, so this repeats until nothing is pending, with a bound
      // against a form that keeps invalidating itself.
      for (int round = 0; round < 1000 && pw::PaintPending(); ++round) Dispatch(true);
      pf::DestroyCaret();
      picture = pw::GetPicture(window);
    } else {
      Dispatch(true);
      pf::DestroyCaret();
      // Gives the window up to 500 turns of 10 ms, about five seconds, to be presented before its
      // pixels are read back.
      for (int turn = 0; turn < 500 && !pw::IsPresented(window); ++turn) pw::RunEventsFor(10);
      picture = pw::ReadBackWindow(window);
    }
    const int32_t w = form_->ClientWidth();
    const int32_t h = form_->ClientHeight();
    std::string error;
    // The encoder is told the width and height and given only a pointer, so the pixel count has to
    // match them before it reads.
    if (w <= 0 || h <= 0 || picture.size() != static_cast<size_t>(w) * h) {
      error = "the form's picture is missing";
    } else if (platform::base::WritePng(
                   path,
                   platform::base::PngFromPixels(picture.data(), static_cast<uint32_t>(w),
                                                 static_cast<uint32_t>(h)),
                   &error)) {
      out_ << "png " << now_ << " " << path << "\n";
      return;
    }
    // The writer's reasons name the file already.
    err_ << "brindle: " << (error.rfind(path, 0) == 0 ? error : path + ": " + error) << "\n";
    // The run goes on after a failed picture; Run turns this flag into exit code 4 at the end.
    png_failed_ = true;
  }

  TgVCLComponent* Instrument(const std::string& name) {
    auto* c = dynamic_cast<TgVCLComponent*>(form_->FindComponent(name));
    if (c == nullptr) throw std::invalid_argument(name + " is not an instrument of the form");
    return c;
  }

  // NAME.PATH into the component and the property path.
  pf::TComponent* Target(const std::string& word, std::string* path) {
    // Splits at the first dot, so the path may hold dots of its own: A.B.C is the path B.C of
    // component A. A missing dot or an empty side is refused.
    const size_t dot = word.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == word.size())
      throw std::invalid_argument("expected NAME.PATH, got " + word);
    pf::TComponent* c = form_->FindComponent(word.substr(0, dot));
    if (c == nullptr) throw std::invalid_argument("unknown name " + word.substr(0, dot));
    *path = word.substr(dot + 1);
    return c;
  }

  // The property's text as a property file writes it; throws when the path names none.
  std::string PropertyText(pf::TComponent* c, const std::string& path) {
    // Writes out the component's properties and searches the lines for the path, ignoring case.
    // The set and get commands also call it just to learn whether the property exists, since it
    // throws when there is none.
    pf::TStringList lines;
    WritePropertiesToStrings(*c, "", lines);
    for (int i = 0; i < lines.Count(); ++i) {
      std::string name, value;
      SplitAtSeparator(lines.Strings(i), "=", name, value);
      if (pf::SameText(name, path)) return value;
    }
    throw std::invalid_argument(c->Name() + " has no property " + path);
  }

  // The count includes the command word, so 3 means two arguments.
  static void Expect(const std::vector<std::string>& w, size_t count) {
    if (w.size() < count)
      throw std::invalid_argument(w[0] + " needs " + std::to_string(count - 1) + " arguments");
    if (w.size() > count) throw std::invalid_argument("unexpected " + w[count]);
  }

  // Runs what a command does to the form; what it raises reaches the application, as when
  // input had done it.
  static void Handled(const std::function<void()>& action) {
    try {
      action();
    } catch (const std::exception& e) {
      pf::Application().HandleException(&pf::Application(), e);
    }
  }

  // Returns false for a word that is no command of this program. With check_only set, the names
  // and arguments are still looked up and can throw, but each branch returns before it changes the
  // form or writes anything. New commands must keep that order.
  bool Command(const std::vector<std::string>& w, bool check_only) {
    const std::string& cmd = w[0];
    if (cmd == "set") {
      Expect(w, 3);
      std::string path;
      pf::TComponent* c = Target(w[1], &path);
      const std::string value = w[2][0] == '"' ? formdraw::ScriptString(w[2]) : w[2];
      // The text is not used; the call throws for an unknown path, during the check as well as the
      // run.
      PropertyText(c, path);
      if (check_only) return true;
      Handled([&] { SetPropertyByName(*c, "", pf::Variant(value), path); });
    } else if (cmd == "get") {
      Expect(w, 2);
      std::string path;
      pf::TComponent* c = Target(w[1], &path);
      PropertyText(c, path);
      if (check_only) return true;
      out_ << "get " << now_ << " " << w[1] << " = " << PropertyText(c, path) << "\n";
    } else if (cmd == "png") {
      Expect(w, 2);
      const std::string file = w[1][0] == '"' ? formdraw::ScriptString(w[1]) : w[1];
      if (check_only) return true;
      // An absolute file name replaces the output directory here, as the path operator / defines.
      WritePng((std::filesystem::path(o_.out_dir) / file).string());
    } else if (cmd == "connect" || cmd == "disconnect") {
      Expect(w, 2);
      TgVCLComponent* c = Instrument(w[1]);
      if (check_only) return true;
      for (int i = 0; i < c->OPCItems().Count(); ++i) {
        TgOPCItem* item = c->OPCItems().Items(i);
        // Handled one by one, so an item that fails to connect is reported and the rest still get
        // their turn.
        Handled([&] { cmd == "connect" ? item->Connect() : item->Disconnect(); });
      }
    } else if (cmd == "close") {
      Expect(w, 1);
      if (check_only) return true;
      // Goes through OnClose, which sets closed_ unless the form refuses; the stop hook then
      // reports the end to the script.
      Handled([&] { form_->Close(); });
    } else {
      return false;
    }
    return true;
  }

  // The counters live in the form, so the summary is written before Close frees it. Slots and
  // handlers are numbered from 1 to 4.
  void Finish() {
    TForm1& f = *form_;
    out_ << "end " << now_ << " posted=";
    for (int n = 1; n <= 4; ++n)
      out_ << (n > 1 ? "," : "") << f.gThreadTimers1->Worker(n)->TicksSent();
    out_ << " handled=";
    for (int n = 1; n <= 4; ++n) out_ << (n > 1 ? "," : "") << f.Handled(n);
    out_ << " exceptions=" << exceptions_ << " points=" << f.gPlot1->GetChannel(0)->Count() << ","
         << f.gPlot1->GetChannel(1)->Count() << "," << f.gPlot2->GetChannel(0)->Count() << ","
         << f.gPlot2->GetChannel(1)->Count() << "\n";
    out_.flush();
    Close();
  }

  // The form closes and its workers stop; the servers go.
  void Close() {
    if (form_) {
      form_->Hide();
      // The application would otherwise keep a pointer to the form freed on the next line.
      if (pf::Application().MainForm() == form_.get()) pf::Application().SetMainForm(nullptr);
      form_.reset();
      // Handles what was still queued when the form went away.
      Dispatch(false);
    }
    servers_.Stop();
    // The handler captures this object, and the application can outlive it.
    pf::Application().OnException = nullptr;
  }

  const Options& o_;
  std::ostream& out_;
  std::ostream& err_;
  // Fixed at construction; now_ does not pass it, because Advance cuts every wait to it.
  const uint32_t end_ms_;
  uint32_t now_ = 0;
  bool closed_ = false;
  bool png_failed_ = false;
  bool script_failed_ = false;
  int exceptions_ = 0;
  std::unique_ptr<platform::base::ManualClock> clock_;
  std::chrono::steady_clock::time_point started_;
  std::unique_ptr<TForm1> form_;
  RunServers servers_;
  // Not owned: the items belong to the instruments' lists, so these pointers are valid only while
  // the form exists. They are used once, to start the items.
  std::vector<TgOPCItem*> bound_;
  std::ofstream log_;
};

}  // namespace

int RunBrindle(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  static constexpr char kUsage[] =
      "usage: brindle [--headless] [--seconds S] [--png-at T,...] [--out DIR] "
      "[--script FILE] [--trace MS] [--opc BINDINGS] [--opc-sim TIMELINE] "
      "[--opc-server inproc|process] [--opc-log OUT]\n";
  // Help is recognised only as the first argument and goes to out with code 0. A bad argument
  // sends the same usage text to err with code 1.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    out << kUsage;
    return 0;
  }
  Options options;
  std::string why;
  if (!ParseOptions(args, &options, &why)) {
    err << "brindle: " << why << "\n" << kUsage;
    return 1;
  }
  // The temporary Program is destroyed at the end of this statement, while the options it refers
  // to are still alive.
  return Program(options, out, err).Run();
}

}  // namespace brindle::tool
