// kvx-cis: encodes PNG pictures as "CIS3.0" wavelet images and decodes them back, in one
// pass or progressively as a texture would sharpen while its bytes download.
//
//   kvx-cis encode IN.png OUT.cis [--type T] [--method M] [--levels L] [--step Q]
//                             [--drop D] [--chroma-shift F] [--grey] [--paletted]
//                             [--palette N]
//   kvx-cis decode IN OUT.png
//   kvx-cis decode --progressive PREFIX IN [--block BYTES]
//   kvx-cis info IN
//   kvx-cis compare A.png B.png [--min-psnr DB]   (exit 1 below the bound)
//   kvx-cis seeds DIR          (the fuzz target's seed corpus)
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/base/file_bytes.h"
#include "platform/base/output_file.h"
#include "platform/base/png_io.h"
#include "platform/base/program.h"
#include "player/codecs/image/wavelet_image_decoder.h"
#include "testing/codecs/image/cis_encoder.h"
#include "testing/codecs/image/synthetic_images.h"
#include "tools/common/decoder_input.h"
#include "tools/common/usage.h"

namespace {

using platform::base::StoreLE16;

using namespace plenar;
using namespace plenar::tools;

// Picks a handler by the first word and lets it check its own arguments, print its own errors to
// stderr and return the exit status: 0 for success, 1 for a failed file, codec or comparison, 2
// for a malformed command line. Encoding and seed writing go through EncodeCis, decoding through
// CWaveletImageDecoder, and info reads the header alone. Both forms of decode share one budget
// check before the decoder is built and one PNG writer after it.
constexpr char kUsage[] =
    "usage: kvx-cis encode IN.png OUT.cis [--type 1|2|3|5] [--method 1|2|100] [--levels L]\n"
    "                                 [--step Q] [--drop D] [--chroma-shift F]\n"
    "                                 [--grey] [--paletted] [--palette N]\n"
    "       kvx-cis decode IN OUT.png\n"
    "       kvx-cis decode --progressive PREFIX IN [--block BYTES]\n"
    "       kvx-cis info IN\n"
    "       kvx-cis compare A.png B.png [--min-psnr DB]\n"
    "       kvx-cis seeds DIR\n";

// Returns 2 so a script can tell a mistyped command from the 1 that a failed file or a comparison
// below its bound gives.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Accepts only text that is a number from end to end: "12x" converts to 12 but stops short of the
// end, so the result is false. Empty text, a leading space or plus sign and a value out of the
// type's range fail too. A caller must not use the value after false, since "12x" has already
// stored its 12.
template <typename T>
bool ParseNumber(const char* text, T* value) {
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, *value);
  return ec == std::errc() && ptr == end;
}

int Encode(int argc, char** argv) {
  if (argc < 4) return Usage();
  CisEncodeOptions options;
  bool grey = false;
  for (int i = 4; i < argc; ++i) {
    const std::string flag = argv[i];
    // Steps i onto the option's value, and the loop's own increment then moves to the next flag:
    // with "--levels 3" at index 4, argv[5] is read and parsing resumes at 6. The bounds test
    // comes first, so a flag at the end of the line fails without reading past argv. The pointer's
    // type selects integer or floating-point parsing.
    auto number = [&](auto* value) { return i + 1 < argc && ParseNumber(argv[++i], value); };
    uint32_t v = 0;
    bool ok = true;
    if (flag == "--type") {
      ok = number(&v);
      options.type = static_cast<uint8_t>(v);
    } else if (flag == "--method") {
      ok = number(&v);
      options.method = static_cast<uint8_t>(v);
    } else if (flag == "--levels") {
      ok = number(&options.levels);
    } else if (flag == "--step") {
      ok = number(&options.step);
    } else if (flag == "--drop") {
      ok = number(&v);
      // One number sets the dropped count for all three planes; the command line has no way to
      // give them different counts.
      options.dropped[0] = options.dropped[1] = options.dropped[2] = v;
    } else if (flag == "--chroma-shift") {
      ok = number(&options.chroma_shift);
    } else if (flag == "--palette") {
      ok = number(&options.palette_size);
    } else if (flag == "--grey") {
      grey = true;
    } else if (flag == "--paletted") {
      options.paletted = true;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "kvx-cis: bad option %s\n", flag.c_str());
      return Usage();
    }
  }
  // The output name is checked before the picture is read, so a refused name costs no decoding or
  // encoding. Empty text means the name is accepted.
  std::string error = platform::base::NamedOutputRefusal(argv[3], platform::base::kCisOutput);
  if (!error.empty()) {
    std::fprintf(stderr, "kvx-cis: %s\n", error.c_str());
    return 1;
  }
  platform::base::PngImage png;
  if (!platform::base::ReadPng(argv[2], &png, &error)) {
    std::fprintf(stderr, "kvx-cis: %s\n", error.c_str());
    return 1;
  }
  CisImage image{png.width, png.height, png.colour, png.samples};
  if (grey && image.colour) {
    std::vector<uint8_t> samples(size_t{image.width} * image.height);
    for (size_t p = 0; p < samples.size(); ++p) {
      const uint8_t* s = &image.samples[3 * p];
      // Integer luma with the BT.601 weights, which sum to 1000; the added 500 rounds to nearest.
      // Pure red gives (299 * 255 + 500) / 1000 = 76, and white gives exactly 255, so the result
      // always fits a byte.
      samples[p] = static_cast<uint8_t>((299 * s[0] + 587 * s[1] + 114 * s[2] + 500) / 1000);
    }
    // Samples and flag change together: colour means three bytes a pixel, grey means one.
    image.samples = std::move(samples);
    image.colour = false;
  }
  std::vector<uint8_t> bytes;
  if (!EncodeCis(image, options, &bytes, &error)) {
    std::fprintf(stderr, "kvx-cis: %s\n", error.c_str());
    return 1;
  }
  if (!platform::base::WriteOutputFile(argv[3], platform::base::kCisOutput, bytes, &error,
                                       /*named=*/true)) {
    std::fprintf(stderr, "kvx-cis: %s\n", error.c_str());
    return 1;
  }
  // The cast makes the pixel count a double before multiplying, so a large picture cannot wrap 32
  // bits. A 24x16 picture in 480 bytes prints 10.000.
  std::printf("%s: %ux%u, %zu bytes, %.3f bits per pixel\n", argv[3], image.width, image.height,
              bytes.size(), 8.0 * bytes.size() / (static_cast<double>(image.width) * image.height));
  return 0;
}

