// How the hosts (plenar-host, xtra-host) write values on their output lines: texts as JSON
// strings, numbers in the C locale, floating-point values in the shortest form that reads
// back to the same value.
#pragma once

#include <string>
#include <string_view>

namespace platform::base {

// A JSON string: quotes, \" \\ and the short escapes, \u00XX for other control
// characters and \uXXXX for U+0085, U+2028 and U+2029 (line breaks to some readers); other
// bytes (UTF-8) as they are, invalid sequences as U+FFFD.
std::string JsonString(std::string_view utf8);
// A name (an id) as one word of a line: as written when it is a plain word (letters of any
// script, digits, punctuation but quotes and backslashes), else as a JSON string, so that no
// name can break a line, split into two words or pass for another.
std::string WordText(std::string_view utf8);
// The shortest text that reads back to the value ("0.1", "1e+300", "-0"); NaN and the
// infinities, which JSON cannot write, as null.
std::string ShortestFloat(double value);
std::string ShortestFloat(float value);

}  // namespace platform::base
