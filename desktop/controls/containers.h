// The library's list components: containers whose items are child components (strings,
// waves, bitmaps, and the image strips of image_list.h), the item and container stream
// formats, container files, the process-wide container that holds one list of each
// kind, and the references that forms store to its shared lists.
//
// Item format (little-endian):
//   flags      1 byte: 0x01 compressed, 0x02 description follows, 0x04 ident follows,
//              0x08 data follows, 0x10/0x20/0x40 pixel format mono/4-bit/8-bit
//   description  length byte and at most 255 characters        (flag 0x02)
//   ident      32-bit, read back into 16 bits                  (flag 0x04)
//   data       the item's blob (stream_utils.h)                (flag 0x08; image items
//              always carry their data, see image_list.h)
// Container stream: a 32-bit count, with an index a table of count 32-bit absolute
// stream positions (only when count > 0), then the items.
// Container file: the kind's tag (a length byte 8 and eight characters), then the
// container stream with index.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "desktop/controls/custom_component.h"
#include "desktop/controls/procs.h"
#include "desktop/controls/wave.h"
#include "platform/forms/filer.h"
#include "platform/forms/graphics.h"
#include "platform/forms/lists.h"
#include "platform/forms/string_list.h"

namespace brindle {

using platform::forms::ClassInfo;
using platform::forms::TBitmap;
using platform::forms::TStrings;

// The colour depth a picture is saved in.
enum TQmxSavePixelFormat { spfDefault, spfMono, spf4bit, spf8bit };
KVX_FORMS_ENUM(TQmxSavePixelFormat, spfDefault, spfMono, spf4bit, spf8bit)

inline constexpr uint8_t kItemCompressed = 0x01;
inline constexpr uint8_t kItemDescription = 0x02;
inline constexpr uint8_t kItemIdent = 0x04;
inline constexpr uint8_t kItemData = 0x08;
inline constexpr uint8_t kItemPixelFormatMask = 0x70;

// The flag bits of a pixel format, and back (spfDefault when none is set).
uint8_t PixelFormatFlags(TQmxSavePixelFormat format);
TQmxSavePixelFormat PixelFormatFromFlags(uint8_t flags);
// The colour count the bitmap blobs take: -1 (own form), 2, 16 or 256.
int PixelFormatColours(TQmxSavePixelFormat format);

// List kinds, which index the tag and extension tables. Kinds 4 and 5 have tags but no
// container; kContainerKindUnknown is what ReadContainerFileTag answers for other files.
enum TQmxListKind : int {
  kImageListKind = 0,
  kBitmapListKind = 1,
  kWaveListKind = 2,
  kStringListKind = 3,
  kGlyphListKind = 4,
  kRichTextListKind = 5,
  kContainerKindUnknown = 6
};
inline constexpr int kContainerTagSize = 9;

class TQmxCustomContainer;

// One item of a list.
class TQmxListItem : public TQmxCustomComponent {
 public:
  KVX_FORMS_CLASS(TQmxListItem, TQmxCustomComponent)
  explicit TQmxListItem(TComponent* owner);

  const std::string& Description() const { return description_; }
  void SetDescription(const std::string& text) { SetAndNotify(description_, text); }
  uint16_t Ident() const { return ident_; }
  void SetIdent(uint16_t ident) { SetAndNotify(ident_, ident); }
  bool Compressed() const { return compressed_; }
  void SetCompressed(bool on) { SetAndNotify(compressed_, on); }

  // Empties the item's data.
  virtual void Clear() {}
  virtual bool IsEmpty() const { return false; }
  // The item format. Truncated data throws EReadError; the item is then left partly read.
  virtual void LoadFromStream(TStream& stream) {}
  virtual void SaveToStream(TStream& stream) {}
  // Compressed, description and ident bits; items add theirs.
  virtual uint8_t GetFlags() const;

  // Copies Compressed, Description and Ident from source.
  void AssignItem(const TQmxListItem& source);
  // The container the item belongs to (its owner), or null.
  TQmxCustomContainer* Container() const;

