// Seeds of forms_clipboard_pictures_fuzzer: a bitmap, a metafile and baseline and
// progressive JPEGs, each after its format byte.
#include <fstream>
#include <string>
#include <vector>

#include "platform/forms/picture.h"

namespace pf = platform::forms;

namespace {

void Write(const std::string& path, char format, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.put(format);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  pf::TBitmap bitmap;
  // Straight on the pixels: a canvas would start the font machinery.
  platform::gdi::BitmapRef pixels = platform::gdi::Bitmap::CreateRgb(12, 8);
  for (int x = 0; x < 12; ++x) pixels->SetRaw(x, x % 8, pixels->RawFromColor(0x4080C0 + x));
  bitmap.SetHandle(pixels);
  pf::TPicture picture;
  picture.Assign(&bitmap);
  Write(dir + "/bitmap", 0, picture.SaveToClipboardFormat().second);

  pf::TMetafile metafile;
  metafile.SetWidth(12);
  metafile.SetHeight(8);
  {
    pf::TMetafileCanvas canvas(&metafile, nullptr);
    canvas.Draw(0, 0, &bitmap);
  }
  Write(dir + "/metafile", 1, metafile.Data());

  for (bool progressive : {false, true}) {
    pf::TJPEGImage jpeg;
    jpeg.SetProgressiveEncoding(progressive);
    jpeg.Assign(&bitmap);
    Write(dir + (progressive ? "/progressive" : "/baseline"), 2, jpeg.Data());
  }
  return 0;
}
