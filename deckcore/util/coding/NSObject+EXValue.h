// Tolerant readers of the geometry, numbers and flags that stored objects keep in their
// property lists.
//
// A geometric value may arrive boxed, as an array of numbers or as a dictionary (or object)
// of named numbers; a reader never fails and answers zero (the not-found range for ranges) for
// whatever is missing:
//
//   value       boxed            array                                 named numbers
//   point       a boxed point    [x, y]                                "x", "y"
//   size        a boxed size     [width, height]                       "width", "height"
//   rectangle   a boxed rect     [x, y, w, h] or [point, size]         "origin" and "size" (any form),
//                                                                      else flat "x", "y", "width", "height"
//   range       a boxed range    [location, length]                    "location", "length"
//
// Stored geometry is single precision: coordinates and sizes come back rounded to 32-bit
// floats, range parts as 32-bit unsigned integers.
#pragma once

#include "platform/runtime/Value.h"

#include <cstdint>
#include <string>

// The not-found location of a range.
inline constexpr uint64_t EXNotFoundLocation = 2147483647;
inline constexpr plat::Range EXNotFoundRange { EXNotFoundLocation, 0 };

// MARK: Reading a value

plat::Point extraPointValue(const plat::Value& value);
plat::Size extraSizeValue(const plat::Value& value);
plat::Rect extraRectValue(const plat::Value& value);
plat::Range extraRangeValue(const plat::Value& value);

// MARK: Reading under a key

// The value under `key`: a dictionary's entry, or an object's key-value getter; null when
// there is none, and null instead of the key-value exception for a key the object does not
// have (other failures pass through).
plat::Value safeExtraValueForKey(const plat::Value& object, const std::string& key);

// The value under the key read with the matching reader; zero geometry (the not-found range)
// when there is none.
plat::Point extraPointForKey(const plat::Value& object, const std::string& key);
plat::Size extraSizeForKey(const plat::Value& object, const std::string& key);
plat::Rect extraRectForKey(const plat::Value& object, const std::string& key);
plat::Range extraRangeForKey(const plat::Value& object, const std::string& key);

// The value under the key as a number (numbers, booleans and numeric text); 0 or NO for
// anything else.
float extraFloatForKey(const plat::Value& object, const std::string& key);
double extraDoubleForKey(const plat::Value& object, const std::string& key);
int32_t extraIntForKey(const plat::Value& object, const std::string& key);
int64_t extraLongLongForKey(const plat::Value& object, const std::string& key);
bool extraBoolForKey(const plat::Value& object, const std::string& key);
