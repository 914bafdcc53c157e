/*
 * Turns form text into a stream of tokens, holding the current one ready and at most one more
 * behind it. Next hands out the current token and refills it from the saved second token or from
 * Scan, which skips blanks, looks at one character and passes numbers, strings and binary data to
 * their own scanners. The scanners share the position and the line counter, so code that moves
 * past a newline must also count it. Because tokens are read ahead, an error in the text can
 * surface before the caller reaches the bad token.
 */
#include "platform/forms/form_lexer.h"

#include "platform/forms/exceptions.h"
#include "platform/forms/text_utils.h"

namespace platform::forms::form_internal {
namespace {

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
constexpr auto IsDigit = IsAsciiDigit;

}  // namespace

// The first token is scanned here, so malformed text at the start already throws from the
// constructor.
FormLexer::FormLexer(std::string_view text) : text_(text) { current_ = Scan(); }

// Reports the line of the current token, which is what the caller is looking at, not the line the
// scan has reached. The scanners build their own messages because current_ does not yet hold the
// token being scanned.
void FormLexer::Fail(const std::string& message) const {
  throw EReadError("Line " + std::to_string(current_.line) + ": " + message);
}

// The reference is good until Next moves second_ into current_.
const Token& FormLexer::PeekSecond() {
  if (!have_second_) {
    second_ = Scan();
    have_second_ = true;
  }
  return second_;
}

Token FormLexer::Next() {
  Token token = std::move(current_);
  if (have_second_) {
    current_ = std::move(second_);
    have_second_ = false;
  } else {
    current_ = Scan();
  }
  return token;
}

void FormLexer::SkipBlanks() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c == '\n') {
      ++line_;
    } else if (c != ' ' && c != '\t' && c != '\r') {
      break;
    }
    ++pos_;
  }
}

// At the end of the text this returns the default kEnd token without moving, so further calls give
// kEnd again.
Token FormLexer::Scan() {
  SkipBlanks();
  Token token;
  token.line = line_;
  if (pos_ >= text_.size()) return token;
  const char c = text_[pos_];
  if (IsIdentStart(c)) {
    const size_t start = pos_;
    while (pos_ < text_.size() && IsIdentChar(text_[pos_])) ++pos_;
    token.kind = TokenKind::kIdent;
    token.text = std::string(text_.substr(start, pos_ - start));
  } else if (IsDigit(c) || c == '-') {
    ScanNumber(&token);
  } else if (c == '\'' || c == '#') {
    ScanString(&token);
  } else if (c == '{') {
    ScanBinary(&token);
  } else if (std::string_view("=:.,[]()<>").find(c) != std::string_view::npos) {
    token.kind = TokenKind::kSymbol;
    token.symbol = c;
    ++pos_;
  } else {
    // Without the unsigned cast a byte such as 0xE9 could print as -23 instead of 233.
    throw EReadError("Line " + std::to_string(token.line) + ": invalid character (code " +
                     std::to_string(static_cast<unsigned char>(c)) + ")");
  }
  return token;
}

void FormLexer::ScanNumber(Token* token) {
  const size_t start = pos_;
  const auto fail = [&](const char* what) {
    throw EReadError("Line " + std::to_string(token->line) + ": " + what);
  };
  if (text_[pos_] == '-') {
    ++pos_;
    // "-inf" and "-nan" are floats; any other word after a minus is an error.
    if (pos_ < text_.size() && IsIdentStart(text_[pos_])) {
      const size_t word = pos_;
      while (pos_ < text_.size() && IsIdentChar(text_[pos_])) ++pos_;
      const std::string_view w = text_.substr(word, pos_ - word);
      if (!SameText(w, "inf") && !SameText(w, "nan")) fail("invalid number");
      token->kind = TokenKind::kFloat;
      token->text = std::string(text_.substr(start, pos_ - start));
      return;
    }
  }
  const size_t digits = pos_;
  while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
  if (pos_ == digits) fail("invalid number");
  bool is_float = false;
  // The point belongs to the number only when a digit follows: "1.5" is one float, while "1."
  // gives the integer 1 and then the symbol '.'.
  if (pos_ < text_.size() && text_[pos_] == '.' && pos_ + 1 < text_.size() &&
      IsDigit(text_[pos_ + 1])) {
    is_float = true;
    ++pos_;
    while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    const size_t exp = pos_;
    while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
    if (pos_ == exp) fail("invalid number");
  }
  // Text such as "12ab" is refused as a whole instead of being split into a number and an
  // identifier.
  if (pos_ < text_.size() && IsIdentChar(text_[pos_])) fail("invalid number");
  token->kind = is_float ? TokenKind::kFloat : TokenKind::kInteger;
  token->text = std::string(text_.substr(start, pos_ - start));
}

