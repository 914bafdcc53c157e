// Test support: enhanced metafiles checked by programs written by others. libuemf reads
// every record; emf2svg-conv draws the file as SVG.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform::gdi::testing {

// The number of records of each type. Fails (false, with the reason in error) at the
// first record that is misaligned, overruns the file or that libuemf rejects, and when the
// records do not end exactly at the file's end.
bool CheckEmfRecords(const std::vector<uint8_t>& file, std::map<uint32_t, int>* counts,
                     std::string* error);

// Converts the EMF file at emf_path with emf2svg-conv; true when it exits with 0, with the
// SVG text in svg and the program's messages in log.
bool ConvertEmfToSvg(const std::string& emf_path, std::string* svg, std::string* log);

}  // namespace platform::gdi::testing
