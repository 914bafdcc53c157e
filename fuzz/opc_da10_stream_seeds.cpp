// Writes the seed corpus of opc_da10_stream_fuzzer: blocks as the simulation server
// writes them, in both formats, each behind its format byte.
#include <fstream>
#include <string>

#include "platform/opc/da10_stream.h"

namespace {

// The leading byte is 1 or 0 because the fuzzer picks the format from bit 0. The "-time" suffix
// keeps the two formats of one item set from overwriting each other.
void Write(const std::string& dir, const std::string& name, bool with_time,
           const std::vector<platform::opc::Da10Item>& items) {
  platform::opc::Da10Header header;
  header.client_group = 7;
  const auto block = platform::opc::WriteDa10Block(with_time, header, items);
  std::ofstream out(dir + "/" + name + (with_time ? "-time" : ""), std::ios::binary);
  out.put(with_time ? 1 : 0);
  out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string dir = argv[1];
  using platform::com::Variant;
  std::vector<platform::opc::Da10Item> items(4);
  items[0].client = 1;
  items[0].quality = 0xC0;
  // The only item given a time, counted in 100-nanosecond steps; the others keep the default of a
  // new item.
  items[0].time = platform::opc::U64ToFileTime(133000000000000000ull);
  items[0].value = Variant::Double(2500.5);
  items[1].client = 2;
  items[1].quality = 0x40;
  items[1].value = Variant::Text("Tank level");
  items[2].client = 3;
  items[2].value = Variant::Bool(true);
  items[3].client = 4;
  items[3].quality = 0xD8;
  items[3].value = Variant::Int(-42);
  // Two formats of four sets give eight files. The empty set yields a block without items, while
  // the mixed one puts a double, a text, a bool and an integer in a single block.
  for (bool with_time : {false, true}) {
    Write(dir, "empty", with_time, {});
    Write(dir, "one", with_time, {items[0]});
    Write(dir, "text", with_time, {items[1]});
    Write(dir, "mixed", with_time, items);
  }
  return 0;
}
