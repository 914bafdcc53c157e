/*
 * Builds a player's mouse cursors, switches between them and carries image cursors between
 * processes as bytes. The standard handles are made once in the constructor, the player's own from
 * shapes tested pixel by pixel. Image cursors are converted from image sets and kept in a list by
 * id. What is shown follows from two handles under one lock, a standard one and an image one that
 * wins while nonzero. The forwarding class serialises each set before the base class converts it,
 * because conversion alters the set.
 */
#include "player/host/cursor_set.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/window/window_system.h"
#include "player/format/chunk_stream.h"
#include "player/format/decode_budget.h"
#include "player/format/memory_stream.h"
#include "player/host/navigation.h"
#include "player/render/image_set.h"

namespace plenar {
namespace {

namespace pw = platform::window;

constexpr int kSize = 32;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Draws white shapes with a black rim on a transparent square: `inside` says whether a
// pixel centre lies in the shape; a transparent pixel next to the shape becomes the rim.
template <typename Inside>
std::vector<uint32_t> Draw(Inside inside) {
  // Starting from zero leaves a pixel that is neither shape nor rim fully transparent.
  std::vector<uint32_t> pixels(kSize * kSize, 0);
  auto in = [&](int x, int y) {
    // Coordinates off the square count as outside the shape, so a shape cut by the border gets no
    // rim there. The half added tests the pixel's centre: pixel 16 is tested at 16.5.
    return x >= 0 && y >= 0 && x < kSize && y < kSize && inside(x + 0.5f, y + 0.5f);
  };
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      if (in(x, y)) {
        // The shape is tested first, so the rim lies outside it and takes nothing from its width.
        // Diagonal neighbours do not count.
        pixels[y * kSize + x] = kWhite;
      } else if (in(x - 1, y) || in(x + 1, y) || in(x, y - 1) || in(x, y + 1)) {
        pixels[y * kSize + x] = kBlack;
      }
    }
  }
  return pixels;
}

float Distance(float x, float y, float cx, float cy) { return std::hypot(x - cx, y - cy); }

bool Ring(float x, float y, float cx, float cy, float outer, float inner) {
  const float d = Distance(x, y, cx, cy);
  return d <= outer && d >= inner;
}

// The four arrows of the move cursor, centred in the square.
bool Cross(float x, float y) {
  // Folding both axes around the centre lets one test serve the opposite arrows as well.
  const float dx = std::fabs(x - 16), dy = std::fabs(y - 16);
  const bool bars = (dx <= 1.5f && dy <= 11) || (dy <= 1.5f && dx <= 11);
  // Each head narrows towards a tip 13 from the centre. In row 3 the centre is at 3.5, so dy is
  // 12.5 and dx may be at most 0.5: just columns 15 and 16 are filled.
  const bool heads = (dy <= 13 - dx && dy >= 8 && dx <= 4) || (dx <= 13 - dy && dx >= 8 && dy <= 4);
  return bars || heads;
}

}  // namespace

CursorDrawing ModuleCursor(int id) {
  CursorDrawing d;
  d.hot_x = d.hot_y = 16;
  switch (id) {
    case kCursorResourceMove:
      d.pixels = Draw(Cross);
      break;
    case kCursorResourceRotateXY:  // a ring with a gap and an arrowhead
      d.pixels = Draw([](float x, float y) {
        // The ring loses its upper right part, and the arrowhead there has its tip at (20, 2) and
        // widens downwards to 4.2 on either side at y = 9.
        return (Ring(x, y, 16, 16, 11, 8) && !(x > 16 && y < 12)) ||
               (y >= 2 && y <= 9 && std::fabs(x - 20) <= (y - 2) * 0.6f);
      });
      break;
    case kCursorResourceRotateZ:  // a flat ring seen from the side, with an arrowhead
      d.pixels = Draw([](float x, float y) {
        // Dividing by the half axes 13 and 6 turns the ellipse into a unit circle: e is 1 on the
        // outer edge, and 0.62 bounds the hole.
        const float e = std::hypot((x - 16) / 13, (y - 16) / 6);
        return (e <= 1 && e >= 0.62f && !(x > 20 && y > 16)) ||
               (x >= 22 && x <= 29 && std::fabs(y - 22) <= (x - 22) * 0.6f);
      });
      break;
    case kCursorResourceZoom:  // a magnifier; the hotspot is the lens's centre
      d.hot_x = d.hot_y = 12;
      d.pixels = Draw([](float x, float y) {
        // The handle is a diagonal band. It starts at (18, 18), where the lens's rim, 9 from (12,
        // 12), reaches about 18.4 on both axes, so the two join.
        const bool handle = x >= 18 && y >= 18 && x <= 29 && y <= 29 && std::fabs(x - y) <= 2.5f;
        return Ring(x, y, 12, 12, 9, 6) || handle;
      });
      break;
    case kCursorResourceLink:  // a finger pointing up from a fist; the fingertip is hot
    case kCursorResourcePressed:
      d.hot_x = 12;
      // The hotspot's row must match `top` in the shape below: the pressed finger is 6 pixels
      // shorter, and its hotspot moves down with the tip.
      d.hot_y = id == kCursorResourceLink ? 2 : 8;
      d.pixels = Draw([id](float x, float y) {
        const float top = id == kCursorResourceLink ? 2 : 8;
        const bool finger = x >= 10 && x <= 14 && y >= top && y <= 18;
        const bool fist = x >= 8 && x <= 24 && y >= 15 && y <= 28 &&
                          Distance(x, y, 16, 21) <= 10;
        return finger || fist;
      });
      break;
    default:
      // Returns a fresh drawing, so an unknown id does not carry the hotspot of 16 set above.
      return {};
  }
  return d;
}

