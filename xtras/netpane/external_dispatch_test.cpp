/*
 * Plays the part of a script engine against the process-wide external object: it turns names into
 * ids, invokes an id for its value, then exercises the reference count. The object is shared, so
 * the count is checked against a starting value read in the test and is left as it was found.
 */
#include "xtras/netpane/external_dispatch.h"

#include <gtest/gtest.h>

#include "platform/com/bstr.h"
#include "platform/com/variant.h"

namespace netpane {
namespace {

namespace com = platform::com;

TEST(ExternalDispatchTest, AnswersOneNameAndOneValue) {
  CExternalDispatch& external = CExternalDispatch::Get();
  struct Case {
    std::u16string name;
    com::DISPID id;
  };
  // Apart from letter width the match is exact: a change of case, a missing letter or an extra one
  // makes the name unknown.
  const Case kCases[] = {
      {u"qukgby", kDispQukgby},
      {u"\uFF51\uFF55\uFF4B\uFF47\uFF42\uFF59", kDispQukgby},  // full width
      {u"QUKGBY", com::DISPID_UNKNOWN},
      {u"qukgb", com::DISPID_UNKNOWN},
      {u"qukgbyy", com::DISPID_UNKNOWN},
      {u"", com::DISPID_UNKNOWN},
  };
  for (const Case& c : kCases) {
    // GetIDsOfNames takes pointers to writable characters, so each constant name is copied first.
    std::u16string name = c.name;
    com::OLECHAR* names[] = {name.data()};
    // 0 is neither expected id, so the check also proves that the call wrote one.
    com::DISPID id = 0;
    const HRESULT hr = external.GetIDsOfNames(com::IidOf<com::IUnknown>(), names, 1, 0, &id);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(hr, c.id == kDispQukgby ? com::S_OK : com::DISP_E_UNKNOWNNAME);
  }
  // Several names: each gets its id, and one unknown name fails the call.
  std::u16string known = u"qukgby", unknown = u"other";
  com::OLECHAR* both[] = {known.data(), unknown.data()};
  com::DISPID ids[2] = {};
  EXPECT_EQ(external.GetIDsOfNames(com::IidOf<com::IUnknown>(), both, 2, 0, ids),
            com::DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], kDispQukgby);
  EXPECT_EQ(ids[1], com::DISPID_UNKNOWN);

  com::VARIANT result;
  com::VariantInit(&result);
  com::DISPPARAMS none;
  EXPECT_EQ(external.Invoke(kDispQukgby, com::IidOf<com::IUnknown>(), 0, com::DISPATCH_PROPERTYGET,
                            &none, &result, nullptr, nullptr),
            com::S_OK);
  ASSERT_EQ(result.vt, com::VT_BSTR);
  EXPECT_EQ(com::BstrToUtf8(result.bstrVal), "Zvekfk");
  com::VariantClear(&result);
  // VariantClear has just set the result to VT_EMPTY, so an unknown id must succeed without
  // writing a value.
  EXPECT_EQ(external.Invoke(7, com::IidOf<com::IUnknown>(), 0, com::DISPATCH_METHOD, &none, &result,
                            nullptr, nullptr),
            com::S_OK);
  EXPECT_EQ(result.vt, com::VT_EMPTY);

  // Counted, never freed; only IDispatch and IUnknown.
  void* object = nullptr;
  const ULONG before = external.refs();
  ASSERT_EQ(external.QueryInterface(com::IDispatch::kIid, &object), com::S_OK);
  EXPECT_EQ(object, static_cast<com::IDispatch*>(&external));
  EXPECT_EQ(external.Release(), before);
  // object still holds the pointer from the first query, so the null check shows that a refused
  // query overwrites it. A refusal must not count either: the next Release gives before - 1.
  EXPECT_EQ(external.QueryInterface(com::IID{1, 2, 3, {}}, &object), com::E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(external.Release(), before - 1);
  EXPECT_EQ(external.AddRef(), before);
}

}  // namespace
}  // namespace netpane
