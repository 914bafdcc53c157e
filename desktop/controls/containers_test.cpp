/*
 * Checks the list components through their public calls: item bytes, container streams and files,
 * pictures fetched on demand, form text, assignment and references to the shared lists. Small
 * helpers spell out expected bytes by hand, so the formats are pinned independently of the code
 * that writes them. Typical tests fill a list, save it, compare the bytes or text, then load into
 * a second object and compare again. File-based tests work in a temporary directory that the
 * fixture makes and removes, and the fixture registers the container classes before each test
 * because form text names classes.
 */
#include "desktop/controls/containers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "desktop/controls/image_list.h"
#include "desktop/controls/stream_utils.h"
#include "platform/base/temp_file.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/filer.h"
#include "platform/forms/resources.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;
using platform::forms::ClassBuilder;
using platform::forms::EReadError;
using platform::forms::TMemoryStream;

std::vector<uint8_t> Bytes(TMemoryStream& s) { return s.Bytes(); }

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// The cast to unsigned keeps the shifts and narrowing well defined for negative values; 65535
// gives FF FF 00 00.
std::vector<uint8_t> Le32(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}
std::vector<uint8_t> Text(std::string_view s) { return {s.begin(), s.end()}; }

// A minimal WAVE file: 8-bit mono, n samples.
std::string WaveBytes(int n) {
  // The header takes 44 bytes: 12 for RIFF, size and WAVE, 24 for the format chunk, 8 for the data
  // chunk's name and length. WaveBytes(10) is therefore 54 bytes long.
  std::string w = "RIFF";
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) w += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto put16 = [&](uint16_t v) {
    w += static_cast<char>(v & 0xFF);
    w += static_cast<char>(v >> 8);
  };
  // The RIFF size leaves out its own field and the four letters before it: 44 + n - 8 = 36 + n.
  put32(36 + n);
  w += "WAVEfmt ";
  put32(16);
  put16(1);
  put16(1);
  // 8000 samples a second at one byte each also make 8000 bytes a second, so the same number is
  // written twice.
  put32(8000);
  put32(8000);
  put16(1);
  put16(8);
  w += "data";
  put32(n);
  for (int i = 0; i < n; ++i) w += static_cast<char>(i * 7);
  return w;
}

// A 24-bit bitmap whose pixel (x, y) is colour(x, y).
template <class F>
void Paint(TBitmap& b, int w, int h, F colour) {
  // At 24 bits each colour is stored directly instead of through a palette, so a pixel can later
  // be compared exactly. The size has to be set before the pixels exist to be written.
  b.SetPixelFormat(platform::forms::pf24bit);
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.Canvas()->SetPixel(x, y, colour(x, y));
}

// A bare root component that adds no properties of its own: the lists a test creates with it as
// owner are what its form text holds.
class TListForm : public TComponent {
 public:
  KVX_FORMS_CLASS(TListForm, TComponent)
  explicit TListForm(TComponent* owner) : TComponent(owner) {}
};

// The class information is built on the first call and then shared, since the local static is
// initialised once per process.
const ClassInfo& TListForm::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TListForm>("TListForm").Build();
  return info;
}

// Stores three list references as defined properties.
class TListRefForm : public TComponent {
 public:
  KVX_FORMS_CLASS(TListRefForm, TComponent)
  explicit TListRefForm(TComponent* owner) : TComponent(owner) {}
  void DefineProperties(platform::forms::TFiler& filer) override {
    // The inherited properties are defined first, so the three references are added to them
    // instead of replacing them.
    TComponent::DefineProperties(filer);
    for (size_t i = 0; i < 3; ++i) {
      // Each pair of callbacks captures its own copy of i, so the property List1 reads and writes
      // refs[1] whatever the loop variable has become by then.
      filer.DefineProperty(
          "List" + std::to_string(i),
          [this, i](platform::forms::TReader& r) { refs[i] = ReadListReference(r); },
          [this, i](platform::forms::TWriter& w) {
            // Only a shared list can be named by a reference. For other pointers, null included, a
            // plain string is written in its place, and such an entry reads back as null.
            if (IsSharedList(refs[i])) WriteListReference(w, refs[i]);
            else w.WriteString("");
          },
          true);
    }
  }
  // The pointers are borrowed and never freed here. DefineProperties indexes entries 0 to 2
  // unchecked, so a test that assigns the vector must give it three entries.
  std::vector<TQmxCustomImageList*> refs = {nullptr, nullptr, nullptr};
};

