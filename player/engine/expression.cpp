#include "player/engine/expression.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "player/engine/engine.h"
#include "player/scene/number_text.h"

namespace plenar {
namespace {

enum class TokenState { kNone, kNumber, kFraction, kName, kQualified };

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsOperator(char c) { return c == '+' || c == '-' || c == '*' || c == '/'; }

// Operator code (CProperty::Combine) and precedence level of an operator character.
int32_t OperatorCode(char c) { return c == '+' ? 0 : c == '-' ? 1 : c == '*' ? 2 : 3; }
int32_t OperatorLevel(char c) { return OperatorCode(c) + 1; }

std::unique_ptr<CProperty> FloatProperty(float value) {
  auto property = std::make_unique<CProperty>(kPropertyFloat);
  property->SetFloat(value);
  property->SetFlag(kPropertyTemporary, true);
  return property;
}

class Parser {
 public:
  Parser(CEngine* engine, const char* text) : engine_(engine), text_(text) {}

  // The expression, or null with the code in *error.
  std::unique_ptr<CExpression> Run(int* error) {
    expression_ = std::make_unique<CExpression>(engine_);
    const int code = Parse();
    *error = code;
    if (code != kExpressionOk) return nullptr;
    expression_->SetParsed(true);
    expression_->Compile();
    return std::move(expression_);
  }

 private:
  enum class Last { kNone, kOperand, kOperator, kOpening, kClosing };

  int Parse() {
    const size_t n = text_.size();
    for (size_t i = 0; i < n; ++i) {
      const char c = text_[i];
      if (IsDigit(c)) {
        if (state_ == TokenState::kNone)
          state_ = StartsName(i) ? TokenState::kQualified : TokenState::kNumber;
        if (!Append(c)) return kExpressionSyntax;
      } else if (c == '.') {
        if (state_ == TokenState::kNumber)
          state_ = TokenState::kFraction;
        else if (state_ == TokenState::kName)
          state_ = TokenState::kQualified;
        else
          return kExpressionSyntax;
        if (!Append(c)) return kExpressionSyntax;
      } else if (c == '(') {
        if (state_ != TokenState::kNone || last_ == Last::kOperand || last_ == Last::kClosing)
          return kExpressionSyntax;
        if (++depth_ > kExpressionBaseDepth + kMaxExpressionNesting) return kExpressionSyntax;
        expression_->AddToken(kTokenOpening, depth_);
        if (depth_ > expression_->GetDeepestLevel()) expression_->SetDeepestLevel(depth_);
        last_ = Last::kOpening;
      } else if (c == ')' || IsOperator(c)) {
        if (const int code = EndToken(); code != kExpressionOk) return code;
        if (last_ != Last::kOperand && last_ != Last::kClosing) return kExpressionSyntax;
        if (c == ')') {
          if (depth_ <= kExpressionBaseDepth) return kExpressionSyntax;
          expression_->AddToken(kTokenClosing, 0);
          --depth_;
          last_ = Last::kClosing;
        } else {
          expression_->AddToken(kTokenOperator, OperatorLevel(c))->op = OperatorCode(c);
          last_ = Last::kOperator;
        }
      } else {
        if (state_ == TokenState::kNumber || state_ == TokenState::kFraction)
          return kExpressionSyntax;
        if (state_ == TokenState::kNone) state_ = TokenState::kName;
        if (!Append(c)) return kExpressionSyntax;
      }
    }
    if (const int code = EndToken(); code != kExpressionOk) return code;
    if (last_ == Last::kOperator) {
      // A trailing operator acts on 0.
      CExpressionToken* token = expression_->AddToken(kTokenOperand, 0);
      token->owned = FloatProperty(0.0f);
      token->property = token->owned.get();
    }
    return depth_ > kExpressionBaseDepth ? kExpressionSyntax : kExpressionOk;
  }

  // Whether the token that starts with the digit at i is a name: a character up to the
  // next operator, ")" or the end is neither a digit nor ".".
  bool StartsName(size_t i) const {
    for (size_t j = i + 1; j < text_.size(); ++j) {
      const char c = text_[j];
      if (IsOperator(c) || c == ')') break;
      if (!IsDigit(c) && c != '.') return true;
    }
    return false;
  }

