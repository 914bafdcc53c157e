// Pictures: texture images whose pixels are computed, not stored. The file gives a name,
// a size and the parameters of one of four generators (a linear gradient at an angle, a
// radial gradient, a rotated checkerboard, a four-corner gradient); the picture fills its
// 32-bit pixels as soon as the generator has been read.
//
// "CIPR" body, chunks until "END ":
//
//   CIPR   string name, i32 width, i32 height (both 1 to kMaxImageSide); the pixels are
//          allocated, zero, once; a later CIPR chunk changes nothing
//   7478   linear gradient     | each a chunk list until "END " in which every "7475"
//   7479   radial gradient     | chunk sets the parameters (a later one wins); the new
//   7480   checkerboard        | generator replaces the previous one and fills the pixels
//   7481   corner gradient     | (nothing before the CIPR chunk)
//
// "7475" bodies (colours are u32 0x00RRGGBB):
//   linear   colour 1, colour 2, colour 3, f32 angle, f32 middle position, u8 use middle
//   radial   colour 1, colour 2, colour 3, f32 centre x, f32 centre y, f32 middle
//            position, u8 use middle
//   checker  colour 1, colour 2, f32 cell width, f32 cell height, f32 angle
//   corner   corner 1 (row 0, column 0), corner 2 (row 0, last column), corner 3 (last
//            row, column 0), corner 4 (last row, last column)
//
// Write writes the CIPR chunk and the generator's chunk with its parameters, so a written
// picture reads back with its pixels.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "player/scene/texture_bitmap.h"

namespace plenar {

class CChunkStream;
class CClassRegistry;
class CPictureObject;

inline constexpr uint32_t kTagPictureParams = MakeTag("7475");

// Generator types and the chunk tags they are stored under.
enum PictureGeneratorType : int16_t {
  kLinearGradient = 5,
  kRadialGradient = 6,
  kChecker = 7,
  kCornerGradient = 8,
};
uint32_t PictureGeneratorTag(int16_t type);

class CPictureGenerator {
 public:
  struct Colour {
    float red, green, blue;  // 0 to 1
  };

  virtual ~CPictureGenerator() = default;
  // Fills the owner's pixels and marks it changed; nothing without an owner or pixels.
  virtual void Generate() = 0;
  // Writes the "7475" chunk of the parameters and "END ". True while the stream is ok.
  virtual bool Write(CChunkStream& stream);
  // Reads the chunk list; every "7475" chunk sets the parameters. True while the stream
  // is ok.
  virtual bool Read(CChunkStream& stream);

  int16_t GetType() const { return type_; }
  CPictureObject* GetOwner() const { return owner_; }
  void SetOwner(CPictureObject* owner) { owner_ = owner; }
  // The parameters, shared by all types with the meanings their classes give them.
  std::array<Colour, 3> colours;
  float middle_position = 0.5f;
  uint8_t use_middle = 0;
  float a = 0, b = 0, c = 0;  // linear: angle; radial: centre x, y; checker: w, h, angle
  Colour corner3{0, 0, 1}, corner4{1, 1, 1};

 protected:
  explicit CPictureGenerator(int16_t type) : type_(type) {}
  virtual void ReadParams(CChunkStream& chunk) = 0;
  virtual void WriteParams(CChunkStream& chunk) const = 0;

 private:
  int16_t type_;
  CPictureObject* owner_ = nullptr;
};

// A generator of the type (5 to 8) with its default parameters; null for another type.
std::unique_ptr<CPictureGenerator> CreatePictureGenerator(int16_t type);
// A copy with every parameter and no owner; null for null.
std::unique_ptr<CPictureGenerator> ClonePictureGenerator(const CPictureGenerator* generator);

class CPictureObject : public CTextureBitmap {
 public:
  // Tag "CIPR", no size, pixels or generator.
  CPictureObject();
  ~CPictureObject() override;

  bool Read(CChunkStream& stream) override;
  bool Write(CChunkStream& stream) override;
  std::unique_ptr<CTextureBitmap> CopyGenerated() override { return Clone(); }

  // Refills the pixels from the generator; nothing without one.
  void Generate();
  // Same name and size, a copy of the generator, pixels generated anew; null when memory
  // runs out.
  std::unique_ptr<CPictureObject> Clone() const;
  CPictureGenerator* GetGenerator() const { return generator_.get(); }
  // Takes the generator, becomes its owner and generates.
  void SetGenerator(std::unique_ptr<CPictureGenerator> generator);
  // The size and zero pixels of a new picture; false for a size outside 1 to
  // kMaxImageSide, when it has pixels already or memory runs out.
  bool Allocate(int32_t width, int32_t height);
  uint32_t* Pixels() const { return PixelData(); }

 private:
  std::unique_ptr<CPictureGenerator> generator_;
};

// Registers "CIPR". False when the registration fails.
bool RegisterPictureClass(CClassRegistry& registry);

}  // namespace plenar
