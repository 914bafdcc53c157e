// The header object ("HEAD") that opens an object file: six integers and five strings
// whose meaning belongs to the authoring side; the player keeps them. Payload, in order:
//
//   4 x i32, 4 x string, i32, i32, string
//
// (strings as the chunk stream reads them; an empty or missing string is none).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "player/format/chunk_object.h"

namespace plenar {

inline constexpr uint32_t kTagHeader = MakeTag("HEAD");

class CHeader : public CChunkObject {
 public:
  static constexpr int kIntCount = 6;
  static constexpr int kStringCount = 5;
  static constexpr int kPriority = 10000;

  CHeader();

  // Reads the payload. False, after the fifth integer, when the stream's status is no
  // longer ok; true otherwise.
  bool Read(CChunkStream& stream) override;

  // In file order; 0 and empty until read.
  int32_t GetInt(int i) const { return ints_.at(i); }
  const std::string& GetString(int i) const { return strings_.at(i); }

 private:
  std::array<int32_t, kIntCount> ints_{};
  std::array<std::string, kStringCount> strings_;
};

}  // namespace plenar
