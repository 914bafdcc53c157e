#include "platform/forms/resources.h"

#include <map>
#include <mutex>
#include <string>

#include "platform/forms/graphics.h"
#include "platform/forms/stream.h"

namespace platform::forms {

namespace {

struct Table {
  std::mutex lock;
  std::map<int32_t, std::span<const uint8_t>> bitmaps;
};

Table& Resources() {
  static Table table;
  return table;
}

}  // namespace

void RegisterBitmapResource(int32_t id, std::span<const uint8_t> bmp) {
  Table& t = Resources();
  std::lock_guard<std::mutex> guard(t.lock);
  if (bmp.empty())
    t.bitmaps.erase(id);
  else
    t.bitmaps[id] = bmp;
}

void LoadBitmapFromResourceID(TBitmap& bitmap, int32_t id) {
  std::span<const uint8_t> bytes;
  {
    Table& t = Resources();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.bitmaps.find(id);
    if (it == t.bitmaps.end())
      throw EResNotFound("Resource " + std::to_string(id) + " not found");
    bytes = it->second;
  }
  TMemoryStream stream(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  bitmap.LoadFromStream(stream);
}

}  // namespace platform::forms
