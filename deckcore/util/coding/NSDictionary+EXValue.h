// Writing geometry and numbers into dictionaries.
//
// The dictionary builders give the stored forms that property lists carry: a point is
// {"x", "y"}, a size {"width", "height"}, a rectangle {"origin": point, "size": size}, every
// number a 32-bit float. The setters put values into dictionaries kept in memory: geometry
// boxed (not a property-list value: such dictionaries are not written to files as they are),
// numbers as numbers. Each setter answers the value it stored.
#pragma once

#include "platform/runtime/Value.h"

#include <cstdint>
#include <string>

plat::Dictionary extraDictionaryWithPoint(plat::Point point);
plat::Dictionary extraDictionaryWithSize(plat::Size size);
plat::Dictionary extraDictionaryWithRect(const plat::Rect& rect);

plat::Value setExtraPointForKey(plat::Dictionary& dictionary, plat::Point point, const std::string& key);
plat::Value setExtraSizeForKey(plat::Dictionary& dictionary, plat::Size size, const std::string& key);
plat::Value setExtraRectForKey(plat::Dictionary& dictionary, const plat::Rect& rect, const std::string& key);
plat::Value setExtraRangeForKey(plat::Dictionary& dictionary, plat::Range range, const std::string& key);
plat::Value setExtraIntForKey(plat::Dictionary& dictionary, int32_t value, const std::string& key);
plat::Value setExtraLongLongForKey(plat::Dictionary& dictionary, int64_t value, const std::string& key);
plat::Value setExtraBoolForKey(plat::Dictionary& dictionary, bool value, const std::string& key);
plat::Value setExtraFloatForKey(plat::Dictionary& dictionary, float value, const std::string& key);
plat::Value setExtraDoubleForKey(plat::Dictionary& dictionary, double value, const std::string& key);