  // The inherited reading; then the item joins the container it was read into.
  void ReadState(platform::forms::TReader& reader) override;
  // The item's OnChange, then its container's with the item as sender (not while the
  // container loads or updates: it reports once afterwards).
  void DoChange() override;
  // "Internal": the item format, always written.
  void DefineProperties(platform::forms::TFiler& filer) override;

 protected:
  // The flag byte, description and ident; LoadHeader reads them into the fields without
  // notifying and returns the flags.
  void SaveHeader(TStream& stream);
  uint8_t LoadHeader(TStream& stream);

 private:
  std::string description_;
  uint16_t ident_ = 0;
  bool compressed_ = false;
};

class TQmxStringListItem : public TQmxListItem {
 public:
  KVX_FORMS_CLASS(TQmxStringListItem, TQmxListItem)
  explicit TQmxStringListItem(TComponent* owner);
  ~TQmxStringListItem() override;

  TStrings* Items() const { return items_.get(); }
  // Copies the strings (null empties them).
  void SetItems(TStrings* items);

  void Clear() override;
  bool IsEmpty() const override { return items_->Count() == 0; }
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  uint8_t GetFlags() const override;
  // From another string item, or from any string list.
  void Assign(const TPersistent* source) override;

 private:
  std::unique_ptr<platform::forms::TStringList> items_;
};

class TQmxWaveListItem : public TQmxListItem {
 public:
  KVX_FORMS_CLASS(TQmxWaveListItem, TQmxListItem)
  explicit TQmxWaveListItem(TComponent* owner);
  ~TQmxWaveListItem() override;

  TQmxWave* Wave() const { return wave_.get(); }
  void SetWave(TQmxWave* wave);

  void Clear() override;
  bool IsEmpty() const override { return wave_->IsEmpty(); }
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  uint8_t GetFlags() const override;
  void Assign(const TPersistent* source) override;

 private:
  std::unique_ptr<TQmxWave> wave_;
};

class TQmxBitmapListItem : public TQmxListItem {
 public:
  KVX_FORMS_CLASS(TQmxBitmapListItem, TQmxListItem)
  explicit TQmxBitmapListItem(TComponent* owner);
  ~TQmxBitmapListItem() override;

  // The picture; an empty one of an item in a container is first fetched from the
  // container's picture source (not while designing or loading).
  TBitmap* Bitmap();
  // The item's own bitmap, as it stands.
  TBitmap* OwnBitmap() const { return bitmap_.get(); }
  void SetBitmap(TBitmap* bitmap);
  TQmxSavePixelFormat PixelFormat() const { return pixel_format_; }
  void SetPixelFormat(TQmxSavePixelFormat format) { SetAndNotify(pixel_format_, format); }

  void Clear() override;
  bool IsEmpty() const override { return bitmap_->Empty(); }
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
  uint8_t GetFlags() const override;
  void Assign(const TPersistent* source) override;

 private:
  void FetchPicture(TQmxCustomContainer& container);

  std::unique_ptr<TBitmap> bitmap_;
  TQmxSavePixelFormat pixel_format_ = spfDefault;
};

// One list: the items are owned child components, streamed into forms as its children.
class TQmxCustomContainer : public TQmxBaseController {
 public:
  KVX_FORMS_CLASS(TQmxCustomContainer, TQmxBaseController)
  ~TQmxCustomContainer() override;

  int ListKind() const { return list_kind_; }
  const ClassInfo& ItemClass() const { return *item_class_; }

  bool DefaultCompressed() const { return default_compressed_; }
  void SetDefaultCompressed(bool on) { default_compressed_ = on; }
  // Where bitmap items get their pictures when their own are empty: 0 nothing, 1 a
  // container file, 2 the program's resources, 3 a library, 4 a numbered file.
  uint8_t PictureSource = 0;
  TQmxPathPrefix SourceFolder = ppProgram;
  std::string SourceFile;

