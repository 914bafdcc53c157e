/*
 * Lets Java code inspect and steer a player through integer handles. A call enters at an extern
 * "C" function, which settles the player handle, turns Java strings into optional texts and calls
 * an operation that never touches JEnv; Finish then hands back the result or raises its error. The
 * operations share helper templates that open the player's scope, resolve a handle and pass the
 * object to a lambda, so a resolved pointer is used inside that scope. Lookups by name issue the
 * handles the other operations take, with 0 for nothing found. The table at the end binds each
 * Java method name to its function.
 */
#include "player/host/java_property_natives.h"

#include <cmath>
#include <cstring>

#include "player/behaviour/event.h"
#include "player/engine/embedded_file.h"
#include "player/engine/engine.h"
#include "player/engine/event_accessors.h"
#include "player/engine/render_view.h"
#include "player/host/java_native_frame.h"
#include "player/host/java_natives.h"
#include "player/host/java_viewer.h"
#include "player/scene/projection.h"
#include "player/scene/property.h"
#include "player/scene/property_object.h"
#include "player/scene/property_value.h"
#include "player/sound/sound_manager.h"
#include "player/sound/sound_object.h"

namespace plenar {
namespace {

namespace pj = platform::java;
using namespace java_native;
using pj::JArray;
using pj::JBoolean;
using pj::JClass;
using pj::JEnv;
using pj::JFloat;
using pj::JInt;
using pj::JString;

// The property of a handle; IllegalArgument for an unknown one.
template <typename T, typename F>
JavaResult<T> WithProperty(int32_t player, int32_t handle, F&& f) {
  // The pointer is resolved and used inside one player scope, so f must finish with it before
  // returning and must not keep it. Java keeps the handle, which is resolved anew on each call.
  return WithPlayer<T>(player, [&](const CPlayerScope& scope, CEngine&) {
    CProperty* property = scope.Resolve<CProperty>(handle, JavaHandleKind::kProperty);
    if (!property) return Fail<T>(JavaError::kIllegalArgument);
    return f(property);
  });
}

// Resolves an event handle in the player's scope and runs f (engine, event); an unknown handle is
// IllegalArgument. Unlike WithProperty it also passes the engine, which JavaTrigger needs to post
// the event.
template <typename T, typename F>
JavaResult<T> WithEvent(int32_t player, int32_t handle, F&& f) {
  return WithPlayer<T>(player, [&](const CPlayerScope& scope, CEngine& engine) {
    CEvent* event = JavaEventOf(scope, handle);
    if (!event) return Fail<T>(JavaError::kIllegalArgument);
    return f(engine, event);
  });
}

// The handle of a property scripts may find by name in the list; 0 otherwise.
int32_t ExposedProperty(const CPlayerScope& scope, const CPropertyList* list, const char* name) {
  // A null list is accepted, so callers can pass a failed lookup straight in: an unknown event or
  // sound name then ends as 0 rather than as an error.
  CProperty* property = list ? list->FindProperty(name) : nullptr;
  // A property that exists but is not exposed looks the same to Java as a missing one. This test
  // is made when the handle is issued; the getters and setters do not repeat it.
  if (!property || !(property->flags() & kPropertyExposed)) return 0;
  return scope.Issue(property, JavaHandleKind::kProperty);
}

// Maps a selector to one of the three values a property holds. The selectors are 0, 1 and -1, so a
// call with 2, for example, gets null, which ReadValue reports as PropertyFormat.
CPropertyValue* Selected(CProperty* property, int32_t which) {
  switch (which) {
    case kJavaValueInitial:
      return property->initial();
    case kJavaValueCurrent:
      return property->current();
    case kJavaValuePrevious:
      return property->previous();
    default:
      return nullptr;
  }
}

// Reads the selected value through get (value, out); PropertyFormat when it fails.
template <typename T, typename Get>
JavaResult<T> ReadValue(int32_t player, int32_t handle, int32_t which, Get&& get) {
  return WithProperty<T>(player, handle, [&](CProperty* property) {
    CPropertyValue* value = Selected(property, which);
    // Starts from a zero or empty value, which get fills. Null is tested first, because get calls
    // straight through the pointer, and out is handed on only when get returns true.
    T out{};
    if (!value || !get(value, &out)) return Fail<T>(JavaError::kPropertyFormat);
    return Ok(std::move(out));
  });
}

// Writes the current value through set (property); ReadOnly unless editable.
template <typename Set>
JavaResult<bool> WriteValue(int32_t player, int32_t handle, Set&& set) {
  return WithProperty<bool>(player, handle, [&](CProperty* property) {
    // The editable test comes before set, so a read-only property is never changed and reports
    // ReadOnly even if the new value would not convert either.
    if (!(property->flags() & kPropertyEditable)) return Fail<bool>(JavaError::kReadOnly);
    if (!set(property)) return Fail<bool>(JavaError::kPropertyFormat);
    return Ok(true);
  });
}

// The view the player draws, or null.
CRenderView* ViewOf(const CPlayerScope& scope) { return scope.player()->GetView(); }

// A window's size in pixels as SizeOf fills it; both sides start at 0.
struct WindowSize {
  int32_t width = 0, height = 0;
};

// Keeps the width and height of the view's window rectangle and drops its position. False for a
// null view or when the view cannot give a rectangle, and then the size must not be used.
bool SizeOf(CRenderView* view, WindowSize* out) {
  int32_t left = 0, top = 0;
  return view && view->GetWindowRect(&left, &top, &out->width, &out->height);
}

}  // namespace

// --- Properties --------------------------------------------------------------------------------

JavaResult<int32_t> JavaGetNodeProperty(int32_t player, int32_t object,
                                        const std::optional<std::string>& name) {
  return WithPlayer<int32_t>(player, [&](const CPlayerScope& scope, CEngine&) {
    CPropertyObject* o = JavaSceneObjectOf(scope, object);
    // A bad object handle or a missing name is an error, while a valid object without such an
    // exposed property is a success with 0.
    if (!o || !name) return Fail<int32_t>(JavaError::kIllegalArgument);
    return Ok(ExposedProperty(scope, o, name->c_str()));
  });
}

JavaResult<int32_t> JavaGetEventProperty(int32_t player, const std::optional<std::string>& event,
                                         const std::optional<std::string>& name) {
  return WithPlayer<int32_t>(player, [&](const CPlayerScope& scope, CEngine& engine) {
    if (!event || !name) return Fail<int32_t>(JavaError::kIllegalArgument);
    // The event is found by name on each call, so no event handle is needed. An unknown event
    // gives a null list and so 0, not an error, unlike the unknown object handle in
    // JavaGetNodeProperty.
    return Ok(ExposedProperty(scope, engine.FindEvent(event->c_str()), name->c_str()));
  });
}

JavaResult<int32_t> JavaGetSoundProperty(int32_t player, const std::optional<std::string>& sound,
                                         const std::optional<std::string>& name) {
  return WithPlayer<int32_t>(player, [&](const CPlayerScope& scope, CEngine& engine) {
    if (!sound || !name) return Fail<int32_t>(JavaError::kIllegalArgument);
    // Both the sound manager and the entry may be null; either way ExposedProperty receives null
    // and the answer is 0. A request for "Theme" that finds a sound named "theme" is dropped by
    // the exact comparison below and also gives 0.
    CSoundManager* sounds = engine.GetSoundManager();
    CSoundObject* entry = sounds ? sounds->FindByName(sound->c_str()) : nullptr;
    // The list ignores case; a sound is named exactly.
    if (entry && (!entry->GetName() || *sound != entry->GetName())) entry = nullptr;
    return Ok(ExposedProperty(scope, entry, name->c_str()));
  });
}

JavaResult<int32_t> JavaGetPropertyType(int32_t player, int32_t property) {
  // The type belongs to the property and not to one of its values, so no selector is taken.
  return WithProperty<int32_t>(player, property, [](CProperty* p) { return Ok(p->type()); });
}

// Reads the same flag that WriteValue tests, so Java can ask beforehand whether a setter would
// raise ReadOnly.
JavaResult<bool> JavaIsPropertyEditable(int32_t player, int32_t property) {
  return WithProperty<bool>(player, property, [](CProperty* p) {
    return Ok((p->flags() & kPropertyEditable) != 0);
  });
}

// The four typed getters differ only in the conversion they pass to ReadValue; handle, selector
// and error handling are the same for all of them.
JavaResult<int32_t> JavaGetPropertyInteger(int32_t player, int32_t property, int32_t which) {
  return ReadValue<int32_t>(player, property, which,
                            [](CPropertyValue* v, int32_t* out) { return v->GetInt(out, 0); });
}

JavaResult<float> JavaGetPropertyFloat(int32_t player, int32_t property, int32_t which) {
  return ReadValue<float>(player, property, which,
                          [](CPropertyValue* v, float* out) { return v->GetFloat(out, 0); });
}

JavaResult<bool> JavaGetPropertyBoolean(int32_t player, int32_t property, int32_t which) {
  return ReadValue<bool>(player, property, which,
                         [](CPropertyValue* v, bool* out) { return v->GetBool(out, 0); });
}

JavaResult<std::optional<std::string>> JavaGetPropertyString(int32_t player, int32_t property,
                                                             int32_t which) {
  return ReadValue<std::optional<std::string>>(
      player, property, which, [](CPropertyValue* v, std::optional<std::string>* out) {
        // The text is read into a local first and moved to out only on success. A false return
        // becomes PropertyFormat in ReadValue, which is a different outcome from a successful read
        // without text.
        PropertyText text;
        if (!v->GetString(&text, 0)) return false;
        *out = std::move(text);
        return true;
      });
}

// The typed setters write the current value; the initial and previous values have no setter here.
// A false return from the property's own conversion becomes PropertyFormat in WriteValue.
JavaResult<bool> JavaSetPropertyInteger(int32_t player, int32_t property, int32_t value) {
  return WriteValue(player, property, [&](CProperty* p) { return p->SetCurrentInt(value); });
}

JavaResult<bool> JavaSetPropertyFloat(int32_t player, int32_t property, float value) {
  return WriteValue(player, property, [&](CProperty* p) { return p->SetCurrentFloat(value); });
}

JavaResult<bool> JavaSetPropertyBoolean(int32_t player, int32_t property, bool value) {
  return WriteValue(player, property, [&](CProperty* p) { return p->SetCurrentBool(value); });
}

JavaResult<bool> JavaSetPropertyString(int32_t player, int32_t property,
                                       const std::optional<std::string>& value) {
  // A missing text is refused before the property is even looked at.
  if (!value) {
    // The scope is opened without the lock, as it only serves to tell whether the player exists.
    // An unknown player still wins: it gives IllegalState, and just an existing one gives
    // IllegalArgument for the missing text.
    CPlayerScope scope(player, /*take_lock=*/false);
    return Fail<bool>(scope.player() ? JavaError::kIllegalArgument : JavaError::kIllegalState);
  }
  // From here value holds a text, which the lambda relies on when it dereferences it. An empty
  // text is not a missing one and goes on to the property.
  return WriteValue(player, property,
                    [&](CProperty* p) { return p->SetCurrentText(value->c_str()); });
}

// --- Events ------------------------------------------------------------------------------------

JavaResult<int32_t> JavaGetEventReference(int32_t player, const std::optional<std::string>& name) {
  return WithPlayer<int32_t>(player, [&](const CPlayerScope& scope, CEngine& engine) {
    if (!name) return Fail<int32_t>(JavaError::kIllegalArgument);
    // The result of the search goes to JavaEventHandle unchecked, so that function has to cope
    // with an event that was not found.
    return Ok(JavaEventHandle(scope, engine.FindEvent(name->c_str())));
  });
}

JavaResult<bool> JavaTrigger(int32_t player, int32_t event, bool always) {
  return WithEvent<bool>(player, event, [&](CEngine& engine, CEvent* e) {
    // An inactive event without always is a success with false, not an error. KorvUtilTrigger
    // returns void and drops that answer, so Java gets neither a value nor an exception for it.
    if (!always && !IsEventActive(e)) return Ok(false);
    engine.PostTriggerEvent(e, nullptr);
    return Ok(true);
  });
}

JavaResult<bool> JavaActivate(int32_t player, int32_t event, bool active) {
  return WithEvent<bool>(player, event, [&](CEngine&, CEvent* e) {
    // Passes the wish on and answers true for every event handle that resolves, whatever state the
    // event was in. JavaIsActive is the call that reads the state.
    RequestEventActivation(e, active);
    return Ok(true);
  });
}

JavaResult<bool> JavaIsActive(int32_t player, int32_t event) {
  return WithEvent<bool>(player, event,
                         [](CEngine&, CEvent* e) { return Ok(IsEventActive(e)); });
}

// --- Cameras and the view ----------------------------------------------------------------------

JavaResult<int32_t> JavaGetCameraReference(int32_t player,
                                           const std::optional<std::string>& name) {
  return WithPlayer<int32_t>(player, [&](const CPlayerScope& scope, CEngine& engine) {
    if (!name) return Fail<int32_t>(JavaError::kIllegalArgument);
    CPropertyObject* root = engine.GetRootNode();
    CPropertyObject* found = root ? root->FindNamed(name->c_str()) : nullptr;
    // The search goes by name alone and the camera flag is tested on what it found, so a name that
    // leads to another kind of object gives 0. The handle is an ordinary scene object handle,
    // which JavaGetNodeProperty accepts as well.
    return Ok(found && found->HasFlags(kObjectCamera) ? JavaSceneObjectHandle(scope, found) : 0);
  });
}

namespace {

// Runs f (view or null, camera) for a camera handle; IllegalArgument for another object.
template <typename T, typename F>
JavaResult<T> WithCamera(int32_t player, int32_t handle, F&& f) {
  // A camera must both carry the camera flag and be a CCameraObject; a null object, a missing flag
  // or a failed cast all end as IllegalArgument. The view may be null when f runs, so each f has
  // to test it.
  return WithPlayer<T>(player, [&](const CPlayerScope& scope, CEngine&) {
    CPropertyObject* object = JavaSceneObjectOf(scope, handle);
    auto* camera = object && object->HasFlags(kObjectCamera)
                       ? dynamic_cast<CCameraObject*>(object)
                       : nullptr;
    if (!camera) return Fail<T>(JavaError::kIllegalArgument);
    return f(ViewOf(scope), camera);
  });
}

// Runs f (view) on the player's view; the neutral value without one.
template <typename T, typename F>
JavaResult<T> WithView(int32_t player, T neutral, F&& f) {
  // A missing view is a success with the neutral value, whereas a failure to reach the player is
  // an error from WithPlayer and never gets as far as neutral. The view given to f is never null.
  return WithPlayer<T>(player, [&](const CPlayerScope& scope, CEngine&) {
    CRenderView* view = ViewOf(scope);
    return view ? f(view) : Ok(neutral);
  });
}

// The angle of the view's current camera in radians, or 0 without one. The view itself must not be
// null, which WithView ensures for both callers.
float CameraFieldOfView(CRenderView* view) {
  const CCameraObject* camera = view->GetCamera();
  return camera ? camera->GetFieldOfView() : 0.0f;
}

}  // namespace

JavaResult<bool> JavaSetActiveCamera(int32_t player, int32_t camera) {
  return WithCamera<bool>(player, camera, [](CRenderView* view, CCameraObject* c) {
    // Without a view there is nowhere to set the camera. That is false and not an error, and
    // KorvUtilSetActive does not pass the answer on to Java.
    if (!view) return Ok(false);
    view->SetCamera(c);
    return Ok(true);
  });
}

JavaResult<bool> JavaIsCameraActive(int32_t player, int32_t camera) {
  return WithCamera<bool>(player, camera, [](CRenderView* view, CCameraObject* c) {
    // Compares identity, not name: only the very object the view uses counts as active. Without a
    // view no camera is active.
    return Ok(view != nullptr && view->GetCamera() == c);
  });
}

JavaResult<int32_t> JavaGetWindowWidth(int32_t player) {
  // The -1 stands for two cases here: no view, through the neutral value, and a view whose window
  // rectangle cannot be read.
  JavaResult<int32_t> result = WithView<int32_t>(player, -1, [](CRenderView* view) {
    WindowSize size;
    return Ok(SizeOf(view, &size) ? size.width : -1);
  });
  // A failure from WithPlayer bypasses the neutral value, so -1 is put beside the error; otherwise
  // a reader of value alone would see something other than the "no size" answer.
  if (!result.ok()) result.value = -1;
  return result;
}

// Follows the same path as JavaGetWindowWidth, including the -1 placed beside an error.
JavaResult<int32_t> JavaGetWindowHeight(int32_t player) {
  JavaResult<int32_t> result = WithView<int32_t>(player, -1, [](CRenderView* view) {
    WindowSize size;
    return Ok(SizeOf(view, &size) ? size.height : -1);
  });
  if (!result.ok()) result.value = -1;
  return result;
}

// The camera's angle f spans the larger side, so only a window narrower than it is high needs
// converting. The half angle's tangent scales with the side: f = 1.571 with w = 300 and h = 600
// gives tan 1.0, times 300 / 600 is 0.5, and 2 * atan(0.5) is about 0.927. The product with w is a
// float before h divides it, so no integer division occurs. The h > 0 test keeps the divisor
// positive.
float JavaHorizontalFieldOfView(float f, int32_t w, int32_t h) {
  if (w < h && h > 0) return 2.0f * std::atan(std::tan(f / 2.0f) * w / h);
  return f;
}

// The mirror of JavaHorizontalFieldOfView: only a window wider than high is converted. With f =
// 1.571, w = 800 and h = 400 the result is about 0.927, while the horizontal angle stays f. For a
// square window both functions return f unchanged.
float JavaVerticalFieldOfView(float f, int32_t w, int32_t h) {
  if (h < w && w > 0) return 2.0f * std::atan(std::tan(f / 2.0f) * h / w);
  return f;
}

JavaResult<float> JavaGetHorizontalFieldOfView(int32_t player) {
  return WithView<float>(player, 0.0f, [](CRenderView* view) {
    WindowSize size;
    if (!SizeOf(view, &size)) return Ok(0.0f);
    // Without a camera the angle is 0 and the conversion keeps it 0, so a missing player view,
    // window rectangle or camera all read as 0.
    return Ok(JavaHorizontalFieldOfView(CameraFieldOfView(view), size.width, size.height));
  });
}

JavaResult<float> JavaGetVerticalFieldOfView(int32_t player) {
  return WithView<float>(player, 0.0f, [](CRenderView* view) {
    WindowSize size;
    if (!SizeOf(view, &size)) return Ok(0.0f);
    return Ok(JavaVerticalFieldOfView(CameraFieldOfView(view), size.width, size.height));
  });
}

// The plane comes from the view's projection, not from the camera object. 0 stands for a missing
// view or a missing projection alike.
JavaResult<float> JavaGetNearPlane(int32_t player) {
  return WithView<float>(player, 0.0f, [](CRenderView* view) {
    const CProjection* projection = view->GetProjection();
    return Ok(projection ? projection->GetNearPlane() : 0.0f);
  });
}

JavaResult<float> JavaGetFarPlane(int32_t player) {
  return WithView<float>(player, 0.0f, [](CRenderView* view) {
    const CProjection* projection = view->GetProjection();
    return Ok(projection ? projection->GetFarPlane() : 0.0f);
  });
}

// Works on plain numbers without a player or view, so the geometry can be followed by itself.
// JavaWorldToWindow supplies the matrix, the near plane and the extent that belongs to the chosen
// axis.
int32_t JavaProjectToWindow(const float v[16], float near_plane, float x, float y, float z,
                            int32_t extent, bool vertical) {
  // Row 0 to 3 of v yields the horizontal coordinate and 4 to 7 the vertical one; 8 to 11 yields
  // the depth d. The last four elements are not read, since the perspective comes from dividing by
  // d.
  const int row = vertical ? 4 : 0;
  const float p = v[row] * x + v[row + 1] * y + v[row + 2] * z + v[row + 3];
  const float d = v[8] * x + v[9] * y + v[10] * z + v[11];
  // Accepts depths from -1 up to, but not including, near_plane. With a near_plane of -0.01, d =
  // -0.5 passes while -1.5 and -0.005 give -1. The second comparison is negated so that a
  // near_plane that is not a number is refused too.
  if (std::isnan(d) || d < -1.0f || !(d < near_plane)) return -1;
  // Depth is negative in front of the eye, so x divides to the mirror of where the point
  // is drawn and picked: window x runs with -p/d, window y (downwards) with p/d.
  const double ratio = static_cast<double>(p) / d;
  // Moves the ratio from the range -1 to 1 onto 0 to extent. With p = 0.25 and d = -0.5 the ratio
  // is -0.5: column (1 + 0.5) * 0.5 * 800 = 600 in a window 800 wide, row (1 - 0.5) * 0.5 * 600 =
  // 150 in one 600 high. The negated test below also refuses infinities and NaN, which arise when
  // d is 0.
  const double at = (vertical ? 1.0 + ratio : 1.0 - ratio) * 0.5 * extent;
  // A point far off the window side is still off it, not a wrapped integer.
  if (!(std::fabs(at) < 2147483647.0)) return -1;
  // The cast drops the fraction towards zero. Points beside the window are not clipped: a ratio of
  // 2 and an extent of 800 give column -400, so callers must compare the result with the window
  // size themselves.
  return static_cast<int32_t>(at);
}

JavaResult<int32_t> JavaWorldToWindow(int32_t player, float x, float y, float z, bool vertical) {
  JavaResult<int32_t> result = WithView<int32_t>(player, -1, [&](CRenderView* view) {
    const CProjection* projection = view->GetProjection();
    WindowSize size;
    // The projection and the window size are both needed; without either the answer is -1, the
    // same as for a point that cannot be drawn.
    if (!projection || !SizeOf(view, &size)) return Ok(-1);
    CMatrix4x4 m;
    projection->GetViewMatrix(&m);
    // Matrix elements are counted from 1 and v from 0, row by row, so Get(3, 4) lands in v[11],
    // the constant term of the depth.
    float v[16];
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) v[4 * r + c] = m.Get(r + 1, c + 1);
    return Ok(JavaProjectToWindow(v, projection->GetNearPlane(), x, y, z,
                                  vertical ? size.height : size.width, vertical));
  });
  // As with the window size, an error from WithPlayer gets -1 beside it, so value never looks like
  // a valid column or row.
  if (!result.ok()) result.value = -1;
  return result;
}

