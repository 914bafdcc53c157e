// Expression texts through the parser and the evaluator on an engine with two objects
// holding int, float and vector properties, and a third, "C", made for each input and
// deleted after the first evaluations: an expression over its properties then gives no
// result, any other the same one.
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

// Deletes an object of the tree the way its owner does: unlinked first.
struct DeleteFromTree {
  void operator()(CTransformObject* o) const {
    o->Disconnect();
    delete o;
  }
};

CTransformObject* AddObject(CHeadlessEngine* engine, const char* name) {
  auto* o = new CTransformObject(engine);
  o->SetName(name);
  auto speed = std::make_unique<CProperty>(kPropertyFloat);
  speed->SetName("Speed");
  speed->SetFloat(2.5f);
  o->AddProperty(std::move(speed));
  auto count = std::make_unique<CProperty>(kPropertyInt);
  count->SetName("Count");
  count->SetCurrentInt(3);
  o->AddProperty(std::move(count));
  o->AddChild(engine->GetRootNode());
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CHeadlessEngine* engine = [] {
    auto* e = new CHeadlessEngine;
    for (const char* name : {"A", "B"}) AddObject(e, name);
    return e;
  }();
  // Deleted below, or here when the text does not parse.
  std::unique_ptr<CTransformObject, DeleteFromTree> leaving(AddObject(engine, "C"));
  const std::string text(reinterpret_cast<const char*>(data), size);
  int error = -1;
  std::unique_ptr<CExpression> expression = ExpressionParser(engine, text.c_str(), &error);
  if (!expression) {
    Check(error != 0);
    return 0;
  }
  Check(error == 0 && expression->IsParsed());
  bool names_leaving = false;
  for (auto* token : CListRange<CExpressionToken>(expression->GetHead())) {
    const CProperty* property = token->IsNamed() ? token->GetProperty() : nullptr;
    names_leaving = names_leaving || (property && property->owner() == leaving.get());
  }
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
  leaving.reset();
  std::unique_ptr<CProperty> after = ExpressionEvaluator(expression.get());
  CProperty* kept = expression->Evaluate();
  Check((kept == nullptr) == (after == nullptr));
  if (names_leaving) {
    Check(after == nullptr);
  } else {
    Check((result == nullptr) == (after == nullptr));
    if (result) Check(result->type() == after->type());
  }
  return 0;
}
