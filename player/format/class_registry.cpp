/*
 * Keeps two tables behind one mutex: factory records by tag and a growing deque of class nodes.
 * Register appends and Create searches from the back, so the newest factory for a tag wins while
 * older records stay in place. FindClass extends the class tree on demand, starting from the root
 * node that the constructor makes.
 */
#include "player/format/class_registry.h"

#include <exception>
#include <new>

#include "player/format/chunk_object.h"

namespace plenar {

CClassRegistry::CClassRegistry() { root_ = &nodes_.emplace_back(nullptr, kTagRootClass); }

CClassRegistry::~CClassRegistry() = default;

CClassRegistry& CClassRegistry::Instance() {
  static CClassRegistry registry;
  return registry;
}

bool CClassRegistry::Register(uint32_t tag, ClassFactory factory) {
  if (!factory) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    factories_.push_back({tag, std::move(factory)});
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

std::unique_ptr<CChunkObject> CClassRegistry::Create(uint32_t tag) const {
  // A copy, because once the lock is released another thread's Register may reallocate factories_.
  ClassFactory factory;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = factories_.rbegin(); it != factories_.rend(); ++it) {
      if (it->tag == tag) {
        factory = it->factory;
        break;
      }
    }
  }
  // Called outside the lock: constructors look up their class nodes.
  if (!factory) return nullptr;
  std::unique_ptr<CChunkObject> made = factory();
  if (!made) throw std::bad_alloc();
  return made;
}

bool CClassRegistry::IsRegistered(uint32_t tag) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const FactoryRecord& record : factories_) {
    if (record.tag == tag) return true;
  }
  return false;
}

const CClassNode* CClassRegistry::FindClass(const CClassNode* parent, uint32_t tag) {
  // Search and append share one lock, so two threads asking for the same pair get the same node.
  std::lock_guard<std::mutex> lock(mutex_);
  for (const CClassNode& node : nodes_) {
    if (node.parent() == parent && node.tag() == tag) return &node;
  }
  try {
    return &nodes_.emplace_back(parent, tag);
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool CClassRegistry::IsKindOf(const CClassNode* node, uint32_t tag) {
  for (; node; node = node->parent()) {
    if (node->tag() == tag) return true;
  }
  return false;
}

}  // namespace plenar
