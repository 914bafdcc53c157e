/*
 * Keeps a 32-bit picture whose background is restored block by block instead of in full. Each row
 * has two 32-bit masks, one bit per column block: touched_ collects what is drawn in the current
 * frame, previous_ holds the frame before. Clear repaints the union of the two from a colour or an
 * image, then ages the masks, so it has to run before a frame's drawing. After drawing,
 * Downsample2x2Row reads the same masks of the larger target to average only what may have
 * changed, while MergeStereoRow recolours whole rows through a lookup cube. A null pixels_ marks a
 * target without buffers, and the row operations test for it.
 */
#include "player/render/raster_target.h"

#include <algorithm>
#include <array>
#include <new>

#include "player/render/pixel_runs.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {

namespace {

constexpr uint32_t kAllBlocks = 0xFFFFFFFFu;

// Byte k of a pixel: 0 is blue, 1 green, 2 red.
uint32_t Channel(uint32_t pixel, int k) { return (pixel >> (8 * k)) & 0xFF; }

// The merge maps (luminance of the second eye, red and green of the first) to a shown
// colour. Its corners are fixed; inside it blends them trilinearly, which keeps red
// following the first eye's red, green its green and blue the second eye's luminance.
struct Rgb {
  int red, green, blue;
};
constexpr Rgb kCubeCorners[2][2][2] = {  // [L][R][G]
    {{{2, 4, 16}, {28, 255, 0}}, {{255, 5, 4}, {255, 255, 0}}},
    {{{0, 0, 254}, {2, 255, 254}}, {{255, 4, 254}, {255, 255, 254}}}};

// Seventeen grid points per axis give sixteen intervals, so the eight corner weights are products
// of sixteenths and add up to 4096 / 4096. At l = r = g = 8 each corner weighs 1/8: the blue
// values add up to 1036, giving 129.5, which the added 0.5 rounds to 130.
std::array<uint32_t, 17 * 17 * 17> BuildCube() {
  std::array<uint32_t, 17 * 17 * 17> cube{};
  for (int l = 0; l <= 16; ++l) {
    for (int r = 0; r <= 16; ++r) {
      for (int g = 0; g <= 16; ++g) {
        double channel[3] = {0, 0, 0};
        for (int cl = 0; cl < 2; ++cl) {
          for (int cr = 0; cr < 2; ++cr) {
            for (int cg = 0; cg < 2; ++cg) {
              const double w = (cl ? l : 16 - l) * (cr ? r : 16 - r) * (cg ? g : 16 - g) / 4096.0;
              const Rgb& c = kCubeCorners[cl][cr][cg];
              channel[0] += w * c.blue;
              channel[1] += w * c.green;
              channel[2] += w * c.red;
            }
          }
        }
        uint32_t pixel = 0;
        for (int k = 0; k < 3; ++k) {
          pixel |= static_cast<uint32_t>(std::clamp(static_cast<int>(channel[k] + 0.5), 0, 255))
                   << (8 * k);
        }
        cube[(l * 17 + r) * 17 + g] = pixel;
      }
    }
  }
  return cube;
}

}  // namespace

// Built on the first call and kept until the program ends, so the pointer may be held.
const uint32_t* CRasterTarget::StereoCube() {
  static const std::array<uint32_t, 17 * 17 * 17> cube = BuildCube();
  return cube.data();
}

CRasterTarget::CRasterTarget() = default;
CRasterTarget::~CRasterTarget() = default;

// Leaves width_ and height_ as they were; pixels_ alone tells whether there is anything to draw
// into. Borrowed pixels are merely forgotten, since owned_pixels_ is empty for them.
void CRasterTarget::FreeBuffers() {
  owned_pixels_.reset();
  pixels_ = nullptr;
  borrowed_ = false;
  touched_.reset();
  previous_.reset();
}

// Needs height_ set and positive. If either mask fails, the pixels are dropped too, so a target
// never keeps pixels without masks.
bool CRasterTarget::AllocateMasks() {
  touched_.reset(new (std::nothrow) uint32_t[height_]);
  previous_.reset(new (std::nothrow) uint32_t[height_]);
  if (!touched_ || !previous_) {
    FreeBuffers();
    return false;
  }
  std::fill(touched_.get(), touched_.get() + height_, kAllBlocks);
  std::fill(previous_.get(), previous_.get() + height_, kAllBlocks);
  return true;
}

