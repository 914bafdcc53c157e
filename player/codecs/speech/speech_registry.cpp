/*
 * Keeps three doubly linked lists of probes, callbacks and values, whose nodes serve clients as
 * handles. Connect ties a probe to a callback through one record shared by both sides' connection
 * lists, and FireProbe walks the probe's list to call the callbacks. Values other than constants
 * point at memory the caller supplied, so ReadValue and WriteValue copy straight from or to it.
 * Removing a probe or callback drops its connections first, while both ends still exist. These
 * functions take no lock, so calls on one registry must not overlap.
 */
#include "player/codecs/speech/speech_registry.h"

#include <cstring>

#include "player/codecs/speech/speech_alloc.h"

namespace plenar {
namespace {

// Null when the allocation fails. The name must not be null; the Add functions check that before
// calling.
char* CopyName(const char* name) {
  const size_t length = std::strlen(name);
  // One extra byte for the terminator: "gain" takes 5 bytes.
  auto* copy = static_cast<char*>(SpeechAllocate(length + 1));
  if (copy != nullptr) std::memcpy(copy, name, length + 1);
  return copy;
}

// Linear scan from the head. The Add functions accept duplicate names, so a later node of the same
// name stays hidden until the earlier one is removed.
SpeechListNode* FindByName(SpeechList* list, const char* name) {
  if (list == nullptr || name == nullptr) return nullptr;
  for (SpeechListNode* n = list->head; n != nullptr; n = n->next) {
    // Every record kept in these lists starts with its name.
    const char* node_name = *static_cast<char**>(n->data);
    if (std::strcmp(node_name, name) == 0) return n;
  }
  return nullptr;
}

SpeechProbe* ProbeOf(SpeechListNode* node) {
  return node == nullptr ? nullptr : static_cast<SpeechProbe*>(node->data);
}
SpeechCallback* CallbackOf(SpeechListNode* node) {
  return node == nullptr ? nullptr : static_cast<SpeechCallback*>(node->data);
}

// Unlinks a connection from both lists and frees it.
void DropConnection(SpeechConnection* c) {
  // The lists are reached through the record's two nodes, so neither the probe nor the callback
  // may be freed before this runs.
  SpeechList* probe_list = ProbeOf(c->probe)->connections;
  SpeechList* callback_list = CallbackOf(c->callback)->connections;
  ListRemove(probe_list, ListFind(probe_list, c, true));
  ListRemove(callback_list, ListFind(callback_list, c, true));
  // Freed once, after both list nodes are gone, because the two lists point to this same record.
  SpeechRelease(c);
}

// Inserts c before the first connection of lower priority (at the end when none is).
SpeechListNode* InsertByPriority(SpeechList* list, SpeechConnection* c) {
  for (SpeechListNode* n = list->head; n != nullptr; n = n->next) {
    // The strict comparison keeps equal priorities in connection order: adding a 5 to 9, 5, 1 puts
    // it after the existing 5 and before the 1.
    if (static_cast<SpeechConnection*>(n->data)->priority < c->priority) {
      return ListInsert(list, n, c, false);
    }
  }
  return ListAppend(list, c);
}

// Size of one element in bytes. 0 marks an unknown type, which ReadValue and WriteValue turn into
// a failure.
uint32_t ElementBytes(uint32_t type) {
  if (type == 1 || type == 2) return 1;
  if (type == 3 || type == 4) return 2;
  if (type >= 5 && type <= 9) return 4;
  if (type == 10) return 8;
  return 0;
}

// Shared by all the value Add functions. The element type is not checked here, so an array or
// scalar of unknown type registers normally and fails only when read or written. The data must
// stay valid for as long as the node may be used.
SpeechListNode* AddValue(SpeechRegistryLists* lists, const char* name, void* data, uint32_t count,
                         uint32_t type, uint32_t kind, int16_t constant) {
  if (lists == nullptr || name == nullptr) return nullptr;
  auto* v = SpeechNew<SpeechValue>();
  if (v == nullptr) return nullptr;
  v->name = CopyName(name);
  v->data = data;
  v->count = count;
  v->elementType = type;
  v->valueKind = kind;
  v->constant = constant;
  SpeechListNode* node = v->name == nullptr ? nullptr : ListAppend(lists->values, v);
  // Reached when either the name copy or the list node could not be allocated; the caller's data
  // is left alone.
  if (node == nullptr) {
    SpeechRelease(v->name);
    SpeechRelease(v);
  }
  return node;
}

// Fills the reserved slots 6, 18 and 29, so that a call through one of them returns instead of
// jumping through a null pointer.
void Nothing() {}

// Initialised by position, so the order must match SpeechRegistryOps. Neighbours with the same
// signature, such as DisableProbe and EnableProbe, would compile even if swapped.
const SpeechRegistryOps kOps = {
    RemoveProbe, AddProbe,       FireProbe,       DisableProbe,     EnableProbe,     FindProbe,
    Nothing,     RemoveCallback, AddCallback,     FindCallback,     DisableCallback, EnableCallback,
    Connect,     Disconnect,     GetFireFunction, SetFireFunction,  GetUserData,     SetUserData,
    Nothing,     RemoveValue,    AddArray,        AddReadOnlyArray, AddScalar,       AddBlock,
    AddPointer,  AddConstant,    FindValue,       ReadValue,        WriteValue,      Nothing,
};

}  // namespace

SpeechCodecRegistry* CreateRegistry() {
  auto* registry = SpeechNew<SpeechCodecRegistry>();
  if (registry == nullptr) return nullptr;
  registry->lists = SpeechNew<SpeechRegistryLists>();
  // Each registry gets its own copy of the table, which DestroyRegistry frees with it.
  registry->ops = SpeechNew<SpeechRegistryOps>();
  if (registry->lists != nullptr) {
    registry->lists->probes = ListCreate();
    registry->lists->callbacks = ListCreate();
    registry->lists->values = ListCreate();
  }
  // Checked once after all the allocations, since DestroyRegistry copes with missing lists and can
  // undo any partial result.
  if (registry->ops == nullptr || registry->lists == nullptr ||
      registry->lists->probes == nullptr || registry->lists->callbacks == nullptr ||
      registry->lists->values == nullptr) {
    DestroyRegistry(registry);
    return nullptr;
  }
  *registry->ops = kOps;
  return registry;
}

void DestroyRegistry(SpeechCodecRegistry* registry) {
  if (registry == nullptr) return;
  SpeechRegistryLists* lists = registry->lists;
  if (lists != nullptr) {
    // Each pass unlinks the head, so the loop ends. Probes go first and take every connection with
    // them, so no callback is connected any more when its release function runs below.
    while (lists->probes != nullptr && lists->probes->head != nullptr) {
      RemoveProbe(lists, lists->probes->head);
    }
    while (lists->callbacks != nullptr && lists->callbacks->head != nullptr) {
      RemoveCallback(lists, lists->callbacks->head);
    }
    while (lists->values != nullptr && lists->values->head != nullptr) {
      RemoveValue(lists, lists->values->head);
    }
    ListDestroy(lists->probes);
    ListDestroy(lists->callbacks);
    ListDestroy(lists->values);
    SpeechRelease(lists);
  }
  SpeechRelease(registry->ops);
  SpeechRelease(registry);
}

// The node must belong to lists->probes, because ListRemove updates that list's ends. Connected
// callbacks stay registered and only lose this connection.
uint16_t RemoveProbe(SpeechRegistryLists* lists, SpeechListNode* node) {
  SpeechProbe* p = ProbeOf(node);
  if (lists == nullptr || p == nullptr) return 1;
  // DropConnection also removes the record from this list, so the head advances with each pass.
  while (p->connections != nullptr && p->connections->head != nullptr) {
    DropConnection(static_cast<SpeechConnection*>(p->connections->head->data));
  }
  ListDestroy(p->connections);
  ListRemove(lists->probes, node);
  SpeechRelease(p->name);
  SpeechRelease(p);
  return 0;
}

SpeechListNode* AddProbe(SpeechRegistryLists* lists, const char* name) {
  if (lists == nullptr || name == nullptr) return nullptr;
  auto* p = SpeechNew<SpeechProbe>();
  if (p == nullptr) return nullptr;
  p->name = CopyName(name);
  p->connections = ListCreate();
  p->enabled = 1;
  SpeechListNode* node = nullptr;
  // The probe is published only once it is complete, so FireProbe can use its connection list
  // without a null check.
  if (p->name != nullptr && p->connections != nullptr) node = ListAppend(lists->probes, p);
  if (node == nullptr) {
    ListDestroy(p->connections);
    SpeechRelease(p->name);
    SpeechRelease(p);
  }
  return node;
}

// Returns 0 even when no callback ran. The callback receives the probe's node, so one function can
// serve several probes and tell them apart.
uint16_t FireProbe(SpeechListNode* node) {
  SpeechProbe* p = ProbeOf(node);
  if (p == nullptr || p->enabled == 0) return 1;
  for (SpeechListNode* n = p->connections->head; n != nullptr; n = n->next) {
    SpeechCallback* cb = CallbackOf(static_cast<SpeechConnection*>(n->data)->callback);
    if (cb->enabled != 0 && cb->fire != nullptr) cb->fire(cb->userData, node);
  }
  return 0;
}

// Only the flag changes: connections and their order survive until EnableProbe.
uint16_t DisableProbe(SpeechListNode* node) {
  if (ProbeOf(node) == nullptr) return 1;
  ProbeOf(node)->enabled = 0;
  return 0;
}

uint16_t EnableProbe(SpeechListNode* node) {
  if (ProbeOf(node) == nullptr) return 1;
  ProbeOf(node)->enabled = 1;
  return 0;
}

SpeechListNode* FindProbe(SpeechRegistryLists* lists, const char* name) {
  return lists == nullptr ? nullptr : FindByName(lists->probes, name);
}

uint16_t RemoveCallback(SpeechRegistryLists* lists, SpeechListNode* node) {
  SpeechCallback* cb = CallbackOf(node);
  if (lists == nullptr || cb == nullptr) return 1;
  while (cb->connections != nullptr && cb->connections->head != nullptr) {
    DropConnection(static_cast<SpeechConnection*>(cb->connections->head->data));
  }
  // Runs after the connections are gone but before the node and record are freed, so the release
  // function can still use its node, for example with GetUserData.
  if (cb->release != nullptr) cb->release(cb->userData, node);
  ListDestroy(cb->connections);
  ListRemove(lists->callbacks, node);
  SpeechRelease(cb->name);
  SpeechRelease(cb);
  return 0;
}

// A null fire function is accepted; FireProbe skips such a callback until SetFireFunction supplies
// one.
SpeechListNode* AddCallback(SpeechRegistryLists* lists, const char* name, SpeechFireFunction fire,
                            SpeechReleaseFunction release, uintptr_t user_data) {
  if (lists == nullptr || name == nullptr) return nullptr;
  auto* cb = SpeechNew<SpeechCallback>();
  if (cb == nullptr) return nullptr;
  cb->name = CopyName(name);
  cb->fire = fire;
  cb->release = release;
  cb->userData = user_data;
  cb->connections = ListCreate();
  cb->enabled = 1;
  SpeechListNode* node = nullptr;
  if (cb->name != nullptr && cb->connections != nullptr) node = ListAppend(lists->callbacks, cb);
  // The release function is not called on this path, so the caller still has to dispose of
  // whatever user_data refers to.
  if (node == nullptr) {
    ListDestroy(cb->connections);
    SpeechRelease(cb->name);
    SpeechRelease(cb);
  }
  return node;
}

SpeechListNode* FindCallback(SpeechRegistryLists* lists, const char* name) {
  return lists == nullptr ? nullptr : FindByName(lists->callbacks, name);
}

// Silences the callback for every probe it is connected to; DisableProbe silences one probe for
// all its callbacks.
uint16_t DisableCallback(SpeechListNode* node) {
  if (CallbackOf(node) == nullptr) return 1;
  CallbackOf(node)->enabled = 0;
  return 0;
}

uint16_t EnableCallback(SpeechListNode* node) {
  if (CallbackOf(node) == nullptr) return 1;
  CallbackOf(node)->enabled = 1;
  return 0;
}

// The same pair may be connected more than once. The callback then fires once per connection, and
// each Disconnect removes just one of them.
uint16_t Connect(SpeechListNode* probe, SpeechListNode* callback, uint16_t priority) {
  if (ProbeOf(probe) == nullptr || CallbackOf(callback) == nullptr) return 1;
  auto* c = SpeechNew<SpeechConnection>();
  if (c == nullptr) return 1;
  c->priority = priority;
  c->callback = callback;
  c->probe = probe;
  SpeechListNode* in_probe = InsertByPriority(ProbeOf(probe)->connections, c);
  if (in_probe == nullptr) {
    SpeechRelease(c);
    return 1;
  }
  // If the second insertion fails the first is undone, so a record is in both lists or in neither.
  if (InsertByPriority(CallbackOf(callback)->connections, c) == nullptr) {
    ListRemove(ProbeOf(probe)->connections, in_probe);
    SpeechRelease(c);
    return 1;
  }
  return 0;
}

uint16_t Disconnect(SpeechListNode* probe, SpeechListNode* callback) {
  if (ProbeOf(probe) == nullptr || CallbackOf(callback) == nullptr) return 1;
  for (SpeechListNode* n = CallbackOf(callback)->connections->head; n != nullptr; n = n->next) {
    auto* c = static_cast<SpeechConnection*>(n->data);
    if (c->probe == probe) {
      DropConnection(c);
      // Must return here: DropConnection has freed n, so the loop cannot step on to n->next.
      return 0;
    }
  }
  return 1;
}

SpeechFireFunction GetFireFunction(SpeechListNode* node) {
  return CallbackOf(node) == nullptr ? nullptr : CallbackOf(node)->fire;
}

uint16_t SetFireFunction(SpeechListNode* node, SpeechFireFunction fire) {
  if (CallbackOf(node) == nullptr) return 1;
  CallbackOf(node)->fire = fire;
  return 0;
}

// 0 can mean a null node or a stored 0.
uintptr_t GetUserData(SpeechListNode* node) {
  return CallbackOf(node) == nullptr ? 0 : CallbackOf(node)->userData;
}

// The old value is simply overwritten. The release function later receives whichever value is
// current when the callback is removed.
uint16_t SetUserData(SpeechListNode* node, uintptr_t user_data) {
  if (CallbackOf(node) == nullptr) return 1;
  CallbackOf(node)->userData = user_data;
  return 0;
}

uint16_t RemoveValue(SpeechRegistryLists* lists, SpeechListNode* node) {
  if (lists == nullptr || node == nullptr) return 1;
  // Fetched before ListRemove, which frees the node. The memory behind v->data is not touched.
  auto* v = static_cast<SpeechValue*>(node->data);
  ListRemove(lists->values, node);
  SpeechRelease(v->name);
  SpeechRelease(v);
  return 0;
}

SpeechListNode* AddArray(SpeechRegistryLists* lists, void* data, uint32_t element_type,
                         uint32_t count, const char* name) {
  return AddValue(lists, name, data, count, element_type, kSpeechArray, 0);
}

// Differs from AddArray only in its kind, which WriteValue refuses.
SpeechListNode* AddReadOnlyArray(SpeechRegistryLists* lists, void* data, uint32_t element_type,
                                 uint32_t count, const char* name) {
  return AddValue(lists, name, data, count, element_type, kSpeechReadOnlyArray, 0);
}

SpeechListNode* AddScalar(SpeechRegistryLists* lists, void* data, uint32_t element_type,
                          const char* name) {
  // The count is stored as 0; ReadValue and WriteValue treat a scalar as one element.
  return AddValue(lists, name, data, 0, element_type, kSpeechScalar, 0);
}

SpeechListNode* AddBlock(SpeechRegistryLists* lists, void* data, uint32_t length,
                         const char* name) {
  // The length is in bytes, and the element type 0 is never consulted for a block.
  return AddValue(lists, name, data, length, 0, kSpeechBlock, 0);
}

SpeechListNode* AddPointer(SpeechRegistryLists* lists, void* pointer, const char* name) {
  return AddValue(lists, name, pointer, 0, 9, kSpeechPointer, 0);
}

SpeechListNode* AddConstant(SpeechRegistryLists* lists, int16_t value, const char* name) {
  // The value lives in the record itself, so there is no outside memory to keep valid.
  return AddValue(lists, name, nullptr, 0, kSpeechInt16, kSpeechConstant, value);
}

SpeechListNode* FindValue(SpeechRegistryLists* lists, const char* name) {
  return lists == nullptr ? nullptr : FindByName(lists->values, name);
}

// The destination's size is not passed, so the caller must provide room for the whole value.
uint16_t ReadValue(SpeechListNode* node, void* destination) {
  if (node == nullptr || destination == nullptr) return 1;
  const auto* v = static_cast<const SpeechValue*>(node->data);
  switch (v->valueKind) {
    case kSpeechPointer:
      // Copies the pointer itself, not what it points to.
      std::memcpy(destination, &v->data, sizeof(void*));
      return 0;
    case kSpeechConstant:
      std::memcpy(destination, &v->constant, sizeof(int16_t));
      return 0;
    case kSpeechBlock:
      std::memcpy(destination, v->data, v->count);
      return 0;
    case kSpeechScalar:
    case kSpeechArray:
    case kSpeechReadOnlyArray: {
      const uint32_t bytes = ElementBytes(v->elementType);
      if (bytes == 0) return 1;
      // As size_t, the product below is not limited to 32 bits on 64-bit platforms. An array of
      // 160 elements of type 3 copies 160 * 2 = 320 bytes.
      const size_t count = v->valueKind == kSpeechScalar ? 1 : v->count;
      std::memcpy(destination, v->data, count * bytes);
      return 0;
    }
    default:
      return 1;
  }
}

uint16_t WriteValue(SpeechListNode* node, const void* source) {
  if (node == nullptr || source == nullptr) return 1;
  const auto* v = static_cast<const SpeechValue*>(node->data);
  switch (v->valueKind) {
    case kSpeechBlock:
      std::memcpy(v->data, source, v->count);
      return 0;
    case kSpeechScalar:
    case kSpeechArray: {
      const uint32_t bytes = ElementBytes(v->elementType);
      if (bytes == 0) return 1;
      const size_t count = v->valueKind == kSpeechScalar ? 1 : v->count;
      std::memcpy(v->data, source, count * bytes);
      return 0;
    }
    // Pointers, constants and read-only arrays end up here.
    default:
      return 1;
  }
}

SpeechList* ListCreate() { return SpeechNew<SpeechList>(); }

void ListDestroy(SpeechList* list) { SpeechRelease(list); }

// Only data is set explicitly; next and previous must come zeroed from SpeechNew, since a null
// link marks an end of the list.
SpeechListNode* ListInsert(SpeechList* list, SpeechListNode* node, void* data, bool after) {
  if (list == nullptr) return nullptr;
  auto* n = SpeechNew<SpeechListNode>();
  if (n == nullptr) return nullptr;
  n->data = data;
  if (node == nullptr) {
    if (list->head != nullptr) {  // no anchor: at the tail
      n->previous = list->tail;
      list->tail->next = n;
      list->tail = n;
    } else {
      list->head = list->tail = n;
    }
    return n;
  }
  if (after) {
    n->previous = node;
    n->next = node->next;
    if (node->next != nullptr)
      node->next->previous = n;
    else
      list->tail = n;
    // Set last, because the lines above still need the old successor. Inserting B after A in A, C
    // first links B to C, then A to B.
    node->next = n;
  } else {
    n->next = node;
    n->previous = node->previous;
    if (node->previous != nullptr)
      node->previous->next = n;
    else
      list->head = n;
    node->previous = n;
  }
  return n;
}

SpeechListNode* ListAppend(SpeechList* list, void* data) {
  // An empty list has a null tail, which makes ListInsert create the first node.
  return ListInsert(list, list == nullptr ? nullptr : list->tail, data, true);
}

// Frees the node but not its data. Removing the only node leaves head and tail null.
void ListRemove(SpeechList* list, SpeechListNode* node) {
  if (list == nullptr || node == nullptr) return;
  if (node->previous != nullptr)
    node->previous->next = node->next;
  else
    list->head = node->next;
  if (node->next != nullptr)
    node->next->previous = node->previous;
  else
    list->tail = node->previous;
  SpeechRelease(node);
}

// Updates no list header, so a SpeechList that held these nodes must not be walked afterwards.
void ListFreeNodes(SpeechListNode* first) {
  while (first != nullptr) {
    SpeechListNode* next = first->next;
    SpeechRelease(first);
    first = next;
  }
}

// Compares addresses, not contents, and from_head decides which of several matches is found.
SpeechListNode* ListFind(SpeechList* list, const void* data, bool from_head) {
  if (list == nullptr) return nullptr;
  for (SpeechListNode* n = from_head ? list->head : list->tail; n != nullptr;
       n = from_head ? n->next : n->previous) {
    if (n->data == data) return n;
  }
  return nullptr;
}

SpeechListNode* ListNext(SpeechListNode* node, bool forward) {
  return node == nullptr ? nullptr : (forward ? node->next : node->previous);
}

void* ListData(SpeechListNode* node) { return node == nullptr ? nullptr : node->data; }

SpeechListNode* ListHead(SpeechList* list) { return list == nullptr ? nullptr : list->head; }

}  // namespace plenar
