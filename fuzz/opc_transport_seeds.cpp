// Writes the seed corpus of opc_transport_fuzzer: a client's calls as the proxies write
// them (connect, group, items, write, advise of each kind) and a server's callbacks.
#include <fstream>
#include <string>
#include <vector>

#include "platform/opc/wire.h"

namespace {

using platform::opc::wire::Writer;
namespace wire = platform::opc::wire;

// Frames follow one another with nothing between them and no selector byte in front, since the
// fuzzer's splitter cuts the file back into messages by itself.
void Save(const std::string& path, const std::vector<Writer>& messages) {
  std::ofstream out(path, std::ios::binary);
  for (const Writer& w : messages) {
    const auto frame = w.Frame();
    out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string dir = argv[1];
  std::vector<Writer> session;
  session.emplace_back(wire::kCreateServer, 1);
  Writer group(wire::kAddGroup, 2);
  group.U32(1);
  group.U32(100);
  group.U32(7);
  group.U32(1);
  session.push_back(group);
  Writer items(wire::kAddItems, 3);
  items.U32(2);
  items.U32(2);
  // The two ids must match the count of 2 written just before the loop; another id needs a higher
  // count.
  for (const char16_t* id : {u"Level", u"Flag"}) {
    items.Text(id);
    items.Text(u"");
    items.U32(1);
    items.U32(5);
    items.U16(0);
  }
  session.push_back(items);
  for (uint8_t what : {wire::kShutdown, wire::kData, wire::kStreamTime, wire::kStream}) {
    Writer advise(wire::kAdvise, 4 + what);
    // Shutdown is asked of object 1, the data kinds of object 2, which the item calls also name.
    // Adding the kind to 4 and to 10 keeps the numbers of the four calls apart.
    advise.U32(what == wire::kShutdown ? 1 : 2);
    advise.U8(what);
    advise.U32(10 + what);
    session.push_back(advise);
  }
  Writer write(wire::kWrite, 9);
  write.U32(2);
  write.U32(2);
  write.U32(1);
  // A number sent as text, while the fuzzer's timeline declares Level as r8, so the write takes in
  // a value of another type.
  write.Value(platform::com::Variant::Text("2500.5"));
  write.U32(2);
  write.Value(platform::com::Variant::Bool(false));
  session.push_back(write);
  Writer remove(wire::kRemoveItems, 10);
  remove.U32(2);
  remove.U32(1);
  remove.U32(1);
  session.push_back(remove);
  Writer unadvise(wire::kUnadvise, 11);
  unadvise.U32(2);
  unadvise.U8(wire::kData);
  unadvise.U32(2);
  session.push_back(unadvise);
  // Only the data advise was withdrawn above, so the group is removed with the other advises never
  // taken back. The release of object 1 comes last because the earlier calls need it.
  Writer drop_group(wire::kRemoveGroup, 12);
  drop_group.U32(1);
  drop_group.U32(1);
  drop_group.U32(0);
  session.push_back(drop_group);
  Writer release(wire::kRelease, 13);
  release.U32(1);
  session.push_back(release);
  Save(dir + "/session", session);

  // Kept in a file of their own, though the fuzzer hands every frame to both the server session
  // and the callback decoder.
  std::vector<Writer> callbacks;
  Writer shutdown(wire::kCallback, 0);
  shutdown.U32(1);
  shutdown.U8(wire::kShutdown);
  shutdown.Text(u"maintenance");
  callbacks.push_back(shutdown);
  Writer change(wire::kCallback, 0);
  change.U32(1);
  change.U8(wire::kData);
  change.U32(7);
  change.U32(0);
  // Counts the entries that follow, each a U32, a value, a U16 and a U64; the two must stay in
  // step.
  change.U32(2);
  change.U32(1);
  change.Value(platform::com::Variant::Double(2500));
  change.U16(0xC0);
  change.U64(133000000000000000ull);
  change.U32(2);
  change.Value(platform::com::Variant::Text("Tank"));
  change.U16(0x40);
  change.U64(0);
  callbacks.push_back(change);
  Writer stream(wire::kCallback, 0);
  stream.U32(1);
  stream.U8(wire::kStreamTime);
  stream.Bytes(std::vector<uint8_t>(20, 0));
  callbacks.push_back(stream);
  Save(dir + "/callbacks", callbacks);
  return 0;
}
