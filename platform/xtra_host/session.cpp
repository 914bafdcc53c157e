/*
 * Loads plug-in libraries, plays their host and prints what comes back as text lines. RunXtraHost
 * parses the options and the script and hands the commands to a Session, which finds each one in
 * the command table and calls its handler. Plug-ins answer through AssetCallback, SpriteCallback
 * and the static dialog, file and picture handlers, which print through the same Session. Raw
 * pointers run from sprite to member to library, so entries in those lists are emptied but not
 * erased. At the end actors go before assets, assets before registry dictionaries, and then each
 * library is asked whether it can unload.
 */
#include "platform/xtra_host/session.h"

#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "platform/base/file_bytes.h"
#include "platform/base/json_text.h"
#include "platform/base/library.h"
#include "platform/base/log.h"
#include "platform/base/output_file.h"
#include "platform/base/png_io.h"
#include "platform/window/virtual_parent.h"
#include "platform/xtra_host/script.h"
#include "platform/xtra_host/stage.h"
#include "platform/xtra_host/stage_window.h"
#include "platform/xtra_host/stream.h"

namespace platform::xtra_host {
namespace {

using Clock = std::chrono::steady_clock;

// Records a plug-in may report before the host stops reading (a list without its
// terminator ends at the allocated block anyway).
constexpr size_t kMaxClassRecords = 4096;
// Texts read back from plug-in buffers.
constexpr MoaLong kTextBuffer = 1024;
// Turns of the main context per dispatch: a plug-in that keeps posting cannot hold the
// script forever.
constexpr int kMaxDispatchTurns = 10000;

// The cast passes the error's bits on as unsigned, so a negative code is shown by its bit pattern
// and not with a minus sign.
std::string Hex(MoaError e) { return HexCode(static_cast<uint32_t>(e)); }

// The library path: a path as given, or a name found beside the xtra-host program.
std::string ResolveLibrary(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  // The error_code overloads report a failure instead of throwing, so an unreadable link just
  // skips the search beside the program.
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const std::filesystem::path beside = self.parent_path() / name;
    if (std::filesystem::exists(beside, ec)) return beside.string();
  }
  // Reached when the link cannot be read or no such file lies beside the program. The bare name
  // goes on unchanged and Library::Open decides what it means.
  return name;
}

// Runs ready GLib sources on this thread without blocking, and returns at once when nothing is
// ready. Work that plug-ins post to the default main context runs here, between commands and after
// frames.
void Dispatch() {
  for (int turn = 0; turn < kMaxDispatchTurns && g_main_context_iteration(nullptr, FALSE);
       ++turn) {
  }
}

// Waits a little for the main context: a plug-in's worker may be about to post.
void DispatchOrIdle() {
  // A source that was ready has already run in this test, so the rest is drained and the wait is
  // skipped.
  if (g_main_context_iteration(nullptr, FALSE)) {
    Dispatch();
    return;
  }
  // The timer ends itself; it only bounds the blocking turn.
  g_timeout_add(2, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
  // Blocks until some source is ready. The timer becomes ready after about 2 ms, so an idle
  // context costs a short sleep and a polling caller such as Wait does not spin.
  g_main_context_iteration(nullptr, TRUE);
  Dispatch();
}

// A plug-in stuck inside one call, or a script that does not end, cannot be waited out
// between commands: the alarm ends the run a second after --timeout, with --timeout's
// status.
void OnAlarm(int) {
  // A signal handler may interrupt an allocation or a stream write, so the text is a static array
  // and goes out through write, which is async-signal-safe; building a string or logging here
  // could deadlock.
  static const char kMessage[] =
      "xtra-host: --timeout ran out inside a plug-in call or reading the script\n";
  // The length leaves out the array's terminating null byte.
  const ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  (void)written;
  // _exit skips static destructors and atexit handlers, which might wait for a lock held by the
  // very call that was interrupted.
  _exit(kExitTimeout);
}

// A loaded plug-in library.
struct Xtra {
  std::string name;  // as the script wrote it
  // The function pointers and the table below point into this library, so they are usable just as
  // long as it stays loaded.
  std::unique_ptr<base::Library> library;
  // OpenXtra hands out an Xtra only when this and the next four entries were found, so callers use
  // them without a null check.
  DllGetClassFormFn get_class_form = nullptr;
  DllGetInterfaceFn get_interface = nullptr;
  DllGetClassInfoFn get_class_info = nullptr;
  DllGetClassObjectFn get_class_object = nullptr;
  DllCanUnloadNowFn can_unload_now = nullptr;
  // Optional and not owned. Null when the library lacks the entry, returns no table or returns one
  // that is too small, so users test it first.
  const KvxVirtualParent* parent_table = nullptr;
  // Stays 0 until Load creates it, which happens without --offscreen and without a stage window.
  // Run sets it back to 0 after destroying it. A nonzero value implies that parent_table is set.
  uint64_t parent = 0;  // the virtual parent the stage is to this library, headless
};

// Opens the library and finds its five entries; null with a message otherwise.
std::unique_ptr<Xtra> OpenXtra(const std::string& name, std::string* message) {
  auto xtra = std::make_unique<Xtra>();
  xtra->name = name;
  std::string error;
  xtra->library = base::Library::Open(ResolveLibrary(name), &error);
  if (!xtra->library) {
    *message = "cannot load " + name + ": " + error;
    return nullptr;
  }
  // The cast type is deduced from the target: for a DllGetClassFormFn* argument, removing one
  // pointer gives DllGetClassFormFn. The message names the entry that was missing.
  const auto find = [&](const char* entry, auto** fn) {
    *fn = reinterpret_cast<std::remove_pointer_t<decltype(fn)>>(xtra->library->Symbol(entry));
    if (!*fn) *message = name + " has no entry " + entry;
    return *fn != nullptr;
  };
  // The || chain stops at the first missing entry, so the message is not overwritten by later
  // ones. Returning null also drops the half-filled Xtra together with its library handle.
  if (!find(kDllGetClassForm, &xtra->get_class_form) ||
      !find(kDllGetInterface, &xtra->get_interface) ||
      !find(kDllGetClassInfo, &xtra->get_class_info) ||
      !find(kDllGetClassObject, &xtra->get_class_object) ||
      !find(kDllCanUnloadNow, &xtra->can_unload_now))
    return nullptr;
  // This entry is optional: without it the library still loads and parent_table stays null.
  const auto table =
      reinterpret_cast<KvxGetVirtualParentFn>(xtra->library->Symbol(KVX_VIRTUAL_PARENT_ENTRY));
  if (table) {
    // The library is asked for the version this host was built with and may answer null.
    const KvxVirtualParent* t = table(KVX_VIRTUAL_PARENT_VERSION);
    // A table smaller than the version's members is not used.
    if (t && t->size >= sizeof(KvxVirtualParent)) xtra->parent_table = t;
  }
  return xtra;
}

// The class-information records the library reports; *terminated tells whether a
// terminator ended them within the block it allocated.
MoaError ReadClassInfo(Host& host, const Xtra& xtra, std::vector<MoaClassInfo>* records,
                       bool* terminated) {
  // Cleared first, so an early return on an error leaves the caller with an empty list and no
  // terminator.
  records->clear();
  *terminated = false;
  MoaClassInfo* array = nullptr;
  // The library fills in a block taken from the host's allocator, which is what lets the host
  // learn its size below and free it afterwards.
  const MoaError error = xtra.get_class_info(&host.calloc(), &array);
  // Success with a null array counts as a library without records, not as an error.
  if (error != kMoaErr_NoErr || !array) return error;
  const size_t block = host.calloc().BlockSize(array);
  // A size of 0 means the allocator does not know the block. Its extent is then unknown, so it is
  // neither read nor freed.
  if (block == 0) {
    base::Log(base::LogLevel::kWarning,
              "xtra-host: " + xtra.name + " reports class records outside the host's memory");
    return kMoaErr_BadParam;
  }
  // Whole records that fit the block, up to the cap: room for three and a half records gives 3,
  // room for 5000 gives 4096. The loop therefore stays inside the block even when no terminator
  // follows.
  const size_t count = std::min(block / sizeof(MoaClassInfo), kMaxClassRecords);
  for (size_t i = 0; i < count; ++i) {
    MoaClassInfo record;
    // Copying into a local record avoids relying on the alignment of the plug-in's block.
    std::memcpy(&record, reinterpret_cast<const uint8_t*>(array) + i * sizeof(MoaClassInfo),
                sizeof record);
    // Both ids must be null to end the list; a record with just one null id is kept like the
    // others.
    if (MoaEqualID(&record.classID, &kMoaNullID) && MoaEqualID(&record.interfaceID, &kMoaNullID)) {
      *terminated = true;
      break;
    }
    records->push_back(record);
  }
  // The records were copied by value, so the block can go before the caller uses them.
  host.calloc().NRFree(array);
  return kMoaErr_NoErr;
}

// Declared ahead because the callbacks hold a Session pointer while the session owns them through
// Member and Sprite. The callback bodies that use it follow the class.
class Session;

// The callbacks of a member and of a sprite. The session owns them; plug-ins' references
// are counted only to be reported.
class AssetCallback final : public IMoaMmAssetCallback, public IMoaDrAssetCallback {
 public:
  // The number is the member's place in members_ counted from 1, as NewMember passes it.
  AssetCallback(Session* session, std::string member, MoaLong number)
      : session_(session), member_(std::move(member)), number_(number) {}
  MoaError QueryInterface(const MoaID* iid, void** out) override;
  MoaUlong AddRef() override { return ++refs_; }
  // Stops at 0, since an unsigned count would wrap to its largest value. Reaching 0 does not
  // delete the object; the owning Member does that.
  MoaUlong Release() override { return refs_ > 0 ? --refs_ : 0; }
  MoaError NotifyChanged(MoaLong value) override;
  MoaError SendSpriteMessage(MoaLong msg, void* data) override;
  MoaError Refresh() override;
  MoaError GetMemberNumber(MoaLong* number) override {
    if (!number) return kMoaErr_BadParam;
    *number = number_;
    return kMoaErr_NoErr;
  }

 private:
  Session* session_;
  // Kept as a copy and compared with the member names of sprites in SendSpriteMessage, so members
  // that share a name are treated alike there.
  std::string member_;
  MoaLong number_;
  MoaUlong refs_ = 0;
};

// One object serves four interfaces. Each base has its own address inside the object, so
// QueryInterface must cast to the requested base and not hand out this directly.
class SpriteCallback final : public IMoaMmSpriteCallback,
                             public IMoaDrSpriteCallback,
                             public IMoaMmSpriteCompanion,
                             public IMoaMmCuePointCallback {
 public:
  // The channel is the sprite's place in sprites_ counted from 1. Removed sprites keep their
  // place, so a channel number is not given out twice.
  SpriteCallback(Session* session, std::string sprite, MoaLong channel)
      : session_(session), sprite_(std::move(sprite)), channel_(channel) {}
  MoaError QueryInterface(const MoaID* iid, void** out) override;
  MoaUlong AddRef() override { return ++refs_; }
  MoaUlong Release() override { return refs_ > 0 ? --refs_ : 0; }
  MoaError InvalidateSprite() override;
  MoaError SpriteOperation(MoaLong operation, void* data) override;
  MoaError GetSpriteChannel(MoaLong* channel) override {
    if (!channel) return kMoaErr_BadParam;
    *channel = channel_;
    return kMoaErr_NoErr;
  }
  MoaError GetSpriteRect(MoaRect* rect) override;
  MoaError CuePointPassed(const MoaMmCuePoint* cue_point, MoaLong index) override;

 private:
  Session* session_;
  std::string sprite_;
  MoaLong channel_;
  MoaUlong refs_ = 0;
};

// An entry stays in the list when its asset could not be created. Its asset is then null and
// FindMember passes over it.
struct Member {
  std::string name;
  Xtra* xtra = nullptr;
  // A counted reference, given back in ReleaseAll, which also sets it to null.
  IMoaMmXAsset* asset = nullptr;
  // The plug-in is handed the bare pointer, so the callback has to live at least as long as the
  // asset.
  std::unique_ptr<AssetCallback> callback;
};

// An entry outlives its actor: Remove releases the actor and sets it to null, and loops over the
// sprites skip such entries.
struct Sprite {
  std::string name;
  // Not owned. It stays valid because members_ holds its members by unique_ptr and erases none
  // while the session runs.
  Member* member = nullptr;
  IMoaMmXSpriteActor* actor = nullptr;
  std::unique_ptr<SpriteCallback> callback;
  // Stage coordinates in the order top, left, bottom, right. The plug-in sees a change when the
  // next Frame passes it on.
  MoaRect rect{};
  // Makes Frame send the first-frame event once, ahead of the sprite's first drawing.
  bool first_frame = true;
  int32_t ink = 0;
  // The colours start as black on white and change when an ink command brings a pair of its own.
  MoaMmColor fore = 0x000000;
  MoaMmColor back = 0xFFFFFF;
};

// An asset type registered by a library.
struct AssetType {
  // NewMember compares this with the script's word without regard to ASCII case.
  std::string symbol;
  MoaID class_id;
  Xtra* xtra;
  // Holds one counted reference, released by Register or ReleaseAll before the list is cleared.
  IMoaDict* dict;  // the registry dictionary (the host's)
};

// A sprite's rectangle from a command's numbers x, y, width, height.
MoaRect RectAt(const std::vector<int64_t>& n) {
  // Needs at least four numbers. MoaRect goes top, left, bottom, right, so 10 20 100 50 becomes
  // 20, 10, 70, 110.
  const int32_t x = static_cast<int32_t>(n[0]), y = static_cast<int32_t>(n[1]);
  return {y, x, y + static_cast<int32_t>(n[3]), x + static_cast<int32_t>(n[2])};
}

// The steps that answer one dialog. One queueing command makes one entry, and dialogs use up the
// entries in the order they were queued.
struct QueuedDialog {
  std::vector<std::string> steps;
};

// The run's whole state and the handlers of its commands. The host's callbacks and the plug-ins'
// handlers keep its address, so it must not move or end while plug-in code can still call back.
class Session final : public ScriptRunner {
 public:
  Session(const Options& options, const OutputFn& out, const OutputFn& err,
          std::unique_ptr<StageWindow> window = nullptr)
      : options_(options),
        out_(out),
        err_(err),
        host_(out),
        stage_(options.width, options.height),
        started_(Clock::now()),
        window_(std::move(window)) {
    // No movie is open at the start: "movie" names its folder.
    std::error_code ec;
    // Made absolute here, so a later change of the working directory does not move the search
    // folders.
    for (const std::string& folder : options.search)
      host_.AddSearchFolder(std::filesystem::absolute(folder, ec).string());
    host_.SetLocate([this](const std::string& missing, std::string* found) {
      return NextLocateAnswer(missing, found);
    });
    host_.SetFileDialog([this](const std::string& prompt, std::string* path) {
      return NextFileAnswer(prompt, path);
    });
  }

  ~Session() {
    // Libraries stay loaded: a plug-in's code may still be referenced by what it left
    // (GLib sources, threads), so they are kept for the rest of the process.
    static auto& kept = *new std::vector<std::unique_ptr<base::Library>>;
    // The vector is allocated and not deleted, so no static destructor closes the libraries at
    // exit either. Just the handles move over; the Xtra records end with the session.
    for (auto& xtra : xtras_) kept.push_back(std::move(xtra->library));
  }

  int List(const std::string& name);
  int Register(const std::string& name);
  int Run(const std::vector<Command>& commands);

  void Print(const std::string& line) { out_(line); }
  // Stage time in milliseconds, which is not the wall clock that TimedOut reads.
  int64_t clock_ms() const { return clock_ms_; }
  MoaError QueryService(const MoaID* iid, void** out) { return host_.QueryService(iid, out); }
  const std::vector<std::unique_ptr<Sprite>>& sprites() const { return sprites_; }
  // The first live sprite of that name. Removed ones are passed over, so their names can be used
  // again; between two live ones the older wins.
  Sprite* FindSprite(const std::string& name) {
    for (auto& s : sprites_) {
      if (s->name == name && s->actor) return s.get();
    }
    return nullptr;
  }

 private:
  // For failures that end the run: a handler returns this status and Run stops. An error reported
  // by a plug-in is instead printed with Print and the handler returns kExitOk, so the script goes
  // on.
  int Fail(int status, const std::string& message) {
    err_("xtra-host: " + message);
    return status;
  }
  // Registers every class of the library that offers IMoaRegister; with print set, as
  // register prints it. Asset types found are added to types_.
  void RegisterClasses(Xtra* xtra, const std::vector<MoaClassInfo>& records, bool print);
  // The unload line for the library.
  std::string UnloadWord(Xtra* xtra) {
    return xtra->can_unload_now() == kMoaErr_NoErr ? "ok" : "busy";
  }
  MoaMmValue MakeValue(const std::string& word, bool quoted);
  // Members without an asset are passed over, so a name whose creation failed can be tried again.
  Member* FindMember(const std::string& name) {
    for (auto& m : members_) {
      if (m->name == name && m->asset) return m.get();
    }
    return nullptr;
  }
  // The context a sprite or thumbnail of the library draws into.
  GraphicsContext* StageContext(Xtra* xtra);
  // The native window the library's plug-ins live in: the stage window's, else the
  // library's virtual parent.
  MoaNativeWindow NativeParent(Xtra* xtra) const {
    // A stage window takes precedence over a virtual parent. Under --offscreen, or for a library
    // without a virtual parent, the answer is 0, meaning no window.
    if (window_) return window_->native_window();
    return xtra && !options_.offscreen ? xtra->parent : 0;
  }
  // The host has a single dialog parent for all libraries. It is set before calls into a plug-in,
  // or a dialog opened there would get the parent of the library called last.
  void Before(Xtra* xtra) { host_.SetDialogParent(NativeParent(xtra)); }
  void Frame();
  MoaError Get(const std::string& target, const std::string& name, MoaMmValue* value);
  void SendEvent(Sprite* sprite, int32_t code, int32_t x, int32_t y, bool print);
  int Png(const std::string& path, const std::vector<uint32_t>& pixels, int32_t w, int32_t h);
  std::vector<uint32_t> Compose();
  // Measured in real time from the session's construction and tested between commands, frames and
  // polls. A call that does not return is left to the alarm.
  bool TimedOut() const {
    return Clock::now() - started_ > std::chrono::seconds(options_.timeout_s);
  }
  // Static because the library's table takes plain function pointers; the session travels in
  // context.
  static void DialogHandler(void* context, uint64_t parent, const KvxDialog* dialog,
                            KvxDialogAnswer* answer);
  static int32_t FileHandler(void* context, uint64_t parent, const char* title,
                             const char* filter, const char* initial, char* path,
                             size_t capacity);
  // The script's next answer of the queue, printed after line; false for cancel (also
  // when none is left).
  bool NextAnswer(std::deque<std::string>* answers, const std::string& line,
                  const std::string& asked, std::string* path);
  bool NextFileAnswer(const std::string& title, std::string* path) {
    return NextAnswer(&files_, "file-dialog", title, path);
  }
  bool NextLocateAnswer(const std::string& missing, std::string* path) {
    return NextAnswer(&locates_, "locate", missing, path);
  }
  // Hands the queued dialog steps to the library's window layer, whose procedure dialogs
  // play them, and has their pictures and ends reported here.
  void QueueProcDialogs(Xtra* xtra);
  static int32_t PictureHandler(void* context, uint64_t parent, const char* file,
                                const uint32_t* pixels, int32_t width, int32_t height);
  static void ReportHandler(void* context, uint64_t parent, const char* caption,
                            int32_t result, int32_t answered);
  int SaveImage(Sprite* sprite, const std::string& file);
  // Sets a check box, radio or edit of the dialog being answered, in whichever library's
  // window layer asked.
  void SetDialogCheck(int32_t id, bool checked);
  void SetDialogText(int32_t id, const std::string& text);
  void AnswerDialog(const KvxDialog& dialog, KvxDialogAnswer* answer);
  // Runs one command through its handler in the command table.
  int Execute(const Command& c);
  // The member or sprite the command names first; null, with the line printed, for none.
  // A member's library is told its dialog parent.
  Member* MemberNamed(const Command& c);
  Sprite* SpriteNamed(const Command& c);
  // The member's info interface; null, with the error printed, when it has none.
  IMoaMmAssetInfo* AssetInfo(const Command& c, Member* m);

  // The handlers index c.args and c.numbers without testing their sizes, so a command has to
  // arrive with the counts its handler expects. They return kExitOk to let the script continue.
  int Load(const Command& c) override;
  int NewMember(const Command& c) override;
  int MemberFile(const Command& c) override;
  int Rect(const Command& c) override;
  int Props(const Command& c) override;
  int Thumb(const Command& c) override;
  int Info(const Command& c) override;
  int Reply(const Command& c) override;
  int NewSprite(const Command& c) override;
  int Move(const Command& c) override;
  int Remove(const Command& c) override;
  int Event(const Command& c) override;
  int Mouse(const Command& c) override;
  int Property(const Command& c) override;
  int PlayStop(const Command& c) override;
  int Frames(const Command& c) override;
  int Wait(const Command& c) override;
  int StagePng(const Command& c) override;
  int QueueDialog(const Command& c) override;
  int QueueFile(const Command& c) override;
  int QueueLocate(const Command& c) override;
  int Movie(const Command& c) override;
  int Ink(const Command& c) override;
  int SaveSpriteImage(const Command& c) override;
  int Import(const Command& c) override;
  void ReleaseAll();

  Options options_;
  OutputFn out_;
  OutputFn err_;
  // Declared before the libraries, members and sprites, so it is destroyed after them.
  Host host_;
  Surface stage_;
  Clock::time_point started_;
  // Asset types and members point at these objects. Holding them by unique_ptr keeps the addresses
  // fixed while the vector grows.
  std::vector<std::unique_ptr<Xtra>> xtras_;
  std::vector<AssetType> types_;
  std::vector<std::unique_ptr<Member>> members_;
  std::vector<std::unique_ptr<Sprite>> sprites_;
  // Used up either by AnswerDialog, one entry per dialog, or by QueueProcDialogs, which hands over
  // all that are left.
  std::deque<QueuedDialog> dialogs_;
  std::deque<std::string> files_;
  std::deque<std::string> locates_;
  std::unique_ptr<StageWindow> window_;  // --window only
  // Advanced by the run command alone; single frames and waits leave it unchanged.
  int64_t clock_ms_ = 0;
};

// Hands out an interface of this object with its count raised, or passes a request for the file
// path services on to the host.
MoaError AssetCallback::QueryInterface(const MoaID* iid, void** out) {
  if (!iid || !out) return kMoaErr_BadParam;
  // IMoaUnknown is answered with the same base as IMoaMmAssetCallback, so repeated requests for it
  // give one and the same pointer.
  if (MoaEqualID(iid, &IID_IMoaMmAssetCallback) || MoaEqualID(iid, &IID_IMoaUnknown))
    *out = static_cast<IMoaMmAssetCallback*>(this);
  else if (MoaEqualID(iid, &IID_IMoaDrAssetCallback))
    *out = static_cast<IMoaDrAssetCallback*>(this);
  else if (MoaEqualID(iid, &IID_IMoaMmFilePathServices))
    return session_->QueryService(iid, out);
  else {
    *out = nullptr;
    return kMoaErr_NoInterface;
  }
  // Reached just for interfaces of this object. The file path services have already returned
  // above, so this count does not include them.
  ++refs_;
  return kMoaErr_NoErr;
}

MoaError AssetCallback::NotifyChanged(MoaLong value) {
  session_->Print("changed " + member_ + " " + std::to_string(value));
  return kMoaErr_NoErr;
}

// Passes a member's message on to its sprites. The result is kMoaErr_NoErr whatever the sprites
// answered; their own results appear in the notify lines.
MoaError AssetCallback::SendSpriteMessage(MoaLong msg, void* data) {
  session_->Print("send " + member_ + " " + std::to_string(msg));
  for (const auto& sprite : session_->sprites()) {
    // Tests the actor first, since a removed sprite has none to notify.
    if (!sprite->actor || sprite->member->name != member_) continue;
    const MoaError result = sprite->actor->Notify(msg, data);
    session_->Print("notify " + sprite->name + " " + std::to_string(msg) + " = " + Hex(result));
  }
  return kMoaErr_NoErr;
}

MoaError AssetCallback::Refresh() {
  session_->Print("refresh " + member_);
  return kMoaErr_NoErr;
}

// Works like AssetCallback::QueryInterface: each interface is reached by a cast to its base, and
// IMoaUnknown shares the base of IMoaMmSpriteCallback.
MoaError SpriteCallback::QueryInterface(const MoaID* iid, void** out) {
  if (!iid || !out) return kMoaErr_BadParam;
  if (MoaEqualID(iid, &IID_IMoaMmSpriteCallback) || MoaEqualID(iid, &IID_IMoaUnknown))
    *out = static_cast<IMoaMmSpriteCallback*>(this);
  else if (MoaEqualID(iid, &IID_IMoaDrSpriteCallback))
    *out = static_cast<IMoaDrSpriteCallback*>(this);
  else if (MoaEqualID(iid, &IID_IMoaMmSpriteCompanion))
    *out = static_cast<IMoaMmSpriteCompanion*>(this);
  else if (MoaEqualID(iid, &IID_IMoaMmCuePointCallback))
    *out = static_cast<IMoaMmCuePointCallback*>(this);
  else {
    *out = nullptr;
    return kMoaErr_NoInterface;
  }
  ++refs_;
  return kMoaErr_NoErr;
}

// Prints the request and marks nothing for redrawing, because Frame draws each live sprite anyway.
MoaError SpriteCallback::InvalidateSprite() {
  session_->Print("redraw " + sprite_);
  return kMoaErr_NoErr;
}

// The data pointer is left unread, since its meaning depends on the operation.
MoaError SpriteCallback::SpriteOperation(MoaLong operation, void* data) {
  session_->Print("sprite-op " + sprite_ + " " + std::to_string(operation));
  return kMoaErr_NoErr;
}

MoaError SpriteCallback::CuePointPassed(const MoaMmCuePoint* cue_point, MoaLong index) {
  if (!cue_point) return kMoaErr_BadParam;
  // The name is a fixed-size array that may be full and lack a terminating null, so the search for
  // its end is bounded by the array's size.
  const std::string name(cue_point->name, strnlen(cue_point->name, sizeof cue_point->name));
  // The number after the @ is stage time, so a script can compare when a cue was reported with the
  // cue's own time.
  session_->Print("cue " + sprite_ + " " + std::to_string(index) + " " +
                  std::to_string(cue_point->time) + " " + base::JsonString(name) + " @" +
                  std::to_string(session_->clock_ms()));
  return kMoaErr_NoErr;
}

MoaError SpriteCallback::GetSpriteRect(MoaRect* rect) {
  if (!rect) return kMoaErr_BadParam;
  // Looked up by name at the time of the call. NewSprite stores the sprite last, so a request made
  // while it is being set up does not find it; during the removal event it is still found.
  const Sprite* sprite = session_->FindSprite(sprite_);
  if (!sprite) return kMoaErr_Failed;
  *rect = sprite->rect;
  return kMoaErr_NoErr;
}

// ---------------------------------------------------------------------------------------

int Session::List(const std::string& name) {
  std::string message;
  std::unique_ptr<Xtra> xtra = OpenXtra(name, &message);
  if (!xtra) return Fail(kExitNoLibrary, message);
  std::vector<MoaClassInfo> records;
  bool terminated = false;
  const MoaError error = ReadClassInfo(host_, *xtra, &records, &terminated);
  // A library whose records cannot be read ends the command with the same status as one that
  // cannot be loaded.
  if (error != kMoaErr_NoErr) return Fail(kExitNoLibrary, "DllGetClassInfo: " + Hex(error));
  for (const MoaClassInfo& r : records) {
    Print(FormatId(r.classID) + " " + HexCode(static_cast<uint32_t>(r.classVersion)) + " " +
          FormatId(r.interfaceID) + " " + HexCode(static_cast<uint32_t>(r.interfaceVersion)));
  }
  Print(terminated ? "terminator" : "no terminator");
  // Storing it lets the destructor keep the library loaded. Dropped here, it would be closed at
  // once while threads or sources it started might still use its code.
  xtras_.push_back(std::move(xtra));
  return kExitOk;
}

// For each class that offers IMoaRegister, creates an instance, lets it register, then gathers
// what reached the host's registry and turns entries with a symbolString into asset types. The
// library must already be a class source of the host.
void Session::RegisterClasses(Xtra* xtra, const std::vector<MoaClassInfo>& records,
                              bool print) {
  for (const MoaClassInfo& r : records) {
    if (!MoaEqualID(&r.interfaceID, &IID_IMoaRegister)) continue;
    void* out = nullptr;
    MoaError error = host_.CreateInstance(&r.classID, &IID_IMoaRegister, &out);
    if (error == kMoaErr_NoErr) {
      auto* reg = static_cast<IMoaRegister*>(out);
      void* cache = nullptr;
      host_.QueryService(&IID_IMoaCache, &cache);
      // A dictionary made for this one call. The host's reference goes right after it, so a
      // plug-in that wants to keep the dictionary has to count its own.
      Dict* xtra_dict = Dict::New(&host_);
      error = reg->Register(static_cast<IMoaCache*>(cache), xtra_dict);
      xtra_dict->Release();
      reg->Release();
    }
    // Read after each class, also when creating it or registering failed, so entries made before
    // the failure are still printed and kept.
    std::vector<RegistryEntry> entries = host_.TakeRegistry();
    if (print) Print("register " + FormatId(r.classID) + " = " + Hex(error));
    for (RegistryEntry& entry : entries) {
      if (print) {
        // The register command prints the puts, while asset types are found through the entries
        // below.
        for (const Dict::Entry& put : entry.dict->puts()) Print(Dict::FormatPut(put));
      }
      for (const Dict::Entry& e : entry.dict->entries()) {
        // Both the key and the string type must match; a symbolString stored as another type makes
        // no asset type.
        if (e.key == "symbolString" && e.type == kMoaDictType_String) {
          types_.push_back({std::string(e.bytes.begin(), e.bytes.end()), entry.class_id, xtra,
                            entry.dict});
          // The new asset type keeps its own reference, so the dictionary survives the release
          // that follows the loop.
          entry.dict->AddRef();
        }
      }
      // Gives back the reference that came with the entry. A dictionary that produced no asset
      // type is not kept alive from here.
      entry.dict->Release();
    }
  }
}

int Session::Register(const std::string& name) {
  std::string message;
  std::unique_ptr<Xtra> xtra = OpenXtra(name, &message);
  if (!xtra) return Fail(kExitNoLibrary, message);
  std::vector<MoaClassInfo> records;
  bool terminated = false;
  const MoaError error = ReadClassInfo(host_, *xtra, &records, &terminated);
  if (error != kMoaErr_NoErr) return Fail(kExitNoLibrary, "DllGetClassInfo: " + Hex(error));
  // The host creates instances through its class sources, so the library has to be added before
  // RegisterClasses asks for its classes.
  host_.AddClassSource({xtra->get_class_form, xtra->get_interface});
  RegisterClasses(xtra.get(), records, true);
  // This mode makes no members, so the references taken for the asset types are given back before
  // the library is asked whether it can unload.
  for (AssetType& type : types_) type.dict->Release();
  types_.clear();
  Print("unload " + UnloadWord(xtra.get()));
  xtras_.push_back(std::move(xtra));
  return kExitOk;
}

// Turns a word of the script into a host value that the caller must release. The quoted flag goes
// to ReadValue, which settles the kind, so the same word may become another kind when it was
// written in quotes.
MoaMmValue Session::MakeValue(const std::string& word, bool quoted) {
  const ScriptValue v = ReadValue(word, quoted);
  switch (v.kind) {
    case ScriptValue::Kind::kInteger:
      return host_.values().Integer(v.integer);
    case ScriptValue::Kind::kFloat:
      return host_.values().Float(v.number);
    case ScriptValue::Kind::kSymbol:
      // The text is interned first, because a symbol value refers to a symbol and not to
      // characters.
      return host_.values().Symbol(host_.symbols().Intern(v.text));
    case ScriptValue::Kind::kVoid:
      return kMoaMmVoid;
    case ScriptValue::Kind::kString:
      return host_.values().String(v.text);
  }
  // Reached if kind holds none of the listed values; it gives the function a result on that path
  // too.
  return kMoaMmVoid;
}

// Both kinds of context draw into the same stage surface. They differ in what the plug-in is told:
// a DIB without a window under --offscreen, otherwise a window context with the native parent. The
// caller releases the result.
GraphicsContext* Session::StageContext(Xtra* xtra) {
  if (options_.offscreen) return GraphicsContext::ForSurface(&stage_, kMoaMmNativeGC_Dib, 0);
  return GraphicsContext::ForSurface(&stage_, kMoaMmNativeGC_Window, NativeParent(xtra));
}

void Session::SendEvent(Sprite* sprite, int32_t code, int32_t x, int32_t y, bool print) {
  Before(sprite->member->xtra);
  // The event takes y before x, the reverse of this function's parameters.
  const MoaMmEventInfo event{code, 0, y, x};
  const MoaMmPlayerState state{host_.playing() ? 1 : 0};
  // Counts as not handled when the plug-in leaves it untouched.
  MoaBool handled = 0;
  sprite->actor->Event(&event, &state, &handled);
  // Events the host sends by itself, such as first frame, play and stop, stay silent; those the
  // script asks for are printed.
  if (print) {
    Print("event " + sprite->name + " " + std::to_string(code) +
          " handled=" + std::to_string(handled));
  }
}

// Draws one frame: clears the stage, lets each live sprite collect its changes and draw, then
// counts the frame, shows it and runs posted work.
void Session::Frame() {
  // The stage is repainted from white, so nothing of the last frame remains. Sprites are drawn in
  // the order they were made, later ones over earlier ones.
  stage_.Fill(0xFFFFFF);
  const MoaMmPlayerState state{host_.playing() ? 1 : 0};
  for (size_t i = 0; i < sprites_.size(); ++i) {
    Sprite* sprite = sprites_[i].get();
    if (!sprite->actor) continue;
    // The event has to come before the first CollectChanges and Image, so the actor can prepare
    // itself.
    if (sprite->first_frame) {
      sprite->first_frame = false;
      SendEvent(sprite, kMoaMmEvent_FirstFrame, 0, 0, false);
    }
    Before(sprite->member->xtra);
    const MoaMmSpriteInfo info{sprite->rect, sprite->ink, sprite->fore, sprite->back};
    // The collected changes are not used to skip drawing; the call is made as part of the sequence
    // and Image follows in any case.
    ChangeCollector* collector = ChangeCollector::New();
    sprite->actor->CollectChanges(&info, collector);
    collector->Release();
    GraphicsContext* gc = StageContext(sprite->member->xtra);
    sprite->actor->Image(&info, &state, gc);
    gc->Release();
  }
  // Raised after the drawing, so plug-ins that ask for the frame number in Image still see the
  // number of the frame being drawn.
  host_.SetFrame(host_.frame() + 1);
  if (window_) window_->Present(stage_.pixels());
  Dispatch();
}

// Looks for a member first and then for a sprite, so a member hides a sprite of the same name. A
// value other than void belongs to the caller. An unknown name gives kMoaErr_BadParam, which Wait
// takes as not there yet.
MoaError Session::Get(const std::string& target, const std::string& name, MoaMmValue* value) {
  const MoaMmSymbol symbol = host_.symbols().Intern(name);
  *value = kMoaMmVoid;
  if (Member* m = FindMember(target)) {
    Before(m->xtra);
    return m->asset->GetProp(symbol, value);
  }
  if (Sprite* s = FindSprite(target)) {
    Before(s->member->xtra);
    return s->actor->GetProp(symbol, value);
  }
  return kMoaErr_BadParam;
}

// Whether the table has the member: later versions only append, and size says how many
// there are.
#define KVX_TABLE_HAS(table, member) \
  ((table)->size >= offsetof(KvxVirtualParent, member) + sizeof((table)->member) && (table)->member)

// Builds the picture for a screenshot without a stage window: a copy of the stage with the windows
// of each library laid over it in load order, so stage_ itself stays unchanged.
std::vector<uint32_t> Session::Compose() {
  std::vector<uint32_t> pixels = stage_.pixels();
  // Both buffers are reused from library to library. They match the stage because Load creates
  // each virtual parent with the stage's size.
  std::vector<uint32_t> layer(pixels.size());
  std::vector<uint32_t> area(pixels.size());
  for (const auto& xtra : xtras_) {
    const KvxVirtualParent* t = xtra->parent_table;
    if (!t || !xtra->parent) continue;
    // A library whose pixels cannot be read is left out and the stage shows through.
    if (!t->read_pixels(xtra->parent, layer.data(), layer.size())) continue;
    // The windows cover the stage where they lie, black pixels of theirs too. A copy too
    // old to say where they lie reads black where none does: its black is taken as none.
    const bool covered = KVX_TABLE_HAS(t, read_coverage) &&
                         t->read_coverage(xtra->parent, area.data(), area.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
      if (covered ? area[i] != 0 : layer[i] != 0) pixels[i] = layer[i];
    }
  }
  return pixels;
}

// The pixels must number at least w times h, since just their address and the two sides are passed
// on.
int Session::Png(const std::string& path, const std::vector<uint32_t>& pixels, int32_t w,
                 int32_t h) {
  std::string error;
  if (!platform::base::WritePng(path, platform::base::PngFromPixels(pixels.data(), w, h), &error))
    return Fail(kExitWriteFailed, error);  // it names the file
  return kExitOk;
}

bool Session::NextAnswer(std::deque<std::string>* answers, const std::string& line,
                         const std::string& asked, std::string* path) {
  // An empty queue and a queued cancel take the same path. A file that is itself called cancel has
  // to be queued in another spelling, such as ./cancel.
  std::string answer = "cancel";
  if (!answers->empty()) {
    answer = answers->front();
    answers->pop_front();
  }
  const bool chosen = answer != "cancel";
  // A chosen path is printed as a JSON string and cancel as a bare word, which keeps the two apart
  // in the output.
  Print(line + " " + base::JsonString(asked) + " -> " +
        (chosen ? base::JsonString(answer) : answer));
  // On cancel the caller's path is left as it was.
  if (chosen) *path = answer;
  return chosen;
}

// Must run before the call that opens the dialogs, because that call may not return until they are
// closed.
void Session::QueueProcDialogs(Xtra* xtra) {
  const KvxVirtualParent* t = xtra ? xtra->parent_table : nullptr;
  // Without step queues in the table, the entries stay in dialogs_ for AnswerDialog to use.
  if (!t || !KVX_TABLE_HAS(t, queue_dialog_steps)) return;
  t->set_dialog_picture_handler(&Session::PictureHandler, this);
  t->set_dialog_report_handler(&Session::ReportHandler, this);
  while (!dialogs_.empty()) {
    std::vector<const char*> steps;
    // The pointers lead into the front entry, so that entry is popped after the call and not
    // before it.
    for (const std::string& step : dialogs_.front().steps) steps.push_back(step.c_str());
    t->queue_dialog_steps(steps.data(), static_cast<uint32_t>(steps.size()));
    dialogs_.pop_front();
  }
}

// Writes a picture of a dialog as a PNG file. Returns 1 when it was written and 0 when the
// arguments were refused or the writing failed.
int32_t Session::PictureHandler(void* context, uint64_t, const char* file,
                                const uint32_t* pixels, int32_t width, int32_t height) {
  auto* session = static_cast<Session*>(context);
  // The limit on both sides also bounds the size of the copy below before anything is allocated.
  if (!session || !file || !pixels || width <= 0 || height <= 0 || width > kMaxSide ||
      height > kMaxSide)
    return 0;
  const std::vector<uint32_t> copy(pixels, pixels + static_cast<size_t>(width) * height);
  // Png has already printed the failure. Its status ends here, so a failed picture does not stop
  // the run but is answered with 0.
  if (session->Png(file, copy, width, height) != kExitOk) return 0;
  session->Print("png " + std::string(file) + " " + std::to_string(width) + "x" +
                 std::to_string(height));
  return 1;
}

void Session::ReportHandler(void* context, uint64_t, const char* caption, int32_t result,
                            int32_t answered) {
  auto* session = static_cast<Session*>(context);
  if (!session) return;
  // The result counts just when the dialog was answered; otherwise the word unanswered takes its
  // place.
  session->Print("dialog " + base::JsonString(caption ? caption : "") + " -> " +
                 (answered ? std::to_string(result) : std::string("unanswered")));
}

// Asks the sprite for its image property, turns the pixels upright and writes them as a PNG file.
// A missing or unsuitable image is printed and the script goes on, while a failed write ends the
// run.
int Session::SaveImage(Sprite* sprite, const std::string& file) {
  Before(sprite->member->xtra);
  MoaMmValue image = kMoaMmVoid;
  MoaError error = sprite->actor->GetProp(host_.symbols().Intern("image"), &image);
  // Points into the host's value store, so the image must not be released before its pixels have
  // been read.
  const Value* v = error == kMoaErr_NoErr ? &host_.values().Get(image) : nullptr;
  if (error == kMoaErr_NoErr && (!v || v->kind != Value::Kind::kImage ||
                                 (v->depth != 24 && v->depth != 32)))
    error = kMoaErr_BadValue;
  if (error != kMoaErr_NoErr) {
    // A value of the wrong kind still came with a reference that has to be given back.
    if (image != kMoaMmVoid) host_.values().Release(image);
    Print("save-image " + sprite->name + " error " + Hex(error));
    return kExitOk;
  }
  // The image's pixels are a bottom-up DIB of blue, green, red (and a spare byte).
  const int32_t w = v->width, h = v->height, bytes = v->depth / 8;
  // DIB rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 is 4,
  // times 4 gives 16 bytes for 15 bytes of pixels.
  const size_t stride = (static_cast<size_t>(w) * v->depth + 31) / 32 * 4;
  std::vector<uint32_t> upright(static_cast<size_t>(w) * h);
  // Row y from the top is stored as row h - 1 - y and ends at byte stride * (h - y). With a height
  // of 3 the top row is the third one stored, so three strides must be present before it is read.
  for (int32_t y = 0; y < h && stride * (h - y) <= v->pixels.size(); ++y) {
    const uint8_t* row = v->pixels.data() + stride * (h - 1 - y);
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = row + static_cast<size_t>(x) * bytes;
      // Puts red highest and blue lowest: the stored bytes 10 20 30, in hex, become 0x302010. The
      // spare byte of a 32-bit image is skipped.
      upright[static_cast<size_t>(y) * w + x] = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
  }
  // Released after the last use of v; width and height were copied out earlier.
  host_.values().Release(image);
  if (const int status = Png(file, upright, w, h); status != kExitOk) return status;
  Print("save-image " + sprite->name + " " + file + " " + std::to_string(w) + "x" +
        std::to_string(h));
  return kExitOk;
}

int32_t Session::FileHandler(void* context, uint64_t, const char* title, const char*,
                             const char*, char* path, size_t capacity) {
  // A return of 0 tells the library that no file was chosen.
  if (!context || !path || capacity == 0) return 0;
  std::string chosen;
  if (!static_cast<Session*>(context)->NextFileAnswer(title ? title : "", &chosen)) return 0;
  // The comparison includes equality because the terminating null needs a place too: a capacity of
  // 8 holds 7 characters at most.
  if (chosen.size() >= capacity) return 0;  // a path cut short would name another file
  std::memcpy(path, chosen.c_str(), chosen.size() + 1);
  return 1;
}

// A library whose table lacks the entry is passed over, and a null table is tested first because
// the macro reads its size.
void Session::SetDialogCheck(int32_t id, bool checked) {
  for (const auto& xtra : xtras_) {
    const KvxVirtualParent* t = xtra->parent_table;
    if (t && KVX_TABLE_HAS(t, set_dialog_check)) t->set_dialog_check(id, checked ? 1 : 0);
  }
}

void Session::SetDialogText(int32_t id, const std::string& text) {
  for (const auto& xtra : xtras_) {
    const KvxVirtualParent* t = xtra->parent_table;
    if (t && KVX_TABLE_HAS(t, set_dialog_text)) t->set_dialog_text(id, text.c_str());
  }
}

void Session::DialogHandler(void* context, uint64_t, const KvxDialog* dialog,
                            KvxDialogAnswer* answer) {
  if (context && dialog && answer) static_cast<Session*>(context)->AnswerDialog(*dialog, answer);
}

// Answers one dialog from the front entry of the queue. On entry answer->button holds the default
// button, and on return it holds the button taken, with 0 for none.
void Session::AnswerDialog(const KvxDialog& dialog, KvxDialogAnswer* answer) {
  const std::string caption = dialog.caption ? dialog.caption : "";
  if (dialogs_.empty()) {
    // Unattended: the default button, else cancel.
    if (answer->button == 0) answer->button = 2;
  } else {
    // Taken out of the queue before the steps are played, so the entry is used up even when some
    // of its steps are not.
    const std::vector<std::string> steps = std::move(dialogs_.front().steps);
    dialogs_.pop_front();
    bool ended = false;
    for (const std::string& step : steps) {
      // Steps after the one that closed the dialog are dropped; they are not carried over to the
      // next dialog.
      if (ended) break;
      if (step == "ok" || step == "key:RETURN") {
        // The step ok means button 1, while the Return key leaves the default button that came
        // with the call.
        answer->button = step == "ok" ? 1 : answer->button;
        ended = true;
      } else if (step == "cancel" || step == "key:ESCAPE") {
        answer->button = 2;
        ended = true;
      } else if (step.rfind("click:", 0) == 0) {
        // Skips the six characters of the prefix, so click:12 presses button 12.
        answer->button = std::atoi(step.c_str() + 6);
        ended = true;
      } else if (step.rfind("check:", 0) == 0 || step.rfind("uncheck:", 0) == 0) {
        // The first letter tells check from uncheck.
        const bool on = step[0] == 'c';
        // Reads the number after the colon, which fits both prefixes: check:12 and uncheck:12 both
        // give 12.
        const int32_t id = std::atoi(step.c_str() + step.find(':') + 1);
        SetDialogCheck(id, on);
        // Radios are also answered through the answer itself.
        for (uint32_t i = 0; on && dialog.controls && i < dialog.control_count; ++i) {
          // Sets the answer just when the id belongs to a radio button. A check box is reached
          // through SetDialogCheck alone.
          if (dialog.controls[i].id == id && dialog.controls[i].kind == KVX_DIALOG_RADIO)
            answer->checked = id;
        }
      } else if (step.rfind("text:", 0) == 0) {
        // The first equals sign ends the id: text:7=a=b sets control 7 to a=b, since atoi stops at
        // the sign and the text begins after it.
        const size_t eq = step.find('=');
        SetDialogText(std::atoi(step.c_str() + 5), step.substr(eq + 1));
      } else {
        // An unknown step is logged and passed over, and the steps after it are still played.
        base::Log(base::LogLevel::kWarning,
                  "xtra-host: dialog step " + step + " is not answered by this window layer");
      }
    }
    // Steps that run out close the dialog.
    if (!ended) answer->button = 0;
  }
  Print("dialog " + base::JsonString(caption) + " -> " +
        (answer->button != 0 ? std::to_string(answer->button) : std::string("unanswered")));
}

// An unknown command gives kExitBadInput, which ends the run.
int Session::Execute(const Command& c) {
  const CommandRule* rule = FindCommand(c.name);
  if (!rule) return Fail(kExitBadInput, "unknown command " + c.name);
  // The table holds pointers to members of ScriptRunner. Its functions are virtual, so the call
  // lands in this class's handler.
  return (this->*rule->run)(c);
}

Member* Session::MemberNamed(const Command& c) {
  Member* m = FindMember(c.args[0]);
  if (!m) {
    Print(c.name + " " + c.args[0] + " error no member");
    return nullptr;
  }
  Before(m->xtra);
  return m;
}

// Does not set the dialog parent. Handlers that go on to call the plug-in get it set through
// SendEvent or SaveImage.
Sprite* Session::SpriteNamed(const Command& c) {
  Sprite* s = FindSprite(c.args[0]);
  if (!s) Print(c.name + " " + c.args[0] + " error no sprite");
  return s;
}

IMoaMmAssetInfo* Session::AssetInfo(const Command& c, Member* m) {
  void* info = nullptr;
  const MoaError query = m->asset->QueryInterface(&IID_IMoaMmAssetInfo, &info);
  // A null pointer is treated as a missing interface even when the call reported success.
  // Otherwise the caller owns the returned reference and releases it.
  if (query != kMoaErr_NoErr || !info) {
    Print(c.name + " " + c.args[0] + " error " + Hex(query));
    return nullptr;
  }
  return static_cast<IMoaMmAssetInfo*>(info);
}

int Session::Load(const Command& c) {
  const std::vector<std::string>& a = c.args;
  std::string message;
  std::unique_ptr<Xtra> xtra = OpenXtra(a[0], &message);
  if (!xtra) return Fail(kExitNoLibrary, message);
  std::vector<MoaClassInfo> records;
  bool terminated = false;
  const MoaError error = ReadClassInfo(host_, *xtra, &records, &terminated);
  if (error != kMoaErr_NoErr) return Fail(kExitNoLibrary, "DllGetClassInfo: " + Hex(error));
  // A virtual parent stands in for a window, so it is made just when there is neither --offscreen
  // nor a real stage window.
  if (xtra->parent_table && !options_.offscreen && !window_) {
    xtra->parent = xtra->parent_table->create(stage_.width(), stage_.height());
    // Headless, the library's time is the stage clock: its timers and media follow
    // `run` exactly, whatever the machine's speed.
    xtra->parent_table->advance_time(static_cast<uint32_t>(clock_ms_));
    // Set before RegisterClasses runs the library's code, so a dialog opened from there already
    // finds its handler.
    xtra->parent_table->set_dialog_handler(&Session::DialogHandler, this);
    if (KVX_TABLE_HAS(xtra->parent_table, set_file_handler))
      xtra->parent_table->set_file_handler(&Session::FileHandler, this);
  }
  host_.AddClassSource({xtra->get_class_form, xtra->get_interface});
  Print("loaded " + a[0]);
  // types_ collects the types of all loaded libraries. Remembering the old size limits the printed
  // lines to the new ones: with two types known before, printing starts at index 2.
  const size_t first = types_.size();
  RegisterClasses(xtra.get(), records, false);
  for (size_t i = first; i < types_.size(); ++i) Print("type " + types_[i].symbol);
  // Moving the unique_ptr leaves the Xtra where it is, so the pointers already stored in types_
  // stay valid.
  xtras_.push_back(std::move(xtra));
  return kExitOk;
}

// Serves two commands: member prepares new content, and the other reads its content from a file. A
// failure is printed and the script goes on.
int Session::NewMember(const Command& c) {
  const std::vector<std::string>& a = c.args;
  const AssetType* type = nullptr;
  for (const AssetType& t : types_) {
    // The loop does not stop at a match, so the type registered last wins when several share a
    // name.
    if (g_ascii_strcasecmp(t.symbol.c_str(), a[1].c_str()) == 0) type = &t;
  }
  if (!type) {
    Print("member " + a[0] + " error no type " + a[1]);
    return kExitOk;
  }
  auto member = std::make_unique<Member>();
  member->name = a[0];
  member->xtra = type->xtra;
  // Members whose creation failed are stored too and count in the number.
  member->callback =
      std::make_unique<AssetCallback>(this, a[0], static_cast<MoaLong>(members_.size() + 1));
  Before(member->xtra);
  void* out = nullptr;
  MoaError error = host_.CreateInstance(&type->class_id, &IID_IMoaMmXAsset, &out);
  if (error == kMoaErr_NoErr) {
    member->asset = static_cast<IMoaMmXAsset*>(out);
    void* init = nullptr;
    // This interface is optional. An asset that has it gets the registry dictionary of its type
    // before anything else is asked of it.
    if (member->asset->QueryInterface(&IID_IMoaInitFromDict, &init) == kMoaErr_NoErr && init) {
      static_cast<IMoaInitFromDict*>(init)->InitFromDict(type->dict);
      static_cast<IMoaInitFromDict*>(init)->Release();
    }
    // Set before the content is prepared or read, so changes the asset reports meanwhile reach its
    // callback.
    member->asset->SetCallback(member->callback.get());
    if (c.name == "member") {
      // The script may give a number as the third word; without it the call gets 1.
      error =
          member->asset->PrepareNewContent(a.size() > 2 ? static_cast<MoaLong>(c.numbers[0]) : 1);
    } else {
      Stream* stream = Stream::NewFile(a[2]);
      error = member->asset->StreamInProps(stream);
      stream->Release();
    }
  }
  if (error != kMoaErr_NoErr) Print(c.name + " " + a[0] + " error " + Hex(error));
  // Stored even after an error. An asset that was created but failed on its content can still be
  // named by later commands and is released at the end.
  members_.push_back(std::move(member));
  return kExitOk;
}

// Serves save and reload: the same kind of file stream is handed to the asset for writing or for
// reading.
int Session::MemberFile(const Command& c) {
  const std::vector<std::string>& a = c.args;
  Member* m = MemberNamed(c);
  if (!m) return kExitOk;
  const bool save = c.name == "save";
  // A save goes where every program's files may go, or the run ends before the member
  // is asked for anything.
  if (save) {
    if (const std::string refusal = base::OutputRefusal(a[1], base::kBareOutput); !refusal.empty())
      return Fail(kExitWriteFailed, "save " + a[0] + ": " + refusal);
  }
  Stream* stream = Stream::NewFile(a[1]);
  // An optional number makes the stream fail at that byte, which shows how the plug-in deals with
  // a broken transfer.
  if (a.size() > 2) stream->FailAtByte(static_cast<uint64_t>(c.numbers[0]));
  MoaError error = kMoaErr_NoErr;
  if (save) {
    MoaUlong size = 0;
    error = m->asset->GetStreamOutPropsSize(&size);
    // Nothing is written when the asset cannot tell its size; the line then shows the error of the
    // size call.
    if (error == kMoaErr_NoErr) error = m->asset->StreamOutProps(stream);
    Print("save " + a[0] + " " + std::to_string(size) + " = " + Hex(error));
  } else {
    error = m->asset->StreamInProps(stream);
    Print("reload " + a[0] + " = " + Hex(error));
  }
  // Fetched before the release, which may end the stream's life.
  const std::string write_error = stream->write_error();
  stream->Release();
  // An error from the plug-in is printed and the script goes on. A file that could not be written
  // ends the run.
  if (!write_error.empty()) return Fail(kExitWriteFailed, "save " + a[0] + ": " + write_error);
  return kExitOk;
}

int Session::Rect(const Command& c) {
  Member* m = MemberNamed(c);
  if (!m) return kExitOk;
  // Zeroed, so a plug-in that fills in nothing yields four zeros and not leftover memory.
  MoaRect r{};
  m->asset->GetDefaultRect(&r);
  Print("rect " + c.args[0] + " " + std::to_string(r.top) + " " + std::to_string(r.left) + " " +
        std::to_string(r.bottom) + " " + std::to_string(r.right));
  return kExitOk;
}

int Session::Props(const Command& c) {
  Member* m = MemberNamed(c);
  if (!m) return kExitOk;
  // The steps have to be in place before the editor opens, because its dialogs run inside the next
  // call.
  QueueProcDialogs(m->xtra);
  m->asset->InvokePropsEditor();
  // Reads as unchanged when the plug-in does not set it.
  MoaLong changed = 0;
  m->asset->FinishPropsEditor(1, &changed);
  Print("props " + c.args[0] + " changed=" + std::to_string(changed));
  return kExitOk;
}

int Session::Thumb(const Command& c) {
  const std::vector<std::string>& a = c.args;
  Member* m = MemberNamed(c);
  if (!m) return kExitOk;
  const int32_t w = static_cast<int32_t>(c.numbers[0]), h = static_cast<int32_t>(c.numbers[1]);
  Surface thumb(w, h);
  GraphicsContext* gc = GraphicsContext::ForSurface(&thumb, kMoaMmNativeGC_Dib, 0);
  // Top, left, bottom, right: a thumbnail 64 wide and 48 high gives 0, 0, 48, 64.
  const MoaRect rect{0, 0, h, w};
  const MoaError error = m->asset->ImageStaticThumb(gc, &rect);
  gc->Release();
  Print("thumb " + a[0] + " = " + Hex(error));
  // The picture is written whatever the plug-in returned, so after an error it shows how far the
  // drawing got.
  if (const int status = Png(a[3], thumb.pixels(), w, h); status != kExitOk) return status;
  Print("png " + a[3] + " " + std::to_string(w) + "x" + std::to_string(h));
  return kExitOk;
}

int Session::Info(const Command& c) {
  Member* m = MemberNamed(c);
  if (!m) return kExitOk;
  IMoaMmAssetInfo* info = AssetInfo(c, m);
  if (!info) return kExitOk;
  std::string texts[3];
  // The three getters share one signature, so a table of member pointers lets one loop handle
  // them.
  MoaError (IMoaMmAssetInfo::*const getters[3])(char*, MoaLong) = {&IMoaMmAssetInfo::GetEventsText,
                                                                   &IMoaMmAssetInfo::GetEventsText2,
                                                                   &IMoaMmAssetInfo::GetXtraName};
  for (int i = 0; i < 3; ++i) {
    // The buffer starts as zeros and the plug-in is told one byte less than it holds, so a text
    // that fills the space allowed still ends in a null.
    char buffer[kTextBuffer] = {};
    (info->*getters[i])(buffer, kTextBuffer - 1);
    texts[i] = std::string(buffer, strnlen(buffer, kTextBuffer));
  }
  Print("info " + c.args[0] + " events=" + base::JsonString(texts[0]) +
        " events2=" + base::JsonString(texts[1]) + " name=" + base::JsonString(texts[2]));
  info->Release();
  return kExitOk;
}

int Session::Reply(const Command& c) {
  Member* m = MemberNamed(c);
  if (!m) return kExitOk;
  IMoaMmAssetInfo* info = AssetInfo(c, m);
  if (!info) return kExitOk;
  const MoaMmValue value = MakeValue(c.args[1], c.quoted[1]);
  const MoaError error = info->SendGotReply(nullptr, value, static_cast<MoaLong>(c.numbers[0]));
  // The host gives up its own reference after the call, whatever the call returned.
  host_.values().Release(value);
  Print("reply " + c.args[0] + " = " + Hex(error));
  info->Release();
  return kExitOk;
}

int Session::NewSprite(const Command& c) {
  const std::vector<std::string>& a = c.args;
  // The member is the second word here, while MemberNamed looks at the first.
  Member* m = FindMember(a[1]);
  if (!m) {
    Print("sprite " + a[0] + " error no member");
    return kExitOk;
  }
  // Creating an actor runs the plug-in's code, so its library gets the dialog parent first.
  Before(m->xtra);
  auto sprite = std::make_unique<Sprite>();
  sprite->name = a[0];
  sprite->member = m;
  sprite->callback =
      std::make_unique<SpriteCallback>(this, a[0], static_cast<MoaLong>(sprites_.size() + 1));
  // Six words are the two names and a rectangle; otherwise the member's default rectangle decides.
  if (a.size() == 6) {
    sprite->rect = RectAt(c.numbers);
  } else {
    MoaRect r{};
    m->asset->GetDefaultRect(&r);
    // The default rectangle centred on the stage; plug-in values are clamped to the
    // stage's coordinate range.
    const auto clamp = [](int64_t v) {
      return static_cast<int32_t>(std::clamp<int64_t>(v, -kMaxSide, 2 * kMaxSide));
    };
    // Computed in 64 bits, because a plug-in may report edges so far apart that their difference
    // overflows 32 bits.
    const int64_t w = int64_t{r.right} - r.left, h = int64_t{r.bottom} - r.top;
    // On a stage of 640 by 480, a default rectangle 100 wide and 50 high gets left 270 and top
    // 215, so the result is 215, 270, 265, 370. One larger than the stage starts at negative
    // coordinates.
    const int64_t left = (stage_.width() - w) / 2, top = (stage_.height() - h) / 2;
    sprite->rect = {clamp(top), clamp(left), clamp(top + h), clamp(left + w)};
  }
  IMoaUnknown* actor = nullptr;
  // The asset returns a plain unknown. Its sprite interface is asked for next, and the first
  // reference is given back whether or not that worked.
  MoaError error = m->asset->NewXActor(&actor);
  if (error == kMoaErr_NoErr && actor) {
    void* out = nullptr;
    error = actor->QueryInterface(&IID_IMoaMmXSpriteActor, &out);
    actor->Release();
    if (error == kMoaErr_NoErr) sprite->actor = static_cast<IMoaMmXSpriteActor*>(out);
  } else if (error == kMoaErr_NoErr) {
    // Success without an actor is turned into an error, so the printed line does not show a
    // success code.
    error = kMoaErr_Failed;
  }
  // Unlike a failed member, a failed sprite is not stored, so its channel number goes to the next
  // one.
  if (!sprite->actor) {
    Print("sprite " + a[0] + " error " + Hex(error));
    return kExitOk;
  }
  sprite->actor->SetCallback(sprite->callback.get());
  MoaMmSpriteCaps caps{};
  sprite->actor->GetCaps(&caps);
  Print("sprite " + a[0] + " caps=" + std::to_string(caps.fields[0]) + "," +
        std::to_string(caps.fields[1]) + "," + std::to_string(caps.fields[2]) + "," +
        std::to_string(caps.fields[3]));
  sprites_.push_back(std::move(sprite));
  return kExitOk;
}

int Session::Move(const Command& c) {
  Sprite* s = SpriteNamed(c);
  // Changes the stored rectangle without telling the plug-in, which learns of it when the next
  // frame is drawn.
  if (s) s->rect = RectAt(c.numbers);
  return kExitOk;
}

int Session::Remove(const Command& c) {
  Sprite* s = SpriteNamed(c);
  if (!s) return kExitOk;
  // Sent while the actor is still alive and still found by name, so the plug-in can use its
  // callback during the event.
  SendEvent(s, kMoaMmEvent_Removed, 0, 0, false);
  s->actor->Release();
  // Null marks the sprite as removed. The entry stays, which keeps the callback alive for a
  // plug-in that still holds it and keeps later channel numbers distinct.
  s->actor = nullptr;
  return kExitOk;
}

int Session::Event(const Command& c) {
  Sprite* s = SpriteNamed(c);
  if (!s) return kExitOk;
  // The position is optional; without it the event is sent at 0, 0.
  const bool at = c.args.size() > 2;
  const int32_t x = at ? static_cast<int32_t>(c.numbers[1]) : 0;
  const int32_t y = at ? static_cast<int32_t>(c.numbers[2]) : 0;
  SendEvent(s, static_cast<int32_t>(c.numbers[0]), x, y, true);
  return kExitOk;
}

int Session::Mouse(const Command& c) {
  Sprite* s = SpriteNamed(c);
  if (!s) return kExitOk;
  const std::string& n = c.name;
  const int32_t code = n == "mouse-down" ? kMoaMmEvent_MouseDown
                       : n == "mouse-up" ? kMoaMmEvent_MouseUp
                                         : kMoaMmEvent_MouseMove;
  const int32_t x = static_cast<int32_t>(c.numbers[0]), y = static_cast<int32_t>(c.numbers[1]);
  // The actor gets its event first; the mouse reaches the library's windows after that.
  SendEvent(s, code, x, y, true);
  // Headless, the plug-in's own windows on the stage get the mouse as the display
  // would give it to them.
  const Xtra* xtra = s->member->xtra;
  if (!window_ && xtra->parent_table && xtra->parent) {
    if (code == kMoaMmEvent_MouseMove)
      xtra->parent_table->mouse_move(xtra->parent, x, y);
    else
      xtra->parent_table->mouse_button(xtra->parent, 1, code == kMoaMmEvent_MouseDown, x, y);
  }
  return kExitOk;
}

// Serves get, set and call on a member or a sprite, with a member winning when both have the name.
int Session::Property(const Command& c) {
  const std::vector<std::string>& a = c.args;
  const std::string& n = c.name;
  const MoaMmSymbol symbol = host_.symbols().Intern(a[1]);
  Member* m = FindMember(a[0]);
  Sprite* s = m ? nullptr : FindSprite(a[0]);
  if (!m && !s) {
    Print(n + " " + a[0] + " " + a[1] + " = error " + Hex(kMoaErr_BadParam));
    return kExitOk;
  }
  Before(m ? m->xtra : s->member->xtra);
  MoaError error = kMoaErr_NoErr;
  // Void means that there is nothing to release, which holds for set and for calls that return
  // nothing.
  MoaMmValue result = kMoaMmVoid;
  if (n == "get") {
    error = m ? m->asset->GetProp(symbol, &result) : s->actor->GetProp(symbol, &result);
  } else if (n == "set") {
    const MoaMmValue value = MakeValue(a[2], c.quoted[2]);
    error = m ? m->asset->SetProp(symbol, value) : s->actor->SetProp(symbol, value);
    // Given back after the call in both the success and the error case.
    host_.values().Release(value);
  } else {
    // A function gets its target's name as a symbol in front of the script's words: for call m f 3
    // the arguments are the symbol m and the integer 3, and the count is 2.
    std::vector<MoaMmValue> args = {host_.values().Symbol(host_.symbols().Intern(a[0]))};
    for (size_t i = 2; i < a.size(); ++i) args.push_back(MakeValue(a[i], c.quoted[i]));
    const MoaLong count = static_cast<MoaLong>(args.size());
    error = m ? m->asset->CallFunction(symbol, count, args.data(), &result)
              : s->actor->CallFunction(symbol, count, args.data(), &result);
    for (const MoaMmValue v : args) host_.values().Release(v);
  }
  std::string shown;
  // An error hides any value. A set, or a call that returned void, shows ok, while a get that
  // returned void is shown as the host formats void.
  if (error != kMoaErr_NoErr)
    shown = "error " + Hex(error);
  else if (n == "set" || (n == "call" && result == kMoaMmVoid))
    shown = "ok";
  else
    shown = host_.values().Format(result);
  // Released after it was formatted above, since the text is made from the stored value.
  if (result != kMoaMmVoid) host_.values().Release(result);
  Print(n + " " + a[0] + " " + a[1] + " = " + shown);
  return kExitOk;
}

int Session::PlayStop(const Command& c) {
  const bool play = c.name == "play";
  // Members are told of the start before the playing flag changes and before any sprite gets its
  // event. A stop is not announced to them.
  if (play) {
    for (const auto& m : members_) {
      if (!m->asset) continue;
      Before(m->xtra);
      m->asset->Notify(1, nullptr);
    }
  }
  // Set before the loop, because SendEvent reads the flag for the player state it passes along.
  host_.SetPlaying(play);
  for (size_t i = 0; i < sprites_.size(); ++i) {
    if (sprites_[i]->actor)
      SendEvent(sprites_[i].get(), play ? kMoaMmEvent_Play : kMoaMmEvent_Stop, 0, 0, false);
  }
  return kExitOk;
}

int Session::Frames(const Command& c) {
  const bool run = c.name == "run";
  // Whole milliseconds per frame: 30 frames a second give 33. The lower bound of 1 keeps rates
  // above 1000 from giving 0, which would be a division by zero below.
  const int64_t step_ms = std::max<int64_t>(1, 1000 / options_.fps);
  // For run the number is a time and the remainder is dropped: 1000 ms at 33 ms a frame is 30
  // frames and moves the clock by 990. The other command counts frames and draws one when no
  // number is given.
  const int64_t frames = run ? c.numbers[0] / step_ms : (c.args.empty() ? 1 : c.numbers[0]);
  for (int64_t i = 0; i < frames; ++i) {
    if (run) {
      clock_ms_ += step_ms;
      for (const auto& xtra : xtras_) {
        // Time moves before the frame is drawn, so the library's timers are up to date when its
        // sprites draw.
        if (xtra->parent) xtra->parent_table->advance_time(static_cast<uint32_t>(step_ms));
      }
    }
    Frame();
    // A window runs in real time; headless, the clock is the host's own.
    if (run && window_) window_->RunFor(step_ms);
    // Tested after each frame, so a long run stops at a frame boundary and not in the middle of
    // drawing.
    if (TimedOut()) return Fail(kExitTimeout, "--timeout ran out");
  }
  return kExitOk;
}

int Session::Wait(const Command& c) {
  const std::vector<std::string>& a = c.args;
  const MoaMmValue wanted = MakeValue(a[2], c.quoted[2]);
  // Values are compared as formatted text, so the wanted word goes through the same formatting as
  // the property read back.
  const std::string expected = host_.values().Format(wanted);
  host_.values().Release(wanted);
  // The limit is real time. Frames drawn while waiting do not advance the stage clock.
  const int64_t limit_ms = a.size() > 3 ? c.numbers[0] : kDefaultWaitMs;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(limit_ms);
  while (true) {
    MoaMmValue value = kMoaMmVoid;
    const MoaError error = Get(a[0], a[1], &value);
    const std::string now = error == kMoaErr_NoErr ? host_.values().Format(value) : "";
    // A new value is read on each turn and released on each turn; otherwise a long wait would pile
    // them up.
    if (value != kMoaMmVoid) host_.values().Release(value);
    // Tested before the limit, so a property that already matches succeeds even with a limit of 0.
    // A failed read counts as no match and is tried again.
    if (error == kMoaErr_NoErr && now == expected) {
      Print("wait " + a[0] + " " + a[1] + " = " + now);
      return kExitOk;
    }
    if (Clock::now() >= until) {
      Print("wait " + a[0] + " " + a[1] + " timed out");
      return Fail(kExitTimeout, "wait ran out at line " + std::to_string(c.line));
    }
    if (TimedOut()) return Fail(kExitTimeout, "--timeout ran out");
    // A frame is drawn between reads, so plug-ins that advance while drawing can reach the wanted
    // value.
    Frame();
    if (window_)
      window_->RunFor(std::max<int64_t>(1, 1000 / options_.fps));
    else
      DispatchOrIdle();
  }
}

int Session::StagePng(const Command& c) {
  // With a window the picture comes back from the window itself; headless it is put together from
  // the stage and the libraries' windows.
  const std::vector<uint32_t> pixels = window_ ? window_->ReadBack() : Compose();
  if (pixels.size() != static_cast<size_t>(stage_.width()) * stage_.height())
    return Fail(kExitWriteFailed, "cannot read the stage window back");
  if (const int status = Png(c.args[0], pixels, stage_.width(), stage_.height()); status != kExitOk)
    return status;
  Print("png " + c.args[0] + " " + std::to_string(stage_.width()) + "x" +
        std::to_string(stage_.height()));
  return kExitOk;
}

int Session::QueueDialog(const Command& c) {
  // All words of the command become the steps of one dialog; a second dialog needs a command of
  // its own.
  dialogs_.push_back({c.args});
  return kExitOk;
}

int Session::QueueFile(const Command& c) {
  files_.push_back(c.args[0]);
  return kExitOk;
}

int Session::QueueLocate(const Command& c) {
  locates_.push_back(c.args[0]);
  return kExitOk;
}

int Session::Movie(const Command& c) {
  std::error_code ec;
  // Stored as an absolute path, so the folder does not depend on the working directory at the time
  // a plug-in asks for it.
  host_.SetMovieFolder(std::filesystem::absolute(c.args[0], ec).string());
  return kExitOk;
}

int Session::Ink(const Command& c) {
  const std::vector<std::string>& a = c.args;
  Sprite* s = SpriteNamed(c);
  if (!s) return kExitOk;
  s->ink = static_cast<int32_t>(c.numbers[0]);
  // The colours come as a pair of hexadecimal words: ff0000 is read as 0xFF0000. Without them the
  // sprite keeps the colours it has.
  if (a.size() > 2) {
    s->fore = static_cast<MoaMmColor>(std::stoul(a[2], nullptr, 16));
    s->back = static_cast<MoaMmColor>(std::stoul(a[3], nullptr, 16));
  }
  return kExitOk;
}

int Session::SaveSpriteImage(const Command& c) {
  Sprite* s = SpriteNamed(c);
  return s ? SaveImage(s, c.args[1]) : kExitOk;
}

int Session::Import(const Command& c) {
  const std::vector<std::string>& a = c.args;
  Member* m = MemberNamed(c);
  if (!m) return kExitOk;
  void* out = nullptr;
  MoaError error = m->asset->QueryInterface(&IID_IMoaMmXImport, &out);
  // An asset without the import interface leads straight to the printed error.
  if (error == kMoaErr_NoErr && out) {
    auto* import = static_cast<IMoaMmXImport*>(out);
    IMoaPathName* path = NewPathName(&host_, a[1]);
    Dict* dict = Dict::New(&host_);
    IMoaDict* result = nullptr;
    // The asset may hand back a dictionary of its own. Its contents are not used here, but its
    // reference must be released along with the path and the options dictionary.
    error = import->ReadFromFile(path, dict, &result);
    if (result) result->Release();
    dict->Release();
    path->Release();
    import->Release();
  }
  Print("import " + a[0] + " = " + Hex(error));
  return kExitOk;
}

// Gives back what the session holds from the plug-ins, in order of dependence: actors, then the
// assets that made them, then the registry dictionaries. Pointers are set to null, so a callback
// during a later release does not find an object that is gone.
void Session::ReleaseAll() {
  for (auto& s : sprites_) {
    if (s->actor) {
      Before(s->member->xtra);
      s->actor->Release();
      s->actor = nullptr;
    }
  }
  for (auto& m : members_) {
    if (m->asset) {
      Before(m->xtra);
      m->asset->Release();
      m->asset = nullptr;
    }
  }
  for (AssetType& type : types_) type.dict->Release();
  types_.clear();
  // Runs work that the releases posted, so memory freed there is no longer counted as alive.
  Dispatch();
}

// Runs the commands in order until one fails, then tears everything down in either case, so the
// alive and unload lines also follow a failed script.
int Session::Run(const std::vector<Command>& commands) {
  int status = kExitOk;
  for (const Command& c : commands) {
    status = Execute(c);
    Dispatch();
    // The timeout is tested just when the command succeeded, so it does not replace the command's
    // own failure status.
    if (status == kExitOk && TimedOut()) status = Fail(kExitTimeout, "--timeout ran out");
    if (status != kExitOk) break;
  }
  ReleaseAll();
  // Blocks of the host's allocator that are still in use after the releases; a number above 0
  // points to something not freed or still referenced.
  Print("alive " + std::to_string(host_.calloc().live_blocks()));
  for (auto& xtra : xtras_) {
    if (xtra->parent_table) {
      // The handlers carry this session's address, so they are taken back before the virtual
      // parent is destroyed and before the session ends.
      xtra->parent_table->set_dialog_handler(nullptr, nullptr);
      if (KVX_TABLE_HAS(xtra->parent_table, set_file_handler))
        xtra->parent_table->set_file_handler(nullptr, nullptr);
      if (xtra->parent) xtra->parent_table->destroy(xtra->parent);
      xtra->parent = 0;
    }
    // Lets sources left by the library finish before it is asked whether it can unload, since
    // pending work could make it answer busy.
    Dispatch();
    Print("unload " + xtra->name + " " + UnloadWord(xtra.get()));
  }
  return status;
}

}  // namespace

// Returns the exit status of the program: options first, then list or register at once, or else
// the script read, parsed and run under the alarm.
int RunXtraHost(const std::vector<std::string>& args, const OutputFn& out, const OutputFn& err) {
  static constexpr char kUsage[] =
      "usage: xtra-host list|register LIB\n"
      "       xtra-host [--window] [--size WxH] [--fps N] [--offscreen] [--no-browser]\n"
      "                 [--no-grabber] [--timeout S] [--search DIR]... SCRIPT|-\n"
      "Lists or registers a plug-in library's classes, or runs a script of host calls.";
  // Asked for, the usage text goes to out with a success status; after bad options it goes to err.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    out(kUsage);
    return kExitOk;
  }
  Options options;
  std::string message;
  if (!ParseOptions(args, &options, &message)) {
    err("xtra-host: " + message);
    err(kUsage);
    return kExitBadInput;
  }
  // These modes return here, before the alarm is set, and read no script.
  if (options.mode != Options::Mode::kScript) {
    Session session(options, out, err);
    return options.mode == Options::Mode::kList ? session.List(options.target)
                                                : session.Register(options.target);
  }
  // The alarm bounds the whole run, the script's reading included: a pipe or device may
  // never end or never speak.
  struct sigaction action {};
  action.sa_handler = &OnAlarm;
  sigaction(SIGALRM, &action, nullptr);
  // The extra second lets the checks in Run, Frames and Wait end the run first, with its releases
  // and closing lines; the alarm ends it without them.
  alarm(static_cast<unsigned>(options.timeout_s + 1));
  std::string text;
  if (std::string why; !base::ReadInputText(options.target, &text, &why, base::kMaxScriptBytes)) {
    err("xtra-host: " + why);
    return kExitBadInput;
  }
  std::vector<Command> commands;
  ScriptError error;
  // The whole script is parsed before a library is loaded, so a mistake in the last line means
  // that no command runs.
  if (!ParseScript(text, &ProcessEnv, &commands, &error)) {
    err("xtra-host: line " + std::to_string(error.line) + ": " + error.message);
    return kExitBadInput;
  }
  // Set before the session loads any library, so plug-in code sees the variables from its first
  // call. The 1 replaces a value already in the environment.
  if (options.no_browser) setenv("KVX_BROWSER", "none", 1);
  if (options.no_grabber) setenv("KVX_VIDEO_GRABBER", "none", 1);
  std::unique_ptr<StageWindow> window;
  if (options.window) {
    // Opened before the session is built, so a missing display is reported without running any
    // command.
    window = OpenStageWindow(options.width, options.height);
    if (!window) {
      err("xtra-host: no display for --window");
      return kExitNoLibrary;
    }
  }
  Session session(options, out, err, std::move(window));
  const int status = session.Run(commands);
  // Cancels the pending alarm, which would otherwise still end the process if the caller goes on
  // working after this returns.
  alarm(0);
  return status;
}

}  // namespace platform::xtra_host
