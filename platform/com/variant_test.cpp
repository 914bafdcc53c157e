/*
 * Drives value conversions, copies and array calls and compares the result codes and values with
 * expected ones. Conversion cases sit in tables; most go through Convert, which turns a result
 * into a code and a text so that one loop can check every target type. The text table is run
 * twice, once under the current locale and once under a German one, and must give the same
 * answers. Ownership is checked by comparing pointers and by an object whose reference count the
 * tests read directly.
 */
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "platform/com/unknown.h"

namespace platform::com {
namespace {

// An object that only counts its references.
class Counted final : public IUnknown {
 public:
  // On success the caller gets a counted reference; on failure the comma expression nulls the
  // output before the error code is returned.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid != IID_IUnknown) return *object = nullptr, E_NOINTERFACE;
    *object = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  // Reaching zero deletes nothing, so an instance can live on the stack and its count can still be
  // read after the last Release.
  ULONG Release() override { return --refs; }
  // Starts at 1 for the test that declares the object, so a balanced test ends at 1 again, not at
  // 0.
  ULONG refs = 1;
};

// Converts and returns the result's code and text ("" on failure).
std::pair<HRESULT, std::string> Convert(const VARIANT& from, VARTYPE to) {
  // Owns the converted value, so a BSTR or reference made by the conversion is released on return,
  // after the text has been taken from it.
  Variant out;
  const HRESULT hr = VariantChangeType(&out, &from, 0, to);
  if (Failed(hr)) return {hr, ""};
  EXPECT_EQ(out.vt, to);
  return {hr, VariantToDisplayText(out)};
}

// One conversion and its outcome. The value is display text, so a bool is expected as "true"
// although converting it to VT_BSTR would give "True"; failures expect "" because Convert returns
// that.
struct TextCase {
  const char* text;
  VARTYPE to;
  HRESULT hr;
  const char* value;
};

// Texts to numbers and bools: exactly one decimal number, blanks around it allowed.
const TextCase kTextCases[] = {
    {"42", VT_I4, S_OK, "42"},
    {" \t42 \n", VT_I4, S_OK, "42"},
    {"+7", VT_I4, S_OK, "7"},
    {"-2147483648", VT_I4, S_OK, "-2147483648"},
    {"2147483648", VT_I4, DISP_E_OVERFLOW, ""},
    {"000000000000000000000000000000000000000000012", VT_I4, S_OK, "12"},
    {"99999999999999999999999999999999999999999", VT_I4, DISP_E_OVERFLOW, ""},
    {"1.5", VT_I4, S_OK, "2"},
    {"2.5", VT_I4, S_OK, "2"},  // half to even
    {"-0.5", VT_I4, S_OK, "0"},
    {"1e3", VT_I4, S_OK, "1000"},
    {"1e99", VT_I4, DISP_E_OVERFLOW, ""},
    {"-32769", VT_I2, DISP_E_OVERFLOW, ""},
    {"255", VT_UI1, S_OK, "255"},
    {"256", VT_UI1, DISP_E_OVERFLOW, ""},
    {"-1", VT_UI1, DISP_E_OVERFLOW, ""},
    {"18446744073709551615", VT_UI8, S_OK, "18446744073709551615"},
    {"9223372036854775808", VT_I8, DISP_E_OVERFLOW, ""},
    {"abc", VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"12abc", VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"1 2", VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"", VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"   ", VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"0x10", VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"1,5", VT_R8, DISP_E_TYPEMISMATCH, ""},
    {"--1", VT_I4, DISP_E_TYPEMISMATCH, ""},
    {".", VT_R8, DISP_E_TYPEMISMATCH, ""},
    {"1e", VT_R8, DISP_E_TYPEMISMATCH, ""},
    {"true", VT_I4, DISP_E_TYPEMISMATCH, ""},
    {"1.5", VT_R8, S_OK, "1.5"},
    {".25", VT_R8, S_OK, "0.25"},
    {"5.", VT_R8, S_OK, "5"},
    {"-1.25E-2", VT_R8, S_OK, "-0.0125"},
    {"1e400", VT_R8, DISP_E_OVERFLOW, ""},
    {"1e-400", VT_R8, S_OK, "0"},
    {"0.0000000000000000000000000000000000000000000000000000000000000000000001e-300", VT_R8, S_OK,
     "0"},
    {"inf", VT_R8, DISP_E_TYPEMISMATCH, ""},
    {"nan", VT_R8, DISP_E_TYPEMISMATCH, ""},
    {"0.1", VT_R4, S_OK, "0.1"},
    {"3.4e38", VT_R4, S_OK, "3.4e+38"},
    {"3.5e38", VT_R4, DISP_E_OVERFLOW, ""},
    {"1e-50", VT_R4, S_OK, "0"},
    {"true", VT_BOOL, S_OK, "true"},
    {" TRUE ", VT_BOOL, S_OK, "true"},
    {"False", VT_BOOL, S_OK, "false"},
    {"0", VT_BOOL, S_OK, "false"},
    {"2", VT_BOOL, S_OK, "true"},
    {"-0.0", VT_BOOL, S_OK, "false"},
    {"yes", VT_BOOL, DISP_E_TYPEMISMATCH, ""},
    {"truex", VT_BOOL, DISP_E_TYPEMISMATCH, ""},
    {"12", VT_DATE, DISP_E_TYPEMISMATCH, ""},
    {"1.23456", VT_CY, S_OK, "1.2346"},
    {"\xC3\xA9", VT_I4, DISP_E_TYPEMISMATCH, ""},
};

TEST(VariantTest, ConvertsTexts) {
  for (const TextCase& c : kTextCases) {
    // Names the failing row by its text and numeric target type, as all rows share the same two
    // checks.
    SCOPED_TRACE(std::string(c.text) + " to " + std::to_string(c.to));
    const auto [hr, value] = Convert(Variant::Text(c.text), c.to);
    EXPECT_EQ(hr, c.hr);
    EXPECT_EQ(value, c.value);
  }
}

// German writes the decimal point as a comma, so a conversion that used the C locale would accept
// "1,5" and stop at the point in "1.5". The table expects the opposite for both.
TEST(VariantTest, ConvertsTextsWithoutTheLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // Copied at once, because the string setlocale returns may be overwritten by the next setlocale
  // call.
  const std::string saved = old ? old : "C";
  // A failed setlocale changes nothing, so skipping here leaves no locale to restore.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(std::string(c.text) + " to " + std::to_string(c.to));
    const auto [hr, value] = Convert(Variant::Text(c.text), c.to);
    EXPECT_EQ(hr, c.hr);
    EXPECT_EQ(value, c.value);
  }
  EXPECT_EQ(Convert(Variant::Double(1.5), VT_BSTR).second, "1.5");
  EXPECT_EQ(Convert(Variant::Float(-0.25f), VT_BSTR).second, "-0.25");
  // The locale belongs to the whole process and would otherwise carry over into later tests. The
  // checks above are EXPECTs, which do not return early, so a mismatch still reaches this line.
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(VariantTest, ConvertsValuesToText) {
  struct Case {
    const char* name;
    Variant from;
    const char* text;
  };
  Variant empty;
  Variant ui8;
  // Set by hand, as Variant has no factory for this type. With all 64 bits set, reading the value
  // as signed would print -1.
  ui8.vt = VT_UI8;
  ui8.ullVal = UINT64_MAX;
  const Case kCases[] = {
      {"int", Variant::Int(-5), "-5"},
      {"double", Variant::Double(0.1), "0.1"},
      {"float keeps its own shortest form", Variant::Float(0.1f), "0.1"},
      {"large", Variant::Double(1e21), "1e+21"},
      {"negative zero", Variant::Double(-0.0), "-0"},
      {"true", Variant::Bool(true), "True"},
      {"false", Variant::Bool(false), "False"},
      {"empty", empty, ""},
      {"unsigned 64", ui8, "18446744073709551615"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Variant out;
    ASSERT_EQ(VariantChangeType(&out, &c.from, 0, VT_BSTR), S_OK);
    EXPECT_EQ(BstrToUtf8(out.bstrVal), c.text);
  }
}

// Compares exactly, with no tolerance, since the text must identify the same double. The values
// include the largest finite double and the smallest positive one, which has to come back as
// itself and not as zero.
TEST(VariantTest, DoublesRoundTripThroughText) {
  for (double d : {0.1, 1.0 / 3.0, 123456789.125, -2.5e-308, 1.7976931348623157e308,
                   std::numeric_limits<double>::denorm_min()}) {
    SCOPED_TRACE(d);
    const Variant number = Variant::Double(d);
    Variant text;
    ASSERT_EQ(VariantChangeType(&text, &number, 0, VT_BSTR), S_OK);
    Variant back;
    ASSERT_EQ(VariantChangeType(&back, &text, 0, VT_R8), S_OK);
    EXPECT_EQ(back.dblVal, d);
  }
}

TEST(VariantTest, ConvertsBetweenNumbers) {
  struct Case {
    const char* name;
    Variant from;
    VARTYPE to;
    HRESULT hr;
    const char* value;
  };
  Variant empty;
  Variant null;
  null.vt = VT_NULL;
  // The two VT_R4 rows fix where overflow starts: 3.4028235e38 is slightly above the largest float
  // but rounds to it and is accepted, while 3.5e38 is not. The range test therefore has to
  // consider the rounded value. True fails for VT_UI1 because it counts as -1, and -1.5 lies
  // halfway and goes to the even -2.
  const Case kCases[] = {
      {"double too big for int", Variant::Double(1e10), VT_I4, DISP_E_OVERFLOW, ""},
      {"nan to int", Variant::Double(std::nan("")), VT_I4, DISP_E_OVERFLOW, ""},
      {"true is -1", Variant::Bool(true), VT_I4, S_OK, "-1"},
      {"true is not a byte", Variant::Bool(true), VT_UI1, DISP_E_OVERFLOW, ""},
      {"zero is false", Variant::Int(0), VT_BOOL, S_OK, "false"},
      {"int to byte", Variant::Int(300), VT_UI1, DISP_E_OVERFLOW, ""},
      {"double to float", Variant::Double(3.5e38), VT_R4, DISP_E_OVERFLOW, ""},
      {"rounds to float max", Variant::Double(3.4028235e38), VT_R4, S_OK, "3.4028235e+38"},
      {"empty is zero", empty, VT_I4, S_OK, "0"},
      {"empty is false", empty, VT_BOOL, S_OK, "false"},
      {"null is no number", null, VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"null stays null", null, VT_NULL, S_OK, "null"},
      {"error is no number", Variant::Error(E_FAIL), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"number is no error", Variant::Int(1), VT_ERROR, DISP_E_TYPEMISMATCH, ""},
      {"float to int rounds", Variant::Float(-1.5f), VT_I4, S_OK, "-2"},
      {"anything to variant", Variant::Int(9), VT_VARIANT, S_OK, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Handled apart from Convert, which expects the result to carry the requested type. Here the
    // value keeps its own type, so VT_I4 comes out.
    if (c.to == VT_VARIANT) {
      Variant out;
      EXPECT_EQ(VariantChangeType(&out, &c.from, 0, VT_VARIANT), S_OK);
      EXPECT_EQ(out.vt, VT_I4);
      continue;
    }
    const auto [hr, value] = Convert(c.from, c.to);
    EXPECT_EQ(hr, c.hr);
    EXPECT_EQ(value, c.value);
  }
  Variant bad;
  // Not one of the VARTYPE values, so it must be refused both as a source and as a target. The
  // destructor's VariantClear leaves such a value untouched.
  bad.vt = 0x7F;
  EXPECT_EQ(Convert(bad, VT_I4).first, DISP_E_BADVARTYPE);
  EXPECT_EQ(Convert(Variant::Int(1), 0x7F).first, DISP_E_BADVARTYPE);
}

TEST(VariantTest, FailedConversionLeavesTheTargetAlone) {
  Variant target = Variant::Text("keep");
  Variant source = Variant::Text("abc");
  EXPECT_EQ(VariantChangeType(&target, &source, 0, VT_I4), DISP_E_TYPEMISMATCH);
  // An ASSERT, because bstrVal may be read only while the type is still VT_BSTR.
  ASSERT_EQ(target.vt, VT_BSTR);
  EXPECT_EQ(BstrToUtf8(target.bstrVal), "keep");
  // In place: the text is read before it is freed.
  Variant in_place = Variant::Text("12");
  ASSERT_EQ(VariantChangeType(&in_place, &in_place, 0, VT_I4), S_OK);
  EXPECT_EQ(in_place.lVal, 12);
}

TEST(VariantTest, CopiesOwnTheirValues) {
  Variant text = Variant::Text("abc");
  Variant copy;
  ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
  // Different pointers matter because both destructors free their text; a shared BSTR would be
  // freed twice.
  EXPECT_NE(copy.bstrVal, text.bstrVal);
  EXPECT_EQ(BstrToUtf8(copy.bstrVal), "abc");

  // Declared outside the block so that it outlives the Variants that refer to it. The count goes
  // 1, 2, 3, 4 as they are filled, and the end of the block takes it back to 1.
  Counted object;
  {
    Variant held = Variant::Unknown(&object);
    EXPECT_EQ(object.refs, 2u);
    Variant second = held;
    EXPECT_EQ(object.refs, 3u);
    Variant as_unknown;
    ASSERT_EQ(VariantChangeType(&as_unknown, &held, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(object.refs, 4u);
    // The refused conversion must not keep a reference either; one left behind would show in the
    // count after the block.
    EXPECT_EQ(Convert(held, VT_I4).first, DISP_E_TYPEMISMATCH);
  }
  EXPECT_EQ(object.refs, 1u);

  // By reference: a copy keeps the reference, an indirect copy takes the value.
  int32_t number = 7;
  // A plain VARIANT without a destructor, which is enough because it only points at the local
  // number and owns nothing.
  VARIANT ref;
  ref.vt = VT_I4 | VT_BYREF;
  ref.plVal = &number;
  Variant kept, value;
  ASSERT_EQ(VariantCopy(&kept, &ref), S_OK);
  EXPECT_EQ(kept.plVal, &number);
  ASSERT_EQ(VariantCopyInd(&value, &ref), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 7);
  // Conversion looks through the reference first, so the text is that of the number and not of the
  // pointer.
  EXPECT_EQ(Convert(ref, VT_BSTR).second, "7");

  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
  Variant null_text = Variant::NullText();
  EXPECT_EQ(VariantToDisplayText(null_text), "null");
  EXPECT_EQ(Convert(null_text, VT_I4).first, DISP_E_TYPEMISMATCH);
}

TEST(SafeArrayTest, VectorsHoldAndFreeTheirElements) {
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 5);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(SafeArrayGetDim(bytes), 1u);
  EXPECT_EQ(SafeArrayGetElemsize(bytes), 1u);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(bytes, &data), S_OK);
  static_cast<uint8_t*>(data)[4] = 9;
  // Accessing the data locks the array, so destroying it is refused and the array stays usable for
  // the checks below. It is freed near the end of the test.
  EXPECT_EQ(SafeArrayDestroy(bytes), DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(SafeArrayUnaccessData(bytes), S_OK);
  // The single lock is already gone, so a second release is an error and must not take the count
  // below zero.
  EXPECT_EQ(SafeArrayUnaccessData(bytes), E_UNEXPECTED);
  // Start at -1, which neither bound can be here, so a call that reports success without writing
  // is noticed.
  LONG lower = -1, upper = -1;
  EXPECT_EQ(SafeArrayGetLBound(bytes, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(bytes, 1, &upper), S_OK);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 4);
  // Dimensions are numbered from 1, so 2 is past the end of a vector.
  EXPECT_EQ(SafeArrayGetUBound(bytes, 2, &upper), DISP_E_BADINDEX);
  uint8_t b = 0;
  // The last valid index: lower bound 0 plus 5 elements minus 1. It reads back the 9 written
  // through the raw pointer.
  LONG index = 4;
  ASSERT_EQ(SafeArrayGetElement(bytes, &index, &b), S_OK);
  EXPECT_EQ(b, 9);
  index = 5;
  EXPECT_EQ(SafeArrayGetElement(bytes, &index, &b), DISP_E_BADINDEX);

  // Texts are copied in and out, and freed with the array inside a VARIANT.
  Variant list;
  // From here the Variant owns the array and frees it with its texts, also when an ASSERT leaves
  // the test early.
  list.vt = VT_ARRAY | VT_BSTR;
  list.parray = SafeArrayCreateVector(VT_BSTR, 1, 2);
  ASSERT_NE(list.parray, nullptr);
  Bstr first("one");
  // With lower bound 1 and two elements the valid indexes are 1 and 2, which is why 0 is refused
  // below.
  index = 1;
  // For text elements the BSTR itself is passed, not its address, whereas SafeArrayGetElement
  // below writes through the address of a BSTR.
  ASSERT_EQ(SafeArrayPutElement(list.parray, &index, first.Get()), S_OK);
  ASSERT_EQ(SafeArrayPutElement(list.parray, &index, first.Get()), S_OK);  // replaces
  index = 0;
  EXPECT_EQ(SafeArrayPutElement(list.parray, &index, first.Get()), DISP_E_BADINDEX);
  Variant copy = list;
  EXPECT_NE(copy.parray, list.parray);
  BSTR out = nullptr;
  index = 1;
  ASSERT_EQ(SafeArrayGetElement(copy.parray, &index, &out), S_OK);
  EXPECT_EQ(BstrToUtf8(out), "one");
  EXPECT_NE(out, first.Get());
  // The element came out as a new copy that belongs to the caller, so neither array frees it.
  SysFreeString(out);

  EXPECT_EQ(SafeArrayDestroy(bytes), S_OK);
  EXPECT_EQ(SafeArrayCreateVector(VT_DECIMAL, 0, 1), nullptr);
  // Fails on two counts: almost 4 GiB of data is over the size limit, and the upper bound
  // 4294967294 does not fit a LONG.
  EXPECT_EQ(SafeArrayCreateVector(VT_UI1, 0, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(Convert(list, VT_I4).first, DISP_E_TYPEMISMATCH);
}

}  // namespace
}  // namespace platform::com
