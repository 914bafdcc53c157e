/*
 * Keeps lists of strings, waves or bitmaps as owned components and stores them in forms and in
 * tagged container files. An item writes a flag byte, its optional header fields and then its
 * data, and the same format serves both the form's binary property and the files. A container file
 * holds a tag, a count, a table of item positions and the items, so one item can be read without
 * the rest. Bitmap items may stay empty until asked for, and then fetch their picture from the
 * source set in their container. Bulk changes run between BeginUpdate and EndUpdate, which holds
 * back the items' own change events.
 */
#include "desktop/controls/containers.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "desktop/controls/stream_utils.h"
#include "platform/base/byte_order.h"
#include "platform/base/library.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/format.h"
#include "platform/forms/resources.h"

namespace brindle {

using platform::forms::ClassBuilder;
using platform::forms::EReadError;
using platform::forms::kSReadError;
using platform::forms::TFileStream;

namespace {

// The position in this table is the kind number, and kExtensions and kKnownKinds must keep step
// with it. Each tag has exactly 8 characters, the number ReadContainerTag compares.
constexpr const char* kTags[] = {"QmxIML30", "QmxBML30", "QmxWVL30",
                                 "QmxSLL30", "QmxGLL50", "QmxRTL50"};
constexpr const char* kExtensions[] = {"iml", "bmp", "wav", "txt", "*", "rtf"};
constexpr int kKnownKinds = 6;

bool IsKnownKind(int kind) { return kind >= 0 && kind < kKnownKinds; }

// The directory part of a path with its trailing '/', or "" when it has none.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A path that ends in a slash gives an empty name.
std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// These bits share the flag byte with the item flags. Formats without a bit give 0 and so read
// back as spfDefault.
uint8_t PixelFormatFlags(TQmxSavePixelFormat format) {
  switch (format) {
    case spfMono: return 0x10;
    case spf4bit: return 0x20;
    case spf8bit: return 0x40;
    default: return 0;
  }
}

// When several bits are set, the lowest one decides.
TQmxSavePixelFormat PixelFormatFromFlags(uint8_t flags) {
  if (flags & 0x10) return spfMono;
  if (flags & 0x20) return spf4bit;
  if (flags & 0x40) return spf8bit;
  return spfDefault;
}

// The number of colours to save with; -1 stands for no fixed number.
int PixelFormatColours(TQmxSavePixelFormat format) {
  switch (format) {
    case spfMono: return 2;
    case spf4bit: return 16;
    case spf8bit: return 256;
    default: return -1;
  }
}

// ---- TQmxListItem ----

const ClassInfo& TQmxListItem::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TQmxListItem>("TQmxListItem").Build();
  return info;
}

TQmxListItem::TQmxListItem(TComponent* owner) : TQmxCustomComponent(owner) {}

// The flags are worked out from the fields at each call, so they cannot go stale. The item classes
// with data add kItemData for it.
uint8_t TQmxListItem::GetFlags() const {
  uint8_t flags = 0;
  if (compressed_) flags |= kItemCompressed;
  if (!description_.empty()) flags |= kItemDescription;
  if (ident_ != 0) flags |= kItemIdent;
  return flags;
}

// The order is flags, description, ident, and a part without its flag takes no bytes. LoadHeader
// relies on this order.
void TQmxListItem::SaveHeader(TStream& stream) {
  const uint8_t flags = GetFlags();
  WriteByte(stream, flags);
  if (flags & kItemDescription) WriteShortString(stream, description_);
  if (flags & kItemIdent) WriteInteger(stream, ident_);
}

// A part missing from the stream resets its field, so loading into a used item leaves nothing of
// the old header. The caller gets the flags to see whether data follows, and needs compressed_ set
// before it reads that data.
uint8_t TQmxListItem::LoadHeader(TStream& stream) {
  const uint8_t flags = ReadByte(stream);
  compressed_ = (flags & kItemCompressed) != 0;
  description_ = (flags & kItemDescription) ? ReadShortString(stream) : std::string();
  // Stored as a 32-bit integer, of which the low 16 bits are kept.
  ident_ = (flags & kItemIdent) ? static_cast<uint16_t>(ReadInteger(stream)) : 0;
  return flags;
}

// Copies the header fields without a change event; the callers raise one after the data is copied
// too.
void TQmxListItem::AssignItem(const TQmxListItem& source) {
  compressed_ = source.compressed_;
  description_ = source.description_;
  ident_ = source.ident_;
}

// Null when the item has no owner or is owned by something other than a container.
TQmxCustomContainer* TQmxListItem::Container() const {
  return dynamic_cast<TQmxCustomContainer*>(Owner());
}

// An item read from a form joins the container it is nested in only after its own properties are
// read. GetChildren hands items out in list order, so reading them back restores that order.
void TQmxListItem::ReadState(platform::forms::TReader& reader) {
  TQmxCustomComponent::ReadState(reader);
  if (auto* container = dynamic_cast<TQmxCustomContainer*>(reader.Parent())) {
    // The typed lists hand their items out as their own item class.
    if (!container->Accepts(*this)) {
      throw platform::forms::EReadError(std::string(ClassName()) + " is no item of " +
                                        container->Name());
    }
    container->AddItem(this);
  }
}

// Passes the change on to the container's OnChange with the item as sender, but not during a bulk
// update or while the container loads.
void TQmxListItem::DoChange() {
  TQmxCustomComponent::DoChange();
  TQmxCustomContainer* container = Container();
  if (container == nullptr || container->Updating() || container->IsLoading()) return;
  if (container->OnChange) container->OnChange(this);
}

// The whole item, header and data, goes into one binary property in the same format as in
// container files.
void TQmxListItem::DefineProperties(platform::forms::TFiler& filer) {
  TQmxCustomComponent::DefineProperties(filer);
  // Every item of a form shares the form's allowance of decoded bytes: the reader's, in
  // force while it reads.
  filer.DefineBinaryProperty(
      "Internal", [this](TStream& s) { LoadFromStream(s); },
      [this](TStream& s) { SaveToStream(s); }, true);
}

// ---- TQmxStringListItem ----

const ClassInfo& TQmxStringListItem::StaticClass() {
  using I = TQmxStringListItem;
  // Items is not stored as a property because the binary data already holds the strings.
  static const ClassInfo& info =
      ClassBuilder<I>("TQmxStringListItem")
          .Property("Items", &I::Items, &I::SetItems)
          .Stored(false)
          .Property("Description", &I::Description, &I::SetDescription)
          .Property("Ident", &I::Ident, &I::SetIdent)
          .Default(0)
          .Build();
  return info;
}

TQmxStringListItem::TQmxStringListItem(TComponent* owner)
    : TQmxListItem(owner), items_(std::make_unique<platform::forms::TStringList>()) {}

TQmxStringListItem::~TQmxStringListItem() = default;

// Null empties the list. The strings are copied, so the caller keeps its own list.
void TQmxStringListItem::SetItems(TStrings* items) {
  if (items == nullptr)
    items_->Clear();
  else
    items_->Assign(items);
  DoChange();
}

// Raises no change event, unlike SetItems; LoadFromStream uses it for an item without data.
void TQmxStringListItem::Clear() { items_->Clear(); }

uint8_t TQmxStringListItem::GetFlags() const {
  return TQmxListItem::GetFlags() | (IsEmpty() ? 0 : kItemData);
}

// The header has to come first: its flags tell the reader whether strings follow and whether they
// are compressed.
void TQmxStringListItem::SaveToStream(TStream& stream) {
  SaveHeader(stream);
  if (!IsEmpty()) WriteStrings(stream, *items_, Compressed());
}

void TQmxStringListItem::LoadFromStream(TStream& stream) {
  const uint8_t flags = LoadHeader(stream);
  if (flags & kItemData)
    ReadStrings(stream, *items_, Compressed());
  else
    Clear();
}

void TQmxStringListItem::Assign(const TPersistent* source) {
  if (const auto* item = dynamic_cast<const TQmxStringListItem*>(source)) {
    if (item == this) return;
    AssignItem(*item);
    items_->Assign(item->items_.get());
    DoChange();
    return;
  }
  // Plain strings replace only the list; description, ident and compression stay as they were.
  if (const auto* strings = dynamic_cast<const TStrings*>(source)) {
    items_->Assign(strings);
    DoChange();
    return;
  }
  TQmxListItem::Assign(source);
}

// ---- TQmxWaveListItem ----

const ClassInfo& TQmxWaveListItem::StaticClass() {
  using I = TQmxWaveListItem;
  static const ClassInfo& info = ClassBuilder<I>("TQmxWaveListItem")
                                     .Property("Wave", &I::Wave, &I::SetWave)
                                     .Stored(false)
                                     .Property("Description", &I::Description,
                                               &I::SetDescription)
                                     .Property("Ident", &I::Ident, &I::SetIdent)
                                     .Default(0)
                                     .Build();
  return info;
}

TQmxWaveListItem::TQmxWaveListItem(TComponent* owner)
    : TQmxListItem(owner), wave_(std::make_unique<TQmxWave>()) {}

TQmxWaveListItem::~TQmxWaveListItem() = default;

// Copies the sound into the item's own wave object and then raises the change event.
void TQmxWaveListItem::SetWave(TQmxWave* wave) {
  wave_->Assign(wave);
  DoChange();
}

void TQmxWaveListItem::Clear() { wave_->Clear(); }

uint8_t TQmxWaveListItem::GetFlags() const {
  return TQmxListItem::GetFlags() | (IsEmpty() ? 0 : kItemData);
}

void TQmxWaveListItem::SaveToStream(TStream& stream) {
  SaveHeader(stream);
  if (!IsEmpty()) WriteWave(stream, *wave_, Compressed());
}

// When the flags promise no data the old sound is dropped, so a reused item does not keep it.
void TQmxWaveListItem::LoadFromStream(TStream& stream) {
  const uint8_t flags = LoadHeader(stream);
  if (flags & kItemData)
    ReadWave(stream, *wave_, Compressed());
  else
    Clear();
}

void TQmxWaveListItem::Assign(const TPersistent* source) {
  if (const auto* item = dynamic_cast<const TQmxWaveListItem*>(source)) {
    if (item == this) return;
    // Header and sound are both in place before DoChange, so a handler sees the finished item.
    AssignItem(*item);
    wave_->Assign(item->wave_.get());
    DoChange();
    return;
  }
  TQmxListItem::Assign(source);
}

// ---- TQmxBitmapListItem ----

const ClassInfo& TQmxBitmapListItem::StaticClass() {
  using I = TQmxBitmapListItem;
  // The getter casts const away because reading Bitmap may fetch the picture. None of the three
  // properties is stored by itself, as the binary data carries them all.
  static const ClassInfo& info =
      ClassBuilder<I>("TQmxBitmapListItem")
          .Property("Bitmap", [](const I& i) { return const_cast<I&>(i).Bitmap(); },
                    &I::SetBitmap)
          .Stored(false)
          .Property("Ident", &I::Ident, &I::SetIdent)
          .Stored(false)
          .Property("Description", &I::Description, &I::SetDescription)
          .Stored(false)
          .Build();
  return info;
}

TQmxBitmapListItem::TQmxBitmapListItem(TComponent* owner)
    : TQmxListItem(owner), bitmap_(std::make_unique<TBitmap>()) {}

TQmxBitmapListItem::~TQmxBitmapListItem() = default;

// An empty bitmap is fetched on first use, except at design time, while loading or without a
// container. If the source yields nothing the bitmap stays empty and the next call tries again.
TBitmap* TQmxBitmapListItem::Bitmap() {
  if (!IsDesigning() && !IsLoading() && bitmap_->Empty()) {
    if (TQmxCustomContainer* container = Container()) {
      BeginUpdate();
      try {
        FetchPicture(*container);
      } catch (...) {
        // EndUpdate runs on the failing path too, or the item would stay in its update state.
        // Passing false ends the update without reporting the fetch as a change.
        EndUpdate(false);
        throw;
      }
      EndUpdate(false);
    }
  }
  return bitmap_.get();
}

// PictureSource picks the way: 1 is an item of a container file, 2 a resource, 3 a library and 4 a
// numbered bitmap file. Other values leave the bitmap empty.
void TQmxBitmapListItem::FetchPicture(TQmxCustomContainer& container) {
  const std::string file = container.SourceFile;
  // The folder of source 4 (and of libraries outside the system folders).
  const std::string numbered_dir = container.SourceFolder == ppFixed
                                       ? DirectoryOf(file)
                                       : PathPrefixDir(container.SourceFolder, true);
  // The name is the first three characters of the source file's name followed by the ident:
  // "icons.bml" with ident 12 gives "ico12.bmp". A shorter name is used whole.
  const std::string numbered =
      numbered_dir + FileNameOf(file).substr(0, 3) + std::to_string(Ident()) + ".bmp";
  switch (container.PictureSource) {
    case 1: {
      // Loading goes through a temporary item so that only the picture is taken over; this item's
      // description, ident and compression stay. Ident serves as the position in the file's table,
      // and a null table makes the call read it from the file.
      TQmxBitmapListItem temp(nullptr);
      const std::string path = PathPrefixDir(container.SourceFolder, true) + file;
      if (LoadItemFromContainerFile(path, kBitmapListKind, nullptr, temp, Ident()))
        bitmap_->Assign(temp.bitmap_.get());
      break;
    }
    case 2:
      platform::forms::LoadBitmapFromResourceID(*bitmap_, Ident());
      break;
    case 3: {
      // Pictures are not taken out of libraries: the library is loaded and released, and
      // the bitmap stays empty.
      const bool system = container.SourceFolder == ppWindows ||
                          container.SourceFolder == ppSystem;
      platform::base::Library::Open(system ? file : numbered);
      break;
    }
    case 4:
      bitmap_->LoadFromFile(numbered);
      break;
    default:
      break;
  }
}

void TQmxBitmapListItem::SetBitmap(TBitmap* bitmap) {
  bitmap_->Assign(bitmap);
  DoChange();
}

// Replaces the bitmap object, so a pointer handed out earlier by Bitmap() is no longer valid after
// this.
void TQmxBitmapListItem::Clear() { bitmap_ = std::make_unique<TBitmap>(); }

uint8_t TQmxBitmapListItem::GetFlags() const {
  return TQmxListItem::GetFlags() | (IsEmpty() ? 0 : kItemData) |
         PixelFormatFlags(pixel_format_);
}

// Tests and writes bitmap_ directly and so does not trigger a fetch: a picture not yet fetched is
// saved as no data.
void TQmxBitmapListItem::SaveToStream(TStream& stream) {
  SaveHeader(stream);
  if (!IsEmpty()) WriteBitmap(stream, *bitmap_, Compressed(), PixelFormatColours(pixel_format_));
}

void TQmxBitmapListItem::LoadFromStream(TStream& stream) {
  const uint8_t flags = LoadHeader(stream);
  // Kept from the flags so that the next save writes the same format again.
  pixel_format_ = PixelFormatFromFlags(flags);
  if (flags & kItemData)
    ReadBitmap(stream, *bitmap_, Compressed());
  else
    Clear();
}

// Copies the source's bitmap as it stands, without making the source fetch its picture.
void TQmxBitmapListItem::Assign(const TPersistent* source) {
  if (const auto* item = dynamic_cast<const TQmxBitmapListItem*>(source)) {
    if (item == this) return;
    AssignItem(*item);
    bitmap_->Assign(item->bitmap_.get());
    pixel_format_ = item->pixel_format_;
    DoChange();
    return;
  }
  TQmxListItem::Assign(source);
}

// ---- TQmxCustomContainer ----

const ClassInfo& TQmxCustomContainer::StaticClass() {
  static const ClassInfo& info =
      ClassBuilder<TQmxCustomContainer>("TQmxCustomContainer").Build();
  return info;
}

TQmxCustomContainer::TQmxCustomContainer(TComponent* owner, const ClassInfo& item_class,
                                         int list_kind)
    : TQmxBaseController(owner), item_class_(&item_class), list_kind_(list_kind) {
  // A form reader finds component classes by name, so the item class must be registered before a
  // form with such items is read.
  platform::forms::RegisterClass(item_class);
}

TQmxCustomContainer::~TQmxCustomContainer() {
  // The items are owned components: free them while the list that tracks them lives.
  DestroyComponents();
}

// The new item is owned by the container but not yet in items_; the caller adds it. A component of
// the wrong class is freed before the exception, so nothing is left behind.
TQmxListItem* TQmxCustomContainer::NewItem() {
  TComponent* made = item_class_->CreateComponent(this);
  auto* item = dynamic_cast<TQmxListItem*>(made);
  if (item == nullptr) {
    delete made;
    throw platform::forms::Exception(item_class_->Name() + " is no list item");
  }
  return item;
}

// Classes derived from the item class count as well.
bool TQmxCustomContainer::Accepts(const TQmxListItem& item) const {
  return item.InheritsFrom(*item_class_);
}

// Null adds a new empty item. A wrong class is refused before anything changes, and an item owned
// elsewhere is taken from its old owner first, so it never has two.
int TQmxCustomContainer::AddItem(TQmxListItem* item) {
  if (item == nullptr) item = NewItem();
  if (!Accepts(*item)) throw platform::forms::EInvalidCast("Invalid class typecast");
  if (item->Owner() != this) {
    if (item->Owner() != nullptr) item->Owner()->RemoveComponent(item);
    InsertComponent(item);
  }
  const int index = items_.Add(item);
  DoChange();
  return index;
}

// The list is copied and emptied before the items are freed, so a removal notice that comes from a
// delete finds nothing left to take out. One change event follows for the whole list.
void TQmxCustomContainer::Clear() {
  const std::vector<TQmxListItem*> items = items_.Items();
  items_.Clear();
  for (TQmxListItem* item : items) delete item;
  DoChange();
}

// Appends copies and removes nothing. Each item's Assign raises its own change, so the caller
// brackets this with BeginUpdate and EndUpdate, as Assign does.
void TQmxCustomContainer::AssignItems(const TQmxCustomContainer& source) {
  for (int i = 0; i < source.Count(); ++i) {
    TQmxListItem* item = NewItem();
    items_.Add(item);
    item->Assign(source.GetItem(i));
  }
  DoChange();
}

void TQmxCustomContainer::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TQmxCustomContainer*>(source);
  // Only a container of exactly the same class is copied; a derived class goes to the inherited
  // Assign.
  if (other != nullptr && &other->ClassType() == &ClassType()) {
    // Without this test, Clear would free the very items about to be copied.
    if (other == this) return;
    BeginUpdate();
    Clear();
    AssignDefaults(*other);
    AssignItems(*other);
    EndUpdate(true);
    return;
  }
  TQmxBaseController::Assign(source);
}

