/*
 * Turns the control's IDispatch event calls into calls on the window's On* handlers. Invoke picks
 * the handler by event number, Arg and Text read the arguments, and RunWithCancel carries a cancel
 * flag into the handler and the answer back to the control. Where an event's arguments are read, a
 * call with the wrong number of them is ignored.
 */
#include "xtras/netpane/browser_events.h"

#include <string>

#include "platform/com/bstr.h"
#include "platform/com/variant.h"

namespace netpane {

namespace com = platform::com;

namespace {

// Argument n (0 = first) of the call, or null when it has fewer.
const com::VARIANT* Arg(const com::DISPPARAMS* params, uint32_t n, uint32_t count) {
  // The count must match exactly, so extra arguments give null as well.
  if (params == nullptr || params->rgvarg == nullptr || params->cArgs != count) return nullptr;
  // rgvarg runs last to first: of 7 arguments, number 1 is at index 5 and number 6 at index 0.
  const com::VARIANT* v = &params->rgvarg[count - 1 - n];
  if (v->vt == (com::VT_BYREF | com::VT_VARIANT) && v->pvarVal != nullptr) v = v->pvarVal;
  return v;
}

// A missing argument or one that is not text yields an empty string.
std::string Text(const com::VARIANT* v) {
  if (v == nullptr) return std::string();
  if (v->vt == com::VT_BSTR) return com::BstrToUtf8(v->bstrVal);
  if (v->vt == (com::VT_BYREF | com::VT_BSTR) && v->pbstrVal != nullptr) {
    return com::BstrToUtf8(*v->pbstrVal);
  }
  return std::string();
}

// The cancel flag a handler writes, when the control passed one.
com::VARIANT_BOOL* CancelFlag(const com::VARIANT* v) {
  if (v == nullptr || v->vt != (com::VT_BYREF | com::VT_BOOL)) return nullptr;
  return v->pboolVal;
}

void RunWithCancel(const com::VARIANT* arg, const auto& handler) {
  com::VARIANT_BOOL* flag = CancelFlag(arg);
  // Without a flag there is nowhere to put the answer, so the handler is not run at all.
  if (flag == nullptr) return;
  // The handler starts from the control's own value, so a cancel already set stays set unless the
  // handler clears it.
  bool cancel = *flag != com::VARIANT_FALSE;
  handler(&cancel);
  *flag = cancel ? com::VARIANT_TRUE : com::VARIANT_FALSE;
}

}  // namespace

com::HRESULT BrowserEventSink::GetTypeInfoCount(uint32_t* count) {
  if (count != nullptr) *count = 0;
  return com::S_OK;
}

com::HRESULT BrowserEventSink::GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) {
  return com::E_NOTIMPL;
}

com::HRESULT BrowserEventSink::GetIDsOfNames(com::REFIID, com::OLECHAR**, uint32_t, com::LCID,
                                             com::DISPID*) {
  return com::E_NOTIMPL;
}

com::HRESULT BrowserEventSink::Invoke(com::DISPID id, com::REFIID, com::LCID, com::WORD,
                                      com::DISPPARAMS* params, com::VARIANT*, com::EXCEPINFO*,
                                      uint32_t*) {
  CWebBrowser2* w = window_;
  // Null after Detach; the control may still hold the sink and call it.
  if (w == nullptr) return com::S_OK;
  switch (id) {
    case kEventStatusTextChange:
      if (const com::VARIANT* text = Arg(params, 0, 1)) w->OnStatusTextChange(Text(text));
      break;
    case kEventCommandStateChange: {
      const com::VARIANT* command = Arg(params, 0, 2);
      const com::VARIANT* enable = Arg(params, 1, 2);
      // vt tells which member is valid, so both types are checked before lVal and boolVal are
      // read.
      if (command != nullptr && enable != nullptr && command->vt == com::VT_I4 &&
          enable->vt == com::VT_BOOL) {
        w->OnCommandStateChange(command->lVal, enable->boolVal != com::VARIANT_FALSE);
      }
      break;
    }
    case kEventDownloadBegin:
      w->OnDownloadBegin();
      break;
    case kEventDownloadComplete:
      w->OnDownloadComplete();
      break;
    case kEventTitleChange:
      if (const com::VARIANT* text = Arg(params, 0, 1)) w->OnTitleChange(Text(text));
      break;
    case kEventBeforeNavigate2: {
      // The URL is the second of seven arguments and the cancel flag the last. With another count
      // both reads fail and the window is not told.
      const std::string url = Text(Arg(params, 1, 7));
      RunWithCancel(Arg(params, 6, 7), [&](bool* cancel) { w->OnBeforeNavigate2(url, cancel); });
      break;
    }
    case kEventNewWindow2:
      RunWithCancel(Arg(params, 1, 2), [&](bool* cancel) { w->OnNewWindow2(cancel); });
      break;
    case kEventNavigateComplete2:
      w->OnNavigateComplete2();
      break;
    case kEventDocumentComplete:
      w->OnDocumentComplete();
      break;
    default:
      break;
  }
  return com::S_OK;
}

}  // namespace netpane
