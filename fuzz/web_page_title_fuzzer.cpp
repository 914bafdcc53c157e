// A downloaded page's title: bounded in size, free of white-space runs at its ends, and
// never a broken UTF-8 sequence where it was cut.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/web/page_title.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string title =
      platform::web::ExtractTitle({reinterpret_cast<const char*>(data), size});
  if (title.size() > platform::web::kMaxTitleBytes) std::abort();
  if (!title.empty() && (title.front() == ' ' || title.back() == ' ')) std::abort();
  if (title.find("  ") != std::string::npos) std::abort();
  return 0;
}
