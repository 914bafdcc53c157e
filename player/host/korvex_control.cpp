/*
 * Puts a player behind an embeddable COM control. Script calls enter through Invoke, are matched
 * against a member table and reach CallMember, which picks the typed getter, putter or method.
 * Streams, storages and property bags load and save the same property set, embedded bytes and
 * extent that those putters change. A running player is driven through proxy_, which only the two
 * antialiasing settings reach at once. In the other direction, events go to the connected sinks,
 * while links, status text and snapshot posts look for the browser through the client site, so
 * SetClientSite has to come before they can find one.
 */
#include "player/host/korvex_control.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <memory>

#include "platform/base/log.h"
#include "platform/base/thread.h"
#include "platform/com/memory.h"
#include "platform/window/messages.h"
#include "player/host/control_persistence.h"
#include "player/host/object_download.h"

// POSIX leaves the declaration of environ to the program. LaunchDetached hands it on so that a
// started program gets this process's environment.
extern char** environ;

namespace plenar {
namespace {

using com::HRESULT;
using platform::base::Log;
using platform::base::LogLevel;

// The parameter lists of the methods in the tables below. A row gives its list together with a
// count, and the two must agree: kEventAndAction goes with 2, the one-entry lists with 1.
constexpr com::ParamDesc kEventName[] = {{"EventName", com::VT_BSTR}};
constexpr com::ParamDesc kEventAndAction[] = {{"EventName", com::VT_BSTR},
                                              {"Action", com::VT_BSTR}};
constexpr com::ParamDesc kFileName[] = {{"FileName", com::VT_BSTR}};
constexpr com::ParamDesc kUrlAndTarget[] = {{"url", com::VT_BSTR}, {"TARGET", com::VT_BSTR}};
constexpr com::ParamDesc kMessage[] = {{"Message", com::VT_BSTR}};

using com::MemberKind;
constexpr const char* kVersion1 = "Version 1 property";
// One row for each member a script can name. The table serves name lookup, invocation and the type
// information, so the id, kind and type given here are what callers see. The type also steers
// CallMember, which chooses the accessor of an ordinary property by it.
constexpr com::MemberDesc kKorvexPMembers[] = {
    {kDispSrc, "SRC", MemberKind::kProperty, com::VT_BSTR, nullptr, 0,
     "Path or URL to Korvex object"},
    {kDispInitRotX, "INITROTX", MemberKind::kProperty, com::VT_R4, nullptr, 0, kVersion1},
    {kDispInitRotY, "INITROTY", MemberKind::kProperty, com::VT_R4, nullptr, 0, kVersion1},
    {kDispInitRotZ, "INITROTZ", MemberKind::kProperty, com::VT_R4, nullptr, 0, kVersion1},
    {kDispAxis, "AXIS", MemberKind::kProperty, com::VT_BSTR, nullptr, 0, kVersion1},
    {kDispSpeed, "SPEED", MemberKind::kProperty, com::VT_R4, nullptr, 0, kVersion1},
    {kDispBgColor, "BGCOLOR", MemberKind::kProperty, com::VT_BSTR, nullptr, 0, kVersion1},
    {kDispResize, "RESIZE", MemberKind::kProperty, com::VT_R4, nullptr, 0, kVersion1},
    {kDispTarget, "TARGET", MemberKind::kProperty, com::VT_BSTR, nullptr, 0, kVersion1},
    {kDispLink, "LINK", MemberKind::kProperty, com::VT_BSTR, nullptr, 0, kVersion1},
    {kDispVersion, "Version", MemberKind::kReadOnlyProperty, com::VT_BSTR, nullptr, 0,
     "Korvex Player version, read only property"},
    {kDispViewFinished, "ViewFinished", MemberKind::kProperty, com::VT_BOOL, nullptr, 0,
     "View first when Korvex object is loaded"},
    {kDispAntiAliasing, "AntiAliasing", MemberKind::kProperty, com::VT_I4, nullptr, 0,
     "Antialiasing settings"},
    {kDispDisableHw, "DisableHW", MemberKind::kProperty, com::VT_BOOL, nullptr, 0,
     "Disable the hardware acceleration"},
    {kDispFrameSkip, "FrameSkip", MemberKind::kProperty, com::VT_BOOL, nullptr, 0,
     "Frames are skipped if needed"},
    {kDispAntiAliasingDelay, "AntiAliasingDelay", MemberKind::kProperty, com::VT_R8, nullptr, 0,
     "Delay in ms before turning on antialiasing"},
    {kDispFrame, "Frame", MemberKind::kReadOnlyProperty, com::VT_I4, nullptr, 0, "Current frame"},
    {kDispTriggerEvent, "TriggerEvent", MemberKind::kMethod, com::VT_BOOL, kEventName, 1,
     "Trigger a named event created with the Korvex designer"},
    {kDispLoadKorvex, "LoadKorvex", MemberKind::kMethod, com::VT_EMPTY, kFileName, 1,
     "Load a Korvex object"},
    {kDispLastMessage, "LastMessage", MemberKind::kReadOnlyProperty, com::VT_BSTR, nullptr, 0,
     "Last message sent to host"},
    {kDispPbColor, "PBCOLOR", MemberKind::kProperty, com::VT_BSTR, nullptr, 0,
     "Progress bar color"},
    {kDispDisablePb, "DisablePB", MemberKind::kProperty, com::VT_BOOL, nullptr, 0,
     "Disable progress bar"},
    {kDispGetActionStatus, "GetActionStatus", MemberKind::kMethod, com::VT_I4, kEventName, 1,
     "Get action status"},
    {kDispTriggerAction, "TriggerAction", MemberKind::kMethod, com::VT_BOOL, kEventAndAction, 2,
     "Trigger action"},
    {kDispPostSnapshotPng, "PostSnapshotPNG", MemberKind::kMethod, com::VT_BOOL, kUrlAndTarget, 2,
     "Post a snapshot as a PNG file"},
};

// The ids are those FireEvent sends to the sinks. Only OnSendMessage has a parameter, and it is
// the one event that Fire_OnSendMessage fires with an argument.
constexpr com::MemberDesc kEventMembers[] = {
    {kEventOnLoadFinished, "OnLoadFinished", MemberKind::kMethod, com::VT_EMPTY, nullptr, 0,
     "Korvex has finished loading object"},
    {kEventOnLoadAborted, "OnLoadAborted", MemberKind::kMethod, com::VT_EMPTY, nullptr, 0,
     "Korvex aborted loading of object"},
    {kEventOnSceneLoaded, "OnSceneLoaded", MemberKind::kMethod, com::VT_EMPTY, nullptr, 0,
     "Korvex has loaded the scene"},
    {kEventOnSendMessage, "OnSendMessage", MemberKind::kMethod, com::VT_EMPTY, kMessage, 1,
     "Message sent to host"},
};

const com::InterfaceDesc kKorvexPDesc{IKorvexP::kIid, "IKorvexP", kKorvexPMembers,
                                      std::size(kKorvexPMembers), "Dravnik Korvex Player 1.1"};
const com::InterfaceDesc kEventsDesc{kIidKorvexPEvents, "_IKorvexPEvents", kEventMembers,
                                     std::size(kEventMembers), "Dravnik Korvex Player Events"};

// The enumerators of PropertyType have the values of the matching variant types, so a cast is
// enough. PutNumber casts the other way and depends on the same equality.
constexpr com::VARTYPE VarTypeOf(PropertyType type) { return static_cast<com::VARTYPE>(type); }

// The persisted stream over an IStream; the first failing HRESULT is kept for the caller.
class StreamAdapter : public CByteStream {
 public:
  // The stream is kept as a plain pointer without a reference, so the caller must keep it alive as
  // long as the adapter. Load and Save do so by making the adapter a local.
  explicit StreamAdapter(com::IStream* stream) : stream_(stream) {}
  bool Read(void* data, size_t size) override {
    // A stream call counts in 32 bits. Without this test a size of 4294967296 would be cut to 0 by
    // the cast, and nothing would be read while the caller believed it had its data.
    return Keep(size > UINT32_MAX ? com::STG_E_READFAULT
                                  : com::ReadExact(stream_, data, static_cast<uint32_t>(size)));
  }
  bool Write(const void* data, size_t size) override {
    return Keep(size > UINT32_MAX ? com::STG_E_WRITEFAULT
                                  : com::WriteExact(stream_, data, static_cast<uint32_t>(size)));
  }
  bool Skip(uint64_t size) override {
    // A COM stream may be moved past its end without an error, so a skip that is too long has to
    // be caught here instead of surfacing at some later read.
    if (size > Remaining()) return Keep(com::STG_E_READFAULT);
    return Keep(stream_->Seek(static_cast<int64_t>(size), com::STREAM_SEEK_CUR, nullptr));
  }
  uint64_t Remaining() override {
    // A stream that cannot tell its size is believed up to the embedded bound.
    com::STATSTG stat;
    uint64_t position = 0;
    // STATFLAG_NONAME keeps the stream from allocating a name that would have to be freed. Seeking
    // by 0 from the current place moves nothing and only reports the position.
    if (com::Failed(stream_->Stat(&stat, com::STATFLAG_NONAME)) ||
        com::Failed(stream_->Seek(0, com::STREAM_SEEK_CUR, &position)))
      return kMaxEmbeddedBytes;
    // A position beyond the end gives 0. With size 100 and position 120 the plain unsigned
    // difference would wrap to a huge number.
    return stat.cbSize > position ? stat.cbSize - position : 0;
  }
  // Turns the outcome of the persistence code into an HRESULT. Success is decided by that code
  // alone. Otherwise the stream's own first error wins, being the most precise, then the general
  // read or write fault, and E_FAIL for the rest.
  HRESULT Result(PersistResult result) const {
    if (result == PersistResult::kOk) return com::S_OK;
    if (com::Failed(failure_)) return failure_;
    if (result == PersistResult::kReadFault) return com::STG_E_READFAULT;
    if (result == PersistResult::kWriteFault) return com::STG_E_WRITEFAULT;
    return com::E_FAIL;
  }

