// qmxcont: writes, lists and extracts the control library's container files.
//
//   qmxcont pack KIND OUT [OPTIONS FILE]...   KIND image, bitmap, wave or string; one item
//                                             per FILE (a text file's lines, a WAVE file,
//                                             a BMP, or a BMP of images side by side)
//     options for the next FILE: --ident N, --description TEXT, --compressed,
//     --pixel-format default|mono|4|8, and for images --width W (default: the height)
//     and --masked (mask from the bottom-left colour)
//   qmxcont list FILE                         JSON lines: the file, then one per item
//   qmxcont extract FILE INDEX OUT [--mask]   one item as text lines (CR LF), a WAVE
//                                             file, or a BMP (an image item's strip or
//                                             mask)
//
// Exit status: 0 done; 1 wrong arguments or an input that does not open or read; 2 a
// file that is no container of a kind the library has, an item that does not read, or a
// listing that reads or decodes past what the file's size allows (64 MiB and 64 bytes per
// file byte; an item its offsets name again counts again).
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/controls/containers.h"
#include "desktop/controls/image_list.h"
#include "desktop/controls/stream_utils.h"
#include "platform/base/output_file.h"
#include "platform/base/program.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/filer.h"
#include "platform/forms/stream.h"
#include "tools/common/usage.h"

namespace {

namespace pf = platform::forms;
using namespace brindle;

constexpr char kUsage[] =
    "usage: qmxcont pack image|bitmap|wave|string OUT [OPTIONS FILE]...\n"
    "       qmxcont list FILE\n"
    "       qmxcont extract FILE INDEX OUT [--mask]\n";

int Usage() {
  std::cerr << kUsage;
  return 1;
}

// A failure that ends the program with a status.
struct Failure {
  int status;
  std::string message;
};

std::optional<int> ParseInt(const std::string& text, long low, long high) {
  try {
    size_t used = 0;
    const long v = std::stol(text, &used, 10);
    if (used != text.size() || v < low || v > high) return std::nullopt;
    return static_cast<int>(v);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Writes s as a JSON string: runs that need no escape go out as they are, so a long line
// costs one pass and no copy.
void WriteJson(std::ostream& out, std::string_view s) {
  out.put('"');
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c != '"' && c != '\\' && c >= 0x20) continue;
    out.write(s.data() + start, static_cast<std::streamsize>(i - start));
    start = i + 1;
    if (c == '"' || c == '\\') {
      out.put('\\');
      out.put(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out << buf;
    }
  }
  out.write(s.data() + start, static_cast<std::streamsize>(s.size() - start));
  out.put('"');
}

std::string Json(std::string_view s) {
  std::ostringstream out;
  WriteJson(out, s);
  return out.str();
}

int KindOf(const std::string& name) {
  if (name == "image") return kImageListKind;
  if (name == "bitmap") return kBitmapListKind;
  if (name == "wave") return kWaveListKind;
  if (name == "string") return kStringListKind;
  return -1;
}

std::unique_ptr<TQmxCustomContainer> MakeList(int kind) {
  switch (kind) {
    case kImageListKind: return std::make_unique<TQmxImageList>(nullptr);
    case kBitmapListKind: return std::make_unique<TQmxBitmapList>(nullptr);
    case kWaveListKind: return std::make_unique<TQmxWaveList>(nullptr);
    case kStringListKind: return std::make_unique<TQmxStringList>(nullptr);
    default: return nullptr;
  }
}

struct ItemOptions {
  int ident = 0;
  std::string description;
  bool compressed = false;
  TQmxSavePixelFormat pixel_format = spfDefault;
  int width = 0;
  bool masked = false;
};

// Reads one input file into a new item of the list.
void AddFile(TQmxCustomContainer& list, const std::string& file, const ItemOptions& o) {
  TQmxListItem* item = list.GetItem(list.AddItem());
  item->SetIdent(static_cast<uint16_t>(o.ident));
  item->SetDescription(o.description);
  item->SetCompressed(o.compressed);
  if (auto* s = dynamic_cast<TQmxStringListItem*>(item)) {
    pf::TFileStream in(file, pf::fmOpenRead);
    std::string text(static_cast<size_t>(in.Size()), '\0');
    in.ReadBuffer(text.data(), in.Size());
    s->Items()->SetText(text);
  } else if (auto* w = dynamic_cast<TQmxWaveListItem*>(item)) {
    w->Wave()->LoadFromFile(file);
  } else if (auto* b = dynamic_cast<TQmxBitmapListItem*>(item)) {
    TBitmap picture;
    picture.LoadFromFile(file);
    b->SetBitmap(&picture);
    b->SetPixelFormat(o.pixel_format);
  } else if (auto* im = dynamic_cast<TQmxImageListItem*>(item)) {
    TBitmap picture;
    picture.LoadFromFile(file);
    const int height = picture.Height();
    const int width = o.width > 0 ? o.width : height;
    if (width <= 0 || picture.Width() % width != 0)
      throw Failure{1, file + ": its width is no multiple of " + std::to_string(width)};
    im->SetSize(0, width);
    im->SetSize(1, height);
    im->PixelFormat = o.pixel_format;
    im->SetMasked(o.masked);
    const TColor key = picture.Canvas()->Pixel(0, height - 1);
    TBitmap one;
    one.SetPixelFormat(platform::forms::pf24bit);
    one.SetSize(width, height);
    for (int x = 0; x < picture.Width(); x += width) {
      one.Canvas()->CopyRect(TRect{0, 0, width, height}, picture.Canvas(),
                             TRect{x, 0, x + width, height});
      const int index = im->AddEmpty();
      if (o.masked)
        im->ReplaceMasked(index, &one, key);
      else
        im->Replace(index, &one, nullptr);
    }
  }
}

int Pack(const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage();
  const int kind = KindOf(args[0]);
  if (kind < 0) return Usage();
  std::unique_ptr<TQmxCustomContainer> list = MakeList(kind);
  ItemOptions options;
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--ident" && has_value) {
      auto v = ParseInt(args[++i], 0, 65535);
      if (!v) return Usage();
      options.ident = *v;
    } else if (a == "--description" && has_value) {
      options.description = args[++i];
    } else if (a == "--compressed") {
      options.compressed = true;
    } else if (a == "--pixel-format" && has_value) {
      const std::string& f = args[++i];
      if (f == "default") options.pixel_format = spfDefault;
      else if (f == "mono") options.pixel_format = spfMono;
      else if (f == "4") options.pixel_format = spf4bit;
      else if (f == "8") options.pixel_format = spf8bit;
      else return Usage();
    } else if (a == "--width" && has_value && kind == kImageListKind) {
      auto v = ParseInt(args[++i], 1, kMaxStripWidth);
      if (!v) return Usage();
      options.width = *v;
    } else if (a == "--masked" && kind == kImageListKind) {
      options.masked = true;
    } else if (a.rfind("--", 0) == 0) {
      return Usage();
    } else {
      try {
        AddFile(*list, a, options);
      } catch (const pf::Exception& e) {
        throw Failure{1, a + ": " + e.what()};
      }
      options = ItemOptions{};
    }
  }
  // A container replaces only a container: its magic follows a length byte.
  if (std::string refusal =
          platform::base::OutputRefusal(args[1], {"a container", ".qmx", "Qmx", 1});
      !refusal.empty())
    throw Failure{1, refusal};
  list->SaveToFile(args[1]);
  return 0;
}

