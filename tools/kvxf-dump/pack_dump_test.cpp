// Object files written by kvxf-pack from text, loaded through a data feed as a download
// arrives and listed as kvxf-dump lists them: the two tools must agree on every form of
// the file (compression methods, attach modes, versions, damage).
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "player/format/class_registry.h"
#include "player/format/content_base.h"
#include "player/format/format_classes.h"
#include "player/scene/scene_classes.h"
#include "testing/common/feed_producer.h"
#include "testing/common/pack_writer.h"
#include "tools/kvxf-dump/object_dump.h"

namespace plenar::tools {
namespace {

struct Loaded {
  int status = 0;
  // One entry per object in dump order: "index TAG parent", "+a" for an attachment.
  std::vector<std::string> objects;
};

Loaded PackAndLoad(const char* description, size_t block_size) {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterFormatClasses(CClassRegistry::Instance());
    RegisterSceneClasses(CClassRegistry::Instance());
  });
  std::vector<uint8_t> file;
  PackError error;
  EXPECT_TRUE(PackObjectFile(description, &file, &error)) << error.line << ": " << error.message;
  CContentBase base;
  Loaded loaded;
  loaded.status = LoadObjectFile(base, file, block_size);
  for (const DumpedObject& o : CollectObjects(base)) {
    std::string line = std::to_string(o.index) + " " + TagName(o.object->GetTag()) + " " +
                       std::to_string(o.parent);
    if (o.attached) line += " +a";
    loaded.objects.push_back(line);
  }
  return loaded;
}

struct Case {
  const char* name;
  const char* description;
  int status;
  std::vector<std::string> objects;
};

const Case kCases[] = {
    {"every method, children and attachments",
     R"(object HEAD { head 1 2 3 4 "a" nostr nostr nostr 5 6 nostr }
        object NODE method 1 { str "n" }
        object NODE parent 2 method 2 { str "m" }
        object NODE parent 2 attach method 3 { str "k" }
        object XTRA parent 2 { hex 00 }
        object NODE parent 4 { }
        object NODE parent 2 attach method 2 { fill 3000 7 })",
     0,
     {"1 HEAD 0", "2 NODE 0", "3 NODE 2", "4 NODE 2 +a", "6 NODE 4", "7 NODE 2 +a"}},
    {"0100: plain chunks, NUL strings, no indices",
     R"(version "0100"
        object HEAD { head 1 0 0 0 "t" nostr nostr nostr 0 0 nostr }
        object NODE { str "n" })",
     0,
     {"-1 HEAD 0", "-1 NODE 0"}},
    // Speech shape sets without a payload: empty sets, each with its lists.
    {"0200: attachment and child lists, an unknown child passed over",
     R"(version "0200"
        object LPSH {
          attachments { object LPSH { } }
          children { object LPSH { }; object XTRA { hex 01 }; object LPSH { } }
        })",
     0,
     {"-1 LPSH 0", "-1 LPSH -1 +a", "-1 LPSH -1", "-1 LPSH -1"}},
    {"0300 as the oldest indexed version",
     R"(version "0300"
        object NODE { }
        object NODE parent 1 { })",
     0,
     {"1 NODE 0", "2 NODE 1"}},
    {"a newer minor version still reads, as a warning",
     R"(version "0960"
        object NODE { })",
     -1,
     {"1 NODE 0"}},
    {"a newer major version is not read",
     R"(version "1000"
        object NODE { })",
     -13,
     {}},
    {"not an object file",
     R"(magic "KVXG"
        object NODE { })",
     -14,
     {}},
    // The objects take 20 + 13 + 13 bytes, then the third's tag and length (8 bytes).
    // A cut file keeps what came, and its load fails.
    {"truncated inside the third object's payload: kept with what came",
     R"(object NODE { }
        object NODE parent 1 { }
        object NODE parent 1 { fill 100 1 }
        truncate 80)",
     -12,
     {"1 NODE 0", "2 NODE 1", "3 NODE 1"}},
    {"truncated before the third object's parent index: dropped",
     R"(object NODE { }
        object NODE parent 1 { }
        object NODE parent 1 { fill 100 1 }
        truncate 56)",
     -12,
     {"1 NODE 0", "2 NODE 1"}},
};

TEST(PackDumpTest, EveryFormOfTheFileLoadsAsWritten) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (size_t block : {size_t{1}, size_t{7}, size_t{512}, size_t{65536}}) {
      SCOPED_TRACE(block);
      const Loaded loaded = PackAndLoad(c.description, block);
      EXPECT_EQ(loaded.status, c.status);
      EXPECT_EQ(loaded.objects, c.objects);
    }
  }
}

}  // namespace
}  // namespace plenar::tools
