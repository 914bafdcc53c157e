#include "desktop/plot/plot.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "desktop/instruments/draw_helpers.h"
#include "platform/forms/arith.h"
#include "platform/forms/class_builder.h"
#include "platform/forms/colors.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/format.h"

namespace brindle {

namespace {

using pf::ClassBuilder;
using pf::ClassInfo;

[[noreturn]] void ListIndexError(int index) {
  throw pf::EListError(pf::Format(pf::kSListIndexError, {index}));
}

// Inside the two-pixel sunken edge.
constexpr int32_t kEdge = 2;

}  // namespace

int TgPlotStandInChannel::AppendPoint(double x, double y) {
  x_.push_back(x);
  y_.push_back(y);
  if (on_change_) on_change_();
  return Count() - 1;
}

double TgPlotStandInChannel::GetX(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return x_[static_cast<size_t>(index)];
}

double TgPlotStandInChannel::GetY(int index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return y_[static_cast<size_t>(index)];
}

void TgPlotStandInChannel::Clear() {
  x_.clear();
  y_.clear();
  if (on_change_) on_change_();
}

TgPlot::TgPlot(pf::TComponent* owner) : TgCustomComponent(owner) {
  SetBounds(Left(), Top(), 200, 150);
  SetBorderStyle(gbsLowered);
  for (int i = 0; i < kChannels; ++i) {
    channels_.push_back(std::make_unique<TgPlotStandInChannel>());
    channels_.back()->on_change_ = [this] { InvalidateChange(); };
  }
}

TgPlot::~TgPlot() = default;

TgPlotStandInChannel* TgPlot::GetChannel(int index) const {
  if (index < 0 || index >= kChannels) ListIndexError(index);
  return channels_[static_cast<size_t>(index)].get();
}

void TgPlot::PaintToCanvas(pf::TCanvas& canvas) {
  DrawBackGround(canvas, pf::clWhite);

  // The X stretch ends at the largest X, or kXSpan after the smallest while the points
  // cover less than that, so that a young trace grows from the left.
  double x_min = std::numeric_limits<double>::infinity();
  double x_max = -x_min;
  for (const auto& channel : channels_) {
    for (int i = 0; i < channel->Count(); ++i) {
      const double x = channel->GetX(i);
      if (!std::isfinite(x)) continue;
      x_min = std::min(x_min, x);
      x_max = std::max(x_max, x);
    }
  }
  if (!std::isfinite(x_max)) return;
  const double x_hi = std::max(x_max, x_min + kXSpan);
  const double x_lo = x_hi - kXSpan;
  const auto shown = [&](double x, double y) {
    return std::isfinite(x) && std::isfinite(y) && x >= x_lo && x <= x_hi;
  };

  double y_lo = std::numeric_limits<double>::infinity();
  double y_hi = -y_lo;
  for (const auto& channel : channels_) {
    for (int i = 0; i < channel->Count(); ++i) {
      const double x = channel->GetX(i);
      const double y = channel->GetY(i);
      if (!shown(x, y)) continue;
      y_lo = std::min(y_lo, y);
      y_hi = std::max(y_hi, y);
    }
  }
  if (!std::isfinite(y_lo)) return;
  if (y_hi - y_lo < 1e-12 * std::max(1.0, std::abs(y_hi))) {
    y_lo -= 1;
    y_hi += 1;
  }

  const int32_t left = kEdge;
  const int32_t top = kEdge;
  const int32_t width = Width() - 2 * kEdge;
  const int32_t height = Height() - 2 * kEdge;
  if (width <= 1 || height <= 1) return;
  const auto px = [&](double x) {
    return left + static_cast<int32_t>(pf::Round((x - x_lo) / kXSpan * (width - 1)));
  };
  const auto py = [&](double y) {
    return top + height - 1 -
           static_cast<int32_t>(pf::Round((y - y_lo) / (y_hi - y_lo) * (height - 1)));
  };

  const pf::TColor colors[kChannels] = {pf::clRed, pf::clYellow};
  canvas.Pen()->SetStyle(pf::psSolid);
  canvas.Pen()->SetWidth(1);
  for (int c = 0; c < kChannels; ++c) {
    const TgPlotStandInChannel& channel = *channels_[static_cast<size_t>(c)];
    canvas.Pen()->SetColor(colors[c]);
    std::vector<platform::gdi::Point> line;
    // A gap (a point not shown) ends one polyline; a lone point is a pixel.
    const auto flush = [&] {
      if (line.size() == 1) canvas.SetPixel(line[0].x, line[0].y, colors[c]);
      if (line.size() > 1) {
        canvas.Polyline(line);
        // A polyline leaves out its end point; the newest point must show.
        canvas.SetPixel(line.back().x, line.back().y, colors[c]);
      }
      line.clear();
    };
    for (int i = 0; i < channel.Count(); ++i) {
      const double x = channel.GetX(i);
      const double y = channel.GetY(i);
      if (!shown(x, y)) {
        flush();
        continue;
      }
      line.push_back({px(x), py(y)});
    }
    flush();
  }
}

const ClassInfo& TgPlot::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TgPlot>("TgPlot").Build();
  return info;
}

}  // namespace brindle