// An empty size succeeds but leaves the target without pixels, so true does not promise a buffer.
bool CRasterTarget::Resize(int width, int height) {
  FreeBuffers();
  if (!spans_.Resize(width, height)) return false;
  width_ = width;
  height_ = height;
  shift_ = CSpanBuffer::BlockShiftFor(width);
  pitch_ = 4 * width;
  if (width <= 0 || height <= 0) return true;
  owned_pixels_.reset(new (std::nothrow) uint32_t[static_cast<size_t>(width) * height]);
  if (!owned_pixels_) return false;
  pixels_ = owned_pixels_.get();
  if (!AllocateMasks()) return false;
  Clear(true);
  return true;
}

// The bitmap keeps ownership and must outlive its use here. Its present contents are lost, because
// the closing Clear(true) paints the background over them.
bool CRasterTarget::AttachBitmap(CTextureBitmap* bitmap) {
  if (!bitmap) return false;
  FreeBuffers();
  width_ = bitmap->GetWidth();
  height_ = bitmap->GetHeight();
  if (!spans_.Resize(width_, height_)) return false;
  shift_ = CSpanBuffer::BlockShiftFor(width_);
  pitch_ = 4 * width_;
  if (width_ <= 0 || height_ <= 0) return true;
  pixels_ = bitmap->GetPixels();
  if (!pixels_) return false;
  borrowed_ = true;
  if (!AllocateMasks()) return false;
  Clear(true);
  return true;
}

// Keeps the pointer, not a copy, so the background must stay alive until it is replaced. Null
// means solid colour 0.
void CRasterTarget::SetBackground(const CRasterBackground* background) {
  background_ = background;
  image_ = nullptr;
  colour_ = 0;
  fill_ = Fill::kSolid;
  if (background) {
    if (background->image) {
      image_ = background->image;
      fill_ = Fill::kImage;
    } else {
      colour_ = background->colour;
    }
  }
  full_clear_ = true;
}

void CRasterTarget::RefreshBackground() {
  if (!background_) return;
  UpdateColumnMap();
  const Fill old_fill = fill_;
  const uint32_t old_colour = colour_;
  CTextureBitmap* old_image = image_;
  if (background_->image) {
    fill_ = Fill::kImage;
    image_ = background_->image;
    colour_ = 0;
  } else {
    fill_ = Fill::kSolid;
    image_ = nullptr;
    colour_ = background_->colour;
  }
  // A partial clear would leave the old background standing in blocks nobody drew on, hence the
  // full repaint after a change.
  if (fill_ != old_fill || colour_ != old_colour || image_ != old_image) full_clear_ = true;
  // The counter catches changes the comparison above cannot see, such as new contents in the same
  // image or a switched stretch flag.
  if (background_->change_count != change_stamp_) {
    change_stamp_ = background_->change_count;
    full_clear_ = true;
  }
}

void CRasterTarget::SetFrame(int width, int height, int left, int top) {
  const bool whole = width <= 0 || height <= 0;
  const int new_left = whole ? 0 : left, new_top = whole ? 0 : top;
  // Returning early on equal values lets this be called each frame without forcing a full repaint
  // each time.
  if ((whole ? 0 : width) == frame_width_ && (whole ? 0 : height) == frame_height_ &&
      new_left == frame_left_ && new_top == frame_top_) {
    return;
  }
  frame_width_ = whole ? 0 : width;
  frame_height_ = whole ? 0 : height;
  frame_left_ = new_left;
  frame_top_ = new_top;
  // The background lies elsewhere under every pixel now.
  full_clear_ = true;
}

void CRasterTarget::UpdateColumnMap() {
  if (!image_ || !background_) return;
  const int image_width = image_->GetWidth();
  const int mapped = image_width * sampling_;
  // The stretch flag is not compared here, so the map follows it only if change_count moves as
  // well.
  if (background_->change_count == map_stamp_ && map_length_ == width_ && mapped == mapped_width_ &&
      mapped_frame_width_ == frame_width_ && mapped_frame_left_ == frame_left_) {
    return;
  }
  map_stamp_ = background_->change_count;
  mapped_width_ = mapped;
  mapped_frame_width_ = frame_width_;
  mapped_frame_left_ = frame_left_;
  // Zero marks the map unusable until it is completely filled. After a failed allocation FillRow
  // then falls back to the solid colour, and the next call tries again.
  map_length_ = 0;
  column_map_.reset();
  if (width_ <= 0 || image_width <= 0) return;
  column_map_.reset(new (std::nothrow) int32_t[width_]);
  if (!column_map_) return;
  const double w = image_width;
  // k counts picture pixels before sampling, but width_ counts sampled ones, hence sampling_ in
  // the step. Stretching a 64-pixel image over 640 columns at factor 2 gives a step of 1/320: k =
  // 10 reads 64 x 10.5 / 320 = 2.1, column 2. Tiled, the step cancels the image width and the
  // remainder wraps: k = 70 reads column 6.
  const int64_t whole = frame_width_ > 0 ? static_cast<int64_t>(frame_width_) * sampling_ : width_;
  const double step =
      background_->stretch ? static_cast<double>(sampling_) / static_cast<double>(whole) : 1.0 / w;
  int column = 0;
  for (int k = 0; column < width_; ++k) {
    const double x = static_cast<double>(k) + frame_left_ + 0.5;
    const int entry = static_cast<int>(static_cast<int64_t>(w * (x * step)) % image_width);
    column_map_[column++] = entry;
    // With sampling, one picture pixel covers two columns; the check stops an odd width from
    // writing past the map's end.
    if (sampling_ > 1 && column < width_) column_map_[column++] = entry;
  }
  map_length_ = width_;
}