void TQmxCustomContainer::GetChildren(const GetChildProc& proc, TComponent* root) {
  for (TQmxListItem* item : items_.Items()) proc(item);
}

void TQmxCustomContainer::Notification(TComponent* component,
                                       platform::forms::TOperation operation) {
  TQmxBaseController::Notification(component, operation);
  if (operation == platform::forms::opRemove) {
    // Compared as components: a component being destroyed is no list item any more.
    for (int i = items_.Count() - 1; i >= 0; --i)
      if (static_cast<TComponent*>(items_.Items(i)) == component) items_.Delete(i);
  }
}

// Writes the count, with with_index a table of one position per item, and then the items. An empty
// list gets no table.
void TQmxCustomContainer::SaveToStream(TStream& stream, bool with_index) {
  const int count = Count();
  WriteInteger(stream, count);
  const int64_t table = stream.Position();
  const bool indexed = with_index && count > 0;
  if (indexed)
    for (int i = 0; i < count; ++i) WriteInteger(stream, 0);
  std::vector<int32_t> starts;
  for (int i = 0; i < count; ++i) {
    // Positions count from the start of the stream. In a file with two items the tag takes bytes 0
    // to 8, the count 9 to 12 and the table 13 to 20, so the first item starts at 21.
    starts.push_back(static_cast<int32_t>(stream.Position()));
    GetItem(i)->SaveToStream(stream);
  }
  if (!indexed) return;
  const int64_t end = stream.Position();
  stream.SetPosition(table);
  for (int32_t start : starts) WriteInteger(stream, start);
  // Goes back to the end, so the caller can write on after the last item.
  stream.SetPosition(end);
}

