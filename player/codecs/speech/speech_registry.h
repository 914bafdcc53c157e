// The instrumentation registry that every speech codec handle owns: named probes (moments
// in the encode or decode path that fire callbacks), named values (constants, variables
// and arrays of the codec's state that a client reads or writes by name) and the
// callbacks attached to probes. The codecs register their probes and values when a
// handle opens and fire the probes on every frame.
//
// Functions return 0 for success and 1 for failure, or a node (null on failure). Names
// are copied; the lists never own the data their nodes point to.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plenar {

struct SpeechListNode {
  void* data;
  SpeechListNode* next;
  SpeechListNode* previous;
};

struct SpeechList {
  SpeechListNode* head;
  SpeechListNode* tail;
};

// Called as fire(userData, probe node) and release(userData, callback node).
using SpeechFireFunction = void (*)(uintptr_t user_data, SpeechListNode* probe);
using SpeechReleaseFunction = void (*)(uintptr_t user_data, SpeechListNode* callback);

struct SpeechProbe {
  char* name;
  SpeechList* connections;  // of SpeechConnection
  int32_t enabled;
};

struct SpeechCallback {
  char* name;
  SpeechFireFunction fire;
  SpeechReleaseFunction release;  // may be null
  uintptr_t userData;             // pointer-sized: clients keep pointers in it
  SpeechList* connections;
  int32_t enabled;
};

// One record, referenced from both the probe's and the callback's connection list.
struct SpeechConnection {
  uint16_t priority;
  SpeechListNode* callback;
  SpeechListNode* probe;
};

// Value kinds.
inline constexpr uint32_t kSpeechScalar = 0;
inline constexpr uint32_t kSpeechPointer = 1;
inline constexpr uint32_t kSpeechConstant = 2;
inline constexpr uint32_t kSpeechArray = 3;
inline constexpr uint32_t kSpeechReadOnlyArray = 4;
inline constexpr uint32_t kSpeechBlock = 5;

// Element types: 1, 2 are 8-bit; 3, 4 16-bit; 5 to 9 32-bit (9: single-precision float);
// 10 64-bit.
inline constexpr uint32_t kSpeechInt16 = 3;
inline constexpr uint32_t kSpeechFloat = 9;

struct SpeechValue {
  char* name;
  void* data;      // the variable, array or block; the pointer itself for kind 1
  uint32_t count;  // elements of an array, bytes of a block, else 0
  uint32_t elementType;
  uint32_t valueKind;
  int16_t constant;  // kind 2
};

struct SpeechRegistryLists {
  SpeechList* probes;
  SpeechList* callbacks;
  SpeechList* values;
};

// The registry's functions in slot order, for clients that do not link them by name.
struct SpeechRegistryOps {
  uint16_t (*removeProbe)(SpeechRegistryLists*, SpeechListNode*);
  SpeechListNode* (*addProbe)(SpeechRegistryLists*, const char*);
  uint16_t (*fireProbe)(SpeechListNode*);
  uint16_t (*disableProbe)(SpeechListNode*);
  uint16_t (*enableProbe)(SpeechListNode*);
  SpeechListNode* (*findProbe)(SpeechRegistryLists*, const char*);
  void (*reserved6)();
  uint16_t (*removeCallback)(SpeechRegistryLists*, SpeechListNode*);
  SpeechListNode* (*addCallback)(SpeechRegistryLists*, const char*, SpeechFireFunction,
                                 SpeechReleaseFunction, uintptr_t);
  SpeechListNode* (*findCallback)(SpeechRegistryLists*, const char*);
  uint16_t (*disableCallback)(SpeechListNode*);
  uint16_t (*enableCallback)(SpeechListNode*);
  uint16_t (*connect)(SpeechListNode*, SpeechListNode*, uint16_t);
  uint16_t (*disconnect)(SpeechListNode*, SpeechListNode*);
  SpeechFireFunction (*getFireFunction)(SpeechListNode*);
  uint16_t (*setFireFunction)(SpeechListNode*, SpeechFireFunction);
  uintptr_t (*getUserData)(SpeechListNode*);
  uint16_t (*setUserData)(SpeechListNode*, uintptr_t);
  void (*reserved18)();
  uint16_t (*removeValue)(SpeechRegistryLists*, SpeechListNode*);
  SpeechListNode* (*addArray)(SpeechRegistryLists*, void*, uint32_t, uint32_t, const char*);
  SpeechListNode* (*addReadOnlyArray)(SpeechRegistryLists*, void*, uint32_t, uint32_t, const char*);
  SpeechListNode* (*addScalar)(SpeechRegistryLists*, void*, uint32_t, const char*);
  SpeechListNode* (*addBlock)(SpeechRegistryLists*, void*, uint32_t, const char*);
  SpeechListNode* (*addPointer)(SpeechRegistryLists*, void*, const char*);
  SpeechListNode* (*addConstant)(SpeechRegistryLists*, int16_t, const char*);
  SpeechListNode* (*findValue)(SpeechRegistryLists*, const char*);
  uint16_t (*readValue)(SpeechListNode*, void*);
  uint16_t (*writeValue)(SpeechListNode*, const void*);
  void (*reserved29)();
};

