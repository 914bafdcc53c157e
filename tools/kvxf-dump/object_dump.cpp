/*
 * Prints the object tree of a loaded file as JSON or as text. Both dumps take the same path:
 * CollectObjects flattens the tree into a sorted list, and DescribeObject adds the fields of each
 * object's class from the kDescribers table. Field values are finished JSON when they leave a
 * describer, so the two dumps differ only in the layout around them. The magic and version come
 * from the raw bytes of the file and the rest from the loaded objects.
 */
#include "tools/kvxf-dump/object_dump.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "player/format/content_base.h"
#include "player/format/header.h"
#include "player/render/render_layer.h"
#include "player/scene/material.h"
#include "player/scene/mesh.h"
#include "player/scene/texture_bitmap.h"

namespace plenar::tools {
namespace {

// --- Describers: one row per class with fields of its own ----------------------------------

void DescribeHeader(const CChunkObject& object, DumpFields& fields) {
  // This cast is unchecked and relies on the kDescribers row that pairs this function with
  // kTagHeader. The other describers test the C++ type themselves.
  const auto& header = static_cast<const CHeader&>(object);
  std::string ints = "[";
  for (int i = 0; i < CHeader::kIntCount; ++i) {
    if (i > 0) ints += ", ";
    ints += std::to_string(header.GetInt(i));
  }
  std::string strings = "[";
  for (int i = 0; i < CHeader::kStringCount; ++i) {
    if (i > 0) strings += ", ";
    const std::string& text = header.GetString(i);
    // An empty string is shown as null, so "null" does not mean that the header lacks the entry.
    strings += text.empty() ? "null" : JsonString(text);
  }
  fields.emplace_back("ints", ints + "]");
  fields.emplace_back("strings", strings + "]");
}

// Images: their size and format (the class's tag). Stand-ins of image classes that are
// not built yet keep their bytes and add nothing.
void DescribeImage(const CChunkObject& object, DumpFields& fields) {
  const auto* image = dynamic_cast<const CTextureBitmap*>(&object);
  if (!image) return;
  fields.emplace_back("width", std::to_string(image->GetWidth()));
  fields.emplace_back("height", std::to_string(image->GetHeight()));
  fields.emplace_back("format", JsonString(TagName(image->GetTag())));
}

// Meshes as read, before normals are built: counts and the box (null when empty, as
// while the mesh is still loading).
void DescribeMesh(const CChunkObject& object, DumpFields& fields) {
  const auto* mesh = dynamic_cast<const CMesh*>(&object);
  if (!mesh) return;
  fields.emplace_back("vertices", std::to_string(mesh->GetVertexCount()));
  fields.emplace_back("faces", std::to_string(mesh->GetFaceCount()));
  CBoundingBox box;
  // Constness is cast away for this call only. A failed copy and an empty box both give null, so
  // the field is present for every mesh.
  if (!const_cast<CMesh*>(mesh)->CopyBoundingBox(&box) || box.IsEmpty()) {
    fields.emplace_back("box", "null");
    return;
  }
  std::string text = "[";
  for (float v : {box.x_min, box.y_min, box.z_min, box.x_max, box.y_max, box.z_max}) {
    if (text.size() > 1) text += ", ";
    text += JsonNumber(v);
  }
  fields.emplace_back("box", text + "]");
}

void DescribeMaterial(const CChunkObject& object, DumpFields& fields) {
  const auto* material = dynamic_cast<const CMaterial*>(&object);
  if (!material) return;
  const char* name = material->GetName();
  fields.emplace_back("name", name ? JsonString(name) : "null");
  fields.emplace_back("number", std::to_string(material->GetMaterialNumber()));
}

// Render layers: drawing order (ascending), kind (0 the 3D scene), visible and pickable.
void DescribeLayer(const CChunkObject& object, DumpFields& fields) {
  const auto* layer = dynamic_cast<const CRenderLayer*>(&object);
  if (!layer) return;
  fields.emplace_back("order", std::to_string(layer->GetOrder()));
  fields.emplace_back("kind", std::to_string(layer->GetKind()));
  fields.emplace_back("visible", layer->IsVisible() ? "true" : "false");
  fields.emplace_back("pickable", layer->IsPickable() ? "true" : "false");
}

// The tag is matched with IsKindOf and not by equality, so one row also serves the kinds derived
// from it.
struct Describer {
  uint32_t tag;
  void (*describe)(const CChunkObject& object, DumpFields& fields);
};

// Rows run in this order, which is also the order of the fields if an object matches more than
// one. A class with fields of its own needs a row here to show them.
const Describer kDescribers[] = {
    {kTagHeader, DescribeHeader},     {kTagTextureBitmap, DescribeImage}, {kTagMesh, DescribeMesh},
    {kTagMaterial, DescribeMaterial}, {kTagRenderLayer, DescribeLayer},
};

// Lists each object before its attachments, and those before its children. The flag tells how an
// object hangs from its direct parent, so a child of an attachment is again marked false. Siblings
// are walked in the loop, so the recursion is only as deep as the tree. The entries point at the
// objects themselves and must not outlive the content base.
void Collect(const CChunkObject* first, bool attached, std::vector<DumpedObject>& out) {
  for (const CChunkObject* object = first; object; object = object->GetNextSibling()) {
    const CChunkObject* parent = object->GetParent();
    out.push_back({object->GetIndex(), parent ? parent->GetIndex() : -1, attached, object});
    Collect(object->GetFirstAttachment(), true, out);
    Collect(object->GetFirstChild(), false, out);
  }
}

// Reads four bytes at the offset into keep and returns a view of it, so keep must outlive the
// result. Bytes past the end of a short file stay zero: a file of "KV" gives those two letters and
// two zero bytes.
std::string_view Signature(std::span<const uint8_t> file_start, size_t offset, std::string& keep) {
  keep.assign(4, '\0');
  for (size_t i = 0; i < 4 && offset + i < file_start.size(); ++i) {
    keep[i] = static_cast<char>(file_start[offset + i]);
  }
  return keep;
}

}  // namespace

std::string JsonString(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c > 0x7E) {
      char escaped[8];
      // The escape is always six characters, which fit the buffer with their terminator.
      std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string JsonNumber(float value) {
  char text[32];
  // to_chars writes the shortest text that reads back as the same float, whatever the locale. It
  // adds no terminator, so the string is cut at result.ptr.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::vector<DumpedObject> CollectObjects(const CContentBase& base) {
  std::vector<DumpedObject> objects;
  Collect(base.GetFirstAttachment(), true, objects);
  Collect(base.GetFirstChild(), false, objects);
  // Objects with an index come first in ascending order and those without one last, so 5, -1, 2
  // becomes 2, 5, -1. Two negative indices compare as equal, and the stable sort then leaves them
  // in tree order.
  std::stable_sort(objects.begin(), objects.end(),
                   [](const DumpedObject& a, const DumpedObject& b) {
                     if ((a.index < 0) != (b.index < 0)) return b.index < 0;
                     return a.index >= 0 && a.index < b.index;
                   });
  return objects;
}

void DescribeObject(const CChunkObject& object, DumpFields& fields) {
  for (const Describer& describer : kDescribers) {
    // The loop does not stop at the first match, so an object that fits several rows gets the
    // fields of all of them.
    if (object.IsKindOf(describer.tag)) describer.describe(object, fields);
  }
}

std::string DumpJson(const CContentBase& base, std::span<const uint8_t> file_start,
                     std::string_view engine) {
  // Each signature needs a string of its own: the views point into them, and both are made within
  // one expression, where the second call could overwrite the first.
  std::string magic;
  std::string version;
  std::string out = "{\"magic\": " + JsonString(Signature(file_start, 0, magic)) +
                    ", \"version\": " + JsonString(Signature(file_start, 4, version)) +
                    ", \"status\": " + std::to_string(base.GetLoadStatus()) +
                    ", \"total\": " + std::to_string(base.GetTotalBytes()) +
                    ", \"progress\": " + JsonNumber(base.GetLoadProgress()) + ", \"objects\": [";
  const std::vector<DumpedObject> objects = CollectObjects(base);
  for (size_t i = 0; i < objects.size(); ++i) {
    const DumpedObject& o = objects[i];
    out += i == 0 ? "\n  " : ",\n  ";
    out += "{\"index\": " + std::to_string(o.index) +
           ", \"tag\": " + JsonString(TagName(o.object->GetTag())) +
           ", \"parent\": " + std::to_string(o.parent) +
           ", \"attached\": " + (o.attached ? "true" : "false");
    DumpFields fields;
    DescribeObject(*o.object, fields);
    // Only the name is quoted here. The value is already JSON, and quoting it again would turn
    // numbers and arrays into strings.
    for (const auto& [name, value] : fields) out += ", " + JsonString(name) + ": " + value;
    out += "}";
  }
  out += objects.empty() ? "]" : "\n]";
  // The engine text goes in unchanged and so must be valid JSON itself. When it is empty the key
  // is left out.
  if (!engine.empty()) out += ",\n\"engine\": " + std::string(engine);
  return out + "}\n";
}

std::string DumpText(const CContentBase& base, std::span<const uint8_t> file_start,
                     std::string_view engine) {
  std::string magic;
  std::string version;
  std::string out = "magic " + JsonString(Signature(file_start, 0, magic)) + ", version " +
                    JsonString(Signature(file_start, 4, version)) + "\n";
  out += "status " + std::to_string(base.GetLoadStatus()) + ", total " +
         std::to_string(base.GetTotalBytes()) + " bytes, progress " +
         JsonNumber(base.GetLoadProgress()) + "\n";
  const std::vector<DumpedObject> objects = CollectObjects(base);
  out += std::to_string(objects.size()) + " objects\n";
  for (const DumpedObject& o : objects) {
    out += "  " + (o.index < 0 ? std::string("  -") : std::to_string(o.index)) + " " +
           JsonString(TagName(o.object->GetTag())) +
           (o.attached ? " attachment of " : " child of ") + std::to_string(o.parent);
    DumpFields fields;
    DescribeObject(*o.object, fields);
    // The values are the same as in the JSON dump, so strings keep their quotes here:
    // format="CI24".
    for (const auto& [name, value] : fields) out += "  " + name + "=" + value;
    out += "\n";
  }
  return out + std::string(engine);
}

}  // namespace plenar::tools
