// Seeds of the member request fuzzer: a request of each kind and two answers.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/web/member_request.h"

namespace {

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace platform::web;
  if (argc != 2) return 1;
  const std::string dir = argv[1];
  const std::vector<std::vector<uint8_t>> seeds = {
      EncodeRequest({MemberOp::kList, 0, "", {}}),
      EncodeRequest({MemberOp::kGet, 1, "SRC", {}}),
      EncodeRequest({MemberOp::kPut, 0, "SPEED", {"2.5"}}),
      EncodeRequest({MemberOp::kCall, 2, "PostSnapshotPNG", {"http://h/s", std::nullopt}}),
      EncodeAnswer({true, "[\"x\",1]"}),
      EncodeAnswer({false, "0x80020006"}),
  };
  for (size_t i = 0; i < seeds.size(); ++i) {
    if (!Write(dir + "/seed" + std::to_string(i), seeds[i])) return 1;
  }
  return 0;
}
