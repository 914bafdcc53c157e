/*
 * Checks how property values of seven types (text, int, bool, float, vector, quaternion, matrix)
 * convert into one another. Two tables drive the broad checks: a row names a start value, Sample
 * builds it afresh, Get or CallSetter runs one conversion, and Matches compares the rendered
 * result with the expected text. Rendering results as comma-separated text lets one table hold all
 * the types and shows which components a getter left alone. The later tests cover text round
 * trips, creation by type, values bound to a host that they read and write through, and values
 * attached to storage outside them.
 */
#include "player/scene/property_value.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "player/scene/locale_test_util.h"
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
constexpr int32_t kNullText = 0;  // a setter row that passes a null text

// Elements are listed row by row, so the fourth, eighth and twelfth are the translation. The list
// must not hold more than 16 elements, because the copy is bounded only by the list.
CMatrix4x4 Matrix(std::initializer_list<float> elements) {
  CMatrix4x4 m;
  std::copy(elements.begin(), elements.end(), m.m);
  return m;
}

// diag(1, -1, -1, 1), a half turn about x, moved by (1, 2, 3).
const CMatrix4x4 kTurnX = Matrix({1, 0, 0, 1, 0, -1, 0, 2, 0, 0, -1, 3, 0, 0, 0, 1});
// diag(-1, -1, 1, 1), a half turn about z, moved by (4, 5, 6).
const CMatrix4x4 kTurnZ = Matrix({-1, 0, 0, 4, 0, -1, 0, 5, 0, 0, 1, 6, 0, 0, 0, 1});

// The values the tables start from, by name.
std::unique_ptr<CPropertyValue> Sample(const std::string& name) {
  // The map holds factories, not finished values, because the tests change what they get: a row
  // that sets "int 5" to 7 must not disturb the next row that starts from "int 5".
  static const std::map<std::string, std::function<std::unique_ptr<CPropertyValue>()>> kSamples = {
      {"int 5", [] { return std::make_unique<CIntValue>(5); }},
      {"int 7", [] { return std::make_unique<CIntValue>(7); }},
      {"bool false", [] { return std::make_unique<CBoolValue>(false); }},
      {"bool true", [] { return std::make_unique<CBoolValue>(true); }},
      {"float 0.25", [] { return std::make_unique<CFloatValue>(0.25f); }},
      {"float -2.9", [] { return std::make_unique<CFloatValue>(-2.9f); }},
      {"float 2.9", [] { return std::make_unique<CFloatValue>(2.9f); }},
      {"text old", [] { return std::make_unique<CStringValue>(PropertyText("old")); }},
      {"text 1.5,2", [] { return std::make_unique<CStringValue>(PropertyText("1.5,2")); }},
      {"text TRUE", [] { return std::make_unique<CStringValue>(PropertyText("TRUE")); }},
      {"text tRuE", [] { return std::make_unique<CStringValue>(PropertyText("tRuE")); }},
      {"text yes", [] { return std::make_unique<CStringValue>(PropertyText("yes")); }},
      {"text abc", [] { return std::make_unique<CStringValue>(PropertyText("abc")); }},
      {"text null", [] { return std::make_unique<CStringValue>(); }},
      {"vector 0.5,-1.5,2",
       [] {
         return std::make_unique<CVector3Value>(CVector3{0.5f, -1.5f, 2});
       }},
      {"vector 4,5,6",
       [] {
         return std::make_unique<CVector3Value>(CVector3{4, 5, 6});
       }},
      {"quaternion 0.5,-0.5,0.5,0.5",
       [] { return std::make_unique<CQuaternionValue>(CQuaternion(0.5f, -0.5f, 0.5f, 0.5f)); }},
      {"quaternion 4,5,6,8",
       [] { return std::make_unique<CQuaternionValue>(CQuaternion(4, 5, 6, 8)); }},
      {"matrix turn x", [] { return std::make_unique<CMatrixValue>(kTurnX); }},
      {"matrix turn z", [] { return std::make_unique<CMatrixValue>(kTurnZ); }},
  };
  // An unknown name makes at() throw, so a misspelt table entry fails its test instead of passing
  // unnoticed.
  return kSamples.at(name)();
}

// to_chars gives the shortest text that reads back as the same float, whatever the locale: 7
// becomes "7" and -2.9f becomes "-2.9". It writes no terminator, so the string is cut at
// result.ptr.
std::string Number(float value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string Join(const float* values, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i > 0 ? "," : "") + Number(values[i]);
  return text;
}

// Copies the members into an array, so that Join does not depend on how they are laid out in
// memory.
std::string Render(const CVector3& v) {
  const float c[3] = {v.x, v.y, v.z};
  return Join(c, 3);
}
std::string Render(const CQuaternion& q) {
  const float c[4] = {q.x, q.y, q.z, q.w};
  return Join(c, 4);
}
std::string Render(const CMatrix4x4& m) { return Join(m.m, 16); }