namespace {

// The id must be one ModuleCursor draws, since the size passed on is fixed at 32 x 32 while an
// unknown id gives no pixels.
pw::CursorHandle MakeModuleCursor(int id) {
  const CursorDrawing d = ModuleCursor(id);
  return pw::CreateArgbCursor(kSize, kSize, d.pixels.data(), d.hot_x, d.hot_y);
}

}  // namespace

CCursorSetWin::CCursorSetWin() {
  arrow_ = pw::LoadStandardCursor(pw::kIdcArrow);
  wait_ = pw::LoadStandardCursor(pw::kIdcWait);
  link_ = MakeModuleCursor(kCursorResourceLink);
  pressed_ = MakeModuleCursor(kCursorResourcePressed);
  move_ = MakeModuleCursor(kCursorResourceMove);
  rotate_xy_ = MakeModuleCursor(kCursorResourceRotateXY);
  rotate_z_ = MakeModuleCursor(kCursorResourceRotateZ);
  zoom_ = MakeModuleCursor(kCursorResourceZoom);
  current_ = wait_;
}

// The selection is reset and the image cursors are destroyed before the standard drawings. The
// arrow and the hourglass are left out of the loop, as they were loaded from the system and not
// created here.
CCursorSetWin::~CCursorSetWin() {
  {
    std::lock_guard lock(lock_);
    current_ = arrow_;
  }
  RemoveImageCursors();
  for (pw::CursorHandle c : {link_, pressed_, move_, rotate_xy_, rotate_z_, zoom_}) {
    pw::DestroyCursor(c);
  }
}

pw::CursorHandle CCursorSetWin::StandardCursor(int kind) const {
  switch (kind) {
    case kCursorWait:
      return wait_;
    case kCursorLink:
      return link_;
    case kCursorPressed:
      return pressed_;
    case kCursorMove:
      return move_;
    case kCursorRotateXY:
      return rotate_xy_;
    case kCursorRotateZ:
      return rotate_z_;
    case kCursorZoom:
      return zoom_;
    default:
      return arrow_;
  }
}

bool CCursorSetWin::SelectCursor(int kind, bool apply) {
  std::lock_guard lock(lock_);
  current_ = StandardCursor(kind);
  // Applies Chosen() and not the new kind, so a selected image cursor stays on screen while the
  // kind changes beneath it.
  if (apply) pw::SetCursor(Chosen());
  return image_ == 0;
}

bool CCursorSetWin::SelectImageCursor(int32_t id, bool apply) {
  std::lock_guard lock(lock_);
  if (id != 0) {
    const auto it = std::find_if(images_.begin(), images_.end(),
                                 [id](const auto& entry) { return entry.first == id; });
    if (it != images_.end()) {
      // The handle is copied from the list, which still owns it, so image_ must be cleared
      // whenever that entry is destroyed.
      image_ = it->second;
      if (apply) pw::SetCursor(image_);
      return true;
    }
    // Reached for an unknown nonzero id; id 0 skips this and brings back the kind chosen before.
    current_ = arrow_;
  }
  image_ = 0;
  if (apply) pw::SetCursor(current_);
  return false;
}

void CCursorSetWin::ApplyCursor() {
  std::lock_guard lock(lock_);
  pw::SetCursor(Chosen());
}