  virtual int Count() const { return items_.Count(); }
  bool IsEmpty() const { return Count() == 0; }
  // Throws EListError for an index out of range.
  TQmxListItem* GetItem(int index) const { return items_.Items(index); }
  // Reads the container stream, replacing the items; listeners hear one change. Counts
  // that the remaining bytes cannot hold throw EReadError before anything is made.
  virtual void LoadFromStream(TStream& stream, bool with_index);
  virtual void SaveToStream(TStream& stream, bool with_index);
  // The container file: the tag, then the stream with index.
  void SaveToFile(const std::string& name);
  void LoadFromFile(const std::string& name);

  // Whether the item is of ItemClass: the typed accessors rely on it.
  bool Accepts(const TQmxListItem& item) const;
  // Appends the item (null: a new item of ItemClass owned by the container) and reports
  // the change; returns its index. An item of another class throws EInvalidCast.
  int AddItem(TQmxListItem* item = nullptr);
  // Frees every item.
  void Clear();
  // Appends copies of the source's items.
  void AssignItems(const TQmxCustomContainer& source);
  void Assign(const TPersistent* source) override;

  void GetChildren(const GetChildProc& proc, TComponent* root) override;
  TComponent* GetChildOwner() override { return this; }
  void Notification(TComponent* component, platform::forms::TOperation operation) override;

 protected:
  // Registers the item class with the class registry, so that forms can make items.
  TQmxCustomContainer(TComponent* owner, const ClassInfo& item_class, int list_kind);
  // The defaults that Assign copies besides the items.
  virtual void AssignDefaults(const TQmxCustomContainer& source) {
    default_compressed_ = source.default_compressed_;
  }
  TQmxListItem* NewItem();

 private:
  const ClassInfo* item_class_;
  int list_kind_;
  bool default_compressed_ = false;
  platform::forms::TList<TQmxListItem> items_;
};

class TQmxWaveList : public TQmxCustomContainer {
 public:
  KVX_FORMS_CLASS(TQmxWaveList, TQmxCustomContainer)
  explicit TQmxWaveList(TComponent* owner);
  TQmxWaveListItem* Items(int index) const {
    return static_cast<TQmxWaveListItem*>(GetItem(index));
  }
};

class TQmxStringList : public TQmxCustomContainer {
 public:
  KVX_FORMS_CLASS(TQmxStringList, TQmxCustomContainer)
  explicit TQmxStringList(TComponent* owner);
  TQmxStringListItem* Items(int index) const {
    return static_cast<TQmxStringListItem*>(GetItem(index));
  }
};

// The tag and extension of a kind ("" for an unknown kind; with_dot adds a leading ".").
std::string ContainerFileTag(int kind);
std::string ContainerFileExtension(int kind, bool with_dot);
// Reads the tag and count of a container file; returns the kind, or kContainerKindUnknown.
// For a known kind the offsets (when given) are replaced by the file's index. Throws
// EFOpenError for a file that does not open and EReadError for one too short for its
// tag, count or index.
int ReadContainerFileTag(const std::string& name, int32_t* count, std::vector<int32_t>* offsets);
// The same from a stream at the tag.
int ReadContainerTag(TStream& stream, int32_t* count, std::vector<int32_t>* offsets);
// Reads item index (at its offset) from an open container file; false without offsets.
// Throws EListError for an index outside the offsets. Each item decodes under the load
// under way (TQmxDecodeScope), else under the allowance of the file: a caller that reads
// many items of one file gives them one scope sized by the file, since its offsets may all
// name one large item.
bool ReadItemAt(TStream& file, const std::vector<int32_t>* offsets, int index,
                TQmxListItem& item);
// Loads item index of a container file of that kind. A file of another kind throws
// Exception "Cannot open file <name>".
bool LoadItemFromContainerFile(const std::string& name, int kind,
                               const std::vector<int32_t>* offsets, TQmxListItem& item,
                               int index);

}  // namespace brindle
