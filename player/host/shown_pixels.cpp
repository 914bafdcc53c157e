#include "player/host/shown_pixels.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace plenar {
namespace {

struct Entry {
  platform::window::WindowId window = 0;
  int64_t wanted = 0;
  int64_t granted = 0;
  bool told = false;  // asked to ask again, and has not yet
};

std::mutex g_mutex;
std::map<const void*, Entry>& Entries() {
  static std::map<const void*, Entry>& entries = *new std::map<const void*, Entry>;
  return entries;
}

// Shares the bound out again. Each control's due share: the smallest asks first, each
// taking at most an even share of what is left. What is granted never passes the bound:
// the asking control gets its due as far as the others' grants leave room now, and the
// others are told to ask again where theirs should shrink (which frees room) or may grow
// into room that is free.
void Share(const void* asking) {
  std::vector<std::pair<const void*, Entry*>> order;
  for (auto& [key, entry] : Entries()) order.emplace_back(key, &entry);
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return a.second->wanted < b.second->wanted; });
  std::map<const void*, int64_t> due;
  int64_t left = kShownPixels;
  for (size_t i = 0; i < order.size(); ++i) {
    const int64_t share = left / static_cast<int64_t>(order.size() - i);
    due[order[i].first] = std::min(order[i].second->wanted, share);
    left -= due[order[i].first];
  }
  int64_t granted = 0;
  for (const auto& [key, entry] : Entries()) granted += key == asking ? 0 : entry.granted;
  if (asking) {
    Entry& entry = Entries()[asking];
    entry.granted = std::min(due[asking], kShownPixels - granted);
    granted += entry.granted;
  }
  for (auto& [key, entry] : Entries()) {
    const bool shrink = due[key] < entry.granted;
    const bool grow = due[key] > entry.granted && granted < kShownPixels;
    if (key != asking && entry.window != 0 && !entry.told && (shrink || grow))
      entry.told = platform::window::PostMessage(entry.window, kMsgShownPixels, 0, 0);
  }
}

}  // namespace

int64_t AskShownPixels(const void* control, platform::window::WindowId window, int64_t wanted) {
  std::lock_guard lock(g_mutex);
  Entry& entry = Entries()[control];
  entry.window = window;
  entry.wanted = std::max<int64_t>(wanted, 0);
  entry.told = false;
  Share(control);
  return entry.granted;
}

void LeaveShownPixels(const void* control) {
  std::lock_guard lock(g_mutex);
  if (Entries().erase(control) != 0) Share(nullptr);
}

platform::window::Rect FitPixels(const platform::window::Rect& seen, int64_t pixels) {
  const int64_t width = int64_t{seen.right} - seen.left;
  const int64_t height = int64_t{seen.bottom} - seen.top;
  if (width <= 0 || height <= 0) return {};
  if (width * height <= pixels) return seen;
  platform::window::Rect fitted = seen;
  fitted.bottom = seen.top + static_cast<int32_t>(std::max<int64_t>(pixels, 0) / width);
  return fitted.bottom > fitted.top ? fitted : platform::window::Rect{};
}

}  // namespace plenar
