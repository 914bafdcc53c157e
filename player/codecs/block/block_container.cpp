#include "player/codecs/block/block_container.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#include "platform/base/byte_order.h"
#include "platform/base/log.h"
#include "platform/base/return_if.h"
#include "player/codecs/dsp/fft.h"
#include "player/codecs/image/arithmetic_decoder.h"

namespace plenar {
namespace {

int16_t Clamp16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

// Reads a record header bounded by what remains. False when the header does not fit or the
// record claims less than its header or more than remains.
bool ReadHeader(const uint8_t* record, size_t available, uint32_t* length, uint32_t* count,
                uint32_t* flags) {
  if (available < kDecompHeaderBytes) return false;
  *length = platform::base::LoadLE32(record);
  *count = platform::base::LoadLE32(record + 4);
  *flags = platform::base::LoadLE32(record + 8);
  return *length >= kDecompHeaderBytes && *length <= available;
}

// The body of a byte block into out (already zeroed).
void DecodeBlockBody(uint32_t flags, const uint8_t* body, size_t body_bytes, uint8_t* out,
                     size_t out_bytes) {
  if (out_bytes == 0) return;
  if (flags & kDecompArithmetic) {
    CArithmeticDecoder decoder;
    // A sequence that stops short or runs over keeps what it decoded.
    decoder.DecodeAdaptiveBytes({body, body_bytes}, {out, out_bytes}, kDecompArithmeticSymbols);
  } else if (flags & kDecompZlib) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return;
    z.next_in = const_cast<Bytef*>(body);
    z.next_out = out;
    // zlib counts in 32 bits; records are far smaller than that.
    z.avail_in = static_cast<uInt>(std::min<size_t>(body_bytes, UINT32_MAX));
    z.avail_out = static_cast<uInt>(std::min<size_t>(out_bytes, UINT32_MAX));
    while (inflate(&z, Z_PARTIAL_FLUSH) == Z_OK && z.avail_out > 0 && z.avail_in > 0) {
    }
    inflateEnd(&z);
  } else if (flags & kDecompStored) {
    std::memcpy(out, body, std::min(body_bytes, out_bytes));
  }
}

// Allocation that reports failure instead of throwing.
template <typename T>
bool Allocate(std::vector<T>* v, size_t n) {
  try {
    v->assign(n, T{});
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

int DecodeSamples(const uint8_t* record, size_t available, int16_t* out, size_t capacity,
                  uint32_t* record_length, uint32_t* count, CDctTransform* transform,
                  platform::base::DecodeBudget* budget, int depth);

// Whether the budget (when there is one) has room for working memory a record claims:
// asked before it is made, which then charges itself.
bool Admits(const platform::base::DecodeBudget* budget, uint64_t bytes) {
  return budget == nullptr || budget->Admits(bytes);
}

// Decodes a byte block of 16-bit little-endian values into `values` (n of them).
int DecodeValueBlock(const uint8_t* record, size_t available, std::vector<int64_t>* values,
                     size_t n, uint32_t* length) {
  std::vector<uint8_t> bytes;
  RETURN_IF(!Allocate(&bytes, n * 2), kDecompOutOfMemory);
  uint32_t count;
  const int r = DecompDecodeBlock(record, available, bytes.data(), bytes.size(), length, &count);
  RETURN_IF(r != kDecompOk, r);
  values->resize(n);
  for (size_t i = 0; i < n; ++i) {
    const uint16_t stored = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    (*values)[i] = static_cast<int16_t>(static_cast<uint16_t>(stored - 128));
  }
  return kDecompOk;
}

int DecodeHaar(const uint8_t* body, size_t body_bytes, int16_t* out, size_t samples, uint32_t count,
               platform::base::DecodeBudget* budget) {
  RETURN_IF(body_bytes < kDecompHaarSubHeaderBytes, kDecompCorrupt);
  const bool scaled = body[1] != 0;
  const uint32_t bands = body[2];
  const uint32_t length = platform::base::LoadLE32(body + 3);
  const uint32_t segments = body[7];
  // Every band holds at least one value and the whole transform stays within a record's
  // samples.
  RETURN_IF(bands == 0 || bands > 24 || length > kDecompMaxRecordSamples, kDecompCorrupt);
  // The transform covers the samples with at most one coarsest step of padding.
  RETURN_IF(length > 2 * uint64_t{count} + 65536, kDecompCorrupt);
  RETURN_IF((length >> (bands - 1)) == 0, kDecompCorrupt);
  size_t pos = kDecompHaarSubHeaderBytes;
  const uint8_t* scales = nullptr;
  if (scaled) {
    RETURN_IF(size_t{segments} * bands > body_bytes - pos, kDecompCorrupt);
    scales = body + pos;
    pos += size_t{segments} * bands;
  }
  // The bands hold `length` values together, and one value block's bytes at a time; the
  // last step holds the finest band as it grows to `length` beside its old half and the
  // next coarser quarter.
  RETURN_IF(!Admits(budget, uint64_t{length} * (2 * sizeof(int64_t))), kDecompOverBudget);
  std::vector<std::vector<int64_t>> band(bands);
  for (uint32_t i = 0; i < bands; ++i) {
    const size_t n = i + 1 < bands ? length >> (i + 1) : length >> (bands - 1);
    uint32_t block_length = 0;
    const int r = DecodeValueBlock(body + pos, body_bytes - pos, &band[i], n, &block_length);
    RETURN_IF(r != kDecompOk, r);
    pos += block_length;
    if (scaled && segments > 0) {
      for (uint32_t s = 0; s < segments; ++s) {
        const uint8_t m = scales[size_t{s} * bands + i];
        if (m >= 128) continue;
        const size_t begin = size_t{s} * n / segments;
        const size_t end = (size_t{s} + 1) * n / segments;
        // Scaled in 64 bits and held to 32 bits, so that later sums cannot overflow.
        for (size_t v = begin; v < end; ++v) {
          const int64_t scaled_value = band[i][v] * (int64_t{1} << std::min<int>(m, 31));
          band[i][v] = std::clamp<int64_t>(scaled_value, INT32_MIN, INT32_MAX);
        }
      }
    }
  }
  for (uint32_t k = bands - 1; k >= 1; --k) {
    const size_t half = length >> k;
    std::vector<int64_t>& a = band[k];
    std::vector<int64_t>& h = band[k - 1];
    h.resize(size_t{length} >> (k - 1));
    // From the top down, so that each pair lands on details already used.
    for (size_t i = half; i-- > 0;) {
      const int64_t hv = h[i];
      const int64_t x0 = a[i] + ((hv + (hv & 1)) >> 1);
      const int64_t x1 = a[i] + (((hv & 1) - hv) >> 1);
      h[2 * i] = Clamp16(x0);
      h[2 * i + 1] = Clamp16(x1);
    }
    // Freed, not only emptied: the reservation counts each band's values once.
    std::vector<int64_t>().swap(a);
  }
  const std::vector<int64_t>& result = band[0];
  for (size_t i = 0; i < samples && i < result.size(); ++i) out[i] = Clamp16(result[i]);
  return kDecompOk;
}

int DecodeCosine(const uint8_t* body, size_t body_bytes, int16_t* out, size_t samples,
                 CDctTransform* transform, platform::base::DecodeBudget* budget) {
  if (body_bytes < kDecompCosineSubHeaderBytes || !(body[0] & 1)) return kDecompFailed;
  const uint32_t n = platform::base::LoadLE32(body + 4);
  const int8_t strength = static_cast<int8_t>(body[8]);
  if (!transform || !transform->Resize(n)) return kDecompFailed;
  const size_t blocks = (samples + n - 1) / n;
  // The coded block holds at most its own count of bytes, which the buffer need not pass.
  size_t buffer_bytes = (3 * blocks + 1) * n;
  if (body_bytes >= kDecompCosineSubHeaderBytes + kDecompHeaderBytes)
    buffer_bytes = std::min<size_t>(
        buffer_bytes, platform::base::LoadLE32(body + kDecompCosineSubHeaderBytes + 4));
  RETURN_IF(!Admits(budget, buffer_bytes + size_t{n} * (1 + 2 * sizeof(float))), kDecompOverBudget);
  std::vector<uint8_t> data;
  RETURN_IF(!Allocate(&data, buffer_bytes), kDecompOutOfMemory);
  uint32_t length, count;
  const int r = DecompDecodeBlock(body + kDecompCosineSubHeaderBytes,
                                  body_bytes - kDecompCosineSubHeaderBytes, data.data(),
                                  data.size(), &length, &count);
  RETURN_IF(r != kDecompOk, r);
  const size_t decoded = std::min<size_t>(count, data.size());

  std::vector<uint8_t> shifts(n);
  uint8_t shift = 0;
  for (uint32_t k = 0; k < n && k < decoded; ++k) shifts[k] = shift = static_cast<uint8_t>(shift + data[k]);

  // Coefficients, coefficient-major; values the runs do not provide are 0. Every value
  // takes at least one decoded byte, so the values held follow the bytes decoded rather
  // than the samples claimed.
  const size_t wanted = blocks * n;
  const size_t held = std::min(wanted, decoded > n ? decoded - n : 0);
  RETURN_IF(!Admits(budget, held * sizeof(int32_t)), kDecompOverBudget);
  std::vector<int32_t> values;
  RETURN_IF(!Allocate(&values, held), kDecompOutOfMemory);
  size_t produced = 0;
  size_t pos = n;
  while (produced < held && pos < decoded) {
    const uint8_t t = data[pos++];
    const size_t run = (t & 0x7F) + 1;
    for (size_t i = 0; i < run && produced < held; ++i) {
      if (t & 0x80) {
        if (decoded - pos < 2) {
          pos = decoded;
          break;
        }
        values[produced++] = static_cast<int16_t>(data[pos] | data[pos + 1] << 8);
        pos += 2;
      } else {
        if (pos >= decoded) break;
        values[produced++] = static_cast<int32_t>(data[pos++]) - 128;
      }
    }
  }

  std::vector<float> coefficients(n), result(n);
  const double scale = std::sqrt(2.0 / n);
  const double f = strength * 0.01;
  for (size_t b = 0; b < blocks; ++b) {
    bool silent = true;
    for (uint32_t k = 0; k < n; ++k) {
      const size_t at = size_t{k} * blocks + b;
      const int64_t c = at < held ? values[at] : 0;
      coefficients[k] = static_cast<float>(c * (int64_t{1} << (shifts[k] % 32)));
      silent = silent && c == 0;
    }
    // A block without coefficients stays silent (the output is already 0): a short record
    // that claims many samples costs no transforms.
    if (silent) continue;
    transform->Inverse(coefficients.data(), result.data());
    for (uint32_t t = 0; t < n && b * n + t < samples; ++t) {
      double x = scale * result[t];
      if (strength != 0) {
        const double s = std::sin(std::numbers::pi * t / n);
        const double divisor = 1.0 - f + f * s * s;
        // A window that vanishes (or turns negative) here divides nothing.
        if (divisor > 1e-6) x /= divisor;
      }
      out[b * n + t] = std::isfinite(x) ? Clamp16(static_cast<int64_t>(std::clamp(x, -1e9, 1e9))) : 0;
    }
  }
  return kDecompOk;
}

int DecodeSamples(const uint8_t* record, size_t available, int16_t* out, size_t capacity,
                  uint32_t* record_length, uint32_t* count, CDctTransform* transform,
                  platform::base::DecodeBudget* budget, int depth) {
  uint32_t length = 0, n = 0, flags = 0;
  const bool ok = ReadHeader(record, available, &length, &n, &flags);
  if (available >= kDecompHeaderBytes) {
    *record_length = platform::base::LoadLE32(record);
    *count = platform::base::LoadLE32(record + 4);
  }
  RETURN_IF(!ok || depth > kDecompMaxNesting || n > kDecompMaxRecordSamples, kDecompCorrupt);
  if (n == 0) return kDecompOk;
  const size_t samples = std::min<size_t>(n, capacity);
  std::fill(out, out + samples, 0);
  const uint8_t* body = record + kDecompHeaderBytes;
  const size_t body_bytes = length - kDecompHeaderBytes;

  if (flags & kDecompDelta) {
    // The differences decode in place: only the samples kept are ever summed, and each
    // level adds no buffer of its own however deep the nesting.
    uint32_t inner_length, inner_count;
    const int r = DecodeSamples(body, body_bytes, out, samples, &inner_length, &inner_count,
                                transform, budget, depth + 1);
    RETURN_IF(r == kDecompCorrupt || r == kDecompOverBudget, r);
    uint16_t sum = 0;
    for (size_t i = 0; i < samples; ++i)
      out[i] = static_cast<int16_t>(sum = static_cast<uint16_t>(sum + out[i]));
    return r;
  }
  if (flags & kDecompHaar) return DecodeHaar(body, body_bytes, out, samples, n, budget);
  if (flags & kDecompCosine) return DecodeCosine(body, body_bytes, out, samples, transform, budget);
  if (flags & kDecompSplitBytes) {
    // Only the bytes of the samples kept are decoded.
    RETURN_IF(!Admits(budget, uint64_t{samples} * 2), kDecompOverBudget);
    std::vector<uint8_t> high, low;
    RETURN_IF(!Allocate(&high, samples) || !Allocate(&low, samples), kDecompOutOfMemory);
    uint32_t first_length, first_count, second_length, second_count;
    int r = DecompDecodeBlock(body, body_bytes, high.data(), samples, &first_length, &first_count);
    RETURN_IF(r != kDecompOk, r);
    r = DecompDecodeBlock(body + first_length, body_bytes - first_length, low.data(), samples,
                          &second_length, &second_count);
    RETURN_IF(r != kDecompOk, r);
    if (first_count != n || second_count != n)
      platform::base::Log(platform::base::LogLevel::kWarning, "DECOMP len mismatch");
    for (size_t i = 0; i < samples; ++i) out[i] = static_cast<int16_t>(high[i] << 8 | low[i]);
    return kDecompOk;
  }
  // The little-endian bytes decode into the samples' own memory, each sample's two bytes
  // read before the sample is written over them.
  uint8_t* bytes = reinterpret_cast<uint8_t*>(out);
  uint32_t inner_length, inner_count;
  const int r =
      DecompDecodeBlock(body, body_bytes, bytes, samples * 2, &inner_length, &inner_count);
  RETURN_IF(r != kDecompOk, r);
  for (size_t i = 0; i < samples; ++i) out[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return kDecompOk;
}

}  // namespace

bool CDctTransform::Resize(uint32_t n) {
  if (n == size_ && n != 0) return true;
  size_ = 0;
  if (n == 0 || n > kDecompMaxTransformSize || !std::has_single_bit(n)) return false;
  const int order = std::countr_zero(n);
  if (!GetFftTables(order) || !Allocate(&twiddles_, size_t{n} * 2) || !Allocate(&work_, size_t{n} * 2))
    return false;
  for (uint32_t k = 0; k < n; ++k) {
    const double angle = std::numbers::pi * k / (2.0 * n);
    twiddles_[2 * k] = static_cast<float>(std::cos(angle));
    twiddles_[2 * k + 1] = static_cast<float>(-std::sin(angle));
  }
  size_ = n;
  order_ = order;
  return true;
}

// The transpose of the DCT-II's factorisation: the coefficients turned by e^(-i pi k / 2N),
// one forward N-point FFT, and the real parts put back in even-odd order (output 2m from
// bin m, output 2m + 1 from bin N - 1 - m).
void CDctTransform::Inverse(const float* coefficients, float* out) {
  const uint32_t n = size_;
  if (n == 0) return;
  if (n == 1) {
    out[0] = coefficients[0];
    return;
  }
  float* z = work_.data();
  for (uint32_t k = 0; k < n; ++k) {
    z[2 * k] = coefficients[k] * twiddles_[2 * k];
    z[2 * k + 1] = coefficients[k] * twiddles_[2 * k + 1];
  }
  ComplexFft(z, order_, kFftForward | kFftNatural);
  for (uint32_t m = 0; m < n / 2; ++m) {
    out[2 * m] = z[2 * m];
    out[2 * m + 1] = z[2 * (n - 1 - m)];
  }
}

int DecompDecodeBlock(const uint8_t* record, size_t available, uint8_t* destination,
                      size_t capacity, uint32_t* record_length, uint32_t* count) {
  uint32_t length = 0, n = 0, flags = 0;
  const bool ok = ReadHeader(record, available, &length, &n, &flags);
  if (available >= kDecompHeaderBytes) {
    *record_length = length;
    *count = n;
  }
  RETURN_IF(!ok, kDecompCorrupt);
  const size_t out_bytes = std::min<size_t>(n, capacity);
  std::fill(destination, destination + capacity, 0);
  DecodeBlockBody(flags, record + kDecompHeaderBytes, length - kDecompHeaderBytes, destination,
                  out_bytes);
  return kDecompOk;
}

int DecompDecodeSamples(const uint8_t* record, size_t available, int16_t* destination,
                        size_t capacity, uint32_t* record_length, uint32_t* count,
                        CDctTransform* transform, platform::base::DecodeBudget* budget) {
  uint32_t length = 0, n = 0, flags = 0;
  const bool header_ok = ReadHeader(record, available, &length, &n, &flags);
  int r;
  try {
    r = DecodeSamples(record, available, destination, capacity, record_length, count, transform,
                      budget, 0);
  } catch (const std::bad_alloc&) {
    return kDecompOutOfMemory;
  }
  // A malformed body spoils this record only: the caller still knows where the next starts.
  return header_ok && r == kDecompCorrupt && n <= kDecompMaxRecordSamples ? kDecompBadBody : r;
}

}  // namespace plenar
