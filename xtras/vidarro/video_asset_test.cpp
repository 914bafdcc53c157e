/*
 * Drives the video member through its host interface against fake host services and checks what
 * Lingo, the movie stream and the sprites would get. Each test starts with a fresh member holding
 * default settings, sets or calls things by name, then compares values as text and looks at the
 * notices the fake callback collected. Where the interface does not show a value, the tests read
 * the instance record directly. The teardown doubles as a leak check for every test.
 */
#include "xtras/vidarro/video_asset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xtras/common/xtra_wrapper.h"
#include "xtras/vidarro/member_host.h"
#include "xtras/vidarro/video_sprite.h"

namespace vidarro {
namespace {

using xtras::testing::FakeAssetCallback;
using xtras::testing::FakeStream;
using xtras::testing::FakeUtils;

// Owns one member for each test, held twice: as the raw instance and as the interface taken from
// it. Both references have to be given back.
class AssetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    member = host.NewInstance(CLSID_CAsset);
    ASSERT_NE(member, nullptr);
    void* out = nullptr;
    ASSERT_EQ(xtras::HeaderOf(member)->unknown->QueryInterface(&IID_IMoaMmXAsset, &out), 0);
    asset = static_cast<IMoaMmXAsset*>(out);
    asset->SetCallback(&callback);
    // Mode 1 fills in the default settings without opening the properties dialog, which mode 3
    // would do.
    asset->PrepareNewContent(1);
    host.paths.movie_folder = "/movies/";
    host.paths.files = {"/movies/clip.mp4"};
  }
  void TearDown() override {
    // The interface goes first, then the instance itself. After that no instance, host allocation
    // or wrapper may be left, so a reference forgotten in any test fails here.
    asset->Release();
    xtras::HeaderOf(member)->unknown->Release();
    EXPECT_EQ(host.live_instances, 0);
    EXPECT_EQ(host.calloc.live, 0);
    EXPECT_EQ(xtras::DllgXtraInterfaceCount, 0);
  }

  // The instance pointer is the record itself, as the header is its first field.
  CAsset* record() { return static_cast<CAsset*>(member); }
  MoaMmSymbol Sym(const char* name) { return host.utils.Symbol(name); }
  // A value as text: numbers as they print, lists in brackets.
  std::string Show(MoaMmValue value) {
    // Numbers print through std::to_string, so a float has six decimals: 1.5 shows as 1.500000.
    // Texts get quotes, which tells "1" from 1, and lists call this again for each element.
    const FakeUtils::Value* v = host.utils.Find(value);
    if (!v) return "void";
    if (const auto* n = std::get_if<MoaLong>(v)) return std::to_string(*n);
    if (const auto* f = std::get_if<double>(v)) return std::to_string(*f);
    if (const auto* s = std::get_if<std::string>(v)) return "\"" + *s + "\"";
    if (const auto* l = std::get_if<std::vector<MoaMmValue>>(v)) {
      std::string text = "[";
      for (MoaMmValue e : *l) text += (text.size() > 1 ? ", " : "") + Show(e);
      return text + "]";
    }
    return "?";
  }
  std::string Get(const char* name) {
    MoaMmValue value = 0;
    const MoaError err = asset->GetProp(Sym(name), &value);
    // A failed read becomes a text with the error code, so one comparison covers both values and
    // errors.
    return err ? "error " + std::to_string(err) : Show(value);
  }
  MoaError Set(const char* name, FakeUtils::Value v) {
    return asset->SetProp(Sym(name), host.utils.Add(std::move(v)));
  }
  MoaError Call(const char* name, std::vector<FakeUtils::Value> args = {}) {
    // The first argument stands for the member, which the asset's methods skip; the 0 keeps the
    // real arguments at their positions from 1 on.
    std::vector<MoaMmValue> values{0};
    for (auto& a : args) values.push_back(host.utils.Add(std::move(a)));
    MoaMmValue result = 0;
    return asset->CallFunction(Sym(name), static_cast<MoaLong>(values.size()), values.data(),
                               &result);
  }

  testing::MemberHost host;
  FakeAssetCallback callback;
  void* member = nullptr;
  IMoaMmXAsset* asset = nullptr;
};

