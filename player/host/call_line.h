// The lines test players record for the calls they get: the operation's name and its
// arguments as words ("OnMouseMove 1 2 3 4"), "<null>" for a null text.
#pragma once

#include <string>

namespace plenar::call_line {

inline std::string Text(const char* text) { return text ? text : "<null>"; }
inline std::string Word(const std::string& s) { return s; }
inline std::string Word(const char* s) { return s; }
inline std::string Word(bool b) { return b ? "true" : "false"; }
inline std::string Word(float f) { return std::to_string(f); }
template <typename T>
std::string Word(T n) {
  return std::to_string(n);
}

template <typename... Args>
std::string Line(const char* name, const Args&... args) {
  std::string line = name;
  ((line += ' ', line += Word(args)), ...);
  return line;
}

}  // namespace plenar::call_line