// Calls the getter of `type` with index k on a record filled with 9s (or the text
// "<untouched>"), so that the result shows which parts the getter wrote. A getter that
// reports false gets "fail " in front.
std::string Get(CPropertyValue& value, int32_t type, int32_t k) {
  bool ok = false;
  std::string out;
  switch (type) {
    case kText: {
      // The marker separates two outcomes: a getter that leaves the text alone yields
      // "<untouched>", one that stores a missing text yields "<null>".
      PropertyText text = "<untouched>";
      ok = value.GetString(&text, k);
      out = text ? *text : "<null>";
      break;
    }
    case kInt: {
      int32_t i = 9;
      ok = value.GetInt(&i, k);
      out = std::to_string(i);
      break;
    }
    case kBool: {
      // A bool has no spare value to act as a marker, so "false" stands both for a written false
      // and for a bool that was left alone.
      bool b = false;
      ok = value.GetBool(&b, k);
      out = b ? "true" : "false";
      break;
    }
    case kFloat: {
      float f = 9;
      ok = value.GetFloat(&f, k);
      out = Number(f);
      break;
    }
    case kVector: {
      CVector3 v{9, 9, 9};
      ok = value.GetVector(&v, k);
      out = Render(v);
      break;
    }
    case kQuaternion: {
      CQuaternion q(9, 9, 9, 9);
      ok = value.GetQuaternion(&q, k);
      out = Render(q);
      break;
    }
    case kMatrix: {
      CMatrix4x4 m;
      std::fill(m.m, m.m + 16, 9.0f);
      ok = value.GetMatrix(&m, k);
      out = Render(m);
      break;
    }
  }
  // The rendered value follows even after a failure, so a row such as "fail 9,9,9,9" also proves
  // that the failing getter wrote nothing.
  return ok ? out : "fail " + out;
}

// An empty text gives no parts, and a comma at the very end adds no empty part after it.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, ',');) parts.push_back(part);
  return parts;
}

// Texts compare exactly; numbers to single-precision rounding.
::testing::AssertionResult Matches(int32_t type, const std::string& actual,
                                   const std::string& expected) {
  // Equal texts pass before any parsing. This is the only way for words such as "true" or a result
  // with "fail " in front to match, since neither starts with a number.
  if (actual == expected) return ::testing::AssertionSuccess();
  auto failure = [&] {
    return ::testing::AssertionFailure()
           << "actual \"" << actual << "\", expected \"" << expected << "\"";
  };
  if (type == kText) return failure();
  const std::vector<std::string> a = Split(actual);
  const std::vector<std::string> e = Split(expected);
  if (a.size() != e.size()) return failure();
  // The tolerance is one millionth, scaled up for expected values beyond 1: 0.7071068 may be off
  // by 0.000001, 100 by 0.0001. A part that does not begin with a number on either side counts as
  // a mismatch, so "true" against "1" fails.
  for (size_t i = 0; i < a.size(); ++i) {
    float fa = 0;
    float fe = 0;
    const auto ra = std::from_chars(a[i].data(), a[i].data() + a[i].size(), fa);
    const auto re = std::from_chars(e[i].data(), e[i].data() + e[i].size(), fe);
    if (ra.ec != std::errc() || re.ec != std::errc() ||
        std::abs(fa - fe) > 1e-6f * std::max(1.0f, std::abs(fe))) {
      return failure();
    }
  }
  return ::testing::AssertionSuccess();
}

// One row reads the sample named by source through the getter of one type, with k as the component
// index.
struct GetterCase {
  const char* source;
  int32_t getter;
  int32_t k;
  const char* expected;  // "fail " in front when the getter reports false
};