 private:
  bool Keep(HRESULT hr) {
    // Only the first failure is kept, since later ones are usually its consequences.
    if (com::Failed(hr) && com::Succeeded(failure_)) failure_ = hr;
    return com::Succeeded(hr);
  }
  com::IStream* stream_;
  HRESULT failure_ = com::S_OK;
};

// The context a bind host makes its monikers in.
class BindContext final : public com::ComObject<BindContext, com::IBindCtxBase> {};

bool IsScriptUrl(std::u16string_view url) {
  // Browsers ignore blanks and control characters inside a scheme, so they are skipped here
  // too before the scheme is compared.
  std::string scheme;
  for (char16_t c : url) {
    // "Java", a line break and "Script:x" collect to "javascript" and match. Space and everything
    // below it are dropped wherever they occur, not just at the front.
    if (c <= u' ') continue;
    if (c == u':') break;
    // The longest scheme compared below has 10 letters, so a longer run or a character outside
    // ASCII cannot match and ends the scan early.
    if (c > 0x7F || scheme.size() > 16) return false;
    scheme += static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c);
  }
  return scheme == "javascript" || scheme == "vbscript" || scheme == "data";
}

// A string view must not be built from a null pointer; null becomes the empty view.
std::u16string_view View(const char16_t* text) {
  return text ? std::u16string_view(text) : std::u16string_view();
}

}  // namespace

const com::InterfaceDesc& KorvexPInterface() { return kKorvexPDesc; }
const com::InterfaceDesc& KorvexPEventsInterface() { return kEventsDesc; }

// The launcher and the path conversion are held as callables and start out as the two functions at
// the end of this file. The connection point is told the one event interface it serves.
CKorvexP::CKorvexP()
    : events_(static_cast<com::IConnectionPointContainer*>(this), kIidKorvexPEvents),
      launcher_(LaunchDetached),
      path_to_url_(UrlFromPath) {}

CKorvexP::~CKorvexP() {
  // The player is closed while its window still exists; the window goes second.
  ClosePlayer();
  DestroyWindow();
}

// --- IDispatch -------------------------------------------------------------------------

HRESULT CKorvexP::GetTypeInfoCount(uint32_t* count) {
  if (!count) return com::E_POINTER;
  *count = 1;
  return com::S_OK;
}

HRESULT CKorvexP::GetTypeInfo(uint32_t index, com::LCID, com::ITypeInfo** info) {
  if (!info) return com::E_POINTER;
  *info = nullptr;
  // GetTypeInfoCount reports one description, so 0 is the only valid index. The out pointer is
  // already null here and a refused caller is not left with an old value.
  if (index != 0) return com::DISP_E_BADINDEX;
  *info = com::MakeTypeInfo(&kKorvexPDesc);
  return *info ? com::S_OK : com::E_OUTOFMEMORY;
}

HRESULT CKorvexP::GetIDsOfNames(com::REFIID, com::OLECHAR** names, uint32_t count, com::LCID,
                                com::DISPID* ids) {
  return com::DispatchTable(kKorvexPDesc).GetIDsOfNames(names, count, ids);
}

