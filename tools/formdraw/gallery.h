// The gallery forms, built in code and written by the form writer into
// tools/formdraw/forms/ (formdraw --write-gallery DIR).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace formdraw {

// (file name, form text) of every gallery form.
std::vector<std::pair<std::string, std::string>> GalleryForms();

}  // namespace formdraw
