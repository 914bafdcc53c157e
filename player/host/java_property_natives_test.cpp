// The property, event, camera, view and resource natives' operations, without a virtual
// machine.
#include "player/host/java_property_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "player/behaviour/event.h"
#include "player/host/java_test_support.h"
#include "player/host/live_viewer_set.h"
#include "player/scene/property.h"
#include "player/scene/property_object.h"

namespace plenar {
namespace {

using testing::RecordingViewer;

// Builds the small scene the tests share: a transform object "Lamp" with four properties, a camera
// "Eye" and an event "Ring" holding one property. The tests reach it through integer handles, as
// the natives do, and use the raw pointers only to set state up or to check it from behind.
class PropertyNativesTest : public testing::JavaPlayerFixture {
 protected:
  PropertyNativesTest() {
    engine_ = player_.GetEngine();
    object_ = new CTransformObject(engine_);
    object_->SetName("Lamp");
    object_->AddChild(engine_->GetRootNode());
    camera_ = new CCameraObject(engine_);
    camera_->SetName("Eye");
    camera_->AddChild(engine_->GetRootNode());
    // The four properties differ in their flags. "Power" and "Label" take the defaults, which make
    // them both found and writable. "Fixed" is exposed but not editable, so writes to it are
    // refused. "Hidden" is editable but not exposed, so looking it up answers 0.
    Add("Power", 2, kPropertyDefaultFlags)->SetCurrentInt(7);
    Add("Label", 1, kPropertyDefaultFlags)->SetCurrentText("on");
    Add("Fixed", 2, kPropertyExposed)->SetCurrentInt(3);
    Add("Hidden", 2, kPropertyEditable);
    event_ = engine_->AddEvent(3);
    event_->SetName("Ring");
    auto volume = std::make_unique<CProperty>(8);
    volume->SetName("Volume");
    event_->AddProperty(std::move(volume));
    // The set is given a pointer to a member of this fixture, so the destructor takes it out
    // again. A destructor body runs before the members are destroyed, so the set is not left
    // holding a dead player.
    CLiveViewerSet::Get().Add(&player_);
    p_ = player_.GetPlayerHandle();
    o_ = JavaGetCameraReference(p_, std::string("Eye")).value;
  }
  ~PropertyNativesTest() override { CLiveViewerSet::Get().Remove(&player_); }

  // The object takes ownership of the property; the returned pointer only serves the set-up. The
  // flags are set after the property has been added, on the object's own instance.
  CProperty* Add(const char* name, int32_t type, uint8_t flags) {
    auto property = std::make_unique<CProperty>(type);
    property->SetName(name);
    CProperty* added = object_->AddProperty(std::move(property));
    added->SetFlags(flags);
    return added;
  }
  // Keeps only the value and drops the error, so it suits lookups where 0 is an acceptable answer.
  // Tests that care about the error call JavaGetNodeProperty themselves.
  int32_t Property(const char* name) {
    return JavaGetNodeProperty(p_, ObjectHandle(), std::string(name)).value;
  }
  int32_t ObjectHandle() {
    CPlayerScope scope(p_);
    return JavaSceneObjectHandle(scope, object_);
  }

