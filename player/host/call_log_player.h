// A player for the engine server's tests and fuzzing: every operation, however it
// arrives, becomes one line of text ("OnMouseMove 1 2 3 4", texts as they are, "<null>"
// for none, blocks as hex), answers come from the fields below, and the view state is a
// real one so what is written reads back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "player/host/browser_proxy.h"
#include "player/host/call_line.h"
#include "player/host/view_state.h"

namespace plenar {

// Each override first passes its name, and arguments as needed, to Note, which appends a line to
// calls through call_line::Line; it then answers from a public field the test has set, or from the
// view state. Setters apart from the view state ones change no answer: after SetTimeEnabled(true),
// IsTimeEnabled still returns flag. The object takes no lock, so a test that drives it from
// another thread must order its own reads and writes of the fields after those calls.
class CCallLogPlayer : public CP3DBrowserProxy {
 public:
  // Oldest call first. Nothing in the class empties it, so a test that looks at one step clears it
  // beforehand.
  std::vector<std::string> calls;
  // Shared by the four view state operations, and public so that a test can fill it before a read
  // or look at it after a write.
  CViewState view;
  // The answer of every numeric, bool and point operation.
  int32_t number = 0;
  // One value for all the bool answers, so StartEngine, CreateLoader and AppendObjectData report
  // failure until a test sets it to true.
  bool flag = false;
  ProxyPoint point;
  // Keeps no lines, for fuzzing.
  bool quiet = false;
  // Set, it overrides number for ObjectDataRoom alone; zero counts as set, so room = 0 with number
  // = 5 answers 0.
  std::optional<int64_t> room;
  // Empty until ObjectDataRoom has answered zero or less, and calling an empty std::function
  // throws. It stays here after being called.
  std::function<void()> room_notice;

