// Expressions: qualified names, the parser's error cases, the evaluator's order of
// operations, and stored bindings run against the engine's properties.
#include "player/engine/expression.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "player/engine/engine_test_util.h"
#include "player/engine/expression_binding.h"
#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "player/scene/number_text.h"
#include "player/scene/property_object.h"
#include "testing/common/pack_writer.h"

namespace plenar {
namespace {

const char kScene[] = R"(
version "0951"
object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
object "OBJ " { str "scene" }
object DMMY parent 2 { chunk NODE { node "Box" at 1 2 3 } chunk MMOV { i32 10 0 } end }
object DMMY parent 2 { chunk NODE { node "Beep" } chunk MMOV { i32 11 0 } end }
)";

// A headless engine with one sound, "Beep", whose property set has "Volume".
class SoundEngine : public CHeadlessEngine {
 public:
  SoundEngine() {
    auto volume = std::make_unique<CProperty>(kPropertyFloat);
    volume->SetName("Volume");
    beep_.AddProperty(std::move(volume));
  }
  CPropertyList* FindSoundByName(const char* name) override {
    return name && EqualsIgnoreCase(name, "Beep") ? &beep_ : nullptr;
  }
  CPropertyList beep_;
};

TEST(ExpressionSoundTest, SoundsAndNodesOfOneNameAreAmbiguous) {
  SoundEngine engine;
  struct Case {
    const char* text;
    int code;
    bool sound;
  };
  const Case kCases[] = {
      {"Beep.Volume", 4, false},  // no scene object of that name
      {"sound:beep.Volume", 0, true},
      {"sound:Beep.Pitch", 4, false},
      {"sound:Ghost.Volume", 4, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    int code = -1;
    CProperty* property = ResolveQualifiedName(&engine, c.text, &code);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(property, c.sound ? engine.beep_.FindProperty("Volume") : nullptr);
  }
  // With a scene object of that name a property the sound has is ambiguous, whether or
  // not the object has it too; one the sound lacks is the object's.
  auto* node = new CTransformObject(&engine);
  node->SetName("Beep");
  node->AddChild(engine.GetRootNode());
  int code = -1;
  for (bool object_has_it : {false, true}) {
    if (object_has_it) {
      auto volume = std::make_unique<CProperty>(kPropertyFloat);
      volume->SetName("Volume");
      node->AddProperty(std::move(volume));
    }
    EXPECT_EQ(ResolveQualifiedName(&engine, "Beep.Volume", &code), nullptr);
    EXPECT_EQ(code, 5);
  }
  EXPECT_EQ(ResolveQualifiedName(&engine, "Beep.Translation", &code),
            node->FindProperty("Translation"));
  EXPECT_EQ(code, 0);
}

class ExpressionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = testing::LoadEngine(kScene);
    box_ = engine_->GetRootNode()->FindByName("Box");
    ASSERT_NE(box_, nullptr);
    AddInt("a", 3);
    AddInt("b", 5);
    AddInt("c", 2);
    AddInt("d", 10);
  }
  void AddInt(const char* name, int32_t value) {
    auto property = std::make_unique<CProperty>(kPropertyInt);
    property->SetName(name);
    property->SetCurrentInt(value);
    box_->AddProperty(std::move(property));
  }
  // "T<TAB>VALUE" of the evaluated text, "none", or "error C".
  std::string Evaluate(const char* text) {
    int error = -1;
    std::unique_ptr<CExpression> expression = ExpressionParser(engine_.get(), text, &error);
    if (!expression) return "error " + std::to_string(error);
    std::unique_ptr<CProperty> result = ExpressionEvaluator(expression.get());
    if (!result) return "none";
    PropertyText value;
    result->GetCurrentText(&value);
    return std::to_string(result->type()) + "\t" + value.value_or("");
  }

  std::unique_ptr<CHeadlessEngine> engine_;
  CPropertyObject* box_ = nullptr;
};