// Opens a container file of a kind the library has; returns its kind and offsets.
int OpenContainer(const std::string& file, int32_t* count, std::vector<int32_t>* offsets) {
  int kind;
  try {
    kind = ReadContainerFileTag(file, count, offsets);
  } catch (const pf::EFOpenError& e) {
    throw Failure{1, e.what()};
  } catch (const pf::Exception& e) {
    throw Failure{2, file + ": " + e.what()};
  }
  if (!MakeList(kind)) throw Failure{2, file + ": no container file of a known kind"};
  return kind;
}

std::unique_ptr<TQmxListItem> LoadItem(const std::string& file, int kind,
                                       const std::vector<int32_t>& offsets, int index) {
  std::unique_ptr<TQmxCustomContainer> list = MakeList(kind);
  std::unique_ptr<TQmxListItem> item(
      dynamic_cast<TQmxListItem*>(list->ItemClass().CreateComponent(nullptr)));
  try {
    LoadItemFromContainerFile(file, kind, &offsets, *item, index);
  } catch (const pf::Exception& e) {
    throw Failure{2, file + ": item " + std::to_string(index) + ": " + e.what()};
  }
  return item;
}

int List(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  const std::string& file = args[0];
  int32_t count = 0;
  std::vector<int32_t> offsets;
  const int kind = OpenContainer(file, &count, &offsets);
  std::string line = "{\"kind\":" + std::to_string(kind) + ",\"tag\":" +
                     Json(ContainerFileTag(kind)) + ",\"count\":" + std::to_string(count) +
                     ",\"offsets\":[";
  for (size_t i = 0; i < offsets.size(); ++i)
    line += (i ? "," : "") + std::to_string(offsets[i]);
  std::cout << line << "]}\n";
  pf::TFileStream in(file, pf::fmOpenRead);
  // The items are one load: offsets may all name one item, and the file's bytes, not the
  // number of its offsets, bound what listing it decodes and prints. Each item is charged
  // the bytes it reads as well as those it decodes, so stored items named again are bounded
  // as compressed ones are; an offset that names the item before it reuses that item at the
  // same charge instead of reading it again.
  auto budget = platform::base::DecodeBudget::ForBytes(static_cast<uint64_t>(in.Size()));
  const TQmxDecodeScope scope(budget);
  std::unique_ptr<TQmxListItem> item;
  int32_t item_offset = -1;
  uint64_t decoded = 0, read = 0;
  for (int i = 0; i < count; ++i) {
    const int32_t offset = offsets[static_cast<size_t>(i)];
    const std::string where = file + ": item " + std::to_string(i) + ": ";
    if (item == nullptr || offset != item_offset) {
      item.reset(dynamic_cast<TQmxListItem*>(MakeList(kind)->ItemClass().CreateComponent(nullptr)));
      item_offset = -1;
      const uint64_t used = budget.used();
      try {
        ReadItemAt(in, &offsets, i, *item);
      } catch (const pf::Exception& e) {
        throw Failure{2, where + e.what()};
      }
      decoded = budget.used() - used;
      read = static_cast<uint64_t>(in.Position() - offset);
      item_offset = offset;
    } else if (!budget.Charge(decoded)) {
      throw Failure{2, where + "Compressed data expands past its bound"};
    }
    if (!budget.Charge(read)) throw Failure{2, where + "Items read again pass the file's bound"};
    in.SetPosition(offset);
    const int flags = in.ReadU8();
    std::string out = "{\"index\":" + std::to_string(i) + ",\"flags\":" + std::to_string(flags) +
                      ",\"compressed\":" + (item->Compressed() ? "true" : "false") +
                      ",\"ident\":" + std::to_string(item->Ident()) +
                      ",\"description\":" + Json(item->Description());
    if (auto* s = dynamic_cast<TQmxStringListItem*>(item.get())) {
      // The lines go straight out: an item's text may be as large as the load's budget.
      std::cout << out << ",\"lines\":[";
      out.clear();
      for (int l = 0; l < s->Items()->Count(); ++l) {
        if (l) std::cout.put(',');
        WriteJson(std::cout, s->Items()->Strings(l));
      }
      out += "]";
    } else if (auto* w = dynamic_cast<TQmxWaveListItem*>(item.get())) {
      out += ",\"bytes\":" + std::to_string(w->Wave()->DataSize());
    } else if (auto* b = dynamic_cast<TQmxBitmapListItem*>(item.get())) {
      TBitmap* bitmap = b->OwnBitmap();
      const int bits = bitmap->Handle() ? bitmap->Handle()->bit_count() : 0;
      out += ",\"width\":" + std::to_string(bitmap->Width()) +
             ",\"height\":" + std::to_string(bitmap->Height()) + ",\"bits\":" + std::to_string(bits);
    } else if (auto* im = dynamic_cast<TQmxImageListItem*>(item.get())) {
      out += ",\"width\":" + std::to_string(im->Width()) +
             ",\"height\":" + std::to_string(im->Height()) +
             ",\"alloc_by\":" + std::to_string(im->AllocBy()) +
             ",\"masked\":" + (im->Masked() ? "true" : "false") +
             ",\"images\":" + std::to_string(im->ImageCount());
    }
    std::cout << out << "}\n";
  }
  return 0;
}

