// Registers every published class of the instrument library with the class registry, so
// that form files and property tools create them by name. Enumerations need nothing
// further: their names travel with the properties that use them.
#pragma once

namespace brindle {

void RegisterInstrumentClasses();

}  // namespace brindle