void FormLexer::ScanString(Token* token) {
  token->kind = TokenKind::kString;
  // Uses line_ and not token->line, since joined runs may have moved on from the line where the
  // string began.
  const auto fail = [&](const char* what) {
    throw EReadError("Line " + std::to_string(line_) + ": " + what);
  };
  for (;;) {
    // One run of quoted text and #code points.
    while (pos_ < text_.size() && (text_[pos_] == '\'' || text_[pos_] == '#')) {
      if (text_[pos_] == '\'') {
        ++pos_;
        for (;;) {
          if (pos_ >= text_.size() || text_[pos_] == '\n' || text_[pos_] == '\r') {
            fail("unterminated string");
          }
          if (text_[pos_] == '\'') {
            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
              token->text.push_back('\'');
              pos_ += 2;
              continue;
            }
            ++pos_;
            break;
          }
          token->text.push_back(text_[pos_++]);
        }
      } else {
        ++pos_;
        const size_t digits = pos_;
        uint32_t code = 0;
        while (pos_ < text_.size() && IsDigit(text_[pos_])) {
          code = code * 10 + static_cast<uint32_t>(text_[pos_] - '0');
          // Checking after each digit keeps the sum within 32 bits: the largest value carried on
          // is 1114111, and 11141119 still fits.
          if (code > 0x10FFFF) fail("invalid character code");
          ++pos_;
        }
        if (pos_ == digits) fail("invalid character code");
        if (!AppendUtf8(code, &token->text)) fail("invalid character code");
      }
    }
    // A '+' joins the next run, which may start on another line.
    const size_t save_pos = pos_;
    const int save_line = line_;
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == '+') {
      ++pos_;
      SkipBlanks();
      if (pos_ >= text_.size() || (text_[pos_] != '\'' && text_[pos_] != '#')) {
        fail("string expected after '+'");
      }
      continue;
    }
    // Position and line go back together; otherwise the next Scan would count the newlines among
    // these blanks a second time.
    pos_ = save_pos;
    line_ = save_line;
    return;
  }
}

void FormLexer::ScanBinary(Token* token) {
  token->kind = TokenKind::kBinary;
  ++pos_;  // '{'
  // The first digit of a pair, or -1 between pairs. It survives blanks and newlines, so "4 1"
  // still gives the byte 0x41.
  int high = -1;
  for (;;) {
    if (pos_ >= text_.size()) {
      throw EReadError("Line " + std::to_string(line_) + ": unterminated binary data");
    }
    const char c = text_[pos_++];
    if (c == '}') break;
    if (c == ' ' || c == '\t' || c == '\r') continue;
    if (c == '\n') {
      ++line_;
      continue;
    }
    const int v = HexDigitValue(c);
    if (v < 0) throw EReadError("Line " + std::to_string(line_) + ": invalid binary data");
    if (high < 0) {
      high = v;
    } else {
      token->text.push_back(static_cast<char>((high << 4) | v));
      high = -1;
    }
  }
  if (high >= 0) throw EReadError("Line " + std::to_string(line_) + ": odd binary data");
}

// The kind is tested too, so a quoted 'end' does not pass for the word end.
bool IsWord(const Token& token, std::string_view word) {
  return token.kind == TokenKind::kIdent && SameText(token.text, word);
}

bool IsSymbol(const Token& token, char symbol) {
  return token.kind == TokenKind::kSymbol && token.symbol == symbol;
}

}  // namespace platform::forms::form_internal
