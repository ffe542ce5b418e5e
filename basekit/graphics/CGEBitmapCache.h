// Keys of the glyph bitmap cache for stroked glyphs: a stroke style in device space, quantised to
// a unit so that strokes differing by less than the unit share an entry.
//
//   plat::Data key = CGEBitmapCacheCreateLineInfoKey(plat::LineCap::Butt, plat::LineJoin::Miter, nullptr, 0,
//                                                    1.0 / 256, 1, 10, 0, plat::transformIdentity());
//   CGEBitmapCacheCopyLineInfoKeyDescription(key, 1.0 / 256);
//   // "width: {1.000, 1.000}, cap: butt, join: miter (10.000), dash: none"
//
// A key is host-order 64-bit words: the line width along x and along y (the width times the
// length of the transform's first and second column, in units), the number of dash lengths (0
// below two), with dashes the phase and each length along x and y, and last the cap (bits 60-61),
// join (bits 62-63) and, for miter joins, the miter limit (at least 1) split into its binary
// exponent (bits 49-59) and mantissa scaled by 2^49 (bits 0-48). Two keys are equal when their
// bytes are.
#pragma once

#include "platform/graphics/Path.h"
#include "platform/runtime/Value.h"

#include <optional>
#include <string>

plat::Data CGEBitmapCacheCreateLineInfoKey(plat::LineCap lineCap, plat::LineJoin lineJoin, const double* dashLengths,
    size_t dashCount, double unit, double lineWidth, double miterLimit, double dashPhase,
    const plat::AffineTransform& transform);
// "width: {%.3f, %.3f}, cap: %s, join: %@, dash: %@" with the `unit` the key was made with;
// nothing for a key without bytes (or bytes that are no key).
std::optional<std::string> CGEBitmapCacheCopyLineInfoKeyDescription(const plat::Data& key, double unit);
