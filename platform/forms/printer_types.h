// Settings of the framework's printer that components keep before any printing exists.
#pragma once

#include "platform/forms/type_info.h"

namespace platform::forms {

enum TPrinterOrientation { poPortrait, poLandscape };
KVX_FORMS_ENUM(TPrinterOrientation, poPortrait, poLandscape)

}  // namespace platform::forms
