// The block container on hostile records: the input is walked as a stream of sample
// records, each copied to a buffer of exactly its claimed length (bounded by what remains)
// so that any read past a record trips the sanitizer.
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "fuzz/peak_bytes.h"
#include "platform/base/byte_order.h"
#include "player/codecs/block/block_container.h"
#include "player/codecs/block/block_format.h"
#include "player/format/decode_budget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const plenar::fuzz::CPeakWithinBudget peak(size);
  plenar::CDctTransform transform;
  // A load's budget, without the allowance of file bytes, in force as in a load: the
  // records' samples and each record's working buffers charge it as they are made.
  platform::base::DecodeBudget budget;
  const plenar::CBudgetInForce in_force(&budget);
  size_t pos = 0;
  try {
    while (size - pos >= 12) {
      const uint32_t claimed = platform::base::LoadLE32(data + pos);
      const size_t length = claimed < size - pos ? claimed : size - pos;
      const std::vector<uint8_t> record(data + pos, data + pos + length);
      const uint32_t count = platform::base::LoadLE32(data + pos + 4);
      // Samples are bounded as the sound decoder bounds them: per record, and all records
      // together by a load's decode budget.
      if (count > plenar::kDecompMaxRecordSamples ||
          !budget.Admits(uint64_t{count} * sizeof(int16_t)))
        break;
      std::vector<int16_t> samples(count);
      uint32_t record_length = 0, reported = 0;
      const int r =
          plenar::DecompDecodeSamples(record.data(), record.size(), samples.data(), samples.size(),
                                      &record_length, &reported, &transform, &budget);
      if (r == plenar::kDecompCorrupt || count == 0) break;
      if (record_length < 12 || record_length > record.size()) std::abort();
      pos += record_length;
    }
  } catch (const std::bad_alloc&) {
    // The budget refused a record's memory, as it fails a sound in a load.
  }
  return 0;
}
