/*
 * Drives single properties and then property lists through comparison, arithmetic, value changes,
 * aliasing, cloning and destruction. The table tests build their operands with Make, which parses
 * text into a value of a given type, and mostly check results as text again, so one row format
 * serves all seven types. The alias tests write through one property and read the result in
 * another, or in the variable that holds the matrix. List tests start from Named properties that
 * carry a link name, which stays a plain name until LinkAliases turns it into a binding.
 */
#include "player/scene/property.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>

#include "player/scene/object_id.h"
#include "player/scene/value_test_util.h"

namespace plenar {
namespace {

using testing::kBool;
using testing::kFloat;
using testing::kInt;
using testing::kMatrix;
using testing::kQuaternion;
using testing::kText;
using testing::kVector;
constexpr int32_t kUnknown = 3;  // a type id outside the seven
constexpr int32_t kNone = 0;     // no result

constexpr PropertyOperator kAdd = PropertyOperator::kAdd;
constexpr PropertyOperator kSub = PropertyOperator::kSubtract;
constexpr PropertyOperator kMul = PropertyOperator::kMultiply;
constexpr PropertyOperator kDiv = PropertyOperator::kDivide;

// The "%.4f" text form of a list of numbers, as the C library writes it.
std::string Fixed4(std::initializer_list<float> values) {
  std::string text;
  for (float v : values) {
    // 64 bytes hold the longest finite float in this form: a sign, 39 digits, the point, four
    // decimals and the terminator make 46.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.4f", v);
    // The comma goes before each value but the first, so {1, 2} gives "1.0000,2.0000" with none at
    // the end.
    text += (text.empty() ? "" : ",") + std::string(buffer);
  }
  return text;
}

// The text of a translation matrix, as the system writes it.
std::string Moved(float x, float y, float z) {
  // The sixteen numbers are in row-major order, so the translation ends each of the first three
  // rows, at elements 3, 7 and 11.
  return Fixed4({1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1});
}

// A property of `type` whose three values are set from `text` (null keeps the defaults).
// Types outside the seven are made as integers and then relabelled.
std::unique_ptr<CProperty> Make(int32_t type, const char* text) {
  const bool known = type != kUnknown;
  // A property constructed with a type outside the seven has no values at all, so the text would
  // have nowhere to go. Made as an integer it holds one, and SetType afterwards changes only what
  // the property claims to be.
  auto property = std::make_unique<CProperty>(known ? type : kInt);
  if (text != nullptr) property->SetText(text);
  if (!known) property->SetType(type);
  return property;
}

std::string CurrentText(CProperty& property) {
  PropertyText text;
  property.GetCurrentText(&text);
  // An unset text prints as "<null>", which keeps it apart from a text that is set but empty.
  return text ? *text : "<null>";
}

// The expected codes are sums of bits: 1 is equal, 2 is different, and ordered types add 4 when
// the left side is greater or 8 when it is less. So 5 against 3 gives 2 + 4 = 6, and 3 against 5
// gives 2 + 8 = 10. Booleans and matrices have no order here and give just 1 or 2.
TEST(PropertyTest, CompareTable) {
  struct Case {
    int32_t left_type;
    const char* left;
    int32_t right_type;
    const char* right;
    int expected;
  };
  // The rows below keep bare pointers into this string, so it has to be a named variable that
  // outlives the table.
  const std::string moved = Moved(1, 2, 3);
  // Vectors and quaternions compare by length: "3,4,0" equals "0,0,5" because both have length 5,
  // and "0,0,0,2" equals "1,1,1,1" because both have length 2. NaN gives 10 on either side, so
  // swapping the operands does not always turn a 10 into a 6. An unknown left type is different
  // from everything it is compared with here, even the same number.
  const Case kCases[] = {
      {kInt, "3", kInt, "5", 10},
      {kInt, "5", kInt, "3", 6},
      {kInt, "5", kInt, "5", 1},
      {kInt, "3", kText, "5", 10},  // the right side is read as the left type
      {kText, "b", kText, "a", 6},
      {kText, "a", kText, "b", 10},
      {kText, "\xE9", kText, "a", 6},  // bytes compare unsigned
      {kText, nullptr, kText, "", 1},  // a missing text counts as empty
      {kBool, "true", kBool, "false", 2},
      {kBool, "true", kBool, "TRUE", 1},
      {kFloat, "1.5", kFloat, "2", 10},
      {kFloat, "2", kFloat, "2", 1},
      {kFloat, "nan", kFloat, "1", 10},
      {kFloat, "1", kFloat, "nan", 10},
      {kVector, "3,4,0", kVector, "0,0,5", 1},  // by length
      {kVector, "1,0,0", kVector, "0,2,0", 10},
      {kQuaternion, "0,0,0,2", kQuaternion, "1,1,1,1", 1},
      {kQuaternion, "0,0,0,3", kQuaternion, "1,1,1,1", 6},
      {kMatrix, moved.c_str(), kMatrix, moved.c_str(), 1},
      {kMatrix, moved.c_str(), kMatrix, nullptr, 2},
      {kUnknown, "1", kInt, "1", 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.left_type << " " << (c.left ? c.left : "null") << " vs "
                                      << (c.right ? c.right : "null"));
    auto left = Make(c.left_type, c.left);
    auto right = Make(c.right_type, c.right);
    EXPECT_EQ(left->Compare(right.get()), c.expected);
  }
}

TEST(PropertyTest, CombineTable) {
  struct Case {
    int32_t left_type;
    // These are strings and not pointers as in the compare table, because many rows build their
    // text from temporaries that would be gone once the row is initialised.
    std::string left;
    int32_t right_type;
    std::string right;
    PropertyOperator op;
    // kNone stands for a null result, and the row's result text is then not looked at.
    int32_t result_type;
    std::string result;  // the current value as text
  };
  const std::string identity = Moved(0, 0, 0);
  const std::string quaternion_identity = Fixed4({0, 0, 0, 1});
  const std::string zero = Fixed4({0, 0, 0});
  // The left type picks the rules. Integers wrap (65536 * 65536 gives 0) and truncate (-7 / 2
  // gives -3), and dividing a number by zero gives 0, while a vector divided by zero gives inf. An
  // integer with a float becomes a float: 7 / 2 is 3.5. A number minus a vector is the vector's x
  // minus the number, 5 - 1 = 4, in the number's type. Vector times vector is the dot product in
  // x: 4 + 10 + 18 = 32. Operators a pair does not support tend to give zero or identity instead
  // of null.
  const Case kCases[] = {
      {kText, "ab", kInt, "5", kAdd, kText, "ab5"},
      {kText, "ab", kVector, "1,2,3", kAdd, kText, "ab" + Fixed4({1, 2, 3})},
      {kText, "ab", kInt, "5", kSub, kText, "ab"},
      {kText, "ab", kUnknown, "5", kMul, kText, "ab"},

      {kInt, "7", kInt, "2", kAdd, kInt, "9"},
      {kInt, "7", kInt, "2", kSub, kInt, "5"},
      {kInt, "7", kInt, "2", kMul, kInt, "14"},
      {kInt, "7", kInt, "2", kDiv, kInt, "3"},
      {kInt, "-7", kInt, "2", kDiv, kInt, "-3"},
      {kInt, "7", kInt, "0", kDiv, kInt, "0"},
      {kInt, "-2147483648", kInt, "-1", kDiv, kInt, "-2147483648"},
      {kInt, "2147483647", kInt, "1", kAdd, kInt, "-2147483648"},
      {kInt, "65536", kInt, "65536", kMul, kInt, "0"},
      {kInt, "7", kText, "2", kAdd, kInt, "9"},
      {kInt, "7", kBool, "true", kAdd, kInt, "8"},
      {kInt, "7", kFloat, "2", kDiv, kFloat, "3.500000"},
      {kInt, "7", kFloat, "0", kDiv, kFloat, "0.000000"},
      {kInt, "4", kUnknown, "1", kAdd, kNone, ""},

      {kFloat, "2.5", kInt, "2", kMul, kFloat, "5.000000"},
      {kFloat, "2.5", kText, "1.5", kAdd, kFloat, "4.000000"},
      {kFloat, "2.5", kBool, "true", kSub, kFloat, "1.500000"},
      {kFloat, "2.5", kFloat, "0", kDiv, kFloat, "0.000000"},
      {kFloat, "2.5", kUnknown, "1", kAdd, kNone, ""},

      {kInt, "1", kVector, "1,2,3", kAdd, kVector, Fixed4({2, 3, 4})},
      {kInt, "1", kVector, "5,2,3", kSub, kInt, "4"},
      {kFloat, "1.5", kVector, "5,2,3", kSub, kFloat, "3.500000"},
      {kInt, "1", kVector, "5,2,3", kMul, kVector, zero},
      {kFloat, "1.5", kVector, "5,2,3", kDiv, kFloat, "0.000000"},
      {kInt, "4", kQuaternion, "0,0,0,1", kAdd, kInt, "0"},
      {kFloat, "4", kMatrix, identity, kMul, kFloat, "0.000000"},

      {kBool, "true", kBool, "false", kAdd, kBool, "true"},
      {kBool, "true", kBool, "false", kSub, kBool, "true"},
      {kBool, "true", kBool, "true", kSub, kBool, "false"},
      {kBool, "true", kBool, "false", kMul, kBool, "false"},
      {kBool, "true", kText, "TRUE", kDiv, kBool, "true"},
      {kBool, "false", kUnknown, "1", kAdd, kBool, "true"},

      {kVector, "1,2,3", kVector, "4,5,6", kAdd, kVector, Fixed4({5, 7, 9})},
      {kVector, "1,2,3", kVector, "4,5,6", kSub, kVector, Fixed4({-3, -3, -3})},
      {kVector, "1,2,3", kVector, "4,5,6", kMul, kVector, Fixed4({32, 0, 0})},
      {kVector, "1,2,3", kVector, "4,5,6", kDiv, kVector, zero},
      {kVector, "1,2,3", kText, "1,1,1", kAdd, kVector, Fixed4({2, 3, 4})},
      {kVector, "1,2,3", kBool, "true", kSub, kVector, Fixed4({0, 1, 2})},
      {kVector, "1,2,3", kFloat, "2", kMul, kVector, Fixed4({2, 4, 6})},
      {kVector, "1,2,3", kFloat, "2", kDiv, kVector, Fixed4({0.5f, 1, 1.5f})},
      {kVector, "1,2,3", kInt, "0", kDiv, kVector, "inf,inf,inf"},
      {kVector, "1,0,0", kMatrix, Moved(0, 0, 5), kAdd, kVector, Fixed4({1, 0, 5})},
      {kVector, "1,0,0", kMatrix, Moved(0, 0, 5), kDiv, kVector, Fixed4({1, 0, 5})},
      {kVector, "1,2,3", kQuaternion, "0,0,0,2", kSub, kVector, Fixed4({4, 8, 12})},
      {kVector, "1,2,3", kUnknown, "1", kAdd, kNone, ""},

      {kQuaternion, "1,0,0,0", kQuaternion, "0,1,0,0", kMul, kQuaternion, Fixed4({0, 0, 1, 0})},
      {kQuaternion, "1,0,0,0", kText, "0,1,0,0", kMul, kQuaternion, Fixed4({0, 0, 1, 0})},
      {kQuaternion, "1,0,0,0", kQuaternion, "0,1,0,0", kAdd, kQuaternion, quaternion_identity},
      {kQuaternion, "1,0,0,0", kFloat, "2", kMul, kQuaternion, quaternion_identity},
      {kQuaternion, "1,0,0,0", kVector, "1,2,3", kMul, kVector, zero},
      {kQuaternion, "1,0,0,0", kUnknown, "1", kMul, kNone, ""},

      {kMatrix, Moved(1, 2, 3), kMatrix, Moved(0, 0, 5), kMul, kMatrix, Moved(1, 2, 8)},
      {kMatrix, Moved(1, 2, 3), kMatrix, Moved(0, 0, 5), kAdd, kMatrix, identity},
      {kMatrix, Moved(1, 2, 3), kQuaternion, "0,0,1,0", kMul, kMatrix,
       Fixed4({-1, 0, 0, 1, 0, -1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1})},
      {kMatrix, Moved(0, 0, 5), kVector, "1,0,0", kMul, kVector, Fixed4({1, 0, 5})},
      {kMatrix, Moved(0, 0, 5), kVector, "1,0,0", kAdd, kVector, zero},
      {kMatrix, Moved(1, 2, 3), kInt, "3", kMul, kMatrix, identity},
      {kMatrix, Moved(1, 2, 3), kUnknown, "3", kMul, kNone, ""},

      {kUnknown, "1", kInt, "1", kAdd, kNone, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << c.left_type << " " << c.left << " op " << static_cast<int>(c.op) << " "
                 << c.right_type << " " << c.right);
    auto left = Make(c.left_type, c.left.c_str());
    auto right = Make(c.right_type, c.right.c_str());
    auto result = left->Combine(right.get(), c.op);
    // A null result has nothing to read, so the row is finished after this check.
    if (c.result_type == kNone) {
      EXPECT_EQ(result, nullptr);
      continue;
    }
    // The lines below dereference the result, so a null here has to end the test instead of just
    // recording a failure.
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->type(), c.result_type);
    // Comparing text also pins the number format of the type: an integer 3 reads "3", a float 3.5
    // reads "3.500000".
    EXPECT_EQ(CurrentText(*result), c.result);
    // The result is a property of its own, without a name and with the flags of a newly made one.
    EXPECT_FALSE(result->name().has_value());
    EXPECT_EQ(result->flags(), kPropertyDefaultFlags);
  }
}

TEST(PropertyTest, CurrentPreviousAndInitial) {
  // Make sets all three values, so initial, current and previous start out as 5 and nothing counts
  // as changed.
  auto p = Make(kInt, "5");
  EXPECT_FALSE(p->HasChanged());
  EXPECT_TRUE(p->SetCurrentInt(7));
  int32_t value = 0;
  // Setting the current value first moves the old one into previous, so 5 lands there when 7 is
  // written.
  p->previous()->GetInt(&value, 0);
  EXPECT_EQ(value, 5);
  p->GetCurrentInt(&value);
  EXPECT_EQ(value, 7);
  EXPECT_TRUE(p->HasChanged());
  EXPECT_TRUE(p->SetCurrentInt(8));

  // Reset puts the initial 5 back as current but does not record a step: previous stays at 7, the
  // value before 8, and does not become 8.
  p->Reset();
  p->GetCurrentInt(&value);
  EXPECT_EQ(value, 5);
  p->previous()->GetInt(&value, 0);
  EXPECT_EQ(value, 7);

  auto source = Make(kFloat, "2.5");
  // The source value is converted to this property's own type, so the float 2.5 arrives as the
  // integer 2.
  EXPECT_TRUE(p->SetCurrentFrom(source.get()));
  p->GetCurrentInt(&value);
  EXPECT_EQ(value, 2);
  EXPECT_FALSE(p->SetCurrentText(nullptr));

  auto text = Make(kText, "x");
  // A whole-property setter writes all three values and keeps the type: the text property stores
  // the float as "2.500000" and forgets "x".
  text->SetFloat(2.5f);
  for (CPropertyValue* v : {text->initial(), text->current(), text->previous()}) {
    PropertyText t;
    v->GetString(&t, 0);
    EXPECT_EQ(t, "2.500000");
  }
  auto copy = Make(kInt, nullptr);
  // The source's initial value is 5 while its current one was last read as 2. All three values of
  // the copy come out as 5, so the source's current value is not what gets copied.
  copy->CopyFrom(p.get());
  for (CPropertyValue* v : {copy->initial(), copy->current(), copy->previous()}) {
    v->GetInt(&value, 0);
    EXPECT_EQ(value, 5);
  }
}

TEST(PropertyTest, HasChangedTable) {
  struct Case {
    int32_t type;
    const char* before;
    const char* after;
    bool changed;
  };
  // HasChanged compares current with previous by value and not by spelling: "true" and "TRUE" are
  // the same, and so are 0 and -0. NaN differs from itself and so always counts as changed, as
  // does the unknown type even when the same text is written twice.
  const Case kCases[] = {
      {kText, "a", "a", false},
      {kText, "a", "b", true},
      {kText, nullptr, "", false},  // a missing text counts as empty
      {kInt, "1", "2", true},
      {kBool, "true", "TRUE", false},
      {kFloat, "0", "-0", false},
      {kFloat, "nan", "nan", true},
      {kVector, "1,2,3", "1,2,3", false},
      {kVector, "1,2,3", "1,2,4", true},
      {kQuaternion, "0,0,0,1", "0,0,0,1", false},
      {kQuaternion, "0,0,0,1", "0,0,0,2", true},
      {kMatrix, nullptr, nullptr, false},
      {kMatrix, nullptr, "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,2", true},
      {kUnknown, "1", "1", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << (c.before ? c.before : "null") << " -> "
                                      << (c.after ? c.after : "null"));
    auto p = Make(c.type, c.before);
    // The return value is left unchecked because rows with a null text may be refused. This call
    // is also what moves the "before" value into previous.
    p->SetCurrentText(c.after);
    EXPECT_EQ(p->HasChanged(), c.changed);
  }
}

// A property can keep its current value in a variable of the caller, so a write through the
// property shows up in the variable at once. The initial value is the property's own copy, taken
// when it is constructed, and later writes leave it alone.
TEST(PropertyTest, StorageInAVariable) {
  PropertyText name = "node";
  CProperty text(&name);
  EXPECT_TRUE(text.SetCurrentText("renamed"));
  EXPECT_EQ(name, "renamed");
  PropertyText initial;
  text.initial()->GetString(&initial, 0);
  EXPECT_EQ(initial, "node");

  CMatrix4x4 local;
  local.SetIdentity();
  CProperty transform(&local);
  CMatrix4x4 moved;
  moved.SetIdentity().SetTranslation(1, 2, 3);
  EXPECT_TRUE(transform.SetCurrentMatrix(moved));
  EXPECT_EQ(local.m[11], 3);
  CMatrix4x4 loaded;
  transform.GetInitialMatrix(&loaded);
  // The variable now holds 3 in this element, but the initial value still has the identity matrix
  // from before the write.
  EXPECT_EQ(loaded.m[11], 0);
}

// A vector alias of a matrix stands for its translation and a quaternion alias for its rotation.
// Neither has a value of its own while linked, so a write through one must leave the other's part
// of the shared matrix intact.
TEST(PropertyTest, AliasesOfATransform) {
  CMatrix4x4 local;
  // Declared before the list so that it is destroyed after it: the transform property stores its
  // current value here.
  local.SetIdentity().SetTranslation(1, 2, 3);
  CPropertyList list;
  CProperty* transform = list.AddProperty(std::make_unique<CProperty>(&local));
  transform->SetName("Transform");
  CProperty* translation = list.AddProperty(CProperty::InitAlias(kVector, transform, 0));
  CProperty* rotation = list.AddProperty(CProperty::InitAlias(kQuaternion, transform, 0));
  ASSERT_NE(translation, nullptr);
  ASSERT_NE(rotation, nullptr);
  EXPECT_EQ(translation->link_target(), transform);

  CVector3 v;
  translation->GetCurrentVector(&v);
  EXPECT_EQ(v.z, 3);
  EXPECT_TRUE(translation->SetCurrentVector({4, 5, 6}));
  EXPECT_EQ(local.m[3], 4);
  EXPECT_TRUE(translation->HasChanged());  // asks the target

  // The quaternion is given with length 2, yet the diagonal comes out as exactly -1, so its length
  // is divided out. Using it unscaled would give 1 - 2 * 2 * 2 = -7.
  EXPECT_TRUE(rotation->SetCurrentQuaternion(CQuaternion(0, 0, 2, 0)));  // half turn about z
  EXPECT_EQ(local.m[0], -1);
  EXPECT_EQ(local.m[5], -1);
  EXPECT_EQ(local.m[7], 5);  // translation kept

  translation->SetText("9,9,9");  // whole-property setters leave aliases alone
  EXPECT_EQ(local.m[3], 4);

  // Cloning an alias gives a second alias of the same target and not a copy of the value, so the
  // write through the clone below reaches the matrix.
  auto clone = translation->Clone();
  EXPECT_EQ(clone->link_target(), transform);
  clone->SetCurrentVector({7, 8, 9});
  EXPECT_EQ(local.m[3], 7);

  translation->GetCurrentVector(&v);
  EXPECT_EQ(v.x, 7);

  // Replacing the target leaves its aliases as plain properties with their last values.
  auto replacement = std::make_unique<CProperty>(kMatrix);
  replacement->SetName("Transform");
  // This destroys the old transform, so the pointer to it must not be used from here on. The clone
  // is released along with the translation although it was never added to the list.
  list.ReplaceProperty(std::move(replacement));
  EXPECT_FALSE(translation->is_alias());
  EXPECT_FALSE(clone->is_alias());
  translation->GetCurrentVector(&v);
  EXPECT_EQ(v.x, 7);
  EXPECT_TRUE(translation->SetCurrentVector({0, 0, 0}));
  // The former alias now has its own storage, so writing 0,0,0 to it no longer reaches the matrix.
  EXPECT_EQ(local.m[3], 7);
}

TEST(PropertyTest, CloneOfAPlainProperty) {
  auto p = Make(kInt, "5");
  p->SetName("count");
  p->SetId(77);
  p->SetFlags(kPropertyBuiltIn);
  p->SetCurrentInt(9);
  // The clone takes the values, 5 as initial and previous and 9 as current, but not the identity:
  // name, id and flags go back to those of a new property. The id 0 lets a list assign a fresh one
  // when the clone is added.
  auto clone = p->Clone();
  int32_t value = 0;
  clone->initial()->GetInt(&value, 0);
  EXPECT_EQ(value, 5);
  clone->previous()->GetInt(&value, 0);
  EXPECT_EQ(value, 5);
  clone->GetCurrentInt(&value);
  EXPECT_EQ(value, 9);
  EXPECT_FALSE(clone->name().has_value());
  EXPECT_EQ(clone->id(), 0);
  EXPECT_EQ(clone->flags(), kPropertyDefaultFlags);
}

// A null link makes a plain property. A given link is only a name until LinkAliases looks it up in
// the list, so the target may be added later. The index picks a component of the target; -1 is the
// default of a new property.
std::unique_ptr<CProperty> Named(int32_t type, const char* name, const char* link = nullptr,
                                 int16_t index = -1) {
  auto p = std::make_unique<CProperty>(type);
  p->SetName(name);
  p->SetLinkName(link);
  p->SetComponentIndex(index);
  return p;
}

std::vector<std::string> Names(const CPropertyList& list) {
  std::vector<std::string> names;
  // The name is dereferenced without a test, so this helper works only for lists in which every
  // property is named.
  for (CProperty* p = list.first(); p != nullptr; p = p->next()) names.push_back(*p->name());
  return names;
}

TEST(PropertyTest, FloatMadeInOnePieceActsAsOneMadeValueByValue) {
  auto piece = CProperty::MakeFloat(2.5f);
  auto parts = Make(kFloat, nullptr);
  // Only the current value is set, so initial and previous keep their defaults. MakeFloat has to
  // end in this same state, not with 2.5 in all three values.
  parts->SetCurrentFloat(2.5f);
  ASSERT_EQ(piece->type(), kFloat);
  EXPECT_EQ(piece->flags(), parts->flags());
  auto values = [](CProperty& p) {
    // The -1 stays visible where a getter writes nothing, so a failed read cannot pass for a real
    // 0.
    float v[3] = {-1, -1, -1};
    p.initial()->GetFloat(&v[0], 0);
    p.current()->GetFloat(&v[1], 0);
    p.previous()->GetFloat(&v[2], 0);
    return std::vector<float>(v, v + 3);
  };
  EXPECT_EQ(values(*piece), values(*parts));
  EXPECT_EQ(piece->HasChanged(), parts->HasChanged());
  piece->Reset();
  parts->Reset();
  EXPECT_EQ(values(*piece), values(*parts));
  EXPECT_EQ(CurrentText(*piece->Clone()), CurrentText(*parts->Clone()));

  // An alias of it reads and writes through; once the float is gone the alias keeps the
  // last value it read.
  piece->SetCurrentFloat(4.0f);
  auto alias = CProperty::InitAlias(kFloat, piece.get(), 0);
  ASSERT_NE(alias, nullptr);
  EXPECT_TRUE(alias->SetCurrentFloat(6.0f));
  float read = 0;
  piece->GetCurrentFloat(&read);
  EXPECT_EQ(read, 6.0f);
  // Destroying the target turns the alias into a plain property, which must still give the 6 that
  // was written through it.
  piece.reset();
  EXPECT_FALSE(alias->is_alias());
  alias->GetCurrentFloat(&read);
  EXPECT_EQ(read, 6.0f);

  // Linked to a target, it drops the values it holds for ones bound to the target.
  CPropertyList list;
  CProperty* base = list.AddProperty(Named(kVector, "Base"));
  auto linked = CProperty::MakeFloat(1.0f);
  linked->SetName("Y");
  linked->SetLinkName("Base");
  // Component 1 of the vector is y, so the 9 written through the linked float has to appear in v.y
  // below.
  linked->SetComponentIndex(1);
  CProperty* y = list.AddProperty(std::move(linked));
  list.LinkAliases();
  ASSERT_EQ(y->link_target(), base);
  EXPECT_TRUE(y->SetCurrentFloat(9.0f));
  CVector3 v;
  base->GetCurrentVector(&v);
  EXPECT_EQ(v.y, 9.0f);
}

TEST(PropertyListTest, AddFindRemove) {
  CPropertyList list;
  // Ids are handed out from a global counter that steps up before use, so 100 here makes the first
  // added property 101. Setting it keeps the check independent of the tests that ran before.
  SetObjectIdCounter(100);
  CProperty* a = list.AddProperty(Named(kInt, "a"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->id(), 101);
  EXPECT_EQ(a->owner(), &list);
  auto with_id = Named(kInt, "b");
  with_id->SetId(55);
  CProperty* b = list.AddProperty(std::move(with_id));
  // An id set before adding is kept; the list hands out a new one only where the property has
  // none.
  EXPECT_EQ(b->id(), 55);
  EXPECT_EQ(list.AddProperty(Named(kFloat, "a")), nullptr);  // name taken
  CProperty* unnamed = list.AddProperty(std::make_unique<CProperty>(kInt));
  // Uniqueness applies to names alone, so a second property without a name is accepted.
  EXPECT_NE(list.AddProperty(std::make_unique<CProperty>(kInt)), nullptr);

  EXPECT_EQ(list.FindProperty("a"), a);
  EXPECT_EQ(list.FindProperty("A"), nullptr);
  EXPECT_EQ(list.FindProperty(nullptr), nullptr);
  EXPECT_EQ(list.FindById(55), b);
  EXPECT_EQ(list.FindById(unnamed->id()), unnamed);

  CPropertyList other;
  // A list ignores a property it does not own, so this call must leave the property in its real
  // list.
  other.RemoveProperty(a);  // not in that list
  EXPECT_EQ(list.FindProperty("a"), a);
  // The property is destroyed here; its pointer is not used again and only its absence is checked.
  list.RemoveProperty(a);
  EXPECT_EQ(list.FindProperty("a"), nullptr);
  EXPECT_EQ(list.first(), b);

  b->SetCurrentInt(3);
  list.ResetAll();
  int32_t value = -1;
  b->GetCurrentInt(&value);
  EXPECT_EQ(value, 0);
}

TEST(PropertyListTest, ReplaceKeepsTheLastOfOneName) {
  CPropertyList list;
  list.ReplaceProperty(Named(kFloat, "speed"))->SetFloat(1);
  list.AddProperty(Named(kInt, "other"));
  // Replacing drops the old property and appends the new one at the end, which is why "speed"
  // comes after "other" although it was there first.
  list.ReplaceProperty(Named(kFloat, "speed"))->SetFloat(2);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"other", "speed"}));
  float value = 0;
  list.FindProperty("speed")->GetCurrentFloat(&value);
  EXPECT_EQ(value, 2);
}

