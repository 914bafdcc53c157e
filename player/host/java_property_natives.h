// The KorvUtil natives of properties, events, cameras, the view and embedded files: each
// operation takes the player handle and the handles Java holds, works under the player's
// lock and returns a value or the error the glue raises.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/java/java_vm.h"
#include "player/host/java_handles.h"
#include "player/scene/matrix4x4.h"

namespace plenar {

// Value selectors of the property getters.
inline constexpr int32_t kJavaValueInitial = 0;
inline constexpr int32_t kJavaValueCurrent = 1;
inline constexpr int32_t kJavaValuePrevious = -1;

// --- Properties --------------------------------------------------------------------------------

// A property visible to scripts by exact name: of a scene object, of an event (found by name
// ignoring case), of a sound (its exact name); 0 when none. Missing names and objects are
// IllegalArgument.
JavaResult<int32_t> JavaGetNodeProperty(int32_t player, int32_t object,
                                        const std::optional<std::string>& name);
JavaResult<int32_t> JavaGetEventProperty(int32_t player, const std::optional<std::string>& event,
                                         const std::optional<std::string>& name);
JavaResult<int32_t> JavaGetSoundProperty(int32_t player, const std::optional<std::string>& sound,
                                         const std::optional<std::string>& name);
JavaResult<int32_t> JavaGetPropertyType(int32_t player, int32_t property);
JavaResult<bool> JavaIsPropertyEditable(int32_t player, int32_t property);
// The selected value as the type; PropertyFormat for another selector or a value that does
// not convert. A value without text reads as null.
JavaResult<int32_t> JavaGetPropertyInteger(int32_t player, int32_t property, int32_t which);
JavaResult<float> JavaGetPropertyFloat(int32_t player, int32_t property, int32_t which);
JavaResult<bool> JavaGetPropertyBoolean(int32_t player, int32_t property, int32_t which);
JavaResult<std::optional<std::string>> JavaGetPropertyString(int32_t player, int32_t property,
                                                             int32_t which);
// The current value; ReadOnly unless editable, PropertyFormat when it does not convert (the
// value then stays). A missing text is IllegalArgument, even on a read-only property.
JavaResult<bool> JavaSetPropertyInteger(int32_t player, int32_t property, int32_t value);
JavaResult<bool> JavaSetPropertyFloat(int32_t player, int32_t property, float value);
JavaResult<bool> JavaSetPropertyBoolean(int32_t player, int32_t property, bool value);
JavaResult<bool> JavaSetPropertyString(int32_t player, int32_t property,
                                       const std::optional<std::string>& value);

// --- Events ------------------------------------------------------------------------------------

JavaResult<int32_t> JavaGetEventReference(int32_t player, const std::optional<std::string>& name);
// Posts the event when always is set or it is active; true when posted.
JavaResult<bool> JavaTrigger(int32_t player, int32_t event, bool always);
JavaResult<bool> JavaActivate(int32_t player, int32_t event, bool active);
JavaResult<bool> JavaIsActive(int32_t player, int32_t event);

// --- Cameras and the view ----------------------------------------------------------------------

// A scene object of that name when it is a camera; else 0.
JavaResult<int32_t> JavaGetCameraReference(int32_t player, const std::optional<std::string>& name);
JavaResult<bool> JavaSetActiveCamera(int32_t player, int32_t camera);
JavaResult<bool> JavaIsCameraActive(int32_t player, int32_t camera);
// The view's window size; -1 without a view.
JavaResult<int32_t> JavaGetWindowWidth(int32_t player);
JavaResult<int32_t> JavaGetWindowHeight(int32_t player);
// 0 without a view.
JavaResult<float> JavaGetHorizontalFieldOfView(int32_t player);
JavaResult<float> JavaGetVerticalFieldOfView(int32_t player);
JavaResult<float> JavaGetNearPlane(int32_t player);
JavaResult<float> JavaGetFarPlane(int32_t player);
// The window column (vertical: row) a world point is drawn at; -1 when it is not in front of
// the camera or without a view.
JavaResult<int32_t> JavaWorldToWindow(int32_t player, float x, float y, float z, bool vertical);
// The scene object under a window point; 0 without a view or object.
JavaResult<int32_t> JavaGetNodeAtCoordinate(int32_t player, int32_t x, int32_t y);

// The fields of view of a window w x h whose camera sees f radians along its larger side.
float JavaHorizontalFieldOfView(float f, int32_t w, int32_t h);
float JavaVerticalFieldOfView(float f, int32_t w, int32_t h);
// The projection of a point through the row-major view matrix v into a window w x h, where
// the point is drawn and picked; -1 when its depth is below -1, not below the near plane,
// or not a number.
int32_t JavaProjectToWindow(const float v[16], float near_plane, float x, float y, float z,
                            int32_t extent, bool vertical);

// --- Embedded files and the page ----------------------------------------------------------------

JavaResult<int32_t> JavaGetResourceReference(int32_t player,
                                             const std::optional<std::string>& name);
JavaResult<std::vector<uint8_t>> JavaGetResource(int32_t player, int32_t resource);
JavaResult<bool> JavaShowDocument(int32_t player, const std::optional<std::string>& url,
                                  const std::optional<std::string>& target);

// --- Binding ----------------------------------------------------------------------------------

std::span<const platform::java::NativeMethod> JavaPropertyNativesOfKorvUtil();

}  // namespace plenar