// A scalar read as a vector, quaternion or matrix writes component k alone: int 7 with k 1 gives
// "9,7,9". An index out of range means component 0, so k 5 gives "7,9,9". Floats become ints by
// dropping the fraction, -2.9 to -2. Numbers lacking in a text count as 0, but a null text gives
// the identity for quaternion and matrix. A vector read as a matrix fills only elements 3, 7 and
// 11, while a quaternion fills all sixteen.
const GetterCase kGetterCases[] = {
    {"int 7", kInt, 0, "7"},
    {"int 7", kBool, 0, "true"},
    {"int 7", kFloat, 0, "7"},
    {"int 7", kText, 0, "7"},
    {"int 7", kVector, 1, "9,7,9"},
    {"int 7", kVector, 5, "7,9,9"},
    {"int 7", kQuaternion, 3, "9,9,9,7"},
    {"int 7", kMatrix, 7, "9,9,9,9,9,9,9,7,9,9,9,9,9,9,9,9"},

    {"bool true", kInt, 0, "1"},
    {"bool true", kBool, 0, "true"},
    {"bool true", kFloat, 0, "1"},
    {"bool true", kText, 0, "true"},
    {"bool false", kText, 0, "false"},
    {"bool true", kVector, 0, "1,9,9"},
    {"bool true", kQuaternion, 2, "9,9,1,9"},
    {"bool false", kMatrix, 15, "9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,0"},

    {"float -2.9", kInt, 0, "-2"},
    {"float 2.9", kInt, 0, "2"},
    {"float -2.9", kBool, 0, "true"},
    {"float -2.9", kFloat, 0, "-2.9"},
    {"float -2.9", kText, 0, "-2.900000"},
    {"float -2.9", kVector, 2, "9,9,-2.9"},
    {"float -2.9", kQuaternion, 9, "-2.9,9,9,9"},
    {"float -2.9", kMatrix, 16, "-2.9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9"},

    {"text 1.5,2", kInt, 0, "1"},
    {"text 1.5,2", kBool, 0, "false"},
    {"text TRUE", kBool, 0, "true"},
    {"text tRuE", kBool, 0, "true"},
    {"text yes", kBool, 0, "false"},
    {"text 1.5,2", kFloat, 0, "1.5"},
    {"text 1.5,2", kText, 0, "1.5,2"},
    {"text 1.5,2", kVector, 0, "1.5,2,0"},
    {"text abc", kVector, 0, "0,0,0"},
    {"text 1.5,2", kQuaternion, 0, "1.5,2,0,0"},
    {"text 1.5,2", kMatrix, 0, "1.5,2,0,0,0,0,0,0,0,0,0,0,0,0,0,0"},
    {"text null", kInt, 0, "0"},
    {"text null", kBool, 0, "false"},
    {"text null", kFloat, 0, "0"},
    {"text null", kText, 0, "<untouched>"},
    {"text null", kVector, 0, "0,0,0"},
    {"text null", kQuaternion, 0, "0,0,0,1"},
    {"text null", kMatrix, 0, "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1"},

    {"vector 0.5,-1.5,2", kInt, 1, "-1"},
    {"vector 0.5,-1.5,2", kBool, 0, "true"},
    {"vector 0.5,-1.5,2", kFloat, 2, "2"},
    {"vector 0.5,-1.5,2", kText, 0, "0.5000,-1.5000,2.0000"},
    {"vector 0.5,-1.5,2", kVector, 0, "0.5,-1.5,2"},
    {"vector 0.5,-1.5,2", kQuaternion, 0, "fail 9,9,9,9"},
    {"vector 0.5,-1.5,2", kMatrix, 0, "9,9,9,0.5,9,9,9,-1.5,9,9,9,2,9,9,9,9"},

    {"quaternion 0.5,-0.5,0.5,0.5", kInt, 3, "0"},
    {"quaternion 0.5,-0.5,0.5,0.5", kBool, 1, "true"},
    {"quaternion 0.5,-0.5,0.5,0.5", kFloat, 1, "-0.5"},
    {"quaternion 0.5,-0.5,0.5,0.5", kText, 0, "0.5000,-0.5000,0.5000,0.5000"},
    {"quaternion 0.5,-0.5,0.5,0.5", kVector, 0, "fail 9,9,9"},
    {"quaternion 0.5,-0.5,0.5,0.5", kQuaternion, 0, "0.5,-0.5,0.5,0.5"},
    {"quaternion 0.5,-0.5,0.5,0.5", kMatrix, 0, "0,-1,0,0,0,0,-1,0,1,0,0,0,0,0,0,1"},

    {"matrix turn x", kInt, 11, "3"},
    {"matrix turn x", kBool, 1, "false"},
    {"matrix turn x", kFloat, 5, "-1"},
    {"matrix turn x", kText, 0,
     "1.0000,0.0000,0.0000,1.0000,0.0000,-1.0000,0.0000,2.0000,"
     "0.0000,0.0000,-1.0000,3.0000,0.0000,0.0000,0.0000,1.0000"},
    {"matrix turn x", kVector, 0, "1,2,3"},
    {"matrix turn x", kQuaternion, 0, "1,0,0,0"},
    {"matrix turn x", kMatrix, 0, "1,0,0,1,0,-1,0,2,0,0,-1,3,0,0,0,1"},
};

// Each row works on its own sample, and the trace names the row when an expectation fails.
TEST(PropertyValueTest, GetterGrid) {
  for (const GetterCase& c : kGetterCases) {
    SCOPED_TRACE(::testing::Message() << c.source << " as type " << c.getter << ", k " << c.k);
    auto value = Sample(c.source);
    EXPECT_TRUE(Matches(c.getter, Get(*value, c.getter, c.k), c.expected));
  }
}

