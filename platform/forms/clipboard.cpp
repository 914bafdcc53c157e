/*
 * Moves text and pictures between the window layer's clipboard and framework objects. Pictures
 * travel through a temporary TPicture in both directions, which converts between a graphic and a
 * pair of format number and bytes. The clipboard object keeps no copy of the content, so each read
 * asks the window layer again.
 */
#include "platform/forms/controls.h"

#include <algorithm>

#include "platform/forms/class_builder.h"
#include "platform/forms/picture.h"
#include "platform/window/backend.h"
#include "platform/window/input.h"

namespace platform::forms {

// ---------------------------------------------------------------------------------------
// Clipboard and registration.

std::string TClipboard::AsText() const { return window::GetClipboardText().value_or(""); }
void TClipboard::SetAsText(const std::string& text) { window::SetClipboardText(text); }
bool TClipboard::HasFormat(uint32_t format) const {
  return window::IsClipboardFormatAvailable(format);
}

// Accepts a picture, whose graphic is taken out, or a graphic itself. Null is refused before the
// clipboard is touched, so its old content survives.
void TClipboard::Assign(const TPersistent* source) {
  TPicture picture;
  if (const auto* held = dynamic_cast<const TPicture*>(source)) {
    picture.SetGraphic(held->Graphic());
  } else {
    if (source == nullptr) throw EInvalidGraphic("Cannot copy an empty picture");
    picture.SetGraphic(source);
  }
  auto [format, bytes] = picture.SaveToClipboardFormat();
  window::SetClipboardFormats({{format, std::move(bytes)}});
}

void TClipboard::AssignTo(TPersistent* dest) const {
  auto* picture = dynamic_cast<TPicture*>(dest);
  std::vector<uint32_t> formats;
  if (picture != nullptr) {
    // The bitmap last: the display's clipboard offers any image as one.
    formats = TPicture::ClipboardFormats();
    // The partition is stable, so the other formats keep the order in which TPicture lists them.
    std::stable_partition(formats.begin(), formats.end(),
                          [](uint32_t f) { return f != CF_BITMAP; });
  } else if (const uint32_t own = TPicture::ClipboardFormatOf(dest->ClassType())) {
    formats = {own};
  } else {
    // The destination is neither a picture nor of a class with a clipboard format, so the base
    // class decides.
    TPersistent::AssignTo(dest);
    return;
  }
  for (uint32_t format : formats) {
    std::optional<std::vector<uint8_t>> bytes = window::GetClipboardFormat(format);
    // Absent formats are skipped; the first one present is loaded and ends the search.
    if (!bytes) continue;
    TPicture read;
    read.LoadFromClipboardFormat(format, *bytes);
    if (picture != nullptr) {
      picture->Assign(&read);
    } else {
      dest->Assign(read.Graphic());
    }
    return;
  }
  throw EInvalidGraphic("The clipboard holds no picture of this kind");
}

TClipboard& Clipboard() {
  // Never destroyed: other objects may reach it while the process exits.
  static TClipboard& clipboard = *new TClipboard;
  return clipboard;
}

const ClassInfo& TClipboard::StaticClass() {
  static const ClassInfo& info = ClassBuilder<TClipboard>("TClipboard").Build();
  return info;
}

}  // namespace platform::forms
