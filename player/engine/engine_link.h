// The two chunk objects through which an engine hears of the objects of its content
// tree. Both are attachments of the content root and subscribe to messages by tag:
//
//   CEngineLink ("CCLK")    gives attached nodes their property objects and the engine,
//                           records the scene header, lists loaded mesh nodes and lets
//                           the material pool take in their materials
//   CEngineBinder ("5PTS")  gives keyframe blocks and scene managers their engine
#pragma once

#include "player/format/chunk_object.h"

namespace plenar {

class CEngine;

inline constexpr uint32_t kTagEngineLink = MakeTag("CCLK");
inline constexpr uint32_t kTagEngineBinder = MakeTag("5PTS");

class CEngineLink : public CChunkObject {
 public:
  explicit CEngineLink(CEngine* engine);

  // Subscribes to what the link hears of (some of it is acted on by later classes).
  void SubscribeAll();
  // Returns 0.
  int HandleMessage(int id, MessageArg a, MessageArg b, CChunkObject* sender) override;
  bool Write(CChunkStream&) override { return true; }

 private:
  void OnAttached(CChunkObject* object);
  void OnLoaded(CChunkObject* object);
  CEngine* engine_;
};

class CEngineBinder : public CChunkObject {
 public:
  explicit CEngineBinder(CEngine* engine);
  void SubscribeAll();
  // The keyframe blocks and scene managers it binds come with their classes. Returns 0.
  int HandleMessage(int id, MessageArg a, MessageArg b, CChunkObject* sender) override;
  bool Write(CChunkStream&) override { return false; }

 private:
  CEngine* engine_;
};

}  // namespace plenar