TEST_F(ExpressionTest, QualifiedNamesResolveWithTheirCodes) {
  struct Case {
    const char* text;
    int code;
    bool found;
  };
  const Case kCases[] = {
      {"node:Box.Translation", 0, true},
      {"NODE:Box.Translation", 0, true},
      {"Box.Translation", 0, true},
      {"obj:Box.Translation", 3, false},
      {"Box", 1, false},
      {"", 1, false},
      {"Box.Nothing", 5, false},
      {"Ghost.Name", 4, false},
      {"sound:Box.Volume", 4, false},
      {"Box.a", 0, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    int code = -1;
    CProperty* property = ResolveQualifiedName(engine_.get(), c.text, &code);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(property != nullptr, c.found);
  }
  int code = 0;
  EXPECT_EQ(ResolveQualifiedName(engine_.get(), "Box.Translation", &code),
            box_->FindProperty("Translation"));
  // The event manager's look-up answers the property's owner.
  EXPECT_EQ(engine_->ResolveQualifiedName("Box.a"), box_);
  EXPECT_EQ(engine_->ResolveQualifiedName("Ghost.a"), nullptr);
  // Names past 259 characters are refused.
  const std::string long_name = "Box." + std::string(300, 'x');
  EXPECT_EQ(ResolveQualifiedName(engine_.get(), long_name.c_str(), &code), nullptr);
  EXPECT_EQ(code, 1);
}

TEST_F(ExpressionTest, ParsesAndEvaluatesInItsOrder) {
  struct Case {
    const char* text;
    const char* result;
  };
  const Case kCases[] = {
      {"2*(3+4)", "8\t14.000000"},
      {"Box.a*Box.b/Box.c", "2\t6"},  // 3 x (5 / 2): "/" before "*"
      {"Box.d-Box.c+Box.a", "2\t11"},
      {"10-2+3", "8\t11.000000"},
      {"10-2-3", "8\t5.000000"},
      {"((2))", "8\t2.000000"},
      {"2*", "8\t0.000000"},  // a trailing operator acts on 0
      {"1.5", "8\t1.500000"},
      {"", "none"},
      {"(2", "error 1"},
      {"2)", "error 1"},
      {"-2", "error 1"},
      {"2**3", "error 1"},
      {"1.5.2", "error 1"},
      {"2x.y", "error 1"},
      {"2(3)", "error 1"},
      {"Box.a + 1", "error 5"},  // "a " is no property of Box
      {"Ghost.a+1", "error 4"},
      {"Box", "error 1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Evaluate(c.text), c.result);
  }
  // Nesting: 256 levels parse, 257 are refused.
  std::string deep(256, '(');
  deep += '1';
  deep.append(256, ')');
  EXPECT_EQ(Evaluate(deep.c_str()), "8\t1.000000");
  deep.insert(0, 1, '(');
  deep += ')';
  EXPECT_EQ(Evaluate(deep.c_str()), "error 1");
  // Tokens past 259 characters are refused.
  EXPECT_EQ(Evaluate(std::string(300, '1').c_str()), "error 1");
  int error = 7;
  EXPECT_EQ(ExpressionParser(engine_.get(), nullptr, &error), nullptr);
  EXPECT_EQ(error, 7);
}

// The order of operations written out literally: each group is reduced by applying every
// "/" left to right, then every "*", then "-", then "+".
struct RefItem {
  int32_t kind;
  std::unique_ptr<CProperty> property;
  int32_t op;
};

std::unique_ptr<CProperty> ReferenceGroup(std::vector<RefItem>& items, size_t* pos) {
  std::vector<RefItem> flat;
  while (*pos < items.size()) {
    RefItem& item = items[(*pos)++];
    if (item.kind == kTokenClosing) break;
    if (item.kind == kTokenOpening) {
      std::unique_ptr<CProperty> inner = ReferenceGroup(items, pos);
      if (!inner) return nullptr;
      flat.push_back({kTokenOperand, std::move(inner), 0});
    } else {
      flat.push_back(std::move(item));
    }
  }
  for (int32_t op : {3, 2, 1, 0}) {
    for (size_t i = 1; i + 1 < flat.size();) {
      if (flat[i].kind != kTokenOperator || flat[i].op != op) {
        ++i;
        continue;
      }
      auto result = flat[i - 1].property->Combine(flat[i + 1].property.get(), PropertyOperator(op));
      if (!result) return nullptr;
      flat[i - 1].property = std::move(result);
      flat.erase(flat.begin() + static_cast<std::ptrdiff_t>(i),
                 flat.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    }
  }
  if (flat.empty() || flat.front().kind != kTokenOperand) return nullptr;
  return flat.front().property->Clone();
}

std::unique_ptr<CProperty> ReferenceEvaluate(const CExpression& expression) {
  std::vector<RefItem> items;
  for (auto* token : CListRange<CExpressionToken>(expression.GetHead())) {
    RefItem item{token->kind, nullptr, token->op};
    if (token->kind == kTokenOperand) item.property = token->GetProperty()->Clone();
    items.push_back(std::move(item));
  }
  size_t pos = 0;
  return ReferenceGroup(items, &pos);
}

std::string Describe(CProperty* property) {
  if (!property) return "none";
  PropertyText value;
  property->GetCurrentText(&value);
  return std::to_string(property->type()) + "\t" + value.value_or("");
}

// Random expressions over floats, integers, vectors and literals, nested up to four deep,
// give what the literal order of operations gives, to the bit of the printed value.
TEST_F(ExpressionTest, EvaluationMatchesTheLiteralOrderOfOperations) {
  for (const char* name : {"f", "g", "h"}) {
    auto property = std::make_unique<CProperty>(kPropertyFloat);
    property->SetName(name);
    property->SetCurrentFloat(name[0] == 'f' ? 1.75f : name[0] == 'g' ? -3.0f : 0.1f);
    box_->AddProperty(std::move(property));
  }
  const char* const kOperands[] = {"Box.f",           "Box.g", "Box.h", "Box.a", "Box.c",
                                   "Box.Translation", "0",     "7",     "0.3"};
  const char kOperators[] = {'+', '-', '*', '/'};
  std::mt19937 random(1234);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  std::function<std::string(int)> make = [&](int depth) {
    std::string text;
    const size_t terms = 1 + pick(5);
    for (size_t i = 0; i < terms; ++i) {
      if (i) text += kOperators[pick(4)];
      if (depth < 4 && pick(4) == 0)
        text += "(" + make(depth + 1) + ")";
      else
        text += kOperands[pick(std::size(kOperands))];
    }
    return text;
  };
  for (int n = 0; n < 3000; ++n) {
    const std::string text = make(0);
    SCOPED_TRACE(text);
    int error = -1;
    auto expression = ExpressionParser(engine_.get(), text.c_str(), &error);
    ASSERT_NE(expression, nullptr);
    EXPECT_EQ(Describe(ExpressionEvaluator(expression.get()).get()),
              Describe(ReferenceEvaluate(*expression).get()));
    // A copy evaluates alike.
    CExpression copy(*expression);
    EXPECT_EQ(Describe(ExpressionEvaluator(&copy).get()),
              Describe(ReferenceEvaluate(*expression).get()));
  }
  // A stored expression of 64 KiB: 32 768 terms.
  std::string sum = "1";
  for (int i = 1; i < 32768; ++i) sum += i % 2 ? "+1" : "-0";
  EXPECT_EQ(Evaluate(sum.c_str()), "8\t16385.000000");
}

// Float operands read without their properties' getters keep the arithmetic of Combine
// to the bit: NaN, infinities, signed zeros and division by zero, beside an alias whose
// number is read through its target.
TEST_F(ExpressionTest, FloatOperandsKeepTheArithmeticOfCombine) {
  const float kInfinity = std::numeric_limits<float>::infinity();
  const std::pair<const char*, float> kFloats[] = {{"n", std::numeric_limits<float>::quiet_NaN()},
                                                   {"p", kInfinity},
                                                   {"m", -kInfinity},
                                                   {"z", 0.0f},
                                                   {"nz", -0.0f},
                                                   {"f", 1.75f},
                                                   {"big", 3e38f}};
  for (const auto& [name, value] : kFloats) {
    auto property = std::make_unique<CProperty>(kPropertyFloat);
    property->SetName(name);
    property->SetCurrentFloat(value);
    box_->AddProperty(std::move(property));
  }
  box_->FindProperty("Translation")->SetCurrentVector({0.0f, 2.0f, 0.0f});
  auto alias = CProperty::InitAlias(kPropertyFloat, box_->FindProperty("Translation"), 1);
  ASSERT_NE(alias, nullptr);
  alias->SetName("ty");
  box_->AddProperty(std::move(alias));
  struct Case {
    const char* text;
    float expected;  // compared by bits; NaN only as NaN
  };
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const Case kCases[] = {
      {"Box.f/Box.z", 0.0f},       {"Box.f/Box.nz", 0.0f},         {"Box.z/Box.z", 0.0f},
      {"Box.p/Box.z", 0.0f},       {"Box.n/Box.z", 0.0f},          {"Box.p-Box.p", kNaN},
      {"Box.p*Box.z", kNaN},       {"Box.n+Box.f", kNaN},          {"Box.p+Box.f", kInfinity},
      {"Box.m*Box.f", -kInfinity}, {"Box.big*Box.big", kInfinity}, {"Box.f/Box.p", 0.0f},
      {"Box.nz-Box.z", -0.0f},     {"Box.nz*Box.f", -0.0f},        {"Box.ty*Box.f+Box.z", 3.5f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    int error = -1;
    auto expression = ExpressionParser(engine_.get(), c.text, &error);
    ASSERT_NE(expression, nullptr);
    std::unique_ptr<CProperty> result = ExpressionEvaluator(expression.get());
    std::unique_ptr<CProperty> reference = ReferenceEvaluate(*expression);
    ASSERT_NE(result, nullptr);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(result->type(), kPropertyFloat);
    float value = 1.0f, expected = 2.0f;
    ASSERT_TRUE(result->GetCurrentFloat(&value));
    ASSERT_TRUE(reference->GetCurrentFloat(&expected));
    EXPECT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(expected));
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(value));
    else
      EXPECT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(c.expected));
  }
}

// Float programs: the text's numbers are combined once where two of them meet, never
// regrouped with a property's number; a program deeper than the machine-stack part still
// runs; each result, also the one the expression keeps, is the literal order's to the bit.
TEST_F(ExpressionTest, FloatProgramsFoldOnlyNumbersThatMeet) {
  const float kInfinity = std::numeric_limits<float>::infinity();
  for (const auto& [name, value] : {std::pair{"f", 1.75f}, {"big", 3e38f}, {"z", 0.0f}}) {
    auto property = std::make_unique<CProperty>(kPropertyFloat);
    property->SetName(name);
    property->SetCurrentFloat(value);
    box_->AddProperty(std::move(property));
  }
  std::string deep = "Box.f";
  for (int i = 0; i < 40; ++i) deep = "Box.f+(" + deep + ")";
  struct Case {
    std::string text;
    float expected;
  };
  const Case kCases[] = {
      {"Box.big*2*0.5", kInfinity},  // (big x 2) x 0.5, not big x 1
      {"2*0.5*Box.big", 3e38f},
      {"1/0*Box.f", 0.0f},
      {"Box.f/0", 0.0f},
      {"Box.f/Box.z*3", 0.0f},
      {"3-1-1+Box.f", 2.75f},
      {"Box.f-(2-3)", 2.75f},
      {"(Box.f+1)*(2+3)/(4-4)", 0.0f},
      {"Box.f*(1+1)-(Box.f*2)", 0.0f},
      {"2+2+Box.z", 4.0f},
      {"Box.f-3*Box.f", -3.5f},  // a number and a property, then their difference
      {"Box.f+2/Box.z", 1.75f},
      {"Box.f*Box.f/Box.f-Box.z*Box.f", 1.75f},
      {"Box.f*", 0.0f},  // the trailing 0
      {deep, 41 * 1.75f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    int error = -1;
    auto expression = ExpressionParser(engine_.get(), c.text.c_str(), &error);
    ASSERT_NE(expression, nullptr);
    float value = 0.0f;
    ASSERT_TRUE(expression->EvaluateFloats(&value));
    EXPECT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(c.expected));
    std::unique_ptr<CProperty> reference = ReferenceEvaluate(*expression);
    EXPECT_EQ(Describe(ExpressionEvaluator(expression.get()).get()), Describe(reference.get()));
    EXPECT_EQ(Describe(expression->Evaluate()), Describe(reference.get()));
  }
}

// A float program reads each property's number where the property keeps it now: after a
// write, after the property became an alias (its old number is gone) and after it changed
// its type; the kept result follows from one program to the other.
TEST_F(ExpressionTest, FloatProgramsFollowTheirProperties) {
  for (const char* name : {"f", "g"}) {
    auto property = std::make_unique<CProperty>(kPropertyFloat);
    property->SetName(name);
    property->SetCurrentFloat(1.0f);
    box_->AddProperty(std::move(property));
  }
  CProperty* f = box_->FindProperty("f");
  CProperty* g = box_->FindProperty("g");
  int error = -1;
  auto expression = ExpressionParser(engine_.get(), "Box.f*2+Box.g", &error);
  ASSERT_NE(expression, nullptr);
  auto check = [&](const char* expected) {
    EXPECT_EQ(Describe(expression->Evaluate()), expected);
    EXPECT_EQ(Describe(ExpressionEvaluator(expression.get()).get()), expected);
    EXPECT_EQ(Describe(ReferenceEvaluate(*expression).get()), expected);
  };
  float value = 0.0f;
  check("8\t3.000000");
  ASSERT_TRUE(f->SetCurrentFloat(3.0f));
  check("8\t7.000000");
  // g becomes Translation's y (2): a float program no more.
  g->SetLinkName("Translation");
  g->SetComponentIndex(1);
  box_->LinkAliases();
  ASSERT_TRUE(g->is_alias());
  EXPECT_FALSE(expression->EvaluateFloats(&value));
  check("8\t8.000000");
  // A second expression over f alone still runs its float program, until f is retyped.
  auto second = ExpressionParser(engine_.get(), "Box.f-1", &error);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(second->EvaluateFloats(&value));
  EXPECT_EQ(value, 2.0f);
  f->SetType(kPropertyInt);
  EXPECT_FALSE(second->EvaluateFloats(&value));
  EXPECT_EQ(Describe(second->Evaluate()), Describe(ReferenceEvaluate(*second).get()));
  f->SetType(kPropertyFloat);
  ASSERT_TRUE(second->EvaluateFloats(&value));
  EXPECT_EQ(value, 2.0f);
  // A vector expression keeps its result as well, beside the float one of a copy.
  auto vectors = ExpressionParser(engine_.get(), "Box.Translation+Box.Translation", &error);
  ASSERT_NE(vectors, nullptr);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Describe(vectors->Evaluate()), Describe(ReferenceEvaluate(*vectors).get()));
    CExpression copy(*second);
    EXPECT_EQ(Describe(copy.Evaluate()), "8\t2.000000");
  }
}

