// Scripted keys, characters and mouse buttons for a shown form, each step followed by the
// handling of what it queued (tests).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/forms/controls.h"
#include "platform/window/input.h"

namespace platform::forms {

struct ScriptedInput {
  TCustomForm* form;

  void Pump() { Application().ProcessMessages(); }
  HWND W() { return form->Handle(); }
  void Key(uint32_t vk) {
    window::InputKey(W(), vk, true);
    window::InputKey(W(), vk, false);
    Pump();
  }
  // A key while modifier is held (handled before the modifier comes up).
  void Chord(uint32_t modifier, uint32_t vk) {
    window::InputKey(W(), modifier, true);
    Key(vk);
    window::InputKey(W(), modifier, false);
    Pump();
  }
  void Type(std::u32string_view text) {
    for (char32_t c : text) window::InputChar(W(), c);
    Pump();
  }
  void Down(int32_t x, int32_t y) {
    window::InputMouseButton(W(), 1, true, x, y);
    Pump();
  }
  void Up(int32_t x, int32_t y) {
    window::InputMouseButton(W(), 1, false, x, y);
    Pump();
  }
  void Move(int32_t x, int32_t y) {
    window::InputMouseMove(W(), x, y);
    Pump();
  }
  void Click(int32_t x, int32_t y) {
    Down(x, y);
    Up(x, y);
  }
};

}  // namespace platform::forms
