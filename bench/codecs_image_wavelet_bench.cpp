// Wavelet still images: whole-image decoding in megapixels per second at two quantiser
// steps for 512 and 2048 pixel squares, the progressive expansion of one pass at each
// scale for 512 and 1024 pixel squares, and OpenJPEG decoding the same pictures at the
// same bit rates.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/base/png_io.h"
#include "player/codecs/image/wavelet_image_decoder.h"
#include "testing/codecs/image/cis_encoder.h"
#include "testing/codecs/image/synthetic_images.h"

#if KVX_HAVE_OPENJPEG
#include <openjpeg.h>
#endif

namespace {

using namespace plenar;
using namespace plenar::tools;

// The photograph of the sample package, 512 pixels square, when it is there.
bool ReadPhoto(CisImage* image) {
  const char* photo = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
  platform::base::PngImage png;
  std::string error;
  // Exactly 512 square and in colour is required: Picture works out the tile count as size / 512,
  // and EncodeJ2k reads three samples for each pixel. An absent or unsuitable file returns false,
  // and the synthetic picture stays.
  if (!std::filesystem::exists(photo) || !platform::base::ReadPng(photo, &png, &error) ||
      png.width != 512 || png.height != 512 || !png.colour) {
    return false;
  }
  *image = CisImage{png.width, png.height, png.colour, png.samples};
  return true;
}

// The 512 square photograph tiled 4 x 4, every other tile mirrored so that no edge
// breaks: no larger photograph comes with the packages, and a 2048 square shows the
// costs that grow with the picture apart from those per call.
CisImage MirrorTiled(const CisImage& tile, uint32_t times) {
  CisImage image{tile.width * times, tile.height * times, tile.colour, {}};
  const uint32_t channels = tile.colour ? 3 : 1;
  image.samples.resize(size_t{image.width} * image.height * channels);
  for (uint32_t y = 0; y < image.height; ++y) {
    // Odd tiles run backwards. With 512 rows to a tile, y = 511 and y = 512 both read row 511, and
    // y = 1023 and y = 1024 both read row 0, so neighbouring rows match at each seam.
    const uint32_t ty = (y / tile.height) % 2 ? tile.height - 1 - y % tile.height : y % tile.height;
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint32_t tx = (x / tile.width) % 2 ? tile.width - 1 - x % tile.width : x % tile.width;
      for (uint32_t c = 0; c < channels; ++c) {
        image.samples[(size_t{y} * image.width + x) * channels + c] =
            tile.samples[(size_t{ty} * tile.width + tx) * channels + c];
      }
    }
  }
  return image;
}

// 512 and 2048 squares are the photograph when the sample package is there, synthetic
// otherwise; 1024 squares are synthetic.
const CisImage& Picture(uint32_t size) {
  // Kept for the whole run, so each row of one size works on the same picture. Inserting into a
  // std::map moves no other entry, so references returned earlier stay valid.
  static std::map<uint32_t, CisImage> cache;
  auto it = cache.find(size);
  if (it != cache.end()) return it->second;
  CisImage image = MakeSyntheticPhoto(size, size, 1, true);
  CisImage photo;
  // One tile gives the photograph itself at 512, and 2048 / 512 = 4 tiles a side give the large
  // square.
  if ((size == 512 || size == 2048) && ReadPhoto(&photo)) image = MirrorTiled(photo, size / 512);
  return cache.emplace(size, std::move(image)).first->second;
}

// The wavelet stream of Picture(size), encoded once for each pair of size and step.
// BM_OpenJpegDecode also takes its length, to set the compression ratio.
const std::vector<uint8_t>& Coded(uint32_t size, int step) {
  static std::map<std::pair<uint32_t, int>, std::vector<uint8_t>> cache;
  auto key = std::make_pair(size, step);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  CisEncodeOptions options;
  options.levels = 5;
  options.step = step;
  std::vector<uint8_t> bytes;
  std::string error;
  EncodeCis(Picture(size), options, &bytes, &error);
  return cache.emplace(key, std::move(bytes)).first->second;
}

// A 32-bit FNV-1a digest of the pixels, reported so that two builds can be shown to
// decode the same picture.
double Digest(const std::vector<uint32_t>& pixels) {
  uint32_t hash = 2166136261u;
  for (uint32_t p : pixels) {
    // Bytes are taken by shifts, lowest first, so the digest does not depend on the machine's byte
    // order. Its 32 bits fit a double exactly.
    for (int k = 0; k < 4; ++k) hash = (hash ^ ((p >> (8 * k)) & 0xFF)) * 16777619u;
  }
  return hash;
}

// Records the PSNR; below 20 dB the decoded image is not the picture, and the row fails.
void CheckPsnr(benchmark::State& state, double psnr) {
  state.counters["psnr"] = psnr;
  // Written as a negated comparison so that a NaN fails too.
  if (!(psnr >= 20)) state.SkipWithError("the decoded image is not the picture");
}

