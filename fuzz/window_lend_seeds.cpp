// Seeds of the lending fuzzers: `window_lend_seeds lender|remote DIR`. The lender's seeds
// start with the window's size, then borrower streams with ids relative to the lent window
// (0 is the lent window); the remote backend's start with the memfd size in KiB, then
// lender streams.
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/window/lend_protocol.h"

namespace lend = platform::window::lend;

namespace {

using Bytes = std::vector<uint8_t>;

void Add(Bytes& to, const Bytes& message) { to.insert(to.end(), message.begin(), message.end()); }

bool Write(const std::string& path, const Bytes& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  return std::fclose(file) == 0;
}

std::vector<Bytes> LenderSeeds() {
  std::vector<Bytes> seeds;
  Bytes good = {16, 12};
  Add(good, lend::Encode(lend::Present{0, 1, {0, 0, 16, 12}}));
  Add(good, lend::Encode(lend::Present{0, 1, {-4, 3, 40, 7}}));
  Add(good, lend::Encode(lend::Present{0, 1, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}}));
  Add(good, lend::EncodeForward(0, lend::EncodeRecord(0x401, 1, 2, nullptr)));
  Add(good, lend::Encode(lend::kSetCursorPos, lend::CursorPos{5, 6}));
  seeds.push_back(good);
  // The lent window shows only its middle (8, 6)-(24, 18): presents land around and across it.
  Bytes middle = {0x80 | 32, 24};
  Add(middle, lend::Encode(lend::Present{0, 1, {0, 0, 32, 24}}));
  Add(middle, lend::Encode(lend::Present{0, 1, {10, 7, 12, 9}}));
  Add(middle, lend::Encode(lend::Present{0, 1, {INT_MIN, 7, 9, INT_MAX}}));
  Add(middle, lend::Encode(lend::Present{0, 1, {24, 18, 32, 24}}));
  seeds.push_back(middle);
  Bytes tiny = {0, 5};
  Add(tiny, lend::Encode(lend::Present{0, 1, {0, 0, 1, 1}}));
  seeds.push_back(tiny);
  Bytes other = {8, 8};
  Add(other, lend::Encode(lend::Present{1, 1, {0, 0, 8, 8}}));
  seeds.push_back(other);
  Bytes future = {8, 8};
  Add(future, lend::Encode(lend::Present{0, 2, {0, 0, 8, 8}}));
  seeds.push_back(future);
  Bytes cut = {8, 8};
  Add(cut, lend::EncodeForward(0, Bytes(40, 7)));
  cut.resize(cut.size() - 9);
  seeds.push_back(cut);
  return seeds;
}

std::vector<Bytes> RemoteSeeds() {
  std::vector<Bytes> seeds;
  // Every framebuffer is exactly as large as its memfd (4 KiB here).
  Bytes good = {4, 0};
  Add(good, lend::Encode(lend::WindowState{1, 32, 32, 5, 5, 1024, 768, 32, true}));
  Add(good, lend::Encode(lend::Framebuffer{1, 1, 32, 32, 128}));
  Add(good, lend::Encode(lend::kCursorPos, lend::CursorPos{9, 9}));
  Add(good, lend::Encode(lend::DisplayChange{16, 800, 600}));
  Add(good, lend::EncodeEmpty(lend::kSuspend));
  Add(good, lend::EncodeEmpty(lend::kResume));
  Add(good, lend::Encode(lend::WindowState{1, 64, 16, 5, 5, 1024, 768, 32, true}));
  Add(good, lend::Encode(lend::Framebuffer{1, 2, 64, 16, 256}));
  seeds.push_back(good);
  // A large window of which a 32 x 32 part is seen, then another part of 64 x 16; then a
  // part that reaches outside the window.
  auto visible = [](int32_t width, int32_t height, platform::window::Rect part) {
    lend::WindowState state{1, width, height, 0, 0, 1024, 768, 32, true};
    state.visible = part;
    return lend::Encode(state);
  };
  Bytes clipped = {4, 0};
  Add(clipped, visible(8000, 6000, {7000, 5000, 7032, 5032}));
  Add(clipped, lend::Encode(lend::Framebuffer{1, 1, 32, 32, 128}));
  Add(clipped, visible(8000, 6000, {0, 10, 64, 26}));
  Add(clipped, lend::Encode(lend::Framebuffer{1, 2, 64, 16, 256}));
  Add(clipped, visible(8000, 6000, {0, 0, 8001, 1}));
  seeds.push_back(clipped);
  // A framebuffer of the whole window while only a part is seen.
  Bytes whole = {4, 0};
  Add(whole, visible(32, 32, {0, 0, 16, 16}));
  Add(whole, lend::Encode(lend::Framebuffer{1, 1, 32, 32, 128}));
  seeds.push_back(whole);
  Bytes short_file = {1, 0};
  Add(short_file, lend::Encode(lend::WindowState{1, 64, 64, 0, 0, 1024, 768, 32, true}));
  Add(short_file, lend::Encode(lend::Framebuffer{1, 1, 64, 64, 256}));
  seeds.push_back(short_file);
  Bytes gone = {4, 0};
  Add(gone, lend::Encode(lend::WindowState{1, 8, 8, 0, 0, 1024, 768, 32, true}));
  Add(gone, lend::Encode(lend::WindowState{1, 8, 8, 0, 0, 1024, 768, 32, false}));
  seeds.push_back(gone);
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  const std::string mode = argv[1], dir = argv[2];
  if (mode != "lender" && mode != "remote") return 1;
  const std::vector<Bytes> seeds = mode == "lender" ? LenderSeeds() : RemoteSeeds();
  for (size_t i = 0; i < seeds.size(); ++i) {
    if (!Write(dir + "/seed-" + std::to_string(i), seeds[i])) return 1;
  }
  return 0;
}
