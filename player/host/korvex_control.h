// The control a page embeds, one per OBJECT element: its automation interface IKorvexP
// (a dual interface; the DISPIDs are the contract), its events, its persistence (stream,
// storage, property bag), the private IEmbeddedObject through which object bytes travel
// inside the persisted data, and the browser services through which it reaches the page:
// URL resolution, navigation, the status bar and event firing. All of it runs on the
// browser's thread that owns the control's window.
//
// The control owns at most one player (a CP3DBrowserProxy), opened when its window is made
// in place and closed when the window goes; the window's messages carry the player's
// requests from its threads back to this thread (korvex_control_window.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <climits>
#include <string>
#include <vector>

#include "platform/com/connection_point.h"
#include "platform/com/dispatch.h"
#include "platform/com/ole_bases.h"
#include "platform/window/menus.h"
#include "platform/window/messages.h"
#include "platform/window/window_system.h"
#include "player/host/browser_proxy.h"
#include "player/host/browser_proxy_in_proc.h"
#include "player/host/control_persistence.h"
#include "player/host/control_properties.h"
#include "player/host/snapshot_sinks.h"

namespace plenar {

namespace com = platform::com;

inline constexpr com::CLSID kClsidKorvexP{
    0xEB4C1A34, 0x9488, 0x42EC, {0x8E, 0xD4, 0xA7, 0x4F, 0x22, 0x17, 0x62, 0xD1}};
inline constexpr com::CLSID kClsidKorvexP1{
    0xCD4A147F, 0x256E, 0x4269, {0xAF, 0x3C, 0x60, 0x3C, 0xF6, 0x9B, 0xA0, 0x47}};
inline constexpr com::CLSID kClsidKorvexCtrlPage{
    0x7FAADFEA, 0x41F0, 0x4015, {0xB1, 0x07, 0x6C, 0x30, 0x49, 0x88, 0x7A, 0x96}};
inline constexpr com::GUID kLibidKorvex{
    0x4996B711, 0x6568, 0x4106, {0xA5, 0x3C, 0x59, 0x09, 0x46, 0x37, 0x2E, 0x31}};
inline constexpr com::IID kIidKorvexPEvents{
    0xAF060FEA, 0xA7CB, 0x46B7, {0xBC, 0x92, 0x48, 0xC1, 0x6F, 0x98, 0x73, 0xB4}};

// The control's dual interface, in the order of its function table.
class IKorvexP : public com::IDispatch {
 public:
  using Base = com::IDispatch;
  static constexpr com::IID kIid{
      0x629FCAB9, 0x1788, 0x4162, {0xB9, 0x05, 0x65, 0xFB, 0xDE, 0xA5, 0x83, 0xE1}};
  virtual com::HRESULT get_SRC(com::BSTR* value) = 0;
  virtual com::HRESULT put_SRC(com::BSTR value) = 0;
  virtual com::HRESULT get_INITROTX(float* value) = 0;
  virtual com::HRESULT put_INITROTX(float value) = 0;
  virtual com::HRESULT get_INITROTY(float* value) = 0;
  virtual com::HRESULT put_INITROTY(float value) = 0;
  virtual com::HRESULT get_INITROTZ(float* value) = 0;
  virtual com::HRESULT put_INITROTZ(float value) = 0;
  virtual com::HRESULT get_AXIS(com::BSTR* value) = 0;
  virtual com::HRESULT put_AXIS(com::BSTR value) = 0;
  virtual com::HRESULT get_SPEED(float* value) = 0;
  virtual com::HRESULT put_SPEED(float value) = 0;
  virtual com::HRESULT get_BGCOLOR(com::BSTR* value) = 0;
  virtual com::HRESULT put_BGCOLOR(com::BSTR value) = 0;
  virtual com::HRESULT get_RESIZE(float* value) = 0;
  virtual com::HRESULT put_RESIZE(float value) = 0;
  virtual com::HRESULT get_TARGET(com::BSTR* value) = 0;
  virtual com::HRESULT put_TARGET(com::BSTR value) = 0;
  virtual com::HRESULT get_LINK(com::BSTR* value) = 0;
  virtual com::HRESULT put_LINK(com::BSTR value) = 0;
  virtual com::HRESULT get_Version(com::BSTR* value) = 0;
  virtual com::HRESULT get_ViewFinished(com::VARIANT_BOOL* value) = 0;
  virtual com::HRESULT put_ViewFinished(com::VARIANT_BOOL value) = 0;
  virtual com::HRESULT get_AntiAliasing(int32_t* value) = 0;
  virtual com::HRESULT put_AntiAliasing(int32_t value) = 0;
  virtual com::HRESULT get_DisableHW(com::VARIANT_BOOL* value) = 0;
  virtual com::HRESULT put_DisableHW(com::VARIANT_BOOL value) = 0;
  virtual com::HRESULT get_FrameSkip(com::VARIANT_BOOL* value) = 0;
  virtual com::HRESULT put_FrameSkip(com::VARIANT_BOOL value) = 0;
  virtual com::HRESULT get_AntiAliasingDelay(double* value) = 0;
  virtual com::HRESULT put_AntiAliasingDelay(double value) = 0;
  virtual com::HRESULT get_Frame(int32_t* value) = 0;
  virtual com::HRESULT TriggerEvent(com::BSTR event_name, com::VARIANT_BOOL* had_event) = 0;
  virtual com::HRESULT LoadKorvex(com::BSTR file_name) = 0;
  virtual com::HRESULT get_LastMessage(com::BSTR* value) = 0;
  virtual com::HRESULT get_PBCOLOR(com::BSTR* value) = 0;
  virtual com::HRESULT put_PBCOLOR(com::BSTR value) = 0;
  virtual com::HRESULT get_DisablePB(com::VARIANT_BOOL* value) = 0;
  virtual com::HRESULT put_DisablePB(com::VARIANT_BOOL value) = 0;
  virtual com::HRESULT GetActionStatus(com::BSTR event_name, int32_t* status) = 0;
  virtual com::HRESULT TriggerAction(com::BSTR event_name, com::BSTR action,
                                     com::VARIANT_BOOL* had_event) = 0;
  virtual com::HRESULT PostSnapshotPNG(com::BSTR url, com::BSTR target,
                                       com::VARIANT_BOOL* succeeded) = 0;
};

// Object bytes kept with the control's persisted data (the property page and hosts set
// them).
class IEmbeddedObject : public com::IUnknown {
 public:
  using Base = com::IUnknown;
  static constexpr com::IID kIid{
      0xC26BB032, 0x0BC7, 0x4213, {0xAF, 0x75, 0x72, 0xAF, 0xAE, 0x6E, 0xBD, 0x42}};
  // Drops the held bytes; then, with a positive size and data, takes `data` (a block of the
  // task allocator of at least `size` bytes; a smaller block is refused with E_INVALIDARG
  // and freed). Does not make the control need saving.
  virtual com::HRESULT SetData(int32_t size, void* data) = 0;
  virtual com::HRESULT GetSize(int32_t* size) = 0;
};

// The type information of the automation and event interfaces.
const com::InterfaceDesc& KorvexPInterface();
const com::InterfaceDesc& KorvexPEventsInterface();

// The control's states.
enum class ControlState : int32_t { kClosed = 0, kStarting = 1, kClosing = 2, kRunning = 3 };

// Messages of the control's window that this part handles.
inline constexpr uint32_t kMsgImageCursorData = platform::window::kWmUser + 1124;       // 2148
inline constexpr uint32_t kMsgNavigateWithPostData = platform::window::kWmUser + 1125;  // 2149
inline constexpr uint32_t kMsgNavigationPacket = platform::window::kWmUser + 1126;      // 2150
// A snapshot file from the engine server, as a navigation packet: the path as URL, an empty
// target, the PNG.
inline constexpr uint32_t kMsgSnapshotFilePacket = platform::window::kWmUser + 1136;  // 2160

class CKorvexP final
    : public com::ComObject<CKorvexP, IKorvexP, IEmbeddedObject, com::IOleControlBase,
                            com::IOleObjectBase, com::IViewObjectExBase,
                            com::IOleInPlaceObjectWindowlessBase, com::IOleInPlaceActiveObjectBase,
                            com::IDataObjectBase, com::ISpecifyPropertyPagesBase,
                            com::IObjectSafetyBase, com::IPersistStreamInitBase,
                            com::IPersistStorageBase, com::IPersistPropertyBagBase,
                            com::IConnectionPointContainer, com::IProvideClassInfo2Base>,
      public CHostNavigator {
 public:
  // Makes a player for OpenObject; null when none can be made.
  using PlayerFactory = std::function<std::unique_ptr<CP3DBrowserProxy>()>;
  // Starts a program with these arguments (argv[0] the program), not waiting for it; false
  // when it cannot be started.
  using Launcher = std::function<bool(const std::vector<std::string>& argv)>;
  // A URL of a file path (an absolute path becomes a file URL); fails with an HRESULT.
  using PathToUrl = std::function<com::HRESULT(std::u16string_view path, std::u16string* url)>;

  CKorvexP();
  CKorvexP(const CKorvexP&) = delete;
  CKorvexP& operator=(const CKorvexP&) = delete;

  // --- IDispatch ----------------------------------------------------------------------
  com::HRESULT GetTypeInfoCount(uint32_t* count) override;
  com::HRESULT GetTypeInfo(uint32_t index, com::LCID lcid, com::ITypeInfo** info) override;
  com::HRESULT GetIDsOfNames(com::REFIID iid, com::OLECHAR** names, uint32_t count, com::LCID lcid,
                             com::DISPID* ids) override;
  com::HRESULT Invoke(com::DISPID id, com::REFIID iid, com::LCID lcid, com::WORD flags,
                      com::DISPPARAMS* params, com::VARIANT* result, com::EXCEPINFO* excep_info,
                      uint32_t* arg_error) override;
  // The dispatch table's call into the members below.
  com::HRESULT CallMember(const com::MemberDesc& member, com::DispatchTable::Access access,
                          com::VARIANT* args, uint32_t count, com::VARIANT* result);

  // --- IKorvexP -----------------------------------------------------------------------
  com::HRESULT get_SRC(com::BSTR* value) override { return GetText(kDispSrc, value); }
  com::HRESULT put_SRC(com::BSTR value) override { return PutText(kDispSrc, value); }
  com::HRESULT get_INITROTX(float* value) override { return GetFloat(kDispInitRotX, value); }
  com::HRESULT put_INITROTX(float value) override { return PutFloat(kDispInitRotX, value); }
  com::HRESULT get_INITROTY(float* value) override { return GetFloat(kDispInitRotY, value); }
  com::HRESULT put_INITROTY(float value) override { return PutFloat(kDispInitRotY, value); }
  com::HRESULT get_INITROTZ(float* value) override { return GetFloat(kDispInitRotZ, value); }
  com::HRESULT put_INITROTZ(float value) override { return PutFloat(kDispInitRotZ, value); }
  com::HRESULT get_AXIS(com::BSTR* value) override { return GetText(kDispAxis, value); }
  com::HRESULT put_AXIS(com::BSTR value) override { return PutText(kDispAxis, value); }
  com::HRESULT get_SPEED(float* value) override { return GetFloat(kDispSpeed, value); }
  com::HRESULT put_SPEED(float value) override { return PutFloat(kDispSpeed, value); }
  com::HRESULT get_BGCOLOR(com::BSTR* value) override { return GetText(kDispBgColor, value); }
  com::HRESULT put_BGCOLOR(com::BSTR value) override { return PutText(kDispBgColor, value); }
  com::HRESULT get_RESIZE(float* value) override { return GetFloat(kDispResize, value); }
  com::HRESULT put_RESIZE(float value) override { return PutFloat(kDispResize, value); }
  com::HRESULT get_TARGET(com::BSTR* value) override { return GetText(kDispTarget, value); }
  com::HRESULT put_TARGET(com::BSTR value) override { return PutText(kDispTarget, value); }
  com::HRESULT get_LINK(com::BSTR* value) override { return GetText(kDispLink, value); }
  com::HRESULT put_LINK(com::BSTR value) override { return PutText(kDispLink, value); }
  com::HRESULT get_Version(com::BSTR* value) override { return GetText(kDispVersion, value); }
  com::HRESULT get_ViewFinished(com::VARIANT_BOOL* value) override {
    return GetBool(kDispViewFinished, value);
  }
  com::HRESULT put_ViewFinished(com::VARIANT_BOOL value) override {
    return PutNumber(kDispViewFinished, com::VT_BOOL, value);
  }
  com::HRESULT get_AntiAliasing(int32_t* value) override;
  com::HRESULT put_AntiAliasing(int32_t value) override;
  com::HRESULT get_DisableHW(com::VARIANT_BOOL* value) override {
    return GetBool(kDispDisableHw, value);
  }
  com::HRESULT put_DisableHW(com::VARIANT_BOOL value) override {
    return PutNumber(kDispDisableHw, com::VT_BOOL, value);
  }
  com::HRESULT get_FrameSkip(com::VARIANT_BOOL* value) override {
    return GetBool(kDispFrameSkip, value);
  }
  com::HRESULT put_FrameSkip(com::VARIANT_BOOL value) override {
    return PutNumber(kDispFrameSkip, com::VT_BOOL, value);
  }
  com::HRESULT get_AntiAliasingDelay(double* value) override;
  com::HRESULT put_AntiAliasingDelay(double value) override;
  com::HRESULT get_Frame(int32_t* value) override;
  com::HRESULT TriggerEvent(com::BSTR event_name, com::VARIANT_BOOL* had_event) override;
  com::HRESULT LoadKorvex(com::BSTR file_name) override;
  com::HRESULT get_LastMessage(com::BSTR* value) override;
  com::HRESULT get_PBCOLOR(com::BSTR* value) override { return GetText(kDispPbColor, value); }
  com::HRESULT put_PBCOLOR(com::BSTR value) override { return PutText(kDispPbColor, value); }
  com::HRESULT get_DisablePB(com::VARIANT_BOOL* value) override {
    return GetBool(kDispDisablePb, value);
  }
  com::HRESULT put_DisablePB(com::VARIANT_BOOL value) override {
    return PutNumber(kDispDisablePb, com::VT_BOOL, value);
  }
  com::HRESULT GetActionStatus(com::BSTR event_name, int32_t* status) override;
  com::HRESULT TriggerAction(com::BSTR event_name, com::BSTR action,
                             com::VARIANT_BOOL* had_event) override;
  com::HRESULT PostSnapshotPNG(com::BSTR url, com::BSTR target,
                               com::VARIANT_BOOL* succeeded) override;

  // --- IEmbeddedObject ----------------------------------------------------------------
  // The data object's SetData of the same name stays callable beside it.
  using com::IDataObjectBase::SetData;
  com::HRESULT SetData(int32_t size, void* data) override;
  com::HRESULT GetSize(int32_t* size) override;

  // --- IOleObject (the client site, through which the browser is found) ----------------
  com::HRESULT SetClientSite(com::IOleClientSite* site) override;
  com::HRESULT GetClientSite(com::IOleClientSite** site) override;
  // In-place activation makes the control's window in the given native parent.
  com::HRESULT DoVerb(com::LONG verb, com::MSG* msg, com::IOleClientSite* site, com::LONG index,
                      com::HWND parent, const com::RECT* position) override;
  com::HRESULT Close(com::DWORD save_option) override;

  // --- In place: the window, its place on the page, keys for the browser ---------------
  com::HRESULT GetWindow(com::HWND* window) override;
  com::HRESULT InPlaceDeactivate() override;
  com::HRESULT UIDeactivate() override { return com::S_OK; }
  com::HRESULT SetObjectRects(const com::RECT* position, const com::RECT* clip) override;
  com::HRESULT TranslateAccelerator(com::MSG* msg) override;
  com::HRESULT OnAmbientPropertyChange(com::DISPID dispid) override;

  // --- Persistence --------------------------------------------------------------------
  com::HRESULT GetClassID(com::CLSID* clsid) override;
  com::HRESULT IsDirty() override { return dirty_ ? com::S_OK : com::S_FALSE; }
  com::HRESULT InitNew() override;
  com::HRESULT Load(com::IStream* stream) override;
  com::HRESULT Save(com::IStream* stream, com::BOOL clear_dirty) override;
  com::HRESULT GetSizeMax(uint64_t* size) override;
  com::HRESULT InitNew(com::IStorage* storage) override;
  com::HRESULT Load(com::IStorage* storage) override;
  com::HRESULT Save(com::IStorage* storage, com::BOOL same_as_load) override;
  com::HRESULT SaveCompleted(com::IStorage*) override { return com::S_OK; }
  com::HRESULT HandsOffStorage() override { return com::S_OK; }
  com::HRESULT Load(com::IPropertyBag* bag, com::IErrorLog* error_log) override;
  com::HRESULT Save(com::IPropertyBag* bag, com::BOOL clear_dirty, com::BOOL save_all) override;

  // --- Events, class information, safety ----------------------------------------------
  com::HRESULT EnumConnectionPoints(com::IEnumConnectionPoints** out) override;
  com::HRESULT FindConnectionPoint(com::REFIID iid, com::IConnectionPoint** out) override;
  com::HRESULT GetClassInfo(com::ITypeInfo** info) override;
  com::HRESULT GetGUID(com::DWORD kind, com::GUID* guid) override;
  com::HRESULT GetInterfaceSafetyOptions(com::REFIID iid, com::DWORD* supported,
                                         com::DWORD* enabled) override;
  com::HRESULT SetInterfaceSafetyOptions(com::REFIID iid, com::DWORD mask,
                                         com::DWORD enabled) override;
  com::HRESULT GetPages(com::CAUUID* pages) override;

  // --- Browser services ---------------------------------------------------------------
  // `url` resolved against the page by the container's bind host; null without a site,
  // bind host or moniker.
  com::Bstr ResolveUrlThroughSite(const char16_t* url);
  // Opens `url` in the browser's frame `target`; without a browser in the default browser.
  // Script URLs (javascript:, vbscript:, data:) are dropped: a page's object must not run
  // script in the page.
  void NavigateBrowser(const char16_t* url, const char16_t* target);
  // The browser's status bar, else the in-place frame's; nothing without either.
  void SetStatusText(const char16_t* text);
  void Fire_OnLoadFinished() { FireEvent(kEventOnLoadFinished, nullptr); }
  void Fire_OnLoadAborted() { FireEvent(kEventOnLoadAborted, nullptr); }
  void Fire_OnSceneLoaded() { FireEvent(kEventOnSceneLoaded, nullptr); }
  // Takes the message (null allowed).
  void Fire_OnSendMessage(com::BSTR message);

  // --- Snapshots ----------------------------------------------------------------------
  // Queues the navigation for the control's thread (message 2149 with the URL, target and
  // bytes); false without a window or when the post fails.
  bool PostNavigateRequest(const char* url, const char* target, const uint8_t* data,
                           size_t size) override;
  // The snapshot requests a player of this control queues: PNGs written to a file, or
  // posted through this control's browser.
  CSnapshotRequestFactory SnapshotRequests();
  // Message 2149: navigates the browser with the post data; 1 when Navigate succeeded.
  int64_t OnNavigateWithPostData(const platform::window::Payload* payload);
  // Message 2150: a navigation packet of the engine server (url NUL target NUL u32 n, n
  // bytes); handled like 2149; 0 when it does not parse.
  int64_t OnNavigationPacket(std::span<const uint8_t> packet);
  // Writes a snapshot file that the engine server hands back, when the player asked for
  // that path; 1 when written.
  int64_t OnSnapshotFilePacket(std::span<const uint8_t> packet);

  // --- The player's opening and closing ------------------------------------------------
  // OpenObject starts a player when the control is closed and feeds it: the embedded bytes
  // when there are any, else the download of `url` (which becomes SRC) or of SRC.
  // ClosePlayer sets the stop-download flag and, when running, releases the player; inside
  // a feed call (the loader's choice dialog runs a nested loop there) the proxy is deleted
  // only once that call returned.
  //
  // A player whose engine server failed (its proxy posts 2137 when dead) is started again
  // once, in a new server, never in process: the file that brought the server down gets no
  // unisolated try. A second failure of the same object leaves the control closed with the
  // failure in the status; opening an object again starts afresh.
  //
  // The page's Java never runs in the browser's process: a player in process whose object
  // turns out to need Java hands it on (kMsgJavaElsewhere) and the control opens the object
  // again in an engine server, the page seeing the load's end once. Where no server starts
  // the object plays in process without Java.
  void OpenObject(const char16_t* url);
  void ClosePlayer();
  // Whether the running player is an engine server's proxy that has failed.
  bool PlayerServerFailed() const;
  // Hands a block of object bytes to the running player; false when the player refused it
  // or is gone by the time the call returns.
  bool AppendObjectData(const uint8_t* data, uint32_t size);
  // Whether the player's loader takes more object bytes now; when not, on_room is called
  // once, from the loader's thread, when it does.
  bool HasObjectDataRoom(std::function<void()> on_room);
  // Without a factory the player comes from CreateBrowserProxy.
  void SetPlayerFactory(PlayerFactory factory) { player_factory_ = std::move(factory); }
  void SetLauncher(Launcher launcher) { launcher_ = std::move(launcher); }
  void SetPathToUrl(PathToUrl convert) { path_to_url_ = std::move(convert); }
  void SetWindow(platform::window::WindowId window) { window_ = window; }
  platform::window::WindowId GetWindow() const { return window_; }
  ControlState GetState() const { return state_; }
  CP3DBrowserProxy* GetProxy() const { return proxy_.get(); }
  bool IsStopDownload() const { return stop_download_; }
  void SetStopDownload(bool on) { stop_download_ = on; }
  // The generation of the player's loader that downloads feed: it changes with every new
  // download and every close, so that a binding still running for an earlier one is told
  // apart and heard no more.
  uint64_t DownloadGeneration() const { return download_generation_; }
  uint64_t NewDownloadGeneration() { return ++download_generation_; }
  // The player's texts for the page.
  void SetLastMessage(std::u16string text) { last_message_ = std::move(text); }
  CKorvexProperties& Properties() { return properties_; }
  const std::vector<uint8_t>& EmbeddedData() const { return embedded_; }
  // Beside the OLE object's SetExtent, which stays callable.
  using com::IOleObjectBase::SetExtent;
  void SetExtent(uint32_t cx, uint32_t cy) { extent_ = {cx, cy}; }
  const ControlExtent& Extent() const { return extent_; }
  // Hands the start view to the player (message 2147).
  void ApplyParameters();

  // --- The control's window -----------------------------------------------------------
  // Its message map; every message it names is handled here, others go to the default.
  int64_t WindowProc(platform::window::WindowId window, uint32_t message, uint64_t wparam,
                     int64_t lparam);
  // Whether the navigation menu is loaded (built-in navigation).
  bool HasContextMenu() const { return menu_.has_value(); }
  // The number of players open in the process.
  static int OpenPlayerCount();

 private:
  ~CKorvexP() override;
  bool IsRunning() const { return state_ == ControlState::kRunning && proxy_; }
  // Whether the running player's object has an event of the name.
  bool HasEvent(const std::string& name);
  com::HRESULT GetText(int32_t dispid, com::BSTR* value);
  bool UserMode();
  void OnCreate();
  void Paint();
  void OnMouseButton(uint32_t message, uint64_t wparam, int64_t lparam);
  void OnMouseMove(uint64_t wparam, int64_t lparam);
  void ShowContextMenu(int64_t lparam);
  void OnMenuCommand(uint32_t id);
  void RestoreCapture();
  enum class SeenPartChange { kLayout, kShare };
  bool ShowSeenPart(SeenPartChange change);
  void ShowCaptureCursor(bool show);
  int64_t OnServerRecord(platform::window::WindowId window,
                         const platform::window::Payload* record);
  void DestroyWindow();
  com::HRESULT PutText(int32_t dispid, com::BSTR value);
  com::HRESULT GetFloat(int32_t dispid, float* value);
  com::HRESULT PutFloat(int32_t dispid, float value) {
    return PutNumber(dispid, com::VT_R4, value);
  }
  com::HRESULT GetBool(int32_t dispid, com::VARIANT_BOOL* value);
  com::HRESULT PutNumber(int32_t dispid, com::VARTYPE type, double value);
  com::ComPtr<com::IWebBrowserApp> FindBrowser();
  void FireEvent(int32_t dispid, const com::Bstr* argument);
  int64_t Navigate(const std::string& url, const std::string& target,
                   std::span<const uint8_t> data);

  CKorvexProperties properties_;
  std::vector<uint8_t> embedded_;
  ControlExtent extent_;
  std::optional<std::u16string> last_message_;
  bool dirty_ = false;
  ControlState state_ = ControlState::kClosed;
  bool stop_download_ = false;
  uint64_t download_generation_ = 0;
  std::unique_ptr<CP3DBrowserProxy> proxy_;
  com::ComPtr<com::IOleClientSite> site_;
  com::ConnectionPoint events_;
  // Read by the engine thread when a snapshot is posted.
  std::atomic<platform::window::WindowId> window_{0};
  com::DWORD safety_ = 0;
  PlayerFactory player_factory_;
  // The window's state that outlives the player.
  com::RECT position_{};
  // What the page leaves seen of the window (client coordinates), before the bound on the
  // pixels all controls show.
  platform::window::Rect seen_{};
  std::optional<platform::window::PopupMenu> menu_;
  bool right_button_ = false;
  int32_t warp_x_ = INT_MIN;
  int32_t warp_y_ = INT_MIN;
  // Feed calls in progress, and a proxy closed inside one of them.
  int feeding_ = 0;
  std::unique_ptr<CP3DBrowserProxy> retired_proxy_;
  // What the running player's engine server sent that the control takes a bounded number
  // of times, counted afresh for each player.
  struct ServerNotices {
    uint32_t once_taken = 0;  // a bit for each notice taken once a player
    int image_cursors = 0;
    int drops_logged = 0;
  } server_notices_;
  // The player's mouse capture hid the cursor (shown again once, whoever asks).
  bool cursor_hidden_ = false;
  // Restarts of a failed engine server for the open object, and whether one is under way.
  int server_restarts_ = 0;
  bool restarting_server_ = false;
  // The object is being opened again in an engine server for its Java; whether the page
  // already heard of its load's end from the player in process, and is not told again.
  bool moving_java_ = false;
  bool load_finished_told_ = false;
  bool skip_load_finished_ = false;
  Launcher launcher_;
  PathToUrl path_to_url_;
};

// Starts argv[0] (searched on PATH) with the arguments, no shell, reaped in the background.
bool LaunchDetached(const std::vector<std::string>& argv);

// The URL of a path as the control's LoadKorvex takes it: an absolute path becomes a file
// URL (with '%', '#', '?' and blanks escaped), a text with a scheme stays as it is;
// anything else fails with E_INVALIDARG.
com::HRESULT UrlFromPath(std::u16string_view path, std::u16string* url);

}  // namespace plenar
