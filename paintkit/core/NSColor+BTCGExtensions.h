// The colours the tools paint with, made from the platform colours the user picks: a graphics
// colour, its colour space, and an extended colour (Basekit's CGEColor, which may also be a
// gradient or a pattern).
//
//   plat::Color* paint = BT_coreGraphicsColor(*picked);           // autoreleased
//   CGEColorRef fill = BT_coreGraphicsExtendedColor(*picked);     // owned by the pool
//
// Results live in the current autorelease pool: colours and spaces directly, extended colours
// through an autoreleased BTPointer whose disposer releases them. Callers never release them.
//
// A colour is handed over in its own space with its own components (every platform colour here
// carries a space the graphics layer draws in). A pattern colour becomes a coloured pattern over
// the image of one of its cells, the cell the image's size. A colour class may answer the
// extended colour itself: a class whose method table has "BT_coreGraphicsExtendedColor" (the
// core's gradient colour) is asked through it and answers a BTPointer that owns the colour.
// Failures answer null; nothing is raised.
#pragma once

#include "basekit/graphics/CGEColor.h"
#include "platform/graphics/Color.h"

plat::Color* BT_coreGraphicsColor(const plat::Color& color);
plat::ColorSpace* BT_coreGraphicsColorSpace(const plat::Color& color);
CGEColorRef BT_coreGraphicsExtendedColor(const plat::Color& color);

// The conversion behind the three: fills what is asked for (each out-pointer optional); false
// when any of it cannot be made.
bool NSColor_BTCGExtensions_getCoreGraphicsColorCoreGraphicsExtendedColorCoreGraphicsColorSpace(
    const plat::Color& color, plat::Color** outColor, CGEColorRef* outExtendedColor, plat::ColorSpace** outSpace);

// The calibrated spaces: generic RGB (gamma 1.8) and generic grey.
plat::ColorSpace* NSColor_BTCGExtensions_coreGraphicsGenericRGBColorSpace();
plat::ColorSpace* NSColor_BTCGExtensions_coreGraphicsGenericGrayColorSpace();
// The space the graphics layer draws a colour space in: the space itself, or null for none and
// for pattern spaces (which have no colour of their own).
plat::ColorSpace* NSColor_BTCGExtensions_coreGraphicsColorSpaceForColorSpace(plat::ColorSpace* space);

// The image of one cell of a pattern colour at one pixel per unit, as the colour draws it at full
// opacity; null
// for colours without a pattern and cells that are empty or beyond 8192 pixels a side.
plat::Ref<plat::Image> BTPatternImageOfColor(const plat::Color& color);
