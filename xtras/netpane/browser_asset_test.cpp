/*
 * Drives the registration and the browser member through their host interfaces, with fakes for the
 * host, its streams and its services. The Member fixture sets up an instance as a host would and
 * wraps property and method calls, so most tests read as a script followed by checks on the block
 * and on the notices the fake callback recorded. Other tests work on raw instances to check
 * reference counts and failing allocations. The fake host must outlive the members made from it,
 * so it is declared first.
 */
#include "xtras/netpane/browser_asset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "xtras/common/fake_host.h"
#include "xtras/netpane/browser_register.h"
#include "xtras/netpane/host_settings.h"
#include "xtras/netpane/netpane_classes.h"

namespace netpane {
namespace {

using xtras::testing::FakeAssetCallback;
using xtras::testing::FakeCache;
using xtras::testing::FakeHost;
using xtras::testing::FakeStream;
using xtras::testing::FakeUtils;

// Asks an instance for an interface. The pointer comes with a reference that the caller must
// release; a failed query is recorded as a test failure and gives null.
template <class T>
T* Query(void* instance, const MoaID& iid) {
  void* out = nullptr;
  EXPECT_EQ(xtras::HeaderOf(instance)->unknown->QueryInterface(&iid, &out), kMoaErr_NoErr);
  return static_cast<T*>(out);
}

// Registers into a fake cache and compares the entries by position, so both the content and the
// order of the puts are fixed here.
TEST(NetpaneRegisterTest, RegistersTheMemberTypeAndMethodTable) {
  FakeHost host(NetpaneClasses());
  void* instance = host.NewInstance(CLSID_CBrowserRegister);
  ASSERT_NE(instance, nullptr);
  auto* reg = Query<IMoaRegister>(instance, IID_IMoaRegister);
  FakeCache cache;
  ASSERT_EQ(reg->Register(&cache, nullptr), kMoaErr_NoErr);
  EXPECT_TRUE(MoaEqualID(&cache.class_id, &CLSID_CBrowserAsset));

  const std::string method_table =
      "xtra Netpane\n"
      "new object me\n"
      "-- Netpane Properties --\n"
      "GoHome object me -- Go to your Home URL, as defined in Internet Explorer\n"
      "GoSearch object me -- Go your Search URL, as defined in Internet Explorer\n"
      "GoBack object me -- Go to the previous page in the navigation stack\n"
      "GoForward object me -- Go to the next page in the navigation stack\n"
      "GoStartURL object me -- Go to the page defined in the startURL property\n"
      "Stop object me -- Stop any action in progress\n"
      "Refresh object me -- Refreshes the content of the view\n"
      "Navigate object me, string location -- Navigates to the URL specified\n"
      "GetBusy object me -- Returns the boolean status of the Xtra\n"
      "GetLocationName me -- Returns the name of the current location\n"
      "GetLocationURL me -- Returns the URL of the current location\n";
  // Turns a text into its bytes without a terminating zero, so the expected values hold the
  // characters alone.
  auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  struct Want {
    const char* key;
    MoaLong type;
    std::vector<uint8_t> value;
  };
  // The integer entries are spelled out as four bytes with the lowest first: {26, 0, 0, 0} is 26.
  const std::vector<Want> kWant = {
      {"symbolString", 9, text("MVNetpane")},
      {"displayNameString", 9, text("Netpane")},
      {"displayCategoryString", 9, text("Marvessa Xtras")},
      {"actorType", 3, {1, 0, 0, 0}},
      {"assetCaps", 8, {26, 0, 0, 0}},
      {"msgTable", 9, text(method_table)},
  };
  // An ASSERT, because the loop below indexes the recorded puts by the expected count.
  ASSERT_EQ(cache.registry.puts.size(), kWant.size());
  for (size_t i = 0; i < kWant.size(); ++i) {
    SCOPED_TRACE(kWant[i].key);
    EXPECT_EQ(cache.registry.puts[i].key, kWant[i].key);
    EXPECT_EQ(cache.registry.puts[i].type, kWant[i].type);
    EXPECT_EQ(cache.registry.puts[i].value, kWant[i].value);
  }
  EXPECT_EQ(std::count(method_table.begin(), method_table.end(), '\n'), 14);

  // A failing put among the first five ends the registration with its error.
  FakeCache failing;
  // actorType is the fourth entry. Four recorded puts therefore mean that the failing one was
  // tried and nothing after it.
  failing.registry.fail_key = "actorType";
  EXPECT_EQ(reg->Register(&failing, nullptr), kMoaErr_Failed);
  EXPECT_EQ(failing.registry.puts.size(), 4u);
  reg->Release();
  xtras::HeaderOf(instance)->unknown->Release();
  // Both the interface and the instance have been released by now, so no allocation of the host
  // may be left.
  EXPECT_EQ(host.calloc.live, 0);
}

// The eight records are a factory and an interface for the register class, a factory and three
// interfaces for the asset, and a factory and an interface for the sprite: 2 + 4 + 2. A record of
// null IDs ends the table.
TEST(NetpaneRegisterTest, ReportsEightRecordsAndATerminator) {
  FakeHost host(NetpaneClasses());
  MoaClassInfo* records = nullptr;
  ASSERT_EQ(xtras::GetClassInfo(NetpaneClasses(), &host.calloc, &records), kMoaErr_NoErr);
  const MoaID kWant[][2] = {
      {CLSID_CBrowserRegister, kMoaClassFactoryID},
      {CLSID_CBrowserRegister, IID_IMoaRegister},
      {CLSID_CBrowserAsset, kMoaClassFactoryID},
      {CLSID_CBrowserAsset, IID_IMoaInitFromDict},
      {CLSID_CBrowserAsset, IID_IMoaMmXAsset},
      {CLSID_CBrowserAsset, IID_IMoaMmAssetInfo},
      {CLSID_CBrowserSprite, kMoaClassFactoryID},
      {CLSID_CBrowserSprite, IID_IMoaMmXSpriteActor},
      {kMoaNullID, kMoaNullID},
  };
  for (size_t i = 0; i < std::size(kWant); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(MoaEqualID(&records[i].classID, &kWant[i][0]));
    EXPECT_TRUE(MoaEqualID(&records[i].interfaceID, &kWant[i][1]));
    // The terminator at index 8 is left out, since only its IDs mark the end.
    if (i < 8) {
      EXPECT_EQ(records[i].classVersion, 1);
      EXPECT_EQ(records[i].interfaceVersion, 1);
    }
  }
  // The table was allocated through the host's allocator and belongs to the caller.
  host.calloc.NRFree(records);
}

// A member as the host makes one: instance, dictionary, callback, new content.
struct Member {
  // Mode 1 fills in the defaults without opening the properties dialog, which only mode 3 does.
  explicit Member(FakeHost* host) : host(host) {
    instance = host->NewInstance(CLSID_CBrowserAsset);
    asset = Query<IMoaMmXAsset>(instance, IID_IMoaMmXAsset);
    asset->SetCallback(&callback);
    asset->PrepareNewContent(1);
  }
  // The interface goes before the instance. The callback is a field of this struct and is
  // destroyed after this body, so the member's release of it still reaches a live object.
  ~Member() {
    asset->Release();
    xtras::HeaderOf(instance)->unknown->Release();
  }
  // The instance pointer is the record itself, which lets a test look at block fields directly.
  CBrowserAsset* record() const { return static_cast<CBrowserAsset*>(instance); }
  MoaMmSymbol Sym(const char* name) const { return host->utils.Symbol(name); }
  MoaError Set(const char* name, FakeUtils::Value value) {
    return asset->SetProp(Sym(name), host->utils.Add(std::move(value)));
  }
  // Reads a property through its symbol and returns a copy of the fake's stored value, so later
  // sets do not alter it.
  FakeUtils::Value Get(const char* name) {
    MoaMmValue value = kMoaMmVoid;
    EXPECT_EQ(asset->GetProp(Sym(name), &value), kMoaErr_NoErr) << name;
    return *host->utils.Find(value);
  }
  // Passes the argument second, behind a void in the place of the member, because CallFunction
  // reads args[1].
  MoaError Call(const char* name, FakeUtils::Value arg) {
    const MoaMmValue args[2] = {kMoaMmVoid, host->utils.Add(std::move(arg))};
    return asset->CallFunction(Sym(name), 2, args, nullptr);
  }
  // A list property holds value handles and not texts, so each one is looked up again to get its
  // string.
  std::vector<std::string> Entries(const char* name) {
    std::vector<std::string> texts;
    const FakeUtils::Value list = Get(name);
    for (MoaMmValue v : std::get<std::vector<MoaMmValue>>(list)) {
      texts.push_back(std::get<std::string>(*host->utils.Find(v)));
    }
    return texts;
  }

