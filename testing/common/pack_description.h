// The syntax of object-file descriptions, the text that kvxf-pack turns into object files.
//
// A description is a list of statements. A statement is a keyword followed by arguments
// and ends at the end of its line or at ';'; it may end instead with a block, '{' on the
// same line, further statements, and a matching '}'. Arguments are words (runs of
// characters other than blanks, quotes, braces and ';') or quoted strings with the escapes
// \\ \" \n \r \t \0 and \xHH. '#' at the start of a word begins a comment that runs to the
// end of the line. The syntax knows no keywords: pack_writer.h gives them their meaning,
// and `kvxf-pack --help` documents both.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plenar::tools {

// Where and why a description was refused.
struct PackError {
  int line = 0;  // 1-based line of the statement at fault; 0 when it belongs to no line
  std::string message;
};

struct PackArg {
  std::string text;  // a word as written, or a quoted string with its escapes resolved
  bool quoted = false;
};

struct PackStatement {
  int line = 0;  // the line of the keyword
  std::string keyword;
  std::vector<PackArg> args;
  bool has_block = false;
  std::vector<PackStatement> block;
};

// Blocks nest at most this deep, so that a runaway description cannot exhaust the stack.
inline constexpr int kMaxPackNesting = 64;

// Parses text into its statements. False, with error set, on an unterminated string or
// block, a stray '}', a bad escape, a statement that does not start with a word, or blocks
// nested deeper than kMaxPackNesting.
bool ParsePackDescription(std::string_view text, std::vector<PackStatement>* statements,
                          PackError* error);

}  // namespace plenar::tools
