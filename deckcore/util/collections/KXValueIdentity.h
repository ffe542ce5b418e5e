// "The very same object" for dynamic values, as the identity comparisons of the collection
// extensions ask it: objects by address, arrays, dictionaries and data by shared storage.
// Strings, numbers, dates and geometry are plain values here, with no identity apart from their
// content: two of them are identical when they are of the same kind and equal.
#pragma once

#include "platform/runtime/Value.h"

inline bool KXValuesIdentical(const plat::Value& a, const plat::Value& b)
{
    using Kind = plat::Value::Kind;
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case Kind::Object:
        return a.asObject() == b.asObject();
    case Kind::Array:
        return &a.asArray() == &b.asArray();
    case Kind::Dictionary:
        return &a.asDictionary() == &b.asDictionary();
    case Kind::Data:
        return a.asData().sharesStorageWith(b.asData()) || (a.asData().empty() && b.asData().empty());
    default:
        return a.isUnsignedBig() == b.isUnsignedBig() && a == b;
    }
}