const ClassInfo& TListRefForm::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TListRefForm>("TListRefForm").Build();
  return info;
}

class ContainersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterContainerClasses();
    // The process id keeps test processes running side by side out of each other's files. Tests in
    // one process reuse the name one after another, which works because TearDown deletes the
    // directory with its contents.
    dir_ = fs::path(platform::base::TempDirectory()) /
           ("containers_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the caller opens it. Opening truncates, which lets a test write the same name repeatedly.
    // Binary mode keeps line-end bytes as given.
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  fs::path dir_;
};

TEST_F(ContainersTest, ItemBytesFollowTheFlags) {
  // One item serves all the cases, so the loop has to set every field and clear the strings each
  // time; otherwise a value from the previous case would show up in the bytes.
  TQmxStringListItem item(nullptr);
  struct Case {
    std::string description;
    uint16_t ident;
    std::vector<std::string> lines;
    bool compressed;
    std::vector<uint8_t> bytes;
  };
  const std::string long_text(300, 'd');
  // The fifth row, for example, has ident and data: flags 0x04 | 0x08 = 0x0C, ident 65535 in four
  // bytes, then the blob as length 3 and "x\r\n". The second row shows that an item without data
  // writes no blob even when compressed.
  const std::vector<Case> cases = {
      {"", 0, {}, false, {0x00}},
      {"", 0, {}, true, {0x01}},
      {"ab", 0, {}, false, {0x02, 2, 'a', 'b'}},
      {"", 7, {}, false, Concat({{0x04}, Le32(7)})},
      {"", 65535, {"x"}, false, Concat({{0x0C}, Le32(65535), Le32(3), Text("x\r\n")})},
      {long_text, 0, {}, false, Concat({{0x02, 255}, Text(long_text.substr(0, 255))})},
  };
  for (const Case& c : cases) {
    item.SetDescription(c.description);
    item.SetIdent(c.ident);
    item.SetCompressed(c.compressed);
    item.Items()->Clear();
    for (const auto& line : c.lines) item.Items()->Add(line);
    TMemoryStream out;
    item.SaveToStream(out);
    EXPECT_EQ(Bytes(out), c.bytes) << c.description.size() << " " << c.ident;

    TQmxStringListItem back(nullptr);
    // The target starts with stale values because a field whose flag is missing must be reset by
    // loading, not left alone. With flags 0x00 the ident has to go from 99 to 0 and the old string
    // has to vanish.
    back.SetIdent(99);
    back.SetDescription("old");
    back.Items()->Add("old");
    out.SetPosition(0);
    back.LoadFromStream(out);
    // Items follow each other without separators in a container stream, so a load must stop
    // exactly at the end of its item.
    EXPECT_EQ(out.Position(), out.Size());
    EXPECT_EQ(back.Description(), c.description.substr(0, 255));
    EXPECT_EQ(back.Ident(), c.ident);
    EXPECT_EQ(back.Compressed(), c.compressed);
    EXPECT_EQ(back.Items()->Count(), static_cast<int>(c.lines.size()));
  }
}

