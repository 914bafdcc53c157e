/*
 * Turns a URL into a moniker object, and each bind of that moniker into a transfer whose progress
 * reaches a COM callback. The callback travels on the bind context: RegisterBindStatusCallback
 * stores it under a fixed key, and BindToStorage looks it up there, so it must be registered
 * before the bind. BindToStorage then copies the default options and starts a Binding. The
 * transfer holds a client, the client holds the binding, and the binding holds the transfer, so
 * the binding lives on after BindToStorage returns. PageBindHost takes the same path after
 * resolving names against its page and checking what the page may reach. The default options are
 * shared by all binds and guarded by a mutex.
 */
#include "platform/net/url_moniker.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/memory.h"
#include "platform/com/ole_bases.h"
#include "platform/net/url.h"

namespace platform::net {

using com::BINDINFO;
using com::ComObject;
using com::ComPtr;
using com::E_ABORT;
using com::E_INVALIDARG;
using com::E_NOINTERFACE;
using com::E_NOTIMPL;
using com::E_PENDING;
using com::E_POINTER;
using com::IStream;
using com::IUnknown;
using com::REFIID;
using com::S_FALSE;
using com::S_OK;
using com::ULONG;

namespace {

// The bind context's name for the callback of the bindings made on it.
constexpr char16_t kCallbackKey[] = u"platform.net.BindStatusCallback";
constexpr DWORD kUrlMonikerKind = 6;

// Guards the object DefaultOptions returns. Both its reader in BindToStorage and its writer
// SetDefaultTransferOptions hold it.
std::mutex options_mutex;
// Built on first use, so it does not depend on the order of static initialisation. Callers must
// hold options_mutex for as long as they use the reference.
TransferOptions& DefaultOptions() {
  static TransferOptions options;
  return options;
}

// Copies text into memory the caller frees with CoTaskMemFree, or returns null when the allocation
// fails. The extra element holds the terminating 0: "abc" takes four OLECHARs.
OLECHAR* TaskCopy(std::u16string_view text) {
  auto* out = static_cast<OLECHAR*>(com::CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (!out) return nullptr;
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
  return out;
}

// Borrows the characters without their terminating 0, so the view must not be used after text is
// freed.
std::u16string_view View(const OLECHAR* text) { return {text, com::OleStrLen(text)}; }

// The stream a binding lends with each OnDataAvailable: reads what has arrived.
class TransferStream final : public ComObject<TransferStream, IStream> {
 public:
  // Sharing ownership keeps the transfer object alive for a callback that holds on to the stream
  // longer than the binding does.
  explicit TransferStream(std::shared_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}

  HRESULT Read(void* data, ULONG size, ULONG* read) override {
    // Cleared first, so the early return below also leaves a defined count. A null buffer is
    // accepted only for a read of zero bytes.
    if (read) *read = 0;
    if (!data && size > 0) return com::STG_E_INVALIDPOINTER;
    size_t got = 0;
    const ReadResult r = transfer_->Read(data, size, &got);
    if (read) *read = static_cast<ULONG>(got);
    switch (r) {
      case ReadResult::kData:
        return S_OK;
      case ReadResult::kPending:
        return E_PENDING;
      case ReadResult::kEnd:
        // S_FALSE is a success code, so a reader that tests only for failure must also look at the
        // count to notice the end. E_PENDING above is a failure code although the transfer goes
        // on.
        return S_FALSE;
      case ReadResult::kFailed:
        break;
    }
    return com::INET_E_DATA_NOT_AVAILABLE;
  }
  HRESULT Write(const void*, ULONG, ULONG* written) override {
    if (written) *written = 0;
    return com::STG_E_ACCESSDENIED;
  }
  // Read passes no offset, so the position lives in the transfer and moves forward only. Bytes
  // once read cannot be fetched again through this stream.
  HRESULT Seek(int64_t, DWORD, uint64_t*) override { return com::STG_E_INVALIDFUNCTION; }
  HRESULT SetSize(uint64_t) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, uint64_t, uint64_t*, uint64_t*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(uint64_t, uint64_t, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(uint64_t, uint64_t, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(com::STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

 private:
  std::shared_ptr<Transfer> transfer_;
};

// One binding: it turns the transfer's notices into the callback's calls and holds the
// callback until OnStopBinding.
class Binding final : public ComObject<Binding, com::IBindingBase> {
 public:
  explicit Binding(ComPtr<IBindStatusCallback> callback) : callback_(std::move(callback)) {}

  HRESULT Start(const std::string& url, const TransferOptions& options);

  // Does not call the callback itself: the stop arrives later as the transfer's own notice,
  // through OnStop. A second abort, or one after the stop, changes nothing and answers S_FALSE.
  // Needs a Start that succeeded, since transfer_ is null before.
  HRESULT Abort() override {
    if (stopped_ || aborted_) return S_FALSE;
    // Set before the transfer is told, so that OnData drops data notices from here on.
    aborted_ = true;
    transfer_->Abort();
    return S_OK;
  }
  HRESULT SetPriority(com::LONG) override { return S_OK; }
  HRESULT GetPriority(com::LONG* priority) override {
    if (!priority) return E_POINTER;
    *priority = 0;
    return S_OK;
  }
  // Until OnStop has run, result_ is still S_OK, so an early caller cannot tell a running binding
  // from one that ended well.
  HRESULT GetBindResult(com::CLSID* protocol, DWORD* result, OLECHAR** text, DWORD*) override {
    if (!result) return E_INVALIDARG;
    if (protocol) *protocol = com::GUID_NULL;
    if (text) *text = nullptr;
    *result = static_cast<DWORD>(result_);
    return S_OK;
  }

  void OnData(uint64_t received, bool first, bool last) {
    // After an abort only the stop is told, though a notice may already have been on its way.
    if (!callback_ || aborted_) return;
    // A lone notice is first and last at once and carries FIRST, LAST and DATAFULLYAVAILABLE. With
    // three notices the flags are FIRST, then INTERMEDIATE, then LAST with DATAFULLYAVAILABLE.
    DWORD flags = first ? com::BSCF_FIRSTDATANOTIFICATION : 0;
    if (last) flags |= com::BSCF_LASTDATANOTIFICATION | com::BSCF_DATAFULLYAVAILABLE;
    if (!first && !last) flags |= com::BSCF_INTERMEDIATEDATANOTIFICATION;
    com::FORMATETC format;
    format.tymed = com::TYMED_ISTREAM;
    com::STGMEDIUM medium;
    medium.tymed = com::TYMED_ISTREAM;
    // The same stream is lent with every notice. A callback that wants it beyond the call takes a
    // reference of its own.
    medium.pstm = stream_.Get();
    // A local reference keeps the callback alive through the call even if callback_ is emptied
    // meanwhile.
    const ComPtr<IBindStatusCallback> callback = callback_;
    // The count has 64 bits but the callback takes 32: 5,000,000,000 bytes are reported as
    // 4,294,967,295 instead of wrapping to a small number.
    const DWORD size = static_cast<DWORD>(std::min<uint64_t>(received, 0xFFFFFFFFu));
    // Anything but E_ABORT leaves the transfer running: the callback reads on the next call.
    if (callback->OnDataAvailable(flags, size, &format, &medium) == E_ABORT) Abort();
  }

  void OnStop(const TransferResult& result) {
    // State is final before the callback hears of it: from within OnStopBinding, Abort answers
    // S_FALSE and GetBindResult gives the real result.
    stopped_ = true;
    result_ = HresultOfTransfer(result);
    const std::u16string text = com::Utf8ToUtf16(result.message);
    // Moving the reference out empties callback_, so a later OnData returns at once, and the
    // callback is released when this method ends.
    const ComPtr<IBindStatusCallback> callback = std::move(callback_);
    if (callback) callback->OnStopBinding(result_, text.empty() ? nullptr : text.c_str());
  }

 private:
  ComPtr<IBindStatusCallback> callback_;
  // Null until Start succeeds.
  std::shared_ptr<Transfer> transfer_;
  ComPtr<TransferStream> stream_;
  HRESULT result_ = S_OK;
  bool stopped_ = false;
  bool aborted_ = false;
};

// The transfer holds its binding through this until the stop notice.
class BindingClient final : public TransferClient {
 public:
  explicit BindingClient(ComPtr<Binding> binding) : binding_(std::move(binding)) {}
  void OnTransferData(Transfer&, uint64_t received, bool first, bool last) override {
    binding_->OnData(received, first, last);
  }
  void OnTransferStop(Transfer&, const TransferResult& result) override {
    binding_->OnStop(result);
  }

 private:
  // A strong reference: BindToStorage drops its own on return, and this one keeps the binding
  // there for the notices that follow.
  ComPtr<Binding> binding_;
};

HRESULT Binding::Start(const std::string& url, const TransferOptions& options) {
  TransferResult failure;
  // The client takes its reference from this, so Start must be called on a binding that a ComPtr
  // already holds.
  transfer_ = Transfer::Start(url, std::make_shared<BindingClient>(ComPtr<Binding>(this)), options,
                              &failure);
  if (!transfer_) return HresultOfTransfer(failure);
  // The stream needs the transfer and so comes after it. That is early enough because notices come
  // from the queue and not from within Transfer::Start; OnData would otherwise lend a null stream.
  stream_ = com::MakeComObject<TransferStream>(transfer_);
  return S_OK;
}

// url_ is not changed after construction, and each bind makes its own Binding, so one moniker can
// be bound repeatedly.
class UrlMoniker final : public ComObject<UrlMoniker, com::IMonikerBase> {
 public:
  explicit UrlMoniker(std::string url) : url_(std::move(url)) {}

  HRESULT GetDisplayName(IBindCtx*, IMoniker*, OLECHAR** name) override {
    if (!name) return E_POINTER;
    *name = TaskCopy(com::Utf8ToUtf16(url_));
    return *name ? S_OK : com::E_OUTOFMEMORY;
  }
  HRESULT IsSystemMoniker(DWORD* kind) override {
    if (!kind) return E_POINTER;
    *kind = kUrlMonikerKind;
    return S_OK;
  }
  // Compares display names character for character after conversion to UTF-8, without normalising
  // either side. A null or nameless moniker counts as different, not as an error.
  HRESULT IsEqual(IMoniker* other) override {
    OLECHAR* name = nullptr;
    if (!other || com::Failed(other->GetDisplayName(nullptr, nullptr, &name)) || !name) {
      return S_FALSE;
    }
    const bool same = com::Utf16ToUtf8(View(name)) == url_;
    com::CoTaskMemFree(name);
    return same ? S_OK : S_FALSE;
  }
  HRESULT Hash(DWORD* hash) override {
    if (!hash) return E_POINTER;
    *hash = static_cast<DWORD>(std::hash<std::string>()(url_));
    return S_OK;
  }
  // On success *out stays null: the data comes only through the stream that OnDataAvailable lends.
  // Failures up to the start of the transfer are returned here, before the callback has been told
  // of a binding.
  HRESULT BindToStorage(IBindCtx* context, IMoniker*, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!context) return E_INVALIDARG;
    if (!(iid == IStream::kIid)) return E_NOINTERFACE;
    ComPtr<IUnknown> registered;
    // The result is not needed: a missing key leaves registered null, which ends in the callback
    // check below. The cast is there because the interface takes a non-const key.
    context->GetObjectParam(const_cast<OLECHAR*>(kCallbackKey), registered.Put());
    ComPtr<IBindStatusCallback> callback = com::QueryAs<IBindStatusCallback>(registered.Get());
    // Only asynchronous bindings exist here: without a callback nobody would hear the data.
    if (!callback) return E_INVALIDARG;
    DWORD flags = 0;
    BINDINFO info;
    // Filled in before the call, since a callback may refuse a structure without its size.
    info.cbSize = com::kBindInfoSize;
    callback->GetBindInfo(&flags, &info);
    com::ReleaseBindInfo(&info);
    TransferOptions options;
    {
      // The bind works on its own copy, so the lock is not held while callbacks or the transfer
      // run, and a later change of the defaults leaves this bind alone.
      std::lock_guard lock(options_mutex);
      options = DefaultOptions();
    }
    ComPtr<IUnknown> no_redirects;
    context->GetObjectParam(const_cast<OLECHAR*>(kBindNoRedirectsKey), no_redirects.Put());
    // Only the presence of an object under the key counts; its type and contents are not looked
    // at.
    if (no_redirects) options.follow_redirects = false;
    ComPtr<Binding> binding = com::MakeComObject<Binding>(callback);
    const HRESULT started = binding->Start(url_, options);
    if (com::Failed(started)) return started;
    // Notices come from the queue, so this call precedes every other.
    if (com::Failed(callback->OnStartBinding(0, binding.Get()))) binding->Abort();
    // Also the answer when OnStartBinding failed: the abort then shows up as E_ABORT in
    // OnStopBinding.
    return com::MK_S_ASYNCHRONOUS;
  }

 private:
  std::string url_;
};

// Has no lock of its own, so calls on one context must not overlap between threads.
class BindCtx final : public ComObject<BindCtx, com::IBindCtxBase> {
 public:
  HRESULT RegisterObjectBound(IUnknown* object) override {
    if (!object) return E_INVALIDARG;
    // Duplicates are kept: an object registered twice needs two revokes, because RevokeObjectBound
    // erases only the first match.
    bound_.emplace_back(object);
    return S_OK;
  }
  HRESULT RevokeObjectBound(IUnknown* object) override {
    auto it = std::find_if(bound_.begin(), bound_.end(),
                           [&](const ComPtr<IUnknown>& p) { return p.Get() == object; });
    if (it == bound_.end()) return com::E_FAIL;
    bound_.erase(it);
    return S_OK;
  }
  HRESULT ReleaseBoundObjects() override {
    bound_.clear();
    return S_OK;
  }
  HRESULT SetBindOptions(com::BIND_OPTS* options) override {
    if (!options) return E_INVALIDARG;
    options_ = *options;
    return S_OK;
  }
  HRESULT GetBindOptions(com::BIND_OPTS* options) override {
    if (!options) return E_INVALIDARG;
    *options = options_;
    return S_OK;
  }
  HRESULT RegisterObjectParam(OLECHAR* key, IUnknown* object) override {
    if (!key || !object) return E_INVALIDARG;
    // The key is copied, so the caller's buffer need not last. An object already stored under it
    // is replaced and released.
    params_[std::u16string(View(key))] = ComPtr<IUnknown>(object);
    return S_OK;
  }
  HRESULT GetObjectParam(OLECHAR* key, IUnknown** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // A null key is treated like an unknown one and ends in E_FAIL with *object null.
    auto it = key ? params_.find(std::u16string(View(key))) : params_.end();
    if (it == params_.end()) return com::E_FAIL;
    return it->second.CopyTo(object);
  }
  HRESULT RevokeObjectParam(OLECHAR* key) override {
    if (!key || params_.erase(std::u16string(View(key))) == 0) return com::E_FAIL;
    return S_OK;
  }

 private:
  std::vector<ComPtr<IUnknown>> bound_;
  std::map<std::u16string, ComPtr<IUnknown>> params_;
  com::BIND_OPTS options_;
};

class PageBindHost final : public ComObject<PageBindHost, com::IBindHostBase> {
 public:
  explicit PageBindHost(std::string page_url) : page_url_(std::move(page_url)) {}

  HRESULT CreateMoniker(OLECHAR* name, IBindCtx*, IMoniker** out, DWORD) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!name || !*name) return E_INVALIDARG;
    // Resolved against the page first, so a name with a leading '/' does not reach
    // CreateURLMoniker as a bare local path.
    const std::u16string resolved =
        com::Utf8ToUtf16(ResolveUrl(page_url_, com::Utf16ToUtf8(View(name))));
    return CreateURLMoniker(nullptr, resolved.c_str(), out);
  }
  // Checks the moniker's own display name, because the moniker may come from somewhere other than
  // this host's CreateMoniker.
  HRESULT MonikerBindToStorage(IMoniker* moniker, IBindCtx* context, IBindStatusCallback* callback,
                               REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!moniker) return E_INVALIDARG;
    // A page that is not itself a local file never reaches one, and learns nothing of it:
    // the refusal comes before the file is looked at, the same whether it exists or not.
    OLECHAR* name = nullptr;
    if (com::Failed(moniker->GetDisplayName(nullptr, nullptr, &name)) || !name) {
      return E_INVALIDARG;
    }
    const std::string target = com::Utf16ToUtf8(View(name));
    com::CoTaskMemFree(name);
    if (!PageMayReach(page_url_, target)) return com::E_ACCESSDENIED;
    ComPtr<IBindCtx> ctx(context);
    // A temporary context is enough, as the binding keeps its own reference to the callback.
    if (!ctx) CreateBindCtx(0, ctx.Put());
    // A null callback is allowed if the context already has one registered; with neither,
    // BindToStorage answers E_INVALIDARG.
    if (callback) {
      const HRESULT hr = RegisterBindStatusCallback(ctx.Get(), callback, nullptr, 0);
      if (com::Failed(hr)) return hr;
    }
    return moniker->BindToStorage(ctx.Get(), nullptr, iid, out);
  }

 private:
  std::string page_url_;
};

}  // namespace

HRESULT CreateURLMoniker(IMoniker* base, const OLECHAR* url, IMoniker** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!url || !*url) return E_INVALIDARG;
  std::string text = com::Utf16ToUtf8(View(url));
  OLECHAR* base_name = nullptr;
  // A base that yields no name is treated as no base at all, and the path rule below then applies.
  if (base && com::Succeeded(base->GetDisplayName(nullptr, nullptr, &base_name)) && base_name) {
    text = ResolveUrl(com::Utf16ToUtf8(View(base_name)), text);
    com::CoTaskMemFree(base_name);
  } else if (text[0] == '/' && text.substr(0, 2) != "//") {
    text = FileUrlFromPath(text);
  }
  *out = com::MakeComObject<UrlMoniker>(std::move(text)).Detach();
  return S_OK;
}

