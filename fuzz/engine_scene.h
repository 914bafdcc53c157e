// For fuzz targets that run input against a fixed scene: the scene packed from a
// description, loaded into a headless engine as a host loads it, and controllers attached,
// scheduled and started on an object as the action handlers do. Aborts when the scene
// cannot be made: that is the target's fault, not the input's.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/feed_blocks.h"
#include "player/behaviour/motion_controller.h"
#include "player/engine/content_root.h"
#include "player/engine/headless_engine.h"
#include "player/scene/property_object.h"
#include "testing/common/pack_writer.h"
#include "testing/common/scene_pack.h"

namespace plenar::fuzz {

inline std::vector<uint8_t> PackScene(std::string_view description) {
  std::vector<uint8_t> file;
  tools::PackError error;
  if (!tools::RegisterScenePackStatements() || !tools::PackObjectFile(description, &file, &error))
    abort();
  return file;
}

// The start of a description whose scene a view shows: head, a start view from the
// camera node `camera_id` (the caller adds it), the ambient-lit material 0 and the scene
// root, object 6, below which the caller's nodes hang ("parent 6"). `authoring` is the
// start view's authoring version.
inline std::string ViewedSceneStart(int camera_id, int authoring = 951) {
  return "version \"0951\"\n"
         "object HEAD { head 24 36 1 1 \"f\" nostr nostr nostr 951 0 nostr }\n"
         "object AHEA method 1 { chunk AHSB { i32 " +
         std::to_string(authoring) + " " + std::to_string(camera_id) +
         "; matrix 1 0 0 0.3  0 1 0 0.3  0 0 1 4  0 0 0 1 } end }\n"
         "object \"MAT \" { }\n"
         "object MATN parent 3 { material \"lit\" { ambient 0.6 1 0.6 0.4; diffuse 0.8 1 0.6 0.4 } "
         "}\n"
         "object \"OBJ \" { str \"scene\" }\n"
         "object NODE parent 5 { node \"root\" }\n";
}

// One view (unless the caller made its own), BeginLoad, the file, EndLoad.
inline void LoadScene(CHeadlessEngine& engine, const std::vector<uint8_t>& file, bool view = true) {
  if (view) engine.CreateView(1, false, 7);
  engine.BeginLoad(0);
  CContentRoot* content = engine.GetContentRoot();
  if (!content) abort();
  CDataFeed feed;
  FeedBlocks(feed, file.data(), file.size());
  if (!content->OpenObjectFile(&feed, kVersion0951, kMagicKvxf)) abort();
  engine.EndLoad(true);
}

// Starts the world of an interactive engine whose time follows SetWorldTime.
inline void StartManualWorld(CHeadlessEngine& engine) {
  engine.SetInteractive(true);
  engine.SetFrameRate(true, 1.0e30f);
  engine.SetWorldTime(0.0f);
  engine.StartStop(/*start=*/true, /*release_sound_manager=*/false);
}

// The controller plays on the object once (looping when loop is set); the caller owns it.
inline void PlayController(CEngine& engine, CTransformObject* object, CMotionController* c,
                           bool loop) {
  c->SetReferenceFlags(kRefLocal);
  c->SetLooping(loop ? 1 : 0);
  c->SetRepeatCount(1);
  c->SetOwnedByScheduler(false);
  if (CTransformAttachment* attachment = object->AddAttachment(c->GetHandle()))
    c->GetReferenceMatrix(object, attachment);
  engine.GetMotionScheduler()->Add(c);
  c->Start();
}

// The controller leaves the engine before it goes.
inline void StopController(CEngine& engine, CTransformObject* object, CMotionController* c) {
  engine.GetMotionScheduler()->Unlink(c);
  if (CTransformAttachment* attachment = object->FindAttachment(c))
    object->DeleteAttachment(attachment);
}

}  // namespace plenar::fuzz
