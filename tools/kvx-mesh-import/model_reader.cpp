#include "tools/kvx-mesh-import/model_reader.h"

#include <assimp/GltfMaterial.h>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <jpeglib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <optional>

#include "platform/base/file_bytes.h"
#include "platform/base/pipe_io.h"

namespace plenar::tools {
namespace {

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void JpegFailed(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  info->err->format_message(info, error->message);
  std::longjmp(error->jump, 1);
}

// libjpeg reports errors by longjmp: nothing here may need destroying but the decoder.
bool DecodeJpeg(const std::vector<uint8_t>& bytes, platform::base::PngImage* out,
                std::string* error) {
  jpeg_decompress_struct info{};
  JpegError failure{};
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = JpegFailed;
  platform::base::PngImage* decoded = new platform::base::PngImage();
  if (setjmp(failure.jump)) {
    jpeg_destroy_decompress(&info);
    delete decoded;
    *error = failure.message;
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  decoded->width = info.output_width;
  decoded->height = info.output_height;
  decoded->samples.resize(static_cast<size_t>(info.output_width) * info.output_height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row =
        decoded->samples.data() + static_cast<size_t>(info.output_scanline) * info.output_width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  *out = std::move(*decoded);
  delete decoded;
  return true;
}

// The private writable memory the process holds now, as RLIMIT_DATA counts it.
uint64_t DataHeld() {
  std::ifstream status("/proc/self/status");
  std::string line;
  uint64_t held_kib = 0;
  while (std::getline(status, line)) {
    if (line.rfind("VmData:", 0) == 0) held_kib = std::strtoull(line.c_str() + 7, nullptr, 10);
  }
  return held_kib * 1024;
}

// What is left of the memory the process may still take; unbounded without a limit.
uint64_t MemoryLeft() {
  rlimit limit{};
  if (getrlimit(RLIMIT_DATA, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<uint64_t>::max();
  const uint64_t held = DataHeld();
  return limit.rlim_cur > held ? limit.rlim_cur - held : 0;
}

// The bytes of a file the model is made of grow its allowance, as its own bytes do.
void GrowAllowance(uint64_t bytes) {
  rlimit limit{};
  if (getrlimit(RLIMIT_DATA, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  limit.rlim_cur += std::min<uint64_t>(bytes, uint64_t{1} << 40) * 64;
  if (limit.rlim_max != RLIM_INFINITY) limit.rlim_cur = std::min(limit.rlim_cur, limit.rlim_max);
  setrlimit(RLIMIT_DATA, &limit);
}

// The model's folder: every file the model or the library reads must resolve inside it.
class ModelFolder {
 public:
  explicit ModelFolder(const std::filesystem::path& model) {
    std::error_code code;
    folder_ = std::filesystem::weakly_canonical(
        std::filesystem::absolute(model, code).parent_path(), code);
  }

  // The bytes of path (resolved after links), or nothing with the reason the reference is
  // refused or cannot be read.
  std::optional<std::vector<uint8_t>> Read(const std::filesystem::path& path,
                                           std::string* why) const {
    std::error_code code;
    const std::filesystem::path real =
        std::filesystem::weakly_canonical(std::filesystem::absolute(path, code), code);
    if (code || !Inside(real)) {
      *why = "outside the model's folder";
      return std::nullopt;
    }
    const int fd = platform::base::OpenRegularFile(real.string());
    if (fd < 0) {
      *why = std::filesystem::exists(real, code) ? "not a regular file" : "no such file";
      return std::nullopt;
    }
    struct stat info {};
    const bool sized = fstat(fd, &info) == 0;
    platform::base::CloseFd(fd);
    // Read whole, it must fit in what is left of the memory, with room to decode it.
    const uint64_t left = MemoryLeft();
    if (!sized || static_cast<uint64_t>(info.st_size) > left / 2) {
      *why = "larger than the model's memory allows";
      return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> bytes =
        platform::base::ReadRegularFileBytes(real.string(), static_cast<size_t>(left / 2));
    if (!bytes) {
      *why = "cannot be read";
      return std::nullopt;
    }
    GrowAllowance(bytes->size());
    return bytes;
  }

 private:
  bool Inside(const std::filesystem::path& real) const {
    auto it = real.begin();
    for (const auto& part : folder_) {
      if (it == real.end() || *it != part) return false;
      ++it;
    }
    return it != real.end();
  }

  std::filesystem::path folder_;
};

// The library's file access: reads only, inside the model's folder, each file read
// whole within the memory left. A reference refused is noted for the warnings.
class FolderIo : public Assimp::IOSystem {
 public:
  FolderIo(const ModelFolder& folder, std::vector<std::string>* refused)
      : folder_(folder), refused_(refused) {}
  bool Exists(const char* file) const override {
    std::error_code code;
    return std::filesystem::is_regular_file(file, code);
  }
  char getOsSeparator() const override { return '/'; }
  Assimp::IOStream* Open(const char* file, const char* mode) override {
    if (std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr ||
        std::strchr(mode, '+') != nullptr)
      return nullptr;
    std::string why;
    std::optional<std::vector<uint8_t>> bytes = folder_.Read(file, &why);
    if (!bytes) {
      const std::string note = std::string("the reference ") + file + " left out: " + why;
      if (std::find(refused_->begin(), refused_->end(), note) == refused_->end())
        refused_->push_back(note);
      return nullptr;
    }
    auto* copy = new uint8_t[bytes->size() + 1];
    std::memcpy(copy, bytes->data(), bytes->size());
    return new Assimp::MemoryIOStream(copy, bytes->size(), /*own=*/true);
  }
  void Close(Assimp::IOStream* stream) override { delete stream; }
  bool CreateDirectory(const std::string&) override { return false; }
  bool ChangeDirectory(const std::string&) override { return false; }
  bool DeleteFile(const std::string&) override { return false; }

 private:
  const ModelFolder& folder_;
  std::vector<std::string>* refused_;
};

// How a material takes its texture's alpha. glTF says it (alphaMode): OPAQUE ignores the
// alpha, MASK cuts the picture at alphaCutoff (clear below it, opaque above), BLEND keeps
// it. Other formats say nothing: the alpha is kept as the picture holds it.
struct AlphaMode {
  enum Use { kKept, kIgnored, kCut } use = kKept;
  float cutoff = 0.5f;
  std::string Key() const { return use == kKept ? "" : use == kIgnored ? "opaque" : "cut"; }
};

AlphaMode AlphaModeOf(const aiMaterial& material) {
  AlphaMode mode;
  aiString said;
  if (material.Get(AI_MATKEY_GLTF_ALPHAMODE, said) != AI_SUCCESS) return mode;
  const std::string text = said.C_Str();
  if (text == "OPAQUE") mode.use = AlphaMode::kIgnored;
  if (text == "MASK") {
    mode.use = AlphaMode::kCut;
    float cutoff = 0.5f;
    if (material.Get(AI_MATKEY_GLTF_ALPHACUTOFF, cutoff) == AI_SUCCESS && std::isfinite(cutoff))
      mode.cutoff = cutoff;
  }
  return mode;
}

void ApplyAlphaMode(const AlphaMode& mode, platform::base::PngImage* image) {
  if (image->Channels() != 4 || mode.use == AlphaMode::kKept) return;
  std::vector<uint8_t>& s = image->samples;
  if (mode.use == AlphaMode::kCut) {
    for (size_t i = 3; i < s.size(); i += 4) s[i] = s[i] >= mode.cutoff * 255.0f ? 255 : 0;
    return;
  }
  size_t out = 0;
  for (size_t i = 0; i + 3 < s.size(); i += 4) {
    s[out++] = s[i];
    s[out++] = s[i + 1];
    s[out++] = s[i + 2];
  }
  s.resize(out);
  image->alpha = false;
}

// The material's diffuse texture, read as a picture: held in the model ("*N", or its
// name) or a file in the model's folder. Empty name and a warning when it cannot be read.
std::string ReadTexture(const aiScene& scene, const aiMaterial& material, const ModelFolder& folder,
                        const std::filesystem::path& model_folder, ImportMaterials* out,
                        std::map<std::string, std::string>* known,
                        std::vector<std::string>* warnings) {
  aiString written;
  if (material.GetTexture(aiTextureType_DIFFUSE, 0, &written) != AI_SUCCESS &&
      material.GetTexture(aiTextureType_BASE_COLOR, 0, &written) != AI_SUCCESS)
    return "";
  const std::string text = written.C_Str();
  if (text.empty()) return "";
  // A picture that materials take with different alpha modes is a texture per mode.
  const AlphaMode alpha = AlphaModeOf(material);
  const std::string key = text + '\n' + alpha.Key();
  if (const auto it = known->find(key); it != known->end()) return it->second;
  std::string& name = (*known)[key];
  std::vector<uint8_t> bytes;
  std::string where;
  if (const aiTexture* held = scene.GetEmbeddedTexture(written.C_Str())) {
    where = "the texture " + text + " held in the model";
    if (held->mHeight != 0) {
      warnings->push_back(where + " left out: not a PNG or JPEG image");
      return "";
    }
    const auto* data = reinterpret_cast<const uint8_t*>(held->pcData);
    bytes.assign(data, data + held->mWidth);
  } else {
    const std::filesystem::path local = LocalPath(text);
    where = "texture " + text;
    std::string why;
    std::optional<std::vector<uint8_t>> read;
    if (local.is_absolute())
      why = "an absolute path";
    else
      read = folder.Read(model_folder / local, &why);
    if (!read) {
      warnings->push_back(where + " left out: " + why);
      return "";
    }
    bytes = std::move(*read);
  }
  ImportTexture texture;
  std::string error;
  if (!DecodeTextureImage(bytes, &texture.image, &error)) {
    warnings->push_back(where + " left out: " + error);
    return "";
  }
  ApplyAlphaMode(alpha, &texture.image);
  if (texture.image.width > kMaxTextureSide || texture.image.height > kMaxTextureSide) {
    warnings->push_back(where + " left out: larger than " + std::to_string(kMaxTextureSide) +
                        " pixels a side");
    return "";
  }
  // Texture names are the files' stems, made unique, also against the texture that may
  // show the vertices' colours.
  std::string stem = LocalPath(text).stem().string();
  if (stem.empty() || stem[0] == '*') stem = "texture" + std::to_string(out->textures.size());
  texture.name = stem;
  const auto taken = [&](const std::string& n) {
    return n == kVertexColourTexture ||
           std::any_of(out->textures.begin(), out->textures.end(),
                       [&](const ImportTexture& t) { return t.name == n; });
  };
  for (int k = 2; taken(texture.name); ++k) texture.name = stem + "-" + std::to_string(k);
  name = texture.name;
  out->textures.push_back(std::move(texture));
  return name;
}

// Whether two segments cross at a point inside both (touching ends do not count).
bool SegmentsCross(const double a[2], const double b[2], const double c[2], const double d[2]) {
  const auto side = [](const double p[2], const double q[2], const double r[2]) {
    const double cross = (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
    return cross > 0 ? 1 : cross < 0 ? -1 : 0;
  };
  const int abc = side(a, b, c), abd = side(a, b, d), cda = side(c, d, a), cdb = side(c, d, b);
  return abc * abd < 0 && cda * cdb < 0;
}

// Whether a polygon's outline crosses itself, seen along its mean normal. Each test of a
// pair of edges costs one from work_left; once it is spent, polygons are not tested.
bool CrossesItself(const aiMesh& mesh, const aiFace& face, uint64_t* work_left) {
  const unsigned n = face.mNumIndices;
  if (n < 4) return false;
  const uint64_t pairs = uint64_t{n} * n / 2;
  if (pairs > *work_left) return false;
  *work_left -= pairs;
  double normal[3] = {0, 0, 0};
  for (unsigned i = 0; i < n; ++i) {
    const aiVector3D& p = mesh.mVertices[face.mIndices[i]];
    const aiVector3D& q = mesh.mVertices[face.mIndices[(i + 1) % n]];
    normal[0] += (static_cast<double>(p.y) - q.y) * (static_cast<double>(p.z) + q.z);
    normal[1] += (static_cast<double>(p.z) - q.z) * (static_cast<double>(p.x) + q.x);
    normal[2] += (static_cast<double>(p.x) - q.x) * (static_cast<double>(p.y) + q.y);
  }
  // Seen along the normal's largest axis: the other two coordinates. A polygon whose
  // parts turn opposite ways (a bow-tie) may have no mean normal: then along the axis of
  // its smallest extent.
  double low[3], high[3];
  for (int k = 0; k < 3; ++k) low[k] = high[k] = mesh.mVertices[face.mIndices[0]][k];
  for (unsigned i = 1; i < n; ++i) {
    for (int k = 0; k < 3; ++k) {
      low[k] = std::min<double>(low[k], mesh.mVertices[face.mIndices[i]][k]);
      high[k] = std::max<double>(high[k], mesh.mVertices[face.mIndices[i]][k]);
    }
  }
  int drop = 0;
  const double size = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
  const double largest =
      std::max({std::fabs(normal[0]), std::fabs(normal[1]), std::fabs(normal[2])});
  for (int k = 1; k < 3; ++k) {
    if (largest > 1e-6 * size * size ? std::fabs(normal[k]) > std::fabs(normal[drop])
                                     : high[k] - low[k] < high[drop] - low[drop])
      drop = k;
  }
  const int u = drop == 0 ? 1 : 0, v = drop == 2 ? 1 : 2;
  std::vector<std::array<double, 2>> points(n);
  for (unsigned i = 0; i < n; ++i) {
    const aiVector3D& p = mesh.mVertices[face.mIndices[i]];
    points[i] = {static_cast<double>(p[u]), static_cast<double>(p[v])};
  }
  for (unsigned i = 0; i < n; ++i) {
    for (unsigned j = i + 2; j < n; ++j) {
      if (i == 0 && j == n - 1) continue;  // neighbours through the closing edge
      if (SegmentsCross(points[i].data(), points[(i + 1) % n].data(), points[j].data(),
                        points[(j + 1) % n].data()))
        return true;
    }
  }
  return false;
}

// What the child hands back: the read's result as plain values, in the order below.
class Message {
 public:
  template <typename T>
  void Put(const std::vector<T>& values) {
    PutSize(values.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
    bytes_.insert(bytes_.end(), bytes, bytes + values.size() * sizeof(T));
  }
  void Put(const std::string& text) { Put(std::vector<char>(text.begin(), text.end())); }
  void Put(const std::vector<std::string>& texts) {
    PutSize(texts.size());
    for (const std::string& text : texts) Put(text);
  }
  void PutSize(uint64_t size) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&size);
    bytes_.insert(bytes_.end(), bytes, bytes + sizeof size);
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads a Message back; every size is checked against the bytes that remain.
class MessageReader {
 public:
  explicit MessageReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  template <typename T>
  bool Get(std::vector<T>* values) {
    uint64_t count = 0;
    if (!GetSize(&count) || count > (bytes_.size() - at_) / sizeof(T)) return false;
    values->resize(static_cast<size_t>(count));
    if (count == 0) return true;  // memcpy may not be given an empty vector's null data
    std::memcpy(values->data(), bytes_.data() + at_, values->size() * sizeof(T));
    at_ += values->size() * sizeof(T);
    return true;
  }
  bool Get(std::string* text) {
    std::vector<char> chars;
    if (!Get(&chars)) return false;
    text->assign(chars.begin(), chars.end());
    return true;
  }
  bool Get(std::vector<std::string>* texts) {
    uint64_t count = 0;
    if (!GetSize(&count) || count > (bytes_.size() - at_) / sizeof count) return false;
    texts->resize(static_cast<size_t>(count));
    for (std::string& text : *texts)
      if (!Get(&text)) return false;
    return true;
  }
  bool GetSize(uint64_t* size) {
    if (bytes_.size() - at_ < sizeof *size) return false;
    std::memcpy(size, bytes_.data() + at_, sizeof *size);
    at_ += sizeof *size;
    return true;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
};

struct ReadResult {
  bool read = false;
  MeshFile mesh;
  ImportMaterials materials;
  std::vector<std::string> warnings;
  std::string error;
};

void PutResult(const ReadResult& r, Message* m) {
  m->PutSize(r.read ? 1 : 0);
  m->Put(r.error);
  m->Put(r.warnings);
  m->Put(r.mesh.positions);
  m->Put(r.mesh.polygons);
  m->Put(r.mesh.tex_coords);
  m->Put(r.mesh.tex_coord_indices);
  m->Put(r.mesh.normals);
  m->Put(r.mesh.normal_indices);
  m->Put(r.mesh.material_names);
  m->Put(r.mesh.polygon_materials);
  m->PutSize(r.materials.materials.size());
  for (const ImportMaterial& material : r.materials.materials) {
    m->Put(material.name);
    m->Put(std::vector<float>{material.diffuse.x, material.diffuse.y, material.diffuse.z});
    m->Put(material.texture);
  }
  m->PutSize(r.materials.textures.size());
  for (const ImportTexture& texture : r.materials.textures) {
    m->Put(texture.name);
    m->PutSize(texture.image.width);
    m->PutSize(texture.image.height);
    m->PutSize((texture.image.colour ? 1 : 0) | (texture.image.alpha ? 2 : 0));
    m->Put(texture.image.samples);
  }
}

bool GetResult(const std::vector<uint8_t>& bytes, ReadResult* r) {
  MessageReader in(bytes);
  uint64_t read = 0, count = 0;
  bool ok = in.GetSize(&read) && in.Get(&r->error) && in.Get(&r->warnings) &&
            in.Get(&r->mesh.positions) && in.Get(&r->mesh.polygons) &&
            in.Get(&r->mesh.tex_coords) && in.Get(&r->mesh.tex_coord_indices) &&
            in.Get(&r->mesh.normals) && in.Get(&r->mesh.normal_indices) &&
            in.Get(&r->mesh.material_names) && in.Get(&r->mesh.polygon_materials) &&
            in.GetSize(&count) && count <= bytes.size();
  r->read = read == 1;
  for (uint64_t i = 0; ok && i < count; ++i) {
    ImportMaterial material;
    std::vector<float> diffuse;
    ok = in.Get(&material.name) && in.Get(&diffuse) && diffuse.size() == 3 &&
         in.Get(&material.texture);
    if (ok) material.diffuse = {diffuse[0], diffuse[1], diffuse[2]};
    r->materials.materials.push_back(std::move(material));
  }
  ok = ok && in.GetSize(&count) && count <= bytes.size();
  for (uint64_t i = 0; ok && i < count; ++i) {
    ImportTexture texture;
    uint64_t width = 0, height = 0, kind = 0;
    ok = in.Get(&texture.name) && in.GetSize(&width) && in.GetSize(&height) && in.GetSize(&kind) &&
         in.Get(&texture.image.samples) && width <= kMaxTextureSide && height <= kMaxTextureSide;
    texture.image.width = static_cast<uint32_t>(width);
    texture.image.height = static_cast<uint32_t>(height);
    texture.image.colour = (kind & 1) != 0;
    texture.image.alpha = (kind & 2) != 0;
    ok = ok && texture.image.samples.size() ==
                   size_t{texture.image.width} * texture.image.height * texture.image.Channels();
    r->materials.textures.push_back(std::move(texture));
  }
  return ok && in.AtEnd();
}

ReadResult ReadHere(const std::filesystem::path& path);

// Runs the read in a child process under the model's limits and takes its result
// through a pipe. Whatever the child does (fails an allocation, overflows its stack,
// crashes, says something that does not parse), the parent sees a refusal.
ReadResult ReadInChild(const std::filesystem::path& path, uint64_t allowance) {
  ReadResult failed;
  failed.error = "the model cannot be read";
  platform::base::PipeEnds pipe;
  if (!platform::base::CreatePipe(&pipe)) return failed;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    platform::base::CloseFd(pipe.read);
    platform::base::CloseFd(pipe.write);
    return failed;
  }
  if (child == 0) {
    platform::base::CloseFd(pipe.read);
    // The limits hold from here on: no core file, no file written, a bounded stack and
    // the allowance over what the process already holds.
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    setrlimit(RLIMIT_FSIZE, &none);
    const rlimit stack{kModelStackBytes, kModelStackBytes};
    setrlimit(RLIMIT_STACK, &stack);
    const rlimit data{DataHeld() + allowance, RLIM_INFINITY};
    setrlimit(RLIMIT_DATA, &data);
    Message message;
    try {
      PutResult(ReadHere(path), &message);
    } catch (const std::exception&) {
      _exit(3);
    }
    const bool sent =
        platform::base::WriteAll(pipe.write, message.bytes().data(), message.bytes().size());
    _exit(sent ? 0 : 4);
  }
  platform::base::CloseFd(pipe.write);
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  bool cut = false;
  for (;;) {
    const int64_t n = platform::base::ReadSome(pipe.read, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // The child's answer is no larger than what it may hold.
    if (static_cast<uint64_t>(n) > allowance - std::min<uint64_t>(allowance, bytes.size())) {
      cut = true;
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  platform::base::CloseFd(pipe.read);
  if (cut) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ReadResult result;
  if (cut || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !GetResult(bytes, &result))
    return failed;
  return result;
}
ReadResult ReadHere(const std::filesystem::path& path) {
  ReadResult r;
  const ModelFolder folder(path);
  std::vector<std::string> refused;
  Assimp::Importer importer;
  importer.SetIOHandler(new FolderIo(folder, &refused));  // the importer owns it
  // Lines and points are no faces of a mesh.
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                              aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  // Read as the file has it, so that its polygons can be looked at before they are cut;
  // the structure is checked (indices within their arrays) with the steps that follow.
  // The scene is the importer's; faces are taken out of it in place.
  aiScene* scene = const_cast<aiScene*>(importer.ReadFile(path.string(), 0));
  const auto finish = [&](const std::string& error) {
    r.warnings.insert(r.warnings.begin(), refused.begin(), refused.end());
    // The library reports a refused allocation by the exception's name.
    r.error = error.find("bad_alloc") == std::string::npos
                  ? error
                  : "the model cannot be read: it needs more memory than its size allows";
    return r;
  };
  if (scene == nullptr) {
    const std::string said = importer.GetErrorString();
    return finish(said.empty() ? "not a model file" : said);
  }
  // The polygons as the file gives them, before they are cut into triangles. One with a
  // corner that is not a finite number is taken out here: joined with other vertices or
  // cut, it would turn into something else.
  uint64_t polygons = 0, crossing = 0, not_finite = 0;
  uint64_t work_left = uint64_t{1} << 24;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    aiMesh& part = *scene->mMeshes[m];
    if (part.mVertices == nullptr || part.mFaces == nullptr) continue;
    unsigned kept = 0;
    for (unsigned f = 0; f < part.mNumFaces; ++f) {
      const aiFace& face = part.mFaces[f];
      if (face.mNumIndices < 3 || face.mIndices == nullptr ||
          std::any_of(face.mIndices, face.mIndices + face.mNumIndices,
                      [&](unsigned v) { return v >= part.mNumVertices; })) {
        if (kept != f) part.mFaces[kept] = face;
        ++kept;
        continue;
      }
      if (std::any_of(face.mIndices, face.mIndices + face.mNumIndices, [&](unsigned v) {
            const aiVector3D& p = part.mVertices[v];
            return !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z);
          })) {
        ++not_finite;
        continue;
      }
      ++polygons;
      if (CrossesItself(part, face, &work_left)) ++crossing;
      if (kept != f) part.mFaces[kept] = face;
      ++kept;
    }
    part.mNumFaces = kept;
  }
  if (not_finite > 0) {
    r.warnings.push_back(std::to_string(not_finite) +
                         " polygons left out: a corner's coordinates are not finite numbers");
  }
  if (polygons == 0) {
    return finish(scene->mNumMeshes == 0 ? "the model holds no geometry"
                  : not_finite > 0       ? "the model holds no polygon with finite coordinates"
                                         : "the model holds no polygon, only points or lines");
  }
  if (crossing > 0) {
    r.warnings.push_back(std::to_string(crossing) +
                         " polygons cross themselves: they are cut into triangles as listed, "
                         "which covers other than their outline");
  }
  scene = const_cast<aiScene*>(importer.ApplyPostProcessing(
      aiProcess_ValidateDataStructure | aiProcess_Triangulate | aiProcess_PreTransformVertices |
      aiProcess_GenSmoothNormals | aiProcess_SortByPType | aiProcess_JoinIdenticalVertices));
  if (scene == nullptr || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) != 0) {
    const std::string said = importer.GetErrorString();
    return finish(said.empty() ? "the model cannot be read" : said);
  }

  // The materials as the model gives them, then the twins faces need (see model_reader.h).
  ImportMaterials& materials = r.materials;
  MeshFile& mesh = r.mesh;
  std::map<std::string, std::string> textures;
  const std::filesystem::path model_folder = std::filesystem::absolute(path).parent_path();
  for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
    const aiMaterial& source = *scene->mMaterials[i];
    ImportMaterial material{"", kDefaultDiffuse, ""};
    aiString name;
    if (source.Get(AI_MATKEY_NAME, name) == AI_SUCCESS) material.name = name.C_Str();
    if (material.name.empty()) material.name = "material" + std::to_string(i);
    aiColor4D diffuse;
    if (aiGetMaterialColor(&source, AI_MATKEY_COLOR_DIFFUSE, &diffuse) == AI_SUCCESS)
      material.diffuse = {diffuse.r, diffuse.g, diffuse.b};
    material.texture =
        ReadTexture(*scene, source, folder, model_folder, &materials, &textures, &r.warnings);
    materials.materials.push_back(std::move(material));
  }
  std::map<std::pair<unsigned, int>, int32_t> twins;  // (material, kind) -> its index
  const auto twin = [&](unsigned of, int kind) {
    const auto [it, made] =
        twins.emplace(std::pair{of, kind}, static_cast<int32_t>(materials.materials.size()));
    if (made) {
      ImportMaterial copy = materials.materials[of];
      copy.name += kind == 0 ? " (flat)" : " (vertex colours)";
      copy.texture = kind == 0 ? "" : kVertexColourTexture;
      if (kind == 1) copy.diffuse = {1, 1, 1};
      materials.materials.push_back(std::move(copy));
    }
    return it->second;
  };

  bool all_normals = true, any_uv = false, any_colours = false;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh& part = *scene->mMeshes[m];
    all_normals = all_normals && part.HasNormals();
    const bool textured = part.mMaterialIndex < scene->mNumMaterials &&
                          !materials.materials[part.mMaterialIndex].texture.empty();
    any_uv = any_uv || (textured && part.HasTextureCoords(0));
    any_colours =
        any_colours || (!(textured && part.HasTextureCoords(0)) && part.HasVertexColors(0));
  }
  std::vector<bool> coloured;  // per polygon: shows its vertices' colours
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh& part = *scene->mMeshes[m];
    const unsigned material = part.mMaterialIndex < scene->mNumMaterials ? part.mMaterialIndex : 0;
    const bool textured =
        !materials.materials.empty() && !materials.materials[material].texture.empty();
    const bool shows_texture = textured && part.HasTextureCoords(0);
    const bool shows_colours = !shows_texture && part.HasVertexColors(0);
    int32_t used = static_cast<int32_t>(material);
    if (shows_colours)
      used = twin(material, 1);
    else if (textured && !shows_texture)
      used = twin(material, 0);
    const auto base = static_cast<int32_t>(mesh.vertex_count());
    for (unsigned v = 0; v < part.mNumVertices; ++v) {
      const aiVector3D& p = part.mVertices[v];
      mesh.positions.insert(mesh.positions.end(), {p.x, p.y, p.z});
      if (any_colours) {
        const aiColor4D c = part.HasVertexColors(0) ? part.mColors[0][v] : aiColor4D(1, 1, 1, 1);
        mesh.colours.insert(mesh.colours.end(), {c.r, c.g, c.b});
      }
      if (any_uv) {
        const aiVector3D t = shows_texture ? part.mTextureCoords[0][v] : aiVector3D();
        mesh.tex_coords.insert(mesh.tex_coords.end(), {t.x, t.y});
      }
      if (all_normals)
        mesh.normals.insert(mesh.normals.end(),
                            {part.mNormals[v].x, part.mNormals[v].y, part.mNormals[v].z});
    }
    for (unsigned f = 0; f < part.mNumFaces; ++f) {
      const aiFace& face = part.mFaces[f];
      if (face.mNumIndices != 3) continue;
      for (unsigned k = 0; k < 3; ++k) {
        const int32_t index = base + static_cast<int32_t>(face.mIndices[k]);
        mesh.polygons.push_back(index);
        if (any_uv || any_colours) mesh.tex_coord_indices.push_back(index);
        if (all_normals) mesh.normal_indices.push_back(index);
      }
      mesh.polygons.push_back(-1);
      if (any_uv || any_colours) mesh.tex_coord_indices.push_back(-1);
      if (all_normals) mesh.normal_indices.push_back(-1);
      mesh.polygon_materials.push_back(used);
      coloured.push_back(shows_colours);
    }
  }
  if (mesh.polygons.empty()) return finish("the model holds no polygon");
  if (any_colours) {
    if (mesh.tex_coords.empty())
      mesh.tex_coords.assign(2 * static_cast<size_t>(mesh.vertex_count()), 0.0f);
    materials.textures.push_back(BakeVertexColours(&mesh, coloured));
  }
  mesh.colours.clear();
  for (const ImportMaterial& material : materials.materials)
    mesh.material_names.push_back(material.name);
  r.read = true;
  return finish("");
}

}  // namespace

bool DecodeTextureImage(const std::vector<uint8_t>& bytes, platform::base::PngImage* image,
                        std::string* error) {
  static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
  static constexpr uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
  if (bytes.size() >= 4 && std::equal(kPng, kPng + 4, bytes.begin()))
    return platform::base::ReadPngBytes(bytes, image, error, /*keep_alpha=*/true, kMaxTextureSide);
  if (bytes.size() >= 3 && std::equal(kJpeg, kJpeg + 3, bytes.begin()))
    return DecodeJpeg(bytes, image, error);
  *error = "not a PNG or JPEG image";
  return false;
}

bool ReadModel(const std::filesystem::path& path, MeshFile* mesh, ImportMaterials* materials,
               std::vector<std::string>* warnings, std::string* error) {
  // The model itself is read only when it is a regular file: a FIFO would hold the read
  // for ever, a device would never end.
  struct stat info {};
  const int fd = platform::base::OpenRegularFile(path.string());
  if (fd < 0 || fstat(fd, &info) != 0) {
    platform::base::CloseFd(fd);
    std::error_code code;
    *error = std::filesystem::exists(path, code) ? "not a regular file" : "no such file";
    return false;
  }
  platform::base::CloseFd(fd);
  const uint64_t bytes = static_cast<uint64_t>(info.st_size);
  const uint64_t allowance = kModelBaseBytes + std::min<uint64_t>(bytes, uint64_t{1} << 40) * 64;
  ReadResult result = ReadInChild(path, allowance);
  warnings->insert(warnings->end(), result.warnings.begin(), result.warnings.end());
  if (!result.read) {
    *error = result.error.empty() ? "the model cannot be read" : result.error;
    return false;
  }
  *mesh = std::move(result.mesh);
  *materials = std::move(result.materials);
  return true;
}

}  // namespace plenar::tools
