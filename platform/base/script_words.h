// The words of the hosts' script lines (plenar-host, xtra-host): words split at blanks; a word
// in double quotes may hold blanks, with \" and \\ inside. Integers and key names are read
// here so that every host reads them alike. Each script language keeps its commands in a
// table of rows, one a command, each with its `name`; the lookup and the usage's list made
// from such a table are here, so that every language finds and lists its commands alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::base {

// Reads all of text as a decimal integer within [low, high]; false for anything else
// (empty, a sign alone, trailing characters, out of range).
bool ReadInteger(std::string_view text, int64_t low, int64_t high, int64_t* out);

// Splits one line into words; false with a message for an unterminated quote, an escape
// other than \" and \\, or a quote that does not stand alone around its word. quoted, when
// given, tells for each word whether it was written in quotes.
bool SplitWords(std::string_view line, std::vector<std::string>* words, std::string* message,
                std::vector<bool>* quoted = nullptr);

// Reads the name of a key that types no character, in any case, by any of its usual
// spellings (RETURN or Enter, ESCAPE or Esc, PRIOR or PageUp or PgUp, NEXT or PageDown or
// PgDn, DELETE or Del, INSERT or Ins, BACKSPACE or Back, TAB, SPACE, the arrows, HOME, END):
// the virtual key, 0 for none. Shared by every script language that presses keys.
uint32_t NamedKey(std::string_view name);

// Reads a key name: a decimal code (1-255, two digits or more), a letter, a digit, F1-F12
// or a named key (NamedKey), in any case; the virtual key, 0 for none.
uint32_t ParseKey(std::string_view key);

// The row of a command table whose name is name; null for none.
template <class Row, size_t N>
const Row* FindCommandRow(const Row (&table)[N], std::string_view name) {
  for (const Row& row : table) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

// lead, then the items separated by ", ", wrapped so that no line passes width columns
// (its comma counted) unless one item alone does; each further line starts with indent
// blanks. For a usage's list of commands, made from their table.
std::string WrapList(std::string_view lead, const std::vector<std::string>& items, size_t width,
                     size_t indent);

}  // namespace platform::base
