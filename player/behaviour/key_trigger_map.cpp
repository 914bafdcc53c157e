/*
 * Builds a fixed list of key entries in the constructor and turns key messages into pointers to
 * those entries. Translation first asks the keyboard which character the key makes and looks it up
 * by code; when that gives no listed character, a small table maps the virtual key to a code
 * instead. Look-ups walk the list and hand out the table's own entries, so a pressed flag set
 * through one result is seen through the next.
 */
#include "player/behaviour/key_trigger_map.h"

#include <cstdio>
#include <cstring>

#include "platform/window/keyboard.h"

namespace plenar {
namespace {

namespace pw = platform::window;

struct NamedKey {
  int32_t code;
  const char* name;
};

// The keys before the digits, in table order.
constexpr NamedKey kEditingKeys[] = {
    {kKeyCodeBackSpace, "BackSpace"},
    {kKeyCodeDelete, "Delete"},
    {kKeyCodeTab, "Tab"},
    {kKeyCodeEnter, "Enter"},
    {kKeyCodeEsc, "Esc"},
    {kKeyCodeSpace, "Space"},
    {kKeyCodePageDown, "Page Down"},
    {kKeyCodePageUp, "Page Up"},
    {kKeyCodeArrowUp, "Arrow Up"},
    {kKeyCodeArrowDown, "Arrow Down"},
    {kKeyCodeArrowRight, "Arrow Right"},
    {kKeyCodeArrowLeft, "Arrow Left"},
};

// The symbols after the letters, in table order.
constexpr char kSymbols[] = {'*', '+', '-', '/', '.'};

// Keys that are reported by their virtual key when they make no listed character.
struct VirtualKeyCode {
  uint32_t virtual_key;
  int32_t code;
};
constexpr VirtualKeyCode kVirtualKeys[] = {
    {pw::kVkBack, kKeyCodeBackSpace}, {pw::kVkTab, kKeyCodeTab},
    {pw::kVkReturn, kKeyCodeEnter},   {pw::kVkEscape, kKeyCodeEsc},
    {pw::kVkSpace, kKeyCodeSpace},    {pw::kVkPrior, kKeyCodePageUp},
    {pw::kVkNext, kKeyCodePageDown},  {pw::kVkLeft, kKeyCodeArrowLeft},
    {pw::kVkUp, kKeyCodeArrowUp},     {pw::kVkRight, kKeyCodeArrowRight},
    {pw::kVkDown, kKeyCodeArrowDown}, {pw::kVkDelete, kKeyCodeDelete},
};

// The null character is ruled out first because strchr also matches the terminating zero of its
// string and would accept it. Space is not listed, so it is found by virtual key.
bool IsListedCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c != '\0' && std::strchr("*+-./", c) != nullptr);
}

}  // namespace

const CKeyEntry* CKeyEntry::GetUpperCase() const {
  // For 'q' the index is 113 - 97 = 16, which picks 'Q'. An entry without an owner has no table to
  // look in and gives itself.
  if (code_ >= 'a' && code_ <= 'z' && owner_) return owner_->GetLetter(code_ - 'a');
  return this;
}

const CKeyEntry* GetUpperCase(const CKeyEntry* entry) {
  return entry ? entry->GetUpperCase() : nullptr;
}

void KeyCodeToText(const CKeyEntry* entry, char out[8]) {
  out[0] = '\0';
  if (!entry) return;
  const int32_t code = entry->GetCode();
  // Delete, code 24, also takes this branch and gives one control character, not digits.
  if (code >= 0 && code <= 255) {
    out[0] = static_cast<char>(code);
    out[1] = '\0';
  } else {
    std::snprintf(out, 8, "%03d", static_cast<int>(code));
  }
}

std::string KeyCodeToText(const CKeyEntry* entry) {
  char text[8];
  KeyCodeToText(entry, text);
  return text;
}

CKeyEntry* CKeyList::FindByName(const char* name) const {
  if (!name) return nullptr;
  for (CKeyEntry* entry : Items<CKeyEntry>()) {
    if (std::strcmp(entry->GetName(), name) == 0) return entry;
  }
  return nullptr;
}

CKeyEntry* CKeyList::FindByCode(int32_t code) const {
  for (CKeyEntry* entry : Items<CKeyEntry>()) {
    if (entry->GetCode() == code) return entry;
  }
  return nullptr;
}

CKeyNameTable::CKeyNameTable() {
  for (const NamedKey& key : kEditingKeys) Append(new CKeyEntry(this, key.code, key.name));
  const auto add_character = [this](char c) {
    // The entry copies the name into its own string, so this local buffer may go.
    const char name[2] = {c, '\0'};
    return static_cast<CKeyEntry*>(Append(new CKeyEntry(this, c, name)));
  };
  // Twelve editing keys, 10 digits, 26 capitals, 26 small letters and 5 symbols make 79 entries.
  for (char c = '0'; c <= '9'; ++c) add_character(c);
  for (char c = 'A'; c <= 'Z'; ++c) letters_[c - 'A'] = add_character(c);
  for (char c = 'a'; c <= 'z'; ++c) add_character(c);
  for (char c : kSymbols) add_character(c);
}

CKeyEntry* CKeyNameTable::Translate(uint32_t key_data, uint32_t virtual_key) const {
  return nullptr;
}

void CKeyNameTable::ClearPressed() {
  for (CKeyEntry* entry : Items<CKeyEntry>()) entry->ClearPressed();
}

CKeyEntry* CKeyTriggerMap::Translate(uint32_t key_data, uint32_t virtual_key) const {
  if (keyboard_) {
    const pw::KeyboardState state = keyboard_->GetState();
    char chars[2] = {};
    const int count = keyboard_->ToAscii(virtual_key, pw::ScanCodeOf(key_data), state, chars);
    // A control character made with Ctrl held fails the list test and falls through to the virtual
    // keys.
    if (count == 1 && IsListedCharacter(chars[0])) return FindByCode(chars[0]);
  }
  for (const VirtualKeyCode& key : kVirtualKeys) {
    if (key.virtual_key == virtual_key) return FindByCode(key.code);
  }
  return nullptr;
}

}  // namespace plenar