  bool Append(char c) {
    if (buffer_.size() >= kMaxExpressionToken) return false;
    buffer_.push_back(c);
    return true;
  }

  // Ends a pending token into an operand.
  int EndToken() {
    const TokenState state = state_;
    state_ = TokenState::kNone;
    if (state == TokenState::kNone) return kExpressionOk;
    if (state == TokenState::kName) return kExpressionSyntax;
    std::unique_ptr<CProperty> owned;
    CProperty* property = nullptr;
    if (state == TokenState::kQualified) {
      int code = kExpressionOk;
      property = ResolveQualifiedName(engine_, buffer_.c_str(), &code);
      if (code != kExpressionOk) return code;
    } else {
      owned = FloatProperty(ParseFloat(buffer_.c_str()));
      property = owned.get();
    }
    buffer_.clear();
    if (last_ != Last::kNone && last_ != Last::kOperator && last_ != Last::kOpening)
      return kExpressionSyntax;
    CExpressionToken* token = expression_->AddToken(kTokenOperand, 0);
    token->owned = std::move(owned);
    token->property = property;
    last_ = Last::kOperand;
    return kExpressionOk;
  }

  CEngine* engine_;
  std::string_view text_;
  std::unique_ptr<CExpression> expression_;
  TokenState state_ = TokenState::kNone;
  Last last_ = Last::kNone;
  std::string buffer_;
  int32_t depth_ = kExpressionBaseDepth;
};

// Float program step codes: pushes, then for each operator (Combine's code) its three
// forms: on the two values on top, on the top and a place, on the top and a constant.
constexpr uint8_t kPushPlace = 0;
constexpr uint8_t kPushValue = 1;
constexpr uint8_t ApplyCode(int32_t op) { return static_cast<uint8_t>(2 + op * 3); }
constexpr uint8_t ApplyPlaceCode(int32_t op) { return static_cast<uint8_t>(3 + op * 3); }
constexpr uint8_t ApplyValueCode(int32_t op) { return static_cast<uint8_t>(4 + op * 3); }

// Programs at most this deep keep their values on the machine stack.
constexpr size_t kInlineFloatStack = 32;

}  // namespace

CExpression::CExpression(const CExpression& other)
    : engine_(other.engine_),
      target_(other.target_),
      parsed_(other.parsed_),
      deepest_level_(other.deepest_level_) {
  for (auto* token : CListRange<CExpressionToken>(other.GetHead())) {
    CExpressionToken* copy = AddToken(token->kind, token->level);
    copy->op = token->op;
    if (token->property) {
      copy->owned = token->property->Clone();
      copy->property = copy->owned.get();
    }
  }
  Compile();
}

// Operators of a group apply "/" first, then "*", then "-", then "+", each left to right:
// four precedence levels, all left-associative, so one pass with an operator stack gives
// the same combinations in the same order.
void CExpression::Compile() {
  program_.clear();
  stack_depth_ = 0;
  std::vector<const CExpressionToken*> pending;  // operators and opening parentheses
  size_t depth = 0;
  auto emit_operator = [&](const CExpressionToken* token) {
    program_.push_back({nullptr, token->op});
    --depth;
  };
  for (auto* token : CListRange<CExpressionToken>(GetHead())) {
    switch (token->kind) {
      case kTokenOperand:
        program_.push_back({token, 0});
        stack_depth_ = std::max(stack_depth_, ++depth);
        break;
      case kTokenOperator:
        while (!pending.empty() && pending.back()->kind == kTokenOperator &&
               pending.back()->op >= token->op) {
          emit_operator(pending.back());
          pending.pop_back();
        }
        pending.push_back(token);
        break;
      case kTokenOpening:
        pending.push_back(token);
        break;
      case kTokenClosing:
        while (!pending.empty() && pending.back()->kind == kTokenOperator) {
          emit_operator(pending.back());
          pending.pop_back();
        }
        if (!pending.empty()) pending.pop_back();
        break;
    }
  }
  while (!pending.empty()) {
    if (pending.back()->kind == kTokenOperator) emit_operator(pending.back());
    pending.pop_back();
  }
}

bool CExpression::BuildFloats() const {
  floats_.clear();
  // A lone operand keeps its initial value in the result, so it takes the general path.
  if (program_.size() < 2) return false;
  size_t depth = 0;
  for (const Step& step : program_) {
    if (step.operand) {
      CProperty* property = step.operand->property;
      if (!property) return false;
      FloatStep next{kPushPlace, nullptr, 0.0f};
      // The text's numbers belong to the expression and never change.
      if (step.operand->owned.get() == property && (property->flags() & kPropertyTemporary) &&
          property->type() == kPropertyFloat && !property->is_alias()) {
        const float* value = FreeFloatOf(property->current());
        if (!value) return false;
        next = {kPushValue, nullptr, *value};
      } else {
        next.place = property->GetFloatPlace();
        if (!next.place) return false;
      }
      floats_.push_back(next);
      ++depth;
      continue;
    }
    if (step.op < 0 || step.op > 3 || depth < 2) return false;
    --depth;
    const auto op = static_cast<PropertyOperator>(step.op);
    const size_t n = floats_.size();
    FloatStep& last = floats_[n - 1];
    // The last two steps pushed the two values on top.
    if (n >= 2 && last.code == kPushValue && floats_[n - 2].code == kPushValue) {
      floats_[n - 2].value = CombineFloats(floats_[n - 2].value, last.value, op);
      floats_.pop_back();
    } else if (last.code == kPushValue) {
      last.code = ApplyValueCode(step.op);
    } else if (last.code == kPushPlace) {
      last.code = ApplyPlaceCode(step.op);
    } else {
      floats_.push_back({ApplyCode(step.op), nullptr, 0.0f});
    }
  }
  if (depth != 1) return false;
  if (stack_depth_ > kInlineFloatStack) float_stack_.resize(stack_depth_);
  return true;
}

bool CExpression::EvaluateFloats(float* out) const {
  if (!FloatsReady()) return false;
  // The top value stays in a register and the ones under it go to the stack, the first
  // push storing the register's starting 0. Left unset: every slot is written before it
  // is read.
  float inline_stack[kInlineFloatStack];
  float* under = stack_depth_ > kInlineFloatStack ? float_stack_.data() : inline_stack;
  float top = 0.0f;
  for (const FloatStep& step : floats_) {
    switch (step.code) {
      case kPushPlace:
        *under++ = top;
        top = *step.place;
        break;
      case kPushValue:
        *under++ = top;
        top = step.value;
        break;
#define KVX_FLOAT_OPERATOR(OP)                   \
  case ApplyCode(static_cast<int32_t>(OP)):      \
    top = CombineFloats(*--under, top, OP);      \
    break;                                       \
  case ApplyPlaceCode(static_cast<int32_t>(OP)): \
    top = CombineFloats(top, *step.place, OP);   \
    break;                                       \
  case ApplyValueCode(static_cast<int32_t>(OP)): \
    top = CombineFloats(top, step.value, OP);    \
    break;
        KVX_FLOAT_OPERATOR(PropertyOperator::kAdd)
        KVX_FLOAT_OPERATOR(PropertyOperator::kSubtract)
        KVX_FLOAT_OPERATOR(PropertyOperator::kMultiply)
        KVX_FLOAT_OPERATOR(PropertyOperator::kDivide)
#undef KVX_FLOAT_OPERATOR
    }
  }
  *out = top;
  return true;
}

CProperty* CExpression::Evaluate() {
  float value = 0.0f;
  if (IsParsed() && EvaluateFloats(&value)) {
    if (!float_result_)
      float_result_ = CProperty::MakeFloat(value);
    else
      float_result_->current()->SetFloat(value, 0);
    return float_result_.get();
  }
  other_result_ = ExpressionEvaluator(this);
  return other_result_.get();
}

CExpressionToken* CExpression::AddToken(int32_t kind, int32_t level) {
  auto* token = new CExpressionToken;
  token->kind = kind;
  token->level = level;
  Append(token);
  return token;
}

void CExpression::SetText(const char* text) {
  if (text)
    text_ = text;
  else
    text_.reset();
}

void CExpression::SetSecondText(const char* text) {
  if (text)
    second_text_ = text;
  else
    second_text_.reset();
}

void CExpression::AssignResult(CProperty* result) {
  if (!target_ || !result) return;
  target_->SetCurrentFrom(result);
  CProperty* link = target_->link_target();
  if (link && engine_ && link->name() &&
      (*link->name() == "Translation" || *link->name() == "Rotation")) {
    engine_->Invalidate(false);
  }
}

CProperty* ResolveQualifiedName(CEngine* engine, const char* text, int* code) {
  *code = kExpressionOk;
  if (!text || text[0] == '\0' || std::strlen(text) > kMaxExpressionToken) {
    *code = kExpressionSyntax;
    return nullptr;
  }
  const std::string_view whole(text);
  const size_t dot = whole.find('.');
  if (dot == std::string_view::npos) {
    *code = kExpressionSyntax;
    return nullptr;
  }
  std::string object(whole.substr(0, dot));
  const std::string property(whole.substr(dot + 1));
  bool sounds = true;
  bool nodes = true;
  if (const size_t colon = object.find(':'); colon != std::string::npos) {
    const std::string kind = object.substr(0, colon);
    if (EqualsIgnoreCase(kind.c_str(), "sound")) {
      nodes = false;
    } else if (EqualsIgnoreCase(kind.c_str(), "node")) {
      sounds = false;
    } else {
      *code = kExpressionBadKind;
      return nullptr;
    }
    object = object.substr(colon + 1);
  }
  CProperty* found = nullptr;
  if (sounds && engine) {
    CPropertyList* sound = engine->FindSoundByName(object.c_str());
    found = sound ? sound->FindProperty(property.c_str()) : nullptr;
    if (!nodes && !found) {
      *code = kExpressionNoObject;
      return nullptr;
    }
  }
  if (nodes) {
    CPropertyObject* root = engine ? engine->GetRootNode() : nullptr;
    CPropertyObject* node = root ? root->FindNamed(object.c_str()) : nullptr;
    if (!node) {
      *code = kExpressionNoObject;
      return nullptr;
    }
    CProperty* own = node->FindProperty(property.c_str());
    if (found || !own) {
      *code = kExpressionNoProperty;
      return nullptr;
    }
    found = own;
  }
  if (!found) *code = kExpressionNoObject;
  return found;
}

std::unique_ptr<CExpression> ExpressionParser(CEngine* engine, const char* text, int* error) {
  if (!text) return nullptr;
  Parser parser(engine, text);
  auto expression = parser.Run(error);
  if (expression) expression->SetText(text);
  return expression;
}

std::unique_ptr<CProperty> ExpressionEvaluator(const CExpression* expression) {
  if (!expression || !expression->IsParsed()) return FloatProperty(0.0f);
  if (expression->IsEmpty()) return nullptr;
  if (float value = 0.0f; expression->EvaluateFloats(&value)) return CProperty::MakeFloat(value);
  const std::vector<CExpression::Step>& program = expression->GetProgram();
  // Operands are cloned, so evaluation never writes the named ones.
  std::vector<std::unique_ptr<CProperty>> stack;
  stack.reserve(expression->GetStackDepth());
  for (const CExpression::Step& step : program) {
    if (step.operand) {
      if (!step.operand->property) return nullptr;
      stack.push_back(step.operand->property->Clone());
      if (!stack.back()) return nullptr;
    } else {
      // Only a token list put together by hand can run short.
      if (stack.size() < 2) return nullptr;
      std::unique_ptr<CProperty> right = std::move(stack.back());
      stack.pop_back();
      std::unique_ptr<CProperty> result =
          stack.back()->Combine(right.get(), static_cast<PropertyOperator>(step.op));
      if (!result) return nullptr;
      stack.back() = std::move(result);
    }
  }
  if (stack.size() != 1) return nullptr;
  return stack.front()->Clone();
}

}  // namespace plenar