TEST_F(ContainersTest, ContainerStreamIndexesItsItems) {
  TQmxWaveList list(nullptr);
  list.AddItem();  // empty wave
  const int second = list.AddItem();
  TMemoryStream wave(WaveBytes(10));
  list.Items(second)->Wave()->LoadFromStream(wave);
  list.Items(second)->SetIdent(3);

  TMemoryStream out;
  out.WriteBuffer("pre", 3);  // index positions are absolute
  list.SaveToStream(out, true);
  // Three bytes of prefix, four of count and two index entries of four bytes put the first item at
  // 3 + 4 + 8 = 15. The empty wave is a single flag byte, so the second item starts at 16.
  const std::vector<uint8_t> expected =
      Concat({Text("pre"), Le32(2), Le32(15), Le32(16), {0x00}, {0x0C}, Le32(3),
              Le32(static_cast<int32_t>(WaveBytes(10).size())), Text(WaveBytes(10))});
  EXPECT_EQ(Bytes(out), expected);

  TQmxWaveList back(nullptr);
  int changes = 0;
  back.OnChange = [&](TObject*) { ++changes; };
  // Loading starts at the count, behind the prefix. The index holds positions from the start of
  // the stream, so the container must be read from the same place it was written to.
  out.SetPosition(3);
  back.LoadFromStream(out, true);
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_TRUE(back.Items(0)->IsEmpty());
  EXPECT_EQ(back.Items(1)->Wave()->DataSize(), static_cast<int64_t>(WaveBytes(10).size()));
  EXPECT_EQ(back.Items(1)->Ident(), 3);

  // Count 0 writes only the count, with or without index, and reads back empty.
  TQmxStringList empty(nullptr);
  TMemoryStream zero;
  empty.SaveToStream(zero, true);
  EXPECT_EQ(Bytes(zero), Le32(0));
  zero.SetPosition(0);
  // The wave list still holds two items here, so this also shows that loading replaces them. It
  // can read what a string list wrote because a container stream carries no kind tag, and a count
  // of 0 leaves no items to differ.
  back.LoadFromStream(zero, true);
  EXPECT_EQ(back.Count(), 0);
}

TEST_F(ContainersTest, DamagedStreamsAreReadErrors) {
  TQmxStringList list(nullptr);
  list.AddItem();
  list.Items(0)->Items()->Add("line");
  list.Items(0)->SetDescription("desc");
  TMemoryStream whole;
  // The stream is 20 bytes: count 4, flags 1, description 1 + 4, blob length 4 and "line\r\n" 6.
  // The loop thus cuts inside each of these fields as well as between them.
  list.SaveToStream(whole, false);
  // Every truncation of the stream fails with the read error.
  for (int64_t n = 0; n < whole.Size(); ++n) {
    TMemoryStream cut(std::string_view(reinterpret_cast<const char*>(whole.Memory()), n));
    TQmxStringList back(nullptr);
    EXPECT_THROW(back.LoadFromStream(cut, false), EReadError) << n;
  }
  // Counts that the bytes cannot hold fail before anything is made.
  for (int32_t count : {-1, 5, 0x7FFFFFFF}) {
    TMemoryStream s;
    WriteInteger(s, count);
    // One byte follows the count. A count of 5 would need 20 bytes for its index alone, and the
    // largest one would ask for a huge allocation if it were believed.
    WriteByte(s, 0);
    s.SetPosition(0);
    TQmxStringList back(nullptr);
    EXPECT_THROW(back.LoadFromStream(s, true), EReadError) << count;
    EXPECT_EQ(back.Count(), 0);
  }
}

