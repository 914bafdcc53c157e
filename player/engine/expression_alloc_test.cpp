// Actions run float expressions without allocating: the program, its stack and the result
// are the expression's own from the first run on, also for a program deeper than the
// part of its stack that lives on the machine stack.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "player/engine/content_root.h"
#include "player/engine/expression.h"
#include "player/engine/expression_binding.h"
#include "player/engine/headless_engine.h"
#include "testing/failing_allocator/failing_allocator.h"

namespace plenar {
namespace {

TEST(ExpressionAllocationTest, FloatBindingsRunWithoutAllocating) {
  CHeadlessEngine engine;
  auto* box = new CTransformObject(&engine);
  box->SetName("Box");
  for (const char* name : {"a", "b", "c", "d", "e", "r"}) {
    auto property = std::make_unique<CProperty>(kPropertyFloat);
    property->SetName(name);
    property->SetFloat(2.0f);
    box->AddProperty(std::move(property));
  }
  box->AddChild(engine.GetRootNode());
  CProperty* a = box->FindProperty("a");
  CProperty* r = box->FindProperty("r");
  std::string deep = "Box.e";
  for (int i = 0; i < 40; ++i) deep = "Box.e+(" + deep + ")";
  CExpressionBindingList list(&engine);
  CExpressionBinding* bindings[2] = {};
  const std::string texts[2] = {"Box.a*Box.b/Box.c+Box.d-Box.e", deep};
  for (int i = 0; i < 2; ++i) {
    int error = -1;
    auto expression = ExpressionParser(&engine, texts[i].c_str(), &error);
    ASSERT_NE(expression, nullptr);
    expression->SetTarget(r);
    bindings[i] = list.Add(std::move(expression));
    ASSERT_TRUE(bindings[i]->Execute());
  }
  const long before = kvx_testing::AllocationCount();
  float sum = 0.0f;
  for (int n = 0; n < 100; ++n) {
    ASSERT_TRUE(a->SetCurrentFloat(static_cast<float>(n)));
    float value = 0.0f;
    ASSERT_TRUE(bindings[0]->Execute());
    ASSERT_TRUE(r->GetCurrentFloat(&value));
    sum += value;
    ASSERT_TRUE(bindings[1]->Execute());
  }
  EXPECT_EQ(kvx_testing::AllocationCount() - before, 0);
  // n x (2 / 2) + (2 - 2) for n below 100, then 41 x 2.
  EXPECT_EQ(sum, 4950.0f);
  float value = 0.0f;
  ASSERT_TRUE(r->GetCurrentFloat(&value));
  EXPECT_EQ(value, 82.0f);
}

}  // namespace
}  // namespace plenar