JavaResult<int32_t> JavaGetNodeAtCoordinate(int32_t player, int32_t x, int32_t y) {
  return WithPlayer<int32_t>(player, [&](const CPlayerScope& scope, CEngine& engine) {
    // A missing view is answered here with 0 as a success. WithView does not fit because the
    // lambda also needs the engine to pick and the scope to issue the handle.
    CRenderView* view = ViewOf(scope);
    if (!view) return Ok(0);
    // PickNode takes 16-bit coordinates, so only the low 16 bits of x and y count: 65546 arrives
    // as 10. The picked object goes to JavaSceneObjectHandle unchecked, which therefore has to
    // cope with nothing being hit.
    return Ok(JavaSceneObjectHandle(
        scope, engine.PickNode(view, static_cast<int16_t>(x), static_cast<int16_t>(y))));
  });
}

// --- Embedded files and the page ----------------------------------------------------------------

JavaResult<int32_t> JavaGetResourceReference(int32_t player,
                                             const std::optional<std::string>& name) {
  return WithPlayer<int32_t>(player, [&](const CPlayerScope& scope, CEngine& engine) {
    if (!name) return Fail<int32_t>(JavaError::kIllegalArgument);
    CEmbeddedFileList* files = engine.GetEmbeddedFiles();
    CEmbeddedFile* file = files ? files->Find(name->c_str()) : nullptr;
    // The handle is issued for the CPropertyList base, and JavaGetResource resolves it as that
    // same type. The two must be changed together.
    return Ok(file ? scope.Issue(static_cast<const CPropertyList*>(file),
                                 JavaHandleKind::kEmbeddedFile)
                   : 0);
  });
}

