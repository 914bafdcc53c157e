#include "desktop/instruments/draw_helpers.h"

#include "platform/gdi/gdi.h"

namespace brindle {

namespace f = platform::forms;
namespace gdi = platform::gdi;

void DrawBevelFrame(f::TCanvas& canvas, const f::TRect& rect, int style) {
  switch (style) {
    case 0:
    case 1: {
      gdi::Dc* dc = canvas.Handle();
      if (dc == nullptr) return;
      gdi::Rect r{rect.left, rect.top, rect.right, rect.bottom};
      gdi::DrawEdge(*dc, &r, style == 0 ? gdi::kEdgeSunken : gdi::kEdgeRaised, gdi::kBfRect);
      break;
    }
    case 2:
      canvas.Pen()->SetStyle(f::psSolid);
      canvas.Pen()->SetColor(f::clBtnShadow);
      canvas.Polygon({{rect.left, rect.top},
                      {rect.right - 1, rect.top},
                      {rect.right - 1, rect.bottom - 1},
                      {rect.left, rect.bottom - 1}});
      break;
    default:
      break;
  }
}

}  // namespace brindle
