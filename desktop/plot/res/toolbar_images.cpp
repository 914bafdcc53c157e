// Draws the toolbar's button images, 24 x 24 and 16 x 16 in 16 colours on the teal that
// shows through, and writes them as one C++ source of bitmap files for the plot to
// register by name: toolbar_images OUT.inc.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

namespace gdi = platform::gdi;

namespace {

// The bytes run blue, green, red from the top, as in a Windows COLORREF, so 0xFF0000 is blue and
// 0x0000FF is red. Teal doubles as the background, and Circle also reads it as "leave the inside
// alone".
constexpr gdi::ColorRef kTeal = 0x808000;
constexpr gdi::ColorRef kBlack = 0x000000;
constexpr gdi::ColorRef kGrey = 0x808080;
constexpr gdi::ColorRef kSilver = 0xC0C0C0;
constexpr gdi::ColorRef kWhite = 0xFFFFFF;
constexpr gdi::ColorRef kNavy = 0x800000;
constexpr gdi::ColorRef kBlue = 0xFF0000;
constexpr gdi::ColorRef kGreen = 0x008000;
constexpr gdi::ColorRef kRed = 0x0000FF;
constexpr gdi::ColorRef kYellow = 0x00FFFF;

// Drawing on a 24-unit grid, scaled to the image's size.
class Pen {
 public:
  explicit Pen(int size) : size_(size) {
    gdi::BitmapInfo info;
    info.width = size;
    // A negative height means rows run from the top down in a Windows bitmap, which matches the
    // drawing code's y growing downwards.
    info.height = -size;
    info.bit_count = 4;
    image_ = gdi::Bitmap::Create(info);
    Fill(0, 0, 24, 24, kTeal);
  }
  const gdi::Bitmap& image() const { return *image_; }

  // Units [x0, x1) x [y0, y1).
  void Fill(double x0, double y0, double x1, double y1, gdi::ColorRef c) {
    // Both edges are rounded and the far one is left out, so neighbouring rectangles meet without
    // gap or overlap. A thin shape can vanish in the small image: units 1 to 2 both round to pixel
    // 1 at size 16.
    for (int y = Px(y0); y < Px(y1); ++y)
      for (int x = Px(x0); x < Px(x1); ++x) Dot(x, y, c);
  }
  void Frame(double x0, double y0, double x1, double y1, gdi::ColorRef c) {
    // The far edges step back one pixel, so a Frame outlines exactly the area that Fill covers
    // with the same arguments. Fill goes first, or it would paint over the border.
    const int l = Px(x0), t = Px(y0), r = Px(x1) - 1, b = Px(y1) - 1;
    for (int x = l; x <= r; ++x) Dot(x, t, c), Dot(x, b, c);
    for (int y = t; y <= b; ++y) Dot(l, y, c), Dot(r, y, c);
  }
  void Line(double x0, double y0, double x1, double y1, gdi::ColorRef c) {
    // The grid is size_ pixels wide, so with two steps per pixel no step moves more than half a
    // pixel along either axis and the line has no holes. Unlike Fill, the end point is drawn, so a
    // coordinate of 24 would fall one pixel outside the image.
    const int steps = 2 * size_;
    for (int i = 0; i <= steps; ++i) {
      const double f = static_cast<double>(i) / steps;
      Dot(Px(x0 + (x1 - x0) * f), Px(y0 + (y1 - y0) * f), c);
    }
  }
  // A ring of radius r (units) about (cx, cy), filled inside when inner is not teal.
  void Circle(double cx, double cy, double r, gdi::ColorRef edge, gdi::ColorRef inner) {
    const double s = size_ / 24.0;
    for (int y = 0; y < size_; ++y)
      for (int x = 0; x < size_; ++x) {
        // Measures from the pixel's centre, converted back to units, so the circle stays round and
        // centred at both sizes.
        const double d = std::hypot((x + 0.5) / s - cx, (y + 0.5) / s - cy);
        // The edge band is 1.5 units wide, which is 1.5 pixels at size 24 and one pixel at size
        // 16. For radius 6 it covers distances 5.1 to 6.6.
        if (d <= r + 0.6 && d >= r - 0.9)
          Dot(x, y, edge);
        else if (d < r - 0.9 && inner != kTeal)
          Dot(x, y, inner);
      }
  }
  // The triangle (x0, y0), (x1, y1), (x2, y2), filled.
  void Triangle(double x0, double y0, double x1, double y1, double x2, double y2,
                gdi::ColorRef c) {
    const double s = size_ / 24.0;
    // The sign tells which side of the edge a to b the point lies on; zero is on the edge itself.
    auto side = [](double ax, double ay, double bx, double by, double px, double py) {
      return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    };
    for (int y = 0; y < size_; ++y)
      for (int x = 0; x < size_; ++x) {
        const double px = (x + 0.5) / s, py = (y + 0.5) / s;
        const double a = side(x0, y0, x1, y1, px, py), b = side(x1, y1, x2, y2, px, py),
                     d = side(x2, y2, x0, y0, px, py);
        // A point is inside when it lies on the same side of all three edges; accepting both signs
        // lets callers give the corners in either direction. For AUTO's triangle, (10, 12) gives
        // -48, -72 and -72, so it is filled.
        if ((a >= 0 && b >= 0 && d >= 0) || (a <= 0 && b <= 0 && d <= 0)) Dot(x, y, c);
      }
  }