void BM_WaveletDecode(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  const std::vector<uint8_t>& bytes = Coded(size, static_cast<int>(state.range(1)));
  for (auto _ : state) {
    // A new decoder for each iteration, since a finished one has no work left; its construction is
    // therefore part of the time.
    CWaveletImageDecoder decoder(bytes, {}, kCisDefaultMaxPixels);
    // The whole stream is declared received before the first call, and the loop then calls Decode
    // until it returns something other than partial.
    decoder.set_bytes_received(bytes.size());
    int r;
    while ((r = decoder.Decode()) == kWaveletPartial) {
    }
    benchmark::DoNotOptimize(decoder.pixels().data());
  }
  state.SetItemsProcessed(state.iterations() * size * size);
  {
    // The timed decoders are gone by now, so the picture is decoded once more, outside the timing,
    // for the PSNR and the digest.
    CWaveletImageDecoder decoder(bytes, {}, kCisDefaultMaxPixels);
    decoder.set_bytes_received(bytes.size());
    while (decoder.Decode() == kWaveletPartial) {
    }
    const std::vector<uint32_t> pixels(decoder.pixels().begin(), decoder.pixels().end());
    state.counters["psnr"] = Psnr(pixels, ToPixels(Picture(size)));
    state.counters["digest"] = Digest(pixels);
    CheckPsnr(state, state.counters["psnr"]);
  }
  // Coded bits over pixels: 65536 bytes for a 512 square would be 524288 / 262144 = 2 bits a
  // pixel.
  state.counters["bpp"] = 8.0 * bytes.size() / (size * size);
  // The value is the total of megapixels decoded; kIsRate divides it by the elapsed time.
  state.counters["MPix/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * size * size / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WaveletDecode)
    ->ArgNames({"size", "step"})
    ->ArgsProduct({{512, 2048}, {2, 8}})
    ->Unit(benchmark::kMillisecond);

void BM_WaveletExpandPass(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  const uint32_t s = static_cast<uint32_t>(state.range(1));
  const std::vector<uint8_t>& bytes = Coded(size, 4);
  // Decode the levels a pass at this scale shows, then time the expansion alone.
  CWaveletCodecState codec(kCisDefaultMaxPixels);
  // The header comes first, because levels() decides below how many levels are decoded.
  codec.ParseHeader(bytes);
  // One buffer serves both steps: the level decoder fills it, then the codec takes its planes from
  // it. It must stay alive and keep its size until the last expansion.
  std::vector<int16_t> work(GetWaveletWorkBufferSize(bytes, kCisDefaultMaxPixels));
  uint32_t levels = 0;
  // Coarser scales need fewer levels. If levels() is 5, the loop runs until levels reaches 6 at
  // scale 0 but only 2 at scale 4. It ends because the call advances levels.
  while (codec.levels() + 1 - levels > s) {
    DecodeWaveletImageLevel(bytes, work, &levels, kCisDefaultMaxPixels);
  }
  codec.UsePlaneBuffers(work);
  const WaveletPixelSource source = MakeWaveletPixelSource(codec, s);
  std::vector<uint32_t> pixels(size_t{size} * size);
  for (auto _ : state) {
    ExpandWaveletPlanes(source, pixels.data(), size, size, s);
    benchmark::DoNotOptimize(pixels.data());
  }
  // The expansion drew the picture, at the pass's scale: never one flat colour.
  if (std::all_of(pixels.begin(), pixels.end(), [&](uint32_t p) { return p == pixels[0]; }))
    state.SkipWithError("the expansion drew nothing");
  state.counters["digest"] = Digest(pixels);
  state.SetItemsProcessed(state.iterations() * size * size);
}
BENCHMARK(BM_WaveletExpandPass)
    ->ArgNames({"size", "scale"})
    ->ArgsProduct({{512, 1024}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMicrosecond);

#if KVX_HAVE_OPENJPEG

// The byte store behind an OpenJPEG stream; reads, writes, skips and seeks share the one position.
struct Memory {
  std::vector<uint8_t> bytes;
  size_t position = 0;
};

OPJ_SIZE_T ReadMemory(void* out, OPJ_SIZE_T n, void* user) {
  auto* m = static_cast<Memory*>(user);
  // OpenJPEG takes -1, not 0, as the end of the stream. With 100 bytes and position 90, a request
  // for 64 returns 10, and the next returns -1.
  if (m->position >= m->bytes.size()) return static_cast<OPJ_SIZE_T>(-1);
  n = std::min<OPJ_SIZE_T>(n, m->bytes.size() - m->position);
  std::memcpy(out, m->bytes.data() + m->position, n);
  m->position += n;
  return n;
}

OPJ_SIZE_T WriteMemory(void* in, OPJ_SIZE_T n, void* user) {
  auto* m = static_cast<Memory*>(user);
  // Grows only when a write passes the end, so a write after a seek backwards overwrites in place
  // and keeps the bytes behind it.
  if (m->position + n > m->bytes.size()) m->bytes.resize(m->position + n);
  std::memcpy(m->bytes.data() + m->position, in, n);
  m->position += n;
  return n;
}

OPJ_OFF_T SkipMemory(OPJ_OFF_T n, void* user) {
  auto* m = static_cast<Memory*>(user);
  m->position += static_cast<size_t>(n);
  return n;
}

OPJ_BOOL SeekMemory(OPJ_OFF_T n, void* user) {
  static_cast<Memory*>(user)->position = static_cast<size_t>(n);
  return OPJ_TRUE;
}

opj_stream_t* MemoryStream(Memory* memory, bool input) {
  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, input ? OPJ_TRUE : OPJ_FALSE);
  // The null argument is the function that would free the user data: the caller keeps ownership,
  // and memory must outlive the stream.
  opj_stream_set_user_data(stream, memory, nullptr);
  // The length is read here once, so for decoding the bytes must already be in memory; for
  // encoding it is 0.
  opj_stream_set_user_data_length(stream, memory->bytes.size());
  opj_stream_set_read_function(stream, ReadMemory);
  opj_stream_set_write_function(stream, WriteMemory);
  opj_stream_set_skip_function(stream, SkipMemory);
  opj_stream_set_seek_function(stream, SeekMemory);
  return stream;
}

// The picture as a JPEG 2000 codestream at the compression ratio of the wavelet stream.
std::vector<uint8_t> EncodeJ2k(const CisImage& image, double ratio) {
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  // A single quality layer, with rate allocation switched on below, makes tcp_rates[0] the
  // compression ratio of the whole codestream.
  parameters.tcp_numlayers = 1;
  parameters.tcp_rates[0] = static_cast<float>(ratio);
  parameters.cp_disto_alloc = 1;
  // Selects the lossy 9-7 wavelet; tcp_mct adds the colour transform over the three components.
  parameters.irreversible = 1;
  parameters.tcp_mct = 1;
  opj_image_cmptparm_t components[3] = {};
  for (auto& c : components) {
    c.dx = c.dy = 1;
    c.w = image.width;
    c.h = image.height;
    c.prec = 8;
  }
  opj_image_t* j2k = opj_image_create(3, components, OPJ_CLRSPC_SRGB);
  j2k->x1 = image.width;
  j2k->y1 = image.height;
  for (size_t p = 0; p < size_t{image.width} * image.height; ++p) {
    // Interleaved samples are split into one plane for each component.
    for (int c = 0; c < 3; ++c) j2k->comps[c].data[p] = image.samples[3 * p + c];
  }
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
  opj_setup_encoder(codec, &parameters, j2k);
  Memory memory;
  opj_stream_t* stream = MemoryStream(&memory, false);
  opj_start_compress(codec, j2k, stream);
  opj_encode(codec, stream);
  // Finishes the codestream, so it must run before the stream is destroyed and the bytes are
  // returned.
  opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(j2k);
  return memory.bytes;
}

void BM_OpenJpegDecode(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  const CisImage& image = Picture(size);
  // Raw size at three bytes a pixel over the wavelet stream's size: 786432 / 65536 would ask for
  // 12 to 1.
  const double ratio = 3.0 * size * size / Coded(size, static_cast<int>(state.range(1))).size();
  Memory memory{EncodeJ2k(image, ratio), 0};
  const size_t coded = memory.bytes.size();
  // One decode; with psnr given, the decoded image's PSNR against the picture.
  const auto decode = [&](double* psnr) {
    // The previous decode left the position further on; without the reset the next would not start
    // at the header.
    memory.position = 0;
    opj_stream_t* stream = MemoryStream(&memory, true);
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_setup_decoder(codec, &parameters);
    opj_image_t* decoded = nullptr;
    opj_read_header(stream, codec, &decoded);
    opj_decode(codec, stream, decoded);
    opj_end_decompress(codec, stream);
    benchmark::DoNotOptimize(decoded->comps[0].data);
    // The timed calls pass null, so packing and comparing pixels stay out of the figure.
    if (psnr != nullptr) {
      std::vector<uint32_t> pixels(size_t{size} * size);
      for (size_t p = 0; p < pixels.size(); ++p) {
        pixels[p] = PackPixel(decoded->comps[2].data[p], decoded->comps[1].data[p],
                              decoded->comps[0].data[p]);
      }
      *psnr = Psnr(pixels, ToPixels(image));
    }
    opj_image_destroy(decoded);
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
  };
  double psnr = 0;
  // Runs before the timing, so a wrong picture is reported before any figure is taken.
  decode(&psnr);
  CheckPsnr(state, psnr);
  for (auto _ : state) decode(nullptr);
  state.SetItemsProcessed(state.iterations() * size * size);
  // Taken from the length OpenJPEG really produced, not from the ratio asked for, so the two
  // decoders' rates can be compared.
  state.counters["bpp"] = 8.0 * coded / (size * size);
  state.counters["MPix/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * size * size / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenJpegDecode)
    ->ArgNames({"size", "step"})
    ->ArgsProduct({{512, 2048}, {2, 8}})
    ->Unit(benchmark::kMillisecond);

#endif

}  // namespace

BENCHMARK_MAIN();
