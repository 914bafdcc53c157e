// Seeds of controls_lists_fuzzer: containers of each kind written by the library, with
// and without index and compressed, a container file and an image item, each behind the
// fuzzer's leading byte; and hostile shapes: a tiny container claiming a huge count,
// items whose compressed runs expand about 936 times, a container file whose offsets all
// name one such item.
#include <fstream>
#include <string>
#include <vector>

#include "desktop/controls/containers.h"
#include "desktop/controls/image_list.h"
#include "desktop/controls/stream_utils.h"

namespace {

using namespace brindle;
namespace pf = platform::forms;

// Writes the whole buffer through Memory() and Size(), so the caller need not rewind the stream
// first. The directory must already exist, since an ofstream does not create one. A file of the
// same name is replaced.
void Save(const std::string& dir, const std::string& name, uint8_t pick,
          pf::TMemoryStream& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.put(static_cast<char>(pick));
  out.write(reinterpret_cast<const char*>(bytes.Memory()), bytes.Size());
}

std::string Wave() {
  // The explicit lengths are needed because the literals hold zero bytes, at which a plain
  // conversion from a C string would stop.
  std::string fmt("fmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0", 24);
  std::string data("data\x04\0\0\0\x01\x02\x03\x04", 12);
  const std::string body = "WAVE" + fmt + data;
  // The size field leaves out "RIFF" and itself: 4 + 24 + 12 = 40, in a file of 48 bytes. It is
  // copied in the host's byte order, which RIFF requires to be little-endian.
  const uint32_t n = static_cast<uint32_t>(body.size());
  return "RIFF" + std::string(reinterpret_cast<const char*>(&n), 4) + body;
}

void Fill(TQmxCustomContainer& list, bool compressed) {
  // The two items differ on purpose: item 0 has ident 0, an empty description and, in a wave list,
  // no wave; item 1 has ident 3 and the fuller content.
  for (int i = 0; i < 2; ++i) {
    TQmxListItem* item = list.GetItem(list.AddItem());
    item->SetCompressed(compressed);
    item->SetIdent(static_cast<uint16_t>(i * 3));
    item->SetDescription(i ? "second" : "");
    if (auto* s = dynamic_cast<TQmxStringListItem*>(item)) {
      s->Items()->SetText("one\r\ntwo\r\n");
    } else if (auto* w = dynamic_cast<TQmxWaveListItem*>(item)) {
      if (i) {
        pf::TMemoryStream wave(Wave());
        w->Wave()->LoadFromStream(wave);
      }
    } else if (auto* b = dynamic_cast<TQmxBitmapListItem*>(item)) {
      pf::TBitmap picture;
      picture.SetPixelFormat(pf::pf24bit);
      picture.SetSize(3, 2);
      b->SetBitmap(&picture);
      b->SetPixelFormat(i ? spf4bit : spfDefault);
    } else if (auto* im = dynamic_cast<TQmxImageListItem*>(item)) {
      im->SetSize(0, 4);
      im->SetSize(1, 3);
      im->SetMasked(i == 1);
      im->AddEmpty();
      im->AddEmpty();
    }
  }
}

// A string item (flags: compressed, data) of `blocks` blocks of 35 bytes, each eight runs
// of 4095 bytes.
void WriteDenseItem(pf::TStream& s, int blocks) {
  // Three leading bytes and eight runs of four make the 35 bytes. They stand for 8 * 4095 = 32760
  // bytes, which is where the factor of 936 comes from.
  std::vector<uint8_t> block = {0x40, 0xFF, 0x00};
  for (int i = 0; i < 8; ++i) block.insert(block.end(), {0, 0x0F, 0xEF, 0x55});
  s.WriteBuffer("\x09", 1);
  // The item's size counts each block with its own four-byte length: 39 bytes a block, so 1560 for
  // 40 blocks, which would expand to 1310400.
  WriteInteger(s, blocks * static_cast<int32_t>(4 + block.size()));
  for (int i = 0; i < blocks; ++i) {
    WriteInteger(s, static_cast<int32_t>(block.size()));
    s.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
  }
}

void SaveHostileShapes(const std::string& dir) {
  {
    pf::TMemoryStream claims;
    WriteInteger(claims, 0x7FFFFFFF);
    claims.WriteBuffer("\x08\x00\x00\x00\x00", 5);
    Save(dir, "claims_huge_count", kStringListKind, claims);
  }
  {
    pf::TMemoryStream dense;
    WriteInteger(dense, 2);
    WriteDenseItem(dense, 40);
    WriteDenseItem(dense, 40);
    Save(dir, "dense_items", kStringListKind, dense);
  }
  {
    // 300 offsets, one item: read one by one, each read would have its own allowance.
    constexpr int32_t kOffsets = 300;
    pf::TMemoryStream file;
    file.WriteBuffer("\x08", 1);
    file.WriteBuffer(ContainerFileTag(kStringListKind).data(), 8);
    WriteInteger(file, kOffsets);
    // The position just past the tag, the count and the table of 300 offsets, that is 1204 bytes
    // after the tag. kContainerTagSize has to cover the length byte and the eight characters
    // written above, or the offsets would miss the item.
    const int32_t item_at = kContainerTagSize + 4 + 4 * kOffsets;
    for (int32_t i = 0; i < kOffsets; ++i) WriteInteger(file, item_at);
    WriteDenseItem(file, 40);
    Save(dir, "file_offsets_name_one_item", 8, file);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  TQmxImageList images(nullptr);
  TQmxBitmapList bitmaps(nullptr);
  TQmxWaveList waves(nullptr);
  TQmxStringList strings(nullptr);
  // The position in this array becomes the leading byte and part of the seed's name, so reordering
  // the lists changes which kind each seed claims to be.
  TQmxCustomContainer* lists[] = {&images, &bitmaps, &waves, &strings};
  for (int compressed = 0; compressed < 2; ++compressed) {
    for (int kind = 0; kind < 4; ++kind) {
      TQmxCustomContainer& list = *lists[kind];
      // The lists serve both passes; without this the compressed pass would add its two items to
      // those of the first.
      list.Clear();
      Fill(list, compressed != 0);
      for (int indexed = 0; indexed < 2; ++indexed) {
        pf::TMemoryStream bytes;
        list.SaveToStream(bytes, indexed != 0);
        // Leading bytes 0 to 3 are plain streams and 4 to 7 indexed ones: bitmaps with an index
        // get 1 + 4 = 5. Container files take 8 and the image item 9.
        Save(dir, "stream" + std::to_string(kind) + "_" + std::to_string(indexed) + "_" +
                      std::to_string(compressed),
             static_cast<uint8_t>(kind + 4 * indexed), bytes);
      }
      // SaveToFile wants a path, so the container goes through a temporary file that is read back
      // and stored again behind its leading byte.
      const std::string file = dir + "/file.tmp";
      list.SaveToFile(file);
      std::ifstream in(file, std::ios::binary);
      const std::string contents((std::istreambuf_iterator<char>(in)), {});
      pf::TMemoryStream bytes(contents);
      Save(dir, "file" + std::to_string(kind) + "_" + std::to_string(compressed), 8, bytes);
      std::remove(file.c_str());
    }
    pf::TMemoryStream item;
    // The image list still holds what this pass filled in. Item 1 is the masked one, with two
    // empty images.
    images.GetItem(1)->SaveToStream(item);
    Save(dir, "image_item_" + std::to_string(compressed), 9, item);
  }
  SaveHostileShapes(dir);
  return 0;
}
