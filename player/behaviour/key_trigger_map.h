// The engine's table of named keys. Key events and key records never carry the window
// system's key codes: they point at entries of this fixed table of 79 keys (letters,
// digits, a few symbols, the editing and arrow keys), each with a key code of the system's
// own: the character code for printable keys, 256-261 for the page and arrow keys, 24
// for Delete. CKeyTriggerMap also turns a key message into the entry of the key that was
// pressed, taking the keyboard layout and the shift state into account.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "player/format/object_list.h"

namespace platform::window {
class Keyboard;
}

namespace plenar {

class CKeyNameTable;

// One named key. Only the pressed flag ever changes: the window thread sets and clears
// it in its key handlers while the engine thread clears all of them at world start, so
// it is atomic.
class CKeyEntry : public CListNode {
 public:
  CKeyEntry(CKeyNameTable* owner, int32_t code, const char* name)
      : owner_(owner), code_(code), name_(name) {}

  CKeyNameTable* GetOwner() const { return owner_; }
  int32_t GetCode() const { return code_; }
  const char* GetName() const { return name_.c_str(); }

  bool IsPressed() const { return pressed_.load(std::memory_order_relaxed); }
  // Sets the flag; true when it was clear, so that a held key that repeats is reported
  // down once.
  bool MarkPressed() { return !pressed_.exchange(true, std::memory_order_relaxed); }
  // Clears the flag; true when it was set, so that only a reported key is reported up.
  bool MarkReleased() { return pressed_.exchange(false, std::memory_order_relaxed); }
  void ClearPressed() { pressed_.store(false, std::memory_order_relaxed); }

  // The entry of the capital letter for "a" to "z"; this entry for any other key.
  const CKeyEntry* GetUpperCase() const;

 private:
  CKeyNameTable* owner_;
  int32_t code_;
  std::string name_;
  std::atomic<bool> pressed_{false};
};

// The null-safe form: null stays null.
const CKeyEntry* GetUpperCase(const CKeyEntry* entry);

// The text of a key for key records and script events, written into an 8-byte buffer:
// the character itself for codes 0-255, else the code printed with at least three digits
// ("256"). A null entry gives the empty text.
void KeyCodeToText(const CKeyEntry* entry, char out[8]);
std::string KeyCodeToText(const CKeyEntry* entry);

// The key codes of the keys that are not printable characters.
inline constexpr int32_t kKeyCodeBackSpace = 8;
inline constexpr int32_t kKeyCodeTab = 9;
inline constexpr int32_t kKeyCodeEnter = 13;
inline constexpr int32_t kKeyCodeDelete = 24;
inline constexpr int32_t kKeyCodeEsc = 27;
inline constexpr int32_t kKeyCodeSpace = 32;
inline constexpr int32_t kKeyCodePageDown = 256;
inline constexpr int32_t kKeyCodePageUp = 257;
inline constexpr int32_t kKeyCodeArrowUp = 258;
inline constexpr int32_t kKeyCodeArrowDown = 259;
inline constexpr int32_t kKeyCodeArrowRight = 260;
inline constexpr int32_t kKeyCodeArrowLeft = 261;

// The entries of a key table, in list order.
class CKeyList : public CObjectList {
 public:
  // The first entry whose name equals the text exactly ("a" and "A" differ); null for
  // none or a null text.
  CKeyEntry* FindByName(const char* name) const;
  // The first entry with the code; null for none.
  CKeyEntry* FindByCode(int32_t code) const;
};

// The fixed table: the 79 entries in their order, and the letters "A" to "Z" by index.
class CKeyNameTable : public CKeyList {
 public:
  static constexpr int kEntryCount = 79;

  CKeyNameTable();
  ~CKeyNameTable() override = default;

  // The key of a key message; the base table knows no keyboard and returns null.
  virtual CKeyEntry* Translate(uint32_t key_data, uint32_t virtual_key) const;

  // Clears every entry's pressed flag (world start).
  void ClearPressed();

  // The entry of capital letter index 0-25 ("A" to "Z").
  const CKeyEntry* GetLetter(int index) const { return letters_[index]; }

 private:
  std::array<CKeyEntry*, 26> letters_{};
};

// The table of an engine, which translates key messages through the window backend's
// keyboard. Without a keyboard only the keys named by their virtual key translate.
class CKeyTriggerMap : public CKeyNameTable {
 public:
  explicit CKeyTriggerMap(const platform::window::Keyboard* keyboard = nullptr)
      : keyboard_(keyboard) {}

  // The keyboard stays the caller's and must outlive its use here.
  void SetKeyboard(const platform::window::Keyboard* keyboard) { keyboard_ = keyboard; }

  // The entry of the key that a key message reports (key_data holds the scan code in
  // bits 16-23): a key that makes exactly one character among the digits, letters and
  // "*", "+", "-", ".", "/" under the keyboard's layout and state gives that character's
  // entry, so that layout and shift decide between "a" and "A" or "8" and "*"; otherwise
  // backspace, tab, enter, escape, space, the page and arrow keys and delete give their
  // entries by virtual key. Any other key gives null: it is not reported.
  CKeyEntry* Translate(uint32_t key_data, uint32_t virtual_key) const override;

 private:
  const platform::window::Keyboard* keyboard_;
};

}  // namespace plenar
