/*
 * Checks the frame copy, the order of encoding and sending, and the hand-over between the request
 * slots. Fakes stand in for the encoder and the sink and write their calls to a shared Log, which
 * lets a test compare the exact sequence. Each Log is declared before the requests that point to
 * it and so outlives them.
 */
#include "player/host/snapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plenar {
namespace {

TEST(SnapshotTest, FrameCopiesRowsAndDropsTheTopByte) {
  // Two rows of two pixels, rows 12 bytes apart (one spare word of padding).
  const uint32_t source[] = {0xFFA0B0C0, 0x00010203, 0xDEADBEEF,
                             0x11223344, 0x80000001, 0xDEADBEEF};
  const CFrameImage frame(source, 12, 2, 2);
  EXPECT_EQ(frame.GetWidth(), 2);
  EXPECT_EQ(frame.GetPixels(), (std::vector<uint32_t>{0xA0B0C0, 0x010203, 0x223344, 0x000001}));

  EXPECT_TRUE(CFrameImage(nullptr, 8, 2, 2).IsEmpty());
  // A row of two pixels needs 8 bytes, so a pitch of 4 is refused before anything is read.
  EXPECT_TRUE(CFrameImage(source, 4, 2, 2).IsEmpty());
  EXPECT_TRUE(CFrameImage(source, 8, 0, 2).IsEmpty());
}

struct Log {
  std::vector<std::string> calls;
};

class FakeEncoder : public CSnapshotEncoder {
 public:
  FakeEncoder(Log* log, bool ok) : log_(log), ok_(ok) {}
  bool Encode(const CFrameImage& frame, std::vector<uint8_t>* out) override {
    log_->calls.push_back("encode " + std::to_string(frame.GetWidth()));
    // Three bytes, which the sink then logs as "send 3".
    if (ok_) out->assign({1, 2, 3});
    return ok_;
  }

 private:
  Log* log_;
  bool ok_;
};

class FakeSink : public CSnapshotSink {
 public:
  FakeSink(Log* log, bool ok) : log_(log), ok_(ok) {}
  bool Send(const uint8_t*, size_t size) override {
    log_->calls.push_back("send " + std::to_string(size));
    return ok_;
  }

 private:
  Log* log_;
  bool ok_;
};

TEST(SnapshotTest, RequestsEncodeThenSend) {
  struct Case {
    bool encodes, sends, result;
    std::vector<std::string> calls;
  };
  // In the last case the sink would succeed, so the false result and the absent "send" both come
  // from the failed encoding.
  const Case kCases[] = {
      {true, true, true, {"encode 1", "send 3"}},
      {true, false, false, {"encode 1", "send 3"}},
      {false, true, false, {"encode 1"}},
  };
  const uint32_t pixel = 0;
  for (const Case& c : kCases) {
    Log log;
    CSnapshotRequest request(std::make_unique<FakeEncoder>(&log, c.encodes),
                             std::make_unique<FakeSink>(&log, c.sends));
    EXPECT_EQ(request.Run(CFrameImage(&pixel, 4, 1, 1)), c.result);
    EXPECT_EQ(log.calls, c.calls);
  }
}

TEST(SnapshotTest, OneRequestPendsAtATime) {
  Log log;
  auto make = [&] {
    return std::make_unique<CSnapshotRequest>(std::make_unique<FakeEncoder>(&log, true),
                                              std::make_unique<FakeSink>(&log, true));
  };
  CSnapshotSlots slots;
  EXPECT_FALSE(slots.Activate());
  EXPECT_TRUE(slots.SetPending(make()));
  // Refused because the first request still pends; the one made here is destroyed.
  EXPECT_FALSE(slots.SetPending(make()));
  EXPECT_TRUE(slots.Activate());
  // Taken for the next frame: a new request may queue, but waits for the active one.
  EXPECT_TRUE(slots.SetPending(make()));
  // The active slot is still taken, so the queued request stays pending.
  EXPECT_FALSE(slots.Activate());
  EXPECT_NE(slots.TakeActive(), nullptr);
  EXPECT_EQ(slots.TakeActive(), nullptr);
  // TakeActive emptied the active slot, so the queued request can move up, which leaves nothing
  // pending.
  EXPECT_TRUE(slots.Activate());
  EXPECT_FALSE(slots.HasPending());
}

}  // namespace
}  // namespace plenar
