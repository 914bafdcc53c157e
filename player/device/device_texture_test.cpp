/*
 * Checks when a device texture uploads, how it retries after failures and when it deletes itself.
 * ScriptedTexture fails a set number of uploads and writes to the log of its LogManager, so one
 * string shows uploads and evictions in the order they happened. The manager must outlive the
 * texture, which keeps a pointer to that log.
 */
#include "player/device/device_texture.h"

#include <gtest/gtest.h>

#include <string>

namespace plenar {
namespace {

// Records uploads and evictions into one log; uploads fail while failures_ lasts.
class LogManager : public CDeviceTextureManager {
 public:
  void EvictOldest(const CDeviceTexture* keep) override {
    log += "evict";
    log += keep ? "(keep) " : " ";
  }
  std::string log;
};

class ScriptedTexture : public CDeviceTexture {
 public:
  ScriptedTexture(LogManager* manager, int failures) : log_(&manager->log), failures_(failures) {
    SetManager(manager);
  }
  bool Upload() override {
    *log_ += "upload ";
    // Counts down across calls of EnsureUploaded, so three failures use up one whole call and the
    // next call succeeds at once.
    if (failures_ > 0) {
      --failures_;
      return false;
    }
    SetLoaded(true);
    return true;
  }
  void ReleaseTexture() override { SetLoaded(false); }
  int32_t change = 0;

 protected:
  int32_t SourceChange() const override { return change; }

 private:
  std::string* log_;
  int failures_;
};

TEST(DeviceTextureTest, UploadsOncePerChangeOfTheBitmap) {
  LogManager manager;
  ScriptedTexture texture(&manager, 0);
  // The texture lives on the stack, so Release must not bring its count to 0, which would run
  // delete on it.
  texture.AddRef();
  EXPECT_EQ(texture.GetUploadedChange(), -1);
  // The change counter starts at 0 and the uploaded one at -1, so even an untouched bitmap gets
  // its first upload.
  EXPECT_TRUE(texture.EnsureUploaded());
  EXPECT_TRUE(texture.EnsureUploaded());
  EXPECT_EQ(manager.log, "upload ");
  texture.change = 5;
  EXPECT_TRUE(texture.EnsureUploaded());
  EXPECT_TRUE(texture.EnsureUploaded());
  EXPECT_EQ(manager.log, "upload upload ");
  EXPECT_EQ(texture.GetUploadedChange(), 5);
}

// Each failed attempt but the last is followed by one eviction that spares the texture
// being retried; three failures leave the texture stale, and the next call tries again.
TEST(DeviceTextureTest, FailedUploadsEvictBetweenAttempts) {
  const struct {
    int failures;
    bool result;
    const char* log;
  } cases[] = {
      {1, true, "upload evict(keep) upload "},
      {2, true, "upload evict(keep) upload evict(keep) upload "},
      {3, false, "upload evict(keep) upload evict(keep) upload "},
  };
  for (const auto& c : cases) {
    LogManager manager;
    ScriptedTexture texture(&manager, c.failures);
    texture.AddRef();
    texture.change = 7;
    EXPECT_EQ(texture.EnsureUploaded(), c.result) << c.failures;
    EXPECT_EQ(manager.log, c.log) << c.failures;
    EXPECT_EQ(texture.GetUploadedChange(), c.result ? 7 : -1) << c.failures;
    // The failed call left the uploaded counter at -1, so change 7 still counts as new.
    if (!c.result) {
      manager.log.clear();
      EXPECT_TRUE(texture.EnsureUploaded());
      EXPECT_EQ(manager.log, "upload ");
    }
  }
}

TEST(DeviceTextureTest, ReleaseDeletesAtZeroOrBelow) {
  LogManager manager;
  auto* fresh = new ScriptedTexture(&manager, 0);
  // The count goes from 0 to -1, which the test for 0 or less also catches.
  EXPECT_EQ(fresh->Release(), -1);  // a fresh texture released once goes
  auto* held = new ScriptedTexture(&manager, 0);
  held->AddRef();
  held->AddRef();
  EXPECT_EQ(held->Release(), 1);
  EXPECT_EQ(held->Release(), 0);
}

}  // namespace
}  // namespace plenar
