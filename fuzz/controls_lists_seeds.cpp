// Seeds of controls_lists_fuzzer: containers of each kind written by the library, with
// and without index and compressed, a container file and an image item, each behind the
// fuzzer's leading byte.
#include <fstream>
#include <string>

#include "desktop/controls/containers.h"
#include "desktop/controls/image_list.h"

namespace {

using namespace brindle;
namespace pf = platform::forms;

void Save(const std::string& dir, const std::string& name, uint8_t pick,
          pf::TMemoryStream& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.put(static_cast<char>(pick));
  out.write(reinterpret_cast<const char*>(bytes.Memory()), bytes.Size());
}

std::string Wave() {
  std::string fmt("fmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0", 24);
  std::string data("data\x04\0\0\0\x01\x02\x03\x04", 12);
  const std::string body = "WAVE" + fmt + data;
  const uint32_t n = static_cast<uint32_t>(body.size());
  return "RIFF" + std::string(reinterpret_cast<const char*>(&n), 4) + body;
}

void Fill(TQmxCustomContainer& list, bool compressed) {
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  TQmxImageList images(nullptr);
  TQmxBitmapList bitmaps(nullptr);
  TQmxWaveList waves(nullptr);
  TQmxStringList strings(nullptr);
  TQmxCustomContainer* lists[] = {&images, &bitmaps, &waves, &strings};
  for (int compressed = 0; compressed < 2; ++compressed) {
    for (int kind = 0; kind < 4; ++kind) {
      TQmxCustomContainer& list = *lists[kind];
      list.Clear();
      Fill(list, compressed != 0);
      for (int indexed = 0; indexed < 2; ++indexed) {
        pf::TMemoryStream bytes;
        list.SaveToStream(bytes, indexed != 0);
        Save(dir, "stream" + std::to_string(kind) + "_" + std::to_string(indexed) + "_" +
                      std::to_string(compressed),
             static_cast<uint8_t>(kind + 4 * indexed), bytes);
      }
      const std::string file = dir + "/file.tmp";
      list.SaveToFile(file);
      std::ifstream in(file, std::ios::binary);
      const std::string contents((std::istreambuf_iterator<char>(in)), {});
      pf::TMemoryStream bytes(contents);
      Save(dir, "file" + std::to_string(kind) + "_" + std::to_string(compressed), 8, bytes);
      std::remove(file.c_str());
    }
    pf::TMemoryStream item;
    images.GetItem(1)->SaveToStream(item);
    Save(dir, "image_item_" + std::to_string(compressed), 9, item);
  }
  return 0;
}
