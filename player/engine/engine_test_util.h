// Engines loaded from kvxf-pack descriptions, for the engine's tests.
#pragma once

#include <memory>
#include <string_view>

#include "player/engine/headless_engine.h"

namespace plenar::testing {

// Packs the description, makes a headless engine with one view, and loads the file the
// way a host does: BeginLoad (0), the file fed in blocks, EndLoad (true). Fails the
// current test when the description does not pack.
std::unique_ptr<CHeadlessEngine> LoadEngine(std::string_view description, size_t block = 64);

}  // namespace plenar::testing
