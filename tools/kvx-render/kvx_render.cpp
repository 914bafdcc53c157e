// kvx-render FILE OUT.png [--size WxH] [--sampling 1|2] [--block N]: loads an object file
// as a download would deliver it (in blocks of N bytes, 512 by default), builds its scene
// and draws one frame through the software render device, looking at the whole scene
// from in front, and writes the frame as a PNG. Prints what was drawn.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/file_bytes.h"
#include "platform/base/output_file.h"
#include "platform/base/png_io.h"
#include "platform/base/program.h"
#include "player/engine/content_root.h"
#include "player/engine/render_layer_services.h"
#include "player/format/format_classes.h"
#include "player/render/raster_target.h"
#include "player/render/render_classes.h"
#include "player/render/render_device_soft.h"
#include "player/scene/bounding_box.h"
#include "player/scene/projection.h"
#include "player/scene/scene_classes.h"
#include "testing/common/feed_producer.h"

namespace {

// Draws one picture of an object file's scene with no window or view involved. Main reads the
// arguments, loads the bytes into a content root, updates the scene's transforms and takes its
// box, from which FitProjection places the eye. The order carries meaning: classes are registered
// before the load, the box is asked for after the transforms, and the pixels are read after the
// command buffers are drawn. A bad option value or a failed step ends with status 1, a missing or
// surplus path with 2.
constexpr char kUsage[] =
    "usage: kvx-render FILE OUT.png [--size WxH] [--sampling 1|2] [--block N]\n"
    "Loads the object file in blocks of N bytes (512 by default), draws one frame of its\n"
    "scene through the software renderer at W x H pixels (320 x 240 by default; sampling 2\n"
    "draws at twice the size and averages) and writes it as a PNG.\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "kvx-render: %s\n", message.c_str());
  return 1;
}

// The whole text has to be the number: "12x" stops before the x and is refused, as are an empty
// text and a value too large for int. After trailing characters *value already holds the number
// read so far (12 here), so callers must not go on with it after false.
bool ParseInt(std::string_view text, int* value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size();
}

// Places the eye in front of the box (on its +z side, looking along -z) far enough back
// that the box fits the default window with a margin.
void FitProjection(const plenar::CBoundingBox& box, plenar::CProjection* projection) {
  // These values stand for a scene without a box, known by its x_min above x_max: the eye then
  // looks at the origin as if at a sphere of radius 1.
  float cx = 0, cy = 0, cz = 0, radius = 1;
  if (!(box.x_min > box.x_max)) {
    cx = (box.x_min + box.x_max) * 0.5f;
    cy = (box.y_min + box.y_max) * 0.5f;
    cz = (box.z_min + box.z_max) * 0.5f;
    const float dx = box.x_max - box.x_min, dy = box.y_max - box.y_min, dz = box.z_max - box.z_min;
    // Half the diagonal is the radius of a sphere round the box, so the fit doesn't depend on the
    // box's proportions. A box of 2 x 2 x 1 has a diagonal of 3 and a radius of 1.5, which puts
    // the eye 4 away. The floor keeps a box of a single point from giving a distance of 0.
    radius = std::max(0.5f * std::sqrt(dx * dx + dy * dy + dz * dz), 1e-3f);
  }
  // The window is 1 wide and 0.75 high at the reference distance 1: the narrower
  // half-angle has a tangent of 0.375.
  const float distance = radius / 0.375f;
  const float reference = projection->GetReference().z;
  // The centre of projection sits at the reference point in viewing coordinates.
  projection->SetEye(cx, cy, cz + distance - reference);
  projection->SetDirection(0, 0, 1);
  projection->SetUp(0, 1, 0);
  // Both planes leave room round the sphere: with radius 1.5 and distance 4 they lie at 1 and 7,
  // while the sphere reaches from 2.5 to 5.5.
  projection->SetNearPlane(std::max(distance - 2 * radius, distance * 1e-3f));
  projection->SetFarPlane(distance + 2 * radius);
}

