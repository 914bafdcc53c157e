// TgPlot, the trend plot a form holds, in its light form: two channels that take points
// and a painting that shows each channel's recent points as a polyline on a white area
// inside a sunken frame. It publishes only what every control publishes (geometry,
// Anchors and the like) and hands out its channels with GetChannel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "desktop/instruments/vcl_component.h"

namespace brindle {

// The points of one channel of this light plot, in the order appended. Points are kept until Clear.
class TgPlotStandInChannel {
 public:
  // Appends (x, y); returns the new point's index.
  int AppendPoint(double x, double y);
  int Count() const { return static_cast<int>(x_.size()); }
  // Index errors raise the framework's list index error.
  double GetX(int index) const;
  double GetY(int index) const;
  void Clear();

 private:
  friend class TgPlot;
  std::vector<double> x_;
  std::vector<double> y_;
  // The plot's repaint request.
  std::function<void()> on_change_;
};

class TgPlot : public TgCustomComponent {
 public:
  KVX_FORMS_CLASS(TgPlot, TgCustomComponent)
  static constexpr int kChannels = 2;
  // The X stretch shown: the last kXSpan units up to the largest X appended.
  static constexpr double kXSpan = 100;

  explicit TgPlot(pf::TComponent* owner);
  ~TgPlot() override;

  // Channel 0 or 1; other indexes raise the framework's list index error. The plot owns
  // its channels.
  TgPlotStandInChannel* GetChannel(int index) const;
  int ChannelCount() const { return kChannels; }

  // A sunken frame, a white area and each channel (red, then yellow) as a polyline over
  // the shown X stretch, Y fitted to the points shown.
  void PaintToCanvas(pf::TCanvas& canvas) override;

 private:
  std::vector<std::unique_ptr<TgPlotStandInChannel>> channels_;
};

}  // namespace brindle