 private:
  // Maps units to the nearest pixel: 7 units is pixel 7 at size 24, but 4.67 rounds to 5 at size
  // 16.
  int Px(double units) const { return static_cast<int>(std::lround(units * size_ / 24.0)); }
  void Dot(int x, int y, gdi::ColorRef c) { image_->SetRaw(x, y, image_->RawFromColor(c)); }
  int size_;
  gdi::BitmapRef image_;
};

void Magnifier(Pen& p) {
  p.Circle(10, 10, 6, kBlack, kWhite);
  // Three parallel strokes, half a unit or so apart, give the handle its thickness.
  p.Line(14.5, 14.5, 21, 21, kNavy);
  p.Line(15.5, 14.5, 21.5, 20.5, kNavy);
  p.Line(14.5, 15.5, 20.5, 21.5, kNavy);
}

void Page(Pen& p, double x, double y, double w, double h) {
  p.Fill(x, y, x + w, y + h, kWhite);
  p.Frame(x, y, x + w, y + h, kBlack);
  // Rows stop short of the bottom border, so a page 6 units high gets one line and one 19 high
  // gets five.
  for (double ly = y + 3; ly < y + h - 2; ly += 3) p.Line(x + 2, ly, x + w - 3, ly, kGrey);
}

struct Image {
  const char* name;
  std::function<void(Pen&)> draw;
};

// Built once on first use. The order decides the numbers in the generated symbols, while the names
// are what the plot looks images up by.
const std::vector<Image>& Images() {
  static const std::vector<Image> images = {
      {"AUTO", [](Pen& p) { p.Triangle(7, 4, 7, 20, 19, 12, kGreen); }},
      {"PAUSE",
       [](Pen& p) {
         p.Fill(6, 5, 10, 19, kBlue);
         p.Fill(14, 5, 18, 19, kBlue);
       }},
      {"SCROLL",
       [](Pen& p) {
         p.Line(3, 12, 21, 12, kBlack);
         p.Line(12, 3, 12, 21, kBlack);
         p.Triangle(2, 12, 6, 8, 6, 16, kBlack);
         p.Triangle(22, 12, 18, 8, 18, 16, kBlack);
         p.Triangle(12, 2, 8, 6, 16, 6, kBlack);
         p.Triangle(12, 22, 8, 18, 16, 18, kBlack);
       }},
      {"ZOOM", [](Pen& p) { Magnifier(p); }},
      {"ZOOMOUT",
       [](Pen& p) {
         Magnifier(p);
         p.Fill(7, 9, 13, 11, kBlack);
       }},
      {"ZOOMIN",
       [](Pen& p) {
         Magnifier(p);
         p.Fill(7, 9, 13, 11, kBlack);
         p.Fill(9, 7, 11, 13, kBlack);
       }},
      {"SELECT",
       [](Pen& p) {
         p.Triangle(6, 3, 6, 19, 17, 14, kBlack);
         // A smaller white triangle over the black one leaves a black outline, so the order
         // matters.
         p.Triangle(8, 7, 8, 15, 13, 13, kWhite);
         p.Line(11, 15, 15, 22, kBlack);
         p.Line(12, 15, 16, 22, kBlack);
       }},
      {"SCROLLBOX",
       [](Pen& p) {
         // Starts at 2, 5 and so on up to 20, each dash two units long, so the last ends at 22,
         // level with the far side.
         for (int x = 2; x < 22; x += 3) {
           p.Fill(x, 2, x + 2, 3, kBlack);
           p.Fill(x, 21, x + 2, 22, kBlack);
         }
         for (int y = 2; y < 22; y += 3) {
           p.Fill(2, y, 3, y + 2, kBlack);
           p.Fill(21, y, 22, y + 2, kBlack);
         }
         p.Circle(11, 11, 4, kBlack, kYellow);
         p.Line(14, 14, 18, 18, kNavy);
       }},
      {"CURSOR",
       [](Pen& p) {
         p.Line(12, 2, 12, 22, kRed);
         p.Line(2, 12, 22, 12, kRed);
         p.Frame(9, 9, 16, 16, kBlack);
       }},
      {"PROPERTIES",
       [](Pen& p) {
         Page(p, 4, 2, 14, 19);
         p.Fill(15, 13, 21, 21, kSilver);
         p.Frame(15, 13, 21, 21, kBlack);
         p.Line(17, 17, 19, 17, kBlack);
       }},
      {"COPY",
       [](Pen& p) {
         Page(p, 2, 2, 12, 15);
         // Drawn second so that it covers the corner of the first page and looks as if it lies on
         // top.
         Page(p, 10, 7, 12, 15);
       }},
      {"SAVE",
       [](Pen& p) {
         p.Fill(3, 3, 21, 21, kNavy);
         p.Fill(6, 3, 18, 10, kWhite);
         p.Fill(7, 14, 17, 21, kSilver);
         p.Fill(13, 15, 15, 20, kNavy);
         p.Frame(3, 3, 21, 21, kBlack);
       }},
      {"PRINTER",
       [](Pen& p) {
         Page(p, 6, 2, 12, 9);
         p.Fill(2, 10, 22, 18, kSilver);
         p.Frame(2, 10, 22, 18, kBlack);
         p.Fill(18, 12, 20, 14, kGreen);
         // Drawn after the body so the printed sheet comes out in front of it.
         Page(p, 6, 16, 12, 6);
       }},
  };
  return images;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: toolbar_images OUT.inc\n");
    return 1;
  }
  std::string text = "// Made by toolbar_images.\n";
  // Collected separately and appended at the end, because the table refers to arrays that must be
  // declared before it in the generated source.
  std::string table = "const ToolBarImage kToolBarImages[] = {\n";
  int n = 0;
  for (const Image& image : Images())
    for (bool small : {false, true}) {
      Pen pen(small ? 16 : 24);
      image.draw(pen);
      const std::vector<uint8_t> bytes = gdi::WriteBmp(pen.image());
      // Every image takes two numbers, large then small: AUTO becomes kImage0 and kImage1, under
      // the names AUTO and SMALLAUTO.
      const std::string symbol = "kImage" + std::to_string(n++);
      text += "const uint8_t " + symbol + "[] = {";
      // The comma after the last byte is allowed in a C++ initialiser, so it needs no special
      // case.
      for (uint8_t b : bytes) text += std::to_string(b) + ",";
      text += "};\n";
      table += std::string("    {\"") + (small ? "SMALL" : "") + image.name + "\", " + symbol +
               ", sizeof " + symbol + "},\n";
    }
  text += table + "};\n";
  // Binary mode keeps line ends as written, so the output is the same on every platform.
  std::ofstream out(argv[1], std::ios::binary);
  out << text;
  // A file that could not be opened leaves the stream failed, and the exit code 1 lets a build
  // step stop.
  return out ? 0 : 1;
}
