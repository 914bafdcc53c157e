// The interface of everything a chunk stream can read its raw bytes from: a memory
// stream, a chunk-compression decoder, the object file's read stream. A chunk stream
// holds its source without owning it.
#pragma once

#include <cstddef>

namespace plenar {

class CByteSource {
 public:
  virtual ~CByteSource() = default;

  // Copies up to n bytes into buffer and returns the count copied. A count below n means
  // the source has no more data for now (or failed); asking again is allowed and returns
  // what has arrived since, or 0.
  virtual size_t Read(void* buffer, size_t n) = 0;
};

}  // namespace plenar
