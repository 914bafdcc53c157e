// Where a tool may write a file. A tool writes only where it was asked: an output given
// as a plain argument says its kind by its extension (an output of an option is named by
// the option), a file already there is replaced only by one of its own kind, and a folder
// that does not exist is an error, never created. Every program's files go through here.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace platform::base {

struct OutputKind {
  std::string_view what;       // for messages: "a PNG image"
  std::string_view extension;  // lower case, with the dot
  std::string_view magic;      // how such a file starts; empty: a text, which holds no NUL
  size_t magic_at = 0;         // where the magic stands (a box's type follows its size)
  // For a family of files without one magic (chunks tagged by their format): whether the
  // first bytes are of the kind; used instead of the magic.
  bool (*starts)(std::string_view head) = nullptr;
};

// An image chunk on its own: the tag of one of the image formats.
inline bool StartsWithImageChunkTag(std::string_view head) {
  for (std::string_view tag : {"CIMG", "CIG8", "CI24", "CI32"})
    if (head.substr(0, 4) == tag) return true;
  return false;
}

// A control's saved stream: binary, starting with the little-endian size of the object it
// embeds, at most 256 MiB. A text holds no NUL, and the first four bytes of a PNG, a sound
// or an object file read as a far larger size.
inline bool StartsWithControlStreamSize(std::string_view head) {
  if (head.size() < 4 || head.find('\0') == std::string_view::npos) return false;
  uint32_t size = 0;
  for (size_t i = 0; i < 4; ++i)
    size |= static_cast<uint32_t>(static_cast<uint8_t>(head[i])) << 8 * i;
  return size <= (256u << 20);
}

inline constexpr OutputKind kPngOutput{"a PNG image", ".png", {"\x89PNG\r\n\x1a\n", 8}};
inline constexpr OutputKind kObjectOutput{"an object file", ".kvx", "KVXF"};
// RIFF files say their kind after the size: a sound is not replaced by a video.
inline constexpr OutputKind kWavOutput{"a WAV sound", ".wav", "WAVE", 8};
inline constexpr OutputKind kPdfOutput{"a PDF document", ".pdf", "%PDF"};
inline constexpr OutputKind kBmpOutput{"a BMP image", ".bmp", "BM"};
inline constexpr OutputKind kJpegOutput{"a JPEG image", ".jpg", "\xff\xd8\xff"};
inline constexpr OutputKind kEmfOutput{"an enhanced metafile", ".emf", " EMF", 40};
inline constexpr OutputKind kAviOutput{"an AVI video", ".avi", "AVI ", 8};
inline constexpr OutputKind kMp4Output{"an MP4 video", ".mp4", "ftyp", 4};
inline constexpr OutputKind kMovOutput{"a QuickTime movie", ".mov", "ftyp", 4};
inline constexpr OutputKind kMpegOutput{"an MPEG program stream", ".mpg", {"\0\0\1\xba", 4}};
inline constexpr OutputKind kMpegVideoOutput{"an MPEG video stream", ".m2v", {"\0\0\1\xb3", 4}};
inline constexpr OutputKind kCisOutput{"a wavelet image", ".cis", "CIS3.0"};
inline constexpr OutputKind kMeshOutput{"a mesh container", ".kvms", "KVMS"};
inline constexpr OutputKind kPatchOutput{"a binary patch", ".kvp", "KVP"};
inline constexpr OutputKind kChunkOutput{"an image chunk", ".chunk", "", 0,
                                         StartsWithImageChunkTag};
inline constexpr OutputKind kTextOutput{"a text", ".txt", ""};
inline constexpr OutputKind kObjOutput{"an OBJ mesh", ".obj", ""};
inline constexpr OutputKind kIncludeOutput{"a C++ include file", ".inc", ""};
inline constexpr OutputKind kControlStreamOutput{"a saved control stream", ".bin", "", 0,
                                                 StartsWithControlStreamSize};

// Whether the first bytes are those of the kind (a text: no NUL in them). No bytes are of
// every kind: a name made ready for the output.
inline bool HeadIsOfKind(std::string_view head, const OutputKind& kind) {
  if (head.empty()) return true;
  if (kind.starts != nullptr) return kind.starts(head);
  if (kind.magic.empty()) return head.find('\0') == std::string_view::npos;
  return head.size() >= kind.magic_at + kind.magic.size() &&
         head.substr(kind.magic_at, kind.magic.size()) == kind.magic;
}

