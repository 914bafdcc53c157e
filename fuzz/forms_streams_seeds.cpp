// Seeds of forms_streams_fuzzer: blobs written by the library's writers, one file per
// reader (leading byte), and bitmap files written by ImageMagick when it is installed.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "desktop/controls/lzrw.h"
#include "desktop/controls/stream_utils.h"
#include "desktop/controls/wave.h"

namespace {

namespace pf = platform::forms;

// The fuzzer takes its first byte modulo 10 to pick a reader, so a pick of 0 to 9 selects itself
// and the blob starts at the second byte.
void Save(const std::string& dir, const std::string& name, uint8_t pick,
          const std::string& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary);
  out.put(static_cast<char>(pick));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Builds a small RIFF file by hand: mono 16-bit PCM at 8000 samples a second, with four data
// bytes, that is two samples.
std::string Wave() {
  // The literals hold zero bytes, so their lengths are given; without them the strings would end
  // at the first zero.
  std::string fmt("fmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0", 24);
  std::string data("data\x04\0\0\0\x01\x02\x03\x04", 12);
  const std::string body = "WAVE" + fmt + data;
  // The RIFF size counts only what follows it: 4 + 24 + 12 = 40, in a file of 48 bytes.
  const uint32_t n = static_cast<uint32_t>(body.size());
  return "RIFF" + std::string(reinterpret_cast<const char*>(&n), 4) + body;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  std::string text;
  // The lines repeat every 17, which gives the compressor matches to find. They come to 2561
  // bytes, enough for the 2000 the block seed takes below.
  for (int i = 0; i < 400; ++i) text += "Kp=" + std::to_string(i % 17) + "\r\n";
  pf::TStringList lines;
  lines.SetText(text);
  for (bool compressed : {false, true}) {
    pf::TMemoryStream s;
    brindle::WriteStrings(s, lines, compressed);
    Save(dir, compressed ? "strings_z" : "strings", compressed ? 2 : 1, s.AsString());
    // The compressed strings blob also serves as input for the bare decompression reader.
    if (compressed) Save(dir, "stream", 0, s.AsString());

    pf::TBitmap b;
    b.SetSize(9, 5);
    b.Canvas()->SetPixel(3, 2, pf::clRed);
    pf::TMemoryStream bs;
    brindle::WriteBitmap(bs, b, compressed, compressed ? 16 : 256);
    Save(dir, compressed ? "bitmap_z" : "bitmap", compressed ? 4 : 3, bs.AsString());

    brindle::TQmxWave wave;
    pf::TMemoryStream raw(Wave());
    wave.LoadFromStream(raw);
    pf::TMemoryStream ws;
    brindle::WriteWave(ws, wave, compressed);
    Save(dir, compressed ? "wave_z" : "wave", compressed ? 6 : 5, ws.AsString());
  }
  Save(dir, "wave_file", 8, Wave());
  const std::vector<uint8_t> block =
      brindle::LzrwCompress(std::vector<uint8_t>(text.begin(), text.begin() + 2000));
  Save(dir, "block", 9, std::string(block.begin(), block.end()));
  pf::TBitmap b;
  b.SetPixelFormat(pf::pf8bit);
  b.SetSize(7, 3);
  pf::TMemoryStream file;
  b.SaveToStream(file);
  Save(dir, "bmp8", 7, file.AsString());
  // Without the convert tool these seeds are left out and the run still succeeds; a type that
  // fails to convert is skipped alone.
  if (std::system("command -v convert >/dev/null 2>&1") == 0) {
    for (const char* type : {"bilevel", "palette", "truecolor"}) {
      const std::string bmp = dir + "/im.bmp";
      const std::string cmd = std::string("convert -size 6x4 gradient:red-blue -type ") + type +
                              " BMP3:" + bmp + " 2>/dev/null";
      if (std::system(cmd.c_str()) != 0) continue;
      std::ifstream in(bmp, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), {});
      // The scratch file lies in the seed directory, so it must go before it counts as a seed.
      std::remove(bmp.c_str());
      Save(dir, std::string("im_") + type, 7, bytes);
    }
  }
  return 0;
}
