/*
 * Keeps a name and a lazily found axis for each direction, slot 0 for X and slot 1 for Y. Axis
 * fills an empty slot by looking the name up in the plot, while SetName and ObjectRemoved empty it
 * again.
 */
#include "desktop/plot/plot_axis_binding.h"

#include "desktop/plot/plot_axis.h"
#include "desktop/plot/plot_component.h"
#include "desktop/plot/plot_managers.h"
#include "platform/forms/text_utils.h"

namespace brindle {

bool TgPlotAxisBinding::SetName(bool x_kind, const std::string& name) {
  const int i = x_kind ? 0 : 1;
  if (name == names_[i]) return false;
  names_[i] = name;
  axes_[i] = nullptr;
  return true;
}

TgPlotAxis* TgPlotAxisBinding::Axis(const TgPlotComponent* plot, bool x_kind) {
  const int i = x_kind ? 0 : 1;
  if (axes_[i] == nullptr && plot != nullptr && !names_[i].empty()) {
    TgPlotObject* found =
        x_kind ? plot->GetXAxisByName(names_[i]) : plot->GetYAxisByName(names_[i]);
    // A failed lookup or an object of another type leaves the slot null, so the next call searches
    // again.
    axes_[i] = dynamic_cast<TgPlotAxis*>(found);
  }
  return axes_[i];
}

void TgPlotAxisBinding::ObjectRemoved(const TgPlotObject* object) {
  for (TgPlotAxis*& axis : axes_) {
    if (axis == object) axis = nullptr;
  }
}

void TgPlotAxisBinding::ObjectRenamed(const TgPlotObject* object) {
  auto follows = [&](int i) {
    return object == axes_[i] || pf::SameText(object->PreviousName(), names_[i]);
  };
  if (IsPlotKind(object, TgPlotKind::kXAxis) && follows(0)) {
    // The kept pointer stays, since the axis is still the same object.
    names_[0] = object->Name();
  } else if (IsPlotKind(object, TgPlotKind::kYAxis) && follows(1)) {
    names_[1] = object->Name();
  }
}

}  // namespace brindle
