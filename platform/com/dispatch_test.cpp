/*
 * Drives a small interface table through a live object to pin down how calls by DISPID are
 * checked, converted and reported. A call goes from the fixture's Call or a client helper through
 * DispatchImpl::Invoke and the table's checks to Sample::CallMember, which switches on the DISPID
 * and works on plain fields. The tests hold the same object twice: through IDispatch to call it,
 * and by its own class to look at what the call left behind. Sample notes each member that runs,
 * so a test can also show that a refused call never got that far.
 */
#include "platform/com/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::com {
namespace {

// Two different types, so CallMember can tell from the vt of each argument that the order and the
// conversions are right.
constexpr ParamDesc kAddParams[] = {{"Left", VT_I4}, {"Right", VT_R4}};
constexpr ParamDesc kEchoParams[] = {{"Anything", VT_VARIANT}};
constexpr ParamDesc kNameParams[] = {{"Name", VT_BSTR}};
// DISPIDs deliberately out of table order: they, not positions, are the contract.
constexpr MemberDesc kMembers[] = {
    {7, "Title", MemberKind::kProperty, VT_BSTR, nullptr, 0, "a text"},
    {2, "Version", MemberKind::kReadOnlyProperty, VT_BSTR, nullptr, 0, nullptr},
    {31, "Add", MemberKind::kMethod, VT_R8, kAddParams, 2, nullptr},
    {5, "Echo", MemberKind::kMethod, VT_VARIANT, kEchoParams, 1, nullptr},
    {9, "Fail", MemberKind::kMethod, VT_EMPTY, kNameParams, 1, nullptr},
    {3, "Speed", MemberKind::kProperty, VT_R4, nullptr, 0, nullptr},
};
// The 6 is the length of kMembers, kept by hand: adding a member means raising it, and a number
// too large would let a lookup run past the array.
constexpr InterfaceDesc kSample{
    {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}}, "ISample", kMembers, 6, nullptr};

// Reads args without checking the count itself, relying on DispatchTable to have matched it to the
// table first.
class Sample final : public ComObject<Sample, DispatchImpl<Sample>> {
 public:
  static const InterfaceDesc& DispatchDesc() { return kSample; }
  // result is null when the caller wants no value, so each case tests it before writing.
  HRESULT CallMember(const MemberDesc& member, DispatchTable::Access access, VARIANT* args,
                     uint32_t count, VARIANT* result) {
    // Recorded before the switch, so a member that then fails is noted as well.
    calls.push_back(member.name);
    const bool put = access == DispatchTable::Access::kPut;
    switch (member.id) {
      case 7:
        if (put) {
          EXPECT_EQ(args[0].vt, VT_BSTR);
          title = BstrToUtf8(args[0].bstrVal);
        } else if (result) {
          *result = Variant::Text(title).Detach();
        }
        return S_OK;
      case 2:
        // Detach hands the string over to *result; otherwise the temporary would free it at the
        // end of the statement.
        if (result) *result = Variant::Text("5.3").Detach();
        return S_OK;
      case 31:
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(args[0].vt, VT_I4);
        EXPECT_EQ(args[1].vt, VT_R4);
        if (result) *result = Variant::Double(args[0].lVal + double{args[1].fltVal}).Detach();
        return S_OK;
      case 5:
        // Copied, not moved: the argument stays whole and the result gets a value of its own.
        if (result) VariantCopy(result, &args[0]);
        return S_OK;
      case 9:
        // Fails whatever the argument is, to give the error-reporting test an HRESULT from inside
        // a member.
        return E_INVALIDARG;
      case 3:
        if (put) {
          speed = args[0].fltVal;
        } else if (result) {
          *result = Variant::Double(speed).Detach();  // not the declared type: converted
        }
        return S_OK;
    }
    // The cases cover the six ids of kMembers, so this is reached only if a member is added there
    // without a case here.
    return E_UNEXPECTED;
  }
  std::vector<std::string> calls;
  std::string title;
  float speed = 0;
};

class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() : sample_(MakeComObject<Sample>()), object_(QueryAs<IDispatch>(sample_.Get())) {}

  // Invoke with arguments in declared order.
  HRESULT Call(DISPID id, WORD flags, std::vector<Variant> args, VARIANT* result,
               EXCEPINFO* info = nullptr, uint32_t* arg_error = nullptr,
               std::vector<DISPID> named = {}) {
    // For Add(1, 2) this gives rgvarg[0] = 2 and rgvarg[1] = 1. The elements are plain VARIANTs
    // that borrow their strings from args, which lives until Call returns.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), named.data(), static_cast<uint32_t>(args.size()),
                      static_cast<uint32_t>(named.size())};
    return object_->Invoke(id, IID_NULL, 0, flags, &params, result, info, arg_error);
  }

  // Must stay declared before object_, whose initializer queries it: members are initialized in
  // declaration order.
  ComPtr<Sample> sample_;
  ComPtr<IDispatch> object_;
};

