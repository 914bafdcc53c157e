/*
 * Turns OBJ and OFF text into polygon meshes, writes them back as text, joins two meshes and
 * converts between a mesh and the codec's face set. Everything passes through MeshFile, whose
 * polygons lie in one flat list closed by -1; the index lists for texture coordinates and normals
 * run parallel to it, so code that adds a corner or terminator must add it there too or drop the
 * property. The readers and FromFaceSet empty the mesh first and may leave it partly filled when
 * they return false, so the result must be tested before the mesh is used.
 */
#include "tools/mesh_io/mesh_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>
#include <string_view>

#include "platform/base/file_bytes.h"

namespace plenar::tools {

namespace {

// Marks a face corner that gives no texture coordinate while the file is read.
constexpr int32_t kNoTexCoord = INT32_MIN;

// from_chars takes no leading '+', so one is stripped first. Parsing must reach the end of the
// text: "1.5" passes, while "1.5x" and an empty word fail.
bool ParseFloat(std::string_view text, float* value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto result = std::from_chars(text.data(), text.data() + text.size(), *value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// "3.0" fails because parsing stops at the point, and a number outside 64 bits fails through the
// error code instead of wrapping.
bool ParseInt(std::string_view text, int64_t* value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto result = std::from_chars(text.data(), text.data() + text.size(), *value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// The words are views into the characters of line, so the caller must keep the line unchanged
// while it uses them. ReadObj also relies on this to find where a name starts.
std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    size_t j = i;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

// An OBJ index: 1-based, or negative counting back from the last element so far.
bool ResolveObjIndex(std::string_view text, int64_t count, int32_t* index) {
  int64_t value = 0;
  if (!ParseInt(text, &value) || value == 0) return false;
  // With 5 elements read, "5" and "-1" both give 4 and "-5" gives 0, while "6" gives 5 and "-6"
  // gives -1, which the range test refuses. A positive index to an element defined further down
  // the file is refused too.
  const int64_t resolved = value > 0 ? value - 1 : count + value;
  if (resolved < 0 || resolved >= count) return false;
  *index = static_cast<int32_t>(resolved);
  return true;
}

}  // namespace

// Counts terminators, so 0 1 2 -1 2 1 3 -1 gives two, and a last run without its -1 is not
// counted.
int64_t MeshFile::polygon_count() const { return std::count(polygons.begin(), polygons.end(), -1); }

// Reads in one pass, appending values and corners as records arrive. Whether texture coordinates,
// normals and colours stay is known only after the last line, so flags gather the evidence and the
// lists are trimmed after the loop.
bool ReadObj(std::istream& in, MeshFile* mesh, std::string* error) {
  *mesh = MeshFile();
  std::string line;
  int64_t line_number = 0;
  bool any_tex = false;
  // These two turn false at the first corner or vertex that lacks the property; any_tex works the
  // other way round, since one textured corner is enough to keep texture coordinates.
  bool all_normals = true;
  bool all_colours = true;
  int32_t material = -1;
  auto fail = [&](const std::string& what) {
    *error = "line " + std::to_string(line_number) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++line_number;
    const std::vector<std::string_view> words = SplitWords(line);
    // SplitWords yields no empty word, so front() has a character to read.
    if (words.empty() || words[0].front() == '#') continue;
    const std::string_view record = words[0];
    if (record == "v" || record == "vn" || record == "vt") {
      const size_t components = record == "vt" ? 2 : 3;
      if (words.size() < 1 + components) return fail("too few coordinates");
      std::vector<float>& target =
          record == "v" ? mesh->positions : (record == "vn" ? mesh->normals : mesh->tex_coords);
      for (size_t k = 1; k <= components; ++k) {
        float value = 0;
        if (!ParseFloat(words[k], &value)) return fail("bad number");
        target.push_back(value);
      }
      // "v x y z r g b": a colour per vertex; anything else drops colours from the mesh.
      if (record == "v") {
        float rgb[3];
        // The word count is tested before words 4 to 6 are touched. While the flag stays true,
        // colours grows in step with positions; a bad colour number clears the flag but does not
        // fail the read.
        all_colours = all_colours && words.size() == 7 && ParseFloat(words[4], &rgb[0]) &&
                      ParseFloat(words[5], &rgb[1]) && ParseFloat(words[6], &rgb[2]);
        if (all_colours) mesh->colours.insert(mesh->colours.end(), rgb, rgb + 3);
      }
    } else if (record == "mtllib" || record == "usemtl") {
      // Names may hold spaces: the rest of the line is the name. A "usemtl" without one
      // goes back to no material; an "mtllib" without one names nothing.
      if (words.size() < 2) {
        if (record == "usemtl") material = -1;
        continue;
      }
      // words[1] points into line, so the pointer difference is the name's offset: 7 for "usemtl
      // dark  wood", which keeps both inner spaces. The loop below trims trailing blanks,
      // including the carriage return of a CRLF line.
      std::string name = line.substr(static_cast<size_t>(words[1].data() - line.data()));
      while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
      if (record == "mtllib") {
        mesh->material_libraries.push_back(name);
      } else {
        const auto found = std::find(mesh->material_names.begin(), mesh->material_names.end(), name);
        // For a new name found is the end, so the difference equals the list's size, the index the
        // name gets on the next line. It must be taken first, because push_back may invalidate
        // found.
        material = static_cast<int32_t>(found - mesh->material_names.begin());
        if (found == mesh->material_names.end()) mesh->material_names.push_back(name);
      }
    } else if (record == "f") {
      if (words.size() < 2) return fail("empty face");
      for (size_t k = 1; k < words.size(); ++k) {
        const std::string_view corner = words[k];
        // "7" gives v alone, "7/2" gives v and vt, "7//3" leaves vt empty and gives vn "3".
        // Without a slash, substr takes the whole word.
        const size_t slash1 = corner.find('/');
        const std::string_view v = corner.substr(0, slash1);
        std::string_view vt;
        std::string_view vn;
        if (slash1 != std::string_view::npos) {
          const size_t slash2 = corner.find('/', slash1 + 1);
          vt = corner.substr(slash1 + 1, slash2 == std::string_view::npos ? std::string_view::npos
                                                                          : slash2 - slash1 - 1);
          if (slash2 != std::string_view::npos) vn = corner.substr(slash2 + 1);
        }
        int32_t index = 0;
        if (!ResolveObjIndex(v, static_cast<int64_t>(mesh->positions.size() / 3), &index)) {
          return fail("bad vertex index");
        }
        mesh->polygons.push_back(index);
        // A corner without the property drops it from the whole mesh (below).
        auto property = [&](std::string_view text, const std::vector<float>& values,
                            int64_t components, bool* every_corner, std::vector<int32_t>* list) {
          // Once a corner has no normal, this list falls out of step with polygons; the flag, now
          // false, discards it after the loop. A malformed index still fails the read.
          int32_t i = 0;
          if (text.empty()) {
            *every_corner = false;
          } else if (ResolveObjIndex(text, static_cast<int64_t>(values.size()) / components, &i)) {
            list->push_back(i);
          } else {
            return false;
          }
          return true;
        };
        // A corner without a texture coordinate is marked, to take one of its own below.
        int32_t t = kNoTexCoord;
        if (!vt.empty() &&
            !ResolveObjIndex(vt, static_cast<int64_t>(mesh->tex_coords.size()) / 2, &t)) {
          return fail("bad texture coordinate index");
        }
        any_tex = any_tex || t != kNoTexCoord;
        // The marker cannot be replaced yet: later vt records may add coordinates, so the index of
        // the shared one is unknown until the file ends. INT32_MIN clashes neither with a resolved
        // index, which is at least 0, nor with the terminator -1.
        mesh->tex_coord_indices.push_back(t);
        if (!property(vn, mesh->normals, 3, &all_normals, &mesh->normal_indices)) {
          return fail("bad normal index");
        }
      }
      mesh->polygons.push_back(-1);
      // One entry per polygon, not per corner.
      mesh->polygon_materials.push_back(material);
      mesh->tex_coord_indices.push_back(-1);
      if (all_normals) mesh->normal_indices.push_back(-1);
    }
  }
  // getline also ends the loop at the normal end of the file; bad() singles out a real stream
  // failure.
  if (in.bad()) return fail("read error");
  // Faces of an untextured material often give no texture coordinates beside textured
  // ones: their corners share one coordinate of their own, so that the textured faces
  // keep theirs.
  if (!any_tex) {
    mesh->tex_coords.clear();
    mesh->tex_coord_indices.clear();
  } else if (std::find(mesh->tex_coord_indices.begin(), mesh->tex_coord_indices.end(),
                       kNoTexCoord) != mesh->tex_coord_indices.end()) {
    // The index is taken before the insertion: with 4 coordinates (8 floats) shared is 4, the
    // place where the new pair lands.
    const auto shared = static_cast<int32_t>(mesh->tex_coords.size() / 2);
    mesh->tex_coords.insert(mesh->tex_coords.end(), {0.0f, 0.0f});
    std::replace(mesh->tex_coord_indices.begin(), mesh->tex_coord_indices.end(), kNoTexCoord,
                 shared);
  }
  // Normals bound to only some corners are dropped.
  if (!all_normals || mesh->normal_indices.empty()) {
    // A file with vn records but no faces also ends here, since nothing refers to its normals.
    mesh->normals.clear();
    mesh->normal_indices.clear();
  }
  if (!all_colours) mesh->colours.clear();
  // Without a named material each entry is -1, so the list tells nothing.
  if (mesh->material_names.empty()) mesh->polygon_materials.clear();
  return true;
}

// Collects the lines first and then walks them with next, so that the counts can be compared with
// what the file holds. Only positions and polygons are filled, whichever of the four magics is
// given.
bool ReadOff(std::istream& in, MeshFile* mesh, std::string* error) {
  *mesh = MeshFile();
  // The file as lines of words, comments and empty lines removed: one vertex or face
  // per line, so that per-vertex and per-face colours after the used values are skipped.
  std::vector<std::vector<std::string>> lines;
  std::string line;
  while (std::getline(in, line)) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::vector<std::string> words;
    for (std::string_view w : SplitWords(line)) words.emplace_back(w);
    if (!words.empty()) lines.push_back(std::move(words));
  }
  auto fail = [&](const std::string& what) {
    *error = what;
    return false;
  };
  if (lines.empty()) return fail("empty file");
  // A copy, because the magic is erased from it below: "OFF 8 6 12" leaves 8, 6 and 12, while a
  // lone "OFF" leaves nothing and the next line supplies the counts. A third number is not read.
  std::vector<std::string> header = lines[0];
  const std::string magic = header[0];
  if (magic != "OFF" && magic != "COFF" && magic != "NOFF" && magic != "CNOFF") {
    return fail("not an OFF file");
  }
  size_t next = 1;
  // The counts follow the magic on its own line or on the next one.
  header.erase(header.begin());
  if (header.empty()) {
    if (next >= lines.size()) return fail("no counts");
    header = lines[next++];
  }
  int64_t vertices = 0;
  int64_t faces = 0;
  if (header.size() < 2 || !ParseInt(header[0], &vertices) || !ParseInt(header[1], &faces) ||
      vertices < 0 || faces < 0) {
    return fail("bad counts");
  }
  // One line a vertex and a face: counts are claims, checked against the lines there are
  // (each alone, so that their sum cannot overflow).
  const auto lines_left = static_cast<int64_t>(lines.size() - next);
  // The first test keeps the subtraction from going negative. With 10 lines left, 8 vertices and 3
  // faces fail because 3 exceeds 2.
  if (vertices > lines_left || faces > lines_left - vertices) {
    return fail("counts exceed the file");
  }
  // The check above bounds this reservation by the number of lines and lets both loops take
  // lines[next++] without testing for the end.
  mesh->positions.reserve(static_cast<size_t>(3 * vertices));
  for (int64_t v = 0; v < vertices; ++v) {
    const std::vector<std::string>& words = lines[next++];
    for (size_t k = 0; k < 3; ++k) {
      float value = 0;
      if (k >= words.size() || !ParseFloat(words[k], &value)) return fail("bad vertex");
      mesh->positions.push_back(value);
    }
  }
  for (int64_t f = 0; f < faces; ++f) {
    const std::vector<std::string>& words = lines[next++];
    int64_t n = 0;
    // Lines without words were removed, so words[0] exists and size() - 1 cannot wrap. "4 0 1 2 3
    // 255 0 0" takes four indices and leaves the colour.
    if (!ParseInt(words[0], &n) || n < 1 || n > static_cast<int64_t>(words.size() - 1)) {
      return fail("bad face");
    }
    for (int64_t k = 1; k <= n; ++k) {
      int64_t index = 0;
      // OFF indices are 0-based, so unlike in ReadObj the number is stored as it stands.
      if (!ParseInt(words[k], &index) || index < 0 || index >= vertices) {
        return fail("bad face index");
      }
      mesh->polygons.push_back(static_cast<int32_t>(index));
    }
    mesh->polygons.push_back(-1);
  }
  return true;
}

bool ReadMeshFile(const std::string& path, MeshFile* mesh, std::string* error) {
  // "Part.OBJ" becomes ".obj" after the lowering below; a path under four characters gives an
  // empty extension, which matches neither type.
  std::string extension = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string text;
  if (!platform::base::ReadInputText(path, &text, error)) return false;
  std::istringstream in(text);
  if (extension == ".obj") return ReadObj(in, mesh, error);
  if (extension == ".off") return ReadOff(in, mesh, error);
  *error = "unknown mesh file type (want .obj or .off): " + path;
  return false;
}

void AppendMesh(MeshFile* mesh, const MeshFile& part) {
  // An empty mesh takes part whole, materials included, so a caller can start from a default
  // MeshFile; the one-sided rule in join would otherwise strip part's properties.
  if (mesh->positions.empty() && mesh->polygons.empty()) {
    *mesh = part;
    return;
  }
  auto join = [](std::vector<float>* values, std::vector<int32_t>* indices,
                 const std::vector<float>& more_values, const std::vector<int32_t>& more_indices,
                 size_t components) {
    if (values->empty() != more_values.empty() || indices->empty() != more_indices.empty()) {
      values->clear();
      indices->clear();
      return;
    }
    // Taken before the insertion, while values still holds just the first mesh: with 4 vertices
    // (12 floats), part's 0 1 2 -1 is appended as 4 5 6 -1.
    const int32_t offset = static_cast<int32_t>(values->size() / components);
    values->insert(values->end(), more_values.begin(), more_values.end());
    for (int32_t i : more_indices) indices->push_back(i < 0 ? i : i + offset);
  };
  // Colours are bound per vertex and have no index list; an empty list on both sides passes the
  // test in join and adds nothing.
  std::vector<int32_t> no_indices;
  join(&mesh->colours, &no_indices, part.colours, {}, 3);
  join(&mesh->tex_coords, &mesh->tex_coord_indices, part.tex_coords, part.tex_coord_indices, 2);
  join(&mesh->normals, &mesh->normal_indices, part.normals, part.normal_indices, 3);
  join(&mesh->positions, &mesh->polygons, part.positions, part.polygons, 3);
  mesh->material_libraries.clear();
  mesh->material_names.clear();
  mesh->polygon_materials.clear();
}

void WriteOff(std::ostream& out, const MeshFile& mesh) {
  out << "OFF\n" << mesh.vertex_count() << ' ' << mesh.polygon_count() << " 0\n";
  // The classic locale keeps the decimal point a point. The default precision is six significant
  // digits, so 0.1234567 is written as 0.123457; WriteObj keeps the exact float.
  std::ostringstream number;
  number.imbue(std::locale::classic());
  for (size_t i = 0; i < mesh.positions.size(); i += 3) {
    number.str("");
    number << mesh.positions[i] << ' ' << mesh.positions[i + 1] << ' ' << mesh.positions[i + 2];
    out << number.str() << '\n';
  }
  // OFF puts the corner count before the indices, so corners wait here until the terminator: 0 1 2
  // -1 becomes "3 0 1 2".
  std::vector<int32_t> polygon;
  for (int32_t v : mesh.polygons) {
    if (v >= 0) {
      polygon.push_back(v);
      continue;
    }
    out << polygon.size();
    for (int32_t p : polygon) out << ' ' << p;
    out << '\n';
    polygon.clear();
  }
}

namespace {

// Shortest text that reads back to the same float, independent of the locale.
void PutFloat(std::ostream& out, float value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  // to_chars writes no terminating zero, so the length comes from the end pointer.
  out.write(text, result.ptr - text);
}

void PutFloats(std::ostream& out, const char* record, const std::vector<float>& values,
               size_t components) {
  // Adding components to i, rather than subtracting from size(), avoids unsigned wrap on an empty
  // list; an incomplete last group is not written.
  for (size_t i = 0; i + components <= values.size(); i += components) {
    out << record;
    for (size_t k = 0; k < components; ++k) {
      out << ' ';
      PutFloat(out, values[i + k]);
    }
    out << '\n';
  }
}

}  // namespace

void WriteObj(std::ostream& out, const MeshFile& mesh) {
  const bool colours = mesh.colours.size() == mesh.positions.size();
  for (size_t v = 0; v + 3 <= mesh.positions.size(); v += 3) {
    out << 'v';
    for (size_t k = 0; k < 3; ++k) {
      out << ' ';
      PutFloat(out, mesh.positions[v + k]);
    }
    for (size_t k = 0; colours && k < 3; ++k) {
      out << ' ';
      PutFloat(out, mesh.colours[v + k]);
    }
    out << '\n';
  }
  // Values precede the faces because ReadObj resolves an index against the elements read so far.
  PutFloats(out, "vt", mesh.tex_coords, 2);
  PutFloats(out, "vn", mesh.normals, 3);
  // A list is written only when it has one entry per entry of polygons, since the loop below reads
  // them all at the same p.
  const bool tex = mesh.tex_coord_indices.size() == mesh.polygons.size();
  const bool normals = mesh.normal_indices.size() == mesh.polygons.size();
  // Tells whether an f line has been started, so a terminator without corners writes no empty line
  // and a last polygon without -1 still gets its line end.
  bool open = false;
  for (size_t p = 0; p < mesh.polygons.size(); ++p) {
    if (mesh.polygons[p] < 0) {
      if (open) out << '\n';
      open = false;
      continue;
    }
    out << (open ? " " : "f ");
    open = true;
    out << mesh.polygons[p] + 1;
    // For indices 0, 2 and 4 this gives "1/3/5", without normals "1/3", and without texture
    // coordinates "1//5".
    if (tex || normals) out << '/';
    if (tex) out << mesh.tex_coord_indices[p] + 1;
    if (normals) out << '/' << mesh.normal_indices[p] + 1;
  }
  if (open) out << '\n';
}

bool FromFaceSet(const qc::CMeshCodecFaceSet& face_set, MeshFile* mesh, std::string* error) {
  *mesh = MeshFile();
  if (face_set.coordinates != nullptr) mesh->positions = face_set.coordinates->values;
  mesh->polygons = face_set.coordinate_indices;
  // A list that ends without -1 still closes its last polygon.
  if (!mesh->polygons.empty() && mesh->polygons.back() >= 0) mesh->polygons.push_back(-1);
  // A property bound to vertices becomes an index list equal to the coordinate indices.
  auto take = [&](const std::vector<float>& values, const std::vector<int32_t>& indices,
                  size_t components, const char* what, std::vector<float>* out_values,
                  std::vector<int32_t>* out_indices) {
    // Compares entry counts: for 8 vertices, 16 texture floats give 16 / 2 * 3 = 24, the size of
    // positions.
    const bool per_vertex =
        indices.empty() && values.size() / components * 3 == mesh->positions.size();
    // Values with no list and a count that does not match the vertices are left out without an
    // error.
    if (indices.empty() && !per_vertex) return true;
    std::vector<int32_t> list = per_vertex ? mesh->polygons : indices;
    if (list.back() >= 0) list.push_back(-1);
    if (list.size() != mesh->polygons.size()) {
      *error = std::string(what) + " index list does not follow the polygons";
      return false;
    }
    // Terminators must stand at the same places and indices must lie within values. The outputs
    // are assigned after the whole list passes, so a refused property leaves them empty.
    for (size_t p = 0; p < list.size(); ++p) {
      if ((list[p] < 0) != (mesh->polygons[p] < 0) ||
          (list[p] >= 0 && static_cast<size_t>(list[p]) >= values.size() / components)) {
        *error = std::string(what) + " index list does not follow the polygons";
        return false;
      }
    }
    *out_values = values;
    *out_indices = std::move(list);
    return true;
  };
  if (face_set.tex_coords != nullptr &&
      !take(face_set.tex_coords->values, face_set.tex_coord_indices, 2, "texture-coordinate",
            &mesh->tex_coords, &mesh->tex_coord_indices)) {
    return false;
  }
  if (face_set.normals != nullptr && !take(face_set.normals->values, face_set.normal_indices, 3,
                                           "normal", &mesh->normals, &mesh->normal_indices)) {
    return false;
  }
  if (face_set.colours != nullptr && face_set.colour_indices.empty() &&
      face_set.colours->values.size() == mesh->positions.size()) {
    mesh->colours = face_set.colours->values;
  }
  return true;
}

qc::CMeshCodecFaceSet ToFaceSet(const MeshFile& mesh) {
  qc::CMeshCodecFaceSet face_set;
  // Created even for an empty mesh, while the other nodes are created only for properties the mesh
  // has; FromFaceSet tests them for null.
  face_set.coordinates = std::make_shared<qc::CMeshCodecCoordinates>();
  face_set.coordinates->values = mesh.positions;
  face_set.coordinate_indices = mesh.polygons;
  if (!mesh.colours.empty()) {
    face_set.colours = std::make_shared<qc::CMeshCodecColors>();
    face_set.colours->values = mesh.colours;
  }
  // The index list decides, not the values: FromFaceSet takes values without a list as bound per
  // vertex, which would misread per-corner data.
  if (!mesh.tex_coord_indices.empty()) {
    face_set.tex_coords = std::make_shared<qc::CMeshCodecTexCoords>();
    face_set.tex_coords->values = mesh.tex_coords;
    face_set.tex_coord_indices = mesh.tex_coord_indices;
  }
  if (!mesh.normal_indices.empty()) {
    face_set.normals = std::make_shared<qc::CMeshCodecNormals>();
    face_set.normals->values = mesh.normals;
    face_set.normal_indices = mesh.normal_indices;
  }
  return face_set;
}

}  // namespace plenar::tools
