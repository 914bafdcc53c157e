/*
 * Checks how keys are ordered, looked up, cleared and renumbered in a node animation. Each key
 * gets a translation that tells it apart, so a returned transform shows which key was picked,
 * while Frames lists the frame numbers in list order. Several tests make a sequential lookup first
 * on purpose: its cached key influences what later calls return.
 */
#include "player/scene/node_animation.h"

#include <gtest/gtest.h>

#include <vector>

namespace plenar {
namespace {

// SetTranslation puts x in m[3], which is the element the tests read back.
CMatrix4x4 Translation(float x) {
  CMatrix4x4 m;
  m.SetIdentity();
  m.SetTranslation(x, 0, 0);
  return m;
}

std::vector<uint32_t> Frames(const CNodeAnimation& a) {
  std::vector<uint32_t> out;
  for (const CAnimationKey* key : a.GetKeys().Items<CAnimationKey>()) out.push_back(key->frame);
  return out;
}

TEST(NodeAnimationTest, AddKeyKeepsFrameOrderAndFollowsTheLastKey) {
  struct Case {
    const char* what;
    std::vector<uint32_t> frames;
    bool append;
    std::vector<uint32_t> kept;
  };
  const Case cases[] = {
      {"appended in order", {0, 1, 2}, true, {0, 1, 2}},
      {"append drops an earlier frame", {7, 5}, true, {7}},
      {"append keeps an equal frame", {7, 7}, true, {7, 7}},
      {"ordered inserts before a later key", {7, 5}, false, {5, 7}},
      {"ordered goes after equal frames", {3, 9, 3, 6}, false, {3, 3, 6, 9}},
  };
  for (const Case& c : cases) {
    CNodeAnimation a;
    for (uint32_t f : c.frames) a.AddKey(f, Translation(static_cast<float>(f)), c.append);
    EXPECT_EQ(Frames(a), c.kept) << c.what;
    const uint32_t last = c.kept.back();
    // The count follows the key that ends the list, not the number of keys: 3, 3, 6, 9 gives 10.
    EXPECT_EQ(a.GetFrameCount(), last + 1) << c.what;
    EXPECT_DOUBLE_EQ(a.GetDuration(), (last + 1) * CNodeAnimation::kFrameMs) << c.what;
    // The default motion spans the animation.
    EXPECT_EQ(FindNamedMotion(&a, 0)->GetSecond(), static_cast<int32_t>(last + 1)) << c.what;
  }
}

TEST(NodeAnimationTest, SecondOfTwoKeysOnOneFrameIsAfterTheFirst) {
  CNodeAnimation a;
  a.AddKey(4, Translation(1), false);
  a.AddKey(4, Translation(2), false);
  EXPECT_EQ(a.KeyAt(1)->transform.m[3], 2.0f);
}

TEST(NodeAnimationTest, SequentialLookupDependsOnTheDirection) {
  CNodeAnimation a;
  for (uint32_t f : {0u, 10u, 20u}) a.AddKey(f, Translation(static_cast<float>(f)), true);
  EXPECT_EQ(a.FindKeyForFrame(0, true)->frame, 0u);
  EXPECT_EQ(a.FindKeyForFrame(15, true)->frame, 10u);  // forward: at or before
  EXPECT_EQ(a.FindKeyForFrame(20, true)->frame, 20u);
  EXPECT_EQ(a.FindKeyForFrame(15, true)->frame, 20u);  // backward: at or after
  EXPECT_EQ(a.FindKeyForFrame(99, true)->frame, 20u);
  // Not sequential: a list position, the last key past the list.
  EXPECT_EQ(a.FindKeyForFrame(1, false)->frame, 10u);
  EXPECT_EQ(a.FindKeyForFrame(7, false)->frame, 20u);
  // Moves the cached key from 20 back to 0. Without this the next line would search backward from
  // 20 and get 20 instead of 10.
  a.FindKeyForFrame(0, true);
  EXPECT_EQ(a.GetKeyTransform(15, 1).m[3], 10.0f);
  // Mode 0 takes 2 as a list position, which holds the key of frame 20.
  EXPECT_EQ(a.GetKeyTransform(2, 0).m[3], 20.0f);
}

TEST(NodeAnimationTest, EmptyAnimationGivesTheIdentityAndNoKey) {
  CNodeAnimation a;
  a.AddKey(3, Translation(3), true);
  // Fills the lookup cache, so that the calls after ClearKeys show it was dropped along with the
  // keys.
  a.FindKeyForFrame(3, true);
  a.ClearKeys();
  EXPECT_EQ(a.GetFrameCount(), 0u);
  EXPECT_EQ(a.GetDuration(), 0.0);
  EXPECT_EQ(a.FindKeyForFrame(3, true), nullptr);
  EXPECT_EQ(a.KeyAt(0), nullptr);
  CMatrix4x4 identity;
  identity.SetIdentity();
  for (int mode : {0, 1}) {
    const CMatrix4x4& m = a.GetKeyTransform(5, mode);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], identity.m[i]) << mode << " " << i;
  }
}

TEST(NodeAnimationTest, TrackIndexRenumbersKeysAndDropsTheCachedLookup) {
  CNodeAnimation a;
  for (uint32_t f = 0; f < 6; ++f) a.AddKey(f, Translation(static_cast<float>(f)), true);
  a.FindKeyForFrame(5, true);
  // Five entries for six keys: the sixth keeps frame 5 and the list is no longer in frame order.
  const int32_t frames[] = {10, 11, 12, 20, 21};
  a.RenumberKeys(frames);
  EXPECT_EQ(Frames(a), (std::vector<uint32_t>{10, 11, 12, 20, 21, 5}));
  EXPECT_EQ(a.GetFrameCount(), 6u);  // the last key's frame stays
  // Starts again at the head and steps from 10 to 11. From the old cached key, the last one with
  // frame 5, there is no next key and the answer would be 5.
  EXPECT_EQ(a.FindKeyForFrame(11, true)->frame, 11u);
  CNodeAnimation b;
  for (uint32_t f = 0; f < 3; ++f) b.AddKey(f, Translation(0), true);
  // More entries than keys: 20 and 21 go unused, and the count is 12 + 1.
  b.RenumberKeys(frames);
  EXPECT_EQ(Frames(b), (std::vector<uint32_t>{10, 11, 12}));
  EXPECT_EQ(b.GetFrameCount(), 13u);
}

}  // namespace
}  // namespace plenar
