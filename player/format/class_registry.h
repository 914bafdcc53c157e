// The process-wide registry of stored classes: which factory makes the object for a
// four-character tag, and the class tree of the tags, so that any object can be asked
// whether its class is a tag or derives from it.
//
// The class tree is a list of nodes {parent, tag}; the root is "CONT", the chunk-object
// class. A class's constructor walks down the tree once per level of derivation
// (CChunkObject::SetTag), so the nodes form chains such as CONT -> NODE -> MESH -> MMES.
// The same tag under different parents gives different nodes.
//
// Each layer registers its classes through one registration function that the engine
// and the tools call at start-up, bottom layer first (RegisterFormatClasses, then the
// layers above); the registry never fills itself. A later registration of a tag wins, so
// a layer may replace a class that a lower layer registered.
//
// Thread safety: registration, creation and node lookup may run on any thread. Nodes are
// never removed or changed once made, so walking a node's parents needs no lock.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace plenar {

class CChunkObject;

inline constexpr uint32_t kTagRootClass = 0x544E4F43;  // "CONT"

class CClassNode {
 public:
  CClassNode(const CClassNode* parent, uint32_t tag) : parent_(parent), tag_(tag) {}
  const CClassNode* parent() const { return parent_; }
  uint32_t tag() const { return tag_; }

 private:
  const CClassNode* parent_;
  uint32_t tag_;
};

// Makes one new object of a class; null when memory runs out.
using ClassFactory = std::function<std::unique_ptr<CChunkObject>()>;

class CClassRegistry {
 public:
  CClassRegistry();
  virtual ~CClassRegistry();
  CClassRegistry(const CClassRegistry&) = delete;
  CClassRegistry& operator=(const CClassRegistry&) = delete;

  // The process's registry, made on first use.
  static CClassRegistry& Instance();

  // Puts the factory in front of those registered earlier for the tag. False for an
  // empty factory or when memory runs out.
  bool Register(uint32_t tag, ClassFactory factory);
  // A new object from the latest factory registered for the tag; null for an unregistered
  // tag. Throws std::bad_alloc when the factory fails (memory ran out), so that a refused
  // object is told from one of an unknown class.
  std::unique_ptr<CChunkObject> Create(uint32_t tag) const;
  bool IsRegistered(uint32_t tag) const;

  // The node with exactly this parent (null: the root) and tag, made and appended when
  // there is none yet. Null only when memory runs out.
  const CClassNode* FindClass(const CClassNode* parent, uint32_t tag);
  const CClassNode* GetRoot() const { return root_; }

  // The node's tag, 0 for null.
  static uint32_t GetTag(const CClassNode* node) { return node ? node->tag() : 0; }
  // True when the node or one of its ancestors carries the tag.
  static bool IsKindOf(const CClassNode* node, uint32_t tag);

 private:
  struct FactoryRecord {
    uint32_t tag;
    ClassFactory factory;
  };

  mutable std::mutex mutex_;
  std::deque<CClassNode> nodes_;  // a deque keeps node addresses stable as it grows
  const CClassNode* root_ = nullptr;
  std::vector<FactoryRecord> factories_;  // the latest registration last
};

}  // namespace plenar
