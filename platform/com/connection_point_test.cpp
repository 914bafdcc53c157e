/*
 * Exercises a connection point from end to end through a small container and a sink that logs what
 * it is sent. One test advises two sinks, fires events while one of them disconnects itself, then
 * checks cookies and both enumerators. The module's object count, compared before and after, shows
 * whether any reference was left behind.
 */
#include "platform/com/connection_point.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/dispatch.h"

namespace platform::com {
namespace {

constexpr IID kEvents{0xAF060FEA, 0xA7CB, 0x46B7, {0xBC, 0x92, 0x48, 0xC1, 0x6F, 0x98, 0x73, 0xB4}};

// A container with one connection point, as a control is.
class Source final : public ComObject<Source, IConnectionPointContainer> {
 public:
  Source() : point_(this, kEvents) {}
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override {
    if (!out) return E_POINTER;
    // A local array is enough, because the enumerator copies the pointers and adds its own
    // references.
    IConnectionPoint* points[] = {&point_};
    *out = MakeConnectionPointEnum(points, 1);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != kEvents) return CONNECT_E_NOCONNECTION;
    // Raises the count of this container, since the point forwards its references here.
    point_.AddRef();
    *out = &point_;
    return S_OK;
  }
  void Fire(DISPID id) { point_.FireDispatch(id); }
  ConnectionPoint& Point() { return point_; }

 private:
  ConnectionPoint point_;
};

// A sink recording the events it receives; it may unadvise itself on one.
class Sink final : public ComObject<Sink, IDispatch> {
 public:
  explicit Sink(std::vector<std::string>* log, std::string name)
      : log_(log), name_(std::move(name)) {}
  HRESULT GetTypeInfoCount(uint32_t* count) override { return *count = 0, S_OK; }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR**, uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 uint32_t*) override {
    // Builds one line per event, such as "b:4 hello 2": the name, the DISPID, then the arguments.
    std::string line = name_ + ":" + std::to_string(id);
    if (flags != DISPATCH_METHOD) line += " not a method";
    // Runs from the highest index down, because rgvarg holds the last argument first; the log then
    // shows declared order.
    for (uint32_t i = params->cArgs; i-- > 0;)
      line += " " + VariantToDisplayText(params->rgvarg[i]);
    log_->push_back(line);
    if (id == unadvise_on && point) point->Unadvise(cookie);
    return S_OK;
  }
  DISPID unadvise_on = -1;
  // Held without a reference: the point's list already references the sink, so a counted pointer
  // back would form a cycle that keeps both alive.
  IConnectionPoint* point = nullptr;
  DWORD cookie = 0;

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

// Answers neither the event interface nor IDispatch.
class Stranger final : public ComObject<Stranger, IConnectionPointContainer> {
 public:
  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID, IConnectionPoint**) override { return E_NOTIMPL; }
};

TEST(ConnectionPointTest, AdvisesFiresAndUnadvises) {
  std::vector<std::string> log;
  // Taken as a baseline rather than assumed to be zero, so objects alive outside this test do not
  // matter.
  const int64_t before = ModuleObjectCount();
  {
    auto source = MakeComObject<Source>();
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(source->FindConnectionPoint(IDispatch::kIid, point.Put()), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(source->FindConnectionPoint(kEvents, point.Put()), S_OK);
    IID iid;
    ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, kEvents);

    auto a = MakeComObject<Sink>(&log, "a");
    auto b = MakeComObject<Sink>(&log, "b");
    DWORD cookie_a = 0, cookie_b = 0;
    // The sink offers IDispatch but not kEvents, so this goes through Advise's second query.
    ASSERT_EQ(point->Advise(static_cast<IDispatch*>(a.Get()), &cookie_a), S_OK);
    ASSERT_EQ(point->Advise(static_cast<IDispatch*>(b.Get()), &cookie_b), S_OK);
    EXPECT_NE(cookie_a, cookie_b);
    EXPECT_NE(cookie_a, 0u);

    auto stranger = MakeComObject<Stranger>();
    // Starts nonzero so that the check below proves a refused Advise clears it.
    DWORD cookie = 7;
    EXPECT_EQ(point->Advise(static_cast<IConnectionPointContainer*>(stranger.Get()), &cookie),
              CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);

    // Sinks run in advise order; a sink unadvising itself mid-event does not upset firing.
    a->unadvise_on = 1;
    a->point = point.Get();
    a->cookie = cookie_a;
    source->Fire(1);
    const Variant message[] = {Variant::Text("hello"), Variant::Int(2)};
    source->Point().FireDispatch(4, message, 2);
    // Sink a logs event 1 before it disconnects, b still gets that event, and event 4 reaches b
    // alone.
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "b:1", "b:4 hello 2"}));
    // Sink a already removed this connection from within Invoke.
    EXPECT_EQ(point->Unadvise(cookie_a), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(12345), CONNECT_E_NOCONNECTION);

    // Cookies are not reused.
    DWORD cookie_c = 0;
    ASSERT_EQ(point->Advise(static_cast<IDispatch*>(a.Get()), &cookie_c), S_OK);
    // The first two sinks took cookies 1 and 2 and the refused one used none, so this one is 3.
    EXPECT_NE(cookie_c, cookie_a);

    ComPtr<IEnumConnections> connections;
    ASSERT_EQ(point->EnumConnections(connections.Put()), S_OK);
    CONNECTDATA data[3];
    ULONG fetched = 0;
    // Asks for more than the two connections left, so the call fills two entries and reports
    // S_FALSE. Sink b comes first, since a advised again after it.
    EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(data[0].dwCookie, cookie_b);
    EXPECT_EQ(data[1].dwCookie, cookie_c);
    // Next gave a reference with each entry, and CONNECTDATA is a plain struct that does not
    // release it.
    for (ULONG i = 0; i < fetched; ++i) data[i].pUnk->Release();

    ComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(source->EnumConnectionPoints(points.Put()), S_OK);
    IConnectionPoint* first = nullptr;
    // A null fetched pointer is allowed when just one item is requested.
    ASSERT_EQ(points->Next(1, &first, nullptr), S_OK);
    EXPECT_EQ(first, point.Get());
    first->Release();
    EXPECT_EQ(points->Next(1, &first, nullptr), S_FALSE);

    // The sinks still connected are released when the container goes.
    point.Reset();
    connections.Reset();
    points.Reset();
  }
  EXPECT_EQ(ModuleObjectCount(), before);
}

}  // namespace
}  // namespace platform::com
