// A player stand-in for the control's tests: every operation is recorded as a line of text
// ("TriggerEvent Boom"), the view state is a real one so that what the control writes
// reads back, and the answers the control acts on can be set beforehand.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/com/memory.h"
#include "platform/settings/registry.h"
#include "player/host/browser_proxy.h"
#include "player/host/call_line.h"
#include "player/host/korvex_control.h"

namespace plenar {

// Note formats a name and its arguments into one line and appends it to calls, so a test can
// compare what the control did and in which order. Getters such as GetFrameCount and overrides
// with empty bodies such as Pause leave no line, so a missing line does not prove that nothing was
// called. Setters other than those of the view state only record; they do not change what the
// matching getter answers.
class CRecordingProxy : public CP3DBrowserProxy {
 public:
  std::vector<std::string> calls;
  CViewState player_view;
  // GetActionStatus answers this for whatever name it is asked about.
  int32_t action_status = -1;
  int32_t frame_count = 0;
  // Shared by SaveSnapshotPng and PostSnapshotPng, so a test cannot make one succeed and the other
  // fail in the same step.
  bool snapshot_answer = true;
  // Set to false to see how the control behaves when its player refuses a block of object data.
  bool append_answer = true;
  int32_t load_result = 0;
  // Borrowed: the test keeps the text alive while the proxy is in use. SetObjectUrl leaves it
  // alone, so GetObjectUrl goes on answering what the test put here.
  const char* object_url = nullptr;

  int32_t default_navigation = 0;
  // ClearMouseMoved does nothing, so once a test sets this it stays true until the test itself
  // resets it.
  bool mouse_moved = false;
  uint8_t mouse_buttons = 0;