int Main(int argc, char** argv) {
  const char* in_path = nullptr;
  const char* out_path = nullptr;
  int width = 320, height = 240, sampling = 1, block = 512;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--size" && i + 1 < argc) {
      const std::string_view size = argv[++i];
      const size_t x = size.find('x');
      // The search result is tested first because npos + 1 wraps to 0, which would parse the whole
      // text as the height. "640x480" splits at index 3 into 640 and 480.
      if (x == std::string_view::npos || !ParseInt(size.substr(0, x), &width) ||
          !ParseInt(size.substr(x + 1), &height) || width < 1 || height < 1 || width > 8192 ||
          height > 8192) {
        return Fail("--size wants WxH between 1x1 and 8192x8192");
      }
    } else if (arg == "--sampling" && i + 1 < argc) {
      if (!ParseInt(argv[++i], &sampling) || (sampling != 1 && sampling != 2)) {
        return Fail("--sampling wants 1 or 2");
      }
    } else if (arg == "--block" && i + 1 < argc) {
      if (!ParseInt(argv[++i], &block) || block < 1) return Fail("--block wants a positive size");
    } else if (!in_path) {
      in_path = argv[i];
    } else if (!out_path) {
      out_path = argv[i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (!in_path || !out_path) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The output name is judged before anything is read, so a refused name costs no load.
  if (std::string refusal =
          platform::base::NamedOutputRefusal(out_path, platform::base::kPngOutput);
      !refusal.empty()) {
    return Fail(refusal);
  }

  std::vector<uint8_t> file;
  if (std::string why; !platform::base::ReadInputBytes(in_path, &file, &why)) return Fail(why);

  plenar::CClassRegistry& registry = plenar::CClassRegistry::Instance();
  // The load needs these classes to make objects from the file, and the first registration that
  // fails ends the chain.
  if (!plenar::RegisterFormatClasses(registry) || !plenar::RegisterSceneClasses(registry) ||
      !plenar::RegisterRenderClasses(registry)) {
    return Fail("out of memory");
  }
  plenar::InstallRenderLayerServices();
  plenar::CContentRoot root;
  const int status = plenar::tools::LoadObjectFile(root, file, static_cast<size_t>(block));
  if (!plenar::tools::LoadSucceeded(status))
    return Fail(std::string(in_path) + ": " + plenar::tools::DescribeLoadStatus(status));
  std::printf("loaded %s: %zu bytes, status %d\n", in_path, file.size(), status);

  plenar::CMatrix4x4 identity;
  identity.SetIdentity();
  // An identity parent leaves the scene in its own coordinates, the ones in which FitProjection
  // then places the eye.
  root.UpdateSceneTransforms(identity);
  plenar::CBoundingBox box;
  root.GetSceneBox(&box);
  plenar::CProjection projection;
  FitProjection(box, &projection);

  plenar::CRenderDeviceSoft device;
  if (!device.Init()) return Fail("cannot make the software device");
  device.SetSampling(sampling, sampling);
  device.SetSize(width, height);
  device.SetProjection(&projection);
  plenar::CRasterBackground background;
  // The covered count below compares with this same value, so its top byte has to stay 0 to match
  // the masked pixels.
  background.colour = 0x00303840;
  device.SetBackground(&background);

  // One frame as a view draws it.
  device.Clear(0);
  device.SelectEye(0);
  device.SetPixelOffset(0, 0);
  device.BeginFrame();
  root.Draw(device);
  device.DrawCommandBuffer();

  const plenar::CRasterTarget* target = device.GetCurrentTarget();
  if (!target || !target->GetPixels()) return Fail("no frame was drawn");
  size_t covered = 0;
  // The cast comes before the product, so the multiplication is done in size_t and not in int.
  const size_t count = static_cast<size_t>(target->GetWidth()) * target->GetHeight();
  for (size_t i = 0; i < count; ++i) {
    // Only the colour bits are compared. A face pixel that comes out in exactly the background
    // colour counts as not drawn, so the printed number is a lower bound.
    if ((target->GetPixels()[i] & 0xFFFFFF) != background.colour) ++covered;
  }
  std::printf("frame %dx%d (sampling %d): %d faces facing the eye, %zu of %zu pixels drawn\n",
              target->GetWidth(), target->GetHeight(), sampling, device.GetFaceCount(), covered,
              count);
  std::string error;
  const platform::base::PngImage png =
      platform::base::PngFromPixels(target->GetPixels(), static_cast<uint32_t>(target->GetWidth()),
                                    static_cast<uint32_t>(target->GetHeight()));
  if (!platform::base::WritePng(out_path, png, &error)) return Fail(error);
  std::printf("wrote %s\n", out_path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::RunProgram("kvx-render", argc, argv, Main);
}