int Extract(const std::vector<std::string>& args) {
  if (args.size() != 3 && !(args.size() == 4 && args[3] == "--mask")) return Usage();
  const bool mask = args.size() == 4;
  auto index = ParseInt(args[1], 0, 0x7FFFFFFF);
  if (!index) return Usage();
  int32_t count = 0;
  std::vector<int32_t> offsets;
  const int kind = OpenContainer(args[0], &count, &offsets);
  if (*index >= static_cast<int>(offsets.size()))
    throw Failure{1, args[0] + ": no item " + args[1]};
  std::unique_ptr<TQmxListItem> item = LoadItem(args[0], kind, offsets, *index);
  const std::string& out = args[2];
  // The item goes out as a text, a WAVE sound or a BMP picture, and replaces only a file of
  // that kind.
  const platform::base::OutputKind& out_kind =
      dynamic_cast<TQmxStringListItem*>(item.get()) ? platform::base::kTextOutput
      : dynamic_cast<TQmxWaveListItem*>(item.get()) ? platform::base::kWavOutput
                                                    : platform::base::kBmpOutput;
  if (std::string refusal = platform::base::OutputRefusal(out, out_kind); !refusal.empty())
    throw Failure{1, refusal};
  if (auto* s = dynamic_cast<TQmxStringListItem*>(item.get())) {
    pf::TFileStream file(out, pf::fmCreate);
    const std::string text = s->Items()->Text();
    file.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  } else if (auto* w = dynamic_cast<TQmxWaveListItem*>(item.get())) {
    w->Wave()->SaveToFile(out);
  } else if (auto* b = dynamic_cast<TQmxBitmapListItem*>(item.get())) {
    b->OwnBitmap()->SaveToFile(out);
  } else if (auto* im = dynamic_cast<TQmxImageListItem*>(item.get())) {
    TBitmap* strip = mask ? im->MaskStrip() : im->Strip();
    if (strip->Empty()) throw Failure{2, args[0] + ": item " + args[1] + " has no images"};
    strip->SaveToFile(out);
  }
  return 0;
}

int Main(int argc, char** argv) {
  if (argc == 2 && plenar::tools::IsHelpOption(argv[1])) return plenar::tools::PrintUsage(kUsage);
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if (command == "pack") return Pack(args);
    if (command == "list") return List(args);
    if (command == "extract") return Extract(args);
    return Usage();
  } catch (const Failure& f) {
    std::cerr << "qmxcont: " << f.message << "\n";
    return f.status;
  } catch (const std::exception& e) {
    std::cerr << "qmxcont: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) { return platform::base::RunProgram("qmxcont", argc, argv, Main); }
