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
      expression_->AddToken(kTokenOperand, 0)->SetOwned(FloatProperty(0.0f));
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
    if (owned)
      token->SetOwned(std::move(owned));
    else
      token->SetNamed(property);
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

// Float program step codes, each operator's by Combine's code op: push the number at a;
// the two values on top; the top and the number at a; push the pair at a and b; the top
// with the pair at a and b (op2 on the top, op within the pair).
constexpr uint8_t kPush = 0;
constexpr uint8_t ApplyTopCode(int32_t op) { return static_cast<uint8_t>(1 + op); }
constexpr uint8_t ApplyCode(int32_t op) { return static_cast<uint8_t>(5 + op); }
constexpr uint8_t PushPairCode(int32_t op) { return static_cast<uint8_t>(9 + op); }
constexpr uint8_t ApplyPairCode(int32_t op2, int32_t op) {
  return static_cast<uint8_t>(13 + op2 * 4 + op);
}
constexpr bool IsApply(uint8_t code) { return code >= ApplyCode(0) && code < PushPairCode(0); }
constexpr bool IsApplyTop(uint8_t code) { return code >= ApplyTopCode(0) && code < ApplyCode(0); }
constexpr bool IsPushPair(uint8_t code) {
  return code >= PushPairCode(0) && code < ApplyPairCode(0, 0);
}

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
    // An operand whose property has gone stays without one.
    if (CProperty* property = token->GetProperty()) copy->SetOwned(property->Clone());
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
  // First the program one operand or operator a step, the text's numbers as steps with
  // no pointer (their value their own); an operator right after a push takes the pushed
  // operand as its own.
  const auto is_constant = [](const FloatStep& step) { return step.code == kPush && !step.a; };
  size_t depth = 0;
  for (const Step& step : program_) {
    if (step.operand) {
      CProperty* property = step.operand->GetProperty();
      if (!property) return false;
      FloatStep next{kPush, nullptr, nullptr, 0.0f};
      // The text's numbers belong to the expression and never change.
      if (step.operand->GetOwned() == property && (property->flags() & kPropertyTemporary) &&
          property->type() == kPropertyFloat && !property->is_alias()) {
        const float* value = FreeFloatOf(property->current());
        if (!value) return false;
        next.value = *value;
      } else {
        next.a = property->GetFloatPlace();
        if (!next.a) return false;
      }
      floats_.push_back(next);
      ++depth;
      continue;
    }
    if (step.op < 0 || step.op > 3 || depth < 2) return false;
    --depth;
    const size_t n = floats_.size();
    FloatStep& last = floats_[n - 1];
    // The last two steps pushed the two values on top.
    if (n >= 2 && is_constant(last) && is_constant(floats_[n - 2])) {
      floats_[n - 2].value =
          CombineFloats(floats_[n - 2].value, last.value, static_cast<PropertyOperator>(step.op));
      floats_.pop_back();
    } else if (last.code == kPush) {
      last.code = ApplyCode(step.op);
    } else {
      floats_.push_back({ApplyTopCode(step.op), nullptr, nullptr, 0.0f});
    }
  }
  if (depth != 1) return false;
  // Then a push and the operator on it become a pair, and a pair and the operator that
  // takes it off the stack one step. At most one number of a pair is the text's: two
  // would have been combined above.
  size_t out = 0;
  for (const FloatStep& step : floats_) {
    FloatStep* previous = out > 0 ? &floats_[out - 1] : nullptr;
    if (previous && IsApply(step.code) && previous->code == kPush) {
      previous->code = PushPairCode(step.code - ApplyCode(0));
      previous->b = step.a;
      if (!step.a) previous->value = step.value;
      continue;
    }
    if (previous && IsApplyTop(step.code) && IsPushPair(previous->code)) {
      previous->code = ApplyPairCode(step.code - ApplyTopCode(0), previous->code - PushPairCode(0));
      continue;
    }
    floats_[out++] = step;
  }
  floats_.resize(out);
  for (FloatStep& step : floats_) {
    if (IsApplyTop(step.code)) continue;
    if (!step.a) step.a = &step.value;
    if (step.code >= PushPairCode(0) && !step.b) step.b = &step.value;
  }
  if (stack_depth_ > kInlineFloatStack) float_stack_.resize(stack_depth_);
  return true;
}

float CExpression::RunFloats() const {
  // The top value stays in a register and the ones under it go to the stack, the first
  // push storing the register's starting 0. Left unset: every slot is written before it
  // is read.
  float inline_stack[kInlineFloatStack];
  float* under = stack_depth_ > kInlineFloatStack ? float_stack_.data() : inline_stack;
  float top = 0.0f;
  for (const FloatStep& step : floats_) {
    switch (step.code) {
      case kPush:
        *under++ = top;
        top = *step.a;
        break;
#define KVX_PAIR_OPERATOR(OP2, OP)                                         \
  case ApplyPairCode(static_cast<int32_t>(OP2), static_cast<int32_t>(OP)): \
    top = CombineFloats(top, CombineFloats(*step.a, *step.b, OP), OP2);    \
    break;
#define KVX_FLOAT_OPERATOR(OP)                         \
  case ApplyTopCode(static_cast<int32_t>(OP)):         \
    top = CombineFloats(*--under, top, OP);            \
    break;                                             \
  case ApplyCode(static_cast<int32_t>(OP)):            \
    top = CombineFloats(top, *step.a, OP);             \
    break;                                             \
  case PushPairCode(static_cast<int32_t>(OP)):         \
    *under++ = top;                                    \
    top = CombineFloats(*step.a, *step.b, OP);         \
    break;                                             \
    KVX_PAIR_OPERATOR(OP, PropertyOperator::kAdd)      \
    KVX_PAIR_OPERATOR(OP, PropertyOperator::kSubtract) \
    KVX_PAIR_OPERATOR(OP, PropertyOperator::kMultiply) \
    KVX_PAIR_OPERATOR(OP, PropertyOperator::kDivide)
        KVX_FLOAT_OPERATOR(PropertyOperator::kAdd)
        KVX_FLOAT_OPERATOR(PropertyOperator::kSubtract)
        KVX_FLOAT_OPERATOR(PropertyOperator::kMultiply)
        KVX_FLOAT_OPERATOR(PropertyOperator::kDivide)
#undef KVX_FLOAT_OPERATOR
#undef KVX_PAIR_OPERATOR
    }
  }
  return top;
}

bool CExpression::EvaluateFloats(float* out) const {
  if (!FloatsReady()) return false;
  *out = RunFloats();
  return true;
}

CProperty* CExpression::Evaluate() {
  if (IsParsed() && FloatsReady()) {
    const float value = RunFloats();
    if (!float_result_) {
      float_result_ = CProperty::MakeFloat(value);
      return float_result_.get();
    }
    // The kept result is a free float unless its holder made it something else.
    if (const float* place = FreeFloatOf(float_result_->current())) {
      *const_cast<float*>(place) = value;
    } else {
      float_result_->current()->SetFloat(value, 0);
    }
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
  CProperty* target = GetTarget();
  if (!target || !result) return;
  target->SetCurrentFrom(result);
  CProperty* link = target->link_target();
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
      // An operand whose property has gone gives no result.
      CProperty* property = step.operand->GetProperty();
      if (!property) return nullptr;
      stack.push_back(property->Clone());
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
