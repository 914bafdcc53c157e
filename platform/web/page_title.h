// What the simulated browser reads of a downloaded page: its title and the type it shows
// it as. Pages are outside data: the parser is bounded and never fetches anything.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::web {

// Bytes of a page the title is looked for in; the rest is not parsed.
inline constexpr size_t kMaxTitledBytes = 4 * 1024 * 1024;
// Characters kept of a title.
inline constexpr size_t kMaxTitleBytes = 1024;

// Frames of a page that are loaded with it, at most this many.
inline constexpr size_t kMaxFrames = 16;

struct PageFrame {
  std::string src;   // as written (relative to the page); never empty
  std::string name;  // the frame's name attribute, may be empty
};

struct PageOutline {
  std::string title;  // as ExtractTitle gives it
  std::vector<PageFrame> frames;  // <frame> and <iframe> elements with a src, in order
};

// Reads an HTML page's title and frames (at most kMaxFrames; texts at most
// kMaxTitleBytes each).
PageOutline ReadPageOutline(std::string_view html);

// The text of the first <title> element of an HTML page, with runs of white space made
// one space and the ends trimmed, cut to kMaxTitleBytes on a character boundary; empty
// when there is none.
std::string ExtractTitle(std::string_view html);

// The MIME type of a local file by its name's extension ("text/html" for .html and .htm);
// "application/octet-stream" when unknown.
std::string MimeTypeOfPath(std::string_view path);

// The document type a browser reports: "HTML Document" for text/html, else the MIME type.
std::string DocumentType(std::string_view mime);

}  // namespace platform::web
