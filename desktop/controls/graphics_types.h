// The enumerations and ranges of the library's graphics-types unit, shared by the
// drawing routines and the appearance objects.
#pragma once

#include <cstdint>

#include "platform/forms/type_info.h"

namespace brindle {

// Values count up from 0 in declaration order, so a zeroed variable reads as bvNone; inserting an
// enumerator in the middle shifts the later values.
enum TQmxBevelStyle { bvNone, bvLowered, bvRaised, bvFrameLowered, bvFrameRaised, bvNormal,
                      bvShadow };
// Repeats the enumerators in declaration order; a new one has to be added to both lists.
KVX_FORMS_ENUM(TQmxBevelStyle, bvNone, bvLowered, bvRaised, bvFrameLowered, bvFrameRaised,
               bvNormal, bvShadow)

enum TQmxBorderStyle { lsNone, lsSingle, lsLowered, lsRaised, lsRaisedspb, lsLoweredspb,
                       lsRaisedExt, lsLoweredExt, lsFrameInset, lsFrameOffset, lsWindowBorder,
                       lsSingleRaised, lsSingleLowered, lsDoubleRaised, lsDoubleLowered };
KVX_FORMS_ENUM(TQmxBorderStyle, lsNone, lsSingle, lsLowered, lsRaised, lsRaisedspb, lsLoweredspb,
               lsRaisedExt, lsLoweredExt, lsFrameInset, lsFrameOffset, lsWindowBorder,
               lsSingleRaised, lsSingleLowered, lsDoubleRaised, lsDoubleLowered)

enum TQmxEdgeStyle { etRaisedInner, etRaisedOuter, etSunkenInner, etSunkenOuter, etBump,
                     etEtched, etRaised, etSunken };
// The inner and outer halves come first and the plain etRaised and etSunken last, as values 6 and
// 7.
KVX_FORMS_ENUM(TQmxEdgeStyle, etRaisedInner, etRaisedOuter, etSunkenInner, etSunkenOuter, etBump,
               etEtched, etRaised, etSunken)

enum TQmxBevelMode { bmCustom, bmStandard, bmEdge, bmWindows };
KVX_FORMS_ENUM(TQmxBevelMode, bmCustom, bmStandard, bmEdge, bmWindows)

enum TQmxFrameSide { fsBottom, fsLeft, fsRight, fsTop };
// The sides run alphabetically, not around the rectangle: bottom 0, left 1, right 2, top 3. Use
// the names, never a clockwise index.
KVX_FORMS_ENUM(TQmxFrameSide, fsBottom, fsLeft, fsRight, fsTop)
using TQmxFrameSides = platform::forms::TSet<TQmxFrameSide>;

// Zero is a real gradient here, gstHorizontal; there is no "none" value, and sfNone or another
// fill style has to say that no gradient is wanted.
enum TQmxGradientStyle { gstHorizontal, gstVertical, gstSquare, gstElliptic, gstTopLeft,
                         gstTopRight, gstBottomLeft, gstBottomRight, gstTopLeftDiagonal,
                         gstTopRightDiagonal };
KVX_FORMS_ENUM(TQmxGradientStyle, gstHorizontal, gstVertical, gstSquare, gstElliptic, gstTopLeft,
               gstTopRight, gstBottomLeft, gstBottomRight, gstTopLeftDiagonal,
               gstTopRightDiagonal)

enum TQmxFillStyle { sfNone, sfBrushBitmap, sfBrush, sfBitmap, sfBitmapList, sfGradient };
KVX_FORMS_ENUM(TQmxFillStyle, sfNone, sfBrushBitmap, sfBrush, sfBitmap, sfBitmapList, sfGradient)

enum TQmxTileMode { tmNone, tmCenter, tmStretch, tmTile };
KVX_FORMS_ENUM(TQmxTileMode, tmNone, tmCenter, tmStretch, tmTile)

enum TQmxAlignment { agTopLeft, agTopCenter, agTopRight, agCenterLeft, agCenter, agCenterRight,
                     // The nine values go row by row, three to a row: agCenterRight is 5, and 5 /
                     // 3 = 1 gives the middle row, 5 % 3 = 2 the right column.
                     agBottomLeft, agBottomCenter, agBottomRight };
KVX_FORMS_ENUM(TQmxAlignment, agTopLeft, agTopCenter, agTopRight, agCenterLeft, agCenter,
               agCenterRight, agBottomLeft, agBottomCenter, agBottomRight)

enum TQmxFillOption { foFillInner, foQuickDraw, foGrUseBitmap };
// Options combine freely, so they are passed as the set type below.
KVX_FORMS_ENUM(TQmxFillOption, foFillInner, foQuickDraw, foGrUseBitmap)
using TQmxFillOptions = platform::forms::TSet<TQmxFillOption>;

}  // namespace brindle
