// Seeds of forms_image_list_fuzzer: an empty list and lists of one and three images.
#include <fstream>
#include <string>

#include "platform/forms/image_list.h"

namespace pf = platform::forms;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  for (int n : {0, 1, 3}) {
    pf::TImageList list;
    list.SetWidth(4);
    list.SetHeight(3);
    if (n > 0) {
      // Straight on the pixels: a canvas would start the font machinery.
      platform::gdi::BitmapRef pixels = platform::gdi::Bitmap::CreateRgb(4 * n, 3);
      for (int x = 0; x < 4 * n; ++x)
        pixels->SetRaw(x, x % 3, pixels->RawFromColor(0x808000 + x));
      pf::TBitmap strip;
      strip.SetHandle(pixels);
      list.AddMasked(&strip, 0x808000);
    }
    pf::TMemoryStream s;
    list.WriteData(s);
    std::string bytes(static_cast<size_t>(s.Size()), '\0');
    s.SetPosition(0);
    s.ReadBuffer(bytes.data(), s.Size());
    std::ofstream(std::string(argv[1]) + "/list" + std::to_string(n), std::ios::binary)
        << bytes;
  }
  return 0;
}