bool CCursorSetWin::AddImageCursor(CImageSet* image_set, int32_t id) {
  if (!image_set) return false;
  {
    // An early check that spares the conversion for a taken id. The lock is released during the
    // conversion, so the check is repeated before the cursor is stored.
    std::lock_guard lock(lock_);
    for (const auto& entry : images_) {
      if (entry.first == id) return false;
    }
  }
  const int bits = pw::GetDisplayDepth();
  const int32_t width = pw::GetSystemMetrics(pw::kSmCxCursor);
  const int32_t height = pw::GetSystemMetrics(pw::kSmCyCursor);
  CCursorImage* image = image_set->FindClosest(width, height, static_cast<int16_t>(bits));
  if (!image || !image->GetColourImage() || !image->GetMask()) return false;
  // Fitting changes the entry inside the caller's set, hotspot included: for a cursor size of 32,
  // a 64-pixel image with its hotspot at (40, 10) becomes 32 pixels with (20, 5). Smaller images
  // are not enlarged.
  if (image->GetWidth() > width || image->GetHeight() > height) image->FitSize(width, height);
  if (image->GetBitsPerPixel() > bits) image->ReduceColours(1u << (bits - 1));

  const int32_t w = image->GetWidth(), h = image->GetHeight();
  const CCursorBitmap* colour = image->GetColourImage();
  const CMaskBitmap* mask = image->GetMask();
  // Widening w first makes the product a size_t multiplication instead of a 32-bit one.
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint32_t rgb = 0;
      // The colour image may be either bitmap type; with any other, opaque pixels come out black.
      if (const auto* rgb_bitmap = dynamic_cast<const CRgbBitmap*>(colour)) {
        rgb = rgb_bitmap->GetPixel(x, y);
      } else if (const auto* two_colour = dynamic_cast<const CMaskBitmap*>(colour)) {
        rgb = two_colour->GetPixel(x, y);
      }
      // The mask alone decides the alpha: 0 for a transparent pixel, whatever its colour, and 0xFF
      // for the others.
      pixels[static_cast<size_t>(y) * w + x] = mask->IsTransparent(x, y) ? 0 : 0xFF000000u | rgb;
    }
  }
  // A stored hotspot outside the picture is kept on its nearest edge.
  const int32_t hot_x = std::clamp(image->GetHotspotX(), 0, std::max(0, w - 1));
  // The inner max keeps the upper bound from dropping below 0, which std::clamp requires.
  const int32_t hot_y = std::clamp(image->GetHotspotY(), 0, std::max(0, h - 1));
  const pw::CursorHandle cursor = pw::CreateArgbCursor(w, h, pixels.data(), hot_x, hot_y);
  if (!cursor) return false;
  std::lock_guard lock(lock_);
  // Another thread may have added the same id meanwhile. The first one stays, and the cursor just
  // made is destroyed because nothing else holds it.
  for (const auto& entry : images_) {
    if (entry.first == id) {
      pw::DestroyCursor(cursor);
      return false;
    }
  }
  images_.emplace_back(id, cursor);
  return true;
}

void CCursorSetWin::RemoveImageCursors() {
  // SelectCursor takes the same lock, and std::mutex is not recursive, so this call must come
  // before the lock below.
  SelectCursor(kCursorArrow, false);
  std::lock_guard lock(lock_);
  // Cleared before the handles are destroyed, under the same lock, so Chosen() cannot return a
  // destroyed cursor.
  image_ = 0;
  for (const auto& entry : images_) pw::DestroyCursor(entry.second);
  images_.clear();
}

// Gives the standard cursor even while an image cursor hides it.
pw::CursorHandle CCursorSetWin::GetCurrent() {
  std::lock_guard lock(lock_);
  return current_;
}

pw::CursorHandle CCursorSetWin::GetImageCursor() {
  std::lock_guard lock(lock_);
  return image_;
}

std::vector<uint8_t> MakeImageCursorData(int32_t id, const CImageSet& set) {
  CMemoryStream memory;
  {
    // The inner block ends the stream's life before the memory is measured and copied out.
    auto stream = CChunkStream::InitOverMemory(memory, /*write=*/true);
    if (!stream || stream->WriteInt(id) != 4 || !set.Write(*stream)) return {};
  }
  std::vector<uint8_t> bytes(memory.total_size());
  if (!memory.CopyOut(bytes)) return {};
  return bytes;
}

std::unique_ptr<CImageSet> ReadImageCursorData(std::span<const uint8_t> bytes, int32_t* id) {
  // The bytes come from another process: what they claim is read within what they could
  // stand for, as an object file of their size would be.
  platform::base::DecodeBudget budget = platform::base::DecodeBudget::ForBytes(bytes.size());
  // Stays in force until the function returns, so it covers the copy into memory and the whole
  // decoding; a std::bad_alloc from either is caught below.
  const CBudgetInForce in_force(&budget);
  try {
    CMemoryStream memory;
    // Fewer than 4 bytes cannot hold the id that precedes the set.
    if (bytes.size() < 4 || memory.Write(bytes.data(), bytes.size()) != bytes.size())
      return nullptr;
    auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
    auto set = std::unique_ptr<CImageSet>(new (std::nothrow) CImageSet());
    int32_t read_id = 0;
    // The read order mirrors MakeImageCursorData: id first, then the set. The id goes to a local,
    // so *id keeps its old value on failure.
    if (!stream || !set || !stream->ReadInt(&read_id) || !set->Read(*stream)) return nullptr;
    *id = read_id;
    return set;
  } catch (const std::bad_alloc&) {
    return nullptr;  // what the budget refused
  }
}

bool CForwardingCursorSet::AddImageCursor(CImageSet* image_set, int32_t id) {
  if (!image_set) return false;
  // Must run before the base class call, which may shrink the image in this same set. Empty data,
  // meaning the set could not be written, is not sent, but the local cursor is still tried.
  std::vector<uint8_t> data = MakeImageCursorData(id, *image_set);
  if (!data.empty() && send_) send_(std::move(data));
  return CCursorSetWin::AddImageCursor(image_set, id);
}

}  // namespace plenar
