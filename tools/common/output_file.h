// Where a tool may write a file. A tool writes only where it was asked: an output given
// as a plain argument says its kind by its extension (an output of an option is named by
// the option), a file already there is replaced only by one of its own kind, and a folder
// that does not exist is an error, never created.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace plenar::tools {

struct OutputKind {
  std::string_view what;       // for messages: "a PNG image"
  std::string_view extension;  // lower case, with the dot
  std::string_view magic;      // how such a file starts; empty: a text, which holds no NUL
};

inline constexpr OutputKind kPngOutput{"a PNG image", ".png", {"\x89PNG\r\n\x1a\n", 8}};
inline constexpr OutputKind kObjectOutput{"an object file", ".kvx", "KVXF"};
inline constexpr OutputKind kWavOutput{"a WAV sound", ".wav", "RIFF"};
inline constexpr OutputKind kPdfOutput{"a PDF document", ".pdf", "%PDF"};

// Whether the file's first bytes are those of the kind (a text: no NUL in them). An
// empty file is of every kind: a name made ready for the output.
inline bool FileIsOfKind(const std::filesystem::path& path, const OutputKind& kind) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  char head[512];
  in.read(head, sizeof head);
  const auto got = static_cast<size_t>(in.gcount());
  if (got == 0) return true;
  if (kind.magic.empty()) return std::find(head, head + got, '\0') == head + got;
  return got >= kind.magic.size() && std::string_view(head, kind.magic.size()) == kind.magic;
}

// Why a file of the kind may not be written at path, or empty when it may: its folder
// must exist, and a file there must be of the kind (a folder or a device is never
// replaced).
inline std::string OutputRefusal(const std::filesystem::path& path, const OutputKind& kind) {
  std::error_code code;
  if (path.empty()) return "no output file named";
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

}  // namespace plenar::tools
