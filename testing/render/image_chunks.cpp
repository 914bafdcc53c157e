/*
 * Converts between PNG pictures, image objects and their chunk bytes, and builds a set of sample
 * chunks. ImageFromPng prepares the pixels in the form a tag needs, using BuildPalette for
 * paletted images, and WriteImageChunk serialises the object. ReadImageChunk goes the other way:
 * it creates the object through the class registry, so RegisterPlayerClasses must have run first,
 * and feeds it in pieces or whole. PngFromImage turns the pixels back into a picture.
 * MakeImageChunkSeeds drives the writing half over small generated pictures.
 */
#include "testing/render/image_chunks.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/base/byte_order.h"
#include "player/format/chunk_stream.h"
#include "player/format/class_registry.h"
#include "player/format/content_base.h"
#include "player/format/format_classes.h"
#include "player/format/memory_stream.h"
#include "player/render/image24.h"
#include "player/render/image32.h"
#include "player/render/image8.h"
#include "player/render/image_chunk.h"
#include "player/render/image_grey8.h"
#include "player/render/image_wavelet.h"
#include "player/render/render_classes.h"
#include "player/scene/scene_classes.h"
#include "testing/codecs/image/cis_encoder.h"
#include "testing/common/chunk_writer.h"
#include "testing/common/object_file_builder.h"

