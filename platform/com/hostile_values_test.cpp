// The object model's calls given what a hostile or careless peer can hand them: objects that
// touch themselves while they are built or torn down, values that refer to themselves,
// sinks that change their arguments, bounds at the edge of LONG. Each case must end, free
// everything once and leave the caller's values alone (the sanitizer builds check the last).
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/connection_point.h"
#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace platform::com {
namespace hostile_values {
namespace {

// No sink here claims this id; they answer IDispatch, and Advise is expected to accept them on
// that.
constexpr IID kEvents{0x3F1C22A0, 0x5B7E, 0x4D19, {0x8E, 0x41, 0x0A, 0x6C, 0x52, 0x9D, 0x17, 0xE3}};

// A container with one connection point, whose AddRef and Release go to the container.
class Source final : public ComObject<Source, IConnectionPointContainer> {
 public:
  Source() : point_(this, kEvents) {}
  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID, IConnectionPoint**) override { return E_NOTIMPL; }
  // Adds no reference, so the result is good only while the Source lives.
  ConnectionPoint& Point() { return point_; }

 private:
  // Held by value, so it is torn down inside the container's own destruction, and a sink released
  // at that moment can still call back into it.
  ConnectionPoint point_;
};

// A dispinterface sink; what it does with an event is up to the case.
class Sink final : public ComObject<Sink, IDispatch> {
 public:
  using OnInvoke = std::function<void(DISPPARAMS*)>;
  // touch_when_gone is borrowed, without a reference: the point's memory must still be there when
  // the sink is destroyed.
  explicit Sink(OnInvoke on_invoke = {}, IConnectionPoint* touch_when_gone = nullptr)
      : on_invoke_(std::move(on_invoke)), touch_when_gone_(touch_when_gone) {}
  ~Sink() override {
    // A sink that still speaks to its point as it goes (to unadvise, say).
    if (touch_when_gone_) {
      // During teardown the container's count has already run out once. This pair raises and
      // lowers it again, and the Release must not start a second destruction.
      touch_when_gone_->AddRef();
      touch_when_gone_->Release();
    }
  }
  HRESULT GetTypeInfoCount(uint32_t* count) override { return *count = 0, S_OK; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR**, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 uint32_t*) override {
    // Calling an empty std::function would throw, and a sink made without a handler has one.
    if (on_invoke_) on_invoke_(params);
    return S_OK;
  }

