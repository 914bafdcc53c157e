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
  Bytes good = {16, 0};
  Add(good, lend::Encode(lend::WindowState{1, 40, 30, 5, 5, 1024, 768, 32, true}));
  Add(good, lend::Encode(lend::Framebuffer{1, 1, 40, 30, 160}));
  Add(good, lend::Encode(lend::kCursorPos, lend::CursorPos{9, 9}));
  Add(good, lend::Encode(lend::DisplayChange{16, 800, 600}));
  Add(good, lend::EncodeEmpty(lend::kSuspend));
  Add(good, lend::EncodeEmpty(lend::kResume));
  Add(good, lend::Encode(lend::WindowState{1, 80, 60, 5, 5, 1024, 768, 32, true}));
  Add(good, lend::Encode(lend::Framebuffer{1, 2, 80, 60, 320}));
  seeds.push_back(good);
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