HRESULT CreateBindCtx(DWORD reserved, IBindCtx** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (reserved != 0) return E_INVALIDARG;
  *out = com::MakeComObject<BindCtx>().Detach();
  return S_OK;
}

HRESULT RegisterBindStatusCallback(IBindCtx* context, IBindStatusCallback* callback,
                                   IBindStatusCallback** previous, DWORD) {
  if (previous) *previous = nullptr;
  if (!context || !callback) return E_INVALIDARG;
  auto* key = const_cast<OLECHAR*>(kCallbackKey);
  // The old callback must be fetched before the registration below overwrites it, since a context
  // holds one callback at a time.
  if (previous) {
    ComPtr<IUnknown> old;
    context->GetObjectParam(key, old.Put());
    *previous = com::QueryAs<IBindStatusCallback>(old.Get()).Detach();
  }
  return context->RegisterObjectParam(key, callback);
}

HRESULT RevokeBindStatusCallback(IBindCtx* context, IBindStatusCallback* callback) {
  if (!context || !callback) return E_INVALIDARG;
  auto* key = const_cast<OLECHAR*>(kCallbackKey);
  ComPtr<IUnknown> registered;
  context->GetObjectParam(key, registered.Put());
  // COM identifies an object by its IUnknown pointer, so that is compared rather than the callback
  // interface.
  const ComPtr<IUnknown> same = com::QueryAs<IUnknown>(callback);
  if (!registered || registered.Get() != same.Get()) return E_INVALIDARG;
  return context->RevokeObjectParam(key);
}