TEST_F(DispatchTest, FindsNamesIgnoringCase) {
  struct Case {
    const char* name;
    HRESULT hr;
    DISPID id;
  };
  const Case kCases[] = {
      {"Title", S_OK, 7},
      {"TITLE", S_OK, 7},
      {"title", S_OK, 7},
      {"pOstX", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
      {"Titl", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
      {"Titles", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
      {"", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
      {"add", S_OK, 31},
      {"SPEED", S_OK, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Neither a DISPID of the table nor DISPID_UNKNOWN, so the check below proves that a failed
    // lookup writes the id too.
    DISPID id = 12345;
    EXPECT_EQ(DispatchIdOf(object_.Get(), c.name, &id), c.hr);
    EXPECT_EQ(id, c.id);
  }
  // Parameter names follow the member's name and are numbered by position.
  std::u16string add = u"ADD", right = u"right", nope = u"Middle";
  OLECHAR* names[] = {add.data(), right.data(), nope.data()};
  DISPID ids[3] = {};
  // One missing name fails the whole call, yet the names that were found keep their ids. Right is
  // the second parameter, so its number is 1, counted from 0.
  EXPECT_EQ(object_->GetIDsOfNames(IID_NULL, names, 3, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 31);
  EXPECT_EQ(ids[1], 1);
  EXPECT_EQ(ids[2], DISPID_UNKNOWN);
}

TEST_F(DispatchTest, ConvertsArgumentsToTheirDeclaredTypes) {
  Variant result;
  // "40" becomes the VT_I4 40 and "2.5" the VT_R4 2.5, and their sum is 42.5, which binary
  // floating point holds exactly. The temporary vector lives until the full statement ends, so
  // data() stays valid during the call.
  ASSERT_EQ(DispatchCall(object_.Get(), 31,
                         std::vector<Variant>{Variant::Text("40"), Variant::Text("2.5")}.data(), 2,
                         &result),
            S_OK);
  ASSERT_EQ(result.vt, VT_R8);
  EXPECT_EQ(result.dblVal, 42.5);

  ASSERT_EQ(DispatchPut(object_.Get(), 7, Variant::Int(12)), S_OK);
  EXPECT_EQ(sample_->title, "12");
  ASSERT_EQ(DispatchGet(object_.Get(), 7, &result), S_OK);
  EXPECT_EQ(VariantToDisplayText(result), "12");

  // A VT_VARIANT parameter takes the value as it comes.
  ASSERT_EQ(Call(5, DISPATCH_METHOD, {Variant::Bool(true)}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);

  // A result in another type is converted to the declared one.
  ASSERT_EQ(DispatchPut(object_.Get(), 3, Variant::Text("-0.5")), S_OK);
  ASSERT_EQ(DispatchGet(object_.Get(), 3, &result), S_OK);
  EXPECT_EQ(result.vt, VT_R4);
  EXPECT_EQ(result.fltVal, -0.5f);
}

TEST_F(DispatchTest, RejectsWrongCallsBeforeTheMemberRuns) {
  struct Case {
    const char* name;
    DISPID id;
    WORD flags;
    std::vector<Variant> args;
    std::vector<DISPID> named;
    HRESULT hr;
    uint32_t arg_error;
  };
  const std::vector<DISPID> put = {DISPID_PROPERTYPUT};
  // Preset into arg_error and no valid position in these calls, so a row expecting kNone shows
  // that Invoke left the variable alone.
  const uint32_t kNone = 99;
  // Some rows also fix the order of the checks: "method as a put" passes one argument where Add
  // takes two, yet the flags are reported and not the count. 3e9 is a number but lies above
  // 2147483647, the largest VT_I4, hence overflow and not a type mismatch.
  const Case kCases[] = {
      {"unknown id", 8, DISPATCH_METHOD, {}, {}, DISP_E_MEMBERNOTFOUND, kNone},
      {"too few", 31, DISPATCH_METHOD, {Variant::Int(1)}, {}, DISP_E_BADPARAMCOUNT, kNone},
      {"too many",
       31,
       DISPATCH_METHOD,
       {Variant::Int(1), Variant::Int(2), Variant::Int(3)},
       {},
       DISP_E_BADPARAMCOUNT,
       kNone},
      // rgvarg holds arguments last first: the first argument is position 1 of 2.
      {"first not a number",
       31,
       DISPATCH_METHOD,
       {Variant::Text("x"), Variant::Int(2)},
       {},
       DISP_E_TYPEMISMATCH,
       1},
      {"second not a number",
       31,
       DISPATCH_METHOD,
       {Variant::Int(1), Variant::Text("2,5")},
       {},
       DISP_E_TYPEMISMATCH,
       0},
      {"first out of range",
       31,
       DISPATCH_METHOD,
       {Variant::Double(3e9), Variant::Int(2)},
       {},
       DISP_E_OVERFLOW,
       1},
      {"method as a put",
       31,
       DISPATCH_PROPERTYPUT,
       {Variant::Int(1)},
       put,
       DISP_E_MEMBERNOTFOUND,
       kNone},
      {"put of a read-only property",
       2,
       DISPATCH_PROPERTYPUT,
       {Variant::Text("6")},
       put,
       DISP_E_MEMBERNOTFOUND,
       kNone},
      {"put without its named argument",
       7,
       DISPATCH_PROPERTYPUT,
       {Variant::Text("a")},
       {},
       DISP_E_PARAMNOTFOUND,
       kNone},
      {"put with two values",
       7,
       DISPATCH_PROPERTYPUT,
       {Variant::Text("a"), Variant::Text("b")},
       {DISPID_PROPERTYPUT},
       DISP_E_BADPARAMCOUNT,
       kNone},
      {"named arguments of a method",
       31,
       DISPATCH_METHOD,
       {Variant::Int(1), Variant::Int(2)},
       {0},
       DISP_E_NONAMEDARGS,
       kNone},
      {"get with an argument",
       7,
       DISPATCH_PROPERTYGET,
       {Variant::Int(1)},
       {},
       DISP_E_BADPARAMCOUNT,
       kNone},
      {"no flags", 7, 0, {}, {}, DISP_E_MEMBERNOTFOUND, kNone},
      {"property value not a float",
       3,
       DISPATCH_PROPERTYPUT,
       {Variant::Text("fast")},
       put,
       DISP_E_TYPEMISMATCH,
       0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Variant result;
    uint32_t arg_error = kNone;
    EXPECT_EQ(Call(c.id, c.flags, c.args, &result, nullptr, &arg_error, c.named), c.hr);
    EXPECT_EQ(arg_error, c.arg_error);
    EXPECT_EQ(result.vt, VT_EMPTY);
  }
  // Checked once after the loop, since all rows share one sample_.
  EXPECT_TRUE(sample_->calls.empty());
}

TEST_F(DispatchTest, ReportsFailuresThroughExcepInfo) {
  EXCEPINFO info;
  Variant name = Variant::Text("x");
  EXPECT_EQ(Call(9, DISPATCH_METHOD, {name}, nullptr, &info), DISP_E_EXCEPTION);
  EXPECT_EQ(info.scode, E_INVALIDARG);
  EXPECT_EQ(BstrToUtf8(info.bstrSource), "ISample");
  ClearExcepInfo(&info);
  // The pointer is reset as well as freed, so no dangling string is left in info.
  EXPECT_EQ(info.bstrSource, nullptr);
  // Without EXCEPINFO the member's own result comes back.
  EXPECT_EQ(Call(9, DISPATCH_METHOD, {name}, nullptr), E_INVALIDARG);
  // A get may come as a method call (scripts do both at once).
  Variant result;
  EXPECT_EQ(Call(2, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &result), S_OK);
  EXPECT_EQ(VariantToDisplayText(result), "5.3");
}

TEST_F(DispatchTest, HandsOutItsTypeInformation) {
  uint32_t count = 0;
  ASSERT_EQ(object_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ComPtr<ITypeInfo> info;
  // GetTypeInfo nulls its out pointer before it looks at the index, so info is still empty for the
  // next call.
  EXPECT_EQ(object_->GetTypeInfo(1, 0, info.Put()), DISP_E_BADINDEX);
  ASSERT_EQ(object_->GetTypeInfo(0, 0, info.Put()), S_OK);
  const InterfaceDesc* desc = nullptr;
  ASSERT_EQ(info->GetInterfaceDesc(&desc), S_OK);
  // Compares addresses: the description handed out is the static table itself, not a copy.
  EXPECT_EQ(desc, &kSample);
  EXPECT_EQ(desc->FindByName("speed")->id, 3);
  EXPECT_EQ(desc->FindById(31)->param_count, 2u);
  EXPECT_EQ(desc->FindById(4), nullptr);
  // The object answers IDispatch and IUnknown, not its interface id it does not claim.
  EXPECT_TRUE(QueryAs<IUnknown>(object_.Get()));
  // Type information is a separate object made by GetTypeInfo, so the sample does not answer for
  // it.
  EXPECT_FALSE(QueryAs<ITypeInfo>(object_.Get()));
}

}  // namespace
}  // namespace platform::com
