/*
 * Builds each base's class record on the first StaticClass call and keeps a static reference to
 * it, so later calls return the same record.
 */
#include "desktop/controls/object.h"

#include "platform/forms/class_builder.h"

namespace brindle {

using platform::forms::ClassBuilder;
using platform::forms::ClassInfo;

const ClassInfo& TQmxObject::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TQmxObject>("TQmxObject").Build();
  return info;
}

const ClassInfo& TQmxCollection::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TQmxCollection>("TQmxCollection").Build();
  return info;
}

}  // namespace brindle
