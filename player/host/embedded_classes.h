// The Java classes the player carries itself and serves to every page before the classes
// of an object file: their rows in registration order, and the class file images, which
// the class library hands over when it is linked in.
#pragma once

#include <cstdint>
#include <span>

namespace plenar {

class CEngine;

struct EmbeddedClassRow {
  const char* file_name;
  const char* class_name;
};

// The 37 rows in order ("World" twice, sharing one image).
std::span<const EmbeddedClassRow> EmbeddedClassRows();

// Stores the image of a class ("/" name); the bytes must live for the process. Returns
// false for a name that is not a row.
bool SetEmbeddedClassImage(const char* class_name, std::span<const uint8_t> image);
// The image of a class, empty when none was given.
std::span<const uint8_t> GetEmbeddedClassImage(const char* class_name);

// Appends one entry per row to the engine's class list, pointing at the images (not owned);
// a row whose image is missing has no bytes, and the class loader then looks elsewhere.
void RegisterEmbeddedClassRows(CEngine* engine);

}  // namespace plenar
