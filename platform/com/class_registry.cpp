/*
 * Maps class ids to maker functions and creates objects through them. One mutex guards the table,
 * which is scanned from the front and holds at most one entry per id. Any id must be registered
 * before it can be created.
 */
#include "platform/com/class_registry.h"

#include <mutex>
#include <vector>

namespace platform::com {
namespace {

struct Entry {
  CLSID clsid;
  CreateInstanceFn create;
};

struct Table {
  std::mutex mutex;
  std::vector<Entry> entries;
};

// Never destroyed: a worker may still create objects while exit runs.
Table& Classes() {
  static Table& table = *new Table;
  return table;
}

}  // namespace

void RegisterClassObject(const CLSID& clsid, CreateInstanceFn create) {
  Table& t = Classes();
  std::lock_guard lock(t.mutex);
  for (Entry& e : t.entries) {
    if (e.clsid == clsid) {
      e.create = create;
      return;
    }
  }
  t.entries.push_back({clsid, create});
}

bool RevokeClassObject(const CLSID& clsid) {
  Table& t = Classes();
  std::lock_guard lock(t.mutex);
  for (auto it = t.entries.begin(); it != t.entries.end(); ++it) {
    if (it->clsid == clsid) {
      t.entries.erase(it);
      return true;
    }
  }
  return false;
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  CreateInstanceFn create = nullptr;
  {
    // The maker is copied out and called after the lock ends: std::mutex is not recursive, so a
    // maker that itself creates or registers a class would otherwise deadlock.
    Table& t = Classes();
    std::lock_guard lock(t.mutex);
    for (const Entry& e : t.entries) {
      if (e.clsid == clsid) create = e.create;
    }
  }
  if (!create) return REGDB_E_CLASSNOTREG;
  return create(nullptr, iid, object);
}

}  // namespace platform::com