HRESULT CoInternetParseUrl(const OLECHAR* url, DWORD action, DWORD, OLECHAR* out, DWORD out_size,
                           DWORD* out_length, DWORD) {
  if (!url || !out_length) return E_INVALIDARG;
  const std::string text = com::Utf16ToUtf8(View(url));
  std::string result;
  if (action == com::PARSE_URL_FROM_PATH) {
    if (!UrlScheme(text).empty() && text[0] != '/') {
      result = text;
    } else if (!text.empty() && text[0] == '/') {
      result = FileUrlFromPath(text);
    } else {
      return E_INVALIDARG;
    }
  } else if (action == com::PARSE_PATH_FROM_URL) {
    const std::optional<std::string> path = PathFromFileUrl(text);
    if (!path) return E_INVALIDARG;
    result = *path;
  } else {
    return com::INET_E_DEFAULT_ACTION;
  }
  const std::u16string wide = com::Utf8ToUtf16(result);
  if (!out || out_size < wide.size() + 1) {
    *out_length = static_cast<DWORD>(wide.size() + 1);
    return E_POINTER;
  }
  std::copy(wide.begin(), wide.end(), out);
  out[wide.size()] = 0;
  *out_length = static_cast<DWORD>(wide.size());
  return S_OK;
}

ComPtr<IBindHost> CreatePageBindHost(const std::string& page_url) {
  // The new ComPtr takes its reference before the temporary one is released at the end of the
  // statement.
  return ComPtr<IBindHost>(com::MakeComObject<PageBindHost>(page_url).Get());
}

