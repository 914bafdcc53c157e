// The picture and the table of graphic classes and their clipboard formats.
#include "platform/forms/picture.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>

#include "platform/forms/class_builder.h"
#include "platform/forms/stream.h"

namespace platform::forms {
namespace {

// What the picture does with a graphic of one class.
struct GraphicKind {
  const ClassInfo& (*cls)();
  std::function<TPersistent*()> make;
  std::function<int32_t(const TPersistent&)> width, height;
  std::function<void(TPersistent&, TStream&)> save, load;
};

// The lambdas cast without checking, so a graphic must go to the kind that KindOf returns for its
// own class. Handing a metafile to TBitmap's save would be undefined behaviour.
template <class G>
GraphicKind MakeKind() {
  return {&G::StaticClass,
          [] { return new G; },
          [](const TPersistent& g) { return static_cast<const G&>(g).Width(); },
          [](const TPersistent& g) { return static_cast<const G&>(g).Height(); },
          [](TPersistent& g, TStream& s) { static_cast<G&>(g).SaveToStream(s); },
          [](TPersistent& g, TStream& s) { static_cast<G&>(g).LoadFromStream(s); }};
}

const std::vector<GraphicKind>& Kinds() {
  // Allocated once and not deleted, so the pointers KindOf hands out stay valid during exit as
  // well.
  static const std::vector<GraphicKind>& kinds = *new std::vector<GraphicKind>{
      MakeKind<TBitmap>(), MakeKind<TMetafile>(), MakeKind<TJPEGImage>()};
  return kinds;
}

// The kind a graphic (or a class) belongs to; null for no graphic.
const GraphicKind* KindOf(const ClassInfo& cls) {
  // A class derived from TBitmap matches TBitmap's kind, so it is measured, saved and created as a
  // plain TBitmap.
  for (const GraphicKind& k : Kinds())
    if (cls.InheritsFrom(k.cls())) return &k;
  return nullptr;
}

struct Registration {
  uint32_t format;
  const ClassInfo* cls;
};
struct Formats {
  // Guards list: the two lookups, ClipboardFormats and RegisterClipboardFormat hold it while they
  // read or change rows.
  std::mutex mutex;
  std::vector<Registration> list{{CF_BITMAP, &TBitmap::StaticClass()},
                                 {CF_ENHMETAFILE, &TMetafile::StaticClass()},
                                 {CF_JPEG, &TJPEGImage::StaticClass()}};
};
// Reached from any thread until exit: never destroyed.
Formats& FormatTable() {
  static Formats& formats = *new Formats;
  return formats;
}

// The format a graphic class goes on the clipboard in (0: none), the nearest class first.
uint32_t FormatFor(const ClassInfo& cls) {
  Formats& f = FormatTable();
  std::lock_guard lock(f.mutex);
  // The class chain is the outer loop, so a row for the class itself beats one for an ancestor
  // wherever the two stand in the list. With the starting rows, a class derived directly from
  // TBitmap finds nothing on the first pass and CF_BITMAP on the second.
  for (const ClassInfo* c = &cls; c != nullptr; c = c->Parent())
    for (const Registration& r : f.list)
      if (r.cls == c) return r.format;
  return 0;
}

const ClassInfo* ClassFor(uint32_t format) {
  Formats& f = FormatTable();
  std::lock_guard lock(f.mutex);
  for (const Registration& r : f.list)
    if (r.format == format) return r.cls;
  return nullptr;
}

}  // namespace

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::Changed() {
  if (OnChange) OnChange(this);
}

void TPicture::SetGraphic(const TPersistent* graphic) {
  if (graphic == nullptr) {
    // Emptying a picture that is already empty raises no OnChange.
    if (!graphic_) return;
    graphic_.reset();
    Changed();
    return;
  }
  const GraphicKind* kind = KindOf(graphic->ClassType());
  if (kind == nullptr) throw EInvalidGraphic("Unknown picture class " + graphic->ClassName());
  // The copy is complete before graphic_ is touched. If Assign throws, the old graphic stays, and
  // a picture can be given its own graphic, which still exists while it is being copied.
  std::unique_ptr<TPersistent> copy(kind->make());
  copy->Assign(graphic);
  graphic_ = std::move(copy);
  Changed();
}

template <class G>
G* TPicture::As() {
  // The cast gives null for an empty picture as well as for another class, so both go on to the
  // replacement. A match returns the held graphic without raising OnChange.
  if (auto* g = dynamic_cast<G*>(graphic_.get())) return g;
  // This destroys the previous graphic, so pointers obtained earlier from Graphic() or Bitmap()
  // dangle afterwards.
  graphic_ = std::make_unique<G>();
  Changed();
  return static_cast<G*>(graphic_.get());
}

TBitmap* TPicture::Bitmap() { return As<TBitmap>(); }
TMetafile* TPicture::Metafile() { return As<TMetafile>(); }
TJPEGImage* TPicture::JPEG() { return As<TJPEGImage>(); }

int32_t TPicture::Width() const {
  if (!graphic_) return 0;
  // KindOf cannot return null here, because graphic_ is filled either by a kind's make or by As
  // with one of the three classes in the table.
  return KindOf(graphic_->ClassType())->width(*graphic_);
}

int32_t TPicture::Height() const {
  if (!graphic_) return 0;
  return KindOf(graphic_->ClassType())->height(*graphic_);
}

void TPicture::Assign(const TPersistent* source) {
  if (source == nullptr) {
    SetGraphic(nullptr);
  } else if (const auto* picture = dynamic_cast<const TPicture*>(source)) {
    // An empty source picture passes null, which empties this one too.
    SetGraphic(picture->Graphic());
  } else if (KindOf(source->ClassType()) != nullptr) {
    SetGraphic(source);
  } else {
    TPersistent::Assign(source);
  }
}

void TPicture::AssignTo(TPersistent* dest) const {
  if (graphic_ && KindOf(dest->ClassType()) != nullptr) {
    dest->Assign(graphic_.get());
    return;
  }
  TPersistent::AssignTo(dest);
}

void TPicture::RegisterClipboardFormat(uint32_t format, const ClassInfo& graphic_class) {
  // LoadFromClipboardFormat relies on this check: it uses the kind of a registered class without
  // testing for null.
  if (KindOf(graphic_class) == nullptr)
    throw EInvalidGraphic("Unknown picture class " + graphic_class.Name());
  Formats& f = FormatTable();
  std::lock_guard lock(f.mutex);
  // Returning early keeps the row in its place, so the order ClipboardFormats reports does not
  // change.
  for (const Registration& r : f.list)
    if (r.format == format && r.cls == &graphic_class) return;
  // Rows that share either the format or the class go, which keeps both unique in the list.
  // Registering CF_JPEG for TBitmap on the starting table drops the CF_BITMAP and CF_JPEG rows and
  // leaves two: the metafile's and the new one.
  std::erase_if(
      f.list, [&](const Registration& r) { return r.format == format || r.cls == &graphic_class; });
  // The table keeps the address and compares by it, so the ClassInfo must live as long as the
  // table.
  f.list.push_back({format, &graphic_class});
}

uint32_t TPicture::ClipboardFormatOf(const ClassInfo& graphic_class) {
  return FormatFor(graphic_class);
}

bool TPicture::SupportsClipboardFormat(uint32_t format) { return ClassFor(format) != nullptr; }

std::vector<uint32_t> TPicture::ClipboardFormats() {
  Formats& f = FormatTable();
  std::lock_guard lock(f.mutex);
  std::vector<uint32_t> out;
  for (const Registration& r : f.list) out.push_back(r.format);
  return out;
}

std::pair<uint32_t, std::vector<uint8_t>> TPicture::SaveToClipboardFormat() const {
  if (!graphic_) throw EInvalidGraphic("Cannot copy an empty picture");
  const uint32_t format = FormatFor(graphic_->ClassType());
  if (format == 0) throw EInvalidGraphic("Unsupported clipboard format");
  TMemoryStream stream;
  KindOf(graphic_->ClassType())->save(*graphic_, stream);
  const uint8_t* bytes = stream.Memory();
  // The bytes are copied out because the stream that holds them ends with this call.
  return {format, std::vector<uint8_t>(bytes, bytes + stream.Size())};
}

void TPicture::LoadFromClipboardFormat(uint32_t format, const std::vector<uint8_t>& bytes) {
  const ClassInfo* cls = ClassFor(format);
  if (cls == nullptr) throw EInvalidGraphic("Unsupported clipboard format");
  const GraphicKind* kind = KindOf(*cls);
  // The bytes are read into a graphic the picture does not hold yet. If load throws, that graphic
  // is freed, graphic_ is untouched and OnChange is not raised.
  std::unique_ptr<TPersistent> graphic(kind->make());
  TMemoryStream stream(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  kind->load(*graphic, stream);
  graphic_ = std::move(graphic);
  Changed();
}

const ClassInfo& TPicture::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TPicture>("TPicture").Build();
  return info;
}

}  // namespace platform::forms