// Prints its own error, so callers only pass on the failure. A refusal skips WritePng through the
// short circuit, which also keeps the refusal's text for the message.
bool SavePixels(const std::string& path, std::span<const uint32_t> pixels, uint32_t width,
                uint32_t height) {
  std::string error = platform::base::NamedOutputRefusal(path, platform::base::kPngOutput);
  if (!error.empty() ||
      !platform::base::WritePng(path, platform::base::PngFromPixels(pixels.data(), width, height),
                                &error)) {
    std::fprintf(stderr, "kvx-cis: %s\n", error.c_str());
    return false;
  }
  return true;
}

// Whether the budget of the input's bytes has room for what decoding the image holds (its
// pixels, its record and planes or working values), as a load asks: a header that claims
// far more than its bytes is refused before anything is allocated.
bool AdmitsDecoding(plenar::tools::DecoderInput& input) {
  uint32_t width = 0;
  uint32_t height = 0;
  // Without a header there is nothing to hold: the decoder reports the damage.
  if (!GetWaveletImageSize(input.bytes(), &width, &height)) return true;
  // Widening the width first keeps the product in 64 bits: 2880x2880 asks for 33,177,600 bytes of
  // pixels before the held bytes are added. The pixel limit is the same one both decoders below
  // are given.
  if (input.budget().Admits(
          uint64_t{width} * height * sizeof(uint32_t) +
          GetWaveletDecodeHeldBytes(input.bytes(), width, height, kCisDefaultMaxPixels)))
    return true;
  std::fprintf(stderr, "kvx-cis: a %ux%u image needs more than its %zu bytes allow\n", width,
               height, input.bytes().size());
  return false;
}