JavaResult<std::vector<uint8_t>> JavaGetResource(int32_t player, int32_t resource) {
  return WithPlayer<std::vector<uint8_t>>(player, [&](const CPlayerScope& scope, CEngine&) {
    auto* list = scope.Resolve<CPropertyList>(resource, JavaHandleKind::kEmbeddedFile);
    if (!list) return Fail<std::vector<uint8_t>>(JavaError::kIllegalArgument);
    // The downcast rests on the handle kind: whatever is issued as kEmbeddedFile must really be a
    // CEmbeddedFile, as in JavaGetResourceReference.
    const auto* file = static_cast<const CEmbeddedFile*>(list);
    // CopyData is given no length, so the buffer must already hold GetSize() bytes. The bytes are
    // copied out here so that the Java array can be made after the player's scope has ended.
    std::vector<uint8_t> bytes(static_cast<size_t>(file->GetSize()));
    file->CopyData(bytes.data());
    return Ok(std::move(bytes));
  });
}

JavaResult<bool> JavaShowDocument(int32_t player, const std::optional<std::string>& url,
                                  const std::optional<std::string>& target) {
  // Opens the scope without the lock, unlike the operations that go through WithPlayer, so the
  // player's ShowDocument runs without this call having taken it. A missing url or target is no
  // error and is passed on as null.
  CPlayerScope scope(player, /*take_lock=*/false);
  if (!scope.player()) return Fail<bool>(JavaError::kIllegalState);
  scope.player()->ShowDocument(url ? url->c_str() : nullptr, target ? target->c_str() : nullptr);
  return Ok(true);
}

