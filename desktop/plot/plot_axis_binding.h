// An object's binding to one X and one Y axis of its plot by name, as channels and limits
// hold it: the names are what is stored, the axes are looked up (case ignored) on first
// use and kept until the name changes or the axis goes away, and a renamed axis takes its
// bindings with it.
#pragma once

#include <string>

namespace brindle {

class TgPlotAxis;
class TgPlotComponent;
class TgPlotObject;

class TgPlotAxisBinding {
 public:
  const std::string& Name(bool x_kind) const { return names_[x_kind ? 0 : 1]; }
  // Stores name and drops the axis found for the old one; false when it is unchanged.
  bool SetName(bool x_kind, const std::string& name);
  // The axis of plot the name binds, found on first use; null when none is (or no plot).
  TgPlotAxis* Axis(const TgPlotComponent* plot, bool x_kind);
  // Another object is being removed: a kept axis is let go.
  void ObjectRemoved(const TgPlotObject* object);
  // Another object was renamed: a binding to that axis takes its new name. The kept axis
  // may not be looked up yet, so the old name counts too.
  void ObjectRenamed(const TgPlotObject* object);

 private:
  std::string names_[2];
  TgPlotAxis* axes_[2] = {nullptr, nullptr};
};

}  // namespace brindle