int Decode(int argc, char** argv) {
  if (argc >= 5 && std::strcmp(argv[2], "--progressive") == 0) {
    const std::string prefix = argv[3];
    plenar::tools::DecoderInput input(argv[4]);
    if (!input.ok()) {
      std::fprintf(stderr, "kvx-cis: %s\n", input.error().c_str());
      return 1;
    }
    if (!AdmitsDecoding(input)) return 1;
    const std::vector<uint8_t>& bytes = input.vector();
    size_t block = 512;
    // A block of 0 is refused because the receive loop would never advance.
    if (argc >= 7 && std::strcmp(argv[5], "--block") == 0 &&
        (!ParseNumber(argv[6], &block) || block == 0)) {
      return Usage();
    }
    // The bytes arrive in blocks into a buffer of the image's size, as a download would.
    std::vector<uint8_t> buffer(bytes.size(), 0);
    // The decoder is built over the buffer while it is still all zeros and sees later bytes
    // through it. The buffer therefore has its full size from the start and must not be resized
    // while the decoder lives.
    CWaveletImageDecoder decoder(buffer, {}, kCisDefaultMaxPixels);
    int pass = 0;
    for (size_t received = 0; received < bytes.size();) {
      // The last block may be short: 1200 bytes in blocks of 512 arrive as 512, 1024 and 1200.
      const size_t next = std::min(bytes.size(), received + block);
      std::memcpy(buffer.data() + received, bytes.data() + received, next - received);
      received = next;
      // Called only after the copy, so the decoder is never told of bytes that are not in the
      // buffer yet.
      decoder.set_bytes_received(received);
      // One block can complete several passes, so Decode runs until it asks for more data. Each
      // result that is neither an error nor such a request writes one numbered PNG, the finished
      // picture included.
      for (;;) {
        const int result = decoder.Decode();
        if (result < 0) {
          std::fprintf(stderr, "kvx-cis: decoding failed (%d) after %zu bytes\n", result, received);
          return 1;
        }
        if (result == kWaveletNeedMoreData) break;
        char name[32];
        std::snprintf(name, sizeof name, "-%02d.png", pass++);
        if (!SavePixels(prefix + name, decoder.pixels(), decoder.width(), decoder.height()))
          return 1;
        std::printf("%s%s after %zu of %zu bytes (%u levels)\n", prefix.c_str(), name, received,
                    bytes.size(), decoder.levels_decoded());
        if (result == kWaveletFinished) return 0;
      }
    }
    // Reached when every byte was delivered without a finished result, and also for an empty
    // input, where the loop never runs.
    std::fprintf(stderr, "kvx-cis: the image did not finish\n");
    return 1;
  }
  if (argc < 4) return Usage();
  plenar::tools::DecoderInput input(argv[2]);
  if (!input.ok()) {
    std::fprintf(stderr, "kvx-cis: %s\n", input.error().c_str());
    return 1;
  }
  if (!AdmitsDecoding(input)) return 1;
  const std::vector<uint8_t>& bytes = input.vector();
  CWaveletImageDecoder decoder(bytes, {}, kCisDefaultMaxPixels);
  decoder.set_bytes_received(bytes.size());
  int result;
  // Each partial result means another call can refine the picture, so the body is empty. With all
  // bytes already announced, a request for more data means the stream is cut short, and it ends
  // below as a failure like any negative result.
  while ((result = decoder.Decode()) == kWaveletPartial) {
  }
  if (result != kWaveletFinished) {
    std::fprintf(stderr, "kvx-cis: decoding failed (%d)\n", result);
    return 1;
  }
  return SavePixels(argv[3], decoder.pixels(), decoder.width(), decoder.height()) ? 0 : 1;
}

int Info(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::vector<uint8_t> bytes;
  std::string error;
  if (!platform::base::ReadInputBytes(argv[2], &bytes, &error)) {
    std::fprintf(stderr, "kvx-cis: %s\n", error.c_str());
    return 1;
  }
  // Parses the header only, so no picture is decoded to print its facts.
  CWaveletCodecState state(kCisDefaultMaxPixels);
  if (!state.ParseHeader(bytes)) {
    std::fprintf(stderr, "kvx-cis: not a readable CIS3.0 header\n");
    return 1;
  }
  std::printf("%ux%u %s, type %u, method %u, %u levels, header %u + %u coded bytes, %s\n",
              state.width(), state.height(), state.colour() ? "colour" : "grey", state.type(),
              state.method(), state.levels(), state.header_length(), state.coded_length(),
              state.progressive() ? "progressive" : "one-shot");
  for (uint32_t i = 0; i < state.plane_count(); ++i) {
    std::printf("plane %u: %u levels, %u dropped, chroma shift %u\n", i, state.plane(i).view.levels,
                state.plane(i).view.dropped, state.plane(i).chroma_shift);
  }
  return 0;
}

int Compare(int argc, char** argv) {
  if (argc < 4) return Usage();
  double bound = 0.0;
  if (argc >= 6 && (std::strcmp(argv[4], "--min-psnr") != 0 || !ParseNumber(argv[5], &bound))) {
    return Usage();
  }
  platform::base::PngImage a, b;
  std::string error;
  if (!platform::base::ReadPng(argv[2], &a, &error) ||
      !platform::base::ReadPng(argv[3], &b, &error)) {
    std::fprintf(stderr, "kvx-cis: %s\n", error.c_str());
    return 1;
  }
  // Checked before the PSNR, which compares the two pictures pixel by pixel.
  if (a.width != b.width || a.height != b.height) {
    std::fprintf(stderr, "kvx-cis: the sizes differ\n");
    return 1;
  }
  const double psnr = Psnr(ToPixels(CisImage{a.width, a.height, a.colour, a.samples}),
                           ToPixels(CisImage{b.width, b.height, b.colour, b.samples}));
  std::printf("PSNR %.2f dB\n", psnr);
  // The bound is inclusive and applies to the unrounded value: 34.996 prints as 35.00 yet fails a
  // bound of 35. Without --min-psnr the bound is 0.
  return psnr >= bound ? 0 : 1;
}

