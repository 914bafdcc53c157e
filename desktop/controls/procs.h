// Free procedures of the control library: the folders behind its path-prefix settings,
// rectangle routines of the drawing code, and small helpers.
//
// Folders follow this platform: their separator is '/', and the trailing-separator rules
// of AddBackslash and RemoveBackslash apply to it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/forms/type_info.h"
#include "platform/forms/types.h"

namespace brindle {

using platform::forms::TRect;

// Where a file named by a setting lies: the Windows folder, the System folder, the
// program's folder, or as the name stands (ppFixed).
enum TQmxPathPrefix { ppWindows, ppSystem, ppProgram, ppFixed };
KVX_FORMS_ENUM(TQmxPathPrefix, ppWindows, ppSystem, ppProgram, ppFixed)

// The executable's folder with a trailing separator.
std::string ProgramDir();
// The folders that stand for the System and Windows directories, without a trailing
// separator.
std::string GetSystemDir();
std::string GetWindowsDir();
// The prefix's folder with exactly one trailing separator (with_separator) or none;
// ppFixed gives the empty string either way.
std::string PathPrefixDir(TQmxPathPrefix prefix, bool with_separator);

void RectSize(const TRect& rect, int32_t* width, int32_t* height);
// Source scaled to fit into dest with its aspect kept, placed at dest's top-left corner;
// the sizes are truncated. A source of zero width or height throws EZeroDivide.
void FitRect(const TRect& source, const TRect& dest, TRect* result);
// The bounding box of rect turned by angle degrees about its centre, moved to (0, 0);
// corners round to the nearest integer, ties to even. Angle 0 leaves rect alone.
void RotatedBounds(TRect* rect, int angle);

// The largest or smallest element; an empty span throws EListError.
int32_t MaxIntValue(std::span<const int32_t> values);
int32_t MinIntValue(std::span<const int32_t> values);
long double MinFloatValue(std::span<const long double> values);

// Increments value and returns the new value.
int32_t IncAndGet(int32_t& value);

}  // namespace brindle
