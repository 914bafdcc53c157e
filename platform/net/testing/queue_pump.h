// Helpers of the download tests: turning the window queue that notices arrive on, and
// files to download.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/base/temp_file.h"
#include "platform/base/thread.h"
#include "platform/window/messages.h"

namespace platform::net::testing {

// Dispatches the window queue until done() holds; false when 30 s pass first (a guard
// against hangs, not a timing check).
inline bool PumpUntil(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  window::Message m;
  while (!done()) {
    if (window::PeekMessage(&m, 0, 0, 0, window::kPmRemove)) {
      window::DispatchMessage(m);
    } else if (std::chrono::steady_clock::now() > give_up) {
      return false;
    } else {
      base::YieldThread();
    }
  }
  return true;
}

// Dispatches what the queue holds now.
inline void PumpPending() {
  window::Message m;
  while (window::PeekMessage(&m, 0, 0, 0, window::kPmRemove)) window::DispatchMessage(m);
}

// A new temporary file holding bytes; its path, or empty on failure.
inline std::string WriteTempFile(const std::string& bytes) {
  const std::string path = base::CreateTempFile("net");
  FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
  if (!f) return {};
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok ? path : std::string();
}

}  // namespace platform::net::testing
