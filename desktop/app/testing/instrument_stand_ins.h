// Light classes under the names of the demo form's instruments (slider, tank, pipe,
// pipe joint, analog display, panel), for tests and tools that read the demo form where
// those instruments are not registered: each keeps the properties the stored form and
// the form's handlers use, with the position model of TgPositionComponent where the
// instrument has one, and paints a plain box.
#pragma once

#include <string>
#include <vector>

namespace brindle::testing {

// Registers a light class for each of those names that no class is registered under
// yet; returns every name a light class stands in for (none once every instrument is
// registered by its own library).
std::vector<std::string> RegisterMissingInstruments();

}  // namespace brindle::testing