// The mask is read with this target's own block size and width, so a mask of another target must
// be converted first.
template <typename F>
void CRasterTarget::ForEachStretch(uint32_t mask, F f) const {
  ForEachBlockStretch(mask, shift_, width_, f);
}

void CRasterTarget::FillRow(int row, uint32_t mask) {
  uint32_t* line = pixels_ + static_cast<size_t>(row) * width_;
  // The image is used only with a map that matches the present width; otherwise the row gets
  // colour_, which is 0 while an image is set.
  const bool image = fill_ == Fill::kImage && image_ && map_length_ == width_ &&
                     image_->GetPixels() && image_->GetHeight() > 0;
  if (!image) {
    const bool sse = IsSseEnabledNow();
    ForEachStretch(mask,
                   [&](int first, int count) { FillPixels32(line + first, count, colour_, sse); });
    return;
  }
  const int h = image_->GetHeight();
  const int64_t whole =
      frame_height_ > 0 ? static_cast<int64_t>(frame_height_) * sampling_ : height_;
  const double step = background_ && background_->stretch
                          ? static_cast<double>(sampling_) / static_cast<double>(whole)
                          : 1.0 / h;
  // Sampled rows come in pairs showing the same source row. For a two-row image stretched over 480
  // rows at factor 2, rows 240 and 241 both give y = 120 and 2 x 120.5 / 240 = 1.004, source row
  // 1.
  const int64_t y = (sampling_ < 2 ? row : row >> 1) + int64_t{frame_top_};
  const int source_row =
      static_cast<int>(static_cast<int64_t>(h * (step * (static_cast<double>(y) + 0.5))) % h);
  const uint32_t* source =
      image_->GetPixels() + static_cast<size_t>(source_row) * image_->GetWidth();
  ForEachStretch(mask, [&](int first, int count) {
    for (int x = first; x < first + count; ++x) line[x] = source[column_map_[x]];
  });
}

bool CRasterTarget::Clear(bool full) {
  // A target whose buffers failed to allocate has nothing to clear.
  if (!pixels_) return true;
  full = full || full_clear_;
  // Must come before the rows are filled: a new sampling factor or width is noticed only here.
  UpdateColumnMap();
  for (int y = 0; y < height_; ++y) {
    uint32_t mask = kAllBlocks;
    if (touched_) {
      // The union has to be taken before the masks move on. A block drawn once is thus repainted
      // by the next two clears. A full clear marks whole rows as touched, so the two clears after
      // it repaint everything as well.
      mask = touched_[y] | previous_[y];
      previous_[y] = touched_[y];
      touched_[y] = full ? kAllBlocks : 0;
    }
    if (mask != 0 || full) FillRow(y, full ? kAllBlocks : mask);
  }
  spans_.MarkAllRowsDirty();
  full_clear_ = false;
  return true;
}

