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

// The header's fields as a value: what the control shows of an object, copied so that
// threads other than the loader never read the tree or the strings the loader fills.
struct CHeaderFields {
  std::array<int32_t, 6> ints{};
  std::array<std::string, 5> strings;

  int32_t GetInt(int i) const { return ints.at(i); }
  const std::string& GetString(int i) const { return strings.at(i); }
};

class CHeader : public CChunkObject {
 public:
  static constexpr int kIntCount = 6;
  static constexpr int kStringCount = 5;
  static constexpr int kPriority = 10000;

  CHeader();

  // Reads the payload. False, after the fifth integer, when the stream's status is no
  // longer ok; true otherwise. A header read whole is published to its owning content
  // base (CContentBase::GetPublishedHeader) under the owner's load lock.
  bool Read(CChunkStream& stream) override;

  // In file order; 0 and empty until read.
  int32_t GetInt(int i) const { return fields_.GetInt(i); }
  const std::string& GetString(int i) const { return fields_.GetString(i); }
  const CHeaderFields& Fields() const { return fields_; }

 private:
  CHeaderFields fields_;
};

}  // namespace plenar
