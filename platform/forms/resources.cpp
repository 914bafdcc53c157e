/*
 * Keeps one table for the whole program, under one mutex, that maps identifiers and upper-cased
 * names to spans of BMP bytes. Registering stores or erases a span without copying the bytes.
 * Loading copies the span out under the lock, then decodes it into the caller's bitmap with the
 * lock released, so a slow decode holds up no other thread.
 */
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
  std::map<std::string, std::span<const uint8_t>> named;  // keys in upper case
};

Table& Resources() {
  // Made on first use and never deleted, so registration works during static initialisation and
  // lookups still work while other statics are destroyed.
  static Table& table = *new Table;
  return table;
}

std::string Key(std::string_view name) {
  std::string key(name);
  // Folds ASCII letters only; other bytes, UTF-8 sequences included, must match exactly.
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

void Load(TBitmap& bitmap, std::span<const uint8_t> bytes) {
  TMemoryStream stream(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  bitmap.LoadFromStream(stream);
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
  Load(bitmap, bytes);
}

void RegisterBitmapResource(std::string_view name, std::span<const uint8_t> bmp) {
  Table& t = Resources();
  std::lock_guard<std::mutex> guard(t.lock);
  if (bmp.empty())
    t.named.erase(Key(name));
  else
    t.named[Key(name)] = bmp;
}

void LoadBitmapFromResourceName(TBitmap& bitmap, std::string_view name) {
  std::span<const uint8_t> bytes;
  {
    Table& t = Resources();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.named.find(Key(name));
    if (it == t.named.end())
      throw EResNotFound("Resource " + std::string(name) + " not found");
    bytes = it->second;
  }
  Load(bitmap, bytes);
}

}  // namespace platform::forms