TEST(PropertyListTest, LinkingResolvesThroughTransform) {
  CPropertyList list;
  list.AddProperty(Named(kVector, "Translation", "Transform"));
  CProperty* transform = list.AddProperty(Named(kMatrix, "Transform"));
  list.AddProperty(Named(kQuaternion, "Rotation", "Transform"));
  list.AddProperty(Named(kFloat, "Orphan", "Nowhere"));
  CMatrix4x4 moved;
  moved.SetIdentity().SetTranslation(1, 2, 3);
  // SetMatrix fills all three values, so the initial value read through the alias further down is
  // the translation too, and not just the current one.
  transform->SetMatrix(moved);

  // Every property with a link name either becomes an alias or leaves the list: "Orphan" has no
  // target and is removed, while "Translation" resolves although it stands before its target.
  list.LinkAliases();
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Translation", "Transform", "Rotation"}));
  CProperty* translation = list.FindProperty("Translation");
  CProperty* rotation = list.FindProperty("Rotation");
  EXPECT_EQ(translation->link_target(), transform);
  // The link name is used up by linking, so a second LinkAliases would not take this property for
  // one still waiting.
  EXPECT_FALSE(translation->link_name().has_value());

  CVector3 v;
  translation->GetCurrentVector(&v);
  EXPECT_EQ(v.y, 2);
  translation->initial()->GetVector(&v, 0);
  EXPECT_EQ(v.y, 2);
  EXPECT_TRUE(translation->SetCurrentVector({4, 5, 6}));
  CMatrix4x4 m;
  transform->GetCurrentMatrix(&m);
  EXPECT_EQ(m.m[7], 5);
  EXPECT_TRUE(rotation->SetCurrentQuaternion(CQuaternion(1, 0, 0, 0)));
  transform->GetCurrentMatrix(&m);
  // The half turn about x makes the y diagonal -1, and element 11 still holds the 6 written by the
  // translation alias.
  EXPECT_EQ(m.m[5], -1);
  EXPECT_EQ(m.m[11], 6);
  EXPECT_TRUE(translation->HasChanged());
}

