// Reads a form file into the sample classes and formdraw's classes (forms, controls,
// the control library's components and the swatches). A form that reads must write, and what is
// written must read back and write the same text again. The first read, read or refused,
// decodes and holds no more than the form reader's budget for the text's size.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/controls/lzrw.h"
#include "fuzz/load_budget.h"
#include "platform/forms/component.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/filer.h"
#include "tools/formdraw/swatches.h"
#include "tools/formdump/sample_classes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace pf = platform::forms;
  formdump::RegisterSampleClasses();
  formdraw::RegisterFormdrawClasses();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<pf::TComponent> root;
  {
    const plenar::fuzz::CLoadBudget bound(size);
    const uint64_t decoded_before = brindle::internal::lzrw_bytes_decoded.load();
    try {
      root.reset(pf::TextToComponent(text));
    } catch (const pf::Exception&) {
    }
    bound.Check(brindle::internal::lzrw_bytes_decoded.load() - decoded_before);
  }
  if (!root) return 0;
  const std::string written = pf::ComponentToText(root.get());
  std::unique_ptr<pf::TComponent> again(pf::TextToComponent(written));
  if (pf::ComponentToText(again.get()) != written) std::abort();
  return 0;
}
