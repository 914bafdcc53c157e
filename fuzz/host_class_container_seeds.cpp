// Seeds of the class container fuzzer: an empty container, one of five classes laid out
// as the start-up container is, and one with a truncated class.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/java/container_test_support.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  using platform::java::testing::MakeClassContainer;
  const std::vector<uint8_t> klass = {0xCA, 0xFE, 0xBA, 0xBE, 0, 3, 0, 45};
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> five = {
      {"com/korvex/KorvexMain", klass},
      {"com/korvex/KorvexPlugin", klass},
      {"com/korvex/KorvexScript", klass},
      {"com/korvex/IEKorvexClassLoader", klass},
      {"com/korvex/IEKorvexMain", klass}};
  std::vector<uint8_t> truncated = MakeClassContainer(five);
  truncated.resize(truncated.size() - 3);
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> seeds = {
      {"empty", MakeClassContainer({})},
      {"five", MakeClassContainer(five)},
      {"truncated", truncated}};
  for (const auto& [name, bytes] : seeds) {
    const std::string path = std::string(argv[1]) + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 1;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return 0;
}