// The setters' inputs: SetInt 7, SetBool true, SetFloat -2.9, SetString "1.5,2" (or
// null), SetVector (0.5, -1.5, 2), SetQuaternion (0, 0, 0, 2), SetMatrix kTurnX.
bool CallSetter(CPropertyValue& value, int32_t setter, int32_t k) {
  switch (setter) {
    case kInt:
      return value.SetInt(7, k);
    case kBool:
      return value.SetBool(true, k);
    case kFloat:
      return value.SetFloat(-2.9f, k);
    case kText:
      return value.SetString("1.5,2", k);
    // This case shares the text setter but needs its own number, because a null text behaves
    // differently from "1.5,2" in the table.
    case kNullText:
      return value.SetString(nullptr, k);
    case kVector:
      return value.SetVector({0.5f, -1.5f, 2}, k);
    // The length of 2 tells storing from normalising: a quaternion target ends as "0,0,0,2", a
    // matrix target as a plain identity rotation.
    case kQuaternion:
      return value.SetQuaternion(CQuaternion(0, 0, 0, 2), k);
    case kMatrix:
      return value.SetMatrix(kTurnX, k);
  }
  // Reached only when the setter number matches no case above; a table row expecting true then
  // fails.
  return false;
}

// One row applies one setter to the sample named by target. The setter field holds a type constant
// or kNullText, and ok is the setter's expected return value.
struct SetterCase {
  const char* target;
  int32_t setter;
  int32_t k;
  bool ok;
  const char* expected;  // the target read whole afterwards
};

// Scalar targets take component k of the input: int 5 set from the vector with k 1 gets -1.5, cut
// to -1. Scalar inputs replace one component, and an index out of range replaces the first. A null
// text is refused and leaves the target alone, except for a text target, which accepts it and
// becomes missing. A quaternion takes a vector as Euler angles in radians: (0.5, -1.5, 2) gives
// the same numbers as CQuaternion::InitEuler. A matrix takes a vector as its translation and keeps
// the rest.
const SetterCase kSetterCases[] = {
    {"int 5", kInt, 0, true, "7"},
    {"int 5", kBool, 0, true, "1"},
    {"int 5", kFloat, 0, true, "-2"},
    {"int 5", kText, 0, true, "1"},
    {"int 5", kNullText, 0, false, "5"},
    {"int 5", kVector, 1, true, "-1"},
    {"int 5", kQuaternion, 3, true, "2"},
    {"int 5", kMatrix, 7, true, "2"},

    {"bool false", kInt, 0, true, "true"},
    {"bool false", kBool, 0, true, "true"},
    {"bool false", kFloat, 0, true, "true"},
    {"bool false", kText, 0, true, "false"},
    {"bool false", kNullText, 0, false, "false"},
    {"bool false", kVector, 0, true, "true"},
    {"bool false", kQuaternion, 0, true, "false"},
    {"bool false", kMatrix, 5, true, "true"},

    {"float 0.25", kInt, 0, true, "7"},
    {"float 0.25", kBool, 0, true, "1"},
    {"float 0.25", kFloat, 0, true, "-2.9"},
    {"float 0.25", kText, 0, true, "1.5"},
    {"float 0.25", kNullText, 0, false, "0.25"},
    {"float 0.25", kVector, 2, true, "2"},
    {"float 0.25", kQuaternion, 3, true, "2"},
    {"float 0.25", kMatrix, 11, true, "3"},

    {"text old", kInt, 0, true, "7"},
    {"text old", kBool, 0, true, "true"},
    {"text old", kFloat, 0, true, "-2.900000"},
    {"text old", kText, 0, true, "1.5,2"},
    {"text old", kNullText, 0, true, "<untouched>"},
    {"text old", kVector, 0, true, "0.5000,-1.5000,2.0000"},
    {"text old", kQuaternion, 0, true, "0.0000,0.0000,0.0000,2.0000"},
    {"text old", kMatrix, 0, true,
     "1.0000,0.0000,0.0000,1.0000,0.0000,-1.0000,0.0000,2.0000,"
     "0.0000,0.0000,-1.0000,3.0000,0.0000,0.0000,0.0000,1.0000"},

    {"vector 4,5,6", kInt, 1, true, "4,7,6"},
    {"vector 4,5,6", kBool, 2, true, "4,5,1"},
    {"vector 4,5,6", kFloat, 5, true, "-2.9,5,6"},
    {"vector 4,5,6", kText, 0, true, "1.5,2,0"},
    {"vector 4,5,6", kNullText, 0, false, "4,5,6"},
    {"vector 4,5,6", kVector, 2, true, "0.5,-1.5,2"},
    {"vector 4,5,6", kQuaternion, 0, false, "4,5,6"},
    {"vector 4,5,6", kMatrix, 0, true, "1,2,3"},

    {"quaternion 4,5,6,8", kInt, 2, true, "4,5,7,8"},
    {"quaternion 4,5,6,8", kBool, 3, true, "4,5,6,1"},
    {"quaternion 4,5,6,8", kFloat, -1, true, "-2.9,5,6,8"},
    {"quaternion 4,5,6,8", kText, 0, true, "1.5,2,0,0"},
    {"quaternion 4,5,6,8", kNullText, 0, false, "4,5,6,8"},
    {"quaternion 4,5,6,8", kVector, 0, true, "0.653555,-0.2045163,0.6876711,0.2411375"},
    {"quaternion 4,5,6,8", kQuaternion, 1, true, "0,0,0,2"},
    {"quaternion 4,5,6,8", kMatrix, 0, true, "1,0,0,0"},

    {"matrix turn z", kInt, 1, true, "-1,7,0,4,0,-1,0,5,0,0,1,6,0,0,0,1"},
    {"matrix turn z", kBool, 0, true, "1,0,0,4,0,-1,0,5,0,0,1,6,0,0,0,1"},
    {"matrix turn z", kFloat, -1, true, "-2.9,0,0,4,0,-1,0,5,0,0,1,6,0,0,0,1"},
    {"matrix turn z", kFloat, 16, true, "-2.9,0,0,4,0,-1,0,5,0,0,1,6,0,0,0,1"},
    {"matrix turn z", kText, 0, true, "1.5,2,0,0,0,0,0,0,0,0,0,0,0,0,0,0"},
    {"matrix turn z", kNullText, 0, false, "-1,0,0,4,0,-1,0,5,0,0,1,6,0,0,0,1"},
    {"matrix turn z", kVector, 0, true, "-1,0,0,0.5,0,-1,0,-1.5,0,0,1,2,0,0,0,1"},
    // The quaternion is normalised to the identity rotation; the translation stays.
    {"matrix turn z", kQuaternion, 0, true, "1,0,0,4,0,1,0,5,0,0,1,6,0,0,0,1"},
    {"matrix turn z", kMatrix, 3, true, "1,0,0,1,0,-1,0,2,0,0,-1,3,0,0,0,1"},
};

