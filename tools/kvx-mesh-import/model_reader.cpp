#include "tools/kvx-mesh-import/model_reader.h"

#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <jpeglib.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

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

bool ReadBytes(const std::filesystem::path& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The material's diffuse texture, read as a picture: held in the model ("*N", or its
// name) or a file beside it. Empty name and a warning when it cannot be read.
std::string ReadTexture(const aiScene& scene, const aiMaterial& material,
                        const std::filesystem::path& folder, ImportMaterials* out,
                        std::map<std::string, std::string>* known,
                        std::vector<std::string>* warnings) {
  aiString written;
  if (material.GetTexture(aiTextureType_DIFFUSE, 0, &written) != AI_SUCCESS &&
      material.GetTexture(aiTextureType_BASE_COLOR, 0, &written) != AI_SUCCESS)
    return "";
  const std::string text = written.C_Str();
  if (text.empty()) return "";
  if (const auto it = known->find(text); it != known->end()) return it->second;
  std::string& name = (*known)[text];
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
    const std::filesystem::path path = folder / LocalPath(text);
    where = "texture " + path.string();
    if (!ReadBytes(path, &bytes)) {
      warnings->push_back(where + " left out: cannot be read");
      return "";
    }
  }
  ImportTexture texture;
  std::string error;
  if (!DecodeTextureImage(bytes, &texture.image, &error)) {
    warnings->push_back(where + " left out: " + error);
    return "";
  }
  if (texture.image.width > kMaxTextureSide || texture.image.height > kMaxTextureSide) {
    warnings->push_back(where + " left out: larger than " + std::to_string(kMaxTextureSide) +
                        " pixels a side");
    return "";
  }
  // Texture names are the files' stems, made unique.
  std::string stem = LocalPath(text).stem().string();
  if (stem.empty() || stem[0] == '*') stem = "texture" + std::to_string(out->textures.size());
  texture.name = stem;
  for (int k = 2; std::any_of(out->textures.begin(), out->textures.end(),
                              [&](const ImportTexture& t) { return t.name == texture.name; });
       ++k)
    texture.name = stem + "-" + std::to_string(k);
  name = texture.name;
  out->textures.push_back(std::move(texture));
  return name;
}

}  // namespace

bool DecodeTextureImage(const std::vector<uint8_t>& bytes, platform::base::PngImage* image,
                        std::string* error) {
  static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
  static constexpr uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
  if (bytes.size() >= 4 && std::equal(kPng, kPng + 4, bytes.begin()))
    return platform::base::ReadPngBytes(bytes, image, error, /*keep_alpha=*/false, kMaxTextureSide);
  if (bytes.size() >= 3 && std::equal(kJpeg, kJpeg + 3, bytes.begin()))
    return DecodeJpeg(bytes, image, error);
  *error = "not a PNG or JPEG image";
  return false;
}

bool ReadModel(const std::filesystem::path& path, MeshFile* mesh, ImportMaterials* materials,
               std::vector<std::string>* warnings, std::string* error) {
  Assimp::Importer importer;
  // Lines and points are no faces of a mesh.
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                              aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  const aiScene* scene = importer.ReadFile(
      path.string(), aiProcess_Triangulate | aiProcess_PreTransformVertices |
                         aiProcess_GenSmoothNormals | aiProcess_SortByPType |
                         aiProcess_JoinIdenticalVertices | aiProcess_ValidateDataStructure);
  if (scene == nullptr || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) != 0) {
    *error = importer.GetErrorString();
    if (error->empty()) *error = "not a model file";
    return false;
  }
  *mesh = MeshFile();
  *materials = ImportMaterials();
  bool all_uv = true, all_normals = true, all_colours = true;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    all_colours = all_colours && scene->mMeshes[m]->HasVertexColors(0);
    all_uv = all_uv && scene->mMeshes[m]->HasTextureCoords(0);
    all_normals = all_normals && scene->mMeshes[m]->HasNormals();
  }
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh& part = *scene->mMeshes[m];
    const auto base = static_cast<int32_t>(mesh->vertex_count());
    for (unsigned v = 0; v < part.mNumVertices; ++v) {
      mesh->positions.insert(mesh->positions.end(),
                             {part.mVertices[v].x, part.mVertices[v].y, part.mVertices[v].z});
      if (all_colours)
        mesh->colours.insert(mesh->colours.end(),
                             {part.mColors[0][v].r, part.mColors[0][v].g, part.mColors[0][v].b});
      if (all_uv)
        mesh->tex_coords.insert(mesh->tex_coords.end(),
                                {part.mTextureCoords[0][v].x, part.mTextureCoords[0][v].y});
      if (all_normals)
        mesh->normals.insert(mesh->normals.end(),
                             {part.mNormals[v].x, part.mNormals[v].y, part.mNormals[v].z});
    }
    for (unsigned f = 0; f < part.mNumFaces; ++f) {
      const aiFace& face = part.mFaces[f];
      if (face.mNumIndices != 3) continue;
      for (unsigned k = 0; k < 3; ++k) {
        const int32_t index = base + static_cast<int32_t>(face.mIndices[k]);
        mesh->polygons.push_back(index);
        if (all_uv) mesh->tex_coord_indices.push_back(index);
        if (all_normals) mesh->normal_indices.push_back(index);
      }
      mesh->polygons.push_back(-1);
      if (all_uv) mesh->tex_coord_indices.push_back(-1);
      if (all_normals) mesh->normal_indices.push_back(-1);
      mesh->polygon_materials.push_back(static_cast<int32_t>(part.mMaterialIndex));
    }
  }
  if (mesh->polygons.empty()) {
    *error = "the model holds no triangle";
    return false;
  }
  std::map<std::string, std::string> textures;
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
        ReadTexture(*scene, source, path.parent_path(), materials, &textures, warnings);
    mesh->material_names.push_back(material.name);
    materials->materials.push_back(std::move(material));
  }
  return true;
}

}  // namespace plenar::tools