void CRasterTarget::Downsample2x2Row(const CRasterTarget& source, int row) {
  if (!pixels_ || !touched_ || !source.pixels_ || !source.touched_ || row < 0 || row >= height_ ||
      2 * row + 1 >= source.height_ || 2 * width_ > source.width_) {
    return;
  }
  // The previous masks count too: blocks drawn last frame and since cleared back to background
  // still show the old drawing in this target.
  const uint32_t source_mask = source.touched_[2 * row] | source.previous_[2 * row] |
                               source.touched_[2 * row + 1] | source.previous_[2 * row + 1];
  // The source's blocks are in its own columns: source column x feeds this column x / 2,
  // whatever block sizes the two widths give.
  uint32_t mask = 0;
  ForEachBlockStretch(source_mask, source.shift_, source.width_, [&](int first, int count) {
    const int last = std::min((first + count - 1) / 2, width_ - 1);
    mask |= BlocksOfColumns(first / 2, last, shift_);
  });
  // Replaces the old mask rather than adding to it, so it names just the blocks rewritten below.
  touched_[row] = mask;
  const uint32_t* top = source.pixels_ + static_cast<size_t>(2 * row) * source.width_;
  const uint32_t* bottom = top + source.width_;
  uint32_t* out = pixels_ + static_cast<size_t>(row) * width_;
  ForEachStretch(mask, [&](int first, int count) {
    for (int x = first; x < first + count; ++x) {
      uint32_t pixel = 0;
      for (int k = 0; k < 3; ++k) {
        const uint32_t sum = Channel(top[2 * x], k) + Channel(top[2 * x + 1], k) +
                             Channel(bottom[2 * x], k) + Channel(bottom[2 * x + 1], k);
        // Four channels add up to at most 1020, and the shift rounds down: 255 + 255 + 0 + 1 = 511
        // gives 127. The top byte becomes 0.
        pixel |= (sum >> 2) << (8 * k);
      }
      out[x] = pixel;
    }
  });
}

void CRasterTarget::MergeStereoRow(CRasterTarget& other, int row, bool both) {
  if (!pixels_ || !other.pixels_ || row < 0 || row >= height_ || row >= other.height_) return;
  // The merge rewrites pixels outside the touched blocks, so the next Clear must repaint the whole
  // row in both targets.
  if (previous_) previous_[row] = kAllBlocks;
  if (other.previous_) other.previous_[row] = kAllBlocks;
  const uint32_t* cube = StereoCube();
  uint32_t* mine = pixels_ + static_cast<size_t>(row) * width_;
  uint32_t* theirs = other.pixels_ + static_cast<size_t>(row) * other.width_;
  const int count = std::min(width_, other.width_);
  for (int x = 0; x < count; ++x) {
    const uint32_t p = theirs[x], q = mine[x];
    // The weights 38 + 38 + 180 make 256, so white gives exactly 255.
    const uint32_t l = (((Channel(p, 2) + Channel(p, 1)) * 38 + Channel(p, 0) * 180) >> 8) & 0xFF;
    const uint32_t r = Channel(q, 2), g = Channel(q, 1);
    // The high four bits pick the grid cell, 0 to 15, so adding 1 stays within the 17 points; the
    // low four bits are the position inside the cell. An input of 255 lies at 15 + 15/16, just
    // short of the last corner.
    const int il = static_cast<int>(l >> 4), ir = static_cast<int>(r >> 4),
              ig = static_cast<int>(g >> 4);
    const uint32_t fl = l & 15, fr = r & 15, fg = g & 15;
    uint32_t sum[3] = {0, 0, 0};
    for (int cl = 0; cl < 2; ++cl) {
      for (int cr = 0; cr < 2; ++cr) {
        for (int cg = 0; cg < 2; ++cg) {
          const uint32_t w = (cl ? fl : 16 - fl) * (cr ? fr : 16 - fr) * (cg ? fg : 16 - fg);
          if (w == 0) continue;
          const uint32_t entry = cube[((il + cl) * 17 + (ir + cr)) * 17 + (ig + cg)];
          for (int k = 0; k < 3; ++k) sum[k] += w * Channel(entry, k);
        }
      }
    }
    // The eight weights add up to 16 x 16 x 16 = 4096, which the shift by 12 divides out.
    const uint32_t merged = (sum[0] >> 12) | ((sum[1] >> 12) << 8) | ((sum[2] >> 12) << 16);
    mine[x] = merged;
    // Both inputs were read before either row is written, so merging in place is possible.
    if (both) theirs[x] = merged;
  }
}

// The pointers are borrowed and go stale on the next Resize or AttachBitmap. The masks are the
// live ones, so marks made through the view steer the next Clear. Without pixels the size is
// reported as 0 x 0, whatever width_ and height_ hold.
CRasterTargetView CRasterTarget::View() {
  CRasterTargetView view;
  view.pixels = pixels_;
  view.pitch = pitch_;
  view.width = pixels_ ? width_ : 0;
  view.height = pixels_ ? height_ : 0;
  view.touched = touched_.get();
  view.block_shift = shift_;
  view.span_buffer = &spans_;
  return view;
}

}  // namespace plenar
