// Tokens of the form-file text (see form_format.md); used by the form reader only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::forms::form_internal {

enum class TokenKind { kEnd, kIdent, kInteger, kFloat, kString, kBinary, kSymbol };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  // Identifier, number text, the decoded bytes of a string, or the bytes of binary data.
  std::string text;
  char symbol = 0;  // for kSymbol: one of = : . , [ ] ( ) < >
  int line = 1;
};

// Splits form text into tokens with one token of lookahead beyond the current one.
// Malformed text (unknown characters, unterminated strings, bad numbers or code points,
// odd hexadecimal digits) throws EReadError naming the line.
class FormLexer {
 public:
  explicit FormLexer(std::string_view text);

  const Token& Peek() { return current_; }
  const Token& PeekSecond();
  Token Next();
  int Line() const { return current_.line; }

  [[noreturn]] void Fail(const std::string& message) const;

 private:
  Token Scan();
  void SkipBlanks();
  void ScanString(Token* token);
  void ScanNumber(Token* token);
  void ScanBinary(Token* token);

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
  Token current_;
  Token second_;
  bool have_second_ = false;
};

// True for the identifier `word` (case ignored).
bool IsWord(const Token& token, std::string_view word);
bool IsSymbol(const Token& token, char symbol);

}  // namespace platform::forms::form_internal
