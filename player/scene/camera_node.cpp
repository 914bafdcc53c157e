/*
 * Loads a camera node and turns its position and lens values into a projection for each eye. Read
 * takes the node's data from the stream, copies it to the attached camera object and, when there
 * is an engine, puts that camera into the scene tree. SetupView later lowers the viewpoint for
 * crouching and passes it to SetupPerspective, or for projection kind 4 to SetupMonitor, which
 * works from the user's eye in front of the window. Both place the eye, the window and the depth
 * planes around focus_distance_.
 */
#include "player/scene/camera_node.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "player/format/chunk_stream.h"
#include "player/scene/node_animation.h"
#include "player/scene/projection.h"
#include "player/scene/property_object.h"
#include "player/scene/scene_engine.h"

namespace plenar {
namespace {

constexpr uint32_t kTagNodeChunk = MakeTag("NODE");
constexpr uint32_t kTagWalk = MakeTag("CFCD");
constexpr uint32_t kTagProjectionKind = MakeTag("CFCT");
constexpr uint32_t kTagFieldOfView = MakeTag("CFOV");
constexpr uint32_t kTagMotionLink = MakeTag("MMOV");
constexpr int32_t kChunkedBodyVersion = 500;

// Takes the upper three rows, so columns 0, 1 and 2 are the matrix's axes without the translation.
CVector3 Column(const CMatrix4x4& m, int c) { return {m.m[c], m.m[4 + c], m.m[8 + c]}; }
CVector3 Add(const CVector3& a, const CVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

}  // namespace

// Restores gravity and clears the motion state; eye height, knee height and width, which the
// camera passes in, are not touched.
void CWalkCollider::Reset() {
  gravity_ = 0.05f;
  fall_speed_ = 0.0f;
  ground_normal_ = {};
  moved_ = false;
}

CCameraNode::CCameraNode() {
  SetTag(kTagCameraNode);
  SetPriority(400);
  SetFlag(1);
}

void CCameraNode::SetEyeSeparationStrength(float s) {
  strength_ = s;
  // Blends from the smallest normal float at s = 0 to 0.06 at s = 1, so the separation does not
  // become exactly zero at the lower end; s = 0.5 gives about 0.03.
  eye_separation_ = (1.0f - s) * 1.1754944e-38f + s * 0.06f;
}

void CCameraNode::SetEyeHeight(float h) {
  // Held here and in the collider, so a change must go through the setter to keep the two equal;
  // the same holds for knee height and walk width.
  eye_height_ = h;
  collider_.SetEyeHeight(h);
}

void CCameraNode::SetKneeHeight(float h) {
  knee_height_ = h;
  collider_.SetKneeHeight(h);
}

void CCameraNode::SetWalkWidth(float w) {
  walk_width_ = w;
  collider_.SetWidth(w);
}

CVector3* CCameraNode::GetScreenEyePosition(CVector3* out) const {
  *out = screen_eye_;
  return out;
}

void CCameraNode::MoveAlongEyeLine(CMatrix4x4* delta) const {
  if (projection_kind_ != 4) return;
  const float s = delta->m[11];
  // Cleared before the step is shared out, or it would count twice. With a step of 2 and a screen
  // eye of (3, 0, 4), the direction is (0.6, 0, 0.8) and the translation gains 1.2, 0 and 1.6.
  delta->m[11] = 0.0f;
  const CVector3 e = Normalised(screen_eye_);
  delta->m[3] += s * e.x;
  delta->m[7] += s * e.y;
  delta->m[11] += s * e.z;
}

bool CCameraNode::Read(CChunkStream& stream) {
  // Above version 500 the body is a run of tagged chunks, in any order, up to the end tag. Version
  // 500 and below has a fixed sequence: link, name, matrix.
  if (NodeFileVersion(*this, *this) > kChunkedBodyVersion) {
    for (;;) {
      const uint32_t tag = stream.PeekTag();
      if (tag == kTagEnd) break;
      if (tag != kTagNodeChunk && tag != kTagWalk && tag != kTagProjectionKind &&
          tag != kTagFieldOfView && tag != kTagMotionLink) {
        stream.SkipChunk();
        continue;
      }
      // The tag was only peeked at so far, which lets SkipChunk above pass over an unknown chunk
      // whole. Here it is taken before a stream is opened over the chunk's body.
      stream.TakeTag();
      auto chunk = CChunkStream::InitOverChunk(stream);
      if (!chunk) continue;
      if (tag == kTagNodeChunk) {
        CNode::Read(*chunk);
      } else if (tag == kTagWalk) {
        float h = 0, k = 0, w = 0;
        chunk->ReadFloat(&h);
        chunk->ReadFloat(&k);
        chunk->ReadFloat(&w);
        // Goes through the setters so that the collider receives the values too.
        SetEyeHeight(h);
        SetKneeHeight(k);
        SetWalkWidth(w);
      } else if (tag == kTagProjectionKind) {
        chunk->ReadByte(&projection_kind_);
      } else if (tag == kTagFieldOfView) {
        chunk->ReadFloat(&field_of_view_);
        // Marks the angle as coming from the file; only then is it handed to the camera object
        // below.
        default_field_of_view_ = false;
      } else {
        ReadLink(*chunk);
      }
    }
  } else {
    ReadLink(stream);
    std::string name;
    stream.ReadString(&name);
    // An empty name in the file leaves the node's present name in place.
    if (!name.empty()) SetName(name.c_str());
    CMatrix4x4 local;
    local.Read(&stream);
    SetTransform(local);
  }

  auto* camera = dynamic_cast<CCameraObject*>(GetPropertyObject());
  CSceneEngine* engine = GetEngine();
  if (camera) {
    camera->SetName(GetName());
    const CMatrix4x4& local = GetTransform();
    camera->AttachNode(this);
    camera->SetId(GetLinkId());
    // Held until it joins: naming it allocates.
    if (std::unique_ptr<CNodeAnimation> animation{new (std::nothrow) CNodeAnimation()}) {
      animation->SetNodeName(GetName());
      camera->GetAnimations().Append(std::move(animation));
    }
    camera->SetTransform(local);
    // Current, initial and spare transforms, and the property if there is one, all start from the
    // same matrix.
    camera->SetInitialTransform(local);
    camera->SetSpareTransform(local);
    if (CProperty* p = camera->GetTransformProperty()) p->SetMatrix(local);
    camera->SetFarDistance(CCameraObject::kLoadedFarDistance);
    if (!default_field_of_view_) camera->SetFieldOfView(field_of_view_);
  }
  // Saved before the legacy conversion below, so this field and the camera object keep the angle
  // as read.
  saved_field_of_view_ = field_of_view_;
  if (engine && engine->IsLegacyCameraMode()) {
    default_field_of_view_ = false;
    // The new angle makes 2 * tan(angle / 2) equal to t, the factor SetupPerspective uses for the
    // height. An angle of 0.785 (45 degrees) gives t = 1, an offset of 1 and a new angle of about
    // 0.927.
    const float t = std::tan(field_of_view_);
    legacy_eye_offset_ = 1.0f / t;
    field_of_view_ = 2.0f * std::atan(t / 2.0f);
  }
  if (camera && engine) {
    // Held as a scope: entering the tree and becoming a view's camera allocate, and a
    // refusal there must let the lock go.
    CViewerScope viewer(engine);
    CPropertyObject* root = engine->GetRootNode();
    CPropertyObject* parent = nullptr;
    const CNode* parent_node = AsNode(GetParent());
    if (root && parent_node && GetParent()->IsKindOf(kTagNode)) {
      CPropertyObject* found = root->FindNamed(parent_node->GetName());
      // The camera must not become its own parent, and a parent at the depth limit is refused; in
      // either case the parent passed on stays null.
      if (found && found != camera && found->GetDepth() < kMaxBindingDepth) parent = found;
    }
    engine->AddCameraToTree(camera, parent);
    engine->OnCameraRead(camera);
    // Read only after the camera has joined the tree, since its parent is settled there. The world
    // transform below depends on that parent as well.
    camera->SetInitialParent(camera->GetParent());
    CMatrix4x4 world;
    ComputeWorldTransform(&world, camera);
    camera->SetWorldTransform(world);
    walk_position_ = world.GetTranslation();
  }
  return stream.status() == StreamStatus::kOk;
}

void CCameraNode::SetupView(const CMatrix4x4& m, CRenderView* view, CProjection* projection,
                            float aspect, int eye) {
  if (!projection) return;
  // A crouching walker looks from lower down; the world's up is +z.
  CMatrix4x4 from = m;
  from.m[11] -= GetCrouchDrop();
  // For a left or right eye only kinds 1 and 4 set anything, and other kinds leave the projection
  // as it was. For the centre eye (0) every kind but 4 is treated as perspective.
  if (eye != 0) {
    if (projection_kind_ == 1)
      SetupPerspective(from, projection, aspect, eye);
    else if (projection_kind_ == 4)
      SetupMonitor(from, view, projection, eye);
    return;
  }
  if (projection_kind_ == 4)
    SetupMonitor(from, view, projection, eye);
  else
    SetupPerspective(from, projection, aspect, eye);
}

void CCameraNode::SetupPerspective(const CMatrix4x4& m, CProjection* projection, float aspect,
                                   int eye) {
  const float f = focus_distance_;
  const float r = depth_range_;
  const CVector3 x = Column(m, 0), y = Column(m, 1), z = Column(m, 2);
  const CVector3 offset = static_cast<float>(eye) * stereo_width_ * x;
  const CVector3 d = Normalised(-1.0f * z);
  // The eye sits f behind the matrix's origin, looking along z, so the origin lies in the plane at
  // the focus distance. A side eye is also shifted along x.
  const CVector3 eye_point = Add(Add(m.GetTranslation(), offset), f * d);
  projection->SetEye(eye_point.x, eye_point.y, eye_point.z);
  const CVector3 dir = Normalised(z), up = Normalised(y);
  projection->SetDirection(dir.x, dir.y, dir.z);
  projection->SetUp(up.x, up.y, up.z);
  projection->SetReference(0, 0, 0);
  projection->SetReferenceDistance(f);
  // The window's size at the focus distance: an angle of 0.927 and f = 2 give about 2.
  const float h = 2.0f * std::tan(field_of_view_ / 2.0f) * f;
  float width, height;
  // The angle spans the longer side. With h = 2, an aspect of 2 gives 2 by 1, and an aspect of 0.5
  // gives 1 by 2.
  if (aspect > 1.0f) {
    width = h;
    height = h / aspect;
  } else {
    width = aspect * h;
    height = h;
  }
  const float s = static_cast<float>(eye) * width_ratio_ * f;
  // Both ends move by the same s, so the window slides against the eye's shift without changing
  // width; for the centre eye s is 0.
  projection->SetHorizontalRange(-width / 2.0f - s, width / 2.0f - s);
  projection->SetHeight(height);
  projection->SetFarPlane(r / 2.0f + f);
  // A depth range of twice the focus distance or more would put the near plane at or behind the
  // eye, so it is held at a millionth of f. With f = 1 and r = 4 the difference is -1, and
  // 0.000001 is used.
  projection->SetNearPlane(std::max(f - r / 2.0f, f * 1e-6f));
}

void CCameraNode::SetupMonitor(const CMatrix4x4&, CRenderView* view, CProjection* projection,
                               int eye) {
  CSceneEngine* engine = GetEngine();
  if (!engine) return;
  const float f = focus_distance_;
  const float r = depth_range_;
  CViewRect rect;
  // Window size and screen eye are worked out again only when the view's rectangle has changed;
  // otherwise the stored values serve.
  if (engine->GetViewRect(view, &rect) && !(rect == window_rect_)) {
    window_rect_ = rect;
    const float pw = engine->GetMonitorPixelWidth();
    const float ph = engine->GetMonitorPixelHeight();
    window_width_ = pw * static_cast<float>(rect.right - rect.left);
    window_height_ = ph * static_cast<float>(rect.bottom - rect.top);
    CVector3 e;
    engine->GetUserEyePosition(&e);
    // Moves the eye's origin from the monitor's centre to the window's. On a monitor 1.0 wide with
    // pixels of 0.001, a window from 600 to 1000 has its centre at 0.8, which is 0.3 right of the
    // middle, so x drops by 0.3.
    e.x -= pw * static_cast<float>(rect.left + (rect.right - rect.left) / 2) -
           engine->GetMonitorWidth() / 2.0f;
    // The terms are swapped compared with x because pixel rows count downwards while y grows
    // upwards.
    e.y -= engine->GetMonitorHeight() / 2.0f -
           ph * static_cast<float>(rect.top + (rect.bottom - rect.top) / 2);
    screen_eye_ = e;
    engine->Invalidate(false);
  }
  const CVector3& e = screen_eye_;
  CMatrix4x4 screen, translation, t;
  engine->GetScreenTransform(&screen);
  translation.SetIdentity();
  translation.SetTranslation(e.x, e.y, e.z);
  screen.Multiply(&t, translation);
  // Scales lengths at the eye's distance from the screen to the focus distance; an eye at depth 0
  // gives 0 instead of a division by zero.
  const float b = e.z != 0.0f ? f / e.z : 0.0f;
  // Half the distance between the user's eyes, signed by side and 0 for the centre eye.
  const float o = static_cast<float>(eye) * engine->GetUserEyesDistance() / 2.0f;
  // The local point (o, 0, 0) - b (ex + o, ey, ez), through T.
  const CVector3 local{o - b * (e.x + o), -b * e.y, -b * e.z};
  const CVector3 eye_point{t.m[0] * local.x + t.m[1] * local.y + t.m[2] * local.z + t.m[3],
                           t.m[4] * local.x + t.m[5] * local.y + t.m[6] * local.z + t.m[7],
                           t.m[8] * local.x + t.m[9] * local.y + t.m[10] * local.z + t.m[11]};
  projection->SetEye(eye_point.x, eye_point.y, eye_point.z);
  const CVector3 dir = Normalised(Column(t, 2)), up = Normalised(Column(t, 1));
  projection->SetDirection(dir.x, dir.y, dir.z);
  projection->SetUp(up.x, up.y, up.z);
  projection->SetReference(0, 0, 0);
  projection->SetReferenceDistance(f);
  // The window keeps its apparent size when scaled by b: with f = 2 and an eye 0.5 away, b is 4
  // and a window 0.3 wide becomes 1.2.
  projection->SetWidth(b * window_width_);
  projection->SetHeight(b * window_height_);
  projection->SetFarPlane(r / 2.0f + f);
  projection->SetNearPlane(std::max(f - r / 2.0f, f * 1e-6f));
  // Replaces the zero reference set above with the eye's offset from the window's centre, scaled
  // by b, which makes the view off-centre when the user does not face the middle.
  projection->SetReference((e.x + o) * b, e.y * b, f);
}

}  // namespace plenar