// --- Glue -------------------------------------------------------------------------------------

namespace {

// The texts of string arguments; false when one was refused (its exception pending).
bool Texts(JEnv* env, std::initializer_list<std::pair<JString, std::optional<std::string>*>> in) {
  // Stops at the first string that leaves an exception pending, since JNI allows few calls in that
  // state. Later outputs stay empty, and callers must return at once so that Java sees the
  // exception.
  for (const auto& [string, out] : in) {
    *out = pj::GetString(env, string);
    if (pj::ExceptionPending(env)) return false;
  }
  return true;
}

// A missing text becomes a Java null and an empty one an empty string. The text is passed as a C
// string, so it ends at its first zero byte.
JString ToJava(JEnv* env, const std::optional<std::string>& text) {
  return text ? pj::NewString(env, text->c_str()) : nullptr;
}

// The pattern of the glue functions: replace player by what JavaCallerPlayer gives for the calling
// class, convert the strings, run the operation, then Finish. Strings are converted before the
// operation opens its scope and Finish runs after it has closed, so these JEnv calls stay outside
// it. The 0 returned after a refused string has no meaning, as an exception is pending.
extern "C" JInt KorvUtilGetNodeProperty(JEnv* env, JClass caller, JInt player, JInt object,
                                        JString name) {
  player = JavaCallerPlayer(env, caller, player);
  std::optional<std::string> n;
  if (!Texts(env, {{name, &n}})) return 0;
  return Finish(env, JavaGetNodeProperty(player, object, n));
}

extern "C" JInt KorvUtilGetEventProperty(JEnv* env, JClass caller, JInt player, JString event,
                                         JString name) {
  player = JavaCallerPlayer(env, caller, player);
  std::optional<std::string> e, n;
  if (!Texts(env, {{event, &e}, {name, &n}})) return 0;
  return Finish(env, JavaGetEventProperty(player, e, n));
}

extern "C" JInt KorvUtilGetSoundProperty(JEnv* env, JClass caller, JInt player, JString sound,
                                         JString name) {
  player = JavaCallerPlayer(env, caller, player);
  std::optional<std::string> s, n;
  if (!Texts(env, {{sound, &s}, {name, &n}})) return 0;
  return Finish(env, JavaGetSoundProperty(player, s, n));
}

extern "C" JInt KorvUtilGetPropertyType(JEnv* env, JClass caller, JInt player, JInt property) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetPropertyType(player, property));
}

