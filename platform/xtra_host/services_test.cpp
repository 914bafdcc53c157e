/*
 * Drives the host services through the interfaces a plug-in would use and checks results against
 * the host's own view of its state. Service tests start from a fixture that owns a new Host and
 * collects its output lines, so a call's effect shows in returned codes, in live counts and in the
 * printed text. Stream and stage tests need no Host and work on their objects directly. The last
 * part plugs a small class into the Host and fails its creation at successive steps. Interfaces
 * are reference counted, so the order of releases is often part of what is being checked.
 */
#include "platform/xtra_host/services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/temp_file.h"
#include "platform/xtra_host/stage.h"
#include "platform/xtra_host/stream.h"

namespace platform::xtra_host {
namespace {

template <class I>
I* Service(Host& host, const MoaID& iid) {
  void* out = nullptr;
  EXPECT_EQ(host.QueryService(&iid, &out), kMoaErr_NoErr);
  return static_cast<I*>(out);
}

// gtest builds a new fixture for each test, so values, symbols and allocation counts start afresh.
struct HostFixture : ::testing::Test {
  // Declared before host so that it is built first and destroyed last: the output callback writes
  // here for as long as the host exists.
  std::vector<std::string> lines;
  Host host{[this](const std::string& line) { lines.push_back(line); }};
};

using ServicesTest = HostFixture;

// FailAt counts down from the moment it is set. With 3, two calls succeed, the third returns null
// and the fourth and fifth succeed again, which leaves four live blocks.
TEST_F(ServicesTest, AllocationFailsAtTheChosenCallOnly) {
  Calloc& calloc = host.calloc();
  calloc.FailAt(3);
  std::vector<void*> blocks;
  for (int i = 0; i < 5; ++i) blocks.push_back(calloc.NRAlloc(16));
  EXPECT_NE(blocks[0], nullptr);
  EXPECT_NE(blocks[1], nullptr);
  EXPECT_EQ(blocks[2], nullptr);
  EXPECT_NE(blocks[3], nullptr);
  EXPECT_NE(blocks[4], nullptr);
  EXPECT_EQ(calloc.live_blocks(), 4u);
  EXPECT_EQ(calloc.BlockSize(blocks[0]), 16u);
  // The countdown has run out by now, so the nulls here come from the sizes alone: zero bytes, and
  // one byte beyond the bound.
  EXPECT_EQ(calloc.NRAlloc(0), nullptr);
  EXPECT_EQ(calloc.NRAlloc(Calloc::kMaxBlock + 1), nullptr);
  int not_ours = 0;
  calloc.NRFree(&not_ours);  // logged, left alone
  // The vector still holds the null of the failed third call, so NRFree is given a null here
  // besides the four live blocks.
  for (void* block : blocks) calloc.NRFree(block);
  EXPECT_EQ(calloc.live_blocks(), 0u);
}

TEST_F(ServicesTest, DictionaryKeepsTypedEntriesInOrder) {
  Dict* dict = Dict::New(&host);
  const int32_t caps = 26;
  const uint8_t bytes[4] = {0x1a, 0, 0, 0xff};
  // Size 0 is passed for texts and longs because their length comes from the terminator or the
  // type; the byte entry below needs a real size.
  EXPECT_EQ(dict->Put(kMoaDictType_String, "MVNetpane", 0, "symbolString"), kMoaErr_NoErr);
  EXPECT_EQ(dict->Put(kMoaDictType_Long, &caps, 0, "actorType"), kMoaErr_NoErr);
  EXPECT_EQ(dict->Put(kMoaDictType_Bytes, bytes, 4, "assetCaps"), kMoaErr_NoErr);
  // An unknown type and a negative size are both refused before anything is recorded: "odd" shows
  // up neither in the count nor in the list of puts.
  EXPECT_EQ(dict->Put(7, bytes, 4, "odd"), kMoaErr_BadParam);
  EXPECT_EQ(dict->Put(kMoaDictType_Bytes, bytes, -1, "odd"), kMoaErr_BadParam);
  // A second put under the same key replaces the value in its entry but is added to the history.
  // That is why the count below is 3 while four puts are printed.
  EXPECT_EQ(dict->Put(kMoaDictType_String, "Netpane", 0, "symbolString"), kMoaErr_NoErr);

  struct Case {
    const char* key;
    MoaLong capacity;
    MoaError error;
    MoaLong type;
    MoaLong size;
  };
  // A text's size includes its terminator: "Netpane" has 7 letters and needs 8 bytes. With a
  // capacity of 7 the call fails but still reports type and size, so a caller can try again with a
  // large enough buffer.
  const Case kCases[] = {
      {"symbolString", 64, kMoaErr_NoErr, kMoaDictType_String, 8},
      {"symbolString", 7, kMoaErr_BufferTooSmall, kMoaDictType_String, 8},
      {"actorType", 4, kMoaErr_NoErr, kMoaDictType_Long, 4},
      {"assetCaps", 4, kMoaErr_NoErr, kMoaDictType_Bytes, 4},
      {"missing", 4, kMoaErr_NotFound, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    char buffer[64] = {};
    MoaLong type = 0, size = 0;
    EXPECT_EQ(dict->Get(c.key, &type, buffer, c.capacity, &size), c.error);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.size);
  }
  MoaLong count = 0;
  dict->Count(&count);
  EXPECT_EQ(count, 3);
  std::vector<std::string> printed;
  for (const Dict::Entry& e : dict->puts()) printed.push_back(Dict::FormatPut(e));
  EXPECT_EQ(printed, (std::vector<std::string>{
                         "symbolString text \"MVNetpane\"", "actorType long 26",
                         "assetCaps bytes 1a0000ff", "symbolString text \"Netpane\""}));
  // New hands out one reference and nothing here added another, so this release deletes the
  // dictionary; the printed texts are copies and do not depend on it.
  EXPECT_EQ(dict->Release(), 0u);
}

TEST_F(ServicesTest, SymbolsIgnoreCaseAndKeepTheFirstSpelling) {
  auto* utils = Service<IMoaMmUtils>(host, IID_IMoaMmUtils);
  MoaMmSymbol a = 0, b = 0, c = 0;
  utils->StringToSymbol("GoBack", &a);
  utils->StringToSymbol("goback", &b);
  utils->StringToSymbol("GOBACKX", &c);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  char name[16];
  // b came from "goback", yet the name read back is the spelling that was interned first.
  EXPECT_EQ(utils->SymbolToString(b, name, sizeof name), kMoaErr_NoErr);
  EXPECT_STREQ(name, "GoBack");
  // Capacity counts the terminator, so 3 bytes hold two letters and a zero. The cut text is
  // written even though the call reports an error.
  EXPECT_EQ(utils->SymbolToString(b, name, 3), kMoaErr_BufferTooSmall);
  EXPECT_STREQ(name, "Go");
  // A symbol that was not handed out empties the buffer, so the "Go" of the call before cannot be
  // mistaken for its name.
  EXPECT_EQ(utils->SymbolToString(999, name, sizeof name), kMoaErr_BadValue);
  EXPECT_STREQ(name, "");
}

TEST_F(ServicesTest, ConversionsAndStaleHandles) {
  auto* utils = Service<IMoaMmUtils>(host, IID_IMoaMmUtils);
  auto* lists = Service<IMoaMmList>(host, IID_IMoaMmList);
  MoaMmValue text = 0, number = 0, real = 0, list = 0;
  utils->StringToValue("http://a/", &text);
  utils->IntegerToValue(-7, &number);
  utils->FloatToValue(1.5, &real);
  lists->NewListValue(&list);
  EXPECT_EQ(lists->AppendValueToList(list, text), kMoaErr_NoErr);
  EXPECT_EQ(lists->AppendValueToList(list, real), kMoaErr_NoErr);
  // A list that held itself would own a reference to itself and could not reach its last release,
  // so the append is refused and the list stays as it was.
  EXPECT_EQ(lists->AppendValueToList(list, list), kMoaErr_BadParam);
  EXPECT_EQ(host.values().Format(list), "[\"http://a/\", 1.5]");

  MoaLong integer = 0;
  MoaDouble d = 0;
  char buffer[32];
  EXPECT_EQ(utils->ValueToInteger(real, &integer), kMoaErr_NoErr);
  // A float is rounded, not truncated: 1.5 becomes 2.
  EXPECT_EQ(integer, 2);
  EXPECT_EQ(utils->ValueToFloat(number, &d), kMoaErr_NoErr);
  EXPECT_EQ(d, -7.0);
  EXPECT_EQ(utils->ValueToString(number, buffer, sizeof buffer), kMoaErr_NoErr);
  EXPECT_STREQ(buffer, "-7");
  // Text is not parsed as a number. The output is still written, which replaces the 2 left by the
  // earlier conversion with 0.
  EXPECT_EQ(utils->ValueToInteger(text, &integer), kMoaErr_BadValue);
  EXPECT_EQ(integer, 0);

  // The list holds its own references: the text outlives the script's release.
  utils->ValueRelease(text);
  EXPECT_TRUE(host.values().IsLive(text));
  utils->ValueRelease(real);
  // This ends the list, which drops the references it holds on its elements. The script gave up
  // its own reference on the text earlier, so the text ends here too.
  utils->ValueRelease(list);
  EXPECT_FALSE(host.values().IsLive(text));
  // A stale handle reads as void, even after its slot is used again.
  MoaMmValue reused = 0;
  utils->IntegerToValue(5, &reused);
  EXPECT_EQ(host.values().Format(text), "void");
  EXPECT_EQ(utils->ValueToInteger(text, &integer), kMoaErr_BadValue);
  // The stale handle is refused instead of releasing whatever now occupies its slot; the new value
  // still prints as 5 afterwards.
  EXPECT_EQ(utils->ValueRelease(text), kMoaErr_BadValue);
  EXPECT_EQ(host.values().Format(reused), "5");
  utils->ValueRelease(reused);
  utils->ValueRelease(number);
  // Zero also shows that the float, which had been held by both the script and the list, lost both
  // references.
  EXPECT_EQ(host.values().live(), 0u);
}

// Texts the host copies into a plug-in's buffer are cut at a whole character: 2-, 3- and
// 4-byte characters at every buffer size around the cut.
TEST_F(ServicesTest, TextsAreCutAtAWholeCharacterInEveryBuffer) {
  auto* utils = Service<IMoaMmUtils>(host, IID_IMoaMmUtils);
  for (const std::string character : {"\xC3\x84", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    // Two one-byte characters come first, so whole-character cuts fall at 0, 1, 2 and then at 2
    // plus multiples of the character's length.
    std::string text = "ab";
    for (int i = 0; i < 20; ++i) text += character;
    MoaMmValue value = 0;
    utils->StringToValue(text.c_str(), &value);
    void* made = nullptr;
    ASSERT_EQ(host.callback()->MoaCreateInstance(&CLSID_CMoaPath, &IID_IMoaPathName, &made),
              kMoaErr_NoErr);
    auto* path = static_cast<IMoaPathName*>(made);
    path->InitFromString(("/" + text).c_str(), -1, 0, 0);
    // The whole text needs size() + 1 bytes with its zero, so the last two sizes tried hold all of
    // it and the smaller ones force a cut.
    for (MoaLong size = 1; size <= static_cast<MoaLong>(text.size()) + 2; ++size) {
      SCOPED_TRACE(std::to_string(character.size()) + "-byte, buffer " + std::to_string(size));
      // The longest whole prefix that leaves room for the zero.
      size_t whole = 0;
      // n runs over the text lengths that leave a byte for the zero, and the last one on a
      // character boundary wins. For 3-byte characters and a buffer of 7, n reaches 6 and the
      // boundaries are 0, 1, 2 and 5, so "ab" and one character remain. Testing n <= 2 first keeps
      // the unsigned n - 2 from wrapping.
      for (size_t n = 0; n < static_cast<size_t>(size); ++n) {
        if (n <= 2 || (n - 2) % character.size() == 0) whole = n;
      }
      whole = std::min(whole, text.size());
      // The filler is not zero, so a terminator found in the buffer must have been written by the
      // call.
      std::vector<char> buffer(static_cast<size_t>(size), '\x7F');
      const MoaError err = utils->ValueToString(value, buffer.data(), size);
      EXPECT_EQ(std::string(buffer.data()), text.substr(0, whole));
      // The error code is what tells a caller that text was lost, since the shortened text is
      // itself well formed.
      EXPECT_EQ(err, whole == text.size() ? kMoaErr_NoErr : kMoaErr_BufferTooSmall);
      std::vector<char> path_text(static_cast<size_t>(size) + 1, '\x7F');
      path->GetPath(path_text.data(), size + 1);  // one byte more: the leading slash
      EXPECT_EQ(std::string(path_text.data()), "/" + text.substr(0, whole));
    }
    path->Release();
    utils->ValueRelease(value);
  }
}

TEST_F(ServicesTest, ValuesPrintAsScriptsSeeThem) {
  ValueStore& v = host.values();
  struct Case {
    MoaMmValue value;
    const char* text;
  };
  // A float with a whole value keeps its ".0", which sets it apart from an integer. Quotes and
  // line ends are escaped, so a text stays on one output line.
  const Case kCases[] = {
      {v.Integer(3), "3"},           {v.Float(1), "1.0"},
      {v.Float(0.1), "0.1"},         {v.Float(1e300), "1e+300"},
      {v.String("a\"b\n"), "\"a\\\"b\\n\""},
      {v.Symbol(host.symbols().Intern("Ok")), "#Ok"},
      {kMoaMmVoid, "void"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(v.Format(c.value), c.text);
    v.Release(c.value);
  }
}

TEST_F(ServicesTest, MessagesBracketsAndScriptCallsArePrinted) {
  auto* utils = Service<IMoaMmUtils>(host, IID_IMoaMmUtils);
  host.SetDialogParent(0x1234);
  // Starts at 9 so that the 0 checked below can only come from the call.
  MoaLong reserved = 9;
  MoaNativeWindow parent = 0;
  utils->GetDialogParent(&reserved, &parent);
  EXPECT_EQ(reserved, 0);
  EXPECT_EQ(parent, 0x1234u);
  void* token = nullptr;
  EXPECT_EQ(utils->BeginModalDialog(&token), kMoaErr_NoErr);
  EXPECT_EQ(host.modal_depth(), 1);
  // Only the token handed out by BeginModalDialog closes the bracket. The made-up one is refused
  // and leaves the bracket open, as the next call with the real token succeeds.
  EXPECT_EQ(utils->EndModalDialog(reinterpret_cast<void*>(uintptr_t{77})), kMoaErr_BadParam);
  EXPECT_EQ(utils->EndModalDialog(token), kMoaErr_NoErr);
  EXPECT_EQ(host.modal_depth(), 0);
  utils->PrintMessage("browser not loaded");

  auto* script_host = Service<IMoaDrScriptHost>(host, IID_IMoaDrScriptHost);
  IMoaDrScriptObject* object = nullptr;
  // An assertion that stops the test, because the object is dereferenced below.
  ASSERT_EQ(script_host->GetActiveObject(&object), kMoaErr_NoErr);
  MoaMmSymbol handler = 0;
  utils->StringToSymbol("gotReply", &handler);
  MoaMmValue args[2];
  utils->IntegerToValue(4, &args[0]);
  utils->IntegerToValue(1, &args[1]);
  object->CallHandler(handler, 2, args, nullptr);
  // Comparing the complete output also shows that the modal calls, including the refused one,
  // printed nothing. A handler call prints the symbol's bare name and then its arguments,
  // separated by blanks.
  EXPECT_EQ(lines, (std::vector<std::string>{"message \"browser not loaded\"", "lingo gotReply 4 1"}));
}

TEST_F(ServicesTest, HandlesAndImages) {
  auto* handles = Service<IMoaHandle>(host, IID_IMoaHandle);
  MoaHandle h = 0;
  ASSERT_EQ(handles->Alloc(104, &h), kMoaErr_NoErr);
  EXPECT_NE(handles->Lock(h), nullptr);
  EXPECT_EQ(handles->GetSize(h), 104u);
  EXPECT_EQ(handles->Unlock(h), kMoaErr_NoErr);
  EXPECT_EQ(handles->Free(h), kMoaErr_NoErr);
  // A freed handle locks to null, so it cannot reach the memory it once named.
  EXPECT_EQ(handles->Lock(h), nullptr);
  EXPECT_EQ(host.live_handles(), 0u);

  auto* images = Service<IMoaMmImage>(host, IID_IMoaMmImage);
  MoaMmValue image = 0;
  // A zero width and a depth of 12 bits are refused, and the image made below starts from valid
  // values.
  EXPECT_EQ(images->NewImage(0, 5, 32, 0, 0, &image), kMoaErr_BadParam);
  EXPECT_EQ(images->NewImage(5, 5, 12, 0, 0, &image), kMoaErr_BadParam);
  ASSERT_EQ(images->NewImage(3, 2, 24, 0, 0, &image), kMoaErr_NoErr);
  EXPECT_EQ(host.values().Format(image), "image 3x2x24");
  void* pixels = nullptr;
  EXPECT_EQ(images->LockPixels(image, &pixels), kMoaErr_NoErr);
  // Three pixels of 3 bytes make 9, padded to a multiple of 4 gives 12, and two rows give 24.
  EXPECT_EQ(host.values().Get(image).pixels.size(), 24u);  // rows of 12 bytes
  host.values().Release(image);
}

// A plug-in's bitmaps described as kind-2 contexts, read in place and copied stretched onto
// the stage with the inks the host draws: 0 copies, 36 leaves the background colour out,
// any other copies.
TEST_F(ServicesTest, KindTwoContextsAreStretchedWithTheirInks) {
  auto* utils = Service<IMoaMmUtils>(host, IID_IMoaMmUtils);
  // 2 x 2, 8 bits, top-down, four table entries: white, red / green, blue.
  struct {
    // The colour table has to follow the header directly: a context is given pointers to the
    // header and the pixels only, so it finds the table by its place after the header.
    MoaBitmapInfoHeader header;
    uint8_t table[16];
    uint8_t bits[8];
  } paletted{};
  paletted.header = {40, 2, -2, 1, 8, 0, 8, 0, 0, 4, 0};
  // Table entries are stored blue, green, red, unused, so 0, 0, 255, 0 is red.
  const uint8_t table[16] = {255, 255, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
  std::memcpy(paletted.table, table, 16);
  // One index byte a pixel, with each row of two padded to four bytes: indices 0 and 1 on top, 2
  // and 3 below.
  const uint8_t bits[8] = {0, 1, 0, 0, 2, 3, 0, 0};
  std::memcpy(paletted.bits, bits, 8);
  // The same picture at 32 bits, bottom-up.
  struct {
    MoaBitmapInfoHeader header;
    uint32_t bits[4];
  } rgb{};
  rgb.header = {40, 2, 2, 1, 32, 0, 16, 0, 0, 0, 0};
  // The first pair is the bottom row, green and blue; the second is the top row, white and red.
  // Both pictures therefore have to give the same result on the stage.
  const uint32_t rows[4] = {0x00FF00, 0x0000FF, 0xFFFFFF, 0xFF0000};
  std::memcpy(rgb.bits, rows, sizeof rows);
  struct Case {
    const char* name;
    MoaBitmapInfoHeader* header;
    void* pixels;
    MoaLong ink;
    uint32_t top_left;  // where the source is white: copied, or the stage left as it was
  };
  const Case kCases[] = {
      {"8 bits, copy", &paletted.header, paletted.bits, 0, 0xFFFFFF},
      {"32 bits, copy", &rgb.header, rgb.bits, 0, 0xFFFFFF},
      {"8 bits, background transparent", &paletted.header, paletted.bits, 36, 0x123456},
      {"32 bits, another ink draws as copy", &rgb.header, rgb.bits, 8, 0xFFFFFF},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const MoaMmNativeGCInfo info{kMoaMmNativeGC_Dib, 0, 0, c.header, c.pixels};
    IMoaMmGC* source = nullptr;
    ASSERT_EQ(utils->NewGCFromNative(&info, &source), kMoaErr_NoErr);
    Surface stage(4, 4);
    // A colour that does not occur in the picture, so that pixels left undrawn can be recognised.
    stage.Fill(0x123456);
    GraphicsContext* gc = GraphicsContext::ForSurface(&stage, kMoaMmNativeGC_Window, 0);
    const MoaRect dst{0, 0, 4, 4}, src{0, 0, 2, 2};
    // The last argument is the background colour. It is white like the top left source pixel, so
    // ink 36 skips that pixel while the other inks copy it.
    ASSERT_EQ(gc->DrawImage(&dst, source, &src, c.ink, 0x000000, 0xFFFFFF), kMoaErr_NoErr);
    const std::vector<uint32_t>& p = stage.pixels();
    // Each source pixel covers 2 x 2 of the stage.
    EXPECT_EQ(p[0], c.top_left);
    // On a stage 4 wide, index 5 is row 1, column 1, the far corner of the first 2 x 2 block.
    // Index 2 begins the red block, and 12 and 15 are the bottom corners, green and blue.
    EXPECT_EQ(p[5], c.top_left);
    EXPECT_EQ(p[2], 0xFF0000u);
    EXPECT_EQ(p[3 * 4 + 0], 0x00FF00u);
    EXPECT_EQ(p[3 * 4 + 3], 0x0000FFu);
    gc->Release();
    source->Release();
  }
  utils->Release();
}

TEST_F(ServicesTest, PathsFilesAndTheFileDialog) {
  const std::string folder = base::TempDirectory();
  const std::string searched = folder + "/searched";
  std::filesystem::create_directories(searched);
  const std::string file = base::CreateTempFile("xhp");
  const std::string name = file.substr(file.find_last_of('/') + 1);
  // This file exists only in the search folder, which tells a bare name, looked up there as well,
  // from an "@/" path, which is not.
  const std::string other = searched + "/only-here.avi";
  std::FILE* made = std::fopen(other.c_str(), "w");
  ASSERT_NE(made, nullptr);
  std::fclose(made);
  // One answer only: the callback uses it up, so a second dialog counts as cancelled. The locate
  // callback below works the same way.
  std::vector<std::string> answers = {"/chosen/movie.avi"};
  host.SetFileDialog([&](const std::string& prompt, std::string* path) {
    lines.push_back("asked " + prompt);
    if (answers.empty()) return false;
    *path = answers.back();
    answers.pop_back();
    return true;
  });
  std::vector<std::string> located = {"/found/clip.avi"};
  host.SetLocate([&](const std::string& missing, std::string* path) {
    lines.push_back("locate " + missing);
    if (located.empty()) return false;
    *path = located.back();
    located.pop_back();
    return true;
  });
  const auto text = [](IMoaPathName* p) {
    char buffer[512];
    p->GetPath(buffer, sizeof buffer);
    return std::string(buffer);
  };
  // Makes a path object through the plug-in callback and sets its text. The caller owns the one
  // reference and has to release it.
  const auto make = [&](const std::string& t) {
    void* out = nullptr;
    EXPECT_EQ(host.callback()->MoaCreateInstance(&CLSID_CMoaPath, &IID_IMoaPathName, &out),
              kMoaErr_NoErr);
    auto* path = static_cast<IMoaPathName*>(out);
    path->InitFromString(t.c_str(), -1, 0, 0);
    return path;
  };
  // No movie yet: only absolute paths and the search folders find anything.
  IMoaPathName* early = make("@/" + name);
  // The file does exist in the temporary folder, but without a movie folder "@/" has nowhere to
  // start from.
  EXPECT_EQ(early->Resolve(0), kMoaErr_NotFound);
  IMoaPathName* no_folder = nullptr;
  EXPECT_EQ(early->GetMovieFolder(&no_folder), kMoaErr_NotFound);
  early->Release();

  // The doubled slash checks that the stored folder is brought to a single trailing "/", which the
  // resolved paths below rely on.
  host.SetMovieFolder(folder + "//");
  host.AddSearchFolder(searched);
  struct Case {
    std::string path;
    MoaError resolve;
    std::string resolved;
    MoaBool relative;
    std::string display;
  };
  // A failed resolve leaves the text exactly as given. A drive-letter path counts as relative, and
  // the display name is what follows the last separator of either kind.
  const Case kCases[] = {
      {file, kMoaErr_NoErr, file, 0, name},
      {name, kMoaErr_NoErr, folder + "/" + name, 1, name},
      {"@/" + name, kMoaErr_NoErr, folder + "/" + name, 1, name},
      {"@\\" + name, kMoaErr_NoErr, folder + "/" + name, 1, name},
      {"only-here.avi", kMoaErr_NoErr, other, 1, "only-here.avi"},
      {"@/only-here.avi", kMoaErr_NotFound, "@/only-here.avi", 1, "only-here.avi"},
      {"missing.avi", kMoaErr_NotFound, "missing.avi", 1, "missing.avi"},
      {"C:\\clips\\missing.avi", kMoaErr_NotFound, "C:\\clips\\missing.avi", 1, "missing.avi"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    IMoaPathName* path = make(c.path);
    // Asked before Resolve, because a successful resolve replaces a relative text with the full
    // path.
    EXPECT_EQ(path->IsRelative(), c.relative);
    EXPECT_EQ(path->NeedsNoCheck(), 0);
    EXPECT_EQ(path->Resolve(0), c.resolve);
    EXPECT_EQ(text(path), c.resolved);
    MoaLong size = 0;
    path->GetPathSize(&size);
    EXPECT_EQ(size, static_cast<MoaLong>(c.resolved.size() + 1));  // with the terminator
    char display[512];
    path->GetDisplayFileName(display, sizeof display, 0);
    EXPECT_EQ(std::string(display), c.display);

    void* out = nullptr;
    host.callback()->MoaCreateInstance(&CLSID_CMoaFile2, &IID_IMoaFile2, &out);
    auto* f = static_cast<IMoaFile2*>(out);
    f->SetPathName(path);
    // The path has been through Resolve by now, so a name that was found holds its full location,
    // and the file object must agree with the resolve result.
    EXPECT_EQ(f->Exists(), c.resolve == kMoaErr_NoErr ? 1 : 0);
    f->Release();
    path->Release();
  }
  // The movie folder ends in one "/": its size less 2 is the shared part's length.
  IMoaPathName* any = make(name);
  IMoaPathName* movie = nullptr;
  ASSERT_EQ(any->GetMovieFolder(&movie), kMoaErr_NoErr);
  EXPECT_EQ(text(movie), folder + "/");
  MoaLong folder_size = 0;
  movie->GetPathSize(&folder_size);
  // For a folder such as "/tmp" of 4 characters, the text is "/tmp/" with 5, and the terminator
  // makes the size 6, which is 4 + 2.
  EXPECT_EQ(folder_size, static_cast<MoaLong>(folder.size() + 2));
  movie->Release();
  any->Release();

  // Locating a missing file asks the user only when the flags allow it.
  auto* services = Service<IMoaMmFilePathServices>(host, IID_IMoaMmFilePathServices);
  IMoaPathName* missing = NewPathName(&host, "gone/clip.avi");
  IMoaPathName* found = NewPathName(&host, "");
  EXPECT_EQ(services->LocateFile(missing, 0, found), kMoaErr_NotFound);
  // With flag 1 the user is asked and the answer goes into found. The missing path keeps its text,
  // as the second request prints the same name.
  EXPECT_EQ(services->LocateFile(missing, 1, found), kMoaErr_NoErr);
  EXPECT_EQ(text(found), "/found/clip.avi");
  EXPECT_EQ(services->LocateFile(missing, 1, found), kMoaErr_NotFound);  // cancelled

  void* out = nullptr;
  host.callback()->MoaCreateInstance(&CLSID_CMuiFile, &IID_IMuiFile, &out);
  auto* dialog = static_cast<IMuiFile*>(out);
  IMoaPathName* chosen = nullptr;
  EXPECT_EQ(dialog->FileOpenDialog("Select a Movie File:", &chosen), kMoaErr_NoErr);
  EXPECT_EQ(text(chosen), "/chosen/movie.avi");
  chosen->Release();
  // A cancelled dialog sets the output to null, which replaces the pointer already released above,
  // so there is nothing to release afterwards.
  EXPECT_EQ(dialog->FileOpenDialog("Select a Movie File:", &chosen), kMoaErr_Failed);
  EXPECT_EQ(chosen, nullptr);
  dialog->Release();
  missing->Release();
  found->Release();
  // Three LocateFile calls give only two "locate" lines: the one with flags 0 did not reach the
  // user. Cancelled requests are printed too, since the callbacks log before they look for an
  // answer.
  EXPECT_EQ(lines, (std::vector<std::string>{"locate gone/clip.avi", "locate gone/clip.avi",
                                             "asked Select a Movie File:",
                                             "asked Select a Movie File:"}));
  std::remove(file.c_str());
  // Has to go before the folder, because std::filesystem::remove does not delete a directory that
  // still has content.
  std::remove(other.c_str());
  std::filesystem::remove(searched);
}

// Streams: memory and file, each failing at byte N of a read or a write.
TEST(StreamTest, FailsAtTheChosenByte) {
  struct Case {
    const char* name;
    bool file;
    uint64_t fail_at;
    MoaUlong count;
    MoaError write;
    MoaError read;
    MoaUlong read_actual;
  };
  // UINT64_MAX lies beyond the ten bytes, so those rows do not fail. Otherwise the number is also
  // how many bytes get through: failing at 4 delivers four bytes and then an error.
  const Case kCases[] = {
      {"memory whole", false, UINT64_MAX, 10, kMoaErr_NoErr, kMoaErr_NoErr, 10},
      {"memory fail 4", false, 4, 10, kMoaErr_StreamFailed, kMoaErr_StreamFailed, 4},
      {"memory fail 0", false, 0, 10, kMoaErr_StreamFailed, kMoaErr_StreamFailed, 0},
      {"file whole", true, UINT64_MAX, 10, kMoaErr_NoErr, kMoaErr_NoErr, 10},
      {"file fail 9", true, 9, 10, kMoaErr_StreamFailed, kMoaErr_StreamFailed, 9},
  };
  const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = base::CreateTempFile("xhs");
    Stream* out = c.file ? Stream::NewFile(path) : Stream::NewMemory();
    out->FailAtByte(c.fail_at);
    ASSERT_EQ(out->Open(kMoaStreamOpen_Write), kMoaErr_NoErr);
    MoaUlong actual = 0;
    EXPECT_EQ(out->Write(data, c.count, &actual), c.write);
    // A failed write does not make Close fail; the error was already reported by Write.
    EXPECT_EQ(out->Close(), kMoaErr_NoErr);

    // Read back the whole block from a stream holding all ten bytes, failing alike.
    Stream* in = c.file ? Stream::NewFile(path) : Stream::NewMemory({data, data + 10});
    // The failing write may have left a short file. It is written again by a stream with no
    // failure set, so that the read below stops at the chosen byte and not at the end of the file.
    if (c.file) {
      Stream* full = Stream::NewFile(path);
      full->Open(kMoaStreamOpen_Write);
      full->Write(data, 10, nullptr);
      full->Close();
      full->Release();
    }
    in->FailAtByte(c.fail_at);
    uint8_t back[10] = {};
    // Setting the failure point does not open the stream, so a read is refused until Open.
    EXPECT_EQ(in->Read(back, 10, &actual), kMoaErr_StreamNotOpen);
    ASSERT_EQ(in->Open(kMoaStreamOpen_Read), kMoaErr_NoErr);
    // A second Open is refused without disturbing the first, as the read that follows still works.
    EXPECT_EQ(in->Open(kMoaStreamOpen_Read), kMoaErr_BadParam);
    EXPECT_EQ(in->Read(back, c.count, &actual), c.read);
    EXPECT_EQ(actual, c.read_actual);
    // Only the bytes reported as read are compared; with a failure at byte 0 nothing is.
    EXPECT_EQ(std::memcmp(back, data, actual), 0);
    in->Close();
    out->Release();
    in->Release();
    std::remove(path.c_str());
  }
}

TEST(StreamTest, ReadPastTheEndAndBadModes) {
  Stream* s = Stream::NewMemory({1, 2, 3});
  // The bad mode leaves the stream closed; otherwise the Open that follows would be refused as a
  // second one.
  EXPECT_EQ(s->Open(1), kMoaErr_BadParam);
  ASSERT_EQ(s->Open(kMoaStreamOpen_Read), kMoaErr_NoErr);
  uint8_t back[8];
  MoaUlong actual = 0;
  // Reading 8 bytes from 3 delivers the 3 and reports the end as an error, so callers must look at
  // the count even when the call does not succeed.
  EXPECT_EQ(s->Read(back, 8, &actual), kMoaErr_StreamEnd);
  EXPECT_EQ(actual, 3u);
  // A stream open for reading counts as not open for a write.
  EXPECT_EQ(s->Write(back, 1, &actual), kMoaErr_StreamNotOpen);
  s->Close();
  Stream* missing = Stream::NewFile("/nonexistent/dir/file");
  EXPECT_EQ(missing->Open(kMoaStreamOpen_Read), kMoaErr_StreamFailed);
  missing->Open(kMoaStreamOpen_Write);
  // With a path that cannot be written, the failure is reported by Close, so a writer has to check
  // that result as well.
  EXPECT_EQ(missing->Close(), kMoaErr_StreamFailed);
  s->Release();
  missing->Release();
}

TEST(StageTest, ContextsDescribeAndDrawIntoTheFramebuffer) {
  Surface stage(4, 3);
  stage.Fill(0xFFFFFF);
  GraphicsContext* gc = GraphicsContext::ForSurface(&stage, kMoaMmNativeGC_Window, 0x99);
  MoaMmNativeGCInfo info{};
  ASSERT_EQ(gc->GetNativeGCInfo(&info), kMoaErr_NoErr);
  EXPECT_EQ(info.type, kMoaMmNativeGC_Window);
  EXPECT_EQ(info.window, 0x99u);
  EXPECT_EQ(info.header->biHeight, -3);  // top-down
  // The context describes the surface's own pixels, not a copy, so writes through this pointer
  // would change the stage.
  EXPECT_EQ(info.bits, stage.pixels().data());

  // A 2x2 bottom-up 24-bit bitmap of the plug-in's: rows padded to 8 bytes.
  struct {
    MoaBitmapInfoHeader header;
    uint8_t bits[16];
  } dib{};
  dib.header = {40, 2, 2, 1, 24, 0, 16, 0, 0, 0, 0};
  const uint8_t rows[16] = {0, 0, 255, 0, 255, 0, 0, 0,   // bottom: red, green
                            255, 0, 0, 0, 0, 0, 0, 0};    // top: blue, black
  std::memcpy(dib.bits, rows, 16);
  MoaMmNativeGCInfo native{kMoaMmNativeGC_Dib, 0, 77, &dib.header, dib.bits};
  GraphicsContext* source = GraphicsContext::FromNative(native);
  ASSERT_NE(source, nullptr);
  source->GetNativeGCInfo(&info);
  // The 77 given for the bitmap is not passed on, and the 0x99 left in info by the first query is
  // overwritten.
  EXPECT_EQ(info.window, 0u);

  // Right and bottom edges are exclusive: 1 to 3 covers columns and rows 1 and 2, the same 2 x 2
  // size as the source, so nothing is stretched.
  const MoaRect dst{1, 1, 3, 3}, src{0, 0, 2, 2};
  ASSERT_EQ(gc->Blit(&dst, source, &src), kMoaErr_NoErr);
  // The source's second stored row, blue and black, is its top row and lands on stage row 1; red
  // and green land below it.
  const std::vector<uint32_t> expected = {
      0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,  //
      0xFFFFFF, 0x0000FF, 0x000000, 0xFFFFFF,  //
      0xFFFFFF, 0xFF0000, 0x00FF00, 0xFFFFFF,
  };
  EXPECT_EQ(stage.pixels(), expected);
  // Drawing past the edges is clipped, not written out of bounds.
  const MoaRect wide{-5, -5, 10, 10};
  EXPECT_EQ(gc->Blit(&wide, source, &src), kMoaErr_NoErr);

  // Headers that must be turned down before any pixel is read. The "huge" one describes 600000
  // bytes of pixels, 100000 x 3 x 2, while the buffer passed along holds 16.
  const struct {
    const char* name;
    MoaBitmapInfoHeader header;
  } kRefused[] = {
      {"header size", {12, 2, 2, 1, 24, 0, 0, 0, 0, 0, 0}},
      {"zero height", {40, 2, 0, 1, 24, 0, 0, 0, 0, 0, 0}},
      {"huge", {40, 100000, 2, 1, 24, 0, 0, 0, 0, 0, 0}},
      {"16 bits", {40, 2, 2, 1, 16, 0, 0, 0, 0, 0, 0}},
      {"compressed", {40, 2, 2, 1, 8, 1, 0, 0, 0, 0, 0}},
  };
  for (const auto& r : kRefused) {
    SCOPED_TRACE(r.name);
    MoaBitmapInfoHeader h = r.header;
    MoaMmNativeGCInfo bad{kMoaMmNativeGC_Dib, 0, 0, &h, dib.bits};
    EXPECT_EQ(GraphicsContext::FromNative(bad), nullptr);
  }
  source->Release();
  gc->Release();
}

TEST(StageTest, PalettedPixels) {
  // 4 bits a pixel, two colours used: the pixels follow two palette entries.
  struct {
    MoaBitmapInfoHeader header;
    uint8_t palette[8];
    uint8_t bits[4];
  } dib{};
  // The colour count of 2 matters: 4-bit pixels could index sixteen entries, but only two, 8 bytes
  // in all, are stored.
  dib.header = {40, 2, -1, 1, 4, 0, 4, 0, 0, 2, 0};
  // Entry 1 is stored blue first, so 0x30, 0x20, 0x10 reads as 0x102030.
  const uint8_t palette[8] = {0, 0, 0, 0, 0x30, 0x20, 0x10, 0};
  std::memcpy(dib.palette, palette, 8);
  // Two pixels share the byte, with the left one in the high half: 0x10 is index 1, then index 0.
  dib.bits[0] = 0x10;
  MoaMmNativeGCInfo info{kMoaMmNativeGC_Dib, 0, 0, &dib.header, dib.bits};
  EXPECT_EQ(ReadDibPixel(info, 0, 0), 0x102030u);
  EXPECT_EQ(ReadDibPixel(info, 1, 0), 0x000000u);
}

// A class source of two classes whose create callback and interface builder fail on
// request, to walk failures through instance creation.
struct FakeClass {
  // Static because the class entries are plain functions that carry no context. The test sets
  // these again before each creation.
  static inline MoaError create_result = kMoaErr_NoErr;
  static inline int destroyed = 0;
  static inline MoaUlong size = 40;
  static inline Host* host = nullptr;

  // An interface object separate from its instance. Its owner carries refs + 1 references on its
  // behalf: one for each reference to the wrapper and one for as long as the wrapper exists. With
  // two wrapper references the owner therefore holds three.
  struct Wrapper final : IMoaRegister {
    IMoaUnknown* owner = nullptr;
    MoaUlong refs = 1;
    MoaError QueryInterface(const MoaID* iid, void** out) override {
      return owner->QueryInterface(iid, out);
    }
    MoaUlong AddRef() override {
      owner->AddRef();
      return ++refs;
    }
    MoaUlong Release() override {
      // Copied to a local because the wrapper's memory may be gone before the owner is used again
      // below.
      IMoaUnknown* o = owner;
      const MoaUlong left = --refs;
      if (left == 0) {
        // The wrapper was built in memory from the host's allocator, so it goes back there and is
        // not deleted. It is freed before the owner's releases, as the last of those can end the
        // instance.
        host->calloc().NRFree(this);
        // Gives back the extra reference held for the wrapper's lifetime; the release below pairs
        // with the wrapper reference being dropped.
        o->Release();
      }
      o->Release();
      return left;
    }
    MoaError Register(IMoaCache*, IMoaDict*) override { return kMoaErr_NoErr; }
  };

  static MoaError Create(void*) { return create_result; }
  static void Destroy(void*) { ++destroyed; }
  static MoaError GetClassForm(const MoaID* id, MoaUlong* s, MoaCreateProc* c,
                               MoaDestroyProc* d) {
    if (!MoaEqualID(id, &kMoaClassFactoryID)) return kMoaErr_NoClass;
    *s = size;
    *c = Create;
    *d = Destroy;
    return kMoaErr_NoErr;
  }
  static MoaError GetInterface(void* instance, const MoaID*, const MoaID* iid, void** out) {
    // Checked before allocating, so an unsupported interface leaves nothing to free.
    if (!MoaEqualID(iid, &IID_IMoaRegister)) return kMoaErr_NoInterface;
    // An instance's memory begins with this header, through which the builder reaches the
    // allocator and the instance's own unknown.
    auto* header = static_cast<MoaInstanceHeader*>(instance);
    void* memory = header->calloc->NRAlloc(sizeof(Wrapper));
    if (!memory) return kMoaErr_OutOfMem;
    auto* w = new (memory) Wrapper;
    w->owner = header->unknown;
    // Two references for a wrapper that starts with refs at 1, matching the two releases done when
    // it reaches 0.
    w->owner->AddRef();
    w->owner->AddRef();
    *out = w;
    return kMoaErr_NoErr;
  }
};

TEST_F(ServicesTest, InstancesLiveAsLongAsTheirInterfaces) {
  FakeClass::host = &host;
  host.AddClassSource({FakeClass::GetClassForm, FakeClass::GetInterface});
  struct Case {
    const char* name;
    uint64_t fail_at;  // allocation that fails: 1 the instance, 2 the wrapper
    MoaError create;
    MoaUlong size;
    const MoaID* class_id;
    const MoaID* iid;
    MoaError error;
    int destroyed;
  };
  // The destroy callback is expected only where the create callback succeeded: a missing interface
  // or failed wrapper memory gives 1, while a failing create or an earlier refusal gives 0.
  const Case kCases[] = {
      {"made", 0, kMoaErr_NoErr, 40, &kMoaClassFactoryID, &IID_IMoaRegister, kMoaErr_NoErr, 1},
      {"no class", 0, kMoaErr_NoErr, 40, &kMoaNullID, &IID_IMoaRegister, kMoaErr_NoClass, 0},
      {"no interface", 0, kMoaErr_NoErr, 40, &kMoaClassFactoryID, &IID_IMoaDict,
       kMoaErr_NoInterface, 1},
      {"instance memory", 1, kMoaErr_NoErr, 40, &kMoaClassFactoryID, &IID_IMoaRegister,
       kMoaErr_OutOfMem, 0},
      {"wrapper memory", 2, kMoaErr_NoErr, 40, &kMoaClassFactoryID, &IID_IMoaRegister,
       kMoaErr_OutOfMem, 1},
      {"create fails", 0, kMoaErr_Failed, 40, &kMoaClassFactoryID, &IID_IMoaRegister,
       kMoaErr_Failed, 0},
      {"size below the header", 0, kMoaErr_NoErr, 8, &kMoaClassFactoryID, &IID_IMoaRegister,
       kMoaErr_NoClass, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeClass::create_result = c.create;
    FakeClass::destroyed = 0;
    FakeClass::size = c.size;
    // Set anew for each row so that the count starts at this creation; 0 turns the failure off.
    host.calloc().FailAt(c.fail_at);
    // Starts as a non-null value so that the null expected after a failure must have been written
    // by the host.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(host.callback()->MoaCreateInstance(c.class_id, c.iid, &out), c.error);
    if (c.error == kMoaErr_NoErr) {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(host.live_instances(), 1u);
      auto* reg = static_cast<IMoaRegister*>(out);
      void* again = nullptr;
      // Takes a second reference, so the first release must leave the instance alive and the
      // second must end it.
      ASSERT_EQ(reg->QueryInterface(&IID_IMoaRegister, &again), kMoaErr_NoErr);
      reg->Release();
      EXPECT_EQ(host.live_instances(), 1u);
      static_cast<IMoaRegister*>(again)->Release();
    } else {
      EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(host.live_instances(), 0u);
    // Both the instance's memory and the wrapper's have to be back, whichever step failed.
    EXPECT_EQ(host.calloc().live_blocks(), 0u);
    EXPECT_EQ(FakeClass::destroyed, c.destroyed);
  }
  host.calloc().FailAt(0);
}

}  // namespace
}  // namespace platform::xtra_host
