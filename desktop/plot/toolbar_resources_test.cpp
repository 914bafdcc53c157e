// The toolbar's images load by name at both sizes, in 16 colours, with the teal key
// around a drawing that leaves some of it.
#include "desktop/plot/toolbar_resources.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/forms/graphics.h"
#include "platform/forms/image_list.h"

namespace brindle {
namespace {

namespace pf = platform::forms;

TEST(ToolBarResources, EveryImageLoadsAtBothSizesWithTheTealKey) {
  RegisterToolBarImages();
  const char* names[] = {"AUTO",   "PAUSE",     "SCROLL", "ZOOM",       "ZOOMOUT",
                         "ZOOMIN", "SELECT",    "SCROLLBOX", "CURSOR", "PROPERTIES",
                         "COPY",   "SAVE",      "PRINTER"};
  for (const char* name : names)
    for (bool small : {false, true}) {
      const std::string resource = std::string(small ? "SMALL" : "") + name;
      const int side = small ? 16 : 24;
      pf::TBitmap bitmap;
      bitmap.LoadFromResourceName(resource);
      EXPECT_EQ(bitmap.Width(), side) << resource;
      EXPECT_EQ(bitmap.Height(), side) << resource;
      // Four bits per pixel are enough for 16 colours.
      EXPECT_EQ(bitmap.Handle()->bit_count(), 4) << resource;
      pf::TImageList list;
      list.SetWidth(side);
      list.SetHeight(side);
      // The list is new for each image, so the first bitmap added must get index 0. The pixel loop
      // below asks for index 0, so any other result ends the test here.
      ASSERT_EQ(list.AddMasked(&bitmap, 0x808000), 0) << resource;
      int shown = 0;
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) shown += list.Opaque(0, x, y);
      // More than 24 of the 576 pixels must show at the large size, which rules out a picture that
      // is nearly all key colour.
      EXPECT_GT(shown, side) << resource;
      // At least one pixel must have matched the key.
      EXPECT_LT(shown, side * side) << resource;
    }
}

}  // namespace
}  // namespace brindle