TEST(PropertyListTest, LinkingOrderCyclesAndBadTypes) {
  CPropertyList list;
  // "Y" mirrors component 1 of "Position", which mirrors the translation of "Base": the
  // target that is itself waiting is linked first, whatever the list order.
  list.AddProperty(Named(kFloat, "Y", "Position", 1));
  list.AddProperty(Named(kVector, "Position", "Base"));
  CProperty* base = list.AddProperty(Named(kMatrix, "Base"));
  // "P" and "Q" wait for each other and "Self" waits for itself, so none of them can ever be
  // linked first. LinkAliases has to end all the same and remove them.
  list.AddProperty(Named(kInt, "P", "Q"));
  list.AddProperty(Named(kInt, "Q", "P"));
  list.AddProperty(Named(kInt, "Self", "Self"));
  auto bad = Named(kInt, "Bad", "Base");
  // Its target exists, but no alias can be made for a type outside the seven, so it is removed as
  // well.
  bad->SetType(kUnknown);
  list.AddProperty(std::move(bad));

  list.LinkAliases();
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Y", "Position", "Base"}));
  CProperty* y = list.FindProperty("Y");
  // The write passes through two aliases: y of "Position" is the y translation of "Base", element
  // 7. The x translation in element 3 must stay 0.
  EXPECT_TRUE(y->SetCurrentFloat(9));
  CMatrix4x4 m;
  base->GetCurrentMatrix(&m);
  EXPECT_EQ(m.m[7], 9);
  EXPECT_EQ(m.m[3], 0);
}