struct SpeechCodecRegistry {
  SpeechRegistryLists* lists;
  SpeechRegistryOps* ops;
};

// The registry with empty lists and its ops table; null when out of memory (nothing is
// left allocated).
SpeechCodecRegistry* CreateRegistry();
// Removes every probe, every callback (calling its release function) and every value,
// then frees the registry. Null is ignored.
void DestroyRegistry(SpeechCodecRegistry* registry);

// Probes.
uint16_t RemoveProbe(SpeechRegistryLists* lists, SpeechListNode* probe);
SpeechListNode* AddProbe(SpeechRegistryLists* lists, const char* name);
// Calls, in list order, the fire function of every enabled callback connected to the
// probe; 1 when the probe is null or disabled.
uint16_t FireProbe(SpeechListNode* probe);
uint16_t DisableProbe(SpeechListNode* probe);
uint16_t EnableProbe(SpeechListNode* probe);
// The first probe of that name, or null.
SpeechListNode* FindProbe(SpeechRegistryLists* lists, const char* name);

// Callbacks.
uint16_t RemoveCallback(SpeechRegistryLists* lists, SpeechListNode* callback);
SpeechListNode* AddCallback(SpeechRegistryLists* lists, const char* name, SpeechFireFunction fire,
                            SpeechReleaseFunction release, uintptr_t user_data);
SpeechListNode* FindCallback(SpeechRegistryLists* lists, const char* name);
uint16_t DisableCallback(SpeechListNode* callback);
uint16_t EnableCallback(SpeechListNode* callback);
// Inserts the connection before the first one of lower priority in both lists: higher
// priorities fire first, equal ones in the order connected. 1 when out of memory.
uint16_t Connect(SpeechListNode* probe, SpeechListNode* callback, uint16_t priority);
// 1 when the two are not connected.
uint16_t Disconnect(SpeechListNode* probe, SpeechListNode* callback);
SpeechFireFunction GetFireFunction(SpeechListNode* callback);
uint16_t SetFireFunction(SpeechListNode* callback, SpeechFireFunction fire);
uintptr_t GetUserData(SpeechListNode* callback);
uint16_t SetUserData(SpeechListNode* callback, uintptr_t user_data);

// Values.
uint16_t RemoveValue(SpeechRegistryLists* lists, SpeechListNode* value);
SpeechListNode* AddArray(SpeechRegistryLists* lists, void* data, uint32_t element_type,
                         uint32_t count, const char* name);
SpeechListNode* AddReadOnlyArray(SpeechRegistryLists* lists, void* data, uint32_t element_type,
                                 uint32_t count, const char* name);
SpeechListNode* AddScalar(SpeechRegistryLists* lists, void* data, uint32_t element_type,
                          const char* name);
SpeechListNode* AddBlock(SpeechRegistryLists* lists, void* data, uint32_t length, const char* name);
SpeechListNode* AddPointer(SpeechRegistryLists* lists, void* pointer, const char* name);
SpeechListNode* AddConstant(SpeechRegistryLists* lists, int16_t value, const char* name);
SpeechListNode* FindValue(SpeechRegistryLists* lists, const char* name);
// Copies the value out: one element of a scalar, the pointer of kind 1 (pointer-sized),
// the 16-bit constant, count elements of an array, length bytes of a block. 1 for an
// unknown element type.
uint16_t ReadValue(SpeechListNode* value, void* destination);
// Copies in, for scalars, arrays and blocks only; 1 (nothing copied) for other kinds.
uint16_t WriteValue(SpeechListNode* value, const void* source);

// The generic list.
SpeechList* ListCreate();
void ListDestroy(SpeechList* list);  // the header only
// A new node holding data after (or before) `node`; null node with an empty list makes
// the first node. Returns it, or null when out of memory.
SpeechListNode* ListInsert(SpeechList* list, SpeechListNode* node, void* data, bool after);
SpeechListNode* ListAppend(SpeechList* list, void* data);
void ListRemove(SpeechList* list, SpeechListNode* node);
void ListFreeNodes(SpeechListNode* first);
SpeechListNode* ListFind(SpeechList* list, const void* data, bool from_head);
SpeechListNode* ListNext(SpeechListNode* node, bool forward);
void* ListData(SpeechListNode* node);
SpeechListNode* ListHead(SpeechList* list);

}  // namespace plenar
