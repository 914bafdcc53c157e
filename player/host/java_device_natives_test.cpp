// The sprite, cursor and mouse-device natives' operations, without a virtual machine.
#include "player/host/java_device_natives.h"

#include <gtest/gtest.h>

#include <string>

#include "player/host/java_natives.h"
#include "player/host/java_test_support.h"
#include "player/host/live_viewer_set.h"
#include "player/render/image_set.h"

namespace plenar {
namespace {

using testing::RecordingViewer;

// Gives each test a live player whose engine has one sprite, "Arrow" with id 41. The player must
// be in the live set, or the natives would not find it by p_. The destructor takes it out again
// while player_ still exists, since members are destroyed only after the destructor's body.
class DeviceNativesTest : public testing::JavaPlayerFixture {
 protected:
  DeviceNativesTest() {
    engine_ = player_.GetEngine();
    auto* arrow = new CImageSet();
    arrow->SetName("Arrow");
    arrow->SetId(41);
    engine_->GetSpriteList()->Append(arrow);
    CLiveViewerSet::Get().Add(&player_);
    p_ = player_.GetPlayerHandle();
  }
  ~DeviceNativesTest() override { CLiveViewerSet::Get().Remove(&player_); }

  RecordingViewer player_{&timer_, &hooks_};
  CViewerEngine* engine_ = nullptr;
  int32_t p_ = 0;
};

TEST_F(DeviceNativesTest, SpritesBecomeThePointer) {
  const int32_t arrow = JavaGetSpriteReference(p_, std::string("Arrow")).value;
  ASSERT_GT(arrow, 0);
  // Names are compared with case, so "arrow" does not find "Arrow".
  EXPECT_EQ(JavaGetSpriteReference(p_, std::string("arrow")).value, 0);
  EXPECT_EQ(JavaGetSpriteReference(p_, std::nullopt).error, JavaError::kIllegalArgument);

  ASSERT_TRUE(JavaSetCursor(p_, arrow).ok());
  ASSERT_TRUE(JavaSetCursor(p_, 0).ok());
  ASSERT_EQ(player_.posts.size(), 2u);
  // The pointer change shows up as a posted message: lparam is the sprite's id, 41, and 0 when the
  // standard pointer comes back.
  EXPECT_EQ(player_.posts[0].lparam, 41);
  EXPECT_EQ(player_.posts[1].lparam, 0);
  // A handle that is no sprite changes nothing.
  const int32_t device = JavaGetMouseDeviceReference(p_).value;
  EXPECT_EQ(JavaSetCursor(p_, device).error, JavaError::kIllegalArgument);
  // Player 0 is refused before the sprite is looked at, so the error is about the player although
  // the sprite handle is good.
  EXPECT_EQ(JavaSetCursor(0, arrow).error, JavaError::kIllegalState);
  EXPECT_EQ(player_.posts.size(), 2u);
}

TEST_F(DeviceNativesTest, MouseDevicesLiveUntilDeleted) {
  const int32_t first = JavaGetMouseDeviceReference(p_).value;
  const int32_t second = JavaGetMouseDeviceReference(p_).value;
  ASSERT_GT(first, 0);
  EXPECT_GT(second, first);
  EXPECT_EQ(engine_->GetMouseDevices().GetCount(), 2);
  // The head of the list is the device made first, so the values set here must come back through
  // the first handle, with buttons read as the status.
  auto* device = static_cast<CMouseDevice*>(engine_->GetMouseDevices().GetHead());
  device->x = 7;
  device->y = -2;
  device->buttons = 2;
  const JavaMouseData data = JavaGetMouseData(p_, first).value;
  EXPECT_EQ(data.x, 7);
  EXPECT_EQ(data.y, -2);
  EXPECT_EQ(data.status, 2);

  EXPECT_EQ(JavaDelMouseDeviceReference(p_, first).value, 1);
  // Deleted: its handle is stale and a second delete is refused, not a double free.
  EXPECT_EQ(JavaDelMouseDeviceReference(p_, first).error, JavaError::kIllegalArgument);
  // Reading through the stale handle is refused in the same way as deleting through it.
  EXPECT_EQ(JavaGetMouseData(p_, first).error, JavaError::kIllegalArgument);
  EXPECT_EQ(engine_->GetMouseDevices().GetCount(), 1);
  // A new device gets a new number even at the freed address.
  EXPECT_GT(JavaGetMouseDeviceReference(p_).value, second);
}

// Adding or removing a native in a table means changing its count here.
TEST(JavaNativeTablesTest, TheLibraryClassesBindTheirFamilies) {
  struct Case {
    const char* class_name;
    size_t count;
  };
  // Every native of the library has its entry, and the loader's bindNatives besides.
  for (const Case& c : {Case{"com/korvex/world/SpriteUtil", 2}, Case{"com/korvex/device/Device", 3},
                        Case{"com/korvex/IEKorvexMain", 1}, Case{"com/korvex/KorvUtil", 73},
                        Case{"com/korvex/world/NodeUtil", 45}, Case{"com/korvex/SurfaceGfx", 16},
                        Case{"com/korvex/IEKorvexClassLoader", 2}}) {
    SCOPED_TRACE(c.class_name);
    EXPECT_EQ(JavaNativesOf(c.class_name).size(), c.count);
  }
  // An unknown class gives an empty table, which callers can test for.
  EXPECT_TRUE(JavaNativesOf("com/korvex/Other").empty());
}

}  // namespace
}  // namespace plenar
