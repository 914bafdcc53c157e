// Engines loaded from kvxf-pack descriptions, for the engine's tests.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "player/engine/headless_engine.h"

namespace plenar::testing {

// Packs the description, makes a headless engine with one view, and loads the file the
// way a host does: BeginLoad (0), the file fed in blocks, EndLoad (true). Fails the
// current test when the description does not pack.
std::unique_ptr<CHeadlessEngine> LoadEngine(std::string_view description, size_t block = 64);
// The same into an engine the caller made (with one view).
void LoadIntoEngine(CHeadlessEngine* engine, std::string_view description, size_t block = 64);
// The packed file of a description (the test fails when it does not pack).
std::vector<uint8_t> PackFile(std::string_view description);
// Bytes as the lower-case hex digits a description's "hex" statement takes.
std::string Hex(const std::vector<uint8_t>& bytes);

}  // namespace plenar::testing