extern "C" JBoolean KorvUtilIsPropertyEditable(JEnv* env, JClass caller, JInt player,
                                               JInt property) {
  player = JavaCallerPlayer(env, caller, player);
  // Java booleans are bytes, so the C++ result is written out as 1 or 0.
  return Finish(env, JavaIsPropertyEditable(player, property)) ? 1 : 0;
}

extern "C" JInt KorvUtilGetPropertyInteger(JEnv* env, JClass caller, JInt player, JInt property,
                                           JInt which) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetPropertyInteger(player, property, which));
}

extern "C" JFloat KorvUtilGetPropertyFloat(JEnv* env, JClass caller, JInt player, JInt property,
                                           JInt which) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetPropertyFloat(player, property, which));
}

extern "C" JBoolean KorvUtilGetPropertyBoolean(JEnv* env, JClass caller, JInt player, JInt property,
                                               JInt which) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetPropertyBoolean(player, property, which)) ? 1 : 0;
}

extern "C" JString KorvUtilGetPropertyString(JEnv* env, JClass caller, JInt player, JInt property,
                                             JInt which) {
  player = JavaCallerPlayer(env, caller, player);
  // Finish runs first and yields the optional text; ToJava then makes the Java string from it.
  return ToJava(env, Finish(env, JavaGetPropertyString(player, property, which)));
}

