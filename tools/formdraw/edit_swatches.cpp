#include "tools/formdraw/edit_swatches.h"

#include "platform/forms/class_builder.h"

namespace formdraw {

using pf::ClassBuilder;
using pf::ClassInfo;

namespace {

constexpr const char* kPartNames[] = {"up", "down", "left", "right"};
constexpr const char* kPartStateNames[] = {"normal", "hot", "pressed", "disabled"};

}  // namespace

const ClassInfo& TSpinButtonSpecimen::StaticClass() {
  using S = TSpinButtonSpecimen;
  static const ClassInfo& info = ClassBuilder<S>("TSpinButtonSpecimen")
                                     .Property("ShownStates", &S::ShownStates, &S::ShownStates)
                                     .Default(0)
                                     .Build();
  return info;
}

void TSpinButtonSpecimen::Paint() {
  if (Enabled()) {
    int shift = 0;
    for (int p = brindle::spUp; p <= brindle::spRight; ++p) {
      const auto part = static_cast<brindle::TQmxSpinPart>(p);
      if (!Parts().Contains(part)) continue;
      SetPartState(part, static_cast<brindle::TQmxSpinPartState>((ShownStates >> shift) & 3));
      shift += 4;
    }
  }
  TQmxSpinButton::Paint();
}

std::string DescribeEditState(pf::TComponent* component) {
  std::string line;
  if (auto* spin = dynamic_cast<brindle::TQmxSpinButton*>(component)) {
    line += ",\"parts\":{";
    bool first = true;
    for (int p = brindle::spUp; p <= brindle::spRight; ++p) {
      const auto part = static_cast<brindle::TQmxSpinPart>(p);
      if (!spin->Parts().Contains(part)) continue;
      line += std::string(first ? "" : ",") + "\"" + kPartNames[p] + "\":\"" +
              kPartStateNames[spin->PartState(part)] + "\"";
      first = false;
    }
    line += "}";
  }
  return line;
}

void RegisterEditSpecimens() {
  brindle::RegisterSpinClasses();
  pf::RegisterClasses({&TSpinButtonSpecimen::StaticClass()});
}

}  // namespace formdraw
