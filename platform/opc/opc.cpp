/*
 * Implements the id enumerator, the global memory blocks and the time conversions, three parts
 * that share no state. A memory block is known by its handle, which points at a header; GlobalLock
 * returns the data behind that header, so the locked pointer must not be passed where a handle is
 * expected. The time functions go through one 64-bit count of 100-ns ticks.
 */
#include "platform/opc/opc.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace platform::opc {
namespace {

// Holds its own copy of the ids, so the caller's array may go away, and a clone starts at the same
// position but then moves independently. next_ stays at or below ids_.size().
class GuidEnum final : public com::ComObject<GuidEnum, IEnumGUID> {
 public:
  GuidEnum(std::vector<GUID> ids, size_t next) : ids_(std::move(ids)), next_(next) {}
  HRESULT Next(ULONG count, GUID* out, ULONG* fetched) override {
    if (!out && count) return com::E_POINTER;
    ULONG n = 0;
    while (n < count && next_ < ids_.size()) out[n++] = ids_[next_++];
    // With two ids left, Next(3) reports 2 here and returns S_FALSE.
    if (fetched) *fetched = n;
    return n == count ? com::S_OK : com::S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    const size_t left = ids_.size() - next_;
    // Stops at the end: Skip(5) with two ids left moves by 2 and returns S_FALSE.
    next_ += count < left ? count : left;
    return count <= left ? com::S_OK : com::S_FALSE;
  }
  HRESULT Reset() override {
    next_ = 0;
    return com::S_OK;
  }
  HRESULT Clone(IEnumGUID** out) override {
    if (!out) return com::E_POINTER;
    *out = com::MakeComObject<GuidEnum>(ids_, next_).Detach();
    return com::S_OK;
  }

 private:
  std::vector<GUID> ids_;
  size_t next_;
};

// A global block is one C-allocator block: this header, then the data. The handle is the
// block itself, so ReleaseStgMedium's free() releases it whole.
struct GlobalHeader {
  uint64_t size;
  uint32_t magic;
  uint32_t locks;
};
constexpr size_t kGlobalHeaderSize = 16;
// GlobalLock steps over the header by the constant, so a header that grew past it would overlap
// the data.
static_assert(sizeof(GlobalHeader) == kGlobalHeaderSize);
constexpr uint32_t kGlobalMagic = 0x474C4F42;

GlobalHeader* HeaderOf(HGLOBAL block) {
  // The mark is read from the memory itself, so a non-null handle must point to at least a
  // header's worth of readable bytes.
  auto* h = static_cast<GlobalHeader*>(block);
  return h && h->magic == kGlobalMagic ? h : nullptr;
}

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ull;
// Days between 1899-12-30 and 1970-01-01.
constexpr double kUnixEpochDays = 25569.0;
// 9999-12-31 23:59:59 as a FILETIME.
constexpr uint64_t kLastFileTime = 2650467743990000000ull;

}  // namespace

com::ComPtr<IEnumGUID> MakeGuidEnum(const GUID* ids, size_t count) {
  return com::ComPtr<IEnumGUID>::Adopt(
      com::MakeComObject<GuidEnum>(std::vector<GUID>(ids, ids + count), 0).Detach());
}

HGLOBAL GlobalAlloc(size_t size) {
  // The 1 GiB limit also keeps the sum with the header size from overflowing.
  if (size > (size_t{1} << 30)) return nullptr;
  void* block = std::calloc(1, kGlobalHeaderSize + size);
  if (!block) return nullptr;
  auto* h = static_cast<GlobalHeader*>(block);
  h->size = size;
  h->magic = kGlobalMagic;
  return block;
}

void* GlobalLock(HGLOBAL block) {
  GlobalHeader* h = HeaderOf(block);
  if (!h) return nullptr;
  ++h->locks;
  return static_cast<uint8_t*>(block) + kGlobalHeaderSize;
}

bool GlobalUnlock(HGLOBAL block) {
  GlobalHeader* h = HeaderOf(block);
  if (!h || h->locks == 0) return false;
  // True while locks remain: after two locks, the first unlock gives true and the second false.
  return --h->locks > 0;
}

size_t GlobalSize(HGLOBAL block) {
  GlobalHeader* h = HeaderOf(block);
  return h ? h->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL block) {
  // A block without the mark is handed back unfreed; null as the result means success.
  if (block && !HeaderOf(block)) return block;
  if (block) static_cast<GlobalHeader*>(block)->magic = 0;
  std::free(block);
  return nullptr;
}

HRESULT CoInitializeSecurity() { return com::S_OK; }

uint64_t FileTimeToU64(const FILETIME& time) {
  return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

FILETIME U64ToFileTime(uint64_t value) {
  // The first cast keeps the low 32 bits: 0x01D2030405060708 splits into low 0x05060708 and high
  // 0x01D20304.
  return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

FILETIME FileTimeNow() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ticks =
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100;
  return U64ToFileTime(kUnixEpochFileTime + static_cast<uint64_t>(ticks));
}

bool FileTimeToLocalDateTime(const FILETIME& time, double* date_time) {
  const uint64_t ticks = FileTimeToU64(time);
  if (ticks == 0 || ticks > kLastFileTime) return false;
  // Signed, because times before 1970 come out negative.
  const int64_t unix_ticks = static_cast<int64_t>(ticks) - static_cast<int64_t>(kUnixEpochFileTime);
  // Whole seconds toward minus infinity, so the local offset is looked up for the right one.
  int64_t seconds = unix_ticks / 10000000;
  // Division truncates toward zero: -15000000 ticks give -1 with a negative remainder, corrected
  // to -2.
  if (unix_ticks % 10000000 < 0) --seconds;
  const time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  if (!localtime_r(&t, &local)) return false;
  // Starts from the ticks, not the whole seconds, to keep the fraction. tm_gmtoff is the offset in
  // seconds east of UTC at that moment, daylight saving included.
  const double local_seconds = static_cast<double>(unix_ticks) / 1e7 + local.tm_gmtoff;
  *date_time = kUnixEpochDays + local_seconds / 86400.0;
  return true;
}

}  // namespace platform::opc
