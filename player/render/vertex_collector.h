// Where the clip-space branch of the mesh pipeline puts its vertices: it transforms them
// in blocks of up to 64, each vertex with its outcode byte, and appends each block to a
// sink. The collector appends to a group's vertex and outcode arrays, which the caller
// owns and sizes for every vertex of the group (count x stride words, count bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace plenar {

class CVertexSink {
 public:
  virtual ~CVertexSink() = default;
  virtual void Begin(const void* source) = 0;
  virtual void End() = 0;
  virtual bool Append(const uint32_t* vertices, size_t count) = 0;
};

class CVertexCollector : public CVertexSink {
 public:
  // Starts over at element 0; source is kept, not read.
  void Begin(const void* source) override {
    source_ = source;
    count_ = 0;
  }
  void End() override {}
  // Copies count x stride words after those appended since Begin; true.
  bool Append(const uint32_t* vertices, size_t count) override {
    std::memcpy(vertices_ + count_ * stride_, vertices, count * stride_ * sizeof(uint32_t));
    count_ += count;
    return true;
  }
  // The same with one outcode byte per vertex; true.
  bool AppendWithCodes(const uint32_t* vertices, size_t count, const uint8_t* codes) {
    std::memcpy(codes_ + count_, codes, count);
    std::memcpy(vertices_ + count_ * stride_, vertices, count * stride_ * sizeof(uint32_t));
    count_ += count;
    return true;
  }

  // Set by the caller before Begin.
  void SetTarget(uint32_t* vertices, uint8_t* codes, size_t stride) {
    vertices_ = vertices;
    codes_ = codes;
    stride_ = stride;
  }
  const void* source() const { return source_; }
  size_t count() const { return count_; }

 private:
  const void* source_ = nullptr;
  size_t stride_ = 0;  // words per vertex
  uint32_t* vertices_ = nullptr;
  uint8_t* codes_ = nullptr;
  size_t count_ = 0;
};

}  // namespace plenar