// A reference follows its property wherever it goes and reads null once it is destroyed,
// however that happens, whether or not the property is a float whose place was handed out;
// a property made later at the same address (or in the same handle slot) is not taken
// for it.
TEST(PropertyListTest, ReferencesEmptyWhenTheirPropertyIsDestroyed) {
  struct Case {
    const char* what;
    bool destroys;
    // The action gets the owning pointer by reference so that it can also swap the whole list for
    // another or destroy it.
    void (*act)(std::unique_ptr<CPropertyList>& list, CProperty* p);
  };
  const Case kCases[] = {
      {"renamed", false, [](auto&, CProperty* p) { p->SetName("other"); }},
      {"retyped", false, [](auto&, CProperty* p) { p->SetType(kInt); }},
      {"moved to another list", false,
       [](std::unique_ptr<CPropertyList>& list, CProperty*) {
         auto other = std::make_unique<CPropertyList>();
         ASSERT_TRUE(list->MovePropertiesTo(other.get()));
         // This destroys the old list after its properties have moved out, so the reference must
         // follow the property and not depend on the list it was made in.
         list = std::move(other);
       }},
      {"made an alias", false,
       [](std::unique_ptr<CPropertyList>& list, CProperty* p) {
         p->SetLinkName("Base");
         list->LinkAliases();
         ASSERT_TRUE(p->is_alias());
       }},
      {"removed", true,
       [](std::unique_ptr<CPropertyList>& list, CProperty* p) { list->RemoveProperty(p); }},
      {"replaced", true,
       [](std::unique_ptr<CPropertyList>& list, CProperty*) {
         list->ReplaceProperty(Named(kFloat, "f"));
       }},
      {"unlinkable alias removed", true,
       [](std::unique_ptr<CPropertyList>& list, CProperty* p) {
         p->SetLinkName("Nothing");
         list->LinkAliases();
       }},
      {"list destroyed", true,
       [](std::unique_ptr<CPropertyList>& list, CProperty*) { list.reset(); }},
  };
  for (bool place_given : {false, true}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.what) + (place_given ? ", place given" : ""));
      auto list = std::make_unique<CPropertyList>();
      // Only the row that makes "f" an alias needs this target; the other rows leave it unused.
      list->AddProperty(Named(kFloat, "Base"));
      CProperty* p = list->AddProperty(Named(kFloat, "f"));
      // Handing out the float's place may change how the property is held, so every row runs once
      // without it and once with it.
      if (place_given) {
        ASSERT_NE(p->GetFloatPlace(), nullptr);
      }
      const CPropertyRef ref(p);
      const CPropertyRef copy = ref;
      ASSERT_EQ(ref.Get(), p);
      c.act(list, p);
      // Whatever is made now may take the old property's memory or slot.
      auto later = Named(kFloat, "f");
      // The later property is kept alive together with its own reference, so a slot or address
      // used again would show up as the old reference giving the new property.
      const CPropertyRef later_ref(later.get());
      EXPECT_EQ(ref.Get(), c.destroys ? nullptr : p);
      EXPECT_EQ(copy.Get(), c.destroys ? nullptr : p);
      // IsSet tells whether the reference was ever given a property, not whether that property
      // still exists; for the latter, Get has to be tested for null.
      EXPECT_TRUE(ref.IsSet());
      EXPECT_EQ(later_ref.Get(), later.get());
    }
  }
  EXPECT_EQ(CPropertyRef().Get(), nullptr);
  EXPECT_FALSE(CPropertyRef().IsSet());
}

