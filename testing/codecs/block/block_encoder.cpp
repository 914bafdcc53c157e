/*
 * Builds block-coded sample streams out of nested records that share one header of three 32-bit
 * fields. A stream is cut into sample records; each picks a sample coding, turns its samples into
 * a body and wraps it, and the bodies bottom out in byte blocks that are stored, deflated or
 * arithmetic-coded. Difference records hold another sample record, so the encoding recurses there.
 * The functions share no state, and each record is coded on its own.
 */
#include "testing/codecs/block/block_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "player/codecs/block/block_format.h"
#include "testing/codecs/image/arithmetic_encoder.h"

namespace plenar::tools {
namespace {

// Shifts rather than copies, so the low byte comes first whatever the host's byte order.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

// The length field counts the header as well as the body, so a nested record can be skipped as a
// unit. `count` is written as given and not compared with the body; EncodeClaimingRecords depends
// on that.
std::vector<uint8_t> Record(uint32_t count, uint32_t flags, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> out;
  Put32(&out, static_cast<uint32_t>(kDecompHeaderBytes + body.size()));
  Put32(&out, count);
  Put32(&out, flags);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<uint8_t> LittleEndian(std::span<const int16_t> samples) {
  std::vector<uint8_t> bytes;
  for (int16_t s : samples) Put16(&bytes, static_cast<uint16_t>(s));
  return bytes;
}

// The forward transform that the decoder's inverse undoes: X_0 = sum / sqrt(2N),
// X_k = sqrt(2/N) sum x_t cos(pi (2t + 1) k / 2N).
std::vector<double> ForwardCosine(std::span<const double> x) {
  // Direct O(n^2) sum. A block of n ones gives out[0] = n / sqrt(2n), about 11.3 for n = 256, and
  // zero elsewhere up to rounding.
  const size_t n = x.size();
  std::vector<double> out(n);
  for (size_t k = 0; k < n; ++k) {
    double sum = 0;
    for (size_t t = 0; t < n; ++t) sum += x[t] * std::cos(std::numbers::pi * (2.0 * t + 1) * k / (2.0 * n));
    out[k] = k == 0 ? sum / std::sqrt(2.0 * n) : sum * std::sqrt(2.0 / n);
  }
  return out;
}

// Each level replaces the samples by pair averages and sets the pair differences aside as a band.
// band[0] holds the finest differences and the last band the remaining averages: 16 samples in 4
// bands give bands of 8, 4, 2 and 2 values.
std::vector<uint8_t> HaarBody(std::span<const int16_t> samples, const SampleCoding& c) {
  // At least one band, since the shift on the next line takes bands - 1.
  const uint32_t bands = std::max<uint32_t>(c.bands, 1);
  const size_t step = size_t{1} << (bands - 1);
  // Zero padding to a multiple of 2^(bands - 1) keeps every halving even: 20 samples in 4 bands
  // grow to 24. Empty input still fills one step.
  const size_t length = std::max(step, (samples.size() + step - 1) / step * step);
  std::vector<int32_t> x(length, 0);
  std::copy(samples.begin(), samples.end(), x.begin());
  std::vector<std::vector<int32_t>> band(bands);
  for (uint32_t level = 1; level < bands; ++level) {
    std::vector<int32_t> a(x.size() / 2), h(x.size() / 2);
    for (size_t i = 0; i < a.size(); ++i) {
      // Floor, not truncation, keeps the pair recoverable for negative sums too. Sum and
      // difference have the same parity, so the lost half is known from h: 5 and 2 give a = 3, h =
      // 3, and 3 + (3 + 1) / 2 = 5 brings back the first.
      a[i] = static_cast<int32_t>(std::floor((x[2 * i] + x[2 * i + 1]) / 2.0));
      h[i] = x[2 * i] - x[2 * i + 1];
    }
    band[level - 1] = std::move(h);
    x = std::move(a);
  }
  band[bands - 1] = x;
  const bool scaled = c.segments > 0;
  std::vector<uint8_t> body = {0, static_cast<uint8_t>(scaled), static_cast<uint8_t>(bands)};
  Put32(&body, static_cast<uint32_t>(length));
  body.push_back(c.segments);
  if (scaled) {
    // One byte per band for every segment, all segments alike. The averages are not scaled below,
    // so their byte is a fixed 128 instead of detail_shift.
    for (uint32_t s = 0; s < c.segments; ++s)
      for (uint32_t i = 0; i < bands; ++i) body.push_back(i + 1 < bands ? c.detail_shift : 128);
    // Rounds to nearest, which is where the loss arises: with a shift of 2, a difference of 7
    // becomes 2. The last band is left out.
    for (uint32_t i = 0; i + 1 < bands; ++i)
      for (int32_t& v : band[i]) v = static_cast<int32_t>(std::lround(v / std::ldexp(1.0, c.detail_shift)));
  }
  for (uint32_t i = 0; i < bands; ++i) {
    std::vector<uint8_t> bytes;
    // The bias gives values from -128 to 127 a zero high byte: -3 is stored as 7D 00. Without it
    // the high byte would flip between 00 and FF with the sign.
    for (int32_t v : band[i]) Put16(&bytes, static_cast<uint16_t>(v + 128));
    const std::vector<uint8_t> block = EncodeByteBlock(bytes, c.bytes);
    body.insert(body.end(), block.begin(), block.end());
  }
  return body;
}

// Transforms blocks of transform_size samples, scales each frequency by its own power of two, and
// packs the results as runs in a single byte block. transform_size must not be 0. 300 samples at
// size 256 make two blocks, the second filled up with zeros.
std::vector<uint8_t> CosineBody(std::span<const int16_t> samples, const SampleCoding& c) {
  const size_t n = c.transform_size;
  const size_t blocks = (samples.size() + n - 1) / n;
  const double f = c.window * 0.01;
  std::vector<std::vector<double>> coefficients(blocks);
  for (size_t b = 0; b < blocks; ++b) {
    std::vector<double> x(n, 0);
    for (size_t t = 0; t < n && b * n + t < samples.size(); ++t) {
      // The weight rises from 1 - f at the block's start to 1 in its middle: a window of 50 halves
      // the first sample. A window of 0 leaves samples as they are.
      const double s = std::sin(std::numbers::pi * t / n);
      x[t] = samples[b * n + t] * (c.window ? 1.0 - f + f * s * s : 1.0);
    }
    coefficients[b] = ForwardCosine(x);
  }
  // Each coefficient's shift: the asked one, more where the values would not fit 16 bits.
  std::vector<uint8_t> shifts(n, c.coefficient_shift);
  // One shift serves coefficient k in all blocks, so the largest magnitude decides. A peak of
  // 100000 with no shift asked for goes to 50000, then 25000, and ends at shift 2.
  for (size_t k = 0; k < n; ++k) {
    double peak = 0;
    for (size_t b = 0; b < blocks; ++b) peak = std::max(peak, std::fabs(coefficients[b][k]));
    while (peak / std::ldexp(1.0, shifts[k]) > 32000) ++shifts[k];
  }
  std::vector<uint8_t> data;
  uint8_t previous = 0;
  for (size_t k = 0; k < n; ++k) {
    // Shifts are stored as differences modulo 256: 2, 0, 3 become 2, 254, 3.
    data.push_back(static_cast<uint8_t>(shifts[k] - previous));
    previous = shifts[k];
  }
  std::vector<int32_t> values;
  // Frequency is the outer loop, so values that share a shift lie next to each other. The reader
  // needs the same order.
  for (size_t k = 0; k < n; ++k)
    for (size_t b = 0; b < blocks; ++b)
      values.push_back(static_cast<int32_t>(std::lround(coefficients[b][k] / std::ldexp(1.0, shifts[k]))));
  // Runs of byte-sized values, or of 16-bit ones, at most 128 long.
  for (size_t i = 0; i < values.size();) {
    const bool small = values[i] >= -128 && values[i] <= 127;
    size_t run = 1;
    while (run < 128 && i + run < values.size() &&
           (values[i + run] >= -128 && values[i + run] <= 127) == small)
      ++run;
    // The top bit marks 16-bit values and the low seven bits hold the run less one, hence the
    // limit of 128. Three small values start with 0x02, two wide ones with 0x81.
    data.push_back(static_cast<uint8_t>((small ? 0 : 0x80) | (run - 1)));
    for (size_t j = i; j < i + run; ++j) {
      // Only byte-sized values are biased, -128 becoming 0; wide ones keep their two's complement
      // form.
      if (small) data.push_back(static_cast<uint8_t>(values[j] + 128));
      else Put16(&data, static_cast<uint16_t>(values[j]));
    }
    i += run;
  }
  std::vector<uint8_t> body = {1, 0, 0, 0};
  Put32(&body, static_cast<uint32_t>(n));
  body.push_back(static_cast<uint8_t>(c.window));
  const std::vector<uint8_t> block = EncodeByteBlock(data, c.bytes);
  body.insert(body.end(), block.begin(), block.end());
  return body;
}

}  // namespace

// The count is the size before coding, whichever coding is used, and the flags name the coding. A
// value outside the enum yields an empty vector, without a header.
std::vector<uint8_t> EncodeByteBlock(std::span<const uint8_t> bytes, ByteCoding coding) {
  const uint32_t count = static_cast<uint32_t>(bytes.size());
  switch (coding) {
    case ByteCoding::kStored:
      return Record(count, kDecompStored, {bytes.begin(), bytes.end()});
    case ByteCoding::kZlib: {
      // compressBound gives the worst case, so the buffer is large enough; compress2 then
      // overwrites `size` with the length used, and the body is cut to it.
      uLongf size = compressBound(bytes.size());
      std::vector<uint8_t> body(size);
      compress2(body.data(), &size, bytes.data(), bytes.size(), 6);
      body.resize(size);
      return Record(count, kDecompZlib, body);
    }
    case ByteCoding::kArithmetic: {
      std::vector<uint32_t> symbols;
      // Bytes are read as signed and moved up by 128, so 0x80 becomes symbol 0, 0x00 becomes 128
      // and 0x7F becomes 255.
      for (uint8_t b : bytes) symbols.push_back(static_cast<uint32_t>(static_cast<int8_t>(b) + 128));
      std::vector<uint8_t> body;
      ArithmeticEncoder().EncodeAdaptive(symbols, kDecompArithmeticSymbols, 16, &body);
      return Record(count, kDecompArithmetic, body);
    }
  }
  return {};
}

std::vector<uint8_t> EncodeSampleRecord(std::span<const int16_t> samples, const SampleCoding& c) {
  const uint32_t count = static_cast<uint32_t>(samples.size());
  switch (c.kind) {
    case kDecompDelta: {
      std::vector<int16_t> d(samples.size());
      int16_t previous = 0;
      for (size_t i = 0; i < samples.size(); ++i) {
        // The difference wraps at 16 bits: from -30000 to 30000 it is 60000, stored as -5536, and
        // adding it back modulo 2^16 restores the sample.
        d[i] = static_cast<int16_t>(static_cast<uint16_t>(samples[i]) - static_cast<uint16_t>(previous));
        previous = samples[i];
      }
      // Without an inner coding the differences go into a plain record with the outer byte coding;
      // a given inner coding brings its own.
      SampleCoding plain;
      plain.bytes = c.bytes;
      return Record(count, kDecompDelta, EncodeSampleRecord(d, c.inner ? *c.inner : plain));
    }
    case kDecompHaar:
      return Record(count, kDecompHaar, HaarBody(samples, c));
    case kDecompCosine:
      return Record(count, kDecompCosine, CosineBody(samples, c));
    case kDecompSplitBytes: {
      std::vector<uint8_t> high, low;
      for (int16_t s : samples) {
        // 0x1234 puts 12 in the high block and 34 in the low one. Both blocks hold one byte per
        // sample, high block first.
        high.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
        low.push_back(static_cast<uint8_t>(s));
      }
      std::vector<uint8_t> body = EncodeByteBlock(high, c.bytes);
      const std::vector<uint8_t> second = EncodeByteBlock(low, c.bytes);
      body.insert(body.end(), second.begin(), second.end());
      return Record(count, kDecompSplitBytes, body);
    }
    default:
      // Unlisted kinds also end up here as plain samples with flags 0. The byte block's count is
      // twice the record's, since it counts bytes.
      return Record(count, 0, EncodeByteBlock(LittleEndian(samples), c.bytes));
  }
}

std::vector<uint8_t> EncodeEndRecord() { return Record(0, 0, {}); }

// 20000 samples at 8192 give records of 8192, 8192 and 3616, then the end record; no samples give
// the end record alone. `record_samples` must be above 0 or the loop does not advance. Differences
// start from 0 again in each record.
std::vector<uint8_t> EncodeBlockStream(std::span<const int16_t> samples, const SampleCoding& coding,
                                       size_t record_samples) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < samples.size(); i += record_samples) {
    const std::vector<uint8_t> record =
        EncodeSampleRecord(samples.subspan(i, std::min(record_samples, samples.size() - i)), coding);
    out.insert(out.end(), record.begin(), record.end());
  }
  const std::vector<uint8_t> end = EncodeEndRecord();
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

std::vector<uint8_t> EncodeClaimingRecords() {
  constexpr uint32_t kClaim = kDecompMaxRecordSamples;
  auto cat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // A byte block with a body of four bytes whose header claims kClaim; the records below reuse it
  // as their innermost data.
  const std::vector<uint8_t> few = Record(kClaim, kDecompStored, {1, 2, 3, 4});
  std::vector<uint8_t> out = Record(kClaim, 0, few);
  const std::vector<uint8_t> split = Record(kClaim, kDecompSplitBytes, cat(few, few));
  out = cat(std::move(out), split);
  std::vector<uint8_t> nested = Record(kClaim, 0, few);
  // Starts from a plain record and wraps it in one difference record per pass, each with the same
  // claimed count.
  for (int depth = 0; depth < kDecompMaxNesting; ++depth)
    nested = Record(kClaim, kDecompDelta, nested);
  out = cat(std::move(out), nested);
  // Two bands of 2^23 values each.
  std::vector<uint8_t> haar = {0, 0, 2};
  // Same field order as HaarBody writes: length, segment count, then one byte block per band. 2^23
  // values of 16 bits are 2^24 bytes, the count `few` claims.
  Put32(&haar, kClaim);
  haar.push_back(0);
  haar = cat(cat(std::move(haar), few), few);
  out = cat(std::move(out), Record(kClaim, kDecompHaar, haar));
  std::vector<uint8_t> cosine = {1, 0, 0, 0};
  Put32(&cosine, kDecompMaxTransformSize);
  cosine.push_back(0);
  cosine = cat(std::move(cosine), Record(UINT32_MAX, kDecompStored, {1, 2, 3, 4}));
  return cat(std::move(out), Record(kClaim, kDecompCosine, cosine));
}

}  // namespace plenar::tools
