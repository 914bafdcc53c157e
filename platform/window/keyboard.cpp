/*
 * Turns a virtual key and a 256-entry key state into at most one ASCII character under the US
 * layout, and lets the owner set the state that GetState hands out. ToAscii takes modifiers from
 * the state passed to it, not from state_, so a caller sets keys, takes a copy with GetState and
 * passes that copy in. It then picks one of two lookups, with control held or without, both of
 * which return 0 for no character.
 */
#include "platform/window/keyboard.h"

namespace platform::window {
namespace {

bool IsDown(const KeyboardState& state, uint32_t key) { return (state[key] & kKeyDown) != 0; }

// Unshifted and shifted characters of the printable keys other than letters.
struct KeyChars {
  uint32_t key;
  char plain;
  char shifted;
};
// PlainChar scans this from the front and stops at the first match, so each key needs just one
// row. Numeric pad operators and space repeat their character, which makes shift leave them alone.
constexpr KeyChars kPrintable[] = {
    {kVk0 + 0, '0', ')'},         {kVk0 + 1, '1', '!'},           {kVk0 + 2, '2', '@'},
    {kVk0 + 3, '3', '#'},         {kVk0 + 4, '4', '$'},           {kVk0 + 5, '5', '%'},
    {kVk0 + 6, '6', '^'},         {kVk0 + 7, '7', '&'},           {kVk0 + 8, '8', '*'},
    {kVk0 + 9, '9', '('},         {kVkSpace, ' ', ' '},           {kVkMultiply, '*', '*'},
    {kVkAdd, '+', '+'},           {kVkSubtract, '-', '-'},        {kVkDecimal, '.', '.'},
    {kVkDivide, '/', '/'},        {kVkOemSemicolon, ';', ':'},    {kVkOemPlus, '=', '+'},
    {kVkOemComma, ',', '<'},      {kVkOemMinus, '-', '_'},        {kVkOemPeriod, '.', '>'},
    {kVkOemSlash, '/', '?'},      {kVkOemBacktick, '`', '~'},     {kVkOemOpenBracket, '[', '{'},
    {kVkOemBackslash, '\\', '|'}, {kVkOemCloseBracket, ']', '}'}, {kVkOemQuote, '\'', '"'},
};

// The character of a key under shift and caps lock, without control; 0 for none.
char PlainChar(uint32_t key, bool shift, bool caps) {
  if (key >= kVkA && key < kVkA + 26) {
    const char lower = static_cast<char>('a' + (key - kVkA));
    // Shift and caps lock cancel out: either alone gives upper case, both together lower case.
    return shift != caps ? static_cast<char>(lower - 'a' + 'A') : lower;
  }
  if (key >= kVkNumpad0 && key < kVkNumpad0 + 10)
    return static_cast<char>('0' + (key - kVkNumpad0));
  for (const KeyChars& k : kPrintable) {
    // Caps lock is not consulted here, so it changes letters but not digits or punctuation.
    if (k.key == key) return shift ? k.shifted : k.plain;
  }
  switch (key) {
    case kVkBack:
      return '\b';
    case kVkTab:
      return '\t';
    case kVkReturn:
      return '\r';
    case kVkEscape:
      return 0x1B;
    default:
      return 0;
  }
}

// The character of a key with control held; 0 for none.
char ControlChar(uint32_t key) {
  // Letters become 1 to 26 whatever shift and caps lock say: kVkA + 2, the C key, gives 3.
  if (key >= kVkA && key < kVkA + 26) return static_cast<char>(1 + (key - kVkA));
  switch (key) {
    case kVkBack:
      return 0x7F;
    case kVkReturn:
      return '\n';
    case kVkEscape:
      return 0x1B;
    case kVkSpace:
      return ' ';
    default:
      return 0;
  }
}

}  // namespace

void UsKeyboard::SetKeyDown(uint32_t virtual_key, bool down) {
  if (virtual_key >= state_.size()) return;
  uint8_t& entry = state_[virtual_key];
  // Changes just the down bit, so a toggle set on the same key survives.
  entry = down ? (entry | kKeyDown) : (entry & ~kKeyDown);
}

void UsKeyboard::SetToggled(uint32_t virtual_key, bool on) {
  if (virtual_key >= state_.size()) return;
  uint8_t& entry = state_[virtual_key];
  entry = on ? (entry | kKeyToggled) : (entry & ~kKeyToggled);
}

int UsKeyboard::ToAscii(uint32_t virtual_key, uint32_t scan_code, const KeyboardState& state,
                        char out[2]) const {
  if (virtual_key >= state.size()) return 0;
  // The general code and the left and right codes are separate entries, and setting one does not
  // set the others, so all three are tested.
  const bool shift =
      IsDown(state, kVkShift) || IsDown(state, kVkLeftShift) || IsDown(state, kVkRightShift);
  const bool control =
      IsDown(state, kVkControl) || IsDown(state, kVkLeftControl) || IsDown(state, kVkRightControl);
  const bool alt = IsDown(state, kVkMenu);
  const bool caps = (state[kVkCapital] & kKeyToggled) != 0;
  // Alt matters only together with control; alone it leaves the character as it is.
  if (control && alt) return 0;
  const char c = control ? ControlChar(virtual_key) : PlainChar(virtual_key, shift, caps);
  if (c == 0) return 0;
  out[0] = c;
  return 1;
}

}  // namespace platform::window