TEST(PropertyValueTest, SetterGrid) {
  for (const SetterCase& c : kSetterCases) {
    SCOPED_TRACE(::testing::Message()
                 << c.target << " set from type " << c.setter << ", k " << c.k);
    auto value = Sample(c.target);
    EXPECT_EQ(CallSetter(*value, c.setter, c.k), c.ok);
    // Reading through the target's own type shows its whole content. Rows with ok false go through
    // here too, so they also check that a refused setter changed nothing.
    EXPECT_TRUE(Matches(value->type(), Get(*value, value->type(), 0), c.expected));
  }
}

// Text written by a value must be accepted by the others, with matrix elements in row order both
// ways.
TEST(PropertyValueTest, TextFormsRoundTrip) {
  CMatrixValue matrix(kTurnZ);
  PropertyText text;
  ASSERT_TRUE(matrix.GetString(&text, 0));
  CStringValue as_text(text);
  CMatrix4x4 back;
  ASSERT_TRUE(as_text.GetMatrix(&back, 0));
  // Exact comparison works here because the elements are small whole numbers, which four decimals
  // hold without loss.
  EXPECT_EQ(Render(back), Render(kTurnZ));
  // The first number is row 1, column 1, the fourth the x translation, the fifth row 2.
  CMatrixValue parsed;
  ASSERT_TRUE(parsed.SetString("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", 0));
  EXPECT_EQ(parsed.stored().Get(1, 1), 1);
  EXPECT_EQ(parsed.stored().GetTranslation().x, 4);
  EXPECT_EQ(parsed.stored().Get(2, 1), 5);

  // A matrix value starts as the identity, and its text has four decimals for each element, where
  // a float's text has six.
  CMatrixValue identity;
  ASSERT_TRUE(identity.GetString(&text, 0));
  EXPECT_EQ(*text,
            "1.0000,0.0000,0.0000,0.0000,0.0000,1.0000,0.0000,0.0000,"
            "0.0000,0.0000,1.0000,0.0000,0.0000,0.0000,0.0000,1.0000");

  // Zero angles give the identity rotation, whereas numbers given as text are stored as they
  // stand: "0,0,0,2" keeps its length of 2.
  CQuaternionValue quaternion;
  ASSERT_TRUE(quaternion.SetVector({0, 0, 0}, 0));
  EXPECT_EQ(Render(quaternion.stored()), "0,0,0,1");
  ASSERT_TRUE(quaternion.SetString("0,0,0,2", 0));
  EXPECT_EQ(Render(quaternion.stored()), "0,0,0,2");
}

