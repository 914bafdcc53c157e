// The engine server is not shipped as a program: registration builds `kvxe` from the
// control library's own file and a patch, `kvxed.dat`, that lies beside the library. This
// module finds those paths, reads and applies the patch and replaces the server file.
//
// Patch format (numbers little-endian): 3 free bytes, the output length L (3 bytes), the
// number N of copy blocks (3 bytes), N blocks {gap, length (variable numbers), source
// offset (3 bytes)} in ascending output order, 3 free bytes, then one literal byte for
// every output byte no block covers, in ascending order. Our writer puts "KVP" in the first
// free bytes and the literal count in the second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace plenar {

// The largest file a patch can describe (lengths and offsets are 3-byte fields).
inline constexpr uint32_t kPatchMaxFileSize = 0xFFFFFF;
// ReadWholeFile refuses larger files.
inline constexpr uint64_t kMaxWholeFileSize = uint64_t{1} << 30;

// The path of the file that holds `address` (dladdr): the file itself when `base` is
// empty, else its directory joined with `base` and, when not empty, "." `extension`.
// False when the address lies in no loaded file.
bool ModuleSiblingPath(const void* address, std::string* out, std::string_view base,
                       std::string_view extension);
// `kvxe` and `kvxed.dat` beside the module holding `address`.
bool EngineExePath(const void* address, std::string* out);
bool PatchDataPath(const void* address, std::string* out);

// Reads a variable number at *cursor and advances it: one byte below 255; else two bytes
// below 65535 plus 255; else three bytes below 16777215 plus 255 + 65535; else four bytes
// plus 255 + 65535 + 16777215, without wrapping. False when the bytes run out.
bool ReadVarNumber(std::span<const uint8_t> bytes, size_t* cursor, uint64_t* value);
// Appends `value` (at most 255 + 65535 + 16777215 + 0xFFFFFFFF) in the shortest form
// ReadVarNumber reads back.
void WriteVarNumber(uint64_t value, std::vector<uint8_t>* out);

// Applies `patch` to `source` into *output (replaced). False, with *output cleared, when a
// copy block lies outside the source or the output, or a field or the literal stream runs
// past the end of the patch.
bool ApplyBinaryPatch(std::span<const uint8_t> source, std::span<const uint8_t> patch,
                      std::vector<uint8_t>* output);

// Appends the whole file to *bytes, reading until its end. False, leaving *bytes as it was,
// when it cannot be opened or read or holds more than kMaxWholeFileSize bytes.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes);
// Replaces `path` with `bytes` through a synced temporary file in the same directory renamed
// over it, so a reader sees the old file or the whole new one. False, leaving the old file,
// on any failure.
bool WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes, mode_t mode = 0644);

// Builds the server at `server_path` (mode 0755) from `source_path` and the patch. False,
// writing nothing, when a read, the patch or the write fails.
bool BuildEngineExeFrom(const std::string& source_path, const std::string& patch_path,
                        const std::string& server_path);
// The same from the control library's own file.
bool BuildEngineExe(const std::string& patch_path, const std::string& server_path);

// Removes an old server file. A missing file is removed. When it cannot be unlinked, it is
// renamed within its directory to its name followed by t + i² (t the millisecond tick
// mod 9100, i = 0 to 30, the first free name) and the renamed file is unlinked; only when
// that fails too is a RunOnce value left in the settings store to remove it later. False
// when no rename succeeded or the value could not be written.
bool DeleteOrScheduleDelete(const std::string& path);

// The file operations and tick DeleteOrScheduleDelete uses, replaceable in tests.
struct FileRemoval {
  std::function<int(const char*)> unlink;
  // Renames without replacing an existing file: 0 or -1 with errno.
  std::function<int(const char*, const char*)> rename_no_replace;
  std::function<uint32_t()> tick_ms;
};
FileRemoval SystemFileRemoval();
bool DeleteOrScheduleDelete(const std::string& path, const FileRemoval& ops);

// The RunOnce key and the value name a scheduled deletion uses.
inline constexpr std::string_view kRunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
std::string ScheduledDeleteValueName(uint32_t number);

}  // namespace plenar