extern "C" void KorvUtilSetPropertyInteger(JEnv* env, JClass caller, JInt player, JInt property,
                                           JInt value) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaSetPropertyInteger(player, property, value));
}

extern "C" void KorvUtilSetPropertyFloat(JEnv* env, JClass caller, JInt player, JInt property,
                                         JFloat value) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaSetPropertyFloat(player, property, value));
}

extern "C" void KorvUtilSetPropertyBoolean(JEnv* env, JClass caller, JInt player, JInt property,
                                           JBoolean value) {
  player = JavaCallerPlayer(env, caller, player);
  // Any nonzero byte counts as true.
  Finish(env, JavaSetPropertyBoolean(player, property, value != 0));
}

extern "C" void KorvUtilSetPropertyString(JEnv* env, JClass caller, JInt player, JInt property,
                                          JString value) {
  player = JavaCallerPlayer(env, caller, player);
  std::optional<std::string> v;
  if (!Texts(env, {{value, &v}})) return;
  // A missing value is not filtered here; JavaSetPropertyString decides which error it raises.
  Finish(env, JavaSetPropertyString(player, property, v));
}

extern "C" JInt KorvUtilGetEventReference(JEnv* env, JClass caller, JInt player, JString name) {
  player = JavaCallerPlayer(env, caller, player);
  std::optional<std::string> n;
  if (!Texts(env, {{name, &n}})) return 0;
  return Finish(env, JavaGetEventReference(player, n));
}