TEST_F(ContainersTest, ContainerFilesTagsAndItems) {
  // The position in this array is the list kind, so the order must match TQmxListKind. Kinds 4 and
  // 5 are recognised by tag as well, although they have no container class.
  const char* tags[] = {"QmxIML30", "QmxBML30", "QmxWVL30", "QmxSLL30", "QmxGLL50", "QmxRTL50"};
  for (int kind = 0; kind < 6; ++kind) {
    // Tag 9, count 4 and index 8 bytes place the two one-byte items at 21 and 22.
    WriteFile("k.bin", Concat({{8}, Text(tags[kind]), Le32(2), Le32(21), Le32(22), {0}, {0}}));
    int32_t count = -1;
    // The leftover entry shows that the file's index replaces the vector's contents instead of
    // being appended.
    std::vector<int32_t> offsets = {9};
    EXPECT_EQ(ReadContainerFileTag(Path("k.bin"), &count, &offsets), kind);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(offsets, (std::vector<int32_t>{21, 22}));
  }
  WriteFile("text.txt", Text("plain text, not a container\n"));
  int32_t count = 0;
  std::vector<int32_t> offsets = {1};
  EXPECT_EQ(ReadContainerFileTag(Path("text.txt"), &count, &offsets), kContainerKindUnknown);
  // For a file of unknown kind the caller's offsets stay untouched.
  EXPECT_EQ(offsets, (std::vector<int32_t>{1}));
  WriteFile("short.bin", Text("QmxS"));
  EXPECT_THROW(ReadContainerFileTag(Path("short.bin"), &count, nullptr), EReadError);
  // A count of 3 calls for 12 bytes of index, and only 4 are there.
  WriteFile("index.bin", Concat({{8}, Text("QmxSLL30"), Le32(3), Le32(13)}));
  EXPECT_THROW(ReadContainerFileTag(Path("index.bin"), &count, &offsets), EReadError);
  EXPECT_THROW(ReadContainerFileTag(Path("missing.bin"), &count, nullptr),
               platform::forms::EFOpenError);

  TQmxStringList list(nullptr);
  for (const char* text : {"one", "two", "three"}) {
    list.Items(list.AddItem())->Items()->Add(text);
  }
  list.Items(1)->SetCompressed(true);
  list.SaveToFile(Path("s.txt"));
  EXPECT_EQ(ContainerFileExtension(kStringListKind, true), ".txt");
  EXPECT_EQ(ContainerFileExtension(kGlyphListKind, false), "*");
  EXPECT_EQ(ContainerFileExtension(7, true), "");
  TQmxStringListItem item(nullptr);
  // Reading out of order into one reused item shows that each load seeks by the index and discards
  // the previous strings. Item 1 is the compressed one. Without offsets from the caller, the index
  // comes from the file itself.
  for (int i : {2, 0, 1}) {
    ASSERT_TRUE(LoadItemFromContainerFile(Path("s.txt"), kStringListKind, nullptr, item, i));
    EXPECT_EQ(item.Items()->Strings(0), list.Items(i)->Items()->Strings(0));
  }
  EXPECT_THROW(LoadItemFromContainerFile(Path("s.txt"), kStringListKind, nullptr, item, 3),
               platform::forms::EListError);
  try {
    LoadItemFromContainerFile(Path("s.txt"), kWaveListKind, nullptr, item, 0);
    FAIL();
  } catch (const platform::forms::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + Path("s.txt"));
  }
  TMemoryStream empty;
  EXPECT_FALSE(ReadItemAt(empty, nullptr, 0, item));
}

TEST_F(ContainersTest, BitmapItemsFetchTheirPictures) {
  TBitmap picture;
  // The colour changes with both x and y, so a picture read back with rows or columns swapped
  // would differ at (2, 1), which holds 0x306091.
  Paint(picture, 3, 2, [](int x, int y) { return static_cast<TColor>(0x102030 * (x + 1) + y); });
  picture.SaveToFile(Path("pic42.bmp"));
  TQmxBitmapList list(nullptr);
  list.AddItem();
  list.Items(0)->SetBitmap(&picture);
  // The stored ident 1 differs from the item's position 0. A fetch from this file by ident 0 still
  // has to find it, so the lookup goes by position.
  list.Items(0)->SetIdent(1);
  list.SaveToFile(Path("pics.bmp"));

  // A failed ASSERT returns from the lambda only: the pixel comparison is skipped, but the blocks
  // for the other sources still run.
  auto check = [&](TQmxBitmapList& from) {
    TBitmap* got = from.Items(0)->Bitmap();
    ASSERT_EQ(got->Width(), 3);
    ASSERT_EQ(got->Height(), 2);
    EXPECT_EQ(got->Canvas()->Pixel(2, 1), picture.Canvas()->Pixel(2, 1));
  };
  {
    TQmxBitmapList from(nullptr);  // source 4: folder, three letters, ident, ".bmp"
    from.PictureSource = 4;
    from.SourceFolder = ppFixed;
    // The first three letters of the file name and the ident 42 make "pic42.bmp", the file saved
    // above.
    from.SourceFile = Path("pictures");
    from.Items(from.AddItem())->SetIdent(42);
    check(from);
  }
  {
    TQmxBitmapList from(nullptr);  // source 1: item Ident of a container file
    from.PictureSource = 1;
    from.SourceFolder = ppFixed;
    from.SourceFile = Path("pics.bmp");
    from.AddItem();  // ident 0 selects the file's first item
    check(from);
  }
  {
    std::ifstream in(Path("pic42.bmp"), std::ios::binary);
    // Static storage keeps the bytes valid beyond this block, since the registration is not tied
    // to its scope.
    static std::vector<uint8_t> bmp;
    bmp.assign(std::istreambuf_iterator<char>(in), {});
    platform::forms::RegisterBitmapResource(4242, bmp);
    TQmxBitmapList from(nullptr);  // source 2: the program's resources
    from.PictureSource = 2;
    from.Items(from.AddItem())->SetIdent(4242);
    check(from);
    // Only an empty item fetches. Without this call the picture already held would be returned and
    // the unknown ident 4243 would never be looked up.
    from.Items(0)->Clear();
    from.Items(0)->SetIdent(4243);
    EXPECT_THROW(from.Items(0)->Bitmap(), platform::forms::EResNotFound);
    platform::forms::RegisterBitmapResource(4242, {});
  }
  {
    TQmxBitmapList from(nullptr);  // source 3 only loads and releases a library
    from.PictureSource = 3;
    from.SourceFolder = ppSystem;
    from.SourceFile = "libm.so.6";
    from.AddItem();
    EXPECT_TRUE(from.Items(0)->Bitmap()->Empty());
  }
}

