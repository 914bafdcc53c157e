// Names the system makes by numbering a prefix ("Tooltip3", "World12"): finding the number
// a name carries, so that the smallest free one can be found with one walk of the names, or
// kept as names come, go and change.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace plenar {

// The n >= 1 of a name written as the prefix followed by n as "%d" writes it (no sign, no
// leading zero, at most nine digits); nothing for any other name.
inline std::optional<size_t> NumberAfterPrefix(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 9 ||
      name.substr(0, prefix.size()) != prefix || name[prefix.size()] == '0')
    return std::nullopt;
  size_t n = 0;
  for (const char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  return n;
}

// The numbers that the names of a changing group carry after one prefix, and the smallest
// n >= 1 that none carries. Each change costs a look-up; the search for the free number only
// moves forward over numbers it finds taken, and numbers freed behind it are kept in order,
// so a run of new names costs what its names do, however the group changed before.
class CNameNumbers {
 public:
  explicit CNameNumbers(std::string prefix) : prefix_(std::move(prefix)) {}

  // A name joins (null: nothing).
  void Add(const char* name) {
    const std::optional<size_t> n = Number(name);
    if (!n || counts_[*n]++ > 0) return;
    if (*n < frontier_) free_behind_.erase(*n);
  }
  // A name that joined leaves.
  void Remove(const char* name) {
    const std::optional<size_t> n = Number(name);
    if (!n) return;
    const auto it = counts_.find(*n);
    if (it == counts_.end() || --it->second > 0) return;
    counts_.erase(it);
    if (*n < frontier_) free_behind_.insert(*n);
  }
  // The smallest number no name of the group carries.
  size_t FirstFree() {
    if (!free_behind_.empty()) return *free_behind_.begin();
    while (counts_.count(frontier_)) {
      ++frontier_;
      ++steps_;
    }
    return frontier_;
  }
  // Taken numbers passed over by the searches so far.
  size_t GetSteps() const { return steps_; }

 private:
  std::optional<size_t> Number(const char* name) const {
    return name ? NumberAfterPrefix(name, prefix_) : std::nullopt;
  }

  std::string prefix_;
  std::unordered_map<size_t, size_t> counts_;  // number -> names carrying it
  // Every number below the frontier is taken or in free_behind_.
  size_t frontier_ = 1;
  std::set<size_t> free_behind_;
  size_t steps_ = 0;
};

}  // namespace plenar
