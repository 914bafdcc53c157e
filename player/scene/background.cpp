/*
 * Moves a texture bitmap that loads under a background into a background image, and counts that
 * image's changes. CBackground::Read subscribes to load messages, and its HandleMessage makes the
 * swap when one arrives. The image then holds the bitmap twice, as a child and through picture_,
 * and its own HandleMessage keeps the two in step as bitmaps load or leave. Changes meet in
 * CountChange, whose counter TakeChange compares with a number the caller keeps.
 */
#include "player/scene/background.h"

#include <new>

#include "player/format/chunk_stream.h"
#include "player/format/load_lock.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {

CBackground::CBackground() {
  SetTag(kTagBackground);
  SetPriority(400);
  SetFlag(1);
}

bool CBackground::Read(CChunkStream& stream) {
  {
    CLoadLockScope lock(*this);
    // Only its own children: a bitmap loading elsewhere is nothing to a background.
    SubscribeToChildren(kMsgLoaded, kTagTextureBitmap);
  }
  // The subscription is already in place, so it covers a bitmap that loads while an older file's
  // child list is read.
  if (!VersionAtLeast(stream.version(), kVersion0200)) ReadChildren(stream);
  return stream.status() == StreamStatus::kOk;
}

bool CBackground::Write(CChunkStream&) { return true; }

int CBackground::HandleMessage(int id, MessageArg, MessageArg, CChunkObject*) {
  if (id != kMsgLoaded) return 0;
  // The first child decides, not the sender. After the swap it is an image, so a repeated load
  // message ends at the check below.
  auto* bitmap = dynamic_cast<CTextureBitmap*>(GetFirstChild());
  if (!bitmap) return 0;
  // Detached first, because the image's constructor adds the bitmap as its own child.
  bitmap->Detach();
  auto* image = new (std::nothrow) CBackgroundImage(bitmap, 0);
  if (!image) {
    AddChild(bitmap);  // keep the bitmap rather than lose it
    return 0;
  }
  AddChild(image);
  return 0;
}

CBackgroundImage::CBackgroundImage() {
  SetTag(kTagBackgroundImage);
  SetFlag(1);
}

CBackgroundImage::CBackgroundImage(uint32_t colour) : CBackgroundImage() { colour_ = colour; }

CBackgroundImage::CBackgroundImage(CTextureBitmap* picture, int32_t mode) : CBackgroundImage() {
  mode_ = mode;
  picture_.Reset(picture);
  if (picture) AddChild(picture);
}

bool CBackgroundImage::Read(CChunkStream& stream) {
  stream.ReadInt(&mode_);
  stream.ReadInt(&colour_);
  return stream.status() == StreamStatus::kOk;
}

bool CBackgroundImage::Write(CChunkStream& stream) {
  stream.WriteInt(mode_);
  stream.WriteInt(colour_);
  return stream.status() == StreamStatus::kOk;
}

int CBackgroundImage::HandleMessage(int id, MessageArg, MessageArg, CChunkObject* sender) {
  if (id == kMsgAttached && sender == this) {
    for (int message : {kMsgContentChanged, kMsgLoaded, kMsgDetached}) {
      SubscribeToChildren(message, kTagTextureBitmap);
    }
    return 0;
  }
  if (id == kMsgDetached) {
    if (sender && sender == picture_.Get()) {
      picture_.Reset();
      CountChange();
    }
    return 0;
  }
  if (id != kMsgLoaded && id != kMsgContentChanged && id != kMsgAttached) return 0;
  auto* bitmap = dynamic_cast<CTextureBitmap*>(sender);
  // Only a direct child counts; a bitmap deeper down or already moved elsewhere is ignored.
  if (!bitmap || bitmap->GetParent() != this) return 0;
  // The first bitmap stays the picture; later ones only raise the counter.
  if (!picture_.Get()) picture_.Reset(bitmap);
  CountChange();
  return 0;
}

void CBackgroundImage::SetMode(int32_t mode) {
  if (mode != mode_) CountChange();
  mode_ = mode;
}

void CBackgroundImage::SetPicture(CTextureBitmap* picture) {
  picture_.Reset(picture);
  CountChange();
}

bool CBackgroundImage::TakeChange(int32_t* seen) const {
  // Tested for inequality, so a caller starting from 0 gets true at once, the counter beginning at
  // 1. Each caller keeps its own number, so one view's check does not hide a change from another.
  if (*seen == change_count_) return false;
  *seen = change_count_;
  return true;
}

void CBackgroundImage::CountChange() {
  changed_ = true;
  ++change_count_;
}

}  // namespace plenar
