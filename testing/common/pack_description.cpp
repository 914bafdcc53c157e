/*
 * Turns description text into a tree of PackStatement in a single pass. The Lexer cuts the text
 * into tokens and counts lines; the Parser holds one token at a time and calls itself for each
 * nested block, filling the caller's vector as it goes. Both write into the same PackError, so a
 * false return passes straight up and the first failure is the one reported. After a failure the
 * vector may still hold the statements read before it.
 */
#include "testing/common/pack_description.h"

#include <cstdint>

namespace plenar::tools {

namespace {

enum class TokenKind { kWord, kString, kOpen, kClose, kEnd, kEof };

struct Token {
  TokenKind kind = TokenKind::kEof;
  std::string text;
  int line = 0;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// '\n' is left out because it ends a statement. '\r' is in, so text with CR LF line ends parses
// the same way.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// '#' is not in the set, so it begins a comment only where a token starts: a#b is one word, while
// a #b is a word and a comment.
bool EndsWord(char c) {
  return IsBlank(c) || c == '\n' || c == ';' || c == '{' || c == '}' || c == '"';
}

class Lexer {
 public:
  Lexer(std::string_view text, PackError* error) : text_(text), error_(error) {}

  // The next token; false on a malformed string (error set).
  bool Next(Token* token) {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (IsBlank(c)) {
        ++pos_;
      } else if (c == '#') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
    // Taken before a newline is consumed, so the token that ends a line carries that line's number
    // and not the next one's.
    token->line = line_;
    token->text.clear();
    if (pos_ >= text_.size()) {
      token->kind = TokenKind::kEof;
      return true;
    }
    const char c = text_[pos_];
    if (c == '\n' || c == ';') {
      if (c == '\n') ++line_;
      ++pos_;
      token->kind = TokenKind::kEnd;
      return true;
    }
    if (c == '{' || c == '}') {
      ++pos_;
      token->kind = c == '{' ? TokenKind::kOpen : TokenKind::kClose;
      return true;
    }
    if (c == '"') return String(token);
    const size_t start = pos_;
    while (pos_ < text_.size() && !EndsWord(text_[pos_])) ++pos_;
    token->kind = TokenKind::kWord;
    token->text.assign(text_.substr(start, pos_ - start));
    return true;
  }

 private:
  bool Fail(const std::string& message) {
    error_->line = line_;
    error_->message = message;
    return false;
  }

  bool String(Token* token) {
    token->kind = TokenKind::kString;
    ++pos_;  // the opening quote
    for (;;) {
      // A raw newline ends the search, so a forgotten quote is reported on its own line instead of
      // at the end of the text.
      if (pos_ >= text_.size() || text_[pos_] == '\n') return Fail("unterminated string");
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        token->text.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) return Fail("unterminated string");
      const char e = text_[pos_++];
      switch (e) {
        case '\\':
        case '"':
          token->text.push_back(e);
          break;
        case 'n':
          token->text.push_back('\n');
          break;
        case 'r':
          token->text.push_back('\r');
          break;
        case 't':
          token->text.push_back('\t');
          break;
        case '0':
          token->text.push_back('\0');
          break;
        case 'x': {
          // For \x41 high is 4 and low is 1, and 4 * 16 + 1 = 65 is 'A'. A digit missing at the
          // end of the text counts as -1, as a bad one does.
          const int high = pos_ < text_.size() ? HexDigit(text_[pos_]) : -1;
          const int low = pos_ + 1 < text_.size() ? HexDigit(text_[pos_ + 1]) : -1;
          if (high < 0 || low < 0) return Fail("\\x needs two hex digits");
          token->text.push_back(static_cast<char>(high * 16 + low));
          pos_ += 2;
          break;
        }
        default:
          return Fail(std::string("unknown escape \\") + e);
      }
    }
  }

  std::string_view text_;
  PackError* error_;
  size_t pos_ = 0;
  int line_ = 1;
};

class Parser {
 public:
  Parser(std::string_view text, PackError* error) : lexer_(text, error), error_(error) {}

  bool Parse(std::vector<PackStatement>* statements) {
    if (!Advance()) return false;
    if (!Block(statements, 0)) return false;
    // Block stops at a '}' without consuming it, and at depth 0 no caller is waiting for one.
    if (token_.kind == TokenKind::kClose) return Fail(token_.line, "'}' without its '{'");
    return true;
  }

 private:
  bool Advance() { return lexer_.Next(&token_); }

  bool Fail(int line, const std::string& message) {
    error_->line = line;
    error_->message = message;
    return false;
  }

  // Reads statements up to a '}' or the end of the text; leaves that token current.
  bool Block(std::vector<PackStatement>* statements, int depth) {
    for (;;) {
      while (token_.kind == TokenKind::kEnd) {
        if (!Advance()) return false;
      }
      if (token_.kind == TokenKind::kEof || token_.kind == TokenKind::kClose) return true;
      if (token_.kind != TokenKind::kWord) {
        return Fail(token_.line, "a statement starts with a keyword");
      }
      PackStatement statement;
      statement.line = token_.line;
      statement.keyword = token_.text;
      if (!Advance()) return false;
      while (token_.kind == TokenKind::kWord || token_.kind == TokenKind::kString) {
        statement.args.push_back({token_.text, token_.kind == TokenKind::kString});
        if (!Advance()) return false;
      }
      if (token_.kind == TokenKind::kOpen) {
        // Checked before the recursion, which takes a stack frame for each level.
        if (depth + 1 >= kMaxPackNesting) return Fail(token_.line, "blocks nest too deep");
        statement.has_block = true;
        if (!Advance() || !Block(&statement.block, depth + 1)) return false;
        // The inner Block also returns true at the end of the text, so the brace has to be checked
        // here. The error names the line where the block's statement began, not the last line.
        if (token_.kind != TokenKind::kClose) {
          return Fail(statement.line, "the block of '" + statement.keyword + "' has no '}'");
        }
        if (!Advance()) return false;
      }
      // A '}' needs no line end or ';' after it, so the next statement may follow on the same
      // line.
      statements->push_back(std::move(statement));
    }
  }

  Lexer lexer_;
  PackError* error_;
  Token token_;
};

}  // namespace

bool ParsePackDescription(std::string_view text, std::vector<PackStatement>* statements,
                          PackError* error) {
  statements->clear();
  *error = {};
  return Parser(text, error).Parse(statements);
}

}  // namespace plenar::tools
