/*
 * Drives the store from a single thread, so it checks the order and the gating of the codes, not
 * the locking. One table runs posts and then takes against a fresh store per row, and a second
 * test looks at the remembered code and the bits left over.
 */
#include "player/host/request_store.h"

#include <gtest/gtest.h>

#include <vector>

namespace plenar {
namespace {

struct Take {
  bool running;
  bool first_start_done;
  uint8_t code;
  uint8_t time_enabled;  // after the take, from 0
};

TEST(RequestStoreTest, TakesCodesInOrder) {
  struct Case {
    const char* name;
    std::vector<uint8_t> posts;
    std::vector<Take> takes;
  };
  const Case kCases[] = {
      {"nothing", {}, {{false, false, 0, 0}}},
      {"start", {4}, {{false, false, 4, 0}, {false, false, 0, 0}}},
      // A stop withdraws a start still pending: the world stops without having started.
      {"stop after start", {4, 8}, {{false, false, 8, 0}, {false, false, 0, 0}}},
      {"start after stop", {8, 4}, {{false, false, 8, 0}, {false, false, 4, 0}}},
      {"quit is sticky", {16, 4}, {{true, true, 16, 0}, {true, true, 16, 0}}},
      // Time on before the world ran: time goes on, the notice waits.
      {"time on, not running", {32}, {{false, false, 0, 1}, {false, false, 0, 1}}},
      {"time on after start",
       {4, 32},
       {{false, false, 4, 0}, {true, true, 32, 1}, {true, true, 0, 0}}},
      {"time on, first start not done", {4, 32}, {{false, false, 4, 0}, {true, false, 0, 1}}},
      {"time on waits for the start", {32, 4}, {{false, false, 4, 0}, {true, true, 32, 1}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CRequestStore store;
    for (uint8_t bits : c.posts) store.PostRequest(bits);
    // The takes of a row share one store, so each expects the state its predecessor left behind.
    for (const Take& take : c.takes) {
      // Reset for each take because TakeRequest only ever writes 1 here; an old 1 would hide a
      // take that left it alone.
      uint8_t time_enabled = 0;
      EXPECT_EQ(store.TakeRequest(take.running, take.first_start_done, &time_enabled), take.code);
      EXPECT_EQ(time_enabled, take.time_enabled);
    }
  }
}

TEST(RequestStoreTest, TimeOnNeedsAStartOrStopAsTheLastCode) {
  CRequestStore store;
  store.PostRequest(kRequestQuit);
  uint8_t time_enabled = 0;
  ASSERT_EQ(store.TakeRequest(true, true, &time_enabled), kRequestQuit);
  EXPECT_EQ(store.LastRequest(), kRequestQuit);

  // A second store is needed: the first still holds quit, which would answer before time on.
  CRequestStore after_stop;
  after_stop.PostRequest(kRequestStop);
  after_stop.TakeRequest(true, true, &time_enabled);
  after_stop.PostRequest(kRequestTimeOn);
  // Stop as the last code opens the gate just as start does, and the take clears the bit, leaving
  // nothing pending.
  EXPECT_EQ(after_stop.TakeRequest(true, true, &time_enabled), kRequestTimeOn);
  EXPECT_EQ(after_stop.Pending(), 0);
}

}  // namespace
}  // namespace plenar