TEST_F(ContainersTest, ListsRoundTripThroughForms) {
  platform::forms::RegisterClass(TListForm::StaticClass());
  for (bool compressed : {false, true}) {
    // The form owns the lists, and they own their items, so nothing made with new here is deleted
    // by hand. The names are what FindComponent looks for after reading.
    TListForm form(nullptr);
    auto* strings = new TQmxStringList(&form);
    strings->SetName("Strings1");
    auto* waves = new TQmxWaveList(&form);
    waves->SetName("Waves1");
    auto* bitmaps = new TQmxBitmapList(&form);
    bitmaps->SetName("Bitmaps1");
    auto* images = new TQmxImageList(&form);
    images->SetName("Images1");

    TQmxStringListItem* s = strings->Items(strings->AddItem());
    s->Items()->Add("first line");
    s->Items()->Add("second");
    s->SetDescription("texts");
    s->SetIdent(5);
    strings->AddItem();
    TMemoryStream wave(WaveBytes(40));
    waves->Items(waves->AddItem())->Wave()->LoadFromStream(wave);
    TBitmap picture;
    // The 5 x 4 pixels have 20 different colours, which fit the 256 entries of the 8-bit format
    // chosen below.
    Paint(picture, 5, 4, [](int x, int y) { return static_cast<TColor>((x * 40) | (y << 12)); });
    bitmaps->Items(bitmaps->AddItem())->SetBitmap(&picture);
    bitmaps->Items(0)->SetPixelFormat(spf8bit);
    TQmxImageListItem* strip = images->Items(images->AddItem());
    strip->SetMasked(true);
    TBitmap images3;
    Paint(images3, 16, 16, [](int x, int y) { return static_cast<TColor>(x == y ? 0xFF : 0xFFFFFF); });
    for (int i = 0; i < 3; ++i) strip->ReplaceMasked(strip->AddEmpty(), &images3, 0xFFFFFF);
    // The element type is spelled out because the four pointers have different classes, from which
    // no common type would be deduced.
    for (TQmxCustomContainer* list : std::initializer_list<TQmxCustomContainer*>{strings, waves, bitmaps, images})
      for (int i = 0; i < list->Count(); ++i) list->GetItem(i)->SetCompressed(compressed);

    const std::string text = platform::forms::ComponentToText(&form);
    TListForm back(nullptr);
    platform::forms::TextToComponent(text, &back);
    // Writing the copy again and comparing the whole text also covers the waves and bitmaps, which
    // have no checks of their own below.
    EXPECT_EQ(platform::forms::ComponentToText(&back), text);
    auto* s2 = dynamic_cast<TQmxStringList*>(back.FindComponent("Strings1"));
    ASSERT_NE(s2, nullptr);
    ASSERT_EQ(s2->Count(), 2);
    EXPECT_EQ(s2->Items(0)->Items()->Text(), "first line\r\nsecond\r\n");
    auto* i2 = dynamic_cast<TQmxImageList*>(back.FindComponent("Images1"));
    ASSERT_NE(i2, nullptr);
    EXPECT_EQ(i2->GetImageCount(0), 3);
    EXPECT_TRUE(i2->IsMasked(0));
  }
}