  uint8_t GetMouseButtons() override { return mouse_buttons; }
  int32_t GetMouseX() override { return 0; }
  int32_t GetMouseY() override { return 0; }
  int32_t GetFrameCount() override { return frame_count; }
  // Recorded only; IsTimeEnabled goes on answering true even after a call with false.
  void SetTimeEnabled(bool on) override { Note("SetTimeEnabled", on); }
  bool IsTimeEnabled() override { return true; }
  void ClearMouseMoved() override {}
  bool HasMouseMoved() override { return mouse_moved; }
  void OnMouseMove(int32_t x, int32_t y, uint8_t buttons, int32_t modifier) override {
    Note("OnMouseMove", x, y, buttons, modifier);
  }
  void OnMouseDown(int32_t x, int32_t y, uint8_t buttons, int32_t modifier) override {
    Note("OnMouseDown", x, y, buttons, modifier);
  }
  void OnMouseUp(int32_t x, int32_t y, uint8_t held) override { Note("OnMouseUp", x, y, held); }
  void TriggerEvent(const char* name) override { Note("TriggerEvent", Text(name)); }
  void TriggerAction(const char* name, const char* argument) override {
    Note("TriggerAction", Text(name), Text(argument));
  }
  int32_t GetActionStatus(const char* name) override {
    Note("GetActionStatus", Text(name));
    return action_status;
  }
  // Answers false while SelectCursor answers true, so the control always finds that no image
  // cursor applies.
  bool SelectImageCursor(int32_t, bool) override { return false; }
  bool SelectCursor(int32_t kind, bool apply) override {
    Note("SelectCursor", kind, apply);
    return true;
  }
  void ApplyCursor() override {}
  bool AddImageCursor(CImageSet*, int32_t) override { return false; }
  // No file is written; the path is noted and the preset answer returned.
  bool SaveSnapshotPng(const char* path) override {
    Note("SaveSnapshotPng", Text(path));
    return snapshot_answer;
  }
  bool PostSnapshotPng(const char* url, const char* target) override {
    Note("PostSnapshotPng", Text(url), Text(target));
    return snapshot_answer;
  }
  int32_t GetDefaultNavigation() override { return default_navigation; }
  void SetDefaultNavigation(int32_t kind) override { Note("SetDefaultNavigation", kind); }
  void ApplyZoom() override { Note("ApplyZoom"); }
  void ResetView() override { Note("ResetView"); }
  // The false answer is fixed, so tests see only the control's path for a navigation change that
  // was not taken up.
  bool SetNavigation(int32_t kind) override {
    Note("SetNavigation", kind);
    return false;
  }
  void ApplyNavigationCursor() override {}
  void SetProgressBarColour(uint32_t rgb) override { Note("SetProgressBarColour", rgb); }
  void SetProgressBarEnabled(bool on) override { Note("SetProgressBarEnabled", on); }
  int32_t GetLoadResult() override { return load_result; }
  std::optional<CHeaderFields> GetHeaderObject() override { return std::nullopt; }
  void MarkStereoChanged() override { Note("MarkStereoChanged"); }
  void StopNavigationMotions() override {}
  void SetObjectUrl(const char* url) override { Note("SetObjectUrl", Text(url)); }
  const char* GetObjectUrl() override { return object_url; }
  // The line is the bare name: the window and both flags are left out, so a test that cares about
  // them has to extend it.
  void AttachWindow(platform::window::WindowId, bool, bool) override { Note("AttachWindow"); }
  bool CreateLoader(bool world) override {
    Note("CreateLoader", world);
    return true;
  }
  void ResizeView(int32_t width, int32_t height) override { Note("ResizeView", width, height); }
  void InvalidateView(bool one_frame) override { Note("InvalidateView", one_frame); }
  void RefreshPalette() override {}
  void RefreshPaletteAgain() override {}
  // Only the colour is noted and nothing is drawn; false goes back to the control whatever the
  // device context or rectangle.
  bool FillBackground(platform::window::DcHandle, const platform::window::Rect*,
                      uint32_t colorref) override {
    Note("FillBackground", colorref);
    return false;
  }
  void SetAntiAliasing(int32_t mode) override { Note("SetAntiAliasing", mode); }
  void SetAntiAliasingAndDelay(int32_t mode, float delay_ms) override {
    Note("SetAntiAliasingAndDelay", mode, delay_ms);
  }
  void SetAntiAliasingDelay(float delay_ms) override { Note("SetAntiAliasingDelay", delay_ms); }
  // The bytes are never read, only their count is noted, so a wrong block of the right size goes
  // unnoticed here.
  bool AppendObjectData(const void*, int32_t size) override {
    Note("AppendObjectData", size);
    return append_answer;
  }
  void EndObjectData() override { Note("EndObjectData"); }
  void OnObjectDataRoomNotice() override { Note("OnObjectDataRoomNotice"); }
  void AbortObjectData() override { Note("AbortObjectData"); }
  void Pause(uint8_t) override {}
  void Resume(uint8_t) override {}
  bool StartEngine() override {
    Note("StartEngine");
    return true;
  }
  // The second argument is dropped from the line, here and in OnKeyUp.
  void OnKeyDown(int32_t key, int32_t) override { Note("OnKeyDown", key); }
  void OnKeyUp(int32_t key, int32_t) override { Note("OnKeyUp", key); }
  void OnWindowMessage(platform::window::WindowId, uint32_t message, uint64_t wparam,
                       int64_t lparam) override {
    Note("OnWindowMessage", message, wparam, lparam);
  }
  bool IsMouseCaptured() override { return false; }
  void ClearMouseCaptured() override {}
  ProxyPoint GetCaptureAnchor() override { return {}; }
  void ReleasePlayer() override { Note("ReleasePlayer"); }
  // Recorded first and then really written, so that GetViewStateString gives the text back at the
  // same offset.
  void SetViewStateString(int32_t offset, const char* text) override {
    Note("SetViewStateString", offset, Text(text));
    player_view.SetString(offset, text);
  }
  // The line holds offset and size but not the bytes; a test checks the content by reading
  // player_view.
  void WriteViewState(int32_t offset, int32_t size, const void* source) override {
    Note("WriteViewState", offset, size);
    player_view.Write(offset, size, source);
  }
  // Reads of the view state leave no line, which keeps calls down to what the control changed or
  // started.
  std::optional<std::string> GetViewStateString(int32_t offset) override {
    return player_view.GetString(offset);
  }
  void ReadViewState(int32_t offset, int32_t size, void* destination) override {
    player_view.Read(offset, size, destination);
  }

 private:
  static std::string Text(const char* text) { return call_line::Text(text); }
  // Arguments are formatted at once, so the recorded line does not depend on pointers or buffers
  // that the control reuses later.
  template <typename... Args>
  void Note(const char* name, const Args&... args) {
    calls.push_back(call_line::Line(name, args...));
  }
};

// Gives the control `size` embedded bytes ("KVXF" repeated).
inline void GiveEmbeddedBytes(CKorvexP& control, int32_t size) {
  // The block comes from the COM task allocator and is not freed here after it has been handed to
  // SetData. The size must not be negative, since it is cast to an unsigned count.
  auto* block = static_cast<uint8_t*>(platform::com::CoTaskMemAlloc(static_cast<size_t>(size)));
  // The index wraps every four bytes: a size of 6 gives "KVXFKV".
  for (int32_t i = 0; i < size; ++i) block[i] = static_cast<uint8_t>("KVXF"[i % 4]);
  control.SetData(size, block);
}

// The switches the players of a test read and write stay in memory.
struct ScopedMemorySettings {
  // Members are built in the order of their declaration, so registry exists by the time its
  // address is installed here. Keep it declared before previous.
  ScopedMemorySettings() : previous(platform::settings::SetRegistry(&registry)) {}
  // Runs before registry is destroyed, so the process is never left pointing at a dead one. Nested
  // scopes must end in reverse order, or an inner registry would be put back.
  ~ScopedMemorySettings() { platform::settings::SetRegistry(previous); }
  platform::settings::MemoryRegistry registry;
  platform::settings::Registry* previous;
};

}  // namespace plenar