  // The timer and the hooks belong to the base fixture, so they are built before this player and
  // outlive it.
  RecordingViewer player_{&timer_, &hooks_};
  CViewerEngine* engine_ = nullptr;
  CTransformObject* object_ = nullptr;
  CCameraObject* camera_ = nullptr;
  CEvent* event_ = nullptr;
  int32_t p_ = 0;
  int32_t o_ = 0;
};

TEST_F(PropertyNativesTest, OnlyExposedPropertiesAreFound) {
  EXPECT_GT(Property("Power"), 0);
  // Asking twice for one property gives the same handle, so Java code can compare handles.
  EXPECT_EQ(Property("Power"), Property("Power"));
  // Property names are matched with their case: "power" does not find "Power".
  EXPECT_EQ(Property("power"), 0);
  EXPECT_EQ(Property("Hidden"), 0);  // not exposed
  EXPECT_EQ(JavaGetNodeProperty(p_, ObjectHandle(), std::nullopt).error,
            JavaError::kIllegalArgument);
  // A bad object handle is an illegal argument, while a bad player is an illegal state. The two
  // must stay apart.
  EXPECT_EQ(JavaGetNodeProperty(p_, 12345, std::string("Power")).error,
            JavaError::kIllegalArgument);
  EXPECT_EQ(JavaGetNodeProperty(0, ObjectHandle(), std::string("Power")).error,
            JavaError::kIllegalState);

  // Events by name ignoring case; their properties by exact name.
  EXPECT_GT(JavaGetEventProperty(p_, std::string("RING"), std::string("Volume")).value, 0);
  EXPECT_EQ(JavaGetEventProperty(p_, std::string("RING"), std::string("volume")).value, 0);
  EXPECT_EQ(JavaGetEventProperty(p_, std::string("Ring"), std::nullopt).error,
            JavaError::kIllegalArgument);
  EXPECT_EQ(JavaGetSoundProperty(p_, std::string("none"), std::string("Volume")).value, 0);

  const int32_t power = Property("Power");
  // The type is the number the property was constructed with, here 2.
  EXPECT_EQ(JavaGetPropertyType(p_, power).value, 2);
  EXPECT_TRUE(JavaIsPropertyEditable(p_, power).value);
  EXPECT_FALSE(JavaIsPropertyEditable(p_, Property("Fixed")).value);
  // A property handle is no scene object handle, and the reverse.
  EXPECT_EQ(JavaGetPropertyType(p_, ObjectHandle()).error, JavaError::kIllegalArgument);
  EXPECT_EQ(JavaGetNodeProperty(p_, power, std::string("Power")).error,
            JavaError::kIllegalArgument);
}

TEST_F(PropertyNativesTest, ValuesBySelectorAndWritesByEditability) {
  const int32_t power = Property("Power"), fixed = Property("Fixed"),
                label = Property("Label");
  struct Case {
    int32_t which;
    JavaError error;
  };
  // All four getters must agree on which selectors they accept. "Power" is an integer property,
  // yet the float, boolean and string getters read it without error too. Selectors 2 and -2 lie
  // outside the accepted ones and give a format error.
  for (const Case& c : {Case{kJavaValueCurrent, JavaError::kNone},
                        Case{kJavaValueInitial, JavaError::kNone},
                        Case{kJavaValuePrevious, JavaError::kNone},
                        Case{2, JavaError::kPropertyFormat}, Case{-2, JavaError::kPropertyFormat}}) {
    SCOPED_TRACE(c.which);
    EXPECT_EQ(JavaGetPropertyInteger(p_, power, c.which).error, c.error);
    EXPECT_EQ(JavaGetPropertyFloat(p_, power, c.which).error, c.error);
    EXPECT_EQ(JavaGetPropertyBoolean(p_, power, c.which).error, c.error);
    EXPECT_EQ(JavaGetPropertyString(p_, power, c.which).error, c.error);
  }
  EXPECT_EQ(JavaGetPropertyInteger(p_, power, kJavaValueCurrent).value, 7);
  EXPECT_EQ(JavaGetPropertyFloat(p_, power, kJavaValueCurrent).value, 7.0f);
  EXPECT_EQ(JavaGetPropertyString(p_, label, kJavaValueCurrent).value,
            std::optional<std::string>("on"));

  ASSERT_TRUE(JavaSetPropertyInteger(p_, power, 9).ok());
  EXPECT_EQ(JavaGetPropertyInteger(p_, power, kJavaValueCurrent).value, 9);
  // A write moves the old current value to the previous one: after 7 is overwritten with 9,
  // current reads 9 and previous reads 7.
  EXPECT_EQ(JavaGetPropertyInteger(p_, power, kJavaValuePrevious).value, 7);
  ASSERT_TRUE(JavaSetPropertyString(p_, label, std::string("off")).ok());
  EXPECT_EQ(JavaGetPropertyString(p_, label, kJavaValueCurrent).value,
            std::optional<std::string>("off"));

  // Read-only: refused before anything changes; a missing text is refused first.
  EXPECT_EQ(JavaSetPropertyInteger(p_, fixed, 1).error, JavaError::kReadOnly);
  EXPECT_EQ(JavaSetPropertyFloat(p_, fixed, 1).error, JavaError::kReadOnly);
  EXPECT_EQ(JavaSetPropertyBoolean(p_, fixed, true).error, JavaError::kReadOnly);
  EXPECT_EQ(JavaSetPropertyString(p_, fixed, std::string("1")).error, JavaError::kReadOnly);
  EXPECT_EQ(JavaSetPropertyString(p_, fixed, std::nullopt).error, JavaError::kIllegalArgument);
  // Here both the player and the text are bad, and the player wins. The order of checks is
  // therefore player, then missing text, then read-only.
  EXPECT_EQ(JavaSetPropertyString(0, fixed, std::nullopt).error, JavaError::kIllegalState);
  EXPECT_EQ(JavaGetPropertyInteger(p_, fixed, kJavaValueCurrent).value, 3);

  // A property that ends takes its handle with it.
  object_->RemoveProperty(object_->FindProperty("Power"));
  // The number kept in power is now stale and is refused like a handle that was never given out.
  EXPECT_EQ(JavaGetPropertyInteger(p_, power, kJavaValueCurrent).error,
            JavaError::kIllegalArgument);
}

TEST_F(PropertyNativesTest, EventsTriggerOnlyWhenActiveOrForced) {
  const int32_t ring = JavaGetEventReference(p_, std::string("rInG")).value;
  ASSERT_GT(ring, 0);
  EXPECT_EQ(JavaGetEventReference(p_, std::string("none")).value, 0);
  EXPECT_EQ(JavaGetEventReference(p_, std::nullopt).error, JavaError::kIllegalArgument);
  // Empties the queue first, so that the pops below can see only what this test triggers.
  while (engine_->GetIncomingQueue().Pop()) {
  }

  // An inactive event ignores a plain trigger and queues nothing; a forced trigger queues it all
  // the same.
  event_->SetActive(false);
  EXPECT_FALSE(JavaIsActive(p_, ring).value);
  EXPECT_FALSE(JavaTrigger(p_, ring, false).value);
  EXPECT_EQ(engine_->GetIncomingQueue().Pop(), nullptr);
  EXPECT_TRUE(JavaTrigger(p_, ring, true).value);
  EXPECT_NE(engine_->GetIncomingQueue().Pop(), nullptr);

  ASSERT_TRUE(JavaActivate(p_, ring, true).ok());
  // Activation is recorded as pending on the event, so the test looks at the pending value and not
  // at JavaIsActive.
  EXPECT_NE(event_->GetPendingActivation(), 0);
  EXPECT_EQ(JavaTrigger(p_, o_, true).error, JavaError::kIllegalArgument);
  EXPECT_EQ(JavaActivate(0, ring, true).error, JavaError::kIllegalState);
}

TEST_F(PropertyNativesTest, CamerasAndTheViewWithoutAWindow) {
  ASSERT_GT(o_, 0);
  EXPECT_EQ(JavaGetCameraReference(p_, std::string("Lamp")).value, 0);  // no camera
  EXPECT_EQ(JavaSetActiveCamera(p_, ObjectHandle()).error, JavaError::kIllegalArgument);
  // Without a view the queries answer their neutral values.
  EXPECT_FALSE(JavaIsCameraActive(p_, o_).value);
  EXPECT_FALSE(JavaSetActiveCamera(p_, o_).value);
  EXPECT_EQ(JavaGetWindowWidth(p_).value, -1);
  // A failed call still carries the neutral -1 beside its error.
  EXPECT_EQ(JavaGetWindowHeight(0).value, -1);
  EXPECT_EQ(JavaGetWindowHeight(0).error, JavaError::kIllegalState);
  EXPECT_EQ(JavaGetHorizontalFieldOfView(p_).value, 0.0f);
  EXPECT_EQ(JavaGetNearPlane(p_).value, 0.0f);
  EXPECT_EQ(JavaWorldToWindow(p_, 0, 0, 5, false).value, -1);
  EXPECT_EQ(JavaGetNodeAtCoordinate(p_, 1, 1).value, 0);
  EXPECT_EQ(JavaGetResourceReference(p_, std::string("x.txt")).value, 0);
  EXPECT_EQ(JavaGetResource(p_, o_).error, JavaError::kIllegalArgument);
  // A missing first text is accepted here, unlike the missing names above.
  ASSERT_TRUE(JavaShowDocument(p_, std::nullopt, std::string("_top")).ok());
}

// The given angle belongs to the larger side. The smaller side gets 2 * atan(tan(angle / 2) *
// small / large); for 400 by 200 the ratio is 0.5. A window of 0 by 0 leaves the angle as it is.
TEST(ViewArithmeticTest, FieldsOfViewFollowTheLargerSide) {
  EXPECT_FLOAT_EQ(JavaHorizontalFieldOfView(1.0f, 400, 200), 1.0f);
  EXPECT_FLOAT_EQ(JavaVerticalFieldOfView(1.0f, 400, 200),
                  2.0f * std::atan(std::tan(0.5f) * 0.5f));
  EXPECT_FLOAT_EQ(JavaHorizontalFieldOfView(1.0f, 200, 400),
                  2.0f * std::atan(std::tan(0.5f) * 0.5f));
  EXPECT_FLOAT_EQ(JavaVerticalFieldOfView(1.0f, 200, 400), 1.0f);
  EXPECT_FLOAT_EQ(JavaVerticalFieldOfView(1.0f, 0, 0), 1.0f);
}

TEST(ViewArithmeticTest, ProjectionRefusesPointsBehindOrAtTheNearPlane) {
  // Depth is -z; x and y pass through.
  const float v[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  const float kNear = -0.5f;
  struct Case {
    float x, y, z;
    bool vertical;
    int32_t expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The window is 100 wide, so 50 is its centre. Accepted depths run from -1 up to, but not
  // including, the near plane at -0.5. For x 0.375 and z 0.75 the quotient is 0.375 / -0.75 =
  // -0.5, which gives column 50 * (1 + 0.5) = 75. The same quotient for y gives row 50 * (1 - 0.5)
  // = 25. NaN and points far outside the window answer -1.
  for (const Case& c : {Case{0, 0, 1, false, 50},        // depth -1 still counts
                        Case{0, 0, 0.5f, false, -1},      // exactly at the near plane
                        Case{0, 0, 0.25f, false, -1},     // between the plane and the eye
                        // x mirrored by the negative depth, as picking reads it
                        Case{0.375f, 0, 0.75f, false, 75},
                        Case{-0.375f, 0, 0.75f, false, 25},
                        Case{0, 0.375f, 0.75f, true, 25},
                        Case{0, 0, 2, false, -1},         // depth -2
                        Case{nan, 0, nan, false, -1},
                        Case{1e30f, 0, 0.75f, false, -1}}) {
    SCOPED_TRACE(::testing::Message() << c.x << " " << c.y << " " << c.z);
    EXPECT_EQ(JavaProjectToWindow(v, kNear, c.x, c.y, c.z, 100, c.vertical), c.expected);
  }
}

}  // namespace
}  // namespace plenar