// Replaces the present items. The table is skipped, not used, because the items are read one after
// another.
void TQmxCustomContainer::LoadFromStream(TStream& stream, bool with_index) {
  // The items share one allowance of decoded bytes (or that of the load this is part of).
  auto budget = platform::base::DecodeBudget::ForBytes(
      static_cast<uint64_t>(std::max<int64_t>(stream.Remaining(), 0)));
  const TQmxDecodeScope scope(budget);
  BeginUpdate();
  try {
    Clear();
    const int32_t count = ReadInteger(stream);
    // Every item takes at least its flag byte, every index entry four bytes.
    const int64_t least = int64_t{count} * (with_index ? 5 : 1);
    // Checked before any item is made, so a count too large for the data fails at once. Ten items
    // with a table need at least 10 * 5 = 50 bytes; the 64-bit product cannot overflow.
    if (count < 0 || least > stream.Remaining()) throw EReadError(kSReadError);
    if (with_index && count > 0) stream.Seek(int64_t{count} * 4, platform::forms::soCurrent);
    for (int i = 0; i < count; ++i) {
      TQmxListItem* item = NewItem();
      // Added before it is loaded, so an item whose data fails is still in the list and a later
      // Clear frees it.
      items_.Add(item);
      item->LoadFromStream(stream);
    }
  } catch (...) {
    // The items read so far stay in the list, and the update state ends before the exception goes
    // on.
    EndUpdate(true);
    throw;
  }
  EndUpdate(true);
}

