/*
 * Tests the COM object base and the class registry through one object that implements several
 * interfaces. The first test asks a single interface pointer for listed, inherited and private
 * ids, then checks identity, unimplemented methods and the reference count down to deletion. The
 * second asks for an instance by class id before registration, while registered and after
 * revocation, with a small factory function making the object. Object counts are compared with a
 * starting value, not with zero, so objects alive elsewhere do not matter.
 */
#include "platform/com/unknown.h"

#include <gtest/gtest.h>

#include "platform/com/class_registry.h"
#include "platform/com/ole_bases.h"

namespace platform::com {
namespace {

// A control-like object: several interfaces, each with bases of its own.
class Control final
    : public ComObject<Control, IOleObjectBase, IViewObjectExBase, IOleInPlaceObjectWindowlessBase,
                       IOleInPlaceActiveObjectBase, IPersistStreamInitBase> {
 public:
  HRESULT GetWindow(HWND* window) override {
    *window = 42;
    return S_OK;
  }
  static constexpr IID kPrivate{
      0xC26BB032, 0x0BC7, 0x4213, {0xAF, 0x75, 0x72, 0xAF, 0xAE, 0x6E, 0xBD, 0x42}};

 protected:
  // Answers an id that none of the listed interfaces carries; nullptr for anything else lets the
  // query end in E_NOINTERFACE. The cast fixes which base pointer goes out as void*.
  void* QueryExtra(REFIID iid) override {
    return iid == kPrivate ? static_cast<IOleObject*>(this) : nullptr;
  }
};

TEST(ComObjectTest, AnswersListedInterfacesTheirBasesAndExtras) {
  const int64_t before = ModuleObjectCount();
  ComPtr<Control> control = MakeComObject<Control>();
  EXPECT_EQ(ModuleObjectCount(), before + 1);
  IUnknown* unknown = static_cast<IOleObject*>(control.Get());

  struct Case {
    const char* name;
    IID iid;
    bool answered;
  };
  const Case kCases[] = {
      {"IUnknown", IUnknown::kIid, true},
      {"IOleObject", IOleObject::kIid, true},
      {"IViewObjectEx", IViewObjectEx::kIid, true},
      {"IViewObject2 (base)", IViewObject2::kIid, true},
      {"IViewObject (base of base)", IViewObject::kIid, true},
      {"IOleInPlaceObject (base)", IOleInPlaceObject::kIid, true},
      {"IOleWindow (shared base)", IOleWindow::kIid, true},
      {"IPersist (base)", IPersist::kIid, true},
      {"private id", Control::kPrivate, true},
      {"IDispatch", IDispatch::kIid, false},
      {"IPersistStream (not a base)", IPersistStream::kIid, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Starts non-null so that the null check below proves a refused query clears the out pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(unknown->QueryInterface(c.iid, &object), c.answered ? S_OK : E_NOINTERFACE);
    EXPECT_EQ(object != nullptr, c.answered);
    // A successful query carries a reference; keeping it would leave the object alive and fail the
    // final count.
    if (object) static_cast<IUnknown*>(object)->Release();
  }
  EXPECT_EQ(unknown->QueryInterface(IUnknown::kIid, nullptr), E_POINTER);

  // Every path to IUnknown is the same object, so identity compares hold.
  EXPECT_EQ(QueryAs<IUnknown>(unknown).Get(),
            QueryAs<IUnknown>(QueryAs<IViewObject>(unknown).Get()).Get());
  HWND window = 0;
  ASSERT_EQ(QueryAs<IOleWindow>(unknown)->GetWindow(&window), S_OK);
  EXPECT_EQ(window, 42u);
  // What the object does not implement answers E_NOTIMPL.
  EXPECT_EQ(QueryAs<IOleObject>(unknown)->Update(), E_NOTIMPL);
  EXPECT_EQ(QueryAs<IPersistStreamInit>(unknown)->InitNew(), E_NOTIMPL);

  // References: ComPtr copies add, moves do not; the last release deletes.
  ComPtr<Control> copy = control;
  ComPtr<Control> moved = std::move(copy);
  EXPECT_FALSE(copy);
  // Detach gives up the pointer without releasing it, so raw and moved now account for the two
  // references left.
  Control* raw = control.Detach();
  EXPECT_EQ(raw->Release(), 1u);  // moved still holds one
  moved.Reset();
  EXPECT_EQ(ModuleObjectCount(), before);
}

constexpr CLSID kControlClass{
    0x5D0A61E2, 0x8E1B, 0x4C5F, {0x9A, 0x11, 0x3B, 0x60, 0x0C, 0x7D, 0x21, 0x90}};

HRESULT MakeControl(IUnknown*, REFIID iid, void** object) {
  // The temporary ComPtr drops its reference when the statement ends, leaving the caller's from
  // QueryInterface as the only one; if the query fails, the object goes with it.
  return MakeComObject<Control>()->QueryInterface(iid, object);
}

TEST(ClassRegistryTest, CreatesRegisteredClassesOnly) {
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(kControlClass, nullptr, IOleObject::kIid, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  RegisterClassObject(kControlClass, &MakeControl);
  ComPtr<IOleObject> made;
  ASSERT_EQ(CoCreateInstance(kControlClass, nullptr, IOleObject::kIid, made.PutVoid()), S_OK);
  EXPECT_TRUE(made);
  ComPtr<IUnknown> outer = made.As<IUnknown>();
  ComPtr<IUnknown> aggregated;
  EXPECT_EQ(CoCreateInstance(kControlClass, outer.Get(), IUnknown::kIid, aggregated.PutVoid()),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(CoCreateInstance(kControlClass, nullptr, IUnknown::kIid, nullptr), E_POINTER);
  EXPECT_TRUE(RevokeClassObject(kControlClass));
  EXPECT_FALSE(RevokeClassObject(kControlClass));
  EXPECT_EQ(CoCreateInstance(kControlClass, nullptr, IOleObject::kIid, made.PutVoid()),
            REGDB_E_CLASSNOTREG);
}

}  // namespace
}  // namespace platform::com