  uint8_t GetMouseButtons() override {
    Note("GetMouseButtons");
    // Only the low eight bits of number survive: 300 comes back as 44.
    return static_cast<uint8_t>(number);
  }
  int32_t GetMouseX() override {
    Note("GetMouseX");
    return number;
  }
  int32_t GetMouseY() override {
    Note("GetMouseY");
    return number;
  }
  int32_t GetFrameCount() override {
    Note("GetFrameCount");
    return number;
  }
  void SetTimeEnabled(bool on) override {
    Note("SetTimeEnabled", on);
  }
  bool IsTimeEnabled() override {
    Note("IsTimeEnabled");
    return flag;
  }
  void ClearMouseMoved() override {
    Note("ClearMouseMoved");
  }
  bool HasMouseMoved() override {
    Note("HasMouseMoved");
    return flag;
  }
  void OnMouseMove(int32_t x, int32_t y, uint8_t buttons, int32_t navigation) override {
    Note("OnMouseMove", x, y, buttons, navigation);
  }
  void OnMouseDown(int32_t x, int32_t y, uint8_t buttons, int32_t navigation) override {
    Note("OnMouseDown", x, y, buttons, navigation);
  }
  void OnMouseUp(int32_t x, int32_t y, uint8_t held) override {
    Note("OnMouseUp", x, y, held);
  }
  void TriggerEvent(const char* name) override {
    Note("TriggerEvent", Text(name));
  }
  // Both texts go in without quotes, so the line alone does not show where a name with spaces ends
  // and the argument begins.
  void TriggerAction(const char* name, const char* argument) override {
    Note("TriggerAction", Text(name), Text(argument));
  }
  int32_t GetActionStatus(const char* name) override {
    Note("GetActionStatus", Text(name));
    return number;
  }
  bool SelectImageCursor(int32_t id, bool apply) override {
    Note("SelectImageCursor", id, apply);
    return flag;
  }
  bool SelectCursor(int32_t kind, bool apply) override {
    Note("SelectCursor", kind, apply);
    return flag;
  }
  void ApplyCursor() override {
    Note("ApplyCursor");
  }
  bool AddImageCursor(CImageSet* image, int32_t id) override {
    // The line holds the id alone; the image pointer would differ from run to run.
    Note("AddImageCursor", id);
    return flag;
  }
  bool SaveSnapshotPng(const char* path) override {
    Note("SaveSnapshotPng", Text(path));
    return flag;
  }
  bool PostSnapshotPng(const char* url, const char* target) override {
    Note("PostSnapshotPng", Text(url), Text(target));
    return flag;
  }
  int32_t GetDefaultNavigation() override {
    Note("GetDefaultNavigation");
    return number;
  }
  void SetDefaultNavigation(int32_t kind) override {
    Note("SetDefaultNavigation", kind);
  }
  void ApplyZoom() override {
    Note("ApplyZoom");
  }
  void ResetView() override {
    Note("ResetView");
  }
  bool SetNavigation(int32_t kind) override {
    Note("SetNavigation", kind);
    return flag;
  }
  void ApplyNavigationCursor() override {
    Note("ApplyNavigationCursor");
  }
  void SetProgressBarColour(uint32_t rgb) override {
    // The colour is written in decimal: 0xFF0000 gives "SetProgressBarColour 16711680".
    Note("SetProgressBarColour", rgb);
  }
  void SetProgressBarEnabled(bool on) override {
    Note("SetProgressBarEnabled", on);
  }
  int32_t GetLoadResult() override {
    Note("GetLoadResult");
    return number;
  }
  std::optional<CHeaderFields> GetHeaderObject() override {
    Note("GetHeaderObject");
    // Always no header, whatever the fields hold.
    return std::nullopt;
  }
  void MarkStereoChanged() override {
    Note("MarkStereoChanged");
  }
  void StopNavigationMotions() override {
    Note("StopNavigationMotions");
  }
  void SetObjectUrl(const char* url) override {
    Note("SetObjectUrl", Text(url));
  }
  const char* GetObjectUrl() override {
    Note("GetObjectUrl");
    // Always null, even after SetObjectUrl, whose text is kept only in its line.
    return nullptr;
  }
  void AttachWindow(platform::window::WindowId window, bool disable_hardware, bool frame_skip) override {
    Note("AttachWindow", window, disable_hardware, frame_skip);
  }
  bool CreateLoader(bool world_loader) override {
    Note("CreateLoader", world_loader);
    return flag;
  }
  void ResizeView(int32_t width, int32_t height) override {
    Note("ResizeView", width, height);
  }
  void InvalidateView(bool one_frame) override {
    Note("InvalidateView", one_frame);
  }
  void RefreshPalette() override {
    Note("RefreshPalette");
  }
  void RefreshPaletteAgain() override {
    Note("RefreshPaletteAgain");
  }
  bool FillBackground(platform::window::DcHandle dc, const platform::window::Rect* rect, uint32_t colorref) override {
    // Only the colour is recorded; dc and rect are neither used nor noted.
    Note("FillBackground", colorref);
    return flag;
  }
  void SetAntiAliasing(int32_t mode) override {
    Note("SetAntiAliasing", mode);
  }
  void SetAntiAliasingAndDelay(int32_t mode, float delay_ms) override {
    // std::to_string writes floats with six decimals, so mode 2 and delay 1.5 give
    // "SetAntiAliasingAndDelay 2 1.500000".
    Note("SetAntiAliasingAndDelay", mode, delay_ms);
  }
  void SetAntiAliasingDelay(float delay_ms) override {
    Note("SetAntiAliasingDelay", delay_ms);
  }
  bool AppendObjectData(const void* data, int32_t size) override {
    // The full size comes before the hex, which Bytes cuts short: the block 1, 2, 3, 4 gives
    // "AppendObjectData 4 01020304".
    Note("AppendObjectData", size, Bytes(data, size));
    return flag;
  }
  // Answers room (number when unset); at no room the notice is kept for the test to call.
  int64_t ObjectDataRoom(std::function<void()> on_room) override {
    Note("ObjectDataRoom");
    const int64_t answer = room.value_or(number);
    // A positive answer drops on_room and leaves an earlier notice in place; another answer of
    // zero or less replaces it. With room unset and number at its default 0, the notice is kept.
    if (answer <= 0) room_notice = std::move(on_room);
    return answer;
  }
  void EndObjectData() override {
    Note("EndObjectData");
  }
  void AbortObjectData() override {
    Note("AbortObjectData");
  }
  void Pause(uint8_t bits) override {
    Note("Pause", bits);
  }
  void Resume(uint8_t bits) override {
    Note("Resume", bits);
  }
  bool StartEngine() override {
    Note("StartEngine");
    return flag;
  }
  void OnKeyDown(int32_t key, int32_t flags) override {
    Note("OnKeyDown", key, flags);
  }
  void OnKeyUp(int32_t key, int32_t flags) override {
    Note("OnKeyUp", key, flags);
  }
  void OnWindowMessage(platform::window::WindowId window, uint32_t message, uint64_t wparam,
                       int64_t lparam) override {
    // wparam is unsigned and lparam signed, so all bits set reads as 18446744073709551615 in the
    // first and -1 in the second.
    Note("OnWindowMessage", window, message, wparam, lparam);
  }
  bool IsMouseCaptured() override {
    Note("IsMouseCaptured");
    return flag;
  }
  void ClearMouseCaptured() override {
    Note("ClearMouseCaptured");
  }
  ProxyPoint GetCaptureAnchor() override {
    Note("GetCaptureAnchor");
    return point;
  }
  void ReleasePlayer() override {
    // Only noted: the object, its lines and its view state stay usable for the test afterwards.
    Note("ReleasePlayer");
  }
  void SetViewStateString(int32_t offset, const char* text) override {
    Note("SetViewStateString", offset, Text(text));
    // The view gets the pointer as it came, null included; "<null>" stands only in the line.
    view.SetString(offset, text);
  }
  void WriteViewState(int32_t offset, int32_t size, const void* source) override {
    // The line is made before the view sees the request, so source must be readable for the first
    // 16 bytes, or for size if that is less, whatever the offset.
    Note("WriteViewState", offset, size, Bytes(source, size));
    view.Write(offset, size, source);
  }
  std::optional<std::string> GetViewStateString(int32_t offset) override {
    Note("GetViewStateString", offset);
    // The answer comes from view, not from the answer fields, and is not part of the line.
    return view.GetString(offset);
  }
  void ReadViewState(int32_t offset, int32_t size, void* destination) override {
    Note("ReadViewState", offset, size);
    view.Read(offset, size, destination);
  }

 private:
  static std::string Text(const char* text) { return call_line::Text(text); }
  // Two lower-case digits a byte, high half first, so 0xAB gives "ab". At most 16 bytes are shown:
  // a block of 20 gives 32 digits. A null pointer or a size of zero or less gives "-", which keeps
  // the word from being empty.
  static std::string Bytes(const void* data, int32_t size) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    const auto* p = static_cast<const uint8_t*>(data);
    for (int32_t k = 0; p && k < size && k < 16; ++k) {
      out += kHex[p[k] >> 4];
      out += kHex[p[k] & 15];
    }
    return out.empty() ? "-" : out;
  }
  template <typename... Args>
  void Note(const char* name, const Args&... args) {
    // quiet stops only the storing of the line: the arguments were built by the caller, so Text
    // and Bytes have already run and read their input.
    if (!quiet) calls.push_back(call_line::Line(name, args...));
  }
};

}  // namespace plenar
