// The download path on a simulated server with hostile timing and sizes: each step of the
// input either lets the server deliver a run of bytes (of a size the input picks) and
// notifies the binding, lets the loader read some, ends the loader's reading, or turns the
// control's message queue. The callback pumps the bytes into a data feed as the control
// does; the feed must never hold more than its bound for a producer that asks (until the
// last notification), and what it held must be the stream's bytes in order.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/net/testing/queue_pump.h"
#include "player/format/data_feed.h"
#include "player/host/object_download.h"

namespace {

namespace com = platform::com;

uint8_t StreamByte(uint64_t at) { return static_cast<uint8_t>(at * 131 + (at >> 9)); }

// The bytes the server delivered and the binding has not read yet.
class ServerStream final : public com::ComObject<ServerStream, com::IStream> {
 public:
  uint64_t sent = 0;
  uint64_t read_at = 0;
  bool ended = false;

  com::HRESULT Read(void* data, com::ULONG size, com::ULONG* read) override {
    const uint64_t n = std::min<uint64_t>(size, sent - read_at);
    auto* out = static_cast<uint8_t*>(data);
    for (uint64_t i = 0; i < n; ++i) out[i] = StreamByte(read_at + i);
    read_at += n;
    if (read) *read = static_cast<com::ULONG>(n);
    if (n > 0) return com::S_OK;
    return ended ? com::S_FALSE : com::E_PENDING;
  }
  com::HRESULT Write(const void*, com::ULONG, com::ULONG*) override { return com::E_NOTIMPL; }
  com::HRESULT Seek(int64_t, com::DWORD, uint64_t*) override { return com::E_NOTIMPL; }
  com::HRESULT SetSize(uint64_t) override { return com::E_NOTIMPL; }
  com::HRESULT CopyTo(com::IStream*, uint64_t, uint64_t*, uint64_t*) override {
    return com::E_NOTIMPL;
  }
  com::HRESULT Commit(com::DWORD) override { return com::S_OK; }
  com::HRESULT Revert() override { return com::E_NOTIMPL; }
  com::HRESULT LockRegion(uint64_t, uint64_t, com::DWORD) override { return com::E_NOTIMPL; }
  com::HRESULT UnlockRegion(uint64_t, uint64_t, com::DWORD) override { return com::E_NOTIMPL; }
  com::HRESULT Stat(com::STATSTG*, com::DWORD) override { return com::E_NOTIMPL; }
  com::HRESULT Clone(com::IStream**) override { return com::E_NOTIMPL; }
};

// The control and its loader in one: blocks go into a feed, refused ones stop the download.
class FeedOwner : public plenar::ObjectDownloadOwner {
 public:
  plenar::CDataFeed feed;
  bool stop = false;
  bool ended = false;
  bool last_notified = false;

  bool StopDownloadRequested() const override { return stop; }
  int32_t OnObjectData(plenar::CObjectDownloadCallback*, const uint8_t* data,
                       uint32_t size) override {
    if (!data || size == 0) {
      ended = true;
      feed.SetEndOfData();
      return 0;
    }
    if (!feed.Append(data, static_cast<int32_t>(size))) {
      stop = true;
      return 0;
    }
    // Before the last notification the producer asked for room first.
    if (!last_notified && feed.GetPendingBytes() > plenar::CDataFeed::kMaxPendingBytes +
                                                       plenar::CObjectDownloadCallback::kBlockBytes)
      std::abort();
    return 1;
  }
  void OnObjectDownloadFailed(plenar::CObjectDownloadCallback*, com::HRESULT) override {}
  bool HasDataRoom(plenar::CObjectDownloadCallback*, std::function<void()> on_room) override {
    return feed.HasRoom(std::move(on_room));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto owner = std::make_shared<FeedOwner>();
  com::ComPtr<plenar::CObjectDownloadCallback> callback =
      com::MakeComObject<plenar::CObjectDownloadCallback>(owner, false);
  com::ComPtr<ServerStream> stream = com::MakeComObject<ServerStream>();
  com::STGMEDIUM medium;
  medium.tymed = com::TYMED_ISTREAM;
  medium.pstm = stream.Get();
  com::FORMATETC format;
  format.tymed = com::TYMED_ISTREAM;
  bool first = true;
  uint64_t consumed = 0;
  std::vector<uint8_t> buffer;
  size_t at = 0;
  auto next = [&]() -> uint32_t { return at < size ? data[at++] : 0; };
  while (at < size && !owner->stop) {
    const uint32_t op = next();
    if (op < 96) {
      // The server sends up to 64 KiB in one go, and the binding is told.
      const uint32_t n = next() | next() << 8;
      stream->sent += n;
      com::DWORD flags = first ? com::BSCF_FIRSTDATANOTIFICATION
                               : com::BSCF_INTERMEDIATEDATANOTIFICATION;
      first = false;
      if (callback->OnDataAvailable(flags, 0, &format, &medium) == com::E_ABORT) break;
    } else if (op < 176) {
      // The loader reads what is there, never waiting.
      const int64_t want = std::min<int64_t>((next() | next() << 8) * 16, owner->feed.GetPendingBytes());
      buffer.resize(static_cast<size_t>(want));
      const int32_t got = owner->feed.Read(buffer.data(), static_cast<int32_t>(want));
      for (int32_t i = 0; i < got; ++i)
        if (buffer[i] != StreamByte(consumed + i)) std::abort();
      consumed += static_cast<uint64_t>(got);
    } else if (op < 240) {
      platform::net::testing::PumpPending();
    } else {
      owner->feed.EndReading();
    }
  }
  // The last notification reads all that is left, then the binding ends.
  if (!owner->stop) {
    stream->ended = true;
    owner->last_notified = true;
    callback->OnDataAvailable(
        (first ? com::BSCF_FIRSTDATANOTIFICATION : 0) | com::BSCF_LASTDATANOTIFICATION, 0,
        &format, &medium);
    // Every byte sent reaches the feed while its reader is there.
    if (!owner->stop && stream->read_at != stream->sent) std::abort();
  }
  callback->OnStopBinding(owner->stop ? com::E_ABORT : com::S_OK, nullptr);
  platform::net::testing::PumpPending();
  return 0;
}
