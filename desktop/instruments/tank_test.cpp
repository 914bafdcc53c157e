// The tank's level rows, its cached body and mask, and what each indicator shows.
#include "desktop/instruments/tank.h"

#include <gtest/gtest.h>

#include "platform/forms/graphics.h"

namespace brindle {
namespace {

// The tank painted into a bitmap of its size.
class Painted {
 public:
  explicit Painted(TgTank& tank) {
    bitmap_.SetSize(tank.Width(), tank.Height());
    tank.PaintToCanvas(*bitmap_.Canvas());
  }
  pf::TColor At(int x, int y) { return bitmap_.Canvas()->Pixel(x, y); }

 private:
  pf::TBitmap bitmap_;
};

TEST(TankTest, LevelRowsRunFromTheBottomLineToTheTopLine) {
  TgTank tank(nullptr);
  struct Case {
    int height;
    double min, max, position;
    int level;
  };
  const Case kCases[] = {
      {200, 0, 100, 0, 180},   {200, 0, 100, 100, 20},   {200, 0, 100, 50, 100},
      {200, 0, 5000, 2500, 100}, {201, 0, 100, 0, 181},  {200, 7, 7, 7, 180},  // empty range
      {200, 0, 100, 37.5, 120},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.height << " " << c.position);
    tank.SetBounds(0, 0, 90, c.height);
    tank.SetRange(c.min, c.max);
    tank.SetPosition(c.position);
    EXPECT_EQ(tank.LevelRow(), c.level);
  }
}

TEST(TankTest, CutOutShowsThePointerColourFromTheLevelDown) {
  TgTank tank(nullptr);
  tank.SetPointerColor(pf::clRed);
  tank.SetBackGroundColor(pf::clWhite);
  // Column 45 crosses the window from row 40 to row 170; (5, 100) is body outside it.
  struct Case {
    double position;
    pf::TColor row40, row170;
  };
  for (const Case c : {Case{50, pf::clBlack, pf::clRed}, Case{100, pf::clRed, pf::clRed},
                       Case{0, pf::clBlack, pf::clBlack}}) {
    SCOPED_TRACE(c.position);
    tank.SetPosition(c.position);
    Painted p(tank);
    EXPECT_EQ(p.At(45, 40), c.row40);
    EXPECT_EQ(p.At(45, 170), c.row170);
    const pf::TColor body = p.At(5, 100);
    EXPECT_NE(body, pf::clBlack);
    EXPECT_NE(body, pf::clRed);
    EXPECT_EQ(p.At(0, 0), pf::clWhite);      // a rounded corner
    EXPECT_EQ(p.At(89, 199), pf::clWhite);
    EXPECT_EQ(tank.Mask()->Canvas()->Pixel(45, 100), pf::clWhite);
    EXPECT_EQ(tank.Mask()->Canvas()->Pixel(5, 100), pf::clBlack);
  }
}

TEST(TankTest, ShadingRunsFromTheTankColourToTheShadowAtTheEdges) {
  TgTank tank(nullptr);
  tank.SetTankColor(0x00C8C8C8);
  tank.SetTankShadowColor(0x00282828);
  Painted p(tank);
  EXPECT_EQ(p.At(45, 5), pf::TColor{0x00C8C8C8});    // centre, above the window
  EXPECT_EQ(p.At(1, 100), pf::TColor{0x002C2C2C});   // k = 44 of 45: (44 × 40 + 200) / 45
  // A tank too narrow to shade still draws.
  tank.SetBounds(0, 0, 1, 50);
  Painted narrow(tank);
  SUCCEED();
}

TEST(TankTest, BarFillsFromTheLevelDown) {
  TgTank tank(nullptr);
  tank.SetPointerStyle(gtpsBar);
  tank.SetPointerColor(pf::clLime);
  tank.SetPosition(50);
  Painted p(tank);
  // The bar spans columns 36 to 54, rows 20 to 180.
  EXPECT_EQ(p.At(45, 60), pf::clBlack);
  EXPECT_EQ(p.At(45, 150), pf::clLime);
  EXPECT_EQ(p.At(54, 150), pf::clWhite);  // the lit right edge
}

TEST(TankTest, ColoursRebuildTheBodyAndThePositionDoesNot) {
  TgTank tank(nullptr);
  Painted first(tank);
  EXPECT_FALSE(tank.BackGroundDirty());
  tank.SetPosition(60);
  EXPECT_FALSE(tank.BackGroundDirty());
  tank.SetTankColor(pf::clYellow);
  EXPECT_TRUE(tank.BackGroundDirty());
  Painted second(tank);
  tank.SetPointerStyle(gtpsBar);
  EXPECT_TRUE(tank.BackGroundDirty());
  tank.SetPointerStyle(gtpsCutOut1);
  Painted third(tank);
  tank.SetBounds(0, 0, 120, 150);
  EXPECT_TRUE(tank.BackGroundDirty());
  Painted resized(tank);
  EXPECT_EQ(tank.Mask()->Width(), 120);
  EXPECT_EQ(tank.Mask()->Height(), 150);
}

}  // namespace
}  // namespace brindle