// An existing file is replaced. The table is always written, as single items are found through it.
void TQmxCustomContainer::SaveToFile(const std::string& name) {
  TFileStream file(name, platform::forms::fmCreate);
  const std::string tag = ContainerFileTag(list_kind_);
  WriteShortString(file, tag);
  SaveToStream(file, true);
}

void TQmxCustomContainer::LoadFromFile(const std::string& name) {
  int32_t count = 0;
  // The tag is checked before the present items are touched, so a file of another kind leaves the
  // container as it was.
  if (ReadContainerFileTag(name, &count, nullptr) != list_kind_)
    throw platform::forms::Exception(platform::forms::Format(platform::forms::kSFOpenError, {name}));
  TFileStream file(name, platform::forms::fmOpenRead);
  // Places the stream just after the tag, where LoadFromStream expects the count.
  file.SetPosition(kContainerTagSize);
  LoadFromStream(file, true);
}

// ---- Wave and string lists ----

const ClassInfo& TQmxWaveList::StaticClass() {
  using L = TQmxWaveList;
  static const ClassInfo& info = ClassBuilder<L>("TQmxWaveList")
                                     .Property("DefaultCompressed", &L::DefaultCompressed,
                                               &L::SetDefaultCompressed)
                                     .Default(false)
                                     .Build();
  return info;
}

