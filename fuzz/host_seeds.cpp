// Seeds of the control's fuzz targets: `host_seeds stream DIR` writes persisted streams (a
// control with defaults, one with every property set and an embedded object, one whose
// properties follow skipped bytes); `host_seeds packet DIR` navigation packets (a snapshot
// post, and one with empty texts and no data).
#include <cstdio>
#include <string>
#include <vector>

#include "player/host/control_persistence.h"
#include "player/host/snapshot_sinks.h"

namespace {

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  return std::fclose(file) == 0;
}

std::vector<uint8_t> Saved(const std::vector<uint8_t>& embedded,
                           const plenar::CKorvexProperties& properties) {
  plenar::CMemoryByteStream stream;
  plenar::SaveControlStream(stream, embedded, {320, 240}, properties);
  return stream.Bytes();
}

plenar::PropertyValue Value(plenar::PropertyType type, double number,
                            const char16_t* text = nullptr) {
  plenar::PropertyValue value;
  value.type = type;
  value.number = number;
  if (text) value.text = text;
  return value;
}

bool WriteStreams(const std::string& dir) {
  using namespace plenar;
  CKorvexProperties defaults;
  CKorvexProperties full;
  full.Put(kDispSrc, Value(PropertyType::kText, 0, u"http://h/models/car.kvx"));
  full.Put(kDispAxis, Value(PropertyType::kText, 0, u"1,0,0.5"));
  full.Put(kDispBgColor, Value(PropertyType::kText, 0, u"FF8000"));
  full.Put(kDispPbColor, Value(PropertyType::kText, 0, u"00FF00"));
  full.Put(kDispTarget, Value(PropertyType::kText, 0, u"_blank"));
  full.Put(kDispLink, Value(PropertyType::kText, 0, u"next.htm"));
  full.Put(kDispSpeed, Value(PropertyType::kFloat, 30));
  full.Put(kDispInitRotX, Value(PropertyType::kFloat, 90));
  full.Put(kDispAntiAliasing, Value(PropertyType::kLong, 2));
  full.Put(kDispAntiAliasingDelay, Value(PropertyType::kDouble, 250));
  full.Put(kDispViewFinished, Value(PropertyType::kBool, -1));
  std::vector<uint8_t> skipped = Saved({}, defaults);
  skipped[4] = 4;
  skipped.insert(skipped.begin() + 8, 4, 0xAB);
  const bool ok = WriteFile(dir + "/defaults.bin", Saved({}, defaults)) &&
                  WriteFile(dir + "/full.bin", Saved({'K', 'V', 'X', 'F', 1, 0, 0, 0}, full)) &&
                  WriteFile(dir + "/skipped.bin", skipped);
  return ok;
}

bool WritePackets(const std::string& dir) {
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const bool ok = WriteFile(dir + "/post.bin",
                            plenar::MakeNavigationPacket({"http://h/up.cgi", "_self", png})) &&
                  WriteFile(dir + "/empty.bin", plenar::MakeNavigationPacket({"", "", {}}));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  const std::string kind = argv[1];
  if (kind == "stream") return WriteStreams(argv[2]) ? 0 : 1;
  if (kind == "packet") return WritePackets(argv[2]) ? 0 : 1;
  return 1;
}