// A fixture object beside Box: "Cup", with floats f (3) and g (1) and an int t.
CTransformObject* AddCup(CEngine* engine) {
  auto* cup = new CTransformObject(engine);
  cup->SetName("Cup");
  for (const auto& [name, type] :
       {std::pair{"f", kPropertyFloat}, {"g", kPropertyFloat}, {"t", kPropertyInt}}) {
    auto property = std::make_unique<CProperty>(type);
    property->SetName(name);
    cup->AddProperty(std::move(property));
  }
  cup->FindProperty("f")->SetCurrentFloat(3.0f);
  cup->FindProperty("g")->SetCurrentFloat(1.0f);
  cup->FindProperty("Translation")->SetCurrentVector({1.0f, 2.0f, 3.0f});
  cup->AddChild(engine->GetRootNode());
  return cup;
}

// Expressions hold the properties they name and their targets by reference: however a
// property leaves (removed from its object, replaced by one of its name, its object
// deleted), each way of evaluating gives no result and a binding assigns nothing, also
// once a new property has taken the old one's name or memory. Before, both the float
// program and the general path read the freed property.
TEST_F(ExpressionTest, OperandsAndTargetsThatLeaveGiveNoResult) {
  struct Case {
    const char* what;
    std::function<void(CTransformObject*)> leave;
  };
  const Case kCases[] = {
      {"removed", [](CTransformObject* cup) { cup->RemoveProperty(cup->FindProperty("f")); }},
      {"replaced",
       [](CTransformObject* cup) {
         auto f = std::make_unique<CProperty>(kPropertyFloat);
         f->SetName("f");
         f->SetCurrentFloat(100.0f);
         cup->ReplaceProperty(std::move(f));
       }},
      {"object deleted",
       [](CTransformObject* cup) {
         cup->Disconnect();
         delete cup;
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    CTransformObject* cup = AddCup(engine_.get());
    CProperty* a = box_->FindProperty("a");
    int error = -1;
    // A float program, the general path over a vector, and a binding into the leaving
    // object's int (evaluated over Box, which stays).
    auto floats = ExpressionParser(engine_.get(), "Cup.f*2+Cup.g", &error);
    auto vector = ExpressionParser(engine_.get(), "Cup.Translation*Cup.f", &error);
    auto into_cup = ExpressionParser(engine_.get(), "Box.a*2", &error);
    ASSERT_TRUE(floats && vector && into_cup);
    floats->SetTarget(a);
    into_cup->SetTarget(cup->FindProperty("t"));
    CExpressionBindingList list(engine_.get());
    CExpressionBinding* over_cup = list.Add(std::move(floats));
    CExpressionBinding* target_in_cup = list.Add(std::move(into_cup));
    CExpression* program = over_cup->GetExpression();
    EXPECT_EQ(Describe(program->Evaluate()), "8\t7.000000");
    EXPECT_EQ(Describe(vector->Evaluate()), "16\t3.0000,6.0000,9.0000");
    ASSERT_TRUE(over_cup->Execute());
    ASSERT_TRUE(target_in_cup->Execute());
    int32_t value = 0;
    ASSERT_TRUE(a->GetCurrentInt(&value));
    EXPECT_EQ(value, 7);
    ASSERT_TRUE(a->SetCurrentInt(3));

    c.leave(cup);
    // Whatever is made now may land where the old property was; its name is taken again.
    CTransformObject* other = AddCup(engine_.get());
    for (CExpression* e : {program, vector.get()}) {
      EXPECT_EQ(e->Evaluate(), nullptr);
      EXPECT_EQ(ExpressionEvaluator(e), nullptr);
      CExpression copy(*e);
      EXPECT_EQ(ExpressionEvaluator(&copy), nullptr);
    }
    float unused = 0.0f;
    EXPECT_FALSE(program->EvaluateFloats(&unused));
    EXPECT_FALSE(over_cup->Execute());
    ASSERT_TRUE(a->GetCurrentInt(&value));
    EXPECT_EQ(value, 3);
    // The target of the other binding went with its object; the other operands stayed.
    const bool target_gone = std::string(c.what) == "object deleted";
    EXPECT_EQ(target_in_cup->GetExpression()->GetTarget() == nullptr, target_gone);
    EXPECT_EQ(target_in_cup->Execute(), !target_gone);
    other->Disconnect();
    delete other;
    if (!target_gone) {
      cup->Disconnect();
      delete cup;
    }
    EXPECT_FALSE(target_in_cup->Execute());
  }
}

// Names are bound when the text is parsed: renaming the property or its object keeps the
// expression on the same property, and a new one of the old names is not taken instead.
TEST_F(ExpressionTest, OperandsStayWithTheirPropertiesThroughRenames) {
  CTransformObject* cup = AddCup(engine_.get());
  int error = -1;
  auto expression = ExpressionParser(engine_.get(), "Cup.f*2+Cup.g", &error);
  ASSERT_NE(expression, nullptr);
  expression->SetTarget(cup->FindProperty("t"));
  EXPECT_EQ(Describe(expression->Evaluate()), "8\t7.000000");
  cup->FindProperty("f")->SetName("h");
  cup->SetName("Mug");
  CTransformObject* impostor = AddCup(engine_.get());
  impostor->FindProperty("f")->SetCurrentFloat(50.0f);
  ASSERT_TRUE(cup->FindProperty("h")->SetCurrentFloat(4.0f));
  EXPECT_EQ(Describe(expression->Evaluate()), "8\t9.000000");
  EXPECT_EQ(Describe(ExpressionEvaluator(expression.get()).get()), "8\t9.000000");
  EXPECT_EQ(expression->GetTarget(), cup->FindProperty("t"));
}

TEST_F(ExpressionTest, EvaluationLeavesOperandsAndAssignsTheTarget) {
  int error = 0;
  auto expression = ExpressionParser(engine_.get(), "Box.Translation+Box.Translation", &error);
  ASSERT_NE(expression, nullptr);
  CProperty* translation = box_->FindProperty("Translation");
  expression->SetTarget(translation);
  auto result = ExpressionEvaluator(expression.get());
  ASSERT_NE(result, nullptr);
  CVector3 v;
  translation->GetCurrentVector(&v);
  EXPECT_EQ(v.x, 1.0f);  // operands are read through clones
  expression->AssignResult(result.get());
  translation->GetCurrentVector(&v);
  EXPECT_EQ(v.x, 2.0f);
  EXPECT_EQ(v.z, 6.0f);
  // A missing or unparsed expression evaluates to a float 0.
  auto zero = ExpressionEvaluator(nullptr);
  float f = -1;
  ASSERT_NE(zero, nullptr);
  EXPECT_TRUE(zero->GetCurrentFloat(&f));
  EXPECT_EQ(f, 0.0f);
}

TEST_F(ExpressionTest, StoredBindingsParseAndRun) {
  CProperty* a = box_->FindProperty("a");
  const std::string text = "chunk 72EN { chunk 7ESB { i32 5; str \"Box.b*2\" \"second\"; i32 " +
                           std::to_string(a->id()) +
                           " } end }\n"
                           "chunk 72EN { chunk 7ESB { i32 6; str \"(2\" \"\"; i32 0 } end }\n"
                           "chunk 72EN { chunk 7ESB { i32 7; str \"1\" } end }\n"
                           "end";
  std::vector<uint8_t> bytes;
  tools::PackError pack_error;
  ASSERT_TRUE(tools::PackPayload(text, MakeTag("0951"), &bytes, &pack_error)) << pack_error.message;
  CMemoryStream memory;
  memory.Write(bytes.data(), bytes.size());
  auto stream = CChunkStream::InitOverMemory(memory, false);
  CExpressionBindingList list(engine_.get());
  EXPECT_TRUE(list.Read(*stream));
  ASSERT_EQ(list.GetCount(), 3);  // a binding that ended short is kept
  CExpressionBinding* first = list.FindById(5);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->GetExpression(), nullptr);
  EXPECT_STREQ(first->GetExpression()->GetSecondText(), "second");
  EXPECT_EQ(first->GetExpression()->GetTarget(), a);
  EXPECT_TRUE(first->Execute());
  int32_t value = 0;
  a->GetCurrentInt(&value);
  EXPECT_EQ(value, 10);
  CExpressionBinding* bad = list.FindById(6);
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->GetExpression(), nullptr);
  EXPECT_STREQ(bad->GetText(), "(2");
  EXPECT_FALSE(bad->Execute());
  // Add gives a new id.
  CExpressionBinding* added = list.Add(ExpressionParser(engine_.get(), "1", &value));
  EXPECT_NE(added->GetId(), 0);
  EXPECT_EQ(list.FindById(added->GetId()), added);
  // Many actions naming bindings by id: one walk of the list for all of them.
  const size_t walked = list.GetIdIndexWalked();
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(list.FindById(5), first);
  EXPECT_EQ(list.GetIdIndexWalked(), walked);
}

}  // namespace
}  // namespace plenar
