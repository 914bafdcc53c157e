/*
 * Checks enhanced metafiles in two independent ways. One walks the bytes record by record, testing
 * each size before libuemf sees the record, and tallies types as it goes. The other runs an
 * external converter through a shell pipe and gathers its messages and the SVG file it leaves
 * beside the input.
 */
#include "platform/gdi/testing/emf_check.h"

#include <uemf_safe.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace platform::gdi::testing {
namespace {

// The caller ensures four bytes from at. The top byte is widened first because shifting 0x80 or
// more by 24 would overflow int.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

}  // namespace

bool CheckEmfRecords(const std::vector<uint8_t>& file, std::map<uint32_t, int>* counts,
                     std::string* error) {
  counts->clear();
  size_t at = 0;
  while (at + 8 <= file.size()) {
    const uint32_t type = Le32(file, at), size = Le32(file, at + 4);
    const std::string where = "record type " + std::to_string(type) + " at " + std::to_string(at);
    // A size of at least 8 keeps the loop moving, and subtracting at cannot wrap since at never
    // passes the end.
    if (size < 8 || size % 4 != 0 || size > file.size() - at) {
      *error = where + ": bad size " + std::to_string(size);
      return false;
    }
    // libuemf reads a record in place; it gets an exact, aligned copy.
    std::vector<uint32_t> copy(size / 4);
    std::memcpy(copy.data(), file.data() + at, size);
    if (!U_emf_record_safe(reinterpret_cast<const char*>(copy.data()))) {
      *error = where + ": rejected by libuemf";
      return false;
    }
    ++(*counts)[type];
    at += size;
  }
  if (at != file.size()) {
    *error = "records end at " + std::to_string(at) + " of " + std::to_string(file.size());
    return false;
  }
  return true;
}

bool ConvertEmfToSvg(const std::string& emf_path, std::string* svg, std::string* log) {
  const std::string svg_path = emf_path + ".svg";
  // Removes an earlier result so that a failed run cannot pass it off as new.
  std::remove(svg_path.c_str());
  const std::string command =
      std::string(KVX_EMF2SVG) + " -i '" + emf_path + "' -o '" + svg_path + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  log->clear();
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) *log += buffer;
  const int status = pclose(pipe);
  std::ifstream in(svg_path);
  svg->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return status == 0;
}

}  // namespace platform::gdi::testing
