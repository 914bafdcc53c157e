// Seeds of the lender fuzzer: the window's size, then borrower streams with ids relative to
// the lent window (0 is the lent window).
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  const std::string dir = argv[1];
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
  for (size_t i = 0; i < seeds.size(); ++i) {
    if (!Write(dir + "/seed-" + std::to_string(i), seeds[i])) return 1;
  }
  return 0;
}
