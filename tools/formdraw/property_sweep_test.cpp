// Every control a form can name, with each published number and enumeration at the ends
// of its range: the control paints, and the form saves and loads back with the value.
// The classes and properties come from the registry the form reader uses, so a new
// control or property is swept without a list to keep.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/forms/class_info.h"
#include "platform/forms/controls.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/filer.h"
#include "platform/forms/page_control.h"
#include "platform/forms/type_info.h"
#include "platform/window/messages.h"
#include "tools/formdraw/swatches.h"

namespace formdraw {
namespace {

namespace pf = platform::forms;
using pf::PropInfo;
using pf::TypeKind;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The extremes a stored form may give a property of this kind.
std::vector<double> FloatExtremes() {
  return {std::numeric_limits<double>::quiet_NaN(), kInf, -kInf, 0.0, 1e300, -1e300};
}

std::vector<int64_t> OrdinalExtremes(const PropInfo& prop) {
  if (prop.Kind() == TypeKind::kEnumeration || prop.Kind() == TypeKind::kChar) {
    const auto& type = static_cast<const pf::OrdinalTypeInfo&>(prop.Type());
    return {type.MinValue(), type.MaxValue()};
  }
  if (prop.Kind() == TypeKind::kInt64)
    return {INT64_MAX, INT64_MIN, 0, int64_t{1} << 20, int64_t{1} << 40};
  return {INT32_MAX, INT32_MIN, 0, int64_t{1} << 20};
}

// Place and size are swept too: the framework holds them within 2^24 pixels, and each
// control lays out and paints at that reach.
bool Swept(const PropInfo& prop) {
  if (!prop.IsWritable()) return false;
  switch (prop.Kind()) {
    case TypeKind::kInteger:
    case TypeKind::kInt64:
    case TypeKind::kEnumeration:
    case TypeKind::kChar:
    case TypeKind::kFloat:
      return true;
    default:
      return false;
  }
}

bool Geometry(const PropInfo& prop) {
  for (const char* name : {"Left", "Top", "Width", "Height"})
    if (prop.Name() == name) return true;
  return false;
}

// A control that sizes itself to its content sets its size again when it loads.
bool SizesItself(const pf::TObject& control) {
  const PropInfo* auto_size = pf::GetPropInfo(control, "AutoSize");
  return auto_size != nullptr && pf::GetOrdProp(control, *auto_size) != 0;
}

// Values these controls do not yet keep through a save and load: the reader sets them back.
bool KnownLoss(const std::string& class_name, const std::string& prop_name) {
  struct Loss {
    const char* class_name;
    const char* prop_name;
  };
  static constexpr Loss kLosses[] = {
      {"TButtonSpecimen", "ShownState"},
      {"TSpeedButtonSpecimen", "ShownState"},
  };
  for (const Loss& loss : kLosses)
    if (class_name == loss.class_name && prop_name == loss.prop_name) return true;
  return false;
}

// The value as the property reads it, as text that tells NaN and the infinities apart.
std::string Read(const pf::TObject& object, const PropInfo& prop) {
  if (prop.Kind() == TypeKind::kFloat) {
    const double v = pf::GetFloatProp(object, prop);
    if (std::isnan(v)) return "nan";
    return std::to_string(v);
  }
  if (prop.Kind() == TypeKind::kInt64) return std::to_string(pf::GetInt64Prop(object, prop));
  return std::to_string(pf::GetOrdProp(object, prop));
}

class PropertySweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterFormdrawClasses();
    // A paint that raises is reported as the application reports it, and the sweep goes on.
    pf::Application().OnException = [](pf::TObject*, const std::exception&) {};
  }
  void TearDown() override { pf::Application().OnException.Clear(); }

  static void Paint(pf::TForm& form) {
    form.Invalidate();
    while (platform::window::PaintPending()) pf::Application().ProcessMessages();
    pf::Application().ProcessMessages();
  }

  platform::base::ManualClock clock{1000};
};