TEST_F(AssetTest, LingoPropertiesAndTheirConversions) {
  EXPECT_EQ(Get("DTS"), "1");
  EXPECT_EQ(Get("volume"), "255");
  EXPECT_EQ(Get("rate"), std::to_string(1.0));
  struct Case {
    const char* name;
    FakeUtils::Value value;
    const char* reads;
  };
  const Case cases[] = {
      {"rate", 1.5, "1.500000"},     {"rate", 0.999, "0.990000"}, {"starttime", MoaLong{1000}, "1000"},
      {"loop", MoaLong{1}, "1"},     {"cpuboost", MoaLong{5}, "5"},
      // The window yields cpuboost ms of each 100 ms tick: kept to the dialog's 0 to 95.
      {"cpuboost", MoaLong{3000}, "95"}, {"cpuboost", MoaLong{-7}, "0"},
      {"cpuboost", MoaLong{95}, "95"},
  };
  // Cases run in order on the same member, so the checks after the loop see the last value set for
  // each property.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Set(c.name, c.value), 0);
    EXPECT_EQ(Get(c.name), c.reads);
  }
  // The last rate set was 0.999, kept as 99 whole hundredths: the rest is cut off, not rounded up
  // to 100.
  EXPECT_EQ(record()->props.rate, 99);
  // Eight sets give eight notices, including those whose value was clamped. None of these
  // properties sends a sprite message.
  EXPECT_EQ(callback.changes, std::vector<MoaLong>(8, kAssetChanged));
  EXPECT_TRUE(callback.sprite_messages.empty());
  EXPECT_EQ(Set("toolbar", MoaLong{1}), 0);
  EXPECT_EQ(Set("DTS", MoaLong{0}), 0);
  // Message 4 is the settings change, sent once for toolbar and once for DTS.
  EXPECT_EQ(callback.sprite_messages, (std::vector<MoaLong>{4, 4}));
  EXPECT_EQ(Get("version"), "error " + std::to_string(kMoaErr_UnknownProp));
  EXPECT_EQ(Set("version", MoaLong{1}), kMoaErr_UnknownProp);
  EXPECT_EQ(Call("nosuch"), kMoaErr_UnknownMethod);

  MoaRect rect{};
  asset->GetDefaultRect(&rect);
  // No file has been scanned here, so this is the fallback: 64 wide and 16 high, centred on the
  // origin.
  EXPECT_EQ((std::vector<int32_t>{rect.top, rect.left, rect.bottom, rect.right}),
            (std::vector<int32_t>{-8, -32, 8, 32}));
}

TEST_F(AssetTest, LinkedPathsAndCuePointsAsLists) {
  EXPECT_EQ(Set("filename", std::string("/movies/clip.mp4")), 0);
  EXPECT_EQ(callback.sprite_messages, std::vector<MoaLong>{4});
  EXPECT_EQ(Get("filename"), "\"/movies/clip.mp4\"");
  // The relative form puts "@" in place of the movie folder given in SetUp, so "/movies/clip.mp4"
  // becomes "@/clip.mp4".
  EXPECT_EQ(Get("linkedpathinfo"), "[\"/movies/clip.mp4\", \"@/clip.mp4\", \"clip.mp4\"]");

  callback.sprite_messages.clear();
  // The later time is added first to show that the list is kept in order of time, whatever the
  // order of the calls.
  EXPECT_EQ(Call("addcuepoint", {MoaLong{2000}, std::string("b")}), 0);
  EXPECT_EQ(Call("addcuepoint", {MoaLong{1000}, std::string("a")}), 0);
  EXPECT_EQ(Call("addcuepoint", {MoaLong{1000}, std::string("again")}), 0);  // time in use
  EXPECT_EQ(Get("cuepointtimes"), "[1000, 2000]");
  EXPECT_EQ(Get("cuepointnames"), "[\"a\", \"b\"]");
  EXPECT_EQ(Call("removecuepoint", {MoaLong{1}}), 0);
  EXPECT_EQ(Get("cuepointnames"), "[\"b\"]");
  // Three adds and one removal make four messages; the add refused for its time counts too,
  // because the message goes out before the list is changed.
  EXPECT_EQ(callback.sprite_messages, std::vector<MoaLong>(4, 10));
}

TEST_F(AssetTest, StreamsBackTheSameMember) {
  Set("filename", std::string("/movies/clip.mp4"));
  Call("addcuepoint", {MoaLong{1000}, std::string("a")});
  Set("loop", MoaLong{1});
  // A version that must not survive: the copy has to read back the current one, whatever the
  // record held.
  record()->props.version = 7;
  MoaUlong size = 0;
  asset->GetStreamOutPropsSize(&size);
  FakeStream stream;
  ASSERT_EQ(asset->StreamOutProps(&stream), 0);
  EXPECT_EQ(stream.bytes.size(), size);

  // The second member gets no callback and no default settings, so what it holds afterwards comes
  // from the stream.
  void* other = host.NewInstance(CLSID_CAsset);
  void* out = nullptr;
  xtras::HeaderOf(other)->unknown->QueryInterface(&IID_IMoaMmXAsset, &out);
  auto* copy = static_cast<IMoaMmXAsset*>(out);
  ASSERT_EQ(copy->StreamInProps(&stream), 0);
  const CAsset* read = static_cast<CAsset*>(other);
  EXPECT_EQ(read->props.version, kVideoPropsVersion);
  EXPECT_EQ(read->props.loop, 1);
  EXPECT_EQ(read->cues->count(), 1);
  char* full = read->paths->GetString();
  EXPECT_STREQ(full, "/movies/clip.mp4");
  // GetString hands over an array the caller has to free.
  delete[] full;
  copy->Release();
  xtras::HeaderOf(other)->unknown->Release();
}

TEST_F(AssetTest, NewSpritesGetTheMembersPieces) {
  IMoaUnknown* actor = nullptr;
  ASSERT_EQ(asset->NewXActor(&actor), 0);
  ASSERT_NE(actor, nullptr);
  // The actor's record sits behind its wrapper; find it through the host's instances.
  auto* sprite_iface = static_cast<IMoaMmXSpriteActor*>(actor);
  // Asking for the caps shows that the returned pointer really answers as a sprite actor.
  MoaMmSpriteCaps caps{};
  sprite_iface->GetCaps(&caps);
  EXPECT_EQ(caps.fields[0], 250);
  actor->Release();
  // Releasing the actor has to end the sprite, leaving only the member; a reference kept by either
  // side would show here.
  EXPECT_EQ(host.live_instances, 1);
}

}  // namespace
}  // namespace vidarro
