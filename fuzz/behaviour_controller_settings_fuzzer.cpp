// Controller and track settings as an object file stores them: a leading byte picks the
// class, the rest is its settings body. The controller (or track) is read, cloned,
// started, attached to an object under a camera and run for eight updates at fixed times,
// large jumps included; arcball and navigation controllers also get mouse and key input.
//
// Invariants: nothing crashes, hangs or trips the sanitizers.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "player/behaviour/compound_controller.h"
#include "player/behaviour/key_trigger_map.h"
#include "player/behaviour/motion_factory.h"
#include "player/behaviour/motion_test_engine.h"
#include "player/behaviour/motion_track.h"
#include "player/format/chunk_stream.h"
#include "player/format/memory_stream.h"
#include "player/format/tag.h"
#include "player/scene/property_object.h"

namespace {

using namespace plenar;

// The leading byte picks by position in this table and the next, so reordering or inserting
// changes the class that a stored input selects, the seeds included.
constexpr int32_t kControllerTypes[] = {41, 42, 43, 45, 53, 63, 64};
constexpr uint32_t kTrackTags[] = {MakeTag("7451"), MakeTag("7452"), MakeTag("7453"),
                                  MakeTag("7454"), MakeTag("7488")};
// The steps grow from ordinary frame lengths to values near the largest float, about 3.4e38. The
// last two are equal, so the final update comes with no time passed.
constexpr float kTimes[] = {0.0f, 16.0f, 33.0f, 1000.0f, 1.0e6f, 1.0e9f, 3.0e38f, 3.0e38f};

void RunController(testing::MotionTestEngine& engine, CChunkStream& stream, int32_t type) {
  std::unique_ptr<CMotionController> prototype = MakeMotionPrototype(type, &engine);
  if (!prototype) return;
  prototype->Read(stream);
  ConvertLegacyMotion(type, prototype.get(), 3999, 940);
  // Only the clone is started and updated, so copying the settings is exercised along with reading
  // them.
  std::unique_ptr<CMotionController> controller = prototype->Clone();
  if (!controller) return;

  CTransformObject camera(nullptr);
  camera.SetFlags(kObjectTransform | kObjectCamera);
  auto* object = new CTransformObject(nullptr);
  object->AddChild(&camera);
  CMatrix4x4 m;
  m.SetIdentity();
  m.SetTranslation(0, 0, -5);
  object->SetTransform(m);
  object->SetWorldTransform(m);
  engine.camera = &camera;
  controller->SetReferenceNode(&camera);
  CTransformAttachment* attachment = object->AddAttachment(controller->GetHandle());
  controller->GetReferenceMatrix(object, attachment);
  controller->Start();
  auto* compound = dynamic_cast<CCompoundController*>(controller.get());
  auto* navigation = dynamic_cast<CNavigationController*>(controller.get());
  for (int i = 0; i < 8; ++i) {
    if (compound) {
      // The last argument runs from 1 to 7 and then back to 1, which covers each nonzero
      // combination of three bits.
      compound->MouseDown(10 * i, 5 * i, static_cast<uint8_t>(1 + i % 7));
      // The first coordinate falls from 300 to -379 and the second rises from -40 to 79, so
      // negative positions are covered too.
      compound->MouseMove(&engine, 300 - 97 * i, 17 * i - 40, static_cast<uint8_t>(i % 7));
      // Rounds 6 and 7 press again after this release, so the attachment is deleted with the mouse
      // still down.
      if (i == 5) compound->MouseUp(0, 0, 7);
    }
    if (navigation) {
      const CKeyEntry* key = engine.key_table.FindByCode(i % 2 ? kKeyCodeArrowUp : 'z');
      navigation->KeyDown(key);
      // Round 6 is even, so the key released is 'z'; the up arrow gets no release.
      if (i == 6) navigation->KeyUp(key);
    }
    controller->Update(kTimes[i]);
    controller->ApplyToObject(object, attachment);
    object->SetWorldTransform(object->GetTransform());
  }
  object->DeleteAttachment(attachment);
  // The camera is local to this function while the engine belongs to the caller, so the engine
  // must not keep the pointer.
  engine.camera = nullptr;
}

void RunTrack(testing::MotionTestEngine& engine, CChunkStream& stream, uint32_t tag) {
  std::unique_ptr<CMotionTrack> track = CMotionTrack::ReadTrack(&engine, tag, stream);
  if (!track) return;
  track->SetHoldTime(25.0f);
  // The hold time is set before cloning, looping and ping-pong afterwards on the clone alone, so
  // the same times run through two different setups.
  std::unique_ptr<CMotionTrack> clone = track->Clone();
  clone->SetLooping(1);
  clone->SetPingPong(1);
  for (float t : kTimes) {
    track->Update(t);
    clone->Update(t);
  }
  clone->SetTime(1.0e30f);
  track->ScaleDuration(3.0f);
  track->GetMinValue();
  track->GetMaxValue();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The class byte has to exist, and size - 1 below would wrap round to a huge length for an empty
  // input.
  if (size < 1) return 0;
  testing::MotionTestEngine engine;
  CMemoryStream memory;
  memory.Write(data + 1, size - 1);
  auto stream = CChunkStream::InitOverMemory(memory, /*write=*/false);
  const size_t classes = std::size(kControllerTypes) + std::size(kTrackTags);
  // There are 7 controllers and 5 tracks, so a byte of 20 gives 20 % 12 = 8, which is track 8 - 7
  // = 1, "7452".
  const size_t pick = data[0] % classes;
  if (pick < std::size(kControllerTypes))
    RunController(engine, *stream, kControllerTypes[pick]);
  else
    RunTrack(engine, *stream, kTrackTags[pick - std::size(kControllerTypes)]);
  return 0;
}
