// The instruments' gallery forms: sliders, tanks, pipes and joints, analog displays, each
// in its static states.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace formdraw {

// (file name, form text) of every instrument gallery form.
std::vector<std::pair<std::string, std::string>> InstrumentGalleryForms();

}  // namespace formdraw
