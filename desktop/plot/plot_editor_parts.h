// For the plot editor's own files: its controls by name, and short names of their classes.
#pragma once

#include <string>
#include <string_view>

#include "desktop/instruments/editor_controls.h"
#include "desktop/instruments/editor_pickers.h"
#include "platform/forms/exceptions.h"

namespace brindle::plot_editor {

using Edit = TgComponentEditorEdit;
using CheckBox = TgComponentEditorCheckBox;
using ComboBox = TgComponentEditorComboBox;
using RadioGroup = TgComponentEditorRadioGroup;
using ListBox = TgComponentEditorListBox;
using ColorPicker = TgComponentEditorColorPicker;
using FontPicker = TgComponentEditorFontPicker;
using OpenPicker = TgComponentEditorOpenPicker;
using SavePicker = TgComponentEditorSavePicker;

// The named component of the form, which the description must hold with that class.
template <class T>
T* Part(const pf::TComponent* form, std::string_view name) {
  T* part = dynamic_cast<T*>(form->FindComponent(name));
  if (part == nullptr) {
    throw pf::EReadError("The plot editor's description lacks " + std::string(name));
  }
  return part;
}

}  // namespace brindle::plot_editor