HRESULT CKorvexP::Invoke(com::DISPID id, com::REFIID, com::LCID, com::WORD flags,
                         com::DISPPARAMS* params, com::VARIANT* result, com::EXCEPINFO* excep_info,
                         uint32_t* arg_error) {
  // The table's callback takes an untyped self pointer. It is made from a CKorvexP pointer and
  // cast back to exactly that type, which matters in a class with several base interfaces, whose
  // addresses can differ.
  const auto call = [](void* self, const com::MemberDesc& member, com::DispatchTable::Access access,
                       com::VARIANT* args, uint32_t count, com::VARIANT* out) {
    return static_cast<CKorvexP*>(self)->CallMember(member, access, args, count, out);
  };
  return com::DispatchTable(kKorvexPDesc)
      .Invoke(id, flags, params, result, excep_info, arg_error, call, this);
}

// Runs one member. The arguments are read by index and by union field without a check here, so
// their number, order and types must be settled before the call. They come in declared order: for
// TriggerAction args[0] is the event name and args[1] the action.
HRESULT CKorvexP::CallMember(const com::MemberDesc& member, com::DispatchTable::Access access,
                             com::VARIANT* args, uint32_t, com::VARIANT* result) {
  using Access = com::DispatchTable::Access;
  // Results go to a local first, so a caller that wants none still runs the member.
  com::Variant out;
  // The members below fill only the value field, so the type tag has to be set here for the result
  // to be readable.
  out.vt = member.type;
  HRESULT hr = com::S_OK;
  switch (member.id) {
    case kDispTriggerEvent:
      hr = TriggerEvent(args[0].bstrVal, &out.boolVal);
      break;
    case kDispTriggerAction:
      hr = TriggerAction(args[0].bstrVal, args[1].bstrVal, &out.boolVal);
      break;
    case kDispGetActionStatus:
      hr = GetActionStatus(args[0].bstrVal, &out.lVal);
      break;
    case kDispPostSnapshotPng:
      hr = PostSnapshotPNG(args[0].bstrVal, args[1].bstrVal, &out.boolVal);
      break;
    case kDispLoadKorvex:
      hr = LoadKorvex(args[0].bstrVal);
      break;
    case kDispFrame:
      hr = get_Frame(&out.lVal);
      break;
    case kDispLastMessage:
      hr = get_LastMessage(&out.bstrVal);
      break;
    // What has no case of its own is an ordinary property, handled by access and type.
    // AntiAliasing is the only one of type VT_I4 that gets here and AntiAliasingDelay the only
    // VT_R8 one. Another property of either type would end in their accessors unless it gets its
    // own case, as Frame has.
    default:
      if (access == Access::kGet) {
        switch (member.type) {
          case com::VT_BSTR:
            hr = GetText(member.id, &out.bstrVal);
            break;
          case com::VT_R4:
            hr = GetFloat(member.id, &out.fltVal);
            break;
          case com::VT_BOOL:
            hr = GetBool(member.id, &out.boolVal);
            break;
          case com::VT_I4:
            hr = get_AntiAliasing(&out.lVal);
            break;
          case com::VT_R8:
            hr = get_AntiAliasingDelay(&out.dblVal);
            break;
          default:
            hr = com::DISP_E_MEMBERNOTFOUND;
        }
      } else {
        switch (member.type) {
          case com::VT_BSTR:
            hr = PutText(member.id, args[0].bstrVal);
            break;
          case com::VT_R4:
            hr = PutFloat(member.id, args[0].fltVal);
            break;
          case com::VT_BOOL:
            // A variant's true is -1, so it travels on as -1.0; Save to a property bag tests for
            // any value other than 0.
            hr = PutNumber(member.id, com::VT_BOOL, args[0].boolVal);
            break;
          case com::VT_I4:
            hr = put_AntiAliasing(args[0].lVal);
            break;
          case com::VT_R8:
            hr = put_AntiAliasingDelay(args[0].dblVal);
            break;
          default:
            hr = com::DISP_E_MEMBERNOTFOUND;
        }
      }
  }
  // Four things are needed for a result: success, a caller who wants it, a member that has a
  // value, and an access that is not a put. Detach gives the value away, so the string in it
  // becomes the caller's to free.
  if (com::Succeeded(hr) && result && member.type != com::VT_EMPTY && access != Access::kPut)
    *result = out.Detach();
  return hr;
}

// --- Properties ----------------------------------------------------------------------------

HRESULT CKorvexP::GetText(int32_t dispid, com::BSTR* value) {
  if (!value) return com::E_POINTER;
  *value = nullptr;
  PropertyValue v;
  if (!properties_.Get(dispid, &v)) return com::DISP_E_MEMBERNOTFOUND;
  // A property without text is a success with a null BSTR, which COM treats as an empty string. An
  // empty text that was really set takes the path below and gets an allocated one.
  if (!v.text) return com::S_OK;
  *value = com::SysAllocStringLen(v.text->data(), static_cast<uint32_t>(v.text->size()));
  return *value ? com::S_OK : com::E_OUTOFMEMORY;
}

HRESULT CKorvexP::PutText(int32_t dispid, com::BSTR value) {
  PropertyValue v;
  v.type = PropertyType::kText;
  // A null BSTR is put as no text, which differs from an empty text when the property is read or
  // saved again.
  if (value) v.text = std::u16string(com::BstrView(value));
  // A refused value returns before the dirty mark, so an attempt that changed nothing does not
  // make the container save.
  if (!properties_.Put(dispid, v)) return com::E_INVALIDARG;
  dirty_ = true;
  return com::S_OK;
}

HRESULT CKorvexP::GetFloat(int32_t dispid, float* value) {
  if (!value) return com::E_POINTER;
  PropertyValue v;
  if (!properties_.Get(dispid, &v)) return com::DISP_E_MEMBERNOTFOUND;
  *value = static_cast<float>(v.number);
  return com::S_OK;
}

HRESULT CKorvexP::GetBool(int32_t dispid, com::VARIANT_BOOL* value) {
  if (!value) return com::E_POINTER;
  PropertyValue v;
  if (!properties_.Get(dispid, &v)) return com::DISP_E_MEMBERNOTFOUND;
  *value = static_cast<com::VARIANT_BOOL>(v.number);
  return com::S_OK;
}

