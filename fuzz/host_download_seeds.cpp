// Writes the seed corpus of host_download_fuzzer: step scripts (an operation byte and its
// arguments) for a server that floods a reader that stops, a slow trickle, a reader that
// ends while bytes keep coming, and turns of the queue in between.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void Send(std::vector<uint8_t>* s, uint16_t n) { s->insert(s->end(), {0, uint8_t(n), uint8_t(n >> 8)}); }
void Take(std::vector<uint8_t>* s, uint16_t n16) { s->insert(s->end(), {100, uint8_t(n16), uint8_t(n16 >> 8)}); }
void Turn(std::vector<uint8_t>* s) { s->push_back(200); }
void EndReading(std::vector<uint8_t>* s) { s->push_back(250); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string dir = argv[1];
  std::vector<uint8_t> flood;
  for (int i = 0; i < 120; ++i) {
    Send(&flood, 65535);
    Turn(&flood);
  }
  Write(dir + "/flood", flood);
  std::vector<uint8_t> resumed = flood;
  for (int i = 0; i < 40; ++i) {
    Take(&resumed, 8192);
    Turn(&resumed);
  }
  Write(dir + "/flood-then-read", resumed);
  std::vector<uint8_t> trickle;
  for (int i = 0; i < 200; ++i) {
    Send(&trickle, static_cast<uint16_t>(1 + i % 7));
    if (i % 3 == 0) Take(&trickle, 1);
  }
  Write(dir + "/trickle", trickle);
  std::vector<uint8_t> after_end;
  Send(&after_end, 4000);
  Take(&after_end, 250);
  EndReading(&after_end);
  for (int i = 0; i < 8; ++i) Send(&after_end, 65535);
  Write(dir + "/after-end", after_end);
  return 0;
}
