/*
 * Supplies the fallbacks of the object model's base classes: registering their class information,
 * passing an assignment from target to source, and streaming extra properties through the class
 * registry.
 */
#include "platform/forms/persistent.h"

#include "platform/forms/class_builder.h"
#include "platform/forms/exceptions.h"
#include "platform/forms/filer.h"
#include "platform/forms/text_utils.h"

namespace platform::forms {

const ClassInfo& TObject::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TObject>("TObject").Build();
  return info;
}

bool TObject::ClassNameIs(std::string_view name) const { return SameText(ClassName(), name); }

const ClassInfo& TPersistent::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TPersistent>("TPersistent").Build();
  return info;
}

void TPersistent::Assign(const TPersistent* source) {
  if (source != nullptr) {
    // The source gets a chance to copy itself into this object; if its class does not override
    // AssignTo, the call comes back to AssignError here and throws.
    source->AssignTo(this);
  } else {
    AssignError(nullptr);
  }
}

void TPersistent::AssignTo(TPersistent* dest) const { dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* source) const {
  const std::string source_name = source != nullptr ? source->ClassName() : "nil";
  throw EConvertError("Cannot assign a " + source_name + " to a " + ClassName());
}

void TPersistent::DefineProperties(TFiler& filer) {
  // ClassType is virtual, so these are the extra properties of the object's actual class.
  for (const PropInfo* prop : ClassType().ExtraProperties()) {
    filer.DefineProperty(
        prop->Name(), [this, prop](TReader& reader) { reader.ReadPropValue(*this, *prop); },
        [this, prop](TWriter& writer) { writer.WritePropValue(*prop, prop->Get(*this)); }, true);
  }
}

std::string TPersistent::GetNamePath() const { return ClassName(); }

}  // namespace platform::forms
