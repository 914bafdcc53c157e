// Image lists: the interface controls use to show image ImageIndex of item ListIndex
// (TQmxCustomImageList), the image list whose items are strips of equally sized images
// with an optional monochrome mask (TQmxImageList, TQmxImageListItem), and the bitmap
// list whose items hold one picture each (TQmxBitmapList, ImageIndex ignored).
//
// Image item data (after the item header of containers.h): Height, Width, AllocBy as
// 32-bit integers, Masked as a byte, the image count (32-bit) and, when above 0, the
// strip as a bitmap blob in the item's pixel format and, when masked, the mask as a
// two-colour bitmap blob. Strips hold at most kMaxStripWidth pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "desktop/controls/containers.h"

namespace brindle {

using platform::forms::TCanvas;
using platform::forms::TColor;
using platform::forms::TPoint;
using platform::forms::TRect;

inline constexpr int32_t kMaxStripWidth = 32768;

class TQmxImageListItem : public TQmxListItem {
 public:
  KVX_FORMS_CLASS(TQmxImageListItem, TQmxListItem)
  explicit TQmxImageListItem(TComponent* owner);
  // An ownerless item of that size with no images; a size of 0 or less throws
  // EInvalidGraphicOperation "Invalid image size".
  static std::unique_ptr<TQmxImageListItem> CreateSize(int32_t width, int32_t height);
  ~TQmxImageListItem() override;

  int32_t Width() const { return size_[0]; }
  int32_t Height() const { return size_[1]; }
  // index 0 width, 1 height. A value of 0 or less, or the current one, is ignored;
  // otherwise every image goes.
  void SetSize(int index, int32_t value);
  int32_t AllocBy() const { return alloc_by_; }
  void SetAllocBy(int32_t n) { SetAndNotify(alloc_by_, n); }
  bool Masked() const { return masked_; }
  void SetMasked(bool on);

  TQmxSavePixelFormat PixelFormat = spfDefault;
  TColor BkColor = platform::forms::clNone;
  TColor BlendColor = platform::forms::clNone;
  uint8_t DrawingStyle = 2;  // 0 to 3: how a masked image is drawn
  uint8_t ImageType = 0;     // 1: the mask is drawn instead of the image
  bool ShareImages = false;

  TBitmap* Strip() const { return strip_.get(); }
  TBitmap* MaskStrip() const { return mask_.get(); }
  int32_t Used() const { return used_; }
  int ImageCount() const { return static_cast<int>(entries_.size()); }
  // The x offset of image index in the strip; EListError outside the images.
  int32_t ImageOffset(int index) const;
  TRect ImageRect(int index) const;

  void ClearImages();
  // Appends an image (widening the strip by AllocBy images when full); returns its index.
  // A strip that would pass kMaxStripWidth throws "Too many images" and changes nothing.
  int AddEmpty();
  // Appends the first image of bitmap (with the mask's, when masked); both null: AddEmpty.
  int Add(TBitmap* bitmap, TBitmap* mask);
  // False for null; true for a bitmap of Height whose width is a multiple of Width;
  // otherwise throws "Invalid image size".
  bool CheckImageSize(TBitmap* bitmap) const;
  void Replace(int index, TBitmap* bitmap, TBitmap* mask);
  // The mask derived from the pixels of the transparent colour when masked.
  void ReplaceMasked(int index, TBitmap* bitmap, TColor transparent);
  void AddImagesOf(const TQmxImageListItem& other);

  void Draw(TCanvas* canvas, int32_t x, int32_t y, int index);
  void DrawInRect(TCanvas* canvas, const TRect& rect, uint16_t flags, int index, TRect* drawn);
  void DrawExt(TCanvas* canvas, const TRect& rect, uint16_t flags, int32_t a, int32_t b,
               int index);

  void Clear() override { ClearImages(); }
  bool IsEmpty() const override { return entries_.empty(); }
  uint8_t GetFlags() const override;
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  void Assign(const TPersistent* source) override;
  void DefineProperties(platform::forms::TFiler& filer) override;

  // Sets every pixel of the bitmap to colour: style 1 where exactly one of x and y is
  // odd, style 0 where x or y is even. Nothing for an empty bitmap or clNone.
  static void BlendDither(TBitmap* bitmap, TColor colour, int style);

 private:
  // The count, strip and mask blobs of the item data.
  void LoadImages(TStream& stream);
  void RebuildEntries(int count);
  void MaskedCopy(TCanvas* canvas, const TRect& dest, int index);

  int32_t size_[2] = {16, 16};
  int32_t alloc_by_ = 4;
  bool masked_ = false;
  std::unique_ptr<TBitmap> strip_;
  std::unique_ptr<TBitmap> mask_;
  int32_t used_ = 0;
  std::vector<int32_t> entries_;
};

// The interface of lists of pictures. Range checks compare ListIndex with Count only.
class TQmxCustomImageList : public TQmxCustomContainer {
 public:
  KVX_FORMS_CLASS(TQmxCustomImageList, TQmxCustomContainer)

  TQmxSavePixelFormat DefaultPixelFormat() const { return default_pixel_format_; }
  void SetDefaultPixelFormat(TQmxSavePixelFormat f) { default_pixel_format_ = f; }

