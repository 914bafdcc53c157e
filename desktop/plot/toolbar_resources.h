// The toolbar's button images as bitmap resources: "AUTO", "PAUSE", "SCROLL", "ZOOM",
// "ZOOMOUT", "ZOOMIN", "SELECT", "SCROLLBOX", "CURSOR", "PROPERTIES", "COPY", "SAVE" and
// "PRINTER" at 24 x 24, and the same names after "SMALL" at 16 x 16; 16 colours, teal
// ($808000) where the face shows through.
#pragma once

namespace brindle {

// Registers them (again harmless).
void RegisterToolBarImages();

}  // namespace brindle