TEST(PropertyListTest, FlagsAndNames) {
  CProperty p(kInt);
  EXPECT_EQ(p.flags(), 14);
  EXPECT_EQ(p.component_index(), -1);
  p.SetFlag(kPropertyBuiltIn, true);
  p.SetFlag(kPropertyEditable, false);
  // Added and Exposed were not touched above; they come from the default flags, so SetFlag must
  // change only the bit it is given.
  EXPECT_EQ(p.flags(), kPropertyBuiltIn | kPropertyAdded | kPropertyExposed);
  p.SetName("n");
  p.SetName(nullptr);
  EXPECT_FALSE(p.name().has_value());

  CProperty none(kUnknown);  // no values: everything fails, nothing crashes
  int32_t value = 0;
  EXPECT_FALSE(none.GetCurrentInt(&value));
  EXPECT_FALSE(none.SetCurrentInt(1));
  EXPECT_EQ(none.Compare(&p), kCompareDifferent);
  // Without values there is nothing to compare, and the answer is then changed, as it is for the
  // unknown type in the table above.
  EXPECT_TRUE(none.HasChanged());
  EXPECT_EQ(none.Combine(&p, kAdd), nullptr);
  // InitAlias reports a type it cannot bind or a missing target by returning null, so callers have
  // to test the result before adding it to a list.
  EXPECT_EQ(CProperty::InitAlias(kUnknown, &p, 0), nullptr);
  EXPECT_EQ(CProperty::InitAlias(kInt, nullptr, 0), nullptr);
}

}  // namespace
}  // namespace plenar