// The comma separates components in these texts. Under a locale with a decimal comma, locale-aware
// formatting would turn 2.5 into "2,500000", which reads as two numbers, and locale-aware parsing
// would stop at the point in "1.5".
TEST(PropertyValueTest, TextFormsIgnoreTheNumericLocale) {
  testing::ScopedNumericLocale locale;
  // Without such a locale the checks below would pass for any implementation, so the test reports
  // a skip instead.
  if (!locale.active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
  CFloatValue f(2.5f);
  EXPECT_EQ(Get(f, kText, 0), "2.500000");
  CStringValue text(PropertyText("1.5,2.25,-3"));
  EXPECT_EQ(Get(text, kVector, 0), "1.5,2.25,-3");
  EXPECT_EQ(Get(text, kFloat, 0), "1.5");
  CVector3Value v({0.5f, -1.5f, 2});
  EXPECT_EQ(Get(v, kText, 0), "0.5000,-1.5000,2.0000");
}

TEST(PropertyValueTest, CreationByTypeAndConvertibility) {
  for (int32_t type : {kText, kInt, kBool, kFloat, kVector, kQuaternion, kMatrix}) {
    auto value = CreatePropertyValue(type);
    ASSERT_NE(value, nullptr) << type;
    EXPECT_EQ(value->type(), type);
    EXPECT_FALSE(value->is_bound());
  }
  // None of these is exactly one type bit: 0 has none, 3 and kInt | kFloat have two, 128 lies
  // beyond the seven bits that make up 127, and -1 has them all.
  for (int32_t type : {0, 3, 128, -1, kInt | kFloat}) {
    EXPECT_EQ(CreatePropertyValue(type), nullptr) << type;
    // The host is valid here, so a null result can only come from the type. The check after the
    // loop turns this round, with a valid type and no host.
    CIntValue host(1);
    EXPECT_EQ(CreateBoundPropertyValue(type, &host, true), nullptr) << type;
  }
  EXPECT_EQ(CreateBoundPropertyValue(kInt, nullptr, true), nullptr);

  struct Case {
    int32_t type;
    int32_t convertible;  // bits of the types it converts to
  };
  // 127 sets all seven type bits. CanConvertTo is stricter than the getters: a vector denies
  // converting to int, yet GetInt with k 1 on (0.5, -1.5, 2) succeeds with -1 in the getter table.
  const Case kCases[] = {
      {kText, 127},
      {kInt, 127},
      {kBool, 127},
      {kFloat, 127},
      {kVector, kText | kVector | kMatrix},
      {kQuaternion, kText | kQuaternion | kMatrix},
      {kMatrix, kText | kVector | kQuaternion | kMatrix},
  };
  for (const Case& c : kCases) {
    auto value = CreatePropertyValue(c.type);
    for (int32_t to : {kText, kInt, kBool, kFloat, kVector, kQuaternion, kMatrix}) {
      EXPECT_EQ(value->CanConvertTo(to), (c.convertible & to) != 0) << c.type << " to " << to;
    }
    // 3 is refused even by values whose mask is 127, so the argument must be one whole type;
    // overlapping bits are not enough.
    EXPECT_FALSE(value->CanConvertTo(3));
    EXPECT_FALSE(value->CanConvertTo(0));
  }
}

TEST(PropertyValueTest, SetFromValueAndAssignTo) {
  struct Case {
    const char* target;
    const char* source;
    // Passed on to the conversion as its component index: int 7 with k 2 turns the vector 4,5,6
    // into 4,5,7.
    int32_t k;
    bool ok;
    const char* expected;
  };
  // A true result does not prove that the target changed: the row from quaternion to vector has no
  // conversion, returns true and leaves 4,5,6 in place.
  const Case kCases[] = {
      {"int 5", "float -2.9", 0, true, "-2"},
      {"vector 4,5,6", "int 7", 2, true, "4,5,7"},
      {"vector 4,5,6", "quaternion 4,5,6,8", 0, true, "4,5,6"},  // no conversion, still true
      {"text old", "vector 0.5,-1.5,2", 1, true, "0.5000,-1.5000,2.0000"},
      {"bool false", "text TRUE", 0, true, "true"},
      {"matrix turn z", "vector 0.5,-1.5,2", 0, true, "-1,0,0,0.5,0,-1,0,-1.5,0,0,1,2,0,0,0,1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.target << " from " << c.source);
    auto target = Sample(c.target);
    auto source = Sample(c.source);
    EXPECT_EQ(target->SetFromValue(source.get(), c.k), c.ok);
    EXPECT_TRUE(Matches(target->type(), Get(*target, target->type(), 0), c.expected));

    // AssignTo is the same conversion seen from the source.
    auto reverse_target = Sample(c.target);
    // The return value is true for all these rows, including the one without a conversion, and the
    // target must end up the same as after SetFromValue.
    EXPECT_TRUE(source->AssignTo(reverse_target.get(), c.k));
    EXPECT_TRUE(Matches(target->type(), Get(*reverse_target, target->type(), 0), c.expected));
  }
  // A missing text leaves a text target as it was, but assigning it clears the target.
  auto target = Sample("text old");
  auto missing = Sample("text null");
  EXPECT_TRUE(target->SetFromValue(missing.get(), 0));
  EXPECT_EQ(Get(*target, kText, 0), "old");
  EXPECT_TRUE(missing->AssignTo(target.get(), 0));
  EXPECT_EQ(Get(*target, kText, 0), "<untouched>");

  // Both directions refuse a null partner by returning false.
  CIntValue v(1);
  EXPECT_FALSE(v.SetFromValue(nullptr, 0));
  EXPECT_FALSE(v.AssignTo(nullptr, 0));
}

// A vector bound to a matrix stands for its translation, that is elements 3, 7 and 11, so
// component 1 is element 7 and component 2 is element 11.
TEST(PropertyValueTest, BoundVectorMirrorsMatrixTranslation) {
  CMatrixValue host(kTurnZ);
  auto translation = CreateBoundPropertyValue(kVector, &host, true);
  ASSERT_TRUE(translation->is_bound());
  EXPECT_EQ(Get(*translation, kVector, 0), "4,5,6");

  EXPECT_TRUE(translation->SetFloat(7, 1));
  EXPECT_EQ(host.stored().m[7], 7);
  EXPECT_EQ(Get(*translation, kVector, 0), "4,7,6");
  EXPECT_TRUE(translation->SetFloat(-8, 2));
  EXPECT_EQ(host.stored().m[11], -8);

  // Here the host is changed directly. The bound vector shows the new numbers at once, which
  // proves that it reads from the host and not from a copy made earlier.
  EXPECT_TRUE(host.SetVector({1, 2, 3}, 0));
  EXPECT_EQ(Get(*translation, kVector, 0), "1,2,3");
  EXPECT_EQ(Get(*translation, kQuaternion, 0), "fail 9,9,9,9");

  // A vector has no quaternion form, but its matrix host takes the rotation.
  EXPECT_TRUE(translation->SetQuaternion(CQuaternion(0, 0, 0, 3), 0));
  // The length of 3 is normalised away to the identity rotation, and the translation (1, 2, 3) set
  // above survives.
  EXPECT_EQ(Render(host.stored()), "1,0,0,1,0,1,0,2,0,0,1,3,0,0,0,1");
}

// The matrix keeps only a rotation, so what is read back is a unit quaternion and not always the
// numbers written: (0, 0, 0, 2) comes back as (0, 0, 0, 1).
TEST(PropertyValueTest, BoundQuaternionStoresNormalisedRotation) {
  CMatrixValue host(kTurnZ);
  auto rotation = CreateBoundPropertyValue(kQuaternion, &host, true);
  // kTurnZ is a half turn about z, which is the quaternion (0, 0, 1, 0).
  EXPECT_EQ(Get(*rotation, kQuaternion, 0), "0,0,1,0");
  EXPECT_TRUE(rotation->SetQuaternion(CQuaternion(0, 0, 0, 2), 0));
  EXPECT_EQ(Render(host.stored()), "1,0,0,4,0,1,0,5,0,0,1,6,0,0,0,1");
  EXPECT_EQ(Get(*rotation, kQuaternion, 0), "0,0,0,1");
  EXPECT_TRUE(rotation->SetFloat(1, 0));  // (1, 0, 0, 1): a quarter turn about x
  // The write replaced x in the current (0, 0, 0, 1). The resulting (1, 0, 0, 1) has length √2, so
  // both parts come back as 1/√2, or 0.7071068.
  EXPECT_TRUE(Matches(kQuaternion, Get(*rotation, kQuaternion, 0), "0.7071068,0,0,0.7071068"));
}

TEST(PropertyValueTest, BoundScalarsAndTextsForwardToTheirHost) {
  CVector3Value vector_host({1, 2, 3});
  auto y = CreateBoundPropertyValue(kInt, &vector_host, true);
  // Selects y of the host for both reading and writing; the k given to Get and to the setters
  // below does not override it.
  y->SetComponentIndex(1);
  EXPECT_EQ(Get(*y, kInt, 0), "2");
  EXPECT_TRUE(y->SetInt(9, 0));
  EXPECT_EQ(Render(vector_host.stored()), "1,9,3");
  EXPECT_TRUE(y->SetFloat(-4.5f, 2));  // the bound value's own index decides
  EXPECT_EQ(Render(vector_host.stored()), "1,-4.5,3");
  // The host kept -4.5 from the write above, and the fraction is dropped only on reading through
  // the int value. The bound type does not round what passes through to the host.
  EXPECT_EQ(Get(*y, kInt, 0), "-4");

  CFloatValue float_host(0);
  auto text = CreateBoundPropertyValue(kText, &float_host, true);
  EXPECT_EQ(Get(*text, kText, 0), "0.000000");
  // The float host parses the text and keeps only the number, so reading back gives the host's own
  // form "2.500000" and not the "2.5" that was written.
  EXPECT_TRUE(text->SetString("2.5", 0));
  EXPECT_EQ(float_host.stored(), 2.5f);
  EXPECT_EQ(Get(*text, kText, 0), "2.500000");

  // A bound text forwards numbers with its caller's index, not its own.
  auto vector_text = CreateBoundPropertyValue(kText, &vector_host, true);
  vector_text->SetComponentIndex(0);
  EXPECT_TRUE(vector_text->SetFloat(7, 2));
  EXPECT_EQ(Render(vector_host.stored()), "1,-4.5,7");
  // A host without a vector form takes the write but fails the read-back.
  CQuaternionValue quaternion_host;
  auto vector = CreateBoundPropertyValue(kVector, &quaternion_host, true);
  EXPECT_FALSE(vector->SetVector({1, 2, 3}, 0));
}

TEST(PropertyValueTest, UnboundCopyAndComponentIndex) {
  CMatrixValue host(kTurnZ);
  // With false as the last argument the value is filled once from the host and then stands alone,
  // so clearing the host's translation below does not reach it.
  auto copy = CreateBoundPropertyValue(kVector, &host, false);
  EXPECT_FALSE(copy->is_bound());
  EXPECT_EQ(Get(*copy, kVector, 0), "4,5,6");
  host.SetVector({0, 0, 0}, 0);
  EXPECT_EQ(Get(*copy, kVector, 0), "4,5,6");

  // The component index starts at 0, so the first read gives element 0 of kTurnZ, which is -1.
  // Index 10 is the third diagonal element, 1.
  auto element = CreateBoundPropertyValue(kFloat, &host, true);
  EXPECT_EQ(Get(*element, kFloat, 0), "-1");
  element->SetComponentIndex(10);
  EXPECT_EQ(element->component_index(), 10);
  EXPECT_EQ(Get(*element, kFloat, 0), "1");
}

// Either side may be destroyed first. A bound value whose host goes away becomes unbound, keeps
// the last value it showed and can still be written.
TEST(PropertyValueTest, HostMayGoFirst) {
  auto host = std::make_unique<CMatrixValue>(kTurnZ);
  auto translation = CreateBoundPropertyValue(kVector, host.get(), true);
  auto second = CreateBoundPropertyValue(kVector, host.get(), true);
  // Dropping one of two bound values while the host lives checks that the other one stays properly
  // tied to it.
  second.reset();
  host.reset();
  EXPECT_FALSE(translation->is_bound());
  EXPECT_EQ(Get(*translation, kVector, 0), "4,5,6");
  EXPECT_TRUE(translation->SetVector({1, 1, 1}, 0));
  EXPECT_EQ(Get(*translation, kVector, 0), "1,1,1");
}

TEST(PropertyValueTest, ExternalStorage) {
  // Declared before the value that points to it, so that the storage outlives its user. The same
  // order holds for transform and matrix below.
  PropertyText name = "first";
  CStringValue text;
  text.AttachStorage(&name);
  EXPECT_EQ(Get(text, kText, 0), "first");
  EXPECT_TRUE(text.SetInt(12, 0));
  EXPECT_EQ(name, "12");
  EXPECT_TRUE(text.SetString(nullptr, 0));
  // A null text reaches the attached storage as an empty optional, not as an empty string.
  EXPECT_FALSE(name.has_value());
  // Detaching returns the value to its own storage, which nothing wrote to while name was
  // attached.
  text.AttachStorage(nullptr);
  EXPECT_EQ(Get(text, kText, 0), "<untouched>");  // own storage: no text

  CMatrix4x4 transform = kTurnX;
  CMatrixValue matrix;
  matrix.AttachStorage(&transform);
  auto rotation = CreateBoundPropertyValue(kQuaternion, &matrix, true);
  EXPECT_TRUE(rotation->SetQuaternion(CQuaternion(0, 0, 0, 1), 0));
  // The write passed through two links, from the bound quaternion to its matrix host and from
  // there to the attached transform, and left the translation (1, 2, 3) alone.
  EXPECT_EQ(Render(transform), "1,0,0,1,0,1,0,2,0,0,1,3,0,0,0,1");
}

}  // namespace
}  // namespace plenar