 private:
  OnInvoke on_invoke_;
  IConnectionPoint* touch_when_gone_;
};

// An object that hands itself out and takes itself back while it is being built.
class SelfTouching final : public ComObject<SelfTouching, IDispatch> {
 public:
  // Both pointers give their references back before the constructor ends. If the count could fall
  // to zero here, the object would be deleted while half built.
  SelfTouching() {
    ComPtr<IDispatch> self(this);
    ComPtr<IUnknown> again = self.As<IUnknown>();
  }
  HRESULT GetTypeInfoCount(uint32_t* count) override { return *count = 0, S_OK; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR**, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                 uint32_t*) override {
    return S_OK;
  }
};

// A vector of VARIANTs whose first element is written in place (as a caller holding the
// data may), without the copy SafeArrayPutElement makes.
SAFEARRAY* VariantVector(ULONG count) { return SafeArrayCreateVector(VT_VARIANT, 0, count); }
// Stores the pointer itself, so array now owns held and destroys it with its own elements. This is
// how the cases build cycles, which a copying put could not make.
void HoldInPlace(SAFEARRAY* array, SAFEARRAY* held) {
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
  auto* first = static_cast<VARIANT*>(data);
  VariantClear(first);
  first->vt = VT_ARRAY | VT_VARIANT;
  first->parray = held;
  // Gives back the lock taken by SafeArrayAccessData; a locked array cannot be destroyed.
  SafeArrayUnaccessData(array);
}

TEST(ObjectModelHazardsTest, EachCaseEndsAndFreesOnce) {
  struct Case {
    const char* name;
    // A failed ASSERT returns from its own lambda only, so the cases after it still run.
    std::function<void()> run;
  };
  const Case kCases[] = {
      {"a sink touches its point while the container is torn down",
       [] {
         const int64_t before = ModuleObjectCount();
         {
           ComPtr<Source> source = MakeComObject<Source>();
           // Locals go in reverse order: first this pointer, leaving the point with the last
           // reference to the sink, then source. So the sink's destructor runs from within the
           // container's teardown and touches the point there.
           ComPtr<Sink> sink = MakeComObject<Sink>(Sink::OnInvoke{}, &source->Point());
           DWORD cookie = 0;
           ASSERT_EQ(source->Point().Advise(static_cast<IDispatch*>(sink.Get()), &cookie), S_OK);
           // The point holds the sink's last reference; the container's goes now.
         }
         // A leaked object would leave the count above its starting value.
         EXPECT_EQ(ModuleObjectCount(), before);
       }},
      {"an object takes and drops itself while it is built",
       [] {
         const int64_t before = ModuleObjectCount();
         ComPtr<SelfTouching> made = MakeComObject<SelfTouching>();
         // made holds the one reference, so this gives 2. Any other number would mean that the
         // constructor's own pointers had upset the count.
         EXPECT_EQ(made->AddRef(), 2u);
         EXPECT_EQ(made->Release(), 1u);
         made.Reset();
         EXPECT_EQ(ModuleObjectCount(), before);
       }},
      {"a by-reference VARIANT refers to itself",
       [] {
         VARIANT self;
         self.vt = VT_VARIANT | VT_BYREF;
         self.pvarVal = &self;
         Variant out;
         // The target is again a by-reference VARIANT, so following it would never end; the call
         // has to refuse and leave out empty.
         EXPECT_EQ(VariantCopyInd(&out, &self), E_INVALIDARG);
         EXPECT_EQ(VariantChangeType(&out, &self, 0, VT_VARIANT), E_INVALIDARG);
         EXPECT_EQ(VariantChangeType(&out, &self, 0, VT_I4), DISP_E_BADVARTYPE);
         EXPECT_EQ(out.vt, VT_EMPTY);
         EXPECT_EQ(VariantToDisplayText(self), "?");
       }},
      {"two by-reference VARIANTs refer to each other",
       [] {
         VARIANT a, b;
         a.vt = b.vt = VT_VARIANT | VT_BYREF;
         // Neither VARIANT points at itself, so comparing a reference with its own address would
         // not catch this loop.
         a.pvarVal = &b;
         b.pvarVal = &a;
         Variant out;
         EXPECT_EQ(VariantCopyInd(&out, &a), E_INVALIDARG);
         EXPECT_EQ(VariantChangeType(&out, &b, 0, VT_BSTR), DISP_E_BADVARTYPE);
       }},
      {"a reference one level deep is followed",
       [] {
         Variant value = Variant::Text("kept");
         VARIANT ref;
         ref.vt = VT_VARIANT | VT_BYREF;
         ref.pvarVal = &value;
         Variant out;
         ASSERT_EQ(VariantCopyInd(&out, &ref), S_OK);
         EXPECT_EQ(VariantToDisplayText(out), "kept");
         // The copy has its own string, so out and value can each free theirs. ref owns nothing
         // and is never cleared.
         EXPECT_NE(out.bstrVal, value.bstrVal);
         ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_VARIANT), S_OK);
         EXPECT_EQ(VariantToDisplayText(out), "kept");
       }},
      {"an array holds itself",
       [] {
         SAFEARRAY* array = VariantVector(2);
         ASSERT_NE(array, nullptr);
         // Element 0 holds the array itself and element 1 stays empty.
         HoldInPlace(array, array);
         // A made-up non-null pointer, never dereferenced, so the null check shows that a failed
         // copy resets its output.
         SAFEARRAY* copy = reinterpret_cast<SAFEARRAY*>(1);
         EXPECT_EQ(SafeArrayCopy(array, &copy), E_INVALIDARG);
         EXPECT_EQ(copy, nullptr);
         VARIANT holder;
         holder.vt = VT_ARRAY | VT_VARIANT;
         holder.parray = array;
         Variant out;
         EXPECT_EQ(VariantCopy(&out, &holder), E_INVALIDARG);
         EXPECT_EQ(out.vt, VT_EMPTY);
         // Clearing element 0 leads back to this same array, which must still be freed once.
         // holder merely borrowed it and is not cleared.
         EXPECT_EQ(SafeArrayDestroy(array), S_OK);
       }},
      {"two arrays hold each other",
       [] {
         SAFEARRAY* a = VariantVector(1);
         SAFEARRAY* b = VariantVector(1);
         HoldInPlace(a, b);
         HoldInPlace(b, a);
         SAFEARRAY* copy = nullptr;
         EXPECT_EQ(SafeArrayCopy(b, &copy), E_INVALIDARG);
         EXPECT_EQ(SafeArrayDestroy(a), S_OK);  // b goes with it
       }},
      {"arrays nested deeper than a copy goes",
       [] {
         for (const int depth : {10, 1000}) {
           SAFEARRAY* outer = VariantVector(1);
           for (int k = 1; k < depth; ++k) {
             SAFEARRAY* next = VariantVector(1);
             // next takes over outer, so after the loop the outermost array owns the whole chain:
             // depth arrays in all, counting the first.
             HoldInPlace(next, outer);
             outer = next;
           }
           SAFEARRAY* copy = nullptr;
           EXPECT_EQ(SafeArrayCopy(outer, &copy), depth <= 64 ? S_OK : E_INVALIDARG) << depth;
           // After the refused copy this pointer is null, which SafeArrayDestroy accepts.
           SafeArrayDestroy(copy);
           // Destroying has to work at 1000 levels too, although copying is refused there.
           EXPECT_EQ(SafeArrayDestroy(outer), S_OK);
         }
       }},
      {"sinks clear and replace their arguments",
       [] {
         ComPtr<Source> source = MakeComObject<Source>();
         std::vector<std::string> seen;
         const auto spoil = [&seen](DISPPARAMS* params) {
           // rgvarg is last first, so element 1 is "text" and element 0 is 7, which reads "text
           // 7".
           seen.push_back(VariantToDisplayText(params->rgvarg[1]) + " " +
                          VariantToDisplayText(params->rgvarg[0]));
           VariantClear(&params->rgvarg[1]);
           VariantClear(&params->rgvarg[0]);
           params->rgvarg[0].vt = VT_BSTR;
           // Left in the array on purpose: whoever built the arguments has to free this string,
           // not the sink.
           params->rgvarg[0].bstrVal = SysAllocString(u"the sink's");
         };
         ComPtr<Sink> first = MakeComObject<Sink>(spoil);
         ComPtr<Sink> second = MakeComObject<Sink>(spoil);
         DWORD cookie = 0;
         ASSERT_EQ(source->Point().Advise(static_cast<IDispatch*>(first.Get()), &cookie), S_OK);
         ASSERT_EQ(source->Point().Advise(static_cast<IDispatch*>(second.Get()), &cookie), S_OK);
         const Variant args[] = {Variant::Text("text"), Variant::Int(7)};
         source->Point().FireDispatch(3, args, 2);
         // Both sinks must see the original values, so what one does to its arguments may not
         // reach the other or the caller's args.
         EXPECT_EQ(seen, (std::vector<std::string>{"text 7", "text 7"}));
         EXPECT_EQ(VariantToDisplayText(args[0]), "text");
         // Releases the sinks now: seen is destroyed before source, and the handlers hold a
         // reference to it.
         source->Point().UnadviseAll();
       }},
      {"array bounds at the edges of LONG",
       [] {
         struct Bounds {
           LONG lower;
           ULONG count;
           bool made;
           LONG upper;
         };
         // The upper bound is lower + count - 1 and must fit a LONG: INT32_MAX - 9 with 10
         // elements ends exactly at INT32_MAX, and -5 with 3 ends at -3. INT32_MIN with none would
         // need INT32_MIN - 1, so even an empty array is refused there. upper is not read when
         // made is false.
         const Bounds kBounds[] = {
             {INT32_MAX, 10, false, 0},
             {INT32_MAX, 1, true, INT32_MAX},
             {INT32_MAX - 9, 10, true, INT32_MAX},
             {INT32_MIN, 0, false, 0},
             {INT32_MIN, 1, true, INT32_MIN},
             {-5, 3, true, -3},
         };
         for (const Bounds& b : kBounds) {
           SAFEARRAY* array = SafeArrayCreateVector(VT_I4, b.lower, b.count);
           EXPECT_EQ(array != nullptr, b.made) << b.lower << " " << b.count;
           if (!array) continue;
           LONG upper = 0;
           EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
           EXPECT_EQ(upper, b.upper);
           // Reads the last element, at offset count - 1: for -5 with 3 elements, index -3 is
           // offset 2.
           LONG last = b.upper;
           int32_t value = 0;
           EXPECT_EQ(SafeArrayGetElement(array, &last, &value), S_OK);
           SafeArrayDestroy(array);
         }
         // The element count comes first, then the lower bound: two elements from INT32_MAX would
         // end one past the largest LONG, so SafeArrayCreate must refuse as the vector call does.
         const SAFEARRAYBOUND bound{2, INT32_MAX};
         EXPECT_EQ(SafeArrayCreate(VT_I4, 1, &bound), nullptr);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.run();
  }
}

}  // namespace
}  // namespace hostile_values
}  // namespace platform::com