// The item class and the kind belong together: the first decides what may be added, the second
// which files may be loaded.
TQmxWaveList::TQmxWaveList(TComponent* owner)
    : TQmxCustomContainer(owner, TQmxWaveListItem::StaticClass(), kWaveListKind) {}

const ClassInfo& TQmxStringList::StaticClass() {
  using L = TQmxStringList;
  static const ClassInfo& info = ClassBuilder<L>("TQmxStringList")
                                     .Property("DefaultCompressed", &L::DefaultCompressed,
                                               &L::SetDefaultCompressed)
                                     .Default(false)
                                     .Build();
  return info;
}

TQmxStringList::TQmxStringList(TComponent* owner)
    : TQmxCustomContainer(owner, TQmxStringListItem::StaticClass(), kStringListKind) {}

// ---- Container files ----

std::string ContainerFileTag(int kind) { return IsKnownKind(kind) ? kTags[kind] : ""; }

// Kind 0 gives ".iml" with the dot and "iml" without. An unknown kind gives an empty string, also
// without a dot.
std::string ContainerFileExtension(int kind, bool with_dot) {
  if (!IsKnownKind(kind)) return "";
  return (with_dot ? "." : "") + std::string(kExtensions[kind]);
}

// Returns the kind, or kContainerKindUnknown for a strange tag, in which case the count is still
// read but offsets is left alone. The stream ends up behind the table when offsets were asked for,
// otherwise behind the count.
int ReadContainerTag(TStream& stream, int32_t* count, std::vector<int32_t>* offsets) {
  uint8_t tag[kContainerTagSize];
  stream.ReadBuffer(tag, kContainerTagSize);
  int kind = kContainerKindUnknown;
  for (int k = 0; k < kKnownKinds; ++k) {
    // The tag is a short string: one length byte, which must be 8, and then the characters.
    if (tag[0] == 8 && std::memcmp(tag + 1, kTags[k], 8) == 0) {
      kind = k;
      break;
    }
  }
  const int32_t n = ReadInteger(stream);
  if (count != nullptr) *count = n;
  if (kind != kContainerKindUnknown && offsets != nullptr) {
    offsets->clear();
    // The table must fit in the rest of the stream before memory is taken for it; three entries
    // need 12 bytes.
    if (n < 0 || int64_t{n} * 4 > stream.Remaining()) throw EReadError(kSReadError);
    // One read for the table: a file stream reads unbuffered, a call per offset.
    std::vector<uint8_t> table(static_cast<size_t>(n) * 4);
    stream.ReadBuffer(table.data(), static_cast<int64_t>(table.size()));
    offsets->resize(static_cast<size_t>(n));
    for (size_t i = 0; i < offsets->size(); ++i) {
      (*offsets)[i] = static_cast<int32_t>(platform::base::LoadLE32(&table[i * 4]));
    }
  }
  return kind;
}