// The typed lists hand their items out as their own item class, so a stored form that
// puts an item of another class into a list is a read error, and so is adding one.
TEST_F(ContainersTest, ItemsOfAnotherClassAreRefused) {
  platform::forms::RegisterClass(TListForm::StaticClass());
  // The two tables run in parallel: a list accepts the item class at its own index, so 4 of the 16
  // pairs load and 12 are refused.
  const std::vector<std::string> kLists = {"TQmxImageList", "TQmxBitmapList", "TQmxStringList",
                                           "TQmxWaveList"};
  const std::vector<std::string> kItems = {"TQmxImageListItem", "TQmxBitmapListItem",
                                           "TQmxStringListItem", "TQmxWaveListItem"};
  for (size_t l = 0; l < kLists.size(); ++l) {
    for (size_t i = 0; i < kItems.size(); ++i) {
      SCOPED_TRACE(kLists[l] + " holding " + kItems[i]);
      const std::string text = "object F: TListForm\n  object L: " + kLists[l] +
                               "\n    object I: " + kItems[i] + "\n    end\n  end\nend\n";
      TListForm form(nullptr);
      if (l == i) {
        platform::forms::TextToComponent(text, &form);
        auto* list = dynamic_cast<TQmxCustomContainer*>(form.FindComponent("L"));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->Count(), 1);
        continue;
      }
      EXPECT_THROW(platform::forms::TextToComponent(text, &form), EReadError);
      // The list may already have been attached to the form when reading failed; if so, the
      // refused item must not be in it.
      if (auto* list = dynamic_cast<TQmxCustomContainer*>(form.FindComponent("L"))) {
        EXPECT_EQ(list->Count(), 0);
      }
    }
  }
  TQmxImageList images(nullptr);
  // A refused item stays the caller's.
  auto stray = std::make_unique<TQmxBitmapListItem>(nullptr);
  EXPECT_THROW(images.AddItem(stray.get()), platform::forms::EInvalidCast);
  EXPECT_EQ(images.Count(), 0);
}

TEST_F(ContainersTest, AssignCopiesItemsWithOneChange) {
  TQmxBitmapList a(nullptr), b(nullptr);
  TBitmap picture;
  Paint(picture, 2, 2, [](int, int) { return static_cast<TColor>(0x00FF00); });
  a.Items(a.AddItem())->SetBitmap(&picture);
  a.Items(a.AddItem())->SetDescription("second");
  a.SetDefaultCompressed(true);
  a.SetDefaultPixelFormat(spf4bit);
  int changes = 0;
  b.OnChange = [&](TObject*) { ++changes; };
  b.AddItem();
  // Adding the item above already reported a change, so the counter restarts to count Assign
  // alone.
  changes = 0;
  b.Assign(&a);
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(b.Count(), 2);
  EXPECT_TRUE(b.DefaultCompressed());
  EXPECT_EQ(b.DefaultPixelFormat(), spf4bit);
  EXPECT_EQ(b.Items(1)->Description(), "second");
  // OwnBitmap looks at the copied picture without setting off a fetch, as Bitmap could for an
  // empty item.
  EXPECT_EQ(b.Items(0)->OwnBitmap()->Width(), 2);
  // Items freed from outside leave the list.
  delete b.GetItem(0);
  EXPECT_EQ(b.Count(), 1);
}

TEST_F(ContainersTest, ListReferencesNameTheSharedLists) {
  TQmxContainer* shared = QmxContainer();
  TQmxImageList other(nullptr);
  EXPECT_TRUE(IsSharedList(shared->BitmapList()));
  EXPECT_TRUE(IsSharedList(shared->ImageList()));
  EXPECT_FALSE(IsSharedList(&other));
  TListRefForm form(nullptr);
  // The middle entry is a valid list that is not shared, so it is expected to come back as null
  // between two restored references.
  form.refs = {shared->BitmapList(), &other, shared->ImageList()};
  const std::string text = platform::forms::ComponentToText(&form);
  EXPECT_NE(text.find("'QmxBML30'"), std::string::npos) << text;
  TListRefForm back(nullptr);
  platform::forms::TextToComponent(text, &back);
  EXPECT_EQ(back.refs, (std::vector<TQmxCustomImageList*>{shared->BitmapList(), nullptr,
                                                          shared->ImageList()}));
}

}  // namespace
}  // namespace brindle
