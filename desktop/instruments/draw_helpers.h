// Drawing helpers that every instrument shares.
#pragma once

#include "platform/forms/graphics.h"

namespace brindle {

// Style 0 a sunken edge, 1 a raised edge (the system's 3-D edge on all four sides); 2 the
// rectangle's outline in a solid clBtnShadow pen, filled with the canvas's brush, its
// right and bottom lines one pixel inside. Other styles draw nothing.
void DrawBevelFrame(platform::forms::TCanvas& canvas, const platform::forms::TRect& rect,
                    int style);

}  // namespace brindle
