// Enumerations that the instruments and the plot share. Their names and order are what
// property files and stored forms carry.
#pragma once

#include "platform/forms/type_info.h"

namespace brindle {

enum TgBevelStyle { gbsNone, gbsRaised, gbsLowered };
KVX_FORMS_ENUM(TgBevelStyle, gbsNone, gbsRaised, gbsLowered)

enum TgOrientation { goVertical, goHorizontal };
KVX_FORMS_ENUM(TgOrientation, goVertical, goHorizontal)

enum TgOrientationSide { gosBottomRight, gosTopLeft };
KVX_FORMS_ENUM(TgOrientationSide, gosBottomRight, gosTopLeft)

enum TgAlignmentVertical { gavCenter, gavTop, gavBottom };
KVX_FORMS_ENUM(TgAlignmentVertical, gavCenter, gavTop, gavBottom)

enum TgAlignmentHorizontal { gahCenter, gahLeft, gahRight };
KVX_FORMS_ENUM(TgAlignmentHorizontal, gahCenter, gahLeft, gahRight)

enum TgFillDirection {
  gfdTopBottom,
  gfdBottomTop,
  gfdLeftRight,
  gfdRightLeft,
  gfdTopLeftBottomRight,
  gfdBottomRightTopLeft,
  gfdBottomLeftTopRight,
  gfdTopRightBottomLeft,
  gfdRectangleOut,
  gfdRectangleIn,
  gfdCircleOut,
  gfdCircleIn
};
KVX_FORMS_ENUM(TgFillDirection, gfdTopBottom, gfdBottomTop, gfdLeftRight, gfdRightLeft,
               gfdTopLeftBottomRight, gfdBottomRightTopLeft, gfdBottomLeftTopRight,
               gfdTopRightBottomLeft, gfdRectangleOut, gfdRectangleIn, gfdCircleOut, gfdCircleIn)

// Where minor ticks sit beside the major ones: at the scale's base line, centred, or at
// the major ticks' far end.
enum TgTickMinorAlignment { gtmnaInside, gtmnaCenter, gtmnaOutside };
KVX_FORMS_ENUM(TgTickMinorAlignment, gtmnaInside, gtmnaCenter, gtmnaOutside)

// How a label precision is read: as significant digits or as decimals.
enum TgPrecisionStyle { gpsSignificantDigits, gpsFixedDecimalPoints };
KVX_FORMS_ENUM(TgPrecisionStyle, gpsSignificantDigits, gpsFixedDecimalPoints)

// A round range around the values, or a round grid inside the range.
enum TgAutoScaleStyle { gassAutoMinMax, gassFixedMinMax };
KVX_FORMS_ENUM(TgAutoScaleStyle, gassAutoMinMax, gassFixedMinMax)

enum TgRotationAngle { ira000, ira090, ira180, ira270 };
KVX_FORMS_ENUM(TgRotationAngle, ira000, ira090, ira180, ira270)

}  // namespace brindle
