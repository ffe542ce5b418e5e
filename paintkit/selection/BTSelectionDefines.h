// The vocabulary of the selection tools: create modes, output keys, background modes of the
// region-editing tool and the pasteboard types of a cut or copy. The stages and feedback layers
// the selection tools report are those of BTTool.h.
//
// A selection is an outline (a path in its own coordinates), an affine transform that places it
// in the image, and a horizontal-flip flag. Image coordinates have their origin at the
// bottom-left corner, one unit a pixel, y upward.
#pragma once

#include "paintkit/core/BTTool.h"

// MARK: Create modes: how a new outline is made.
// A prototype shape dragged into a rectangle.
inline constexpr const char* BTShapeCreateSelectionMode = "BTShapeCreateSelectionMode";
// The line drawn with the pointer.
inline constexpr const char* BTFreeHandCreateSelectionMode = "BTFreeHandCreateSelectionMode";
// The image content inside the line drawn with the pointer.
inline constexpr const char* BTMagicLassoCreateSelectionMode = "BTMagicLassoCreateSelectionMode";
// The area of similar colour around the clicked point.
inline constexpr const char* BTMagicWandCreateSelectionMode = "BTMagicWandCreateSelectionMode";

// MARK: Output keys shared by the selection tools.
inline constexpr const char* BTSelectionPathKey = "selectionPath";
inline constexpr const char* BTSelectionStartPointKey = "selectionStartPoint";
inline constexpr const char* BTInitialSelectionPathKey = "initialSelectionPath";
inline constexpr const char* BTCurrentCreateSelectionModeKey = "currentCreateSelectionMode";
inline constexpr const char* BTSelectionAffineTransformKey = "selectionAffineTransform";
inline constexpr const char* BTSelectionFlippedHorizontallyKey = "selectionFlippedHorizontally";
// The region-editing tool's names for the selection's transform and flip, and its region.
inline constexpr const char* BTSelectionPathTransformKey = "selectionPathTransform";
inline constexpr const char* BTSelectionPathFlippedHorizontallyKey = "selectionPathFlippedHorizontally";
inline constexpr const char* BTImageSelectionKey = "imageSelection";
inline constexpr const char* BTImageSelectionBoundsKey = "imageSelectionBounds";
inline constexpr const char* BTImageSelectionTransformKey = "imageSelectionTransform";
// The draw-selection tool's pending fill and colours.
inline constexpr const char* BTDrawingPathKey = "drawingPath";
inline constexpr const char* BTFillColorKey = "fillColor";
inline constexpr const char* BTAlternateFillColorKey = "alternateFillColor";
inline constexpr const char* BTSelectionFillColorKey = "selectionFillColor";

// MARK: How the hole left by a lifted region is filled.
inline constexpr const char* BTClearBackgroundMode = "BTClearBackgroundMode";
inline constexpr const char* BTExternalColorBackgroundMode = "BTExternalColorBackgroundMode";

// MARK: Pasteboard types of a cut or copy (each type's name is its value).
// The region archive (BTRegionEditingTool_BTImageRegionArchive.h); readable by any program.
inline constexpr const char* BTArchivedImageRegionPboardType = "BTArchivedImageRegionPboardType";
// The create mode of the copied selection, as its name in UTF-8.
inline constexpr const char* BTCreateSelectionModePboardType = "BTCreateSelectionModePboardType";
// The rectangle of a rectangular shape prototype: x, y, width, height as big-endian doubles.
inline constexpr const char* BTSelectionRectPrototypePboardType = "BTSelectionRectPrototypePboardType";

// MARK: Modifier options (BTModifierOptionIsActive) the selection tools start with.
inline constexpr uint64_t BTShiftModifierFlag = 0x20000;
inline constexpr uint64_t BTOptionModifierFlag = 0x80000;
inline constexpr uint64_t BTCommandModifierFlag = 0x100000;

// A tolerance change of at most this much (1/512) is not worth a rebuild.
inline constexpr double BTSelectionToleranceStep = 0.001953125;

// The largest blank or rendered image the selection tools make, in pixels (the decoder's limit).
inline constexpr double BTSelectionMaxImagePixels = double(1u << 27);
