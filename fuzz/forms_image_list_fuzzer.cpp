// TImageList::ReadData on any bytes. A list that reads must write and read back to the
// same bytes, and a failed read must leave the list as it was. The read holds no more
// than a load's budget for the input's size.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/load_budget.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/image_list.h"

namespace pf = platform::forms;

namespace {

std::string Bytes(const pf::TImageList& list) {
  pf::TMemoryStream s;
  list.WriteData(s);
  std::string out(static_cast<size_t>(s.Size()), '\0');
  s.SetPosition(0);
  s.ReadBuffer(out.data(), s.Size());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pf::TMemoryStream in(std::string_view(reinterpret_cast<const char*>(data), size));
  pf::TImageList list;
  const std::string before = Bytes(list);
  try {
    const plenar::fuzz::CLoadBudget bound(size);
    try {
      list.ReadData(in);
    } catch (const pf::Exception&) {
      bound.Check();
      throw;
    }
    bound.Check();
  } catch (const pf::Exception&) {
    if (Bytes(list) != before) std::abort();
    return 0;
  }
  const std::string once = Bytes(list);
  pf::TImageList again;
  pf::TMemoryStream copy(once);
  again.ReadData(copy);
  if (Bytes(again) != once) std::abort();
  return 0;
}