  FakeHost* host;
  FakeAssetCallback callback;
  void* instance = nullptr;
  IMoaMmXAsset* asset = nullptr;
};

// Follows properties through get and set, the notices they cause, and the two settings shared by
// the members. The inner block ends the first members before the host stops offering a player.
TEST(BrowserAssetTest, AnswersLingoPropertiesAndNotifiesChanges) {
  FakeHost host(NetpaneClasses());
  {
    Member m(&host);
    EXPECT_EQ(std::get<MoaLong>(m.Get("loadURL")), 1);
    EXPECT_EQ(std::get<std::string>(m.Get("STARTURL")), "blank");  // any case
    EXPECT_EQ(std::get<MoaLong>(m.Get("showscrollbars")), 1);

    // 300 characters go in and 254 come back: the slot is 255 bytes and the last one is kept for
    // the zero.
    ASSERT_EQ(m.Set("startURL", std::string(300, 'u')), kMoaErr_NoErr);
    EXPECT_EQ(std::get<std::string>(m.Get("startURL")), std::string(254, 'u'));
    ASSERT_EQ(m.Set("opennewwindow", MoaLong{0}), kMoaErr_NoErr);
    EXPECT_EQ(m.record()->block.open_new_window, 0);
    // One notice of value 2 for each of the two sets; the reads in between add none.
    EXPECT_EQ(m.callback.changes, (std::vector<MoaLong>{2, 2}));

    // The two browser settings are the process's: the member that set them last wins.
    ASSERT_EQ(m.Set("showscrollbars", MoaLong{0}), kMoaErr_NoErr);
    ASSERT_EQ(m.Set("showcontextmenu", MoaLong{1}), kMoaErr_NoErr);
    // The shared flags are 12 with scroll bars off and 4 with them on, as the second member shows
    // below.
    EXPECT_EQ(HostInfoFlags(), 12);
    EXPECT_EQ(ContextMenuFlag(), 1);
    EXPECT_EQ(GetHostInfoAnswer().flags, 12u);
    // The cast is needed because the literal is above the largest positive int32_t.
    EXPECT_EQ(ShowContextMenuAnswer(), static_cast<int32_t>(0x80004001u));
    Member other(&host);
    // The other member still has its defaults. Message 1 puts them in force, so they replace what
    // the first member set although its own block has not changed.
    other.asset->Notify(1, nullptr);
    EXPECT_EQ(HostInfoFlags(), 4);
    EXPECT_EQ(ContextMenuFlag(), 0);
    EXPECT_EQ(GetHostInfoAnswer().flags, 4u);
    EXPECT_EQ(GetHostInfoAnswer().double_click, 0u);
    EXPECT_EQ(ShowContextMenuAnswer(), 0);

    MoaMmValue value = kMoaMmVoid;
    EXPECT_EQ(m.asset->GetProp(m.Sym("nosuch"), &value), kMoaErr_UnknownProp);
    EXPECT_EQ(m.Set("nosuch", MoaLong{1}), kMoaErr_UnknownProp);
    // The list exists and can be read, but it only changes through the add and remove methods.
    EXPECT_EQ(m.Set("blockedentries", MoaLong{1}), kMoaErr_UnknownProp);
    EXPECT_EQ(m.Call("nosuch", MoaLong{1}), kMoaErr_UnknownMethod);
    // Four sets succeeded on the first member: startURL, opennewwindow, showscrollbars and
    // showcontextmenu. The refused calls added no notice.
    EXPECT_EQ(m.callback.changes.size(), 4u);
  }
  // Without a player every property set is refused.
  host.offer_player = false;
  // Made after the player was withdrawn, because the services are queried once, at creation.
  Member m(&host);
  EXPECT_EQ(m.Set("loadURL", MoaLong{0}), kMoaErr_UnknownProp);
  EXPECT_EQ(m.record()->block.load_url, 1);
}

// Fills one list past its limit and removes from the other, counting the sprite messages to show
// that only real changes are announced.
TEST(BrowserAssetTest, ListMethodsKeepFortyEightEntriesAndTellTheSprites) {
  FakeHost host(NetpaneClasses());
  Member m(&host);
  for (int i = 0; i < 49; ++i) m.Call("addblockedentry", "e" + std::to_string(i));
  EXPECT_EQ(m.Entries("blockedentries").size(), 48u);
  // Of the 49 adds the last finds the list full, so 48 messages are sent and not 49.
  EXPECT_EQ(m.callback.sprite_messages, std::vector<MoaLong>(48, 3));

  for (const char* e : {"one", "two", "three"}) m.Call("addallowedentry", std::string(e));
  m.Call("removeallowedentry", MoaLong{0});  // outside: nothing happens
  // Three entries are held, so 4 is just past the end as 0 is just before the start. Removing
  // position 1 then moves "two" and "three" up.
  m.Call("removeallowedentry", MoaLong{4});
  m.Call("removeallowedentry", MoaLong{1});
  EXPECT_EQ(m.Entries("allowedentries"), (std::vector<std::string>{"two", "three"}));
  // 48 blocked adds, 3 allowed adds and 1 removal make 52; the two positions outside the list sent
  // nothing.
  EXPECT_EQ(m.callback.sprite_messages.size(), 48u + 3u + 1u);
}

// Builds the bytes of a stored block by hand, with chosen values at fixed offsets, so that reading
// is tested apart from the member's own writing. The layout of the stored block must not move, or
// these offsets no longer fit.
std::vector<uint8_t> StoredBlock(int32_t version, int32_t allowed_count) {
  std::vector<uint8_t> bytes(kPropsBlockSize, 0);
  auto put = [&](size_t at, int32_t v) { std::memcpy(bytes.data() + at, &v, 4); };
  put(0, 0);
  put(4, allowed_count);
  put(20, 2);
  put(32, version);
  // Both texts are 14 characters and are copied without a zero; the zeroed vector supplies it.
  std::memcpy(bytes.data() + 44, "http://stored/", 14);
  std::memcpy(bytes.data() + 13049, "stored.example", 14);
  return bytes;
}

// Covers writing, failures at several points, a short stream, one that will not open, an older
// block, and a round trip.
TEST(BrowserAssetTest, StreamsTheBlockWholeOrNotAtAll) {
  FakeHost host(NetpaneClasses());
  Member m(&host);
  MoaUlong size = 0;
  ASSERT_EQ(m.asset->GetStreamOutPropsSize(&size), kMoaErr_NoErr);
  EXPECT_EQ(size, kPropsBlockSize);

  FakeStream out;
  ASSERT_EQ(m.asset->StreamOutProps(&out), kMoaErr_NoErr);
  EXPECT_EQ(out.opens, std::vector<MoaLong>{2});
  EXPECT_EQ(out.closes, 1);
  EXPECT_EQ(out.bytes.size(), kPropsBlockSize);

  // A stream failing at byte N: the error comes back and the member is unchanged.
  for (int64_t fail_at : {int64_t{0}, int64_t{44}, int64_t{809}, int64_t{kPropsBlockSize - 1}}) {
    // The points are the first byte, two inside and the very last. Even when all but one byte
    // could be read, the member must keep its old values.
    SCOPED_TRACE(fail_at);
    FakeStream in;
    in.bytes = StoredBlock(2000, 1);
    in.fail_at = fail_at;
    EXPECT_NE(m.asset->StreamInProps(&in), kMoaErr_NoErr);
    // A failed read or write must still close the stream it opened, exactly once.
    EXPECT_EQ(in.closes, 1);
    EXPECT_EQ(std::get<std::string>(m.Get("startURL")), "blank");
    EXPECT_EQ(m.record()->block.load_url, 1);

    FakeStream failing_out;
    failing_out.fail_at = fail_at;
    EXPECT_NE(m.asset->StreamOutProps(&failing_out), kMoaErr_NoErr);
    EXPECT_EQ(failing_out.closes, 1);
  }
  FakeStream short_in;
  short_in.bytes = StoredBlock(2000, 1);
  // 100 bytes are far less than a block, so the read must be refused although the bytes that are
  // there are good.
  short_in.bytes.resize(100);
  EXPECT_NE(m.asset->StreamInProps(&short_in), kMoaErr_NoErr);
  EXPECT_EQ(m.record()->block.load_url, 1);

  FakeStream unopened;
  unopened.open_error = kMoaErr_StreamFailed;
  EXPECT_EQ(m.asset->StreamInProps(&unopened), kMoaErr_StreamFailed);
  EXPECT_EQ(m.asset->StreamOutProps(&unopened), kMoaErr_StreamFailed);
  EXPECT_TRUE(m.callback.sprite_messages.empty());  // a failed read leaves the sprites be

  // A whole older block is upgraded, its counts bounded; the sprites take its lists, and
  // the stored block is not marked changed.
  FakeStream in;
  // A count of 99 is stored where only 48 entries fit, so 48 is expected afterwards. The version
  // goes from 2000 to 3000.
  in.bytes = StoredBlock(2000, 99);
  ASSERT_EQ(m.asset->StreamInProps(&in), kMoaErr_NoErr);
  EXPECT_EQ(m.callback.sprite_messages, std::vector<MoaLong>{3});
  // A read sends message 3 to the sprites but no change notice, because the host supplied the
  // block itself.
  EXPECT_TRUE(m.callback.changes.empty());
  EXPECT_EQ(in.opens, std::vector<MoaLong>{0});
  const PropsBlock& b = m.record()->block;
  EXPECT_EQ(b.version, 3000);
  EXPECT_EQ(b.open_new_window, 1);
  EXPECT_EQ(b.show_context_menu, 1);
  EXPECT_EQ(b.allowed_count, 48);
  EXPECT_EQ(std::get<std::string>(m.Get("startURL")), "http://stored/");

  // Out and in again gives the same bytes.
  FakeStream again;
  // The block was upgraded by the read above, so this writes the new form. Reading it back and
  // writing again must not change a byte.
  ASSERT_EQ(m.asset->StreamOutProps(&again), kMoaErr_NoErr);
  ASSERT_EQ(m.asset->StreamInProps(&again), kMoaErr_NoErr);
  FakeStream twice;
  ASSERT_EQ(m.asset->StreamOutProps(&twice), kMoaErr_NoErr);
  EXPECT_EQ(again.bytes, twice.bytes);
}

// Checks the smaller answers: the default rectangle, the result of the properties editor, the
// texts and the reply sent to a script.
TEST(BrowserAssetTest, AnswersTheHostsOtherQuestions) {
  FakeHost host(NetpaneClasses());
  Member m(&host);
  MoaRect rect{};
  ASSERT_EQ(m.asset->GetDefaultRect(&rect), kMoaErr_NoErr);
  EXPECT_EQ(rect.bottom, 260);
  EXPECT_EQ(rect.right, 540);
  // Starts at -1 so that a 0 afterwards proves the call wrote its answer.
  MoaLong changed = -1;
  EXPECT_EQ(m.asset->FinishPropsEditor(1, &changed), kMoaErr_NoErr);
  EXPECT_EQ(changed, 0);
  // Sets the mark by hand to stand for a dialog closed with OK. The host must also commit for the
  // change to be reported.
  m.record()->props_dialog_mark = 2;
  EXPECT_EQ(m.asset->FinishPropsEditor(0, &changed), kMoaErr_NoErr);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(m.asset->FinishPropsEditor(1, &changed), kMoaErr_NoErr);
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(m.asset->BeginImageAnimThumb(nullptr, nullptr), kMoaErr_NotSupported);

  // The properties editor runs inside the resource and modal brackets.
  EXPECT_EQ(m.asset->InvokePropsEditor(), kMoaErr_NoErr);
  EXPECT_EQ(host.utils.modal_runs, 1);
  // Both depths are back at 0, so each bracket that was opened was closed again.
  EXPECT_EQ(host.utils.modal_depth, 0);
  EXPECT_EQ(host.resource_depth, 0);

  auto* info = Query<IMoaMmAssetInfo>(m.instance, IID_IMoaMmAssetInfo);
  char buffer[8];
  // Filled with x first, so the terminating zero must come from the call. "Netpane" and its zero
  // fill the 8 bytes exactly.
  std::memset(buffer, 'x', sizeof(buffer));
  ASSERT_EQ(info->GetXtraName(buffer, sizeof(buffer)), kMoaErr_NoErr);
  EXPECT_STREQ(buffer, "Netpane");
  char small[4];
  ASSERT_EQ(info->GetEventsText(small, sizeof(small)), kMoaErr_NoErr);
  EXPECT_EQ(std::string(small, 4), "No s");  // cut at the buffer, no room for the zero
  // No script host: the query's error comes back.
  EXPECT_EQ(info->SendGotReply(nullptr, kMoaMmVoid, 3), kMoaErr_NoInterface);
  host.offer_script_host = true;
  // The script host is queried at each call, so offering it after the member was made is enough.
  // The value 41.9 reaches the handler as the integer 41.
  EXPECT_EQ(info->SendGotReply(nullptr, host.utils.Add(41.9), 3), kMoaErr_NoErr);
  EXPECT_EQ(host.script_object.calls, std::vector<std::string>{"gotReply 41 3"});
  // Back to the fakes' own single reference, so the call kept neither the object nor the host.
  EXPECT_EQ(host.script_object.refs, 1);
  EXPECT_EQ(host.script_host.refs, 1);
  info->Release();
}

// Tracks references through the life of an instance. Each fake starts with one of its own, so 2
// means that the member holds one as well.
TEST(BrowserAssetTest, TheAssetInterfaceLetsGoOfCallbackAndDictionary) {
  FakeHost host(NetpaneClasses());
  void* instance = host.NewInstance(CLSID_CBrowserAsset);
  auto* init = Query<IMoaInitFromDict>(instance, IID_IMoaInitFromDict);
  auto* asset = Query<IMoaMmXAsset>(instance, IID_IMoaMmXAsset);
  xtras::testing::FakeDict dict;
  FakeAssetCallback callback;
  ASSERT_EQ(init->InitFromDict(&dict), kMoaErr_NoErr);
  ASSERT_EQ(asset->SetCallback(&callback), kMoaErr_NoErr);
  EXPECT_EQ(dict.refs, 2);
  EXPECT_EQ(callback.refs, 2);
  init->Release();
  asset->Release();
  // The instance is still alive here: releasing the asset interface is enough to give these two
  // back.
  EXPECT_EQ(dict.refs, 1);
  EXPECT_EQ(callback.refs, 1);
  xtras::HeaderOf(instance)->unknown->Release();
  EXPECT_EQ(host.utils.refs, 1);  // the services queried at creation are released too
  EXPECT_EQ(host.player.refs, 1);
  EXPECT_EQ(host.list.refs, 1);
}

TEST(BrowserAssetTest, SurvivesAFailingAllocationAtEachStep) {
  // Allocation n fails for n = 1, 2, ...: whatever step it hits, everything made is undone
  // and nothing leaks.
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    FakeHost host(NetpaneClasses());
    host.calloc.fail_at = n;
    void* instance = host.NewInstance(CLSID_CBrowserAsset);
    // An early failure may leave no instance at all, a later one no interface or no sprite. Each
    // level only releases what was made.
    if (instance != nullptr) {
      IMoaUnknown* unknown = xtras::HeaderOf(instance)->unknown;
      void* asset = nullptr;
      if (unknown->QueryInterface(&IID_IMoaMmXAsset, &asset) == kMoaErr_NoErr) {
        auto* a = static_cast<IMoaMmXAsset*>(asset);
        IMoaUnknown* actor = nullptr;
        if (a->NewXActor(&actor) == kMoaErr_NoErr) {
          actor->Release();
        } else {
          // The result must be null after a failure, so that a caller cannot release something
          // that was never made.
          EXPECT_EQ(actor, nullptr);
        }
        a->Release();
      } else {
        EXPECT_EQ(asset, nullptr);
      }
      unknown->Release();
    }
    // Checked on every pass, whether the creation got through or not: no instance, allocation or
    // counted interface may remain.
    EXPECT_EQ(host.live_instances, 0);
    EXPECT_EQ(host.calloc.live, 0);
    EXPECT_EQ(xtras::DllgXtraInterfaceCount, 0);
  }
}

}  // namespace
}  // namespace netpane