int ReadContainerFileTag(const std::string& name, int32_t* count, std::vector<int32_t>* offsets) {
  TFileStream file(name, platform::forms::fmOpenRead);
  return ReadContainerTag(file, count, offsets);
}

// Returns false only when there is no table. A position outside the table and an offset outside
// the file raise exceptions before the item is changed.
bool ReadItemAt(TStream& file, const std::vector<int32_t>* offsets, int index,
                TQmxListItem& item) {
  if (offsets == nullptr) return false;
  if (index < 0 || static_cast<size_t>(index) >= offsets->size())
    throw platform::forms::EListError(
        platform::forms::Format(platform::forms::kSListIndexError, {index}));
  const int32_t offset = (*offsets)[static_cast<size_t>(index)];
  if (offset < 0 || offset > file.Size()) throw EReadError(kSReadError);
  file.SetPosition(offset);
  // The file's allowance, unless the item is read as part of a larger load.
  auto budget = platform::base::DecodeBudget::ForBytes(static_cast<uint64_t>(file.Size()));
  const TQmxDecodeScope scope(budget);
  item.LoadFromStream(file);
  return true;
}

// With a null table, the file's kind is checked and its table read here. A caller that passes a
// table saves that pass over the file but must itself be sure that the table belongs to this file
// and the kind is right.
bool LoadItemFromContainerFile(const std::string& name, int kind,
                               const std::vector<int32_t>* offsets, TQmxListItem& item,
                               int index) {
  std::vector<int32_t> read;
  if (offsets == nullptr) {
    int32_t count = 0;
    if (ReadContainerFileTag(name, &count, &read) != kind)
      throw platform::forms::Exception(
          platform::forms::Format(platform::forms::kSFOpenError, {name}));
    // From here offsets is not null, so ReadItemAt either loads the item or raises an exception.
    offsets = &read;
  }
  TFileStream file(name, platform::forms::fmOpenRead);
  return ReadItemAt(file, offsets, index, item);
}

}  // namespace brindle
