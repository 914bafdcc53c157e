#include "player/behaviour/tooltip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "player/format/chunk_stream.h"
#include "player/format/java_object_hook.h"
#include "player/format/numbered_name.h"
#include "player/render/image32.h"
#include "player/render/sprite_layer.h"
#include "player/scene/property_object.h"
#include "player/scene/texture_bitmap.h"

namespace plenar {
namespace {

// A sprite showing width x height pixels of the image from its corner, with its alpha.
CSpriteItem* MakeSprite(CSpriteLayer* layer, CImage32* image, int32_t width, int32_t height) {
  if (!layer || !image) return nullptr;
  CSpriteItem* sprite = layer->AddSprite(0, 0, image);
  if (!sprite) return nullptr;
  sprite->SetSourceRect(static_cast<float>(width), static_cast<float>(height), 0, 0);
  sprite->SetDrawFlag(true);
  return sprite;
}

}  // namespace

// --- CTooltip ----------------------------------------------------------------------------

CTooltip::CTooltip() = default;

CTooltip::~CTooltip() {
  ReportJavaObjectGone(this);
  // The sprites refer to the images: they go first.
  if (fader_sprite_) fader_sprite_->Remove();
  if (image_sprite_) image_sprite_->Remove();
}

bool CTooltip::Read(CChunkStream& stream) {
  for (;;) {
    const uint32_t tag = stream.PeekTag();
    if (tag == kTagEnd || stream.status() != StreamStatus::kOk) break;
    if (tag != kTagTooltipBody && tag != kTagImage32) {
      stream.SkipChunk();
      continue;
    }
    stream.TakeTag();
    auto chunk = CChunkStream::InitOverChunk(stream);
    if (!chunk) return false;
    if (tag == kTagImage32) {
      auto image = std::unique_ptr<CImage32>(new (std::nothrow) CImage32());
      if (image && image->Read(*chunk)) image_ = std::move(image);
      continue;
    }
    std::string text;
    if (chunk->ReadString(&text) > 0 && !text.empty()) name_ = text;
    chunk->ReadByte(&track_cursor_);
    chunk->ReadFloat(&fixed_x_);
    chunk->ReadFloat(&fixed_y_);
    chunk->ReadInt(&width_);
    chunk->ReadInt(&height_);
    chunk->ReadDouble(&third_time_);
    chunk->ReadDouble(&fade_in_ms_);
    chunk->ReadDouble(&fade_out_ms_);
    int32_t count = 0;
    chunk->ReadInt(&count);
    // Every name takes at least its four length bytes.
    for (int32_t i = 0;
         i < count && chunk->status() == StreamStatus::kOk && chunk->Remaining() >= 4; ++i) {
      // Held until it joins: its name is read and copied.
      std::unique_ptr<CTooltipTarget> target{new (std::nothrow) CTooltipTarget()};
      if (!target) break;
      text.clear();
      if (chunk->ReadString(&text) > 0 && !text.empty()) target->name = text;
      targets_.Append(std::move(target));
    }
  }
  return true;
}

void CTooltip::SetName(const char* name) {
  if (!name) return;
  name_ = name;
  if (list_) list_->numbers_current_ = false;
}

void CTooltip::SetPosition(float x, float y) {
  x_ = x;
  y_ = y;
  if (!current_sprite_) current_sprite_ = image_sprite_;
  if (current_sprite_) current_sprite_->SetPosition(x, y);
}

void CTooltip::AddTarget(CPropertyObject* object) {
  if (HasTarget(object)) return;
  auto* target = new (std::nothrow) CTooltipTarget();
  if (!target) return;
  if (object) target->handle = object->GetHandle();
  targets_.Append(target);
  CountTarget(target->handle, 1);
}

void CTooltip::RemoveTarget(CPropertyObject* object) {
  for (CTooltipTarget* target : targets_.Items<CTooltipTarget>()) {
    if (target->GetObject() == object) {
      CountTarget(target->handle, -1);
      targets_.Delete(target);
      return;
    }
  }
}

bool CTooltip::HasTarget(const CPropertyObject* object) const {
  if (object) return target_counts_.count(object->GetHandle()) != 0;
  for (const CTooltipTarget* target : targets_.Items<CTooltipTarget>()) {
    if (!target->GetObject()) return true;
  }
  return false;
}

void CTooltip::CountTarget(const ObjectHandle& object, int delta) {
  if (!object.IsSet()) return;
  int& count = target_counts_[object];
  const bool was = count > 0;
  count += delta;
  const bool is = count > 0;
  if (!is) target_counts_.erase(object);
  if (!list_ || was == is) return;
  if (is) {
    list_->targeted_[object].emplace(order_, this);
    return;
  }
  const auto it = list_->targeted_.find(object);
  if (it == list_->targeted_.end()) return;
  it->second.erase(order_);
  if (it->second.empty()) list_->targeted_.erase(it);
}

void CTooltip::NoteState() {
  if (!list_) return;
  if (shown_ || fading_)
    list_->active_[order_] = this;
  else
    list_->active_.erase(order_);
}

void CTooltip::SetImage(std::unique_ptr<CImage32> image) {
  if (image_sprite_) image_sprite_->Remove();
  if (current_sprite_ == image_sprite_) current_sprite_ = nullptr;
  image_sprite_ = nullptr;
  image_ = std::move(image);
}

void CTooltip::Show(bool immediately) {
  if (shown_) return;
  shown_ = 1;
  CSpriteItem* sprite = image_sprite_;
  if (!immediately && fader_sprite_) {
    sprite = fader_sprite_;
    if (fade_in_ms_ > 0) {
      fading_ = 1;
      fading_in_ = 1;
      fade_offset_ = fade_in_ms_ * level_;
      fade_clock_.Start();
    } else if (fade_out_ms_ > 0) {
      SetFadeLevel(1.0f);
    } else {
      sprite = image_sprite_;
    }
  }
  current_sprite_ = sprite;
  if (sprite) sprite->SetVisible(true);
  NoteState();
}

void CTooltip::Hide(bool immediately) {
  if (!shown_ && !immediately) return;
  shown_ = 0;
  fading_in_ = 0;
  if (fader_sprite_) {
    if (immediately) {
      fader_sprite_->SetVisible(false);
    } else if (fade_out_ms_ > 0) {
      fading_ = 1;
      fade_clock_.Start();
      fade_offset_ = (1.0 - level_) * fade_out_ms_;
      NoteState();
      return;
    }
  }
  CSpriteItem* sprite = current_sprite_ ? current_sprite_ : image_sprite_;
  if (sprite) sprite->SetVisible(false);
  fading_ = 0;
  NoteState();
}

void CTooltip::SetFadeLevel(float level) {
  level_ = level;
  if (!image_sprite_ || !fader_sprite_ || !image_ || !fader_image_) return;
  const uint32_t* source = image_->GetPixels();
  uint32_t* target = fader_image_->GetPixels();
  if (!source || !target) return;
  const size_t count = static_cast<size_t>(fader_image_->GetWidth()) * fader_image_->GetHeight();
  for (size_t i = 0; i < count; ++i) {
    const uint32_t pixel = source[i];
    const uint32_t alpha = pixel >> 24;
    const float scaled = level * static_cast<float>(alpha);
    // Levels outside 0..1 (from scripts) stay within the byte.
    const uint32_t g = !(scaled > 0) ? 0 : scaled >= 255.0f ? 255 : static_cast<uint32_t>(scaled);
    if (alpha == 0) {
      target[i] = 0;
      continue;
    }
    uint32_t out = g << 24;
    for (int shift = 0; shift < 24; shift += 8)
      out |= (((pixel >> shift) & 255) * g / 255) << shift;
    target[i] = out;
  }
  fader_image_->MarkChanged();
}

void CTooltip::StepFade() {
  const double t = static_cast<double>(fade_clock_.GetElapsed()) + fade_offset_;
  float level;
  if (fading_in_) {
    if (t >= fade_in_ms_) {
      fading_ = 0;
      fading_in_ = 0;
      level = 1.0f;
    } else {
      level = static_cast<float>(t / fade_in_ms_);
    }
  } else if (t >= fade_out_ms_) {
    fading_ = 0;
    level = 0.0f;
  } else {
    level = static_cast<float>(1.0 - t / fade_out_ms_);
  }
  SetFadeLevel(level);
  NoteState();
}

// --- CTooltipList ------------------------------------------------------------------------

void CTooltipList::MarkTaken(const char* name) {
  ++names_walked_;
  const std::optional<size_t> n = NumberAfterPrefix(name ? name : "", "Tooltip");
  if (!n) return;
  numbers_.insert(*n);
  while (numbers_.count(first_free_)) ++first_free_;
}

// Unnamed tooltips coming one after another each take the next number: the free number
// only moves up while no name goes, so the walks of the numbers add up to the tooltips.
CTooltip* CTooltipList::Add(std::unique_ptr<CTooltip> tooltip) {
  if (!tooltip) return nullptr;
  if (!tooltip->GetName()) {
    if (!numbers_current_) {
      numbers_.clear();
      first_free_ = 1;
      for (const CTooltip* t : tooltips_.Items<CTooltip>()) MarkTaken(t->GetName());
      numbers_current_ = true;
    }
    tooltip->SetName(("Tooltip" + std::to_string(first_free_)).c_str());
  }
  CTooltip* const added = tooltip.release();
  Take(added);
  return added;
}

void CTooltipList::Take(CTooltip* tooltip) {
  tooltips_.Append(tooltip);
  tooltip->list_ = this;
  tooltip->order_ = ++next_order_;
  for (const auto& [object, count] : tooltip->target_counts_)
    targeted_[object].emplace(tooltip->order_, tooltip);
  tooltip->NoteState();
  if (numbers_current_) MarkTaken(tooltip->GetName());
}

CTooltip* CTooltipList::FindByName(const char* text) const {
  if (!text) return nullptr;
  for (CTooltip* tooltip : tooltips_.Items<CTooltip>()) {
    if (tooltip->GetName() && std::strcmp(tooltip->GetName(), text) == 0) return tooltip;
  }
  return nullptr;
}

void CTooltipList::Prepare(CTooltip* tooltip) { Prepare(tooltip, nullptr); }

void CTooltipList::Prepare(CTooltip* tooltip, const TreeNames* names) {
  if (!tooltip) return;
  CPropertyObject* root = host_ ? host_->GetTooltipRoot() : nullptr;
  for (CTooltipTarget* target : tooltip->targets_.Items<CTooltipTarget>()) {
    // A target whose object has gone is found by its name again, like one never found.
    if (target->GetObject() || !root || !target->name) continue;
    CPropertyObject* object = nullptr;
    if (!names) {
      object = root->FindNamed(target->name->c_str());
    } else if (const auto it = names->find(*target->name); it != names->end()) {
      object = it->second;
    }
    tooltip->CountTarget(target->handle, -1);
    target->handle = object ? object->GetHandle() : CTooltip::ObjectHandle();
    tooltip->CountTarget(target->handle, 1);
  }
  CSpriteLayer* layer = host_ ? host_->GetTooltipSpriteLayer() : nullptr;
  CImage32* image = tooltip->image_.get();
  if (!image) return;
  if (!tooltip->image_sprite_) {
    tooltip->image_sprite_ = MakeSprite(layer, image, tooltip->width_, tooltip->height_);
    tooltip->current_sprite_ = tooltip->image_sprite_;
  }
  if (tooltip->fade_in_ms_ > 0 && !tooltip->fader_image_) {
    auto fader = std::unique_ptr<CImage32>(
        new (std::nothrow) CImage32("fader", image->GetWidth(), image->GetHeight(), nullptr));
    CSpriteItem* sprite = fader && fader->GetPixels()
                              ? MakeSprite(layer, fader.get(), tooltip->width_, tooltip->height_)
                              : nullptr;
    if (sprite) {
      tooltip->fader_image_ = std::move(fader);
      tooltip->fader_sprite_ = sprite;
    } else {
      tooltip->fade_in_ms_ = 0;
      tooltip->fade_out_ms_ = 0;
    }
  }
}

// The targets of all the tooltips are found through one walk of the tree, the first object
// of a name in tree order as FindByName finds it.
void CTooltipList::PrepareAll() {
  if (tooltips_.IsEmpty()) return;
  TreeNames names;
  if (CPropertyObject* root = host_ ? host_->GetTooltipRoot() : nullptr) {
    for (CPropertyObject* o = root; o; o = o->NextInTree(root))
      if (o->GetName()) names.try_emplace(o->GetName(), o);
  }
  for (CTooltip* tooltip : tooltips_.Items<CTooltip>()) Prepare(tooltip, &names);
}

void CTooltipList::HideAll(bool immediately) {
  for (CTooltip* tooltip : tooltips_.Items<CTooltip>()) tooltip->Hide(immediately);
}

std::vector<CTooltip*> CTooltipList::Active() const {
  std::vector<CTooltip*> active;
  active.reserve(active_.size());
  for (const auto& [order, tooltip] : active_) active.push_back(tooltip);
  return active;
}

void CTooltipList::Leave(CTooltip* tooltip) {
  for (const auto& [object, count] : tooltip->target_counts_) {
    const auto it = targeted_.find(object);
    if (it == targeted_.end()) continue;
    it->second.erase(tooltip->order_);
    if (it->second.empty()) targeted_.erase(it);
  }
  active_.erase(tooltip->order_);
  tooltip->list_ = nullptr;
}

bool CTooltipList::Update() {
  bool any = false;
  const std::vector<CTooltip*> active = Active();
  hover_walked_ += active.size();
  for (CTooltip* tooltip : active) {
    if (!tooltip->IsFading()) continue;
    any = true;
    if (!tooltip->IsFadingIn() && tooltip->GetTrackCursor() && host_) {
      float x = 0, y = 0;
      host_->GetTooltipPointer(&x, &y);
      tooltip->SetPosition(x, y);
    }
    tooltip->StepFade();
  }
  return any;
}

CTooltip* CTooltipList::AddCopy(const CTooltip& source) {
  // Held until the list links it: naming it, its image and its targets allocate.
  std::unique_ptr<CTooltip> held(new (std::nothrow) CTooltip());
  if (!held) return nullptr;
  CTooltip* const copy = held.get();
  copy->SetName(source.GetName());
  copy->width_ = source.width_;
  copy->height_ = source.height_;
  copy->third_time_ = source.third_time_;
  copy->fade_in_ms_ = source.fade_in_ms_;
  copy->fade_out_ms_ = source.fade_out_ms_;
  copy->track_cursor_ = source.track_cursor_;
  copy->fixed_x_ = source.fixed_x_;
  copy->fixed_y_ = source.fixed_y_;
  copy->x_ = source.x_;
  copy->y_ = source.y_;
  if (CImage32* image = source.image_.get()) {
    copy->image_.reset(new (std::nothrow) CImage32(image->GetName(), image->GetWidth(),
                                                   image->GetHeight(), image->GetPixels()));
    if (copy->image_) {
      copy->image_sprite_ = MakeSprite(host_ ? host_->GetTooltipSpriteLayer() : nullptr,
                                       copy->image_.get(), copy->width_, copy->height_);
      copy->current_sprite_ = copy->image_sprite_;
      if (copy->image_sprite_) {
        copy->image_sprite_->SetPosition(copy->x_, copy->y_);
        if (source.shown_) {
          copy->shown_ = 1;
          copy->image_sprite_->SetVisible(true);
        }
      }
    }
  }
  for (const CTooltipTarget* target : source.targets_.Items<CTooltipTarget>()) {
    if (CPropertyObject* object = target->GetObject()) copy->AddTarget(object);
  }
  Take(held.release());
  return copy;
}

void CTooltipList::Delete(CTooltip* tooltip) {
  if (!tooltip || !tooltips_.Contains(tooltip)) return;
  tooltip->Hide(true);
  Leave(tooltip);
  tooltips_.Delete(tooltip);
  numbers_current_ = false;
}

size_t CTooltipList::DeleteEach(const std::unordered_set<const CListNode*>& tooltips) {
  for (CTooltip* tooltip : tooltips_.Items<CTooltip>()) {
    if (!tooltips.count(tooltip)) continue;
    tooltip->Hide(true);
    Leave(tooltip);
  }
  numbers_current_ = false;
  return tooltips_.DeleteEach(tooltips);
}

// Only the tooltips that have the object and those shown can change, and they are taken in
// list order as a walk of the list takes them. Hiding passes over tooltips not shown.
bool CTooltipList::Hover(const CPropertyObject* object) {
  bool redraw = false;
  std::vector<CTooltip*> active = Active();
  hover_walked_ += active.size();
  if (!object) {
    bool any = false;
    for (const CTooltip* tooltip : active) any = any || tooltip->IsShown();
    if (!any) return false;
    for (CTooltip* tooltip : active) tooltip->Hide(false);
    return true;
  }
  std::erase_if(active, [](const CTooltip* t) { return !t->IsShown(); });
  if (const auto it = targeted_.find(object->GetHandle()); it != targeted_.end()) {
    hover_walked_ += it->second.size();
    for (const auto& [order, tooltip] : it->second) active.push_back(tooltip);
    const auto by_order = [](const CTooltip* a, const CTooltip* b) { return a->order_ < b->order_; };
    std::sort(active.begin(), active.end(), by_order);
    active.erase(std::unique(active.begin(), active.end()), active.end());
  }
  float px = 0, py = 0;
  if (host_) host_->GetTooltipPointer(&px, &py);
  for (CTooltip* tooltip : active) {
    if (tooltip->HasTarget(object)) {
      float x = px, y = py;
      if (!tooltip->GetTrackCursor()) tooltip->GetFixedPosition(&x, &y);
      float cx, cy;
      tooltip->GetPosition(&cx, &cy);
      if (tooltip->IsShown() && cx == x && cy == y) continue;
      tooltip->Show(false);
      tooltip->SetPosition(x, y);
      redraw = true;
    } else if (tooltip->IsShown()) {
      tooltip->Hide(false);
      redraw = true;
    }
  }
  return redraw;
}

}  // namespace plenar
