/*
 * Keeps a fixed table of Java class names and file names, pairs each row with the bytes of its
 * class image, and registers the rows with an engine. Images are supplied at run time by class
 * name and stored in an array parallel to the table, guarded by a mutex. Registration copies
 * pointers and sizes into new list entries, so images have to be set before it runs to appear
 * there.
 */
#include "player/host/embedded_classes.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "player/engine/engine.h"
#include "player/engine/java_class_list.h"

namespace plenar {
namespace {

constexpr EmbeddedClassRow kRows[] = {
    {"Korv.class", "com/korvex/Korv"},
    {"KorvBC.class", "com/korvex/KorvBC"},
    {"Camera.class", "com/korvex/world/Camera"},
    {"Node.class", "com/korvex/world/Node"},
    {"NodeUtil.class", "com/korvex/world/NodeUtil"},
    {"KorvObject.class", "com/korvex/world/KorvObject"},
    {"NameNotFoundException.class", "com/korvex/world/NameNotFoundException"},
    {"Resource.class", "com/korvex/world/Resource"},
    {"Texture.class", "com/korvex/world/Texture"},
    {"KorvEvent.class", "com/korvex/world/KorvEvent"},
    {"Material.class", "com/korvex/world/Material"},
    {"MaterialData.class", "com/korvex/world/MaterialData"},
    {"RGB.class", "com/korvex/world/RGB"},
    {"Tooltip.class", "com/korvex/world/Tooltip"},
    {"Sprite.class", "com/korvex/world/Sprite"},
    {"SpriteUtil.class", "com/korvex/world/SpriteUtil"},
    {"Vector3.class", "com/korvex/math/Vector3"},
    {"Vector2.class", "com/korvex/math/Vector2"},
    {"Matrix4x4.class", "com/korvex/math/Matrix4x4"},
    {"TextureImage.class", "com/korvex/TextureImage"},
    {"TextureGraphics.class", "com/korvex/TextureGraphics"},
    {"TextureGraphics1.class", "com/korvex/TextureGraphics1"},
    {"TextureGraphics2.class", "com/korvex/TextureGraphics2"},
    {"SurfaceGfx.class", "com/korvex/SurfaceGfx"},
    {"ImageWaiter.class", "com/korvex/ImageWaiter"},
    {"FontTool.class", "com/korvex/FontTool"},
    {"KorvUtil.class", "com/korvex/KorvUtil"},
    {"Device.class", "com/korvex/device/Device"},
    {"MouseDevice.class", "com/korvex/device/MouseDevice"},
    {"MouseData.class", "com/korvex/device/MouseData"},
    {"KorvWindow.class", "com/korvex/device/KorvWindow"},
    {"World.class", "com/korvex/world/World"},
    {"Property.class", "com/korvex/world/Property"},
    {"World.class", "com/korvex/world/World"},
    {"ParticleSystem.class", "com/korvex/world/ParticleSystem"},
    {"PropertyFormatException.class", "com/korvex/world/PropertyFormatException"},
    {"ReadOnlyException.class", "com/korvex/world/ReadOnlyException"},
};
constexpr size_t kRowCount = std::size(kRows);

// images[k] belongs to kRows[k]; a span never set is empty. The mutex guards the spans, not the
// bytes they point to.
struct Images {
  std::mutex mutex;
  std::span<const uint8_t> images[kRowCount];
};

Images& TheImages() {
  // Created on first use and never deleted, so it stays usable while other static objects are
  // being destroyed at exit.
  static Images* images = new Images;
  return *images;
}

}  // namespace

std::span<const EmbeddedClassRow> EmbeddedClassRows() { return kRows; }

// Stores a view and not a copy, so the caller must keep the bytes alive and unchanged as long as
// they can be looked up or an engine's entry points to them. Returns false for a null or unknown
// name.
bool SetEmbeddedClassImage(const char* class_name, std::span<const uint8_t> image) {
  if (!class_name) return false;
  Images& images = TheImages();
  std::lock_guard<std::mutex> lock(images.mutex);
  bool found = false;
  for (size_t k = 0; k < kRowCount; ++k) {
    if (std::strcmp(kRows[k].class_name, class_name) == 0) {
      images.images[k] = image;
      // The loop goes on after a match so that each row with this name gets the image, as both
      // World.class rows do.
      found = true;
    }
  }
  return found;
}

std::span<const uint8_t> GetEmbeddedClassImage(const char* class_name) {
  if (!class_name) return {};
  Images& images = TheImages();
  std::lock_guard<std::mutex> lock(images.mutex);
  // The first matching row answers, which suffices because the setter gives rows of the same name
  // the same image. An empty result can mean an unknown name or a row with no image yet.
  for (size_t k = 0; k < kRowCount; ++k)
    if (std::strcmp(kRows[k].class_name, class_name) == 0) return images.images[k];
  return {};
}

// Does nothing without an engine or its class list. Each call appends the whole table again, as
// nothing here looks for existing entries.
void RegisterEmbeddedClassRows(CEngine* engine) {
  CJavaClassList* list = engine ? engine->GetJavaClasses() : nullptr;
  if (!list) return;
  for (const EmbeddedClassRow& row : kRows) {
    // The lock is taken and released inside this call for each row, so it is not held while the
    // list is changed. A row without an image is still registered, with size 0.
    const std::span<const uint8_t> image = GetEmbeddedClassImage(row.class_name);
    auto entry = std::make_unique<CJavaClassEntry>();
    entry->className = row.class_name;
    entry->fileName = row.file_name;
    entry->size = static_cast<int32_t>(image.size());
    // The images are the program's own constant data: never freed by the entry.
    entry->data = const_cast<uint8_t*>(image.data());
    // Marks the data as not owned by the entry, which the const_cast above depends on.
    entry->staticData = 1;
    // release() gives up ownership, so the entry now belongs to the list.
    list->Append(entry.release());
  }
}

}  // namespace plenar
