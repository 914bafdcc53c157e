// The Java applet classes an object file carries ("SMJC"), kept as data for the Java
// bridge, which defines them in its virtual machine.
//
//   i32 count, string main class name (may be empty),
//   count x (string class name, i32 size, size bytes of class file)
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/format/object_list.h"
#include "player/format/tag.h"

namespace plenar {

class CChunkStream;
class CEngine;

inline constexpr uint32_t kTagJavaClasses = MakeTag("SMJC");

// A class file. Data is freed only when staticData is 0; a host's built-in rows set 1.
class CJavaClassEntry : public CListNode {
 public:
  ~CJavaClassEntry() override;

  std::optional<std::string> className;
  // A label only: the engine's class path (none) + class name + ".class", at most 259
  // characters.
  std::optional<std::string> fileName;
  int32_t size = 0;
  uint8_t* data = nullptr;
  int32_t staticData = 0;
};

class CJavaClassList : public CObjectList {
 public:
  // The main class's name, or null.
  const char* GetMainClass() const { return main_ ? main_->c_str() : nullptr; }
  // The first entry whose class name matches byte for byte, or null.
  CJavaClassEntry* Find(const char* name) const;

 private:
  friend bool ReadJavaClassList(CEngine* engine, CJavaClassList* list, CChunkStream& stream);
  std::optional<std::string> main_;
};

// Reads an "SMJC" body into the list. False when the count or main name cannot be read,
// or a class's name or data is short (that entry is dropped; those before it stay); a
// size larger than the bytes left in the chunk fails as a short read does. The main
// class is the entry named by the main name, or the first class when that was empty.
bool ReadJavaClassList(CEngine* engine, CJavaClassList* list, CChunkStream& stream);

}  // namespace plenar
