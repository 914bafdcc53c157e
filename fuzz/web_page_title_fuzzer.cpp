// A downloaded page's outline: a title bounded in size, without white space at its ends or
// runs of it; a bounded number of frames, each with a source.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/web/page_title.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace web = platform::web;
  const web::PageOutline outline =
      web::ReadPageOutline({reinterpret_cast<const char*>(data), size});
  const std::string& title = outline.title;
  if (outline.frames.size() > web::kMaxFrames) std::abort();
  for (const web::PageFrame& f : outline.frames) {
    if (f.src.empty() || f.src.size() > web::kMaxTitleBytes || f.name.size() > web::kMaxTitleBytes)
      std::abort();
  }
  if (title.size() > web::kMaxTitleBytes) std::abort();
  if (!title.empty() && (title.front() == ' ' || title.back() == ' ')) std::abort();
  if (title.find("  ") != std::string::npos) std::abort();
  return 0;
}
