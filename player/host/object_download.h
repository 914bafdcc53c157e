// The control's download of its object file (and of further world files): a bind status
// callback that hands the blocks that arrive to its owner in blocks of at most 512 bytes,
// so that the player's loader checks the header after the first block and parses while the
// rest still arrives. It reads while the player has room for the bytes, a few blocks per
// notification: bytes left in the binding hold the transfer back, so a server that sends
// without end costs a bounded amount of memory and of the thread's time. It binds through the container's bind host when the context
// object offers one (a browser), else through a plain URL moniker. All its calls come on
// the thread that started it.
//
// The owner is the control. Its stop-download flag is the only channel to a running binding:
// once set, the next notification answers E_ABORT without reading. Only a binding that ends
// well ends the data; one that fails for any other reason than the owner's stop is reported
// as failed, so a truncated or refused download never loads as complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/com/bind.h"
#include "platform/com/unknown.h"

namespace plenar {

class CObjectDownloadCallback;

// What the control gives its downloads.
class ObjectDownloadOwner {
 public:
  virtual ~ObjectDownloadOwner() = default;
  // The control's stop-download flag.
  virtual bool StopDownloadRequested() const = 0;
  // The data handler: a block (data and size > 0), or the end of the data (null, 0) after
  // a binding that ended well. Its result is the engine call's.
  virtual int32_t OnObjectData(CObjectDownloadCallback* callback, const uint8_t* data,
                               uint32_t size) = 0;
  // The binding failed (a transport error, a failing status, an abort not asked for by the
  // owner): the player's load is to be aborted, and for the object (not a world) reported.
  virtual void OnObjectDownloadFailed(CObjectDownloadCallback* callback,
                                      platform::com::HRESULT result) = 0;
  // The binding ended (after the calls above) and lets the callback go.
  virtual void OnBindingEnded(CObjectDownloadCallback*) {}
  // Whether the player can take more bytes now; when not, on_room is called once, from any
  // thread, when it can (or will take no more). A world's bytes always have room.
  virtual bool HasDataRoom(CObjectDownloadCallback* callback, std::function<void()> on_room) {
    return true;
  }
};

class CObjectDownloadCallback final
    : public platform::com::ComObject<CObjectDownloadCallback, platform::com::IBindStatusCallback> {
 public:
  using HRESULT = platform::com::HRESULT;
  using DWORD = platform::com::DWORD;

  // Reads are at most this many bytes.
  static constexpr uint32_t kBlockBytes = 512;
  // Blocks read per notification before the rest waits for a continuation posted behind
  // the thread's other messages: a server that never stops sending cannot hold the
  // control's thread. The last notification reads all that is left.
  static constexpr int kBlocksPerNotice = 64;
  // The flags every binding of ours asks for; only the caller's
  // BINDF_IGNORESECURITYPROBLEM is kept beside them.
  static constexpr DWORD kBindFlags = platform::com::BINDF_ASYNCHRONOUS |
                                      platform::com::BINDF_RESYNCHRONIZE |
                                      platform::com::BINDF_GETFROMCACHE_IF_NET_FAIL;

  // The callback holds its owner until the binding lets it go.
  CObjectDownloadCallback(std::shared_ptr<ObjectDownloadOwner> owner, bool world);

  // Starts the binding of url (UTF-16). With a context object that offers the bind host
  // service, the moniker comes from the bind host (relative to the page when relative) and
  // the binding goes through it; otherwise a relative start fails with E_NOINTERFACE and an
  // absolute one binds a URL moniker directly. The first failing step's result, else the
  // bind's (MK_S_ASYNCHRONOUS).
  HRESULT Start(const platform::com::OLECHAR* url, platform::com::IUnknown* context, bool relative);

  // Aborts the binding under way (it still ends with OnStopBinding); nothing otherwise.
  void AbortBinding();

  bool world() const { return world_; }
  // Bytes handed to the owner so far.
  uint64_t delivered() const { return delivered_; }

  HRESULT OnStartBinding(DWORD reserved, platform::com::IBinding* binding) override;
  HRESULT GetPriority(platform::com::LONG* priority) override;
  HRESULT OnLowResource(DWORD reserved) override;
  HRESULT OnProgress(platform::com::ULONG progress, platform::com::ULONG progress_max,
                     platform::com::ULONG status, const platform::com::OLECHAR* text) override;
  HRESULT OnStopBinding(HRESULT result, const platform::com::OLECHAR* text) override;
  HRESULT GetBindInfo(DWORD* flags, platform::com::BINDINFO* info) override;
  HRESULT OnDataAvailable(DWORD flags, DWORD size, platform::com::FORMATETC* format,
                          platform::com::STGMEDIUM* medium) override;
  HRESULT OnObjectAvailable(platform::com::REFIID iid, platform::com::IUnknown* object) override;

 private:
  HRESULT Bind(const platform::com::OLECHAR* url, platform::com::IUnknown* context, bool relative);
  // For a world: the bind context asks that no redirect be followed.
  HRESULT KeepToUrl();
  // Reads what the stream holds: a few blocks (all when `last`), while the player has room.
  // Posts a continuation when it stopped early, or asks the player to say when it has room.
  HRESULT Pump(bool last);
  // The continuation and room notices come through a window of this thread, made on the
  // first read.
  void EnsureNoticeWindow();
  void PostContinuation();

  std::shared_ptr<ObjectDownloadOwner> owner_;
  bool world_;
  platform::com::ComPtr<platform::com::IMoniker> moniker_;
  platform::com::ComPtr<platform::com::IBindCtx> context_;
  platform::com::ComPtr<platform::com::IBinding> binding_;
  platform::com::ComPtr<platform::com::IStream> stream_;
  uint64_t delivered_ = 0;
  uint32_t notice_window_ = 0;  // made on first use, destroyed when the binding stops
  bool continuation_posted_ = false;
  bool last_seen_ = false;  // the last notification came; the stream holds the rest
};

class CKorvexP;

inline constexpr char16_t kWorldRefusedStatus[] =
    u"Korvex world file refused: not of the object's origin";

// The control's download of its object file (world false) or of a world file the engine
// asks for (world true), url in UTF-8: clears the stop-download flag, has the player make a
// fresh loader, and binds through the browser when the control sits in one (its client site
// is then the binding's context object). The binding holds the control until it ends. A
// start that fails posts message 2125 with wParam 1 to the control's window, which closes
// the player and reports the load as aborted. A world asked for while the object's own
// download still feeds its loader waits for that download's end (its loader would replace
// the object's): it starts once the object's data ended well, and is dropped when the
// object's download failed (the page hears of that) or another download began. False for a
// missing url or a failed start.
bool StartObjectDownload(CKorvexP* control, bool world, const char* url);

// A world file the engine names: resolved against the object file's URL, then downloaded,
// only when it lies within the object's origin (WithinObjectOrigin) and without following
// redirects, so that the player (and the page's code in an engine server) gets nothing the
// object's own origin would not give it. A refused name is never fetched: the status text
// says so. False when refused or when the download did not start.
bool StartWorldDownload(CKorvexP* control, const char* url);

// Whether `target` (resolved) lies within the origin of the object at `object_url`: for an
// http or https object the same scheme, host and port; for a local object (a file URL or an
// absolute path) a file in the object's folder or below it, checked on the decoded path
// with its dot segments removed. False for any other scheme, and without an object URL (an
// object embedded in the page has no origin of its own).
bool WithinObjectOrigin(const char* object_url, const std::string& target);

// Aborts every binding the control started that has not ended: a closed control waits for
// no server. Set the stop-download flag or start a new generation first, so that the aborts
// are not taken for failures. Returns how many were under way.
size_t AbortObjectDownloads(CKorvexP* control);

}  // namespace plenar
