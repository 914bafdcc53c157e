// Seeds of the member request fuzzer: a request of each kind, a document's token and an
// error as answers.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/web/member_request.h"

namespace {

// The data may still sit in the stdio buffer until fclose flushes it, so a failure there also
// counts as a failed write.
bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  return std::fclose(file) == 0;
}

}  // namespace

// The directory must already exist, since opening a file in it does not create it.
int main(int argc, char** argv) {
  using namespace platform::web;
  if (argc != 2) return 1;
  const std::string dir = argv[1];
  // Differs from the 0xAA marker, so the fuzzer leaves it in place and its page refuses these
  // requests unless it gave out the same bytes.
  const DocumentToken token = {0x3c, 0x91, 0x07, 0xee, 0x42, 0x18, 0xa5, 0x60,
                               0xd9, 0x2b, 0x7f, 0x04, 0xc3, 0x56, 0x8a, 0x11};
  DocumentToken marker;
  marker.fill(0xAA);
  // Requests name page 3, the fuzzer's kPage, so the page number alone refuses none.
  const std::vector<std::vector<uint8_t>> seeds = {
      EncodeRequest({MemberOp::kOpen, 3, {}, 0, "", {}}),
      // Token bytes all 0xAA: the fuzzer's page's own token.
      EncodeRequest({MemberOp::kGet, 3, marker, 0, "SRC", {}}),
      EncodeRequest({MemberOp::kList, 3, token, 0, "", {}}),
      EncodeRequest({MemberOp::kGet, 3, token, 1, "SRC", {}}),
      EncodeRequest({MemberOp::kPut, 3, token, 0, "SPEED", {"2.5"}}),
      EncodeRequest(
          {MemberOp::kCall, 3, token, 2, "PostSnapshotPNG", {"http://h/s", std::nullopt}}),
      EncodeRequest({MemberOp::kLayout, 3, marker, 0, "", {"0 0 64 48 0 0 64 48;1 2 3 4 0 0 0 0"}}),
      EncodeAnswer({true, TokenText(token)}),
      EncodeAnswer({true, "[\"x\",1]"}),
      EncodeAnswer({false, "0x80020006"}),
  };
  // The position in the list names the file, seed0 to seed9; the first failure stops the run and
  // leaves earlier files behind.
  for (size_t i = 0; i < seeds.size(); ++i) {
    if (!Write(dir + "/seed" + std::to_string(i), seeds[i])) return 1;
  }
  return 0;
}