// Seeds for the fuzz target: two bytes of block size and a flags byte in front of a
// stream of every kind.
int Seeds(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string dir = argv[2];
  // The rows below fill these fields by position: {3, 1, 3, 0, 1, true, false, 17, 9} is type 3,
  // method 1, three levels, no chroma shift, one dropped, colour, not paletted, 17x9.
  struct Seed {
    uint8_t type, method;
    uint32_t levels, shift, drop;
    bool colour, paletted;
    uint32_t width, height;
  };
  // A row's position becomes its index, which goes into the file name, the flags byte and the
  // picture generator. Append new rows at the end, or the later seeds change name and content. The
  // 14 rows give 28 files.
  const Seed seeds[] = {
      {1, 1, 3, 0, 0, true, false, 24, 16},  {1, 1, 4, 1, 0, true, false, 30, 20},
      {3, 1, 3, 0, 1, true, false, 17, 9},   {5, 1, 2, 0, 0, false, false, 16, 16},
      {3, 2, 3, 0, 0, true, false, 19, 11},  {1, 2, 5, 0, 0, false, false, 8, 40},
      {5, 2, 2, 1, 0, true, false, 12, 12},  {2, 0, 0, 0, 0, true, false, 13, 7},
      {2, 0, 0, 0, 0, false, false, 13, 7},  {2, 0, 0, 0, 0, true, true, 13, 7},
      {1, 100, 2, 0, 0, true, false, 13, 7}, {1, 100, 3, 0, 0, false, false, 5, 3},
      {1, 1, 0, 0, 0, true, false, 3, 2},    {1, 1, 6, 0, 0, true, false, 64, 8},
  };
  int index = 0;
  for (const Seed& s : seeds) {
    // The paletted row and the two method 100 rows get a picture of few colours; the other eleven
    // get the synthetic photo.
    const CisImage image = s.method == 100 || s.paletted
                               ? MakeFewColourImage(s.width, s.height, 12, index, s.colour)
                               : MakeSyntheticPhoto(s.width, s.height, index, s.colour);
    CisEncodeOptions options;
    options.type = s.type;
    options.method = s.method;
    options.levels = s.levels;
    options.chroma_shift = s.shift;
    options.dropped[0] = options.dropped[1] = options.dropped[2] = s.drop;
    options.paletted = s.paletted;
    options.step = 3.0;
    std::vector<uint8_t> stream;
    std::string error;
    if (!EncodeCis(image, options, &stream, &error)) {
      std::fprintf(stderr, "kvx-cis: seed %d: %s\n", index, error.c_str());
      return 1;
    }
    // Each stream is written twice, once with a small block and once with a larger one, so the
    // same bytes get split at different places.
    for (uint16_t block : {uint16_t{7}, uint16_t{200}}) {
      std::vector<uint8_t> seed(3);
      // Low byte first: 200 is stored as C8 00. The index follows as the third byte, then the
      // stream unchanged.
      StoreLE16(seed.data(), block);
      seed[2] = static_cast<uint8_t>(index);
      seed.insert(seed.end(), stream.begin(), stream.end());
      char name[32];
      // The name starts with the slash, so DIR is given without one: row 5 with block 200 becomes
      // DIR/seed-05-200.
      std::snprintf(name, sizeof name, "/seed-%02d-%u", index, block);
      // Seeds are bare bytes: they replace only bytes of no kind.
      if (!platform::base::WriteOutputFile(dir + name, platform::base::kBareOutput, seed, &error)) {
        std::fprintf(stderr, "kvx-cis: %s\n", error.c_str());
        return 1;
      }
    }
    ++index;
  }
  return 0;
}

int Main(int argc, char** argv) {
  // Help counts only as the sole argument; followed by anything else it matches no command and
  // ends in the usage error.
  if (argc == 2 && plenar::tools::IsHelpOption(argv[1])) return plenar::tools::PrintUsage(kUsage);
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (command == "encode") return Encode(argc, argv);
  if (command == "decode")
    return plenar::tools::RunWithinBudget("kvx-cis", [&] { return Decode(argc, argv); });
  if (command == "info") return Info(argc, argv);
  if (command == "compare") return Compare(argc, argv);
  if (command == "seeds") return Seeds(argc, argv);
  return Usage();
}

}  // namespace

int main(int argc, char** argv) { return platform::base::RunProgram("kvx-cis", argc, argv, Main); }