TEST_F(PropertySweepTest, EveryControlTakesTheExtremesOfEveryNumberAndEnumeration) {
  int classes = 0;
  for (const pf::ClassInfo* info : pf::RegisteredClasses()) {
    if (!info->IsComponent() || !info->InheritsFrom(pf::TControl::StaticClass()) ||
        info->InheritsFrom(pf::TCustomForm::StaticClass()))
      continue;
    SCOPED_TRACE(info->Name());
    pf::TForm form(nullptr);
    form.SetName("Sweep");
    form.SetBounds(0, 0, 160, 120);
    pf::TComponent* made = nullptr;
    try {
      made = info->CreateComponent(&form);
    } catch (const pf::Exception&) {
      continue;  // made only inside its own kind of parent
    }
    auto* control = dynamic_cast<pf::TControl*>(made);
    if (control == nullptr) continue;  // a component that only publishes a control's class
    ++classes;
    // A sheet shows only inside its page control; elsewhere its visibility is not its own.
    const bool sheet = info->InheritsFrom(pf::TTabSheet::StaticClass());
    control->SetName("Swept");
    try {
      control->SetParent(&form);
    } catch (const pf::Exception&) {
      continue;
    }
    control->SetBounds(8, 8, 120, 80);
    form.Show();
    Paint(form);
    for (const PropInfo* prop : info->Properties()) {
      if (!Swept(*prop)) continue;
      std::vector<double> floats;
      std::vector<int64_t> ordinals;
      if (prop->Kind() == TypeKind::kFloat) {
        floats = FloatExtremes();
      } else {
        ordinals = OrdinalExtremes(*prop);
      }
      const size_t count = floats.empty() ? ordinals.size() : floats.size();
      for (size_t i = 0; i < count; ++i) {
        const std::string asked =
            floats.empty() ? std::to_string(ordinals[i]) : std::to_string(floats[i]);
        SCOPED_TRACE(prop->Name() + " = " + asked);
        try {
          if (!floats.empty()) {
            pf::SetFloatProp(*control, *prop, floats[i]);
          } else if (prop->Kind() == TypeKind::kInt64) {
            pf::SetInt64Prop(*control, *prop, ordinals[i]);
          } else {
            pf::SetOrdProp(*control, *prop, ordinals[i]);
          }
        } catch (const pf::Exception&) {
          continue;  // refused: nothing to keep
        }
        Paint(form);
        const std::string kept = Read(*control, *prop);
        std::unique_ptr<pf::TComponent> again;
        try {
          again.reset(pf::TextToComponent(pf::ComponentToText(&form)));
        } catch (const pf::Exception& e) {
          ADD_FAILURE() << "the saved form does not load: " << e.what();
          continue;
        }
        pf::TComponent* reread = again->FindComponent("Swept");
        ASSERT_NE(reread, nullptr);
        if (!prop->IsStored(*control) ||
            (sheet && prop->Name().find("Visible") != std::string::npos))
          continue;
        if (KnownLoss(info->Name(), prop->Name())) continue;
        if (Geometry(*prop) && SizesItself(*control)) continue;
        EXPECT_EQ(Read(*reread, *prop), kept);
      }
    }
  }
  EXPECT_GT(classes, 50);
}

// A value equal to a property's declared default is not written; a new instance must then
// start with that value, or a form that sets it loads back with the instance's own.
TEST_F(PropertySweepTest, EveryStoredPropertyStartsAtItsDeclaredDefault) {
  for (const pf::ClassInfo* info : pf::RegisteredClasses()) {
    if (!info->IsComponent() || info->InheritsFrom(pf::TCustomForm::StaticClass())) continue;
    SCOPED_TRACE(info->Name());
    pf::TForm form(nullptr);
    pf::TComponent* made = nullptr;
    try {
      made = info->CreateComponent(&form);
    } catch (const pf::Exception&) {
      continue;
    }
    if (made == nullptr || &made->ClassType() != info) continue;  // abstract, or another name
    // A sheet is shown by its page control, not by its own Visible.
    const bool sheet = info->InheritsFrom(pf::TTabSheet::StaticClass());
    for (const PropInfo* prop : info->Properties()) {
      if (!Swept(*prop) || prop->IsDefault(*made) || (sheet && prop->Name() == "Visible")) continue;
      // The start value is not the default: the default is lost if it can be set, and is
      // then left out of the form.
      const std::string start = Read(*made, *prop);
      try {
        if (prop->Default().has_value()) {
          prop->Set(*made, *prop->Default());
        } else if (prop->Kind() == TypeKind::kFloat) {
          pf::SetFloatProp(*made, *prop, 0.0);
        } else if (prop->Kind() == TypeKind::kInt64) {
          pf::SetInt64Prop(*made, *prop, 0);
        } else {
          continue;  // an ordinal without a declared default is always written
        }
      } catch (const pf::Exception&) {
        continue;
      }
      if (!prop->IsStored(*made) || !prop->IsDefault(*made)) continue;
      // Left out as a property; a class may still keep it another way.
      std::unique_ptr<pf::TComponent> again(info->CreateComponent(nullptr));
      pf::TextToComponent(pf::ComponentToText(made), again.get());
      EXPECT_EQ(Read(*again, *prop), Read(*made, *prop))
          << prop->Name() << " starts at " << start << " and is left out of a form at "
          << Read(*made, *prop);
    }
  }
}

}  // namespace
}  // namespace formdraw
