/*
 * Hands out particles as linked chains and takes them back onto a free list, under one mutex.
 * Blocks are added only when the free list runs dry and are kept until the pool is destroyed.
 */
#include "player/behaviour/particle_pool.h"

#include <algorithm>
#include <new>

#include "player/behaviour/particle_system.h"

namespace plenar {

CParticlePool::CParticlePool() = default;
CParticlePool::~CParticlePool() = default;

CParticle* CParticlePool::Take(int64_t n, int64_t* got) {
  std::lock_guard lock(mutex_);
  *got = 0;
  // Clips the request to what the live limit still allows; at the limit the chain is null and got
  // is 0.
  n = std::min(n, kMaxLiveParticles - live_);
  CParticle* chain = nullptr;
  while (*got < n) {
    if (!free_) {
      std::unique_ptr<CParticle[]> block(new (std::nothrow) CParticle[kBlockParticles]);
      // A failed allocation ends the loop with a shorter chain.
      if (!block) break;
      for (size_t i = 0; i < kBlockParticles; ++i) {
        block[i].next = free_;
        free_ = &block[i];
      }
      blocks_.push_back(std::move(block));
    }
    CParticle* p = free_;
    // Must precede the reset below, which overwrites next.
    free_ = p->next;
    *p = CParticle{};
    p->next = chain;
    chain = p;
    ++*got;
  }
  live_ += *got;
  return chain;
}

void CParticlePool::Give(CParticle* chain) {
  std::lock_guard lock(mutex_);
  while (chain) {
    CParticle* next = chain->next;
    chain->next = free_;
    free_ = chain;
    --live_;
    chain = next;
  }
}

int64_t CParticlePool::live() const {
  std::lock_guard lock(mutex_);
  return live_;
}

size_t CParticlePool::allocated() const {
  std::lock_guard lock(mutex_);
  return blocks_.size() * kBlockParticles;
}

}  // namespace plenar
