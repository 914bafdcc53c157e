/*
 * Builds, draws and hit-tests one scroll button. The factory wires the callbacks, while drawing
 * and hit-testing read the button's own visibility and rectangle, so a hidden button neither
 * paints nor takes a press.
 */
#include "desktop/plot/plot_scroll_button.h"

#include <utility>

#include "desktop/instruments/draw_helpers.h"

namespace brindle {

std::unique_ptr<TgPlotButton> MakePlotScrollButton(TgPlotObject* container,
                                                   const std::string& name,
                                                   std::function<void()> click) {
  auto button = std::make_unique<TgPlotButton>(container->Owner(), TgPlotObjectHooks{});
  button->SetName(name);
  button->SetAutoRepeat(true);
  button->SetVisible(false);
  button->OnClick = TgPlotNotifyLink([action = std::move(click)](pf::TObject*) { action(); });
  // The container is held as a raw pointer, so it has to outlive the button; the click action
  // above is moved in and lives with its handler.
  button->OnInvalidate = TgPlotNotifyLink([container](pf::TObject*) { container->RepaintNow(); });
  return button;
}

void DrawPlotScrollButton(pf::TCanvas& canvas, const TgPlotButton& button, bool up) {
  if (!button.Visible()) return;
  const pf::TRect& r = button.ButtonRect();
  canvas.Brush()->SetStyle(pf::bsSolid);
  canvas.Brush()->SetColor(pf::clBtnFace);
  canvas.FillRect(r);
  DrawBevelFrame(canvas, r, button.Down() ? 0 : 1);
  const pf::TColor color = button.Enabled() ? pf::clBlack : pf::TColor(0x808080);
  canvas.Pen()->SetStyle(pf::psSolid);
  canvas.Pen()->SetColor(color);
  canvas.Brush()->SetColor(color);
  // A face from 0 to 16 has its centre at 8, so the triangle spans 4 to 12.
  const int32_t cx = (r.left + r.right) / 2;
  const int32_t cy = (r.top + r.bottom) / 2;
  DrawArrowTriangle(canvas, pf::TRect{cx - 4, cy - 2, cx + 4, cy + 2}, up ? 0 : 1);
}

bool PlotScrollButtonHit(const TgPlotButton& button, int32_t x, int32_t y) {
  return button.Visible() && pf::PtInRect(button.ButtonRect(), pf::Point(x, y));
}

}  // namespace brindle