  virtual TCanvas* GetCanvas(int list_index) = 0;
  virtual void GetImageRect(int list_index, int image_index, TRect* rect) = 0;
  // which 0: width, 1: height; 0 otherwise or out of range.
  virtual int32_t GetImageSize(int list_index, int which) = 0;
  virtual int GetImageCount(int list_index) = 0;
  virtual bool IsValidImage(int list_index, int image_index) = 0;
  virtual void GetImage(int list_index, int image_index, TBitmap* bitmap) = 0;
  virtual bool IsMasked(int list_index) = 0;
  virtual platform::gdi::PaletteRef GetPalette(int list_index) = 0;
  virtual TColor GetTransparentColor(int list_index, int image_index) = 0;
  virtual TColor GetPixel(TPoint point, int list_index, int image_index) = 0;
  virtual void Draw(TCanvas* canvas, int32_t x, int32_t y, int list_index, int image_index) = 0;
  virtual void DrawInRect(TCanvas* canvas, const TRect& rect, uint16_t flags, int list_index,
                          int image_index, TRect* drawn) = 0;
  virtual void DrawExt(TCanvas* canvas, const TRect& rect, uint16_t flags, int32_t a, int32_t b,
                       int list_index, int image_index) = 0;

 protected:
  using TQmxCustomContainer::TQmxCustomContainer;
  void AssignDefaults(const TQmxCustomContainer& source) override;

 private:
  TQmxSavePixelFormat default_pixel_format_ = spfDefault;
};

class TQmxImageList : public TQmxCustomImageList {
 public:
  KVX_FORMS_CLASS(TQmxImageList, TQmxCustomImageList)
  explicit TQmxImageList(TComponent* owner);

  TQmxImageListItem* Items(int index) const {
    return static_cast<TQmxImageListItem*>(GetItem(index));
  }
  int CurrentIndex = 0;

  TCanvas* GetCanvas(int list_index) override;
  void GetImageRect(int list_index, int image_index, TRect* rect) override;
  int32_t GetImageSize(int list_index, int which) override;
  int GetImageCount(int list_index) override;
  bool IsValidImage(int list_index, int image_index) override;
  void GetImage(int list_index, int image_index, TBitmap* bitmap) override;
  bool IsMasked(int list_index) override;
  platform::gdi::PaletteRef GetPalette(int list_index) override;
  TColor GetTransparentColor(int list_index, int image_index) override;
  TColor GetPixel(TPoint point, int list_index, int image_index) override;
  void Draw(TCanvas* canvas, int32_t x, int32_t y, int list_index, int image_index) override;
  void DrawInRect(TCanvas* canvas, const TRect& rect, uint16_t flags, int list_index,
                  int image_index, TRect* drawn) override;
  void DrawExt(TCanvas* canvas, const TRect& rect, uint16_t flags, int32_t a, int32_t b,
               int list_index, int image_index) override;
};

class TQmxBitmapList : public TQmxCustomImageList {
 public:
  KVX_FORMS_CLASS(TQmxBitmapList, TQmxCustomImageList)
  explicit TQmxBitmapList(TComponent* owner);

  TQmxBitmapListItem* Items(int index) const {
    return static_cast<TQmxBitmapListItem*>(GetItem(index));
  }
  int CurrentIndex = 0;

  TCanvas* GetCanvas(int list_index) override;
  void GetImageRect(int list_index, int image_index, TRect* rect) override;
  int32_t GetImageSize(int list_index, int which) override;
  int GetImageCount(int list_index) override;
  bool IsValidImage(int list_index, int image_index) override;
  void GetImage(int list_index, int image_index, TBitmap* bitmap) override;
  bool IsMasked(int list_index) override { return false; }
  platform::gdi::PaletteRef GetPalette(int list_index) override;
  TColor GetTransparentColor(int list_index, int image_index) override;
  TColor GetPixel(TPoint point, int list_index, int image_index) override;
  void Draw(TCanvas* canvas, int32_t x, int32_t y, int list_index, int image_index) override;
  void DrawInRect(TCanvas* canvas, const TRect& rect, uint16_t flags, int list_index,
                  int image_index, TRect* drawn) override;
  void DrawExt(TCanvas* canvas, const TRect& rect, uint16_t flags, int32_t a, int32_t b,
               int list_index, int image_index) override;

 private:
  TBitmap* BitmapOf(int list_index) { return Items(list_index)->Bitmap(); }
};

// The process-wide container: one bitmap, image, string and wave list, whose changes it
// hears. A designed container other than the shared one copies a changed list into the
// shared one's list of that kind.
class TQmxContainer : public TQmxBaseController {
 public:
  KVX_FORMS_CLASS(TQmxContainer, TQmxBaseController)
  explicit TQmxContainer(TComponent* owner);
  ~TQmxContainer() override;

  TQmxBitmapList* BitmapList() const { return bitmaps_.get(); }
  TQmxImageList* ImageList() const { return images_.get(); }
  TQmxStringList* StringList() const { return strings_.get(); }
  TQmxWaveList* WaveList() const { return waves_.get(); }

  void ChangeNotify(TObject* sender) override;

 private:
  std::unique_ptr<TQmxBitmapList> bitmaps_;
  std::unique_ptr<TQmxImageList> images_;
  std::unique_ptr<TQmxStringList> strings_;
  std::unique_ptr<TQmxWaveList> waves_;
};

// The shared instance, made on first use (or by RegisterContainerClasses) and freed at
// exit.
TQmxContainer* QmxContainer();

// Registers the four lists, their items and the shared container with the class
// registry, and makes the shared container.
void RegisterContainerClasses();

// References to the shared lists that controls store in forms: "QmxBML30" for the
// shared bitmap list, "QmxIML30" for the shared image list, nothing for other lists.
bool IsSharedList(const TQmxCustomImageList* list);
void WriteListReference(platform::forms::TWriter& writer, const TQmxCustomImageList* list);
// The shared list the string names, or null.
TQmxCustomImageList* ReadListReference(platform::forms::TReader& reader);
// The defined property "Internal" holding list's tag, with data only for a shared list;
// reading it hands set the list the tag names.
void DefineListReference(platform::forms::TFiler& filer, const TQmxCustomImageList* list,
                         std::function<void(TQmxCustomImageList*)> set);

}  // namespace brindle
