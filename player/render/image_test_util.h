// Chunk bodies of the image formats, built byte by byte in the tests (independently of
// the classes' writers), and a content base that counts the messages images send.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/format/chunk_object.h"
#include "player/format/content_base.h"
#include "testing/common/object_file_builder.h"

namespace plenar::testing {

using tools::Bytes;

// The name (u32 length and bytes) and the size.
inline Bytes ImageHead(const std::string& name, int32_t width, int32_t height) {
  Bytes head = tools::Le32(static_cast<uint32_t>(name.size()));
  head.insert(head.end(), name.begin(), name.end());
  tools::Append(head, tools::Le32(static_cast<uint32_t>(width)));
  tools::Append(head, tools::Le32(static_cast<uint32_t>(height)));
  return head;
}

// Rows delta-coded from the row above (row 0 as it is).
inline Bytes DeltaRows(const std::vector<Bytes>& rows) {
  Bytes out;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t i = 0; i < rows[r].size(); ++i) {
      out.push_back(static_cast<uint8_t>(rows[r][i] - (r > 0 ? rows[r - 1][i] : 0)));
    }
  }
  return out;
}

// Records the messages about images that reach the owner's listeners.
struct ImageListener : CChunkObject {
  int HandleMessage(int id, MessageArg, MessageArg, CChunkObject*) override {
    if (id == kMsgContentChanged) ++content_changed;
    return 0;
  }
  int content_changed = 0;
};

}  // namespace plenar::testing
