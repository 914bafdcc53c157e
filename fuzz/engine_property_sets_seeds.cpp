// Writes the seed inputs of engine_property_sets_fuzzer into the folder given: property
// sets for a named object, for an unknown one (passed over), a skipped chunk and a record
// that claims more sets than it holds.
#include <cstdint>
#include <cstdio>
#include <string>

#include "player/scene/property_set_format.h"
#include "testing/common/chunk_writer.h"
#include "testing/common/property_set_writer.h"

int main(int argc, char** argv) {
  using namespace plenar;
  if (argc != 2) {
    std::fprintf(stderr, "usage: engine_property_sets_seeds DIR (which must be writable)\n");
    return 1;
  }
  const std::string dir = argv[1];
  const auto record = [](CChunkStream& out, const char* name, int32_t length) {
    tools::WriteChunk(out, kTagObjectPropertySet, [&](CChunkStream& s) {
      s.WriteString(name);
      s.WriteInt(length);
      if (length > 0) tools::WritePropertySet(s, tools::TransformPropertySet());
    });
  };
  const bool ok = tools::WriteFile(dir + "/door.bin", tools::WriteToBytes([&](CChunkStream& out) {
                                     record(out, "door", 1);
                                     out.WriteInt(kTagEnd);
                                   })) &&
                  tools::WriteFile(dir + "/mixed.bin", tools::WriteToBytes([&](CChunkStream& out) {
                                     tools::WriteChunk(out, MakeTag("JUNK"),
                                                       [](CChunkStream& s) { s.WriteInt(1); });
                                     record(out, "ghost", 1);
                                     record(out, "window", 0);
                                     record(out, "window", 1);
                                     out.WriteInt(kTagEnd);
                                   })) &&
                  // A record that claims 2^31 - 1 sets and holds one, then a whole record.
                  tools::WriteFile(dir + "/claims.bin", tools::WriteToBytes([&](CChunkStream& out) {
                                     record(out, "door", INT32_MAX);
                                     record(out, "window", 1);
                                     out.WriteInt(kTagEnd);
                                   }));
  if (!ok) {
    std::fprintf(stderr, "engine_property_sets_seeds: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
