// The particles of one engine. Each particle system caps its own particles, but a file can
// hold any number of systems: the pool bounds the particles alive in the whole engine, and
// hands them out from blocks that it keeps and reuses instead of one heap node each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace plenar {

struct CParticle;

class CParticlePool {
 public:
  // No engine keeps more particles alive; emission stops at this many.
  static constexpr int64_t kMaxLiveParticles = 250000;
  static constexpr size_t kBlockParticles = 1024;

  CParticlePool();
  ~CParticlePool();
  CParticlePool(const CParticlePool&) = delete;
  CParticlePool& operator=(const CParticlePool&) = delete;

  // Up to n default particles linked through next; *got receives how many. Fewer when the
  // live particles would pass kMaxLiveParticles or memory runs out.
  CParticle* Take(int64_t n, int64_t* got);
  // Takes back a chain of particles linked through next (null for none).
  void Give(CParticle* chain);

  int64_t live() const;
  // Particles the blocks hold, live or free.
  size_t allocated() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<CParticle[]>> blocks_;
  CParticle* free_ = nullptr;
  int64_t live_ = 0;
};

}  // namespace plenar