// The kinds a file's start tells apart (a magic or a tag).
inline constexpr const OutputKind* kMarkedKinds[] = {
    &kPngOutput,       &kObjectOutput, &kWavOutput,  &kAviOutput,   &kPdfOutput,
    &kBmpOutput,       &kJpegOutput,   &kEmfOutput,  &kMp4Output,   &kMpegOutput,
    &kMpegVideoOutput, &kCisOutput,    &kMeshOutput, &kPatchOutput, &kChunkOutput};

// Bare bytes of no kind (coded frames, raw samples, fuzz seeds, a patched program): no
// start tells them from other bare bytes, so they replace only bytes that are of no kind
// above either.
inline bool StartsAsBareBytes(std::string_view head) {
  for (const OutputKind* kind : kMarkedKinds)
    if (HeadIsOfKind(head, *kind)) return false;
  return true;
}

inline constexpr OutputKind kRawSamplesOutput{"raw samples", ".raw", "", 0, StartsAsBareBytes};
inline constexpr OutputKind kLr24Output{"LR24 frames", ".lr24", "", 0, StartsAsBareBytes};
inline constexpr OutputKind kLq36Output{"LQ36 frames", ".lq36", "", 0, StartsAsBareBytes};
inline constexpr OutputKind kMusicFramesOutput{"music frames", ".music", "", 0, StartsAsBareBytes};
// Named by no extension: a patched program, a fuzz seed.
inline constexpr OutputKind kBareOutput{"bare bytes", "", "", 0, StartsAsBareBytes};

// Whether the file's first bytes are those of the kind.
inline bool FileIsOfKind(const std::filesystem::path& path, const OutputKind& kind) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char head[512];
  in.read(head, sizeof head);
  return HeadIsOfKind(std::string_view(head, static_cast<size_t>(in.gcount())), kind);
}

// Why a file of the kind may not be written at path, or empty when it may: its folder
// must exist, and a file there must be of the kind (a folder or a device is never
// replaced).
inline std::string OutputRefusal(const std::filesystem::path& path, const OutputKind& kind) {
  std::error_code code;
  if (path.empty()) return "no output file named";
  // "-" stands for standard output on a command line, never for a file of that name.
  if (path == "-") return "- names no output file";
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty() && !std::filesystem::is_directory(folder, code))
    return path.string() + ": no folder " + folder.string();
  const std::filesystem::file_status status = std::filesystem::status(path, code);
  if (!std::filesystem::exists(status)) return "";
  if (!std::filesystem::is_regular_file(status))
    return path.string() + ": not a file, left as it is";
  if (!FileIsOfKind(path, kind))
    return path.string() + ": is not " + std::string(kind.what) + ", left as it is";
  return "";
}

// The same for an output given as a plain argument, whose extension must also say the
// kind, so that a mistaken input name is not taken for the output.
inline std::string NamedOutputRefusal(const std::filesystem::path& path, const OutputKind& kind) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension != kind.extension)
    return path.string() + ": the output's name must end in " + std::string(kind.extension);
  return OutputRefusal(path, kind);
}

// Writes bytes as a file of the kind, or says in *error why not (the refusal, or what
// failed; a file cut short by a failed write is removed). named: the path is a plain
// argument, whose extension must say the kind.
inline bool WriteOutputFile(const std::filesystem::path& path, const OutputKind& kind,
                            std::string_view bytes, std::string* error, bool named = false) {
  std::string refusal = named ? NamedOutputRefusal(path, kind) : OutputRefusal(path, kind);
  if (!refusal.empty()) {
    *error = std::move(refusal);
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    *error = "cannot write " + path.string();
    return false;
  }
  return true;
}

inline bool WriteOutputFile(const std::filesystem::path& path, const OutputKind& kind,
                            const std::vector<uint8_t>& bytes, std::string* error,
                            bool named = false) {
  return WriteOutputFile(
      path, kind, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
      error, named);
}

}  // namespace platform::base
