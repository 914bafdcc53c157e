// Reads a whole object file through a data feed (all of it appended in 512-byte blocks,
// end of data set) into a content base, with the classes of the format and scene layers
// registered, and checks the tree it built.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "player/format/chunk_object.h"
#include "player/format/class_registry.h"
#include "player/format/content_base.h"
#include "player/format/data_feed.h"
#include "player/format/format_classes.h"
#include "player/scene/scene_classes.h"

namespace {

using namespace plenar;

void Check(bool condition) {
  if (!condition) abort();
}

// Every object lies within the depth limit, knows its parent and owner, and every entry
// of the index table is an object of the tree.
void CheckTree(const CContentBase& base, int32_t last_index) {
  int count = 0;
  const CChunkObject* first = base.GetFirstChild();
  for (const CChunkObject* o = first; o; o = o->NextInTree(first)) {
    Check(++count < 10'000'000);
  }
  for (int32_t i = 0; i <= last_index; ++i) {
    const CChunkObject* o = base.GetIndexedObject(i);
    if (!o) continue;
    Check(o->GetIndex() == i);
    Check(o->GetOwner() == &base);
    Check(o->GetDepth() <= CChunkObject::kMaxTreeDepth);
    const CChunkObject* root = o;
    while (root->GetParent()) root = root->GetParent();
    Check(root == &base);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = RegisterFormatClasses(CClassRegistry::Instance()) &&
                                 RegisterSceneClasses(CClassRegistry::Instance());
  (void)registered;
  CDataFeed feed;
  for (size_t offset = 0; offset < size; offset += 512) {
    const size_t n = size - offset < 512 ? size - offset : 512;
    feed.Append(data + offset, static_cast<int32_t>(n));
  }
  feed.SetEndOfData();
  CContentBase base;
  Check(base.OpenObjectFile(&feed, kVersion0951, kMagicKvxf));
  const int status = base.GetLoadStatus();
  Check(status == kLoadOk || status == kLoadNewerMinorVersion || status == kLoadNewerMajorVersion ||
        status == kLoadNotAnObjectFile || status == kLoadError);
  Check(base.GetBytesRead() == -1 && base.GetLoadProgress() == 1.0f);
  const int32_t last_index = base.TakeNextIndex();
  CheckTree(base, last_index < (1 << 20) ? last_index : (1 << 20));
  return 0;
}