extern "C" void KorvUtilTrigger(JEnv* env, JClass caller, JInt player, JInt event,
                                JBoolean always) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaTrigger(player, event, always != 0));
}

// Activating and deactivating are two Java methods over the one JavaActivate operation, told apart
// by its last argument.
extern "C" void KorvUtilActivate(JEnv* env, JClass caller, JInt player, JInt event) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaActivate(player, event, true));
}

extern "C" void KorvUtilDeactivate(JEnv* env, JClass caller, JInt player, JInt event) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaActivate(player, event, false));
}

extern "C" JBoolean KorvUtilIsActive(JEnv* env, JClass caller, JInt player, JInt event) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaIsActive(player, event)) ? 1 : 0;
}

extern "C" JInt KorvUtilGetCameraReference(JEnv* env, JClass caller, JInt player, JString name) {
  player = JavaCallerPlayer(env, caller, player);
  std::optional<std::string> n;
  if (!Texts(env, {{name, &n}})) return 0;
  return Finish(env, JavaGetCameraReference(player, n));
}

// Bound to the Java name setActive and meant for cameras; events are switched by activate and
// deactivate.
extern "C" void KorvUtilSetActive(JEnv* env, JClass caller, JInt player, JInt camera) {
  player = JavaCallerPlayer(env, caller, player);
  Finish(env, JavaSetActiveCamera(player, camera));
}

extern "C" JBoolean KorvUtilIsCameraActive(JEnv* env, JClass caller, JInt player, JInt camera) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaIsCameraActive(player, camera)) ? 1 : 0;
}

extern "C" JInt KorvUtilGetKorvWindowWidth(JEnv* env, JClass caller, JInt player) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetWindowWidth(player));
}

extern "C" JInt KorvUtilGetKorvWindowHeight(JEnv* env, JClass caller, JInt player) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetWindowHeight(player));
}

extern "C" JFloat KorvUtilGetHorizontalFieldOfView(JEnv* env, JClass caller, JInt player) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetHorizontalFieldOfView(player));
}

extern "C" JFloat KorvUtilGetVerticalFieldOfView(JEnv* env, JClass caller, JInt player) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetVerticalFieldOfView(player));
}

extern "C" JFloat KorvUtilGetNearPlane(JEnv* env, JClass caller, JInt player) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetNearPlane(player));
}

extern "C" JFloat KorvUtilGetFarPlane(JEnv* env, JClass caller, JInt player) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetFarPlane(player));
}

// The X and Y functions each run the whole projection and return one coordinate. Two calls are
// separate scopes, so the view may change between them.
extern "C" JInt KorvUtilWorldToWindowX(JEnv* env, JClass caller, JInt player, JFloat x, JFloat y,
                                       JFloat z) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaWorldToWindow(player, x, y, z, false));
}

extern "C" JInt KorvUtilWorldToWindowY(JEnv* env, JClass caller, JInt player, JFloat x, JFloat y,
                                       JFloat z) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaWorldToWindow(player, x, y, z, true));
}

extern "C" JInt KorvUtilGetNodeAtCoordinate(JEnv* env, JClass caller, JInt player, JInt x, JInt y) {
  player = JavaCallerPlayer(env, caller, player);
  return Finish(env, JavaGetNodeAtCoordinate(player, x, y));
}

extern "C" JInt KorvUtilGetResourceReference(JEnv* env, JClass caller, JInt player, JString name) {
  player = JavaCallerPlayer(env, caller, player);
  std::optional<std::string> n;
  if (!Texts(env, {{name, &n}})) return 0;
  return Finish(env, JavaGetResourceReference(player, n));
}

