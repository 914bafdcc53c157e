// A named group of scene objects ("OBJ "): the parent of the scene's node tree.
//
// Body: the name as a string; before "0200" a child list follows.
#pragma once

#include <optional>
#include <string>

#include "player/format/chunk_object.h"

namespace plenar {

inline constexpr uint32_t kTagObjectGroup = MakeTag("OBJ ");

class CObjectGroup : public CChunkObject {
 public:
  // Priority 200, chunk flag 1, no name.
  CObjectGroup();
  bool Read(CChunkStream& stream) override;
  // Writes the name; true.
  bool Write(CChunkStream& stream) override;

  const char* GetName() const { return name_ ? name_->c_str() : nullptr; }
  // Stores a copy; null changes nothing.
  void SetName(const char* name);

 private:
  std::optional<std::string> name_;
};

}  // namespace plenar
