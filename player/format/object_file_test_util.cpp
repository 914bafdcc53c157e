/*
 * Loads an object file held in memory and turns the result into text that tests compare. LoadBytes
 * fills a content base; DescribeTree then follows its attachments and children through the
 * recursive Describe, while DescribeTable reads only the index table, so a test can check an
 * object by place and by index.
 */
#include "player/format/object_file_test_util.h"

#include <mutex>

#include "player/format/class_registry.h"
#include "player/format/data_feed.h"
#include "player/format/format_classes.h"
#include "player/format/placeholder_object.h"

namespace plenar::testing {
namespace {

// The loop takes siblings and recursion goes down, so stack depth follows the tree's nesting, not
// its width.
void Describe(const CChunkObject* first, int depth, bool attached, std::string& out) {
  for (const CChunkObject* o = first; o; o = o->GetNextSibling()) {
    out += std::string(static_cast<size_t>(depth) * 2, ' ') + std::to_string(o->GetIndex()) + " " +
           TagName(o->GetTag()) + (attached ? " attachment" : " child");
    if (const auto* placeholder = dynamic_cast<const CPlaceholderObject*>(o)) {
      out += " " + std::to_string(placeholder->payload().size()) + " bytes";
    }
    out += "\n";
    Describe(o->GetFirstAttachment(), depth + 1, true, out);
    Describe(o->GetFirstChild(), depth + 1, false, out);
  }
}

}  // namespace

uint32_t TagOf(std::string_view text) {
  uint32_t tag = 0;
  for (size_t i = 0; i < 4 && i < text.size(); ++i) {
    // The first character takes the lowest byte: "NODE" gives 0x45444F4E. The uint8_t cast keeps
    // characters above 0x7F from sign-extending into higher bytes.
    tag |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * i);
  }
  return tag;
}

void RegisterClassesOnce() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterFormatClasses(CClassRegistry::Instance()); });
}

int LoadBytes(CContentBase& base, std::span<const uint8_t> bytes) {
  RegisterClassesOnce();
  CDataFeed feed;
  if (!bytes.empty()) feed.Append(bytes.data(), static_cast<int32_t>(bytes.size()));
  // Marked before the open because nothing else appends to this local feed later.
  feed.SetEndOfData();
  base.OpenObjectFile(&feed, kVersion0951, kMagicKvxf);
  return base.GetLoadStatus();
}

std::string DescribeTree(const CContentBase& base) {
  std::string out;
  Describe(base.GetFirstAttachment(), 0, true, out);
  Describe(base.GetFirstChild(), 0, false, out);
  return out;
}

std::string DescribeTable(const CContentBase& base, int32_t last_index) {
  std::string out;
  for (int32_t i = 1; i <= last_index; ++i) {
    const CChunkObject* o = base.GetIndexedObject(i);
    if (!out.empty()) out += " ";
    out += std::to_string(i) + ":" + (o ? TagName(o->GetTag()) : std::string("-"));
  }
  return out;
}

}  // namespace plenar::testing
