// What kvxf-dump prints about a loaded object file: the file's magic and version, the
// load status, total and progress, and every object of the tree below the content base.
//
// Objects are listed by index; those without one (objects read inside another object's
// payload, objects of lists before "0300") follow in tree order (an object, then its
// attachments, then its children). Each has its index (-1 for none), tag, parent index
// (0 for the content base) and whether it is an attachment. Further fields per class come
// from the describers in object_dump.cpp: a class's describer adds named JSON values to
// every object that is a kind of its tag; later classes add rows there (and never rename
// the fields that exist).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plenar {
class CChunkObject;
class CContentBase;
}  // namespace plenar

namespace plenar::tools {

struct DumpedObject {
  int32_t index;
  int32_t parent;
  bool attached;
  const CChunkObject* object;
};

// Every object below base in dump order.
std::vector<DumpedObject> CollectObjects(const CContentBase& base);

// Named JSON values that describers add to an object's entry.
using DumpFields = std::vector<std::pair<std::string, std::string>>;
// The class's fields of one object, appended to fields.
void DescribeObject(const CChunkObject& object, DumpFields& fields);

// file_start: the file's first bytes (the first eight are the magic and version, read
// as the reader reads them: missing bytes are zero).
// extra: text to end the dump with (the engine's view); in JSON a field "engine" with
// that value when it is not empty.
std::string DumpJson(const CContentBase& base, std::span<const uint8_t> file_start,
                     std::string_view engine = {});
std::string DumpText(const CContentBase& base, std::span<const uint8_t> file_start,
                     std::string_view engine = {});

// JSON text helpers: a string with every byte outside printable ASCII as \u00XX, and a
// number in the shortest form that reads back (locale-independent).
std::string JsonString(std::string_view bytes);
std::string JsonNumber(float value);

}  // namespace plenar::tools