void SetDefaultTransferOptions(const TransferOptions& options) {
  std::lock_guard lock(options_mutex);
  DefaultOptions() = options;
}

// Serves both a start that failed, through Binding::Start, and the final result, through OnStop,
// so both report the same codes.
HRESULT HresultOfTransfer(const TransferResult& result) {
  switch (result.status) {
    case TransferStatus::kOk:
      return S_OK;
    case TransferStatus::kAborted:
      return E_ABORT;
    case TransferStatus::kUnsupportedScheme:
      return com::INET_E_UNKNOWN_PROTOCOL;
    case TransferStatus::kNotFound:
      return com::INET_E_RESOURCE_NOT_FOUND;
    case TransferStatus::kHttpStatus:
      // 404 and 410 say the resource is gone and map to the same code as a missing file; a 500
      // becomes INET_E_DOWNLOAD_FAILURE.
      return result.http_status == 404 || result.http_status == 410 ? com::INET_E_RESOURCE_NOT_FOUND
                                                                    : com::INET_E_DOWNLOAD_FAILURE;
    case TransferStatus::kTooManyRedirects:
    case TransferStatus::kRedirect:  // bindings follow redirects: one left over failed
      return com::INET_E_REDIRECT_FAILED;
    case TransferStatus::kSecurity:
      return com::INET_E_SECURITY_PROBLEM;
    case TransferStatus::kTimeout:
      return com::INET_E_CONNECTION_TIMEOUT;
    case TransferStatus::kCannotConnect:
      return com::INET_E_CANNOT_CONNECT;
    // Shares the return after the switch, which also answers for a value that none of the cases
    // lists.
    case TransferStatus::kFailed:
      break;
  }
  return com::INET_E_DOWNLOAD_FAILURE;
}

}  // namespace platform::net
