// Expression texts through the parser and the evaluator on an engine with two objects
// holding int, float and vector properties.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "player/engine/expression.h"
#include "player/engine/headless_engine.h"

namespace {

using namespace plenar;

void Check(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CHeadlessEngine* engine = [] {
    auto* e = new CHeadlessEngine;
    for (const char* name : {"A", "B"}) {
      auto* o = new CTransformObject(e);
      o->SetName(name);
      auto speed = std::make_unique<CProperty>(kPropertyFloat);
      speed->SetName("Speed");
      speed->SetFloat(2.5f);
      o->AddProperty(std::move(speed));
      auto count = std::make_unique<CProperty>(kPropertyInt);
      count->SetName("Count");
      count->SetCurrentInt(3);
      o->AddProperty(std::move(count));
      o->AddChild(e->GetRootNode());
    }
    return e;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  int error = -1;
  std::unique_ptr<CExpression> expression = ExpressionParser(engine, text.c_str(), &error);
  if (!expression) {
    Check(error != 0);
    return 0;
  }
  Check(error == 0 && expression->IsParsed());
  std::unique_ptr<CProperty> result = ExpressionEvaluator(expression.get());
  PropertyText value;
  if (result) result->GetCurrentText(&value);
  // The result the expression keeps for actions is the same value, also when kept again.
  for (int i = 0; i < 2; ++i) {
    CProperty* kept = expression->Evaluate();
    Check((kept == nullptr) == (result == nullptr));
    if (!kept) continue;
    PropertyText kept_value;
    kept->GetCurrentText(&kept_value);
    Check(kept->type() == result->type() && kept_value == value);
  }
  // Evaluation leaves the expression as it was: a second run gives the same type.
  std::unique_ptr<CProperty> again = ExpressionEvaluator(expression.get());
  Check((result == nullptr) == (again == nullptr));
  if (result) Check(result->type() == again->type());
  return 0;
}