// Stores a number of any width: floats, longs and booleans all fit a double exactly, so one path
// serves them. The type goes along with the value so that the property set can tell what it was
// given.
HRESULT CKorvexP::PutNumber(int32_t dispid, com::VARTYPE type, double value) {
  PropertyValue v;
  v.type = static_cast<PropertyType>(type);
  v.number = value;
  if (!properties_.Put(dispid, v)) return com::E_INVALIDARG;
  dirty_ = true;
  // Only the refinement settings reach a running player; the rest wait for the next open.
  if (IsRunning() && dispid == kDispAntiAliasing)
    proxy_->SetAntiAliasing(properties_.anti_aliasing);
  // The stored value is sent, not the argument, so the player gets what the property set kept. The
  // player takes the delay as a float, which is exact for whole milliseconds up to 16777216.
  if (IsRunning() && dispid == kDispAntiAliasingDelay)
    proxy_->SetAntiAliasingDelay(static_cast<float>(properties_.anti_aliasing_delay_ms));
  return com::S_OK;
}

HRESULT CKorvexP::get_AntiAliasing(int32_t* value) {
  if (!value) return com::E_POINTER;
  *value = properties_.anti_aliasing;
  return com::S_OK;
}

HRESULT CKorvexP::put_AntiAliasing(int32_t value) {
  return PutNumber(kDispAntiAliasing, com::VT_I4, value);
}

HRESULT CKorvexP::get_AntiAliasingDelay(double* value) {
  if (!value) return com::E_POINTER;
  *value = properties_.anti_aliasing_delay_ms;
  return com::S_OK;
}

HRESULT CKorvexP::put_AntiAliasingDelay(double value) {
  return PutNumber(kDispAntiAliasingDelay, com::VT_R8, value);
}

HRESULT CKorvexP::get_Frame(int32_t* value) {
  if (!value) return com::E_POINTER;
  *value = IsRunning() ? proxy_->GetFrameCount() : 0;
  return com::S_OK;
}

HRESULT CKorvexP::get_LastMessage(com::BSTR* value) {
  if (!value) return com::E_POINTER;
  *value = nullptr;
  // Before the first message the answer is a null string with success, not an error.
  if (!last_message_) return com::S_OK;
  *value =
      com::SysAllocStringLen(last_message_->data(), static_cast<uint32_t>(last_message_->size()));
  return *value ? com::S_OK : com::E_OUTOFMEMORY;
}

// --- Methods -------------------------------------------------------------------------------

HRESULT CKorvexP::TriggerEvent(com::BSTR event_name, com::VARIANT_BOOL* had_event) {
  if (!had_event) return com::E_POINTER;
  *had_event = com::VARIANT_FALSE;
  // Without a running player or a name the call still succeeds; a script learns from had_event
  // that nothing was triggered.
  if (IsRunning() && event_name) {
    const std::string name = com::BstrToUtf8(event_name);
    proxy_->TriggerEvent(name.c_str());
    *had_event = HasEvent(name) ? com::VARIANT_TRUE : com::VARIANT_FALSE;
  }
  return com::S_OK;
}

HRESULT CKorvexP::TriggerAction(com::BSTR event_name, com::BSTR action,
                                com::VARIANT_BOOL* had_event) {
  if (!had_event) return com::E_POINTER;
  *had_event = com::VARIANT_FALSE;
  if (IsRunning() && event_name) {
    const std::string name = com::BstrToUtf8(event_name);
    const std::string argument = com::BstrToUtf8(action);
    // A missing action is passed on as null and stays distinct from an empty one. The converted
    // text is a local that lives past the call, so its pointer is valid for the whole of it.
    proxy_->TriggerAction(name.c_str(), action ? argument.c_str() : nullptr);
    *had_event = HasEvent(name) ? com::VARIANT_TRUE : com::VARIANT_FALSE;
  }
  return com::S_OK;
}

// Goes straight to the proxy without testing it, so callers check IsRunning first. A status of 0
// or more counts as found; -1 is also what GetActionStatus reports when no player runs.
bool CKorvexP::HasEvent(const std::string& name) {
  // The page is told whether its trigger reached an event of the object; a name the object
  // does not have is no success.
  return proxy_->GetActionStatus(name.c_str()) >= 0;
}

HRESULT CKorvexP::GetActionStatus(com::BSTR event_name, int32_t* status) {
  if (!status) return com::E_POINTER;
  *status = -1;
  if (IsRunning() && event_name)
    *status = proxy_->GetActionStatus(com::BstrToUtf8(event_name).c_str());
  return com::S_OK;
}

HRESULT CKorvexP::LoadKorvex(com::BSTR file_name) {
  const std::u16string_view name = com::BstrView(file_name);
  std::u16string url;
  // With the default conversion "/x.kvx" becomes a file URL, a name with a scheme stays as it is,
  // and "x.kvx" fails. The first and the last both go on to the page; only the second skips it.
  const HRESULT converted = path_to_url_(name, &url);
  // A name without a scheme is the page's, as SRC is: the page resolves it before it is
  // read as a path, so that "/x.kvx" on an http page is the server's file, never a local
  // one. Only a name the page cannot resolve stays a path (its download still binds through
  // the page, which keeps a remote page from local files).
  if (com::Failed(converted) || name.starts_with(u'/')) {
    const com::Bstr resolved = ResolveUrlThroughSite(file_name);
    std::u16string page_url;
    // The page's answer counts only when it is not empty and is itself convertible. An answer that
    // is still relative, such as "x.kvx", fails the conversion and is treated as unresolved.
    const bool resolves = !resolved.IsNull() && *resolved.Get() &&
                          com::Succeeded(path_to_url_(com::BstrView(resolved.Get()), &page_url));
    // Returns before ClosePlayer, so a name that cannot be opened leaves the present player
    // running.
    if (!resolves && com::Failed(converted)) return converted;
    // On a file page an absolute path names the same file both ways; as a path it keeps a
    // '#' or '%' in the name as part of it.
    const bool same_file =
        com::Succeeded(converted) && !name.starts_with(u"//") && page_url.starts_with(u"file:");
    // "/a#b.kvx" on a file page keeps the path form with "%23", where the page's form could take
    // "b.kvx" for a fragment. A name starting with "//" names a host to the page and therefore
    // takes the page's form.
    if (resolves && !same_file) url = std::move(page_url);
  }
  // The old player goes only now that a URL is certain. The HRESULT speaks for the name alone and
  // says nothing about whether the object then loads.
  ClosePlayer();
  OpenObject(url.c_str());
  return com::S_OK;
}

