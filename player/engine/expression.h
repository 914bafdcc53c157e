// Arithmetic expressions over properties: "Box.Translation+Offset.Value",
// "sound:Beep.Volume*2". A qualified name [kind ":"] object "." property names a property
// of a scene object or of a sound; a number becomes a temporary float. Within each pair of
// parentheses, and at the top level, all "/" are applied left to right, then all "*",
// then all "-", then all "+"; parentheses go innermost first. Evaluation works on clones
// of the operands and leaves the expression as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/format/object_list.h"
#include "player/scene/property.h"

namespace plenar {

class CEngine;

// Token kinds.
inline constexpr int32_t kTokenOperand = 1;
inline constexpr int32_t kTokenOperator = 2;
inline constexpr int32_t kTokenOpening = 3;
inline constexpr int32_t kTokenClosing = 4;

// Error and resolver codes.
inline constexpr int kExpressionOk = 0;
inline constexpr int kExpressionSyntax = 1;      // also an empty name or one without "."
inline constexpr int kExpressionBadKind = 3;     // a kind other than "sound" and "node"
inline constexpr int kExpressionNoObject = 4;    // no such object (or sound property)
inline constexpr int kExpressionNoProperty = 5;  // no such property, or ambiguous

// A number or name token, and a qualified name, hold at most this many characters.
inline constexpr size_t kMaxExpressionToken = 259;
// Parentheses nest at most this deep: evaluation walks the tokens once per level.
inline constexpr int kMaxExpressionNesting = 256;
// The level of the outermost opening parenthesis is one above this.
inline constexpr int32_t kExpressionBaseDepth = 4;

class CExpressionToken : public CListNode {
 public:
  int32_t kind = 0;
  // Operators: 1 "+", 2 "-", 3 "*", 4 "/"; opening parentheses: their depth (5 outermost).
  int32_t level = 0;
  // The operator code of CProperty::Combine.
  int32_t op = 0;

  // The operand's property (kind 1): a temporary it owns (a number, or a copy's clone),
  // or the property a name named, held by reference: null once that property is gone.
  CProperty* GetProperty() const { return owned_ ? owned_.get() : named_.Get(); }
  CProperty* GetOwned() const { return owned_.get(); }
  // Whether the operand names a property (which may have gone since).
  bool IsNamed() const { return named_.IsSet(); }
  void SetOwned(std::unique_ptr<CProperty> property) {
    owned_ = std::move(property);
    named_.Reset();
  }
  void SetNamed(CProperty* property) {
    owned_.reset();
    named_.Reset(property);
  }

 private:
  std::unique_ptr<CProperty> owned_;
  CPropertyRef named_;
};

class CExpression : public CObjectList {
 public:
  explicit CExpression(CEngine* engine) : engine_(engine) {}
  // The working copy of evaluation: the same tokens, each operand's property cloned.
  explicit CExpression(const CExpression& other);

  CExpressionToken* AddToken(int32_t kind, int32_t level);

  CEngine* GetEngine() const { return engine_; }
  void SetEngine(CEngine* engine) { engine_ = engine; }
  // The property that receives the result, held by reference (not owned): null for none
  // and once it is gone.
  CProperty* GetTarget() const { return target_.Get(); }
  void SetTarget(CProperty* target) { target_.Reset(target); }
  bool IsParsed() const { return parsed_; }
  void SetParsed(bool parsed) { parsed_ = parsed; }
  int32_t GetDeepestLevel() const { return deepest_level_; }
  void SetDeepestLevel(int32_t level) { deepest_level_ = level; }
  const char* GetText() const { return text_ ? text_->c_str() : nullptr; }
  void SetText(const char* text);
  const char* GetSecondText() const { return second_text_ ? second_text_->c_str() : nullptr; }
  void SetSecondText(const char* text);

  // The target takes the result (converted to its type); a target that is an alias of a
  // "Translation" or "Rotation" then asks the engine for a redraw.
  void AssignResult(CProperty* result);

  // One step of evaluation: push an operand token's value, or (operand null) combine the
  // two values on top with operator code op.
  struct Step {
    const CExpressionToken* operand;
    int32_t op;
  };
  // Puts the tokens in evaluation order once, so that each evaluation is one pass: the
  // parser calls it when it has finished, the copy for its own tokens.
  void Compile();
  const std::vector<Step>& GetProgram() const { return program_; }
  // The most values the program holds at once.
  size_t GetStackDepth() const { return stack_depth_; }

  // The value when every operand is a float property that is no alias (a lone operand
  // excepted: its result keeps its initial value): read straight from where the
  // properties keep their numbers, without a property per step or an allocation. False,
  // evaluating nothing, for any other expression.
  bool EvaluateFloats(float* out) const;
  // ExpressionEvaluator's result in a property the expression keeps and reuses: valid
  // until the next evaluation or the expression's end. Null as ExpressionEvaluator.
  CProperty* Evaluate();

 private:
  // One step of the float program. Operands are read through pointers: to where their
  // properties keep their numbers, or, for numbers of the text, to the step's own value.
  // Operators between two constants are applied once, when the program is built, and a
  // push followed by the operators that consume it become one step, so that a program
  // spends few dispatches.
  struct FloatStep {
    uint8_t code;
    const float* a;
    const float* b;
    float value;
  };
  // Rebuilds the float program when a property may have moved its number, or an operand
  // may have gone, since the last build (one load per evaluation: a property that handed
  // out its place or a handle moves the count when it goes); false when the expression
  // has no float program.
  bool FloatsReady() const {
    const uint64_t changes = CProperty::GetHolderChanges();
    if (changes != floats_built_at_) [[unlikely]] {
      floats_built_at_ = changes;
      floats_ready_ = BuildFloats();
    }
    return floats_ready_;
  }
  bool BuildFloats() const;
  // Runs the float program once it is ready.
  float RunFloats() const;

  std::vector<Step> program_;
  size_t stack_depth_ = 0;
  // Evaluation state, rebuilt on demand (an expression is used by one thread at a time).
  mutable std::vector<FloatStep> floats_;
  mutable std::vector<float> float_stack_;
  mutable uint64_t floats_built_at_ = ~uint64_t{0};
  mutable bool floats_ready_ = false;
  std::unique_ptr<CProperty> float_result_;
  std::unique_ptr<CProperty> other_result_;
  CEngine* engine_;
  CPropertyRef target_;
  bool parsed_ = false;
  int32_t deepest_level_ = kExpressionBaseDepth;
  std::optional<std::string> text_;
  std::optional<std::string> second_text_;
};

// The property a qualified name names, or null with the code set (see above).
CProperty* ResolveQualifiedName(CEngine* engine, const char* text, int* code);

// A new parsed expression, or null: for a null text (error untouched) and at the first
// error (error set to its code). An empty text gives an expression without tokens.
std::unique_ptr<CExpression> ExpressionParser(CEngine* engine, const char* text, int* error);

// The value of the expression as a new property, or null: for an expression without
// tokens, when two operands have no combination, and when a property it names has gone
// (names are bound to the properties found when the text was parsed). A missing or
// unparsed expression gives a float 0.
std::unique_ptr<CProperty> ExpressionEvaluator(const CExpression* expression);

}  // namespace plenar