extern "C" JArray KorvUtilGetResource(JEnv* env, JClass caller, JInt player, JInt resource) {
  player = JavaCallerPlayer(env, caller, player);
  // The bytes are not a Java value, so success skips Finish and builds the array directly. An
  // error is carried over into a result of the array type so that Finish can still raise it.
  const JavaResult<std::vector<uint8_t>> bytes = JavaGetResource(player, resource);
  if (!bytes.ok()) return Finish(env, JavaResult<JArray>::Fail(bytes.error));
  return pj::NewByteArray(env, bytes.value);
}

extern "C" void KorvUtilShowDocument(JEnv* env, JClass caller, JInt player, JString url,
                                     JString target) {
  player = JavaCallerPlayer(env, caller, player);
  std::optional<std::string> u, t;
  if (!Texts(env, {{url, &u}, {target, &t}})) return;
  Finish(env, JavaShowDocument(player, u, t));
}

// Each entry gives the Java name, the descriptor and the function. The descriptor must match the
// parameters after env and caller: "(IFFF)I" is an int and three floats returning an int, Z is a
// boolean, [B a byte array and V no result. The compiler does not check the text against the
// function, so a changed signature has to be changed here and in the Java class too.
const pj::NativeMethod kKorvUtilProperty[] = {
    {"getNodeProperty", "(IILjava/lang/String;)I", Fn(&KorvUtilGetNodeProperty)},
    {"getEventProperty", "(ILjava/lang/String;Ljava/lang/String;)I",
     Fn(&KorvUtilGetEventProperty)},
    {"getSoundProperty", "(ILjava/lang/String;Ljava/lang/String;)I",
     Fn(&KorvUtilGetSoundProperty)},
    {"getPropertyType", "(II)I", Fn(&KorvUtilGetPropertyType)},
    {"isPropertyEditable", "(II)Z", Fn(&KorvUtilIsPropertyEditable)},
    {"getPropertyInteger", "(III)I", Fn(&KorvUtilGetPropertyInteger)},
    {"getPropertyFloat", "(III)F", Fn(&KorvUtilGetPropertyFloat)},
    {"getPropertyBoolean", "(III)Z", Fn(&KorvUtilGetPropertyBoolean)},
    {"getPropertyString", "(III)Ljava/lang/String;", Fn(&KorvUtilGetPropertyString)},
    {"setPropertyInteger", "(III)V", Fn(&KorvUtilSetPropertyInteger)},
    {"setPropertyFloat", "(IIF)V", Fn(&KorvUtilSetPropertyFloat)},
    {"setPropertyBoolean", "(IIZ)V", Fn(&KorvUtilSetPropertyBoolean)},
    {"setPropertyString", "(IILjava/lang/String;)V", Fn(&KorvUtilSetPropertyString)},
    {"getEventReference", "(ILjava/lang/String;)I", Fn(&KorvUtilGetEventReference)},
    {"trigger", "(IIZ)V", Fn(&KorvUtilTrigger)},
    {"activate", "(II)V", Fn(&KorvUtilActivate)},
    {"deactivate", "(II)V", Fn(&KorvUtilDeactivate)},
    {"isActive", "(II)Z", Fn(&KorvUtilIsActive)},
    {"getCameraReference", "(ILjava/lang/String;)I", Fn(&KorvUtilGetCameraReference)},
    {"setActive", "(II)V", Fn(&KorvUtilSetActive)},
    {"isCameraActive", "(II)Z", Fn(&KorvUtilIsCameraActive)},
    {"getKorvWindowWidth", "(I)I", Fn(&KorvUtilGetKorvWindowWidth)},
    {"getKorvWindowHeight", "(I)I", Fn(&KorvUtilGetKorvWindowHeight)},
    {"getHorizontalFieldOfView", "(I)F", Fn(&KorvUtilGetHorizontalFieldOfView)},
    {"getVerticalFieldOfView", "(I)F", Fn(&KorvUtilGetVerticalFieldOfView)},
    {"getNearPlane", "(I)F", Fn(&KorvUtilGetNearPlane)},
    {"getFarPlane", "(I)F", Fn(&KorvUtilGetFarPlane)},
    {"worldToWindowX", "(IFFF)I", Fn(&KorvUtilWorldToWindowX)},
    {"worldToWindowY", "(IFFF)I", Fn(&KorvUtilWorldToWindowY)},
    {"getNodeAtCoordinate", "(III)I", Fn(&KorvUtilGetNodeAtCoordinate)},
    {"getResourceReference", "(ILjava/lang/String;)I", Fn(&KorvUtilGetResourceReference)},
    {"getResource", "(II)[B", Fn(&KorvUtilGetResource)},
    {"showDocument", "(ILjava/lang/String;Ljava/lang/String;)V", Fn(&KorvUtilShowDocument)},
};

}  // namespace

// The span refers to the static table, so it stays valid and the caller owns nothing.
std::span<const pj::NativeMethod> JavaPropertyNativesOfKorvUtil() { return kKorvUtilProperty; }

}  // namespace plenar