HRESULT CKorvexP::PostSnapshotPNG(com::BSTR url, com::BSTR target, com::VARIANT_BOOL* succeeded) {
  if (!succeeded) return com::E_POINTER;
  *succeeded = com::VARIANT_FALSE;
  if (!IsRunning() || !url || !target) return com::S_OK;
  // Without a site to resolve it the URL goes as given, as the object's own URL does.
  const com::Bstr resolved = ResolveUrlThroughSite(url);
  const std::string text = com::BstrToUtf8(resolved.IsNull() ? url : resolved.Get());
  if (proxy_->PostSnapshotPng(text.c_str(), com::BstrToUtf8(target).c_str()))
    *succeeded = com::VARIANT_TRUE;
  return com::S_OK;
}

// --- IEmbeddedObject -----------------------------------------------------------------------

HRESULT CKorvexP::SetData(int32_t size, void* data) {
  com::IMalloc* malloc = nullptr;
  const HRESULT hr = com::CoGetMalloc(1, &malloc);
  // The previous object is dropped before the new one is examined, so a null, empty or refused
  // block leaves the control without embedded data.
  embedded_.clear();
  embedded_.shrink_to_fit();
  if (size <= 0 || !data) return hr;
  // The block must hold what the caller claims; a short one is refused, not overread.
  if (static_cast<uint32_t>(size) > kMaxEmbeddedBytes ||
      (malloc && malloc->GetSize(data) < static_cast<size_t>(size))) {
    // A block that gets this far belongs to the control. It is freed on refusal as well as after
    // the copy, so the caller must neither free nor use it again.
    com::CoTaskMemFree(data);
    return com::E_INVALIDARG;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The bytes are copied into the control's own storage because the block came from the COM task
  // allocator, whose memory a vector cannot take over.
  embedded_.assign(bytes, bytes + size);
  com::CoTaskMemFree(data);
  return hr;
}

HRESULT CKorvexP::GetSize(int32_t* size) {
  if (!size) return com::E_POINTER;
  *size = static_cast<int32_t>(embedded_.size());
  return com::S_OK;
}

// --- IOleObject ----------------------------------------------------------------------------

HRESULT CKorvexP::SetClientSite(com::IOleClientSite* site) {
  // FindBrowser, ResolveUrlThroughSite and the fallback in SetStatusText all start from this site
  // and ask it anew on each call, so a new site takes effect at once.
  site_ = com::ComPtr<com::IOleClientSite>(site);
  return com::S_OK;
}

HRESULT CKorvexP::GetClientSite(com::IOleClientSite** site) { return site_.CopyTo(site); }

// --- Persistence ---------------------------------------------------------------------------

HRESULT CKorvexP::GetClassID(com::CLSID* clsid) {
  if (!clsid) return com::E_POINTER;
  *clsid = kClsidKorvexP;
  return com::S_OK;
}

HRESULT CKorvexP::InitNew() {
  // A fresh control counts as changed, so a container that asks will save it once even if no
  // property is touched.
  dirty_ = true;
  return com::S_OK;
}

HRESULT CKorvexP::Load(com::IStream* stream) {
  if (!stream) return com::E_POINTER;
  StreamAdapter adapter(stream);
  const HRESULT hr = adapter.Result(LoadControlStream(adapter, &embedded_, &extent_, &properties_));
  // A failed load leaves the dirty mark as it was.
  if (com::Succeeded(hr)) dirty_ = false;
  return hr;
}

HRESULT CKorvexP::Save(com::IStream* stream, com::BOOL clear_dirty) {
  if (!stream) return com::E_POINTER;
  StreamAdapter adapter(stream);
  const HRESULT hr = adapter.Result(SaveControlStream(adapter, embedded_, extent_, properties_));
  // The mark is cleared only when the caller asks for it. A container that writes a mere copy
  // passes 0, and the control still counts as unsaved.
  if (com::Succeeded(hr) && clear_dirty) dirty_ = false;
  return hr;
}

HRESULT CKorvexP::GetSizeMax(uint64_t* size) {
  if (!size) return com::E_POINTER;
  // The size is measured by a full save into memory, so it is exact for the present state but
  // costs a copy of the embedded bytes.
  CMemoryByteStream measure;
  SaveControlStream(measure, embedded_, extent_, properties_);
  *size = measure.Bytes().size();
  return com::S_OK;
}

HRESULT CKorvexP::InitNew(com::IStorage*) { return InitNew(); }

HRESULT CKorvexP::Load(com::IStorage* storage) {
  if (!storage) return com::E_POINTER;
  com::ComPtr<com::IStream> stream;
  // The storage form holds the stream format in a single stream named "Contents". Save to a
  // storage uses the same name, and the two must change together.
  const HRESULT hr = storage->OpenStream(
      u"Contents", nullptr, com::STGM_READ | com::STGM_SHARE_EXCLUSIVE, 0, stream.Put());
  return com::Failed(hr) ? hr : Load(stream.Get());
}

HRESULT CKorvexP::Save(com::IStorage* storage, com::BOOL) {
  if (!storage) return com::E_POINTER;
  com::ComPtr<com::IStream> stream;
  // STGM_CREATE replaces a stream of that name, so a shorter save leaves no tail of the older one
  // behind.
  const HRESULT hr = storage->CreateStream(
      u"Contents", com::STGM_WRITE | com::STGM_CREATE | com::STGM_SHARE_EXCLUSIVE, 0, 0,
      stream.Put());
  return com::Failed(hr) ? hr : Save(stream.Get(), 1);
}

HRESULT CKorvexP::Load(com::IPropertyBag* bag, com::IErrorLog* error_log) {
  if (!bag) return com::E_POINTER;
  // The pairs point at the extent's fields, so the loop below writes straight into the control. A
  // size missing from the bag keeps its earlier value.
  const std::pair<const char16_t*, uint32_t*> extent[] = {{u"_cx", &extent_.cx},
                                                          {u"_cy", &extent_.cy}};
  for (const auto& [name, value] : extent) {
    com::Variant v;
    v.vt = com::VT_UI4;
    if (com::Succeeded(bag->Read(name, &v, nullptr))) *value = v.ulVal;
  }
  for (const PropertyMapEntry& entry : KorvexPropertyMap()) {
    const std::u16string name = com::Utf8ToUtf16(entry.name);
    com::Variant v;
    // The wanted type is set before the read because a property bag converts to the type it finds
    // in the variant. A text "1.5" on a page can so arrive as a float.
    v.vt = VarTypeOf(entry.type);
    HRESULT hr = bag->Read(name.c_str(), &v, error_log);
    if (hr == com::E_INVALIDARG) continue;  // not in the bag
    if (com::Succeeded(hr)) {
      switch (entry.type) {
        case PropertyType::kText:
          hr = PutText(entry.dispid, v.bstrVal);
          break;
        case PropertyType::kFloat:
          hr = PutFloat(entry.dispid, v.fltVal);
          break;
        case PropertyType::kDouble:
          hr = PutNumber(entry.dispid, v.vt, v.dblVal);
          break;
        case PropertyType::kLong:
          hr = PutNumber(entry.dispid, v.vt, v.lVal);
          break;
        case PropertyType::kBool:
          hr = PutNumber(entry.dispid, v.vt, v.boolVal);
          break;
      }
    }
    // A value that does not convert or is refused is skipped: the page's other
    // parameters still count.
    if (com::Failed(hr))
      Log(LogLevel::kWarning,
          std::string("parameter ") + entry.name + " skipped: " + com::FormatHresult(hr));
  }
  // Each accepted value above went through a putter that set the mark. It is cleared last because
  // what was just loaded is what the page already holds.
  dirty_ = false;
  return com::S_OK;
}

HRESULT CKorvexP::Save(com::IPropertyBag* bag, com::BOOL clear_dirty, com::BOOL) {
  if (!bag) return com::E_POINTER;
  const std::pair<const char16_t*, uint32_t> extent[] = {{u"_cx", extent_.cx},
                                                         {u"_cy", extent_.cy}};
  for (const auto& [name, value] : extent) {
    com::Variant v;
    v.vt = com::VT_UI4;
    v.ulVal = value;
    // The first failed write ends the save. Entries written before it stay in the bag, and the
    // dirty mark is left alone so that the container can try again.
    if (const HRESULT hr = bag->Write(name, &v); com::Failed(hr)) return hr;
  }
  for (const PropertyMapEntry& entry : KorvexPropertyMap()) {
    PropertyValue value;
    properties_.Get(entry.dispid, &value);
    com::Variant v;
    switch (entry.type) {
      case PropertyType::kText:
        v.vt = com::VT_BSTR;
        // A property without text is written as a null string, not left out, so the bag gets an
        // entry for every row of the map.
        if (value.text) {
          v.bstrVal =
              com::SysAllocStringLen(value.text->data(), static_cast<uint32_t>(value.text->size()));
          if (!v.bstrVal) return com::E_OUTOFMEMORY;
        }
        break;
      case PropertyType::kFloat:
        v = com::Variant::Float(static_cast<float>(value.number));
        break;
      case PropertyType::kDouble:
        v = com::Variant::Double(value.number);
        break;
      case PropertyType::kLong:
        v = com::Variant::Int(static_cast<int32_t>(value.number));
        break;
      case PropertyType::kBool:
        // Reduces the stored number to true or false, so -1.0 and 1.0 are written alike.
        v = com::Variant::Bool(value.number != 0);
        break;
    }
    if (const HRESULT hr = bag->Write(com::Utf8ToUtf16(entry.name).c_str(), &v); com::Failed(hr))
      return hr;
  }
  if (clear_dirty) dirty_ = false;
  return com::S_OK;
}

// --- Events, class information, safety, pages ---------------------------------------------

HRESULT CKorvexP::EnumConnectionPoints(com::IEnumConnectionPoints** out) {
  if (!out) return com::E_POINTER;
  com::IConnectionPoint* point = &events_;
  *out = com::MakeConnectionPointEnum(&point, 1);
  return *out ? com::S_OK : com::E_OUTOFMEMORY;
}

HRESULT CKorvexP::FindConnectionPoint(com::REFIID iid, com::IConnectionPoint** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  if (!(iid == kIidKorvexPEvents)) return com::CONNECT_E_NOCONNECTION;
  *out = &events_;
  // A pointer handed out through COM carries a reference for its receiver. The connection point is
  // a member of the control, so the count has to be raised by hand.
  events_.AddRef();
  return com::S_OK;
}

HRESULT CKorvexP::GetClassInfo(com::ITypeInfo** info) {
  if (!info) return com::E_POINTER;
  *info = com::MakeClassInfo(kClsidKorvexP, &kKorvexPDesc, &kEventsDesc);
  return *info ? com::S_OK : com::E_OUTOFMEMORY;
}

HRESULT CKorvexP::GetGUID(com::DWORD kind, com::GUID* guid) {
  if (!guid) return com::E_POINTER;
  // The default event interface is the only kind of id this call can name.
  if (kind != com::GUIDKIND_DEFAULT_SOURCE_DISP_IID) return com::E_INVALIDARG;
  *guid = kIidKorvexPEvents;
  return com::S_OK;
}

HRESULT CKorvexP::GetInterfaceSafetyOptions(com::REFIID iid, com::DWORD* supported,
                                            com::DWORD* enabled) {
  if (!supported || !enabled) return com::E_POINTER;
  // Only the answer of QueryInterface is of interest. A success brings a reference with it, which
  // is released at once to keep the count even.
  void* probe = nullptr;
  if (com::Failed(QueryInterface(iid, &probe))) return com::E_NOINTERFACE;
  static_cast<com::IUnknown*>(probe)->Release();
  *supported = com::INTERFACESAFE_FOR_UNTRUSTED_CALLER | com::INTERFACESAFE_FOR_UNTRUSTED_DATA;
  *enabled = safety_;
  return com::S_OK;
}

HRESULT CKorvexP::SetInterfaceSafetyOptions(com::REFIID iid, com::DWORD mask, com::DWORD enabled) {
  const com::DWORD supported =
      com::INTERFACESAFE_FOR_UNTRUSTED_CALLER | com::INTERFACESAFE_FOR_UNTRUSTED_DATA;
  void* probe = nullptr;
  if (com::Failed(QueryInterface(iid, &probe))) return com::E_NOINTERFACE;
  static_cast<com::IUnknown*>(probe)->Release();
  if (mask & ~supported) return com::E_FAIL;
  // Bits outside the mask keep their state, and bits of enabled outside it are ignored. With
  // safety_ 3, mask 2 and enabled 1 the result is (3 & ~2) | (1 & 2) = 1.
  safety_ = (safety_ & ~mask) | (enabled & mask);
  return com::S_OK;
}

HRESULT CKorvexP::GetPages(com::CAUUID* pages) {
  if (!pages) return com::E_POINTER;
  // The caller frees the array with the COM task allocator, so it must be allocated there.
  pages->pElems = static_cast<com::GUID*>(com::CoTaskMemAlloc(sizeof(com::GUID)));
  if (!pages->pElems) {
    // A count of 0 keeps a caller from walking an array that does not exist.
    pages->cElems = 0;
    return com::E_OUTOFMEMORY;
  }
  pages->pElems[0] = kClsidKorvexCtrlPage;
  pages->cElems = 1;
  return com::S_OK;
}

// --- Browser services ----------------------------------------------------------------------

com::ComPtr<com::IWebBrowserApp> CKorvexP::FindBrowser() {
  com::ComPtr<com::IWebBrowserApp> browser;
  // The HRESULT is not needed: a browser that was not found leaves the pointer null, and callers
  // test that.
  if (const auto provider = com::QueryAs<com::IServiceProvider>(site_.Get()))
    provider->QueryService(com::SID_SWebBrowserApp, com::IWebBrowserApp::kIid, browser.PutVoid());
  return browser;
}

// Lets the page's bind host make a URL complete, by asking it for a moniker and reading that
// moniker's display name. Each failure on the way gives a null string, and the callers decide what
// it means: NavigateBrowser and PostSnapshotPNG then use the URL as given, LoadKorvex falls back
// to the path.
com::Bstr CKorvexP::ResolveUrlThroughSite(const char16_t* url) {
  const auto provider = com::QueryAs<com::IServiceProvider>(site_.Get());
  if (!provider || !url) return {};
  com::ComPtr<com::IBindHost> bind_host;
  provider->QueryService(com::SID_IBindHost, com::IBindHost::kIid, bind_host.PutVoid());
  if (!bind_host) return {};
  const auto context = com::MakeComObject<BindContext>();
  // CreateMoniker takes a writable string, so it gets a copy and the caller's text stays
  // untouched.
  std::u16string name(url);
  com::ComPtr<com::IMoniker> moniker;
  if (com::Failed(bind_host->CreateMoniker(name.data(), context.Get(), moniker.Put(), 0)) ||
      !moniker)
    return {};
  com::OLECHAR* display = nullptr;
  if (com::Failed(moniker->GetDisplayName(context.Get(), nullptr, &display)) || !display) return {};
  // The display name comes from the COM task allocator. It is copied into a string of the
  // control's own and freed at once.
  com::Bstr resolved(display);
  com::CoTaskMemFree(display);
  return resolved;
}

void CKorvexP::NavigateBrowser(const char16_t* url, const char16_t* target) {
  if (IsScriptUrl(View(url))) {
    Log(LogLevel::kWarning, "script URL not navigated: " + com::Utf16ToUtf8(View(url)));
    return;
  }
  if (const auto browser = FindBrowser()) {
    com::Variant flags = com::Variant::Int(0);
    com::Variant frame;
    frame.vt = com::VT_BSTR;
    frame.bstrVal = target ? com::SysAllocString(target) : nullptr;
    // Tells a failed copy of the target apart from a link that has none. Left as a null string,
    // the failure would look like the latter.
    if (target && !frame.bstrVal) frame = com::Variant::Error(com::E_OUTOFMEMORY);
    // Without a bind host the URL goes as given rather than as nothing.
    com::Bstr resolved = ResolveUrlThroughSite(url);
    if (!resolved.Get() && url) resolved = com::Bstr(url);
    // Tested a second time because the bind host may have turned the text into something other
    // than what was tested at the top.
    if (IsScriptUrl(com::BstrView(resolved.Get()))) return;
    browser->Navigate(resolved.Get(), &flags, &frame, nullptr, nullptr);
    return;
  }
  // No browser: the user's default one, started directly (no shell, no file of a fixed
  // name that could have been planted). A text starting with '-' would read as an option.
  if (!url || !*url || url[0] == u'-') return;
  launcher_({"xdg-open", com::Utf16ToUtf8(url)});
}

void CKorvexP::SetStatusText(const char16_t* text) {
  if (const auto browser = FindBrowser()) {
    // The browser property takes a BSTR, so the text is copied, and null becomes an empty string
    // that clears the status line.
    const com::Bstr copy(text ? text : u"");
    browser->put_StatusText(copy.Get());
    return;
  }
  const auto site = com::QueryAs<com::IOleInPlaceSite>(site_.Get());
  if (!site) return;
  com::ComPtr<com::IOleInPlaceFrame> frame;
  com::ComPtr<com::IOleInPlaceUIWindow> document;
  com::RECT position, clip;
  com::OLEINPLACEFRAMEINFO info;
  info.cb = 20;
  // The call can succeed and still bring no frame, so both are tested. The document window is a
  // required out value that is not used here; its smart pointer takes care of the reference.
  if (com::Succeeded(
          site->GetWindowContext(frame.Put(), document.Put(), &position, &clip, &info)) &&
      frame)
    frame->SetStatusText(text);
}

void CKorvexP::Fire_OnSendMessage(com::BSTR message) {
  // Takes over the caller's string, which is freed when this function ends and so after the last
  // sink has returned. The caller must not free it.
  const com::Bstr owned = com::Bstr::Adopt(message);
  FireEvent(kEventOnSendMessage, &owned);
}

void CKorvexP::FireEvent(int32_t dispid, const com::Bstr* argument) {
  // Sinks are taken first: one may unadvise while it is called.
  for (const com::ComPtr<com::IDispatch>& sink : events_.DispatchSinks()) {
    com::Variant arg;
    com::DISPPARAMS params;
    if (argument) {
      arg.vt = com::VT_BSTR;
      // Each sink gets its own copy, so one that changes or frees its argument does not affect the
      // next.
      arg.bstrVal = argument->Copy();
      // A null message is passed on as a null string; only a copy that failed becomes an error
      // argument.
      if (!argument->IsNull() && !arg.bstrVal) arg = com::Variant::Error(com::E_OUTOFMEMORY);
      params.rgvarg = &arg;
      params.cArgs = 1;
    }
    // The result is ignored on purpose of the loop: a sink that fails does not keep the others
    // from hearing the event.
    sink->Invoke(dispid, com::IID_NULL, com::LOCALE_USER_DEFAULT, com::DISPATCH_METHOD, &params,
                 nullptr, nullptr, nullptr);
  }
}

// --- Snapshot navigations ------------------------------------------------------------------

bool CKorvexP::PostNavigateRequest(const char* url, const char* target, const uint8_t* data,
                                   size_t size) {
  if (window_ == 0) return false;
  // The message is handled after this call has returned, so URL, target and data are copied into
  // the payload. OnNavigateWithPostData reads the fields the same way, first as the URL and second
  // as the target.
  platform::window::Payload payload;
  if (url) payload.first = url;
  if (target) payload.second = target;
  if (size) payload.bytes.assign(data, data + size);
  return platform::window::PostMessageWithPayload(window_, kMsgNavigateWithPostData, 0, 0,
                                                  std::move(payload));
}

CSnapshotRequestFactory CKorvexP::SnapshotRequests() {
  CSnapshotRequestFactory factory;
  factory.file = [](const char* path) {
    return path ? std::make_unique<CSnapshotRequest>(std::make_unique<CSnapshotPngEncoder>(),
                                                     std::make_unique<CSnapshotFileSink>(path))
                : nullptr;
  };
  // The lambda and the sink it makes hold this control's address, so neither may be used after the
  // control is gone. The file factory captures nothing and has no such limit.
  factory.post = [this](const char* url, const char* target) {
    return url && target ? std::make_unique<CSnapshotRequest>(
                               std::make_unique<CSnapshotPngEncoder>(),
                               std::make_unique<CSnapshotHttpSink>(this, url, target))
                         : nullptr;
  };
  return factory;
}

int64_t CKorvexP::OnNavigateWithPostData(const platform::window::Payload* payload) {
  // A URL is required, while a missing target becomes an empty one in the call below.
  if (!payload || !payload->first) return 0;
  return Navigate(*payload->first, payload->second.value_or(""), payload->bytes);
}

int64_t CKorvexP::OnNavigationPacket(std::span<const uint8_t> packet) {
  const auto parsed = ParseNavigationPacket(packet);
  return parsed ? Navigate(parsed->url, parsed->target, parsed->data) : 0;
}

int64_t CKorvexP::OnSnapshotFilePacket(std::span<const uint8_t> packet) {
  // The packet has the layout of a navigation, with the file's path in the URL field and an empty
  // target. The player is asked last whether the path is one of its snapshots, and a path it does
  // not claim is never written.
  const auto parsed = ParseNavigationPacket(packet);
  if (!parsed || !parsed->target.empty() || !proxy_ || !proxy_->ClaimSnapshotFile(parsed->url))
    return 0;
  return CSnapshotFileSink(parsed->url).Send(parsed->data.data(), parsed->data.size()) ? 1 : 0;
}

// Posts the data through the browser and returns 1 when the browser accepted the request. Unlike
// NavigateBrowser it does not fall back to another program when no browser is found. The flags 14
// are 2 + 4 + 8: no history entry, no reading from the cache and no writing to it.
int64_t CKorvexP::Navigate(const std::string& url, const std::string& target,
                           std::span<const uint8_t> data) {
  const auto browser = FindBrowser();
  if (!browser) return 0;
  const com::Bstr url_text(url);
  if (IsScriptUrl(com::BstrView(url_text.Get()))) return 0;
  // No history entry and no cache: each snapshot post is a new request.
  com::Variant flags = com::Variant::Int(14);
  com::Variant frame = com::Variant::Text(target);
  com::Variant post;
  // The type tag follows only after the array exists, so a failed creation leaves an empty variant
  // and not one that claims an array.
  post.parray = com::SafeArrayCreateVector(com::VT_UI1, 0, static_cast<com::ULONG>(data.size()));
  if (!post.parray) return 0;
  post.vt = com::VT_ARRAY | com::VT_UI1;
  // Without data the post still carries an array of length 0, and the copy with its possibly null
  // source is passed over.
  if (!data.empty()) {
    void* bytes = nullptr;
    if (com::Failed(com::SafeArrayAccessData(post.parray, &bytes))) return 0;
    std::memcpy(bytes, data.data(), data.size());
    // The lock on the array has to be given back before the variant goes to the browser.
    com::SafeArrayUnaccessData(post.parray);
  }
  return com::Succeeded(browser->Navigate(url_text.Get(), &flags, &frame, &post, nullptr)) ? 1 : 0;
}

void CKorvexP::ApplyParameters() {
  // Does nothing until a player exists; the values remain in the property set.
  if (proxy_) properties_.ApplyParameters(*proxy_);
}

// --- Helpers -------------------------------------------------------------------------------

bool LaunchDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  // The array points into the strings of argv and copies nothing, so argv must stay unchanged
  // until the spawn has returned. The cast is there because posix_spawnp takes non-const pointers,
  // although it does not write through them.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // Reaped off the control's thread so that the browser never waits for it. The reaper is
  // made before the program starts, so none is started without one; it runs on, detached,
  // once it goes out of scope.
  auto child = std::make_shared<pid_t>(0);
  // The process id is shared with the thread because this function returns while the program may
  // still be running, and a local would be gone by then.
  std::unique_ptr<platform::base::Thread> reaper =
      platform::base::Thread::Create([child](std::stop_token) -> uint32_t {
        waitpid(*child, nullptr, 0);
        return 0;
      });
  if (!reaper) return false;
  if (posix_spawnp(child.get(), args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  // The thread is let go only once the id is stored. Started earlier it could call waitpid with 0,
  // which waits for any child of the process group.
  reaper->Resume();
  return true;
}

com::HRESULT UrlFromPath(std::u16string_view path, std::u16string* url) {
  if (!url) return com::E_POINTER;
  const size_t colon = path.find(u':');
  // A single letter before the colon is not taken for a scheme, so "C:x" is not a URL, and neither
  // is a text that begins with a colon.
  if (colon != std::u16string_view::npos && colon > 1) {
    bool scheme = true;
    for (size_t i = 0; i < colon && scheme; ++i) {
      const char16_t c = path[i];
      // A scheme starts with a letter; digits, plus, minus and dot may only follow. "/dir:x/a.kvx"
      // therefore fails at its first character and is treated as a path.
      scheme = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
               (i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'));
    }
    if (scheme) {
      *url = path;
      return com::S_OK;
    }
  }
  // A relative path has no base to complete it here, so it is refused and LoadKorvex turns to the
  // page.
  if (path.empty() || path[0] != u'/') return com::E_INVALIDARG;
  std::u16string out = u"file://";
  for (char16_t c : path) {
    // These four would be misread or rejected in a URL. A percent sign is escaped too, so that a
    // file name containing "%20" is not decoded into a blank. Other characters, including those
    // outside ASCII, are copied as they are.
    if (c == u'%' || c == u'#' || c == u'?' || c == u' ') {
      static const char16_t kHex[] = u"0123456789ABCDEF";
      out += u'%';
      // The two halves of the code each give one hex digit: '#' is 0x23, so 2 and 3 make "%23".
      // All four characters lie below 0x40, which keeps both indexes within the table.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += c;
    }
  }
  *url = std::move(out);
  return com::S_OK;
}

}  // namespace plenar