namespace plenar::tools {

using platform::base::LoadLE32;
using platform::base::StoreLE32;
namespace {

// One distinct colour as 0xRRGGBB, with the number of pixels that have it.
struct Colour {
  uint32_t rgb;
  uint32_t count;
};

// Channel 0 is red, 1 green and 2 blue: for 0x112233 channel 1 shifts by 8 and the cast keeps
// 0x22.
uint8_t Channel(uint32_t rgb, int c) { return static_cast<uint8_t>(rgb >> (16 - 8 * c)); }

// Median cut: boxes of colours are split at the weighted median of their widest channel
// until there are 256 boxes or no box has two colours.
std::vector<uint32_t> MedianCut(std::vector<Colour> colours) {
  // A half-open range of colours. The boxes always partition the whole vector, and none is empty
  // as long as the input is not.
  struct Box {
    size_t begin, end;
  };
  // Answers the largest spread of the three channels and which one has it. The comparison is
  // strict, so on a tie the earlier channel wins.
  const auto range_of = [&](const Box& box, int* widest) {
    int best = -1;
    int best_range = -1;
    for (int c = 0; c < 3; ++c) {
      uint8_t lo = 255, hi = 0;
      for (size_t i = box.begin; i < box.end; ++i) {
        lo = std::min(lo, Channel(colours[i].rgb, c));
        hi = std::max(hi, Channel(colours[i].rgb, c));
      }
      if (hi - lo > best_range) {
        best_range = hi - lo;
        best = c;
      }
    }
    *widest = best;
    return best_range;
  };
  std::vector<Box> boxes = {{0, colours.size()}};
  while (boxes.size() < 256) {
    // The size serves as "nothing picked". It stays when each box holds a single colour, and the
    // loop then ends with fewer than 256 boxes.
    size_t pick = boxes.size();
    int pick_range = 0, pick_channel = 0;
    for (size_t b = 0; b < boxes.size(); ++b) {
      if (boxes[b].end - boxes[b].begin < 2) continue;
      int channel = 0;
      const int range = range_of(boxes[b], &channel);
      if (range > pick_range) {
        pick = b;
        pick_range = range;
        pick_channel = channel;
      }
    }
    if (pick == boxes.size()) break;
    // A copy, because the slot is overwritten below while box.end is still needed.
    Box box = boxes[pick];
    // Only this box's slice is reordered, so the ranges of the other boxes keep their colours.
    std::stable_sort(colours.begin() + box.begin, colours.begin() + box.end,
                     [&](const Colour& a, const Colour& b) {
                       return Channel(a.rgb, pick_channel) < Channel(b.rgb, pick_channel);
                     });
    uint64_t total = 0;
    for (size_t i = box.begin; i < box.end; ++i) total += colours[i].count;
    uint64_t running = 0;
    size_t split = box.begin + 1;
    // The bound i + 1 < end keeps at least one colour on the right, and split starts at begin + 1
    // to keep one on the left. Counts 5, 1, 1 split after the first colour, as 2 * 5 >= 7; counts
    // 1, 1, 6 never reach half before the bound and split after the second.
    for (size_t i = box.begin; i + 1 < box.end; ++i) {
      running += colours[i].count;
      split = i + 1;
      if (2 * running >= total) break;
    }
    boxes[pick] = {box.begin, split};
    boxes.push_back({split, box.end});
  }
  std::vector<uint32_t> palette;
  for (const Box& box : boxes) {
    // Each entry is the mean of its box weighted by pixel count, rounded to nearest by adding half
    // the weight. Values 10 (three pixels) and 13 (one pixel) sum to 43, and (43 + 2) / 4 gives
    // 11.
    uint64_t sum[3] = {}, weight = 0;
    for (size_t i = box.begin; i < box.end; ++i) {
      for (int c = 0; c < 3; ++c) sum[c] += uint64_t{Channel(colours[i].rgb, c)} * colours[i].count;
      weight += colours[i].count;
    }
    uint32_t rgb = 0;
    for (int c = 0; c < 3; ++c)
      rgb |= static_cast<uint32_t>((sum[c] + weight / 2) / weight) << (16 - 8 * c);
    palette.push_back(rgb);
  }
  return palette;
}

// Compares squared distances over the three channels, at most 3 * 255 * 255 = 195075, so an int is
// enough. On a tie the lowest index wins.
size_t Nearest(const std::vector<uint32_t>& palette, uint32_t rgb) {
  size_t best = 0;
  int best_distance = INT32_MAX;
  for (size_t p = 0; p < palette.size(); ++p) {
    int distance = 0;
    for (int c = 0; c < 3; ++c) {
      const int d = Channel(palette[p], c) - Channel(rgb, c);
      distance += d * d;
    }
    if (distance < best_distance) {
      best_distance = distance;
      best = p;
    }
  }
  return best;
}

// A PNG's pixel as 0xRRGGBB and its alpha (255 without one).
uint32_t RgbAt(const platform::base::PngImage& png, size_t p, uint8_t* alpha) {
  const uint8_t* s = png.samples.data() + p * png.Channels();
  *alpha = png.alpha ? s[3] : 255;
  // Multiplying copies the grey value into all three channels: 0x80 becomes 0x808080.
  if (!png.colour) return uint32_t{s[0]} * 0x010101u;
  return (uint32_t{s[0]} << 16) | (uint32_t{s[1]} << 8) | s[2];
}

}  // namespace

bool RegisterPlayerClasses() {
  CClassRegistry& registry = CClassRegistry::Instance();
  return RegisterFormatClasses(registry) && RegisterSceneClasses(registry) &&
         RegisterRenderClasses(registry);
}

const std::vector<uint32_t>& WritableImageTags() {
  static const std::vector<uint32_t> tags = {kTagImage8, kTagImageGrey8, kTagImage24, kTagImage32};
  return tags;
}

// Answers 0 for a name that is not one of the writable tags.
uint32_t WritableImageTag(std::string_view name) {
  for (uint32_t tag : WritableImageTags()) {
    if (TagName(tag) == name) return tag;
  }
  return 0;
}

bool ReadsProgressively(uint32_t tag) { return tag == kTagImage24 || tag == kTagImage32; }

// The weights add up to 256, so equal channels come back unchanged: white gives (255 * 256 + 128)
// >> 8 = 255. The 128 rounds to nearest.
uint8_t Luminance(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
}

void BuildPalette(std::span<const uint8_t> rgb, std::vector<uint8_t>* palette,
                  std::vector<uint8_t>* indices) {
  const size_t count = rgb.size() / 3;
  std::vector<uint32_t> words(count);
  for (size_t i = 0; i < count; ++i) {
    words[i] = (uint32_t{rgb[3 * i]} << 16) | (uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
  }
  // Sorting a copy puts equal colours side by side for counting, while words keeps the pixel order
  // for the index pass at the end.
  std::vector<uint32_t> sorted = words;
  std::sort(sorted.begin(), sorted.end());
  std::vector<Colour> colours;
  for (uint32_t w : sorted) {
    if (!colours.empty() && colours.back().rgb == w) {
      ++colours.back().count;
    } else {
      colours.push_back({w, 1});
    }
  }
  std::vector<uint32_t> entries;
  std::vector<uint8_t> index_of(colours.size());  // per unique colour, in sorted order
  // Up to 256 colours are kept exactly, in ascending order, and the index still fits a byte.
  if (colours.size() <= 256) {
    for (size_t i = 0; i < colours.size(); ++i) {
      entries.push_back(colours[i].rgb);
      index_of[i] = static_cast<uint8_t>(i);
    }
  } else {
    // MedianCut takes its argument by value and sorts its own copy. The list here must stay in
    // ascending order, because index_of is parallel to it and the binary search below relies on
    // it.
    entries = MedianCut(colours);
    for (size_t i = 0; i < colours.size(); ++i) {
      // The nearest entry is searched afresh, since after averaging the closest one may belong to
      // another box than the colour's own.
      index_of[i] = static_cast<uint8_t>(Nearest(entries, colours[i].rgb));
    }
  }
  // The palette has a fixed size whatever the number of colours; entries past the last used one
  // stay zero.
  palette->assign(CImage8::kPaletteBytes, 0);
  for (size_t p = 0; p < entries.size(); ++p) {
    for (int c = 0; c < 3; ++c) (*palette)[3 * p + c] = Channel(entries[p], c);
  }
  indices->resize(count);
  for (size_t i = 0; i < count; ++i) {
    // The search always lands on an exact match, because colours was built from these same words.
    const auto it = std::lower_bound(colours.begin(), colours.end(), words[i],
                                     [](const Colour& c, uint32_t w) { return c.rgb < w; });
    (*indices)[i] = index_of[static_cast<size_t>(it - colours.begin())];
  }
}

std::unique_ptr<CTextureBitmap> ImageFromPng(const platform::base::PngImage& png, uint32_t tag,
                                             const char* name) {
  const int32_t width = static_cast<int32_t>(png.width);
  const int32_t height = static_cast<int32_t>(png.height);
  // Rejecting bad sizes first keeps the pixel count and the buffers below within bounds. Null also
  // answers too few samples or a tag outside the switch.
  if (!ImageSizeAllowed(width, height)) return nullptr;
  const size_t count = PixelCount(width, height);
  if (png.samples.size() < count * png.Channels()) return nullptr;
  // All three forms are filled in one pass whatever the tag: RGB triples for the palette, grey
  // bytes, and 32-bit pixels with alpha in the top byte above red, green and blue.
  std::vector<uint8_t> rgb(count * 3), grey(count);
  std::vector<uint32_t> pixels(count);
  for (size_t p = 0; p < count; ++p) {
    uint8_t alpha = 255;
    const uint32_t colour = RgbAt(png, p, &alpha);
    for (int c = 0; c < 3; ++c) rgb[3 * p + c] = Channel(colour, c);
    grey[p] = png.colour ? Luminance(rgb[3 * p], rgb[3 * p + 1], rgb[3 * p + 2]) : rgb[3 * p];
    pixels[p] = colour | (uint32_t{alpha} << 24);
  }
  switch (tag) {
    case kTagImage8: {
      std::vector<uint8_t> palette, indices;
      BuildPalette(rgb, &palette, &indices);
      return std::make_unique<CImage8>(name, width, height, palette, indices);
    }
    case kTagImageGrey8:
      return std::make_unique<CImageGrey8>(name, width, height, grey);
    case kTagImage24:
      return std::make_unique<CImage24>(name, width, height, pixels.data());
    case kTagImage32:
      return std::make_unique<CImage32>(name, width, height, pixels.data());
    default:
      return nullptr;
  }
}

std::vector<uint8_t> WriteImageChunk(CTextureBitmap& image) {
  // Set inside the nested writers. When the image fails to write, the partly written chunk is
  // dropped and the caller gets an empty vector.
  bool ok = false;
  std::vector<uint8_t> bytes = WriteToBytes([&](CChunkStream& out) {
    WriteChunk(out, image.GetTag(), [&](CChunkStream& body) { ok = image.Write(body); });
  });
  if (!ok) bytes.clear();
  return bytes;
}

// Hands the object a growing stream, calling ReadData after each piece and once more with last
// set. A body of 10 bytes in pieces of 4 makes calls after 4, 8 and 10 bytes, then the final one.
// The reader and the writes share one memory stream, so unread bytes stay available to the next
// call.
bool FeedProgressively(CChunkObject& object, std::span<const uint8_t> body, size_t piece,
                       uint32_t version) {
  CMemoryStream memory;
  auto reader = CChunkStream::InitOverMemory(memory, /*write=*/false);
  reader->set_version(version);
  const auto unread = [&] { return memory.total_size() - memory.read_position(); };
  // A piece of 0 would never advance the loop.
  if (piece == 0) piece = 1;
  bool first = true;
  for (size_t offset = 0; offset < body.size(); offset += piece) {
    const size_t n = std::min(piece, body.size() - offset);
    memory.Write(body.data() + offset, n);
    const bool wants = object.ReadData(*reader, unread(), memory.total_size(), /*last=*/false);
    // Only the answer to the first piece can refuse progressive reading; later answers are not
    // looked at.
    if (first && !wants) return false;
    first = false;
  }
  const bool wants = object.ReadData(*reader, unread(), memory.total_size(), /*last=*/true);
  // With an empty body the loop never runs, so the final call's answer decides; otherwise the
  // first piece was already accepted.
  return !first || wants;
}

ImageReadResult ReadImageChunk(std::span<const uint8_t> chunk, size_t piece, uint32_t version,
                               CContentBase* owner) {
  ImageReadResult result;
  // Tag and length take 4 bytes each, so anything shorter has no header to read.
  if (chunk.size() < 8) return result;
  const uint32_t tag = LoadLE32(chunk.data());
  // A length beyond the data is cut to what is there: a 20-byte chunk that claims 100 is read as
  // 12 bytes of body.
  const size_t length = std::min<size_t>(LoadLE32(chunk.data() + 4), chunk.size() - 8);
  std::unique_ptr<CChunkObject> object = CClassRegistry::Instance().Create(tag);
  auto* image = dynamic_cast<CTextureBitmap*>(object.get());
  if (!image) return result;
  // Ownership moves to the result: without the release both pointers would delete the image. An
  // object that is not a texture bitmap stays with object and is destroyed on the return above.
  object.release();
  result.image.reset(image);
  // The parent is attached before reading, so that the image has it while it reads, and Detach at
  // the end undoes this because result.image owns the image.
  if (owner) owner->AddChild(image);
  const std::span<const uint8_t> body = chunk.subspan(8, length);
  // A piece of 0 asks for whole reading. When the image refuses the progressive way, the same
  // object is read whole from a new stream below.
  if (piece > 0 && FeedProgressively(*image, body, piece, version)) {
    result.progressive = true;
    result.read_ok = true;
  } else {
    CMemoryStream memory;
    uint8_t head[8];
    // The header is rebuilt rather than copied, so it carries the length after the cut above and
    // matches the body that follows.
    StoreLE32(head, tag);
    StoreLE32(head + 4, static_cast<uint32_t>(length));
    memory.Write(head, sizeof head);
    memory.Write(body.data(), body.size());
    auto top = CChunkStream::InitOverMemory(memory, /*write=*/false);
    top->set_version(version);
    top->PeekTag();
    top->TakeTag();
    auto child = CChunkStream::InitOverChunk(*top);
    result.read_ok = image->Read(*child);
  }
  image->Detach();
  return result;
}

// Without pixels or with an empty size the answer has only its colour and alpha flags set, with no
// samples.
platform::base::PngImage PngFromImage(CTextureBitmap& image, bool alpha) {
  platform::base::PngImage png;
  png.colour = true;
  png.alpha = alpha;
  const uint32_t* pixels = image.GetPixels();
  if (!pixels || image.GetWidth() <= 0 || image.GetHeight() <= 0) return png;
  png.width = static_cast<uint32_t>(image.GetWidth());
  png.height = static_cast<uint32_t>(image.GetHeight());
  // Widened before multiplying, so the product is not computed in 32 bits.
  const size_t count = size_t{png.width} * png.height;
  png.samples.resize(count * png.Channels());
  for (size_t p = 0; p < count; ++p) {
    uint8_t* s = png.samples.data() + p * png.Channels();
    // Pixels hold blue in byte 0 and red in byte 2, while PNG samples start with red, so the bytes
    // are taken in falling order.
    s[0] = PixelByte(pixels[p], 2);
    s[1] = PixelByte(pixels[p], 1);
    s[2] = PixelByte(pixels[p], 0);
    if (alpha) s[3] = PixelByte(pixels[p], 3);
  }
  return png;
}

// Each picture is written once per writable tag, then come the wavelet images and one oversized
// claim per tag, wavelet included. That is at most 6 * 4 + 2 + 5 = 31 seeds; a picture that cannot
// be converted or encoded is skipped.
std::vector<std::pair<std::string, std::vector<uint8_t>>> MakeImageChunkSeeds() {
  struct Picture {
    const char* name;
    uint32_t width, height;
    bool colour, alpha;
  };
  const Picture kPictures[] = {
      {"dot", 1, 1, true, false},   {"wide", 17, 3, true, true},  {"tall", 2, 40, true, false},
      {"grey", 5, 7, false, false}, {"icon", 24, 24, true, true}, {"many", 20, 20, true, false},
  };
  std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
  for (const Picture& picture : kPictures) {
    platform::base::PngImage png;
    png.width = picture.width;
    png.height = picture.height;
    png.colour = picture.colour;
    png.alpha = picture.alpha;
    const size_t count = size_t{png.width} * png.height;
    png.samples.resize(count * png.Channels());
    // Steps of 37 wrap around 256 between rows, so the deltas wrap too; "many" has 400
    // colours and needs a quantised palette.
    for (size_t i = 0; i < png.samples.size(); ++i) {
      // Sample 7 of an RGB picture belongs to pixel 2, so it is 7 * 37 + 2 * 11 = 281, which the
      // cast wraps to 25.
      png.samples[i] = static_cast<uint8_t>(i * 37 + (i / png.Channels()) * 11);
    }
    for (uint32_t tag : WritableImageTags()) {
      auto image = ImageFromPng(png, tag, picture.name);
      if (!image) continue;
      seeds.emplace_back(std::string(picture.name) + "-" + TagName(tag), WriteImageChunk(*image));
    }
  }
  // Wavelet images, progressive and in raw planes: the encoder's output in a "WAVL" chunk.
  struct Wavelet {
    const char* name;
    uint32_t width, height;
    uint8_t type;
  };
  const Wavelet kWavelets[] = {{"levels", 24, 20, kCisTypeAdaptiveBytes},
                               {"planes", 9, 5, kCisTypeRawPlanes}};
  for (const Wavelet& wavelet : kWavelets) {
    CisImage picture;
    picture.width = wavelet.width;
    picture.height = wavelet.height;
    picture.samples.resize(size_t{picture.width} * picture.height * 3);
    for (size_t i = 0; i < picture.samples.size(); ++i) {
      picture.samples[i] = static_cast<uint8_t>(i * 37 + (i / 3) * 11);
    }
    CisEncodeOptions options;
    options.type = wavelet.type;
    std::vector<uint8_t> coded;
    std::string error;
    if (!EncodeCis(picture, options, &coded, &error)) continue;
    // The body is laid out by hand: name length, name without a terminator, width, height, coded
    // size, coded bytes. For "levels" the first word is 6.
    Bytes body = Le32(static_cast<uint32_t>(std::strlen(wavelet.name)));
    body.insert(body.end(), wavelet.name, wavelet.name + std::strlen(wavelet.name));
    Append(body, Le32(wavelet.width));
    Append(body, Le32(wavelet.height));
    Append(body, Le32(static_cast<uint32_t>(coded.size())));
    Append(body, coded);
    seeds.emplace_back(std::string(wavelet.name) + "-WAVL", Chunk(kTagImageWavelet, body));
  }
  // Claims: 16384 x 16384 pixels (a wavelet image also the largest coded size) over 64
  // bytes. A reader refuses them before it makes their blocks.
  std::vector<uint32_t> tags = WritableImageTags();
  tags.push_back(kTagImageWavelet);
  for (uint32_t tag : tags) {
    // The 5 is the length of the name "claim" that follows.
    Bytes body = Le32(5);
    body.insert(body.end(), {'c', 'l', 'a', 'i', 'm'});
    Append(body, Le32(kMaxImageSide));
    Append(body, Le32(kMaxImageSide));
    // Only the wavelet layout has a coded size after the sides; for the other tags the filler
    // bytes follow directly.
    if (tag == kTagImageWavelet) Append(body, Le32(CImageWavelet::kMaxCodedSize));
    Append(body, Bytes(64, 1));
    seeds.emplace_back("claim-" + TagName(tag), Chunk(tag, body));
  }
  return seeds;
}

}  // namespace plenar::tools
